#pragma once
// A TIFF read by the TIFF library from bytes in memory, as the decoder's own
// readers of TIFF headers see it.

#include <tiffio.h>

#include <cstddef>
#include <functional>

// Opens the TIFF in `bytes` from memory, its first directory current, and
// hands it to `read`, which is not called when the bytes are no readable
// TIFF. The library's messages on this reading are not kept: the decode
// reports its own.
void gReadTiffFirstDirectory(const unsigned char* bytes, size_t size, const std::function<void(TIFF*)>& read);
