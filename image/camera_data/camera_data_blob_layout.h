#pragma once
// The layout of the blob in which the camera data travel from the decoding
// process (image/decoder/camera_read/camera_data_blob_write.h writes it) to
// the loader (camera_data_blob.h checks it): one place both follow.
//
// Every number is little-endian, of 32 bits but the resolutions (doubles, as
// 64 bits, low half first); a part is its length, then its bytes. In order:
//   the magic;
//   the orientation (1-8);
//   the flags word: bit 0 hasExifResolution, bit 1 resolutionOnlyInExif,
//     then from kLeftOutShift the leftOut bits;
//   the x and y resolution; the resolution unit (2 or 3);
//   the EXIF block as a part; its hole's start and bytes;
//   the IPTC as a part; the XMP packet as a part;
//   the kinds of the camera makers' own segments (gMakerSegment bits);
//   for each group of the census (kCameraGroups), its count of tags (at most
//     kMostCensusTags), then each tag.
// Nothing follows the last tag.

#include <cstdint>

constexpr uint32_t kBlobMagic = 0x334D505A; // "ZPM3"
// A directory holds no more entries.
constexpr uint32_t kMostCensusTags = 0xFFFF;
constexpr unsigned kLeftOutShift = 2;
