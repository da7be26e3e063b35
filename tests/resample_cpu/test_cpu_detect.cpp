// Processor detection on the registers of made-up processors, the two class
// selections, the leaf-2 cache descriptors, and a smoke test on this machine.

#include <gtest/gtest.h>

#include "class_test_support.h"
#include "resample/cpu/cpu_detect.h"
#include "resample/resize_dispatch.h"

#include <string>

namespace
{

// Feeds hand-made CPUID registers to the decoders and checks the processor code, the selected
// class, the feature fields and the cache size they give. snapshotOf turns a short processor
// description into registers, and ExpectCodeAgreesWithFeatures derives the expected code a second
// way, from the decoded features. The last test applies the same check to the live registers and
// compares the live queries with the decoders and the compiler's own detection. Tests that store
// the global gProcessorClass hold a BaselineAfterwards so that later tests start from the
// baseline.
constexpr uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20; // leaf 1 ECX
constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26, kHtt = 1u << 28;     // leaf 1 EDX
constexpr uint32_t kLongMode = 1u << 29;                                                    // 0x80000001 EDX

// The registers stand in the order EAX, EBX, ECX, EDX. EAX is the highest basic leaf, and 11 makes
// leaves 2 and 4 count as present; the other three hold the vendor string.
const gCpuidRegisters kIntel = {11, 0x756E6547u, 0x6C65746Eu, 0x49656E69u};
// Has the same highest leaf as kIntel, so swapping the two changes nothing but the vendor.
const gCpuidRegisters kOther = {11, 0x68747541u, 0x444D4163u, 0x69746E65u};

// Holds the model and family as the raw register fields, before the extended parts are added:
// model 26 is written as model 10 with extended model 1.
struct Processor
{
    gCpuidRegisters vendor;
    int family;
    int model;
    int extendedModel;
    int extendedFamily;
    uint32_t ecx;
    uint32_t edx;
    int cores;
    bool longMode;
};

gCpuidSnapshot snapshotOf(const Processor& p)
{
    // Starting from zero leaves leaf 2 without cache descriptors and the stepping at 0.
    gCpuidSnapshot cpu{};
    cpu.leaf0 = p.vendor;
    // Family 6, model 10, extended model 1 gives 0x106A0. The fields are not masked, so a family
    // or model above 15 would spill into its neighbour.
    cpu.leaf1.eax =
        static_cast<uint32_t>(p.extendedFamily << 20 | p.extendedModel << 16 | p.family << 8 | p.model << 4);
    cpu.leaf1.ecx = p.ecx;
    cpu.leaf1.edx = p.edx;
    // The field holds the core count minus one in the top six bits, so cores must lie between 1
    // and 64; 4 cores are stored as 3.
    cpu.leaf4.eax = static_cast<uint32_t>(p.cores - 1) << 26;
    // The highest extended leaf must be at least 0x80000001, or the long-mode bit set below would
    // be ignored.
    cpu.extended0.eax = 0x80000008u;
    cpu.extended1.edx = p.longMode ? kLongMode : 0;
    return cpu;
}

// The code a processor gets must agree with the features the same registers
// report: a model rule only for a GenuineIntel family-6 processor of that
// model with the rule's feature, 66 for any GenuineIntel family-15 one, and
// otherwise the highest feature.
void ExpectCodeAgreesWithFeatures(const gCpuidSnapshot& cpu, const std::string& what)
{
    SCOPED_TRACE(what);
    const int code = gProcessorTypeFrom(cpu);
    gCpuFeatures f{};
    gCpuFeaturesFrom(cpu, &f);
    const bool intelFamily6 = gIsGenuineIntelFrom(cpu.leaf0) && f.family == 6;
    // Joins the two model fields as the rules expect them: 7 + 16 * 1 = 23.
    const int model = f.model + 16 * f.extendedModel;
    switch (code)
    {
    case ProcessorTypeFamily6Model15:
    case ProcessorTypeFamily6Model15Multi:
        EXPECT_TRUE(intelFamily6 && model == 15 && f.hasSsse3);
        // The two codes for model 15 differ only in the core count: up to 2 cores give the first,
        // more give the Multi one.
        EXPECT_EQ(code == ProcessorTypeFamily6Model15, f.coresPerPackage <= 2);
        return;
    case ProcessorTypeFamily6Model26:
        EXPECT_TRUE(intelFamily6 && model == 26 && f.hasSse42);
        return;
    case ProcessorTypeFamily6Model28:
        EXPECT_TRUE(intelFamily6 && model == 28 && f.hasSsse3);
        return;
    default:
        break;
    }
    // No model rule that fits was passed over.
    EXPECT_FALSE(intelFamily6 && (((model == 15 || model == 28) && f.hasSsse3) || (model == 26 && f.hasSse42)));
    // This rule needs extended family 0 and looks at no feature bit, so such a processor gets the
    // SSE3 code even without SSE3. With extended family 1 it falls through to the ladder.
    if (gIsGenuineIntelFrom(cpu.leaf0) && f.family == 15 && f.extendedFamily == 0)
    {
        EXPECT_EQ(code, ProcessorTypeSSE3);
        return;
    }
    // Model 23 stops at the SSE4.1 code even when it also reports SSE4.2, so this has to come
    // before the ladder.
    if (intelFamily6 && model == 23 && f.hasSse41)
    {
        EXPECT_EQ(code, ProcessorTypeSSE41);
        return;
    }
    // The highest feature present decides by itself; lower ones need not be set. SSE4.2 without
    // SSE4.1 still gives the SSE4.2 code.
    const int highest = f.hasSse42      ? ProcessorTypeSSE42
                        : f.hasSse41    ? ProcessorTypeSSE41
                        : f.hasSsse3    ? ProcessorTypeSSSE3
                        : f.hasSse3     ? ProcessorTypeSSE3
                        : f.hasSse2     ? ProcessorTypeSSE2
                        : f.hasSse      ? ProcessorTypeSSE
                        : f.hasLongMode ? ProcessorTypeLongMode
                                        : ProcessorTypeUnknown;
    EXPECT_EQ(code, highest);
}

// Restores the baseline class after a test that stores one.
struct BaselineAfterwards
{
    ~BaselineAfterwards()
    {
        // As a destructor this also runs when a fatal assertion leaves the test early.
        gProcessorClass.store(ProcessorClassBaseline);
    }
};

TEST(ProcessorType, ModelRulesBeforeTheFeatureLadder)
{
    struct Case
    {
        const char* name;
        Processor processor;
        int code;
        int selectedClass;
    };
    // Many rows differ from a neighbour in one input, so that a single rule decides the result.
    // Model 10 with extended model 1 is 26: with SSE4.2 it gets 35, without it the ladder gives
    // 68. The codes are written as numbers, which keeps the table independent of the enumerators
    // the helper uses.
    const Case cases[] = {
        {"family 6 model 15, 2 cores", {kIntel, 6, 15, 0, 0, kSse3 | kSsse3, kSse | kSse2, 2, true}, 33, 2},
        {"family 6 model 15, 4 cores", {kIntel, 6, 15, 0, 0, kSse3 | kSsse3, kSse | kSse2, 4, true}, 34, 2},
        {"family 6 model 15 without SSSE3", {kIntel, 6, 15, 0, 0, kSse3, kSse | kSse2, 2, true}, 66, 1},
        {"family 15 without SSE3", {kIntel, 15, 2, 0, 0, 0, kSse | kSse2, 1, false}, 66, 1},
        {"family 15 with extended family 1", {kIntel, 15, 2, 0, 1, 0, kSse | kSse2, 1, false}, 65, 0},
        {"model 10 with extended model 1 is 26", {kIntel, 6, 10, 1, 0, kSse41 | kSse42, kSse2, 4, true}, 35, 3},
        {"model 26 without SSE4.2", {kIntel, 6, 10, 1, 0, kSse41, kSse2, 4, true}, 68, 3},
        {"model 23 with SSE4.1 and SSE4.2", {kIntel, 6, 7, 1, 0, kSse41 | kSse42, kSse2, 2, true}, 68, 3},
        {"model 28 with SSSE3", {kIntel, 6, 12, 1, 0, kSse3 | kSsse3, kSse2, 1, true}, 36, 2},
        {"model 28 without SSSE3", {kIntel, 6, 12, 1, 0, kSse3, kSse2, 1, true}, 66, 1},
        {"model 15 of another vendor", {kOther, 6, 15, 0, 0, kSse3 | kSsse3, kSse2, 2, true}, 67, 2},
        {"another vendor with SSE4.1", {kOther, 6, 10, 1, 0, kSse41, kSse2, 8, true}, 68, 3},
        {"SSE4.2", {kIntel, 6, 5, 5, 0, kSse3 | kSse42, kSse2, 8, true}, 69, 3},
        {"SSE2 only", {kIntel, 6, 5, 5, 0, 0, kSse | kSse2, 8, true}, 65, 0},
        {"SSE only", {kOther, 6, 5, 5, 0, 0, kSse, 8, true}, 64, 0},
        {"long mode only", {kIntel, 6, 5, 5, 0, 0, kMmx, 8, true}, 96, 0},
        {"nothing", {kIntel, 6, 5, 5, 0, 0, kMmx, 8, false}, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(gProcessorTypeFrom(snapshotOf(c.processor)), c.code) << c.name;
        EXPECT_EQ(gSelectedClassOfType(c.code), c.selectedClass) << c.name;
        ExpectCodeAgreesWithFeatures(snapshotOf(c.processor), c.name);
    }

    // Bit 31 of leaf 0x80000000 does not count as an extended leaf.
    gCpuidSnapshot noExtended = snapshotOf({kIntel, 6, 5, 5, 0, 0, 0, 1, true});
    // Long mode is the only feature in this snapshot, so reading leaf 0x80000001 regardless would
    // give 96 instead of 0.
    noExtended.extended0.eax = 0x80000000u;
    EXPECT_EQ(gProcessorTypeFrom(noExtended), 0);
}

TEST(ProcessorClass, SelectionAndExplicitCodesMapDifferently)
{
    BaselineAfterwards restore;
    // Selection maps an unlisted code to class 0, while setting a class explicitly refuses it.
    // Codes 64 to 66 are refused as well, although selection knows them: 66 selects class 1 but
    // cannot be set.
    struct Case
    {
        int code;
        int selected;
        int set; // -1: refused, the class stays
    };
    const Case cases[] = {{-1, 0, 0}, {0, 0, 0},  {32, 1, 1},  {33, 2, 2},  {34, 2, 2},  {35, 3, 3},
                          {36, 2, 2}, {37, 3, 3}, {64, 0, -1}, {65, 0, -1}, {66, 1, -1}, {67, 2, 2},
                          {68, 3, 3}, {69, 3, 3}, {96, 0, 0},  {1, 0, -1},  {70, 0, -1}, {-2, 0, -1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(gSelectedClassOfType(c.code), c.selected) << c.code;
        // Starting from class 2 makes a refusal visible, since a wrongly stored baseline would
        // read 0.
        gProcessorClass.store(2);
        if (c.set < 0)
        {
            EXPECT_EQ(gSetProcessorClass(c.code), ResizeWarnUnknownProcessorType) << c.code;
            EXPECT_EQ(gProcessorClass.load(), 2) << c.code;
        }
        else
        {
            EXPECT_EQ(gSetProcessorClass(c.code), ResizeOk) << c.code;
            EXPECT_EQ(gProcessorClass.load(), c.set) << c.code;
        }
    }
}

TEST(ProcessorClass, AnotherVendorGetsItsClassWithAWarning)
{
    BaselineAfterwards restore;
    // The warning is no failure: the class is stored all the same, here SSE41 from the SSE4.1 bit.
    EXPECT_EQ(gSelectProcessorClassFrom(snapshotOf({kOther, 6, 10, 1, 0, kSse41, kSse2, 8, true})),
              ResizeWarnNonIntelProcessor);
    EXPECT_EQ(gProcessorClass.load(), ProcessorClassSSE41);
    EXPECT_EQ(gSelectProcessorClassFrom(snapshotOf({kIntel, 6, 15, 0, 0, kSse3 | kSsse3, kSse2, 2, true})), ResizeOk);
    EXPECT_EQ(gProcessorClass.load(), ProcessorClassSSSE3);
    EXPECT_EQ(gSelectProcessorClassFrom(snapshotOf({kIntel, 6, 5, 5, 0, 0, kSse | kSse2, 2, true})), ResizeOk);
    EXPECT_EQ(gProcessorClass.load(), ProcessorClassBaseline);
}

TEST(CpuFeatures, EveryFieldFromItsBits)
{
    gCpuidSnapshot cpu{};
    cpu.leaf0 = kIntel;
    // EAX read from its lowest digit gives stepping 5, model D, family E, type 3, extended model B
    // and extended family A9. EBX reports 16 logical processors. SSE2 and SSE4.1 are left out on
    // purpose, so their fields must come out 0 between neighbours that are 1.
    cpu.leaf1 = {0x0A9B3ED5u, 0x00100800u, kSse3 | kSsse3 | kSse42, kMmx | kSse | kHtt | 0x10u};
    cpu.leaf2 = {0x00665501u, 0, 0, 0x80123456u};
    cpu.leaf4.eax = 5u << 26;
    // The smallest value for which leaf 0x80000001 counts; the second half of the test lowers it
    // by one.
    cpu.extended0.eax = 0x80000001u;
    cpu.extended1.edx = kLongMode;

    gCpuFeatures f;
    // The decoder must leave this field alone, so a value it would not produce is planted here and
    // checked afterwards. The struct is otherwise uninitialised, which means the values checked
    // below have to be written by the decoder.
    f.reservedFlag = 1234;
    gCpuFeaturesFrom(cpu, &f);
    EXPECT_EQ(f.family, 0xE);
    EXPECT_EQ(f.stepping, 0x5);
    EXPECT_EQ(f.model, 0xD);
    EXPECT_EQ(f.cpuidType, 3);
    EXPECT_EQ(f.leaf1Edx, static_cast<int32_t>(kMmx | kSse | kHtt | 0x10u));
    EXPECT_EQ(f.leaf2Eax, 0x00665501);
    EXPECT_EQ(f.leaf2Edx, static_cast<int32_t>(0x80123456u));
    EXPECT_EQ(f.hasMmx, 1);
    EXPECT_EQ(f.reservedFlag, 1234);
    EXPECT_EQ(f.hasSse, 1);
    EXPECT_EQ(f.hasSse2, 0);
    EXPECT_EQ(f.hasHyperThreading, 1);
    EXPECT_EQ(f.hasSse3, 1);
    EXPECT_EQ(f.hasLongMode, 1);
    EXPECT_EQ(f.hasSsse3, 1);
    EXPECT_EQ(f.coresPerPackage, 6);
    EXPECT_EQ(f.hasSse41, 0);
    EXPECT_EQ(f.hasSse42, 1);
    EXPECT_EQ(f.extendedFamily, 0xA9);
    EXPECT_EQ(f.extendedModel, 0xB);

    // One logical processor per package: no hyper-threading, whatever bit 28
    // says. Leaf 0 below 4: one core. Highest extended leaf 0x80000000: no
    // long mode.
    cpu.leaf1.ebx = 0x00010000u;
    cpu.leaf0.eax = 3;
    cpu.extended0.eax = 0x80000000u;
    // Decodes into the same struct, so the three fields must be overwritten with 0, 1 and 0. The
    // hyper-threading bit and the leaf 4 core count are still set in the registers and have to be
    // disregarded.
    gCpuFeaturesFrom(cpu, &f);
    EXPECT_EQ(f.hasHyperThreading, 0);
    EXPECT_EQ(f.coresPerPackage, 1);
    EXPECT_EQ(f.hasLongMode, 0);
}

TEST(CacheDescriptors, LookupWalksTheListAndReadsOnlyDescriptorBytes)
{
    // Pairs of key and result, ended by key 0. The entry after the terminator is there to show
    // that the walk does not reach it.
    const gCpuCacheDescriptor list[] = {{0x2C, 1}, {0x1022, 2}, {0x43, 3}, {0, 0}, {0x7F, 4}};
    const gCpuCacheDescriptor emptyList[] = {{0, 9}, {0x22, 5}};
    struct Case
    {
        const char* name;
        gCpuidRegisters leaf2;
        const gCpuCacheDescriptor* list;
        int expected;
    };
    // List order beats register order: in the first case 0x22 sits in EAX and 0x2C in EBX, yet
    // 0x2C comes first in the list and its result 1 is returned. The low byte of EAX is the
    // reading count and must be 1. A register with bit 31 set is left out whole, so 0x80222C01
    // loses both 0x22 and 0x2C, and 0x43 in EDX gives 3.
    const Case cases[] = {
        {"first list entry wins, not the first register", {0x00002201u, 0x0000002Cu, 0, 0}, list, 1},
        {"only the key's low byte is compared", {0x00000001u, 0, 0x00220000u, 0}, list, 2},
        {"every byte of a register counts", {0x00000001u, 0, 0, 0x43000000u}, list, 3},
        {"reading count other than 1", {0x00002202u, 0, 0, 0}, list, -1},
        {"register with bit 31 dropped", {0x00000001u, 0x8000002Cu, 0, 0}, list, -1},
        {"EAX dropped with its descriptors", {0x80222C01u, 0, 0, 0x00000043u}, list, 3},
        {"the count byte is no descriptor", {0x00000001u, 0, 0, 0}, list, -1},
        {"walk ends at key 0", {0x00000001u, 0x0000007Fu, 0, 0}, list, -1},
        {"list that starts with key 0", {0x00002201u, 0, 0, 0}, emptyList, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gCpuCacheDescriptorLookupFrom(c.leaf2, c.list), c.expected) << c.name;
}

TEST(CacheDescriptors, SizeTableRunsFromLargestAndFirstListedWins)
{
    EXPECT_EQ(gCacheSizeOfCode(0x16), 16u << 20);
    EXPECT_EQ(gCacheSizeOfCode(0x34), 12u << 20);
    EXPECT_EQ(gCacheSizeOfCode(0x33), 6u << 20);
    EXPECT_EQ(gCacheSizeOfCode(0x32), 3u << 20);
    EXPECT_EQ(gCacheSizeOfCode(0x11), 512u << 10);
    uint32_t previous = UINT32_MAX;
    int entries = 0;
    // The first column is the descriptor byte, with 0 as the end mark, and the second is the code
    // that gCacheSizeOfCode turns into bytes. Since the first listed match wins, the descending
    // order makes the lookup return the largest cache reported.
    for (; gCacheSizeDescriptors[entries][0] != 0; ++entries)
    {
        const uint32_t size = gCacheSizeOfCode(gCacheSizeDescriptors[entries][1]);
        EXPECT_LE(size, previous) << entries;
        previous = size;
    }
    // Fixes the length, so a zero key slipped into the middle of the table cannot cut the walk
    // short unnoticed.
    EXPECT_EQ(entries, 28);

    gCpuidSnapshot cpu{};
    cpu.leaf0 = kIntel;
    cpu.leaf2 = {0x00004301u, 0x004D0000u, 0, 0}; // 512 KiB listed before 16 MiB
    EXPECT_EQ(gCacheSizeFrom(cpu, false), 16u << 20);
    cpu.leaf0 = kOther;
    EXPECT_EQ(gCacheSizeFrom(cpu, false), 0u);
}

TEST(ProcessorDetection, ThisMachine)
{
    BaselineAfterwards restore;
    const int code = gGetProcessorType();
    const int selected = gSelectedClassOfType(code);
    // A selected class that cannot run here would send the dispatcher to instructions this
    // processor lacks.
    EXPECT_TRUE(class_test::classRuns(selected)) << "code " << code;
    // The live detection is the decoder over this processor's registers; the
    // model rules (33 to 36) come before the feature ladder, so this machine
    // may get either. Every x86-64 processor has at least SSE2.
    const gCpuidSnapshot cpu = gReadCpuidSnapshot();
    EXPECT_EQ(code, gProcessorTypeFrom(cpu));
    ExpectCodeAgreesWithFeatures(cpu, "this machine");
    EXPECT_TRUE((code >= ProcessorTypeFamily6Model15 && code <= ProcessorTypeFamily6Model28) ||
                (code >= ProcessorTypeSSE2 && code <= ProcessorTypeSSE42))
        << code;

    // The builtin promises only a nonzero result, so it is turned into 1 or 0 before the
    // comparison; the feature checks below do the same.
    const int intel = __builtin_cpu_is("intel") ? 1 : 0;
    EXPECT_EQ(gCpuIsGenuineIntel(), intel);
    EXPECT_EQ(gSelectProcessorClass(), intel ? int{ResizeOk} : int{ResizeWarnNonIntelProcessor});
    EXPECT_EQ(gProcessorClass.load(), selected);

    gCpuFeatures f{};
    gCpuGetFeatures(&f);
    EXPECT_EQ(f.hasSse3, __builtin_cpu_supports("sse3") ? 1 : 0);
    EXPECT_EQ(f.hasSsse3, __builtin_cpu_supports("ssse3") ? 1 : 0);
    EXPECT_EQ(f.hasSse41, __builtin_cpu_supports("sse4.1") ? 1 : 0);
    EXPECT_EQ(f.hasSse42, __builtin_cpu_supports("sse4.2") ? 1 : 0);
    // The single-feature queries must agree with the struct filled above.
    EXPECT_EQ(gCpuHasSse3(), f.hasSse3);
    EXPECT_EQ(gCpuHasSsse3(), f.hasSsse3);
    EXPECT_EQ(gCpuHasSse41(), f.hasSse41);
    EXPECT_EQ(gCpuHasSse42(), f.hasSse42);
    EXPECT_EQ(gCpuHasHyperThreading(), f.hasHyperThreading);
    EXPECT_EQ(gCpuCoresPerPackage(), f.coresPerPackage);
    // These features are part of what a 64-bit x86 processor provides, so the expected value is a
    // plain 1.
    EXPECT_EQ(gCpuHasMmx(), 1);
    EXPECT_EQ(gCpuHasSse(), 1);
    EXPECT_EQ(gCpuHasSse2(), 1);
    EXPECT_EQ(gCpuHasTsc(), 1);
    EXPECT_EQ(gCpuHasLongMode(), 1);
    EXPECT_EQ(f.hasLongMode, 1);
    EXPECT_EQ(gCpuHasCpuid(), 1);

    gCpuidRegisters leaf0;
    gCpuid(&leaf0, 0, 0);
    EXPECT_EQ(gCpuMaxLeaf(), leaf0.eax);
    // A list that begins with the end mark has nothing to match, so the answer is -1 whatever
    // descriptors this processor reports.
    const gCpuCacheDescriptor none[] = {{0, 7}};
    EXPECT_EQ(gCpuCacheDescriptorLookup(none), -1);
    EXPECT_EQ(gCpuCacheSize(true), gCacheSizeFrom(gReadCpuidSnapshot(), true));

    const uint64_t first = gCpuReadTsc();
    // volatile keeps the compiler from removing the loop, so some time passes between the two
    // readings. The check asks only for a change, not for growth.
    volatile int spin = 0;
    for (int i = 0; i < 1000; ++i)
        spin = spin + 1;
    EXPECT_NE(gCpuReadTsc(), first);
}

} // namespace
