// LittleCMS's large blocks in pages of their own: zeroed where LittleCMS asks
// for zeroed memory, keeping their bytes when LittleCMS grows or shrinks
// them, given back when freed, refused past LittleCMS's own bound; and a
// transform built on them converts as one built on the allocator's. What a
// transform holds of LittleCMS's blocks is counted until it is deleted.

#include "engine/colour_table_memory.h"
#include "mapped_colour_tables.h"

#include <gtest/gtest.h>
#include <lcms2_plugin.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator's count, which the compiler's headers leave out.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{

constexpr cmsUInt32Number kLarge = 3 * kColourTablePageBytes;

bool AllZero(const void* block, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

void Fill(void* block, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 4096);
}

bool Filled(const void* block, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(i * 7 + i / 4096))
            return false;
    return true;
}

// Whether the page at `block` is mapped in this process.
bool Mapped(void* block)
{
    unsigned char resident = 0;
    return mincore(block, 1, &resident) == 0;
}

// What the allocator has handed out and not had back, in bytes, as it counts
// them.
size_t AllocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 counts = mallinfo2();
    return counts.uordblks + counts.hblkhd;
#endif
}

// A version 2 RGB profile whose 3-input table (to Lab) has `points` a side,
// as LittleCMS writes it: large enough, its table is one of LittleCMS's
// large blocks.
std::vector<unsigned char> TableProfile(int points)
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(points), 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            out[0] = static_cast<cmsUInt16Number>((in[0] + in[1]) / 2);
            out[1] = static_cast<cmsUInt16Number>(in[1] ^ 0x5A5A);
            out[2] = static_cast<cmsUInt16Number>(65535 - in[2]);
            return TRUE;
        },
        nullptr, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Lab of a few colours through TableProfile(points).
