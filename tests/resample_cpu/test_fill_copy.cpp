// The processor-class zero fills and copies write exactly the baseline's
// bytes for every length and alignment, whichever path they take, and take
// the path the cache size reported by the processor calls for.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "class_test_support.h"
#include "resample/cpu/fill_copy.h"
#include "resample/extra/row_passes.h"
#include "resample/work_buffers.h"

namespace
{

// Checks the processor classes' zero fills and copies for exact bytes, untouched neighbours and
// the path they report. The suite runs once per class, and routinesOf picks that class's function
// pointers from a table. Short blocks are compared with the baseline routines, while the path
// cases hand the routines a cache lookup that describes a made-up processor through gFakeCpu and
// counts its calls in gLookups. The large cases share two buffers: the source is filled once, and
// a test refills the part of the destination it uses with guard bytes before writing.
struct ClassRoutines
{
    int processorClass;
    gResizeStatus (*zeroFill)(void*, int);
    void* (*zeroBytes)(void*, int);
    gResizeStatus (*copy32)(const void*, void*, int);
    void* (*copyBytes)(const void*, void*, int);
    gFillCopyPath (*zeroWith)(void*, size_t, gCacheSizeLookup);
    gFillCopyPath (*copyWith)(const void*, void*, size_t, gCacheSizeLookup);
};

// The order matters: routinesOf finds class n at index n - 1, so a new class goes in at its own
// number.
const ClassRoutines kRoutines[] = {
    {ProcessorClassSSE3, gZeroFill_SSE3, gZeroBytes_SSE3, gCopy32_SSE3, gCopyBytes_SSE3, gZeroBytesWith_SSE3,
     gCopyBytesWith_SSE3},
    {ProcessorClassSSSE3, gZeroFill_SSSE3, gZeroBytes_SSSE3, gCopy32_SSSE3, gCopyBytes_SSSE3, gZeroBytesWith_SSSE3,
     gCopyBytesWith_SSSE3},
    {ProcessorClassSSE41, gZeroFill_SSE41, gZeroBytes_SSE41, gCopy32_SSE41, gCopyBytes_SSE41, gZeroBytesWith_SSE41,
     gCopyBytesWith_SSE41},
};

const ClassRoutines& routinesOf(int processorClass)
{
    // Valid for classes 1 to 3 only; the baseline, class 0, has no entry.
    return kRoutines[processorClass - 1];
}

// Fills the destination before a call, so that a write outside the requested range shows up.
constexpr unsigned char kGuard = 0xA5;

unsigned char sourceByte(size_t i)
{
    // Values run from 1 to 251 and never reach 0, so zeros left in place of copied data are
    // noticed. The pattern repeats after 251 bytes, which shares no factor with 16 or 4096, so a
    // copy displaced by a block or a page does not match.
    return static_cast<unsigned char>((i * 131 + 7) % 251 + 1);
}

// A buffer whose data starts on a page boundary, so that offsets give exact
// alignments and page offsets.
class PageBuffer
{
public:
    // Aligning the start uses at most 4095 of the extra 8192 bytes, so the requested size always
    // fits.
    explicit PageBuffer(size_t bytes) : storage_(bytes + 8192)
    {
        const uintptr_t raw = reinterpret_cast<uintptr_t>(storage_.data());
        // The outer remainder handles a start that is already aligned: it moves by 0 instead of
        // 4096. A start 16 bytes into a page moves by 4080.
        data_ = storage_.data() + ((4096 - raw % 4096) % 4096);
    }
    unsigned char* data()
    {
        return data_;
    }

private:
    std::vector<unsigned char> storage_;
    // Points into storage_, which is not resized after construction, so the address stays valid as
    // long as the object lives.
    unsigned char* data_;
};

// The processor that the injected cache-size lookup describes.
gCpuidSnapshot gFakeCpu;
// Set to 0 before each path case, so afterwards it holds the number of lookups made by that one
// call.
int gLookups;
// The lookup receives nothing but perCore, so the processor it should describe has to come from a
// global.
uint32_t fakeCacheSize(bool perCore)
{
    ++gLookups;
    return gCacheSizeFrom(gFakeCpu, perCore);
}

enum Vendor
{
    Intel,
    OtherVendor
};

// Leaf 0 of the vendor, leaf 2 listing one descriptor byte (none for 0) with
// the given reading count, leaf 4 reporting the cores per package.
gCpuidSnapshot cacheCpu(Vendor vendor, uint8_t descriptor, int cores = 1, uint32_t readings = 1)
{
    gCpuidSnapshot cpu{};
    cpu.leaf0 = vendor == Intel ? gCpuidRegisters{11, 0x756E6547u, 0x6C65746Eu, 0x49656E69u}
                                : gCpuidRegisters{11, 0x68747541u, 0x444D4163u, 0x69746E65u};
    // The low byte is the reading count and the next one the descriptor: 0x22 read once gives
    // 0x2201. The other three registers stay 0 and list nothing.
    cpu.leaf2.eax = readings | static_cast<uint32_t>(descriptor) << 8;
    cpu.leaf4.eax = static_cast<uint32_t>(cores - 1) << 26;
    return cpu;
}

// Leaf 2 descriptor bytes, named after the cache size that the cases expect from them.
constexpr uint8_t k512K = 0x22, k1M = 0x23, k2M = 0x25, k8M = 0x4B, k16M = 0x4D;
constexpr size_t KiB = 1024, MiB = 1024 * 1024;
enum
{
    kZero,
    kCopy1,
    kCopy2
};

// One call with its alignment, the processor it is told about, the path it must report and whether
// it may ask for the cache size.
struct PathCase
{
    const char* name;
    int algorithm; // kZero (every class), kCopy1 (class 1) or kCopy2 (classes 2 and 3)
    size_t length;
    size_t dstOffset; // within the destination's page
    size_t srcOffset; // within the source's page
    gCpuidSnapshot cpu;
    gFillCopyPath path;
    // True means exactly one lookup, false means none, as when the length already rules out the
    // non-temporal path.
    bool looksUp;
};

// Limits apply to what is left after the bytes that align the destination. A fill of 512 KiB + 13
// at offset 3 spends 13 on the head; the remaining 512 KiB is not above the limit, so no lookup
// happens. A copy of 66 bytes at offset 3 has 53 left and counts as short. With 8 MiB shared by 4
// cores a class 1 copy gets 2 MiB per core and turns non-temporal at half of that, 1 MiB.
const PathCase kPathCases[] = {
    // Zero fill: non-temporal above 512 KiB and from the whole cache size.
    {"zero below 16 bytes", kZero, 15, 3, 0, cacheCpu(Intel, k512K), FillCopySmall, false},
    {"zero of 512 KiB after the head", kZero, 512 * KiB + 13, 3, 0, cacheCpu(Intel, k512K), FillCopyAligned, false},
    {"zero 1 byte above 512 KiB", kZero, 512 * KiB + 1, 0, 0, cacheCpu(Intel, k512K), FillCopyNonTemporal, true},
    {"zero with another vendor", kZero, 2 * MiB, 0, 0, cacheCpu(OtherVendor, k512K), FillCopyAligned, true},
    {"zero below a 16 MiB cache", kZero, 16 * MiB - 1, 0, 0, cacheCpu(Intel, k16M), FillCopyAligned, true},
    {"zero of a 16 MiB cache", kZero, 16 * MiB, 0, 0, cacheCpu(Intel, k16M), FillCopyNonTemporal, true},

    // Class 1 copy: non-temporal from 512 KiB and half a core's share.
    {"short copy", kCopy1, 63, 0, 0, cacheCpu(Intel, k512K), FillCopySmall, false},
    {"short after the head", kCopy1, 66, 3, 3, cacheCpu(Intel, k512K), FillCopySmall, false},
    {"aligned copy", kCopy1, 1000, 0, 0, cacheCpu(Intel, k512K), FillCopyAligned, false},
    {"misaligned source", kCopy1, 1000, 0, 7, cacheCpu(Intel, k512K), FillCopyUnaligned, false},
    {"misaligned source, 4 bytes off", kCopy1, 1000, 0, 4, cacheCpu(Intel, k512K), FillCopyUnaligned, false},
    {"just below the floor", kCopy1, 512 * KiB - 1, 0, 0, cacheCpu(Intel, k512K), FillCopyAligned, false},
    {"1 core, 1 MiB", kCopy1, 512 * KiB, 0, 0, cacheCpu(Intel, k1M), FillCopyNonTemporal, true},
    {"4 cores, 8 MiB, below 1 MiB", kCopy1, MiB - 16, 0, 0, cacheCpu(Intel, k8M, 4), FillCopyAligned, true},
    {"4 cores, 8 MiB, at 1 MiB", kCopy1, MiB, 0, 0, cacheCpu(Intel, k8M, 4), FillCopyNonTemporal, true},
    {"same offset off the boundary", kCopy1, 4 * MiB, 5, 5, cacheCpu(Intel, k512K), FillCopyAligned, false},
    {"source off after the head", kCopy1, 2 * MiB + 11, 5, 0, cacheCpu(Intel, k1M), FillCopyNonTemporal, true},
    {"another vendor", kCopy1, 2 * MiB, 0, 0, cacheCpu(OtherVendor, k512K), FillCopyAligned, true},
    {"leaf 2 read twice", kCopy1, 2 * MiB, 0, 0, cacheCpu(Intel, k512K, 1, 2), FillCopyAligned, true},
    {"no listed descriptor", kCopy1, 2 * MiB, 0, 0, cacheCpu(Intel, 0x2C), FillCopyAligned, true},

    // Classes 2 and 3: non-temporal from 1 MiB and half the whole cache.
    {"short copy", kCopy2, 63, 1, 0, cacheCpu(Intel, k512K), FillCopySmall, false},
    {"source 4 bytes off", kCopy2, 1000, 0, 4, cacheCpu(Intel, k512K), FillCopyByteAlign, false},
    {"source 8 bytes off", kCopy2, 1000, 0, 8, cacheCpu(Intel, k512K), FillCopyByteAlign, false},
    {"source 12 bytes off", kCopy2, 1000, 0, 12, cacheCpu(Intel, k512K), FillCopyByteAlign, false},
    {"source 12 bytes off, 143 bytes", kCopy2, 143, 0, 12, cacheCpu(Intel, k512K), FillCopyByteAlign, false},
    {"source 1 byte off", kCopy2, 1000, 0, 1, cacheCpu(Intel, k512K), FillCopyUnaligned, false},
    {"source 6 bytes off", kCopy2, 1000, 0, 6, cacheCpu(Intel, k512K), FillCopyUnaligned, false},
    {"pages 160 apart", kCopy2, 1000, 0, 160, cacheCpu(Intel, k512K), FillCopyAligned, false},
    {"pages 176 apart", kCopy2, 1000, 0, 176, cacheCpu(Intel, k512K), FillCopyAlignedBackward, false},
    {"same page offset", kCopy2, 1000, 0, 0, cacheCpu(Intel, k512K), FillCopyAlignedBackward, false},
    {"pages -3936 apart", kCopy2, 1000, 3936, 0, cacheCpu(Intel, k512K), FillCopyAlignedBackward, false},
    {"pages -3952 apart", kCopy2, 1000, 3952, 0, cacheCpu(Intel, k512K), FillCopyAligned, false},
    {"just below 1 MiB", kCopy2, MiB - 1, 0, 0, cacheCpu(Intel, k512K), FillCopyAlignedBackward, false},
    {"1 MiB, 2 MiB cache", kCopy2, MiB, 0, 0, cacheCpu(Intel, k2M), FillCopyNonTemporal, true},
    {"1 MiB, 4 cores ignored", kCopy2, MiB, 0, 0, cacheCpu(Intel, k2M, 4), FillCopyNonTemporal, true},
    {"below half the cache", kCopy2, 4 * MiB - 16, 0, 4, cacheCpu(Intel, k8M), FillCopyByteAlign, true},
    {"source off after the head", kCopy2, 2 * MiB + 3, 13, 0, cacheCpu(Intel, k2M), FillCopyNonTemporal, true},
    {"same offset off the boundary", kCopy2, 4 * MiB, 9, 9, cacheCpu(Intel, k512K), FillCopyAlignedBackward, false},
    {"another vendor", kCopy2, 2 * MiB, 0, 0, cacheCpu(OtherVendor, k512K), FillCopyAlignedBackward, true},
};

// One instance per processor class; a class this processor cannot run is
// skipped. The path cases share two large buffers.
class ClassFillCopy : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so no unsupported instruction is
        // executed.
        if (!class_test::classRuns(GetParam()))
            GTEST_SKIP() << "class " << class_test::className(GetParam()) << ": this processor lacks its instructions";
    }
    static void SetUpTestSuite()
    {
        size_t largest = 0;
        for (const PathCase& c : kPathCases)
            largest = std::max(largest, c.length + 4096);
        src_ = new PageBuffer(largest + 4096);
        dst_ = new PageBuffer(largest + 4096);
        for (size_t i = 0; i < largest + 4096; ++i)
            src_->data()[i] = sourceByte(i);
        // The usable size of both buffers, which later limits how far guards are written and read.
        capacity_ = largest + 4096;
    }
    static void TearDownTestSuite()
    {
        delete src_;
        delete dst_;
    }
    // Static, so the large buffers are built once per suite instead of once per test. Tests may
    // overwrite dst_ but must leave src_ as it was filled.
    static PageBuffer* src_;
    static PageBuffer* dst_;
    static size_t capacity_;
};
PageBuffer* ClassFillCopy::src_;
PageBuffer* ClassFillCopy::dst_;
size_t ClassFillCopy::capacity_;

