#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "resample/work_buffers.h"
#include "resample_test_support.h"

using resample_test::AllocatorScope;

namespace
{

// An allocator that hands out a chosen address inside a static arena, to see
// the alignment arithmetic for every raw address a real allocator may give.
alignas(64) unsigned char gArena[512];
uintptr_t gNextRaw = 0;
void* arenaAllocate(size_t)
{
    return reinterpret_cast<void*>(gNextRaw);
}
void arenaRelease(void*)
{
}

} // namespace

TEST(AlignedAlloc, RefusesEmptyCountsWithoutAllocating)
{
    AllocatorScope scope;
    for (int n : {0, -1, -1000})
    {
        EXPECT_EQ(gAlignedAlloc32(n), nullptr);
        EXPECT_EQ(gAlignedAlloc16(n), nullptr);
        EXPECT_EQ(gAlignedAlloc8(n), nullptr);
    }
    // Freeing null must not reach the allocator, so the release count below stays 0.
    gAlignedFree(nullptr);
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_EQ(scope.releases(), 0);
}

TEST(AlignedAlloc, RequestsElementBytesPlusFortyAndFreesTheRawBlock)
{
    AllocatorScope scope;
    void* a = gAlignedAlloc32(10);
    void* b = gAlignedAlloc16(10);
    void* c = gAlignedAlloc8(10);
    ASSERT_TRUE(a && b && c);
    // Ten elements of 4, 2 and 1 bytes plus 40 each: 80, 60 and 50.
    EXPECT_EQ(scope.sizes, (std::vector<size_t>{80, 60, 50}));
    std::memset(a, 0xAB, 40); // the elements fit behind the handed-out address
    gAlignedFree(a);
    gAlignedFree(b);
    gAlignedFree(c);
    EXPECT_EQ(scope.live(), 0);
}

TEST(AlignedAlloc, LargeCountsAreWidenedBeforeMultiplying)
{
    gResizeAllocatorTable saved = gResizeAllocator;
    // Static, so that the lambda can use it without a capture; only a lambda without captures
    // converts to the table's function pointer.
    static size_t seen = 0;
    gResizeAllocator.allocate = [](size_t bytes) -> void* {
        seen = bytes; // refuse, but remember what was asked for
        return nullptr;
    };
    EXPECT_EQ(gAlignedAlloc32(0x7fffffff), nullptr);
    // The request is 8589934628 bytes, which a 32-bit product could not hold.
    EXPECT_EQ(seen, size_t(0x7fffffff) * 4 + 40);
    gResizeAllocator = saved;
}

TEST(AlignedAlloc, AlignsEveryRawAddressAndKeepsItBelowTheBlock)
{
    gResizeAllocatorTable saved = gResizeAllocator;
    gResizeAllocator.allocate = arenaAllocate;
    gResizeAllocator.release = arenaRelease;
    const uintptr_t base = reinterpret_cast<uintptr_t>(gArena);
    for (int k = 0; k < 8; ++k)
    {
        // The arena is aligned to 64, so k steps through the 8-byte offsets 0 to 56.
        gNextRaw = base + 8 * k;
        void* block = gAlignedAlloc32(4);
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        SCOPED_TRACE(k);
        EXPECT_EQ(address % 32, 0u);
        // At least 8 bytes must stay free below the block for the stored address. A raw address
        // already on a 32-byte boundary therefore moves up by a full 32, while one at offset 24
        // moves by only 8.
        EXPECT_GE(address - gNextRaw, 8u);
        EXPECT_LE(address - gNextRaw, 32u);
        // The raw address sits in the 8 bytes just below the block.
        uintptr_t stored;
        std::memcpy(&stored, reinterpret_cast<void*>(address - 8), 8);
        EXPECT_EQ(stored, gNextRaw);
    }
    gResizeAllocator = saved;
}

TEST(ZeroFill, ChecksThePointerBeforeTheCount)
{
    unsigned char bytes[4] = {1, 2, 3, 4};
    // Null with a count of 0 breaks both rules, so the answer shows which is checked first.
    EXPECT_EQ(gZeroFill(nullptr, 0), ResizeErrNullPointer);
    EXPECT_EQ(gZeroFill(nullptr, 16), ResizeErrNullPointer);
    EXPECT_EQ(gZeroFill(bytes, 0), ResizeErrSize);
    EXPECT_EQ(gZeroFill(bytes, -1), ResizeErrSize);
    EXPECT_EQ(bytes[0] + bytes[1] + bytes[2] + bytes[3], 10);
    EXPECT_EQ(gZeroFill(bytes, 3), ResizeOk);
    EXPECT_EQ(bytes[0] + bytes[1] + bytes[2], 0);
    EXPECT_EQ(bytes[3], 4);
}

TEST(ZeroBytes, WritesExactlyTheCountFromAnyAlignment)
{
    alignas(32) unsigned char buffer[160];
    // The buffer is aligned to 32, so the starts cover each offset within 32 bytes. The furthest
    // write ends at 31 + 100 = 131, which leaves guard bytes behind it.
    for (int start = 0; start < 32; ++start)
    {
        for (int count : {-1, 0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100})
        {
            std::memset(buffer, 0x5A, sizeof buffer);
            void* result = gZeroBytes(buffer + start, count);
            SCOPED_TRACE(testing::Message() << "start " << start << " count " << count);
            EXPECT_EQ(result, buffer + start);
            for (int i = 0; i < int(sizeof buffer); ++i)
            {
                // For counts of -1 and 0 no byte is inside, so the whole buffer must keep its
                // fill.
                const bool inside = i >= start && i < start + count;
                ASSERT_EQ(buffer[i], inside ? 0 : 0x5A) << "byte " << i;
            }
        }
    }
}
