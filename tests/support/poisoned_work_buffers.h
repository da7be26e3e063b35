#pragma once
// For the test programs of the resampling kernels: every new work buffer comes
// filled with 0xFF bytes, a NaN in every float and double and the largest
// value of every integer, so that a kernel reading a slot it never wrote shows
// it in its result instead of reading the zeroes of fresh memory. A test
// program takes it in with one line at namespace scope:
//
//     const bool poisoned = mztest::PoisonNewWorkBuffers();
//
// The shipped program never does: its allocator stays the plain one.

#include "resample/work_buffers.h"

#include <cstdlib>
#include <cstring>

namespace mztest
{
constexpr unsigned char kWorkBufferPoison = 0xFF;

inline void* AllocatePoisoned(size_t bytes)
{
    void* block = std::malloc(bytes);
    if (block)
        std::memset(block, kWorkBufferPoison, bytes);
    return block;
}

// Replaces the allocation behind every work buffer; true, for the static
// initialiser that calls it.
inline bool PoisonNewWorkBuffers()
{
    gResizeAllocator.allocate = &AllocatePoisoned;
    return true;
}
} // namespace mztest
