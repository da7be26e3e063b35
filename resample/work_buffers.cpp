/*
 * Hands out 32-byte aligned blocks obtained through a global allocator table, and clears memory.
 * Each block keeps the raw allocation's address just in front of it, which is how gAlignedFree
 * finds what to release, so blocks from these allocators must be freed there and nowhere else.
 */
#include "resample/work_buffers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Change allocate and release as a pair, and not while blocks are outstanding: a block goes to
// whichever release is installed when it is freed.
gResizeAllocatorTable gResizeAllocator = {std::malloc, std::calloc, std::realloc, std::free};

namespace
{

// 32 bytes of alignment plus the 8-byte back pointer.
constexpr int64_t kBlockOverhead = 40;

void* alignedAlloc(int n, int elementSize)
{
    if (n <= 0)
        return nullptr;
    // Widened before multiplying, so a large n cannot overflow int.
    const int64_t bytes = static_cast<int64_t>(n) * elementSize + kBlockOverhead;
    if (static_cast<uint64_t>(bytes) > SIZE_MAX)
        return nullptr;
    void* raw = gResizeAllocator.allocate(static_cast<size_t>(bytes));
    if (!raw)
        return nullptr;
    // The gap in front of the block is 8 to 39 bytes, so the pointer always fits and the 40 extra
    // bytes suffice. A raw address of 4120 gives 4128, and 4121 gives 4160.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 39) & ~static_cast<uintptr_t>(31);
    void* block = reinterpret_cast<void*>(aligned);
    std::memcpy(static_cast<char*>(block) - sizeof(void*), &raw, sizeof(void*));
    return block;
}

} // namespace

void* gAlignedAlloc32(int n)
{
    return alignedAlloc(n, 4);
}
void* gAlignedAlloc16(int n)
{
    return alignedAlloc(n, 2);
}
// n counts bytes here, so the kernels pass entries * 4.
void* gAlignedAlloc8(int n)
{
    return alignedAlloc(n, 1);
}

void gAlignedFree(void* block)
{
    if (!block)
        return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
    gResizeAllocator.release(raw);
}

gResizeStatus gZeroFill(void* block, int bytes)
{
    if (!block)
        return ResizeErrNullPointer;
    // An empty fill is an error here, while gZeroBytes accepts it and does nothing.
    if (bytes <= 0)
        return ResizeErrSize;
    gZeroBytes(block, bytes);
    return ResizeOk;
}

void* gZeroBytes(void* block, int bytes)
{
    if (bytes <= 0)
        return block;
    unsigned char* p = static_cast<unsigned char*>(block);
    int n = bytes;
    // Single bytes up to a 4-byte boundary, then 32-byte blocks of 4-byte
    // stores, then the tail: bytes up to a 16-byte boundary, 16-byte units, and
    // the rest one by one.
    while (reinterpret_cast<uintptr_t>(p) % 4 != 0)
    {
        *p++ = 0;
        if (--n == 0)
            return block;
    }
    const int tail = n % 32;
    for (unsigned char* end = p + (n - tail); p < end; p += 32)
        std::memset(p, 0, 32);
    if (tail > 0)
    {
        const int misalign = static_cast<int>(reinterpret_cast<uintptr_t>(p) % 16);
        const int head = misalign == 0 ? 0 : 16 - misalign;
        // With p 4 bytes past a 16-byte boundary and a tail of 30, head is 12, units is 16 and 2
        // bytes remain.
        if (tail >= head + 16)
        {
            const int units = ((tail - head) / 16) * 16;
            std::memset(p, 0, static_cast<size_t>(head));
            std::memset(p + head, 0, static_cast<size_t>(units));
            std::memset(p + head + units, 0, static_cast<size_t>(tail - head - units));
        }
        else
        {
            std::memset(p, 0, static_cast<size_t>(tail));
        }
    }
    return block;
}