TEST_P(ClassFillCopy, WrappersCheckPointersBeforeLengthsAndWriteNothingOnError)
{
    const ClassRoutines* r = &routinesOf(GetParam());
    unsigned char src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char dst[16];
    std::memset(dst, kGuard, sizeof dst);
    // With a null pointer the lengths 0 and -1 must still give the pointer error, which proves
    // that pointers are checked first.
    for (int length : {4, 0, -1})
    {
        EXPECT_EQ(r->zeroFill(nullptr, length), ResizeErrNullPointer);
        EXPECT_EQ(r->copy32(nullptr, dst, length), ResizeErrNullPointer);
        EXPECT_EQ(r->copy32(src, nullptr, length), ResizeErrNullPointer);
    }
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int literal. The byte routines have no status to return: for these lengths they hand back
    // the destination and write nothing.
    for (int length : {0, -1, -2147483647 - 1})
    {
        EXPECT_EQ(r->zeroFill(dst, length), ResizeErrSize);
        EXPECT_EQ(r->copy32(src, dst, length), ResizeErrSize);
        EXPECT_EQ(r->zeroBytes(dst, length), dst);
        EXPECT_EQ(r->copyBytes(src, dst, length), dst);
    }
    for (unsigned char b : dst)
        ASSERT_EQ(b, kGuard);

    // copy32 counts four-byte elements, so 3 means 12 bytes and byte 12 must still be a guard.
    EXPECT_EQ(r->copy32(src, dst, 3), ResizeOk);
    EXPECT_EQ(std::memcmp(dst, src, 12), 0);
    EXPECT_EQ(dst[12], kGuard);
    // zeroFill counts bytes: 14 from dst + 1 clears positions 1 to 14, leaving the 1 copied to
    // position 0 and the guard at 15.
    EXPECT_EQ(r->zeroFill(dst + 1, 14), ResizeOk);
    EXPECT_EQ(dst[0], 1);
    for (int i = 1; i < 15; ++i)
        EXPECT_EQ(dst[i], 0) << i;
    EXPECT_EQ(dst[15], kGuard);
}

