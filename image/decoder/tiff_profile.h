#pragma once
// A TIFF's embedded ICC profile, read with the TIFF library itself. FreeImage
// 3.18 copies the profile of a TIFF with an EXIF directory after the library
// has freed it, so the profile it hands on for such files is garbage.

#include <cstddef>
#include <vector>

// The profile of the first directory of the TIFF in `bytes`; empty when it
// has none or the bytes are no readable TIFF. The TIFF library's messages on
// this second reading are not kept: the decode has reported them already.
std::vector<unsigned char> gTiffIccProfile(const unsigned char* bytes, size_t size);