std::vector<cmsUInt16Number> ThroughTable(int points)
{
    const std::vector<unsigned char> bytes = TableProfile(points);
    cmsHPROFILE read = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM transform = cmsCreateTransform(read, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
    std::vector<cmsUInt16Number> converted;
    if (transform)
    {
        const cmsUInt16Number rgb[] = {0, 0, 0, 65535, 1000, 30000, 12345, 54321, 777, 65535, 65535, 65535};
        converted.resize(std::size(rgb));
        cmsDoTransform(transform, rgb, converted.data(), 4);
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(lab);
    cmsCloseProfile(read);
    return converted;
}

} // namespace

TEST(LargeColourTables, AreZeroedKeptWhenMovedGivenBackAndBounded)
{
    const std::vector<cmsUInt16Number> before = ThroughTable(90);
    ASSERT_FALSE(before.empty());
    // A block LittleCMS took before the handler was set goes back to the allocator.
    void* earlier = _cmsMalloc(nullptr, 100);
    ASSERT_NE(earlier, nullptr);
    gMappedColourTablesInScope handler;
    ASSERT_TRUE(handler.mapped);
    _cmsFree(nullptr, earlier);

    void* zeroed = _cmsMallocZero(nullptr, kLarge);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(AllZero(zeroed, kLarge));
    Fill(zeroed, kLarge);
    void* grown = _cmsRealloc(nullptr, zeroed, 2 * kLarge);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(Filled(grown, kLarge));
    void* shrunk = _cmsRealloc(nullptr, grown, 1000);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(Filled(shrunk, 1000));
    void* copy = _cmsDupMem(nullptr, shrunk, 1000);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(Filled(copy, 1000));
    _cmsFree(nullptr, copy);
    _cmsFree(nullptr, shrunk);

    void* counted = _cmsCalloc(nullptr, kLarge / 16, 16);
    ASSERT_NE(counted, nullptr);
    EXPECT_TRUE(AllZero(counted, kLarge));
    void* large = _cmsMalloc(nullptr, kLarge);
    ASSERT_NE(large, nullptr);
    Fill(large, kLarge);
    void* duplicated = _cmsDupMem(nullptr, large, kLarge);
    ASSERT_NE(duplicated, nullptr);
    EXPECT_TRUE(Filled(duplicated, kLarge));
    for (void* block : {counted, large, duplicated})
    {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
        _cmsFree(nullptr, block);
        EXPECT_FALSE(Mapped(block));
    }

    // Past LittleCMS's own bound, counted in a product or not.
    EXPECT_EQ(_cmsMalloc(nullptr, 600u << 20), nullptr);
    EXPECT_EQ(_cmsMallocZero(nullptr, 600u << 20), nullptr);
    EXPECT_EQ(_cmsCalloc(nullptr, 1u << 16, 1u << 16), nullptr);

    EXPECT_EQ(ThroughTable(90), before);
}

// LittleCMS's blocks charged while a transform is built are counted until
// they are freed: what the built transform holds, as the allocator sees it
// (its precalculated table of 49 points a side among them), and nothing once
// it is deleted. The profile's table, a large block, goes with the profile.
TEST(LargeColourTables, AreChargedToWhatTheyWereTakenForUntilFreed)
{
    const std::vector<unsigned char> bytes = TableProfile(90);
    gMappedColourTablesInScope handler;
    ASSERT_TRUE(handler.mapped);
    const auto account = std::make_shared<gColourMemoryAccount>();
    const size_t before = AllocatedBytes();
    cmsHTRANSFORM transform = nullptr;
    {
        const gColourMemoryCharge charge(account);
        cmsHPROFILE read = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        ASSERT_NE(read, nullptr);
        transform = cmsCreateTransform(read, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL,
                                       cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
        cmsCloseProfile(lab);
        cmsCloseProfile(read);
    }
    ASSERT_NE(transform, nullptr);
    const size_t allocated = AllocatedBytes() - before;
    EXPECT_GE(account->Bytes(), size_t(49 * 49 * 49 * 3 * 2));
    // The allocator's own bookkeeping aside, and the handler's of the blocks
    // it charges: a few words a block.
    EXPECT_LE(account->Bytes(), allocated);
    EXPECT_GE(account->Bytes() + 16384, allocated);
    // Blocks taken elsewhere meanwhile are not charged to it.
    void* elsewhere = _cmsMalloc(nullptr, kLarge);
    cmsDeleteTransform(transform);
    EXPECT_EQ(account->Bytes(), 0u);
    _cmsFree(nullptr, elsewhere);
    EXPECT_EQ(account->Bytes(), 0u);

    // A small charged block grown stays charged at its new size; one
    // reallocated to 0 bytes is freed, and no longer counted.
    {
        const gColourMemoryCharge charge(account);
        void* small = _cmsMalloc(nullptr, 100);
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(account->Bytes(), 100u);
        small = _cmsRealloc(nullptr, small, 300);
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(account->Bytes(), 300u);
        EXPECT_EQ(_cmsRealloc(nullptr, small, 0), nullptr);
    }
    EXPECT_EQ(account->Bytes(), 0u);
}

// Once the handler is taken away, LittleCMS's blocks are the allocator's
// alone: nothing is mapped or charged any more, and a block mapped before
// still goes back as it came.
TEST(LargeColourTables, GoBackToTheAllocatorWhenTheHandlerIsTakenAway)
{
    const auto account = std::make_shared<gColourMemoryAccount>();
    const gColourMemoryCharge charge(account);
    void* before = nullptr;
    {
        gMappedColourTablesInScope handler;
        ASSERT_TRUE(handler.mapped);
        before = _cmsMalloc(nullptr, kLarge);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(account->Bytes(), kLarge);
    }
    void* after = _cmsMalloc(nullptr, kLarge);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(account->Bytes(), kLarge);
    _cmsFree(nullptr, before);
    EXPECT_FALSE(Mapped(before));
    EXPECT_EQ(account->Bytes(), 0u);
    _cmsFree(nullptr, after);
}