// Every length 1 to 300 at every destination and source offset within 16
// bytes, against the baseline on a twin buffer with the same guards.
TEST_P(ClassFillCopy, ShortBlocksMatchTheBaselineAtEveryAlignment)
{
    constexpr int kMaxLength = 300;
    // The furthest write ends at 15 + 300 = 315 of 364 bytes, so at least 49 guard bytes follow.
    constexpr size_t kSize = kMaxLength + 64;
    PageBuffer srcBuffer(kSize), classBuffer(kSize), baseBuffer(kSize);
    unsigned char* src = srcBuffer.data();
    for (size_t i = 0; i < kSize; ++i)
        src[i] = sourceByte(i);
    const ClassRoutines* r = &routinesOf(GetParam());
    for (int length = 1; length <= kMaxLength; ++length)
    {
        for (int dstOffset = 0; dstOffset < 16; ++dstOffset)
        {
            for (int srcOffset = 0; srcOffset < 16; ++srcOffset)
            {
                std::memset(classBuffer.data(), kGuard, kSize);
                std::memset(baseBuffer.data(), kGuard, kSize);
                unsigned char* out = classBuffer.data() + dstOffset;
                // The routine must return the destination it was given, not a pointer advanced
                // past the copied bytes.
                ASSERT_EQ(r->copyBytes(src + srcOffset, out, length), out);
                gCopyBytes(src + srcOffset, baseBuffer.data() + dstOffset, length);
                // Compares the whole buffers, so a stray write before or after the block fails as
                // surely as a wrong byte inside it.
                ASSERT_EQ(std::memcmp(classBuffer.data(), baseBuffer.data(), kSize), 0)
                    << "copy of " << length << " bytes, destination offset " << dstOffset << ", source offset "
                    << srcOffset;
            }
            // A fill has no source, so it runs once per destination offset, outside the loop over
            // source offsets. Both buffers are refilled first, because the last copy is still in
            // them.
            std::memset(classBuffer.data(), kGuard, kSize);
            std::memset(baseBuffer.data(), kGuard, kSize);
            unsigned char* out = classBuffer.data() + dstOffset;
            ASSERT_EQ(r->zeroBytes(out, length), out);
            gZeroBytes(baseBuffer.data() + dstOffset, length);
            ASSERT_EQ(std::memcmp(classBuffer.data(), baseBuffer.data(), kSize), 0)
                << "zero fill of " << length << " bytes at offset " << dstOffset;
        }
    }
}

