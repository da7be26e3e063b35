#pragma once
// A TIFF's embedded ICC profile, read with the TIFF library itself. FreeImage
// 3.18 copies the profile of a TIFF with an EXIF directory after the library
// has freed it, so the profile it hands on for such files is garbage.

#include <cstddef>
#include <cstdint>
#include <vector>

// The profile of the first directory of the TIFF in `bytes`; empty when it
// has none or the bytes are no readable TIFF, and when it is larger than
// kMaxIccProfileBytes (image/answer/decode_result.h), whose size then goes to
// `leftOutBytes` (else 0) and which is not copied. The TIFF library's
// messages on this second reading are not kept: the decode has reported
// them already.
std::vector<unsigned char> gTiffIccProfile(const unsigned char* bytes, size_t size, uint64_t* leftOutBytes);

// Whether the first directory of the TIFF in `bytes` is an ordinary picture:
// a full-resolution grey, colour or palette image in plain samples, with no
// raw-sensor data (colour-filter pattern, DNG version) and no sub-directories.
// FreeImage's camera-raw check takes any TIFF naming a camera maker for a raw
// file, our own saved photographs among them; raw files themselves keep
// their sensor data, or point to it, from the first directory.
bool gTiffIsOrdinaryPicture(const unsigned char* bytes, size_t size);
