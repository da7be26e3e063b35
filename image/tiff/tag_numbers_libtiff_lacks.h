#pragma once
// The few tag numbers this program needs that the TIFF library's <tiff.h>
// gives no name: every other tag is written by that name.

#include <cstdint>

// A first directory's TransferRange.
constexpr uint32_t kTagTransferRange = 0x0156;

// A DNG's own tags run from DNGVersion to DefaultUserCrop, and again from
// ProfileGainTableMap to the last of its later ones.
constexpr uint32_t kTagDefaultUserCrop = 0xC7B5;
constexpr uint32_t kTagProfileGainTableMap = 0xCD2D;
constexpr uint32_t kLastDngTag = 0xCD49;