TEST_P(ClassFillCopy, PathFollowsLengthAlignmentAndReportedCacheAndBytesStayExact)
{
    for (const PathCase& c : kPathCases)
    {
        const int processorClass = GetParam();
        // Class 1 skips the kCopy2 cases and the other classes skip the kCopy1 ones; zero fills
        // run for every class.
        if (c.algorithm == kCopy1 ? processorClass != 1 : c.algorithm == kCopy2 && processorClass == 1)
            continue;
        SCOPED_TRACE(c.name);
        const ClassRoutines& r = routinesOf(processorClass);
        unsigned char* dst = dst_->data();
        // Guards extend up to 64 bytes behind the block but never past the shared buffer.
        const size_t guardEnd = std::min(capacity_, c.dstOffset + c.length + 64);
        std::memset(dst, kGuard, guardEnd);
        // The fake processor and the counter must be set before the call, since the routine may
        // ask for the cache size while it runs.
        gFakeCpu = c.cpu;
        gLookups = 0;
        const gFillCopyPath path =
            c.algorithm == kZero ? r.zeroWith(dst + c.dstOffset, c.length, fakeCacheSize)
                                 : r.copyWith(src_->data() + c.srcOffset, dst + c.dstOffset, c.length, fakeCacheSize);
        // Only the reported path can show which branch ran, since the branches write the same
        // bytes.
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(gLookups, c.looksUp ? 1 : 0);
        for (size_t i = 0; i < c.dstOffset; ++i)
            ASSERT_EQ(dst[i], kGuard) << "before the range at " << i;
        for (size_t i = c.dstOffset + c.length; i < guardEnd; ++i)
            ASSERT_EQ(dst[i], kGuard) << "after the range at " << i;
        if (c.algorithm == kZero)
        {
            const std::vector<unsigned char> zeros(c.length, 0);
            EXPECT_EQ(std::memcmp(dst + c.dstOffset, zeros.data(), c.length), 0);
        }
        else
        {
            EXPECT_EQ(std::memcmp(dst + c.dstOffset, src_->data() + c.srcOffset, c.length), 0);
        }
    }
}

