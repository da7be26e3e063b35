#pragma once
// The tags of an EXIF block that lead to its other directories, or that say
// whose makers' note it holds: the walker that checks the block and the
// census that counts its tags follow the same ones.

#include <cstdint>

constexpr uint32_t kTagMake = 0x010F;
constexpr uint32_t kTagSubImages = 0x014A;
constexpr uint32_t kTagExif = 0x8769;
constexpr uint32_t kTagGps = 0x8825;
constexpr uint32_t kTagInteroperability = 0xA005;
constexpr uint32_t kTagMakerNote = 0x927C;
