#pragma once
// Work buffers of the resampling library: 32-byte aligned blocks that live for
// one resize call (the caller that allocates a block frees it before it
// returns), and a status-returning zero fill for accumulator rows.
//
// Aligned block layout: for n elements of s bytes the allocator is asked for
// n*s + 40 bytes at `raw`; the block handed out starts at (raw + 39) rounded
// down to a multiple of 32, and the 8 bytes just below it hold `raw`. New
// blocks are not cleared.

#include <cstddef>

#include "resample/resize_types.h"

// The allocation operations behind every work buffer. The program never
// changes them; tests replace them to inject allocation failures. Only
// `allocate` and `release` are used by the library.
struct gResizeAllocatorTable
{
    void* (*allocate)(size_t bytes);
    void* (*allocateZeroed)(size_t count, size_t size);
    void* (*reallocate)(void* block, size_t bytes);
    void (*release)(void* block);
};
extern gResizeAllocatorTable gResizeAllocator;

// n elements of 4, 2 or 1 bytes; null for n <= 0 (nothing is allocated) or
// when the allocator fails.
void* gAlignedAlloc32(int n);
void* gAlignedAlloc16(int n);
void* gAlignedAlloc8(int n);
// Releases a block of the aligned allocators; null is ignored.
void gAlignedFree(void* block);

// ResizeErrNullPointer for a null block (tested first), ResizeErrSize for a
// byte count <= 0, otherwise clears the bytes and answers ResizeOk.
gResizeStatus gZeroFill(void* block, int bytes);
// Clears `bytes` bytes (none for a count <= 0) and returns `block`.
void* gZeroBytes(void* block, int bytes);