// The class-1 copy asks for one core's share, the others for the whole cache.
TEST(ClassFillCopyCache, OnlyTheClass1CopyDividesTheCacheByTheCores)
{
    // 8 MiB over 4 cores is 2 MiB each, while the undivided query returns the full 8 MiB.
    gCpuidSnapshot cpu = cacheCpu(Intel, k8M, 4);
    EXPECT_EQ(gCacheSizeFrom(cpu, false), 8 * MiB);
    EXPECT_EQ(gCacheSizeFrom(cpu, true), 2 * MiB);
    // Without leaf 4 the count is 1, whatever the stale registers say.
    cpu.leaf0.eax = 3;
    EXPECT_EQ(gCacheSizeFrom(cpu, true), 8 * MiB);
}

// The named routines look the cache size up from this processor; whichever
// path that gives, the bytes are exact.
TEST_P(ClassFillCopy, LargeBlocksThroughTheProcessorsOwnCacheSize)
{
    const ClassRoutines& r = routinesOf(GetParam());
    // 786437 elements make 3 MiB + 20 bytes, above the 512 KiB and 1 MiB floors of the copies and
    // not a multiple of 16, so a tail remains.
    constexpr int kCount = (3 << 20) / 4 + 5;
    constexpr size_t kBytes = size_t{kCount} * 4;
    unsigned char* dst = dst_->data();
    std::memset(dst, kGuard, kBytes + 64);
    // The buffers start on page boundaries, so offsets 4 and 16 align the destination to 16 bytes
    // but not the source.
    ASSERT_EQ(r.copy32(src_->data() + 4, dst + 16, kCount), ResizeOk);
    EXPECT_EQ(std::memcmp(dst + 16, src_->data() + 4, kBytes), 0);
    EXPECT_EQ(dst[15], kGuard);
    EXPECT_EQ(dst[16 + kBytes], kGuard);

    std::memset(dst, kGuard, kBytes + 64);
    // Here the length is in bytes, and the odd start forces an alignment head before the large
    // block.
    ASSERT_EQ(r.zeroFill(dst + 3, static_cast<int>(kBytes)), ResizeOk);
    const std::vector<unsigned char> zeros(kBytes, 0);
    EXPECT_EQ(std::memcmp(dst + 3, zeros.data(), kBytes), 0);
    EXPECT_EQ(dst[2], kGuard);
    EXPECT_EQ(dst[3 + kBytes], kGuard);
}

std::string classSuffix(const ::testing::TestParamInfo<int>& info)
{
    // Indexed by the class number; the empty first entry only fills the place of class 0, which is
    // not instantiated.
    static const char* const suffixes[] = {"", "SSE3", "SSSE3", "SSE41"};
    return suffixes[info.param];
}
// These values must stay within the entries of kRoutines and of the suffix table, as both are
// indexed by them.
INSTANTIATE_TEST_SUITE_P(Classes, ClassFillCopy, ::testing::Values(1, 2, 3), classSuffix);

} // namespace
