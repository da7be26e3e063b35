/*
 * Reads the processor's CPUID leaves and turns them into a processor type, a kernel class, feature
 * flags and cache sizes. The functions ending in From work only on registers handed to them and
 * execute no CPUID, so recorded values can be fed to them; their counterparts read the leaves
 * first and pass them on. Class selection runs from snapshot to type to class and leaves its
 * result in gProcessorClass, the one piece of shared state written here. Nothing else is cached,
 * so each query reads the processor again.
 */
#include "resample/cpu/cpu_detect.h"

#include <cpuid.h>
#include <x86intrin.h>

#include "resample/resize_dispatch.h"

// Pairs of a leaf 2 descriptor byte and the size code given to gCacheSizeOfCode. The search
// follows row order, so the earlier row wins when a processor reports several of these
// descriptors. The zero row ends the search and must stay last.
const uint8_t gCacheSizeDescriptors[29][2] = {
    {0x4D, 0x16}, {0x4C, 0x34}, {0x4B, 0x15}, {0x47, 0x15}, {0x4E, 0x33}, {0x4A, 0x33}, {0x49, 0x14}, {0x29, 0x14},
    {0x46, 0x14}, {0x48, 0x32}, {0x25, 0x13}, {0x7D, 0x13}, {0x85, 0x13}, {0x45, 0x13}, {0x23, 0x12}, {0x87, 0x12},
    {0x7C, 0x12}, {0x78, 0x12}, {0x84, 0x12}, {0x44, 0x12}, {0x22, 0x11}, {0x7B, 0x11}, {0x80, 0x11}, {0x86, 0x11},
    {0x3E, 0x11}, {0x7F, 0x11}, {0x83, 0x11}, {0x43, 0x11}, {0x00, 0x00},
};

namespace
{

constexpr int kLeafExtended0 = static_cast<int>(0x80000000u);
constexpr int kLeafExtended1 = static_cast<int>(0x80000001u);

bool bit(uint32_t value, int n)
{
    return (value >> n) & 1u;
}

gCpuidRegisters readLeaf(int leaf, int subleaf = 0)
{
    gCpuidRegisters r;
    gCpuid(&r, leaf, subleaf);
    return r;
}

// Leaf 4 is read only when leaf 0 (taken as signed) offers it.
bool hasLeaf4(const gCpuidRegisters& leaf0)
{
    // Taken as signed, a maximum with its top bit set is negative and counts as having no leaf 4.
    return static_cast<int32_t>(leaf0.eax) >= 4;
}

int coresPerPackageFrom(const gCpuidRegisters& leaf0, const gCpuidRegisters& leaf4)
{
    // The top six bits hold the count less one: an EAX of 0x0C000000 gives 3 + 1 = 4 cores. The
    // result lies between 1 and 64, so callers may divide by it.
    return hasLeaf4(leaf0) ? static_cast<int>(leaf4.eax >> 26) + 1 : 1;
}

// The query module's rule: the extended leaf must be reported as present.
int longModeFrom(const gCpuidRegisters& extended0, const gCpuidRegisters& extended1)
{
    return extended0.eax >= 0x80000001u ? bit(extended1.edx, 29) : 0;
}

int hyperThreadingFrom(const gCpuidRegisters& leaf1)
{
    // The feature bit alone is not enough: the logical processor count in EBX bits 16 to 23 must
    // also exceed 1.
    return bit(leaf1.edx, 28) && ((leaf1.ebx >> 16) & 0xFF) > 1 ? 1 : 0;
}

} // namespace

void gCpuid(gCpuidRegisters* record, int leaf, int subleaf)
{
    // The subleaf goes into ECX, which leaf 4 uses to choose the cache it describes.
    __cpuid_count(static_cast<unsigned>(leaf), static_cast<unsigned>(subleaf), record->eax, record->ebx, record->ecx,
                  record->edx);
}

gCpuidSnapshot gReadCpuidSnapshot()
{
    // Zeroed first, so a leaf that is not read below shows no feature bits.
    gCpuidSnapshot cpu{};
    cpu.leaf1 = readLeaf(1);
    cpu.extended0 = readLeaf(kLeafExtended0);
    // The detection reads leaf 0x80000001 whenever 0x80000000 reports any
    // extended leaf (bit 31 ignored); the query module asks for more.
    if ((cpu.extended0.eax & 0x7FFFFFFFu) != 0)
        cpu.extended1 = readLeaf(kLeafExtended1);
    cpu.leaf0 = readLeaf(0);
    if (hasLeaf4(cpu.leaf0))
        cpu.leaf4 = readLeaf(4, 0);
    cpu.leaf2 = readLeaf(2);
    return cpu;
}

int gIsGenuineIntelFrom(const gCpuidRegisters& leaf0)
{
    // The vendor name lies in EBX, EDX, ECX, in that order and not in register number order.
    return leaf0.ebx == 0x756E6547u && leaf0.edx == 0x49656E69u && leaf0.ecx == 0x6C65746Eu ? 1 : 0;
}

gProcessorType gProcessorTypeFrom(const gCpuidSnapshot& cpu)
{
    const uint32_t a = cpu.leaf1.eax;
    int family = static_cast<int>((a >> 8) & 15);
    int model = static_cast<int>((a >> 4) & 15);
    const int extendedModel = static_cast<int>((a >> 16) & 15);
    const int extendedFamily = static_cast<int>((a >> 20) & 0xFF);
    const uint32_t c = cpu.leaf1.ecx;
    const uint32_t d = cpu.leaf1.edx;
    const bool sse3 = bit(c, 0), ssse3 = bit(c, 9), sse41 = bit(c, 19), sse42 = bit(c, 20);
    const bool sse = bit(d, 25), sse2 = bit(d, 26);
    // Looser than longModeFrom: an extended maximum of 0x00000005 passes here but fails there.
    const bool longMode = (cpu.extended0.eax & 0x7FFFFFFFu) != 0 && bit(cpu.extended1.edx, 29);
    const int cores = coresPerPackageFrom(cpu.leaf0, cpu.leaf4);

    // The extended model supplies the high four bits: an EAX of 0x000106A5 has family 6, model 10
    // and extended model 1, which gives 10 + 16 = 26.
    if (family == 6 || family == 15)
        model += 16 * extendedModel;
    // Must follow the model step, which tests the family before this addition. Afterwards a family
    // of 15 means that the extended family was zero.
    if (family == 15)
        family += extendedFamily;

    // Known GenuineIntel models come before the feature ladder.
    if (gIsGenuineIntelFrom(cpu.leaf0))
    {
        if (family == 6)
        {
            // A known model that lacks the expected feature bit is not taken here and falls
            // through to the feature ladder.
            if (model == 15 && ssse3)
                return cores <= 2 ? ProcessorTypeFamily6Model15 : ProcessorTypeFamily6Model15Multi;
            if (model == 23 && sse41)
                return ProcessorTypeSSE41;
            if (model == 26 && sse42)
                return ProcessorTypeFamily6Model26;
            if (model == 28 && ssse3)
                return ProcessorTypeFamily6Model28;
        }
        if (family == 15)
            return ProcessorTypeSSE3;
    }

    // Newest first, because a processor with a later extension normally reports the earlier ones
    // too; in the opposite order the oldest would win.
    if (sse42)
        return ProcessorTypeSSE42;
    if (sse41)
        return ProcessorTypeSSE41;
    if (ssse3)
        return ProcessorTypeSSSE3;
    if (sse3)
        return ProcessorTypeSSE3;
    if (sse2)
        return ProcessorTypeSSE2;
    if (sse)
        return ProcessorTypeSSE;
    return longMode ? ProcessorTypeLongMode : ProcessorTypeUnknown;
}

// Several types share a class. SSE4.2 types get the SSE4.1 class, the highest one returned here,
// and types below SSE3 fall to the baseline through the default.
int gSelectedClassOfType(gProcessorType code)
{
    switch (code)
    {
    case ProcessorTypeReserved32:
    case ProcessorTypeSSE3:
        return ProcessorClassSSE3;
    case ProcessorTypeFamily6Model15:
    case ProcessorTypeFamily6Model15Multi:
    case ProcessorTypeFamily6Model28:
    case ProcessorTypeSSSE3:
        return ProcessorClassSSSE3;
    case ProcessorTypeFamily6Model26:
    case ProcessorTypeReserved37:
    case ProcessorTypeSSE41:
    case ProcessorTypeSSE42:
        return ProcessorClassSSE41;
    default:
        return ProcessorClassBaseline;
    }
}

gResizeStatus gSelectProcessorClassFrom(const gCpuidSnapshot& cpu)
{
    // The class is stored before the vendor is checked, so the warning for other vendors still
    // comes with a usable selection.
    gProcessorClass.store(gSelectedClassOfType(gProcessorTypeFrom(cpu)), std::memory_order_relaxed);
    if (!gIsGenuineIntelFrom(cpu.leaf0))
        return ResizeWarnNonIntelProcessor;
    return ResizeOk;
}

void gCpuFeaturesFrom(const gCpuidSnapshot& cpu, gCpuFeatures* f)
{
    const uint32_t a = cpu.leaf1.eax;
    const uint32_t c = cpu.leaf1.ecx;
    const uint32_t d = cpu.leaf1.edx;
    // Family and model stay raw here, with the extended parts in fields of their own: an EAX of
    // 0x000106A5 gives model 10 and extendedModel 1, where gProcessorTypeFrom works with 26.
    f->family = static_cast<int32_t>((a >> 8) & 15);
    f->stepping = static_cast<int32_t>(a & 15);
    f->model = static_cast<int32_t>((a >> 4) & 15);
    f->cpuidType = static_cast<int32_t>((a >> 12) & 3);
    f->leaf1Edx = static_cast<int32_t>(d);
    f->leaf2Eax = static_cast<int32_t>(cpu.leaf2.eax);
    f->leaf2Edx = static_cast<int32_t>(cpu.leaf2.edx);
    f->hasMmx = bit(d, 23);
    f->hasSse = bit(d, 25);
    f->hasSse2 = bit(d, 26);
    f->hasHyperThreading = hyperThreadingFrom(cpu.leaf1);
    f->hasSse3 = bit(c, 0);
    f->hasLongMode = longModeFrom(cpu.extended0, cpu.extended1);
    f->hasSsse3 = bit(c, 9);
    f->coresPerPackage = coresPerPackageFrom(cpu.leaf0, cpu.leaf4);
    f->hasSse41 = bit(c, 19);
    f->hasSse42 = bit(c, 20);
    f->extendedFamily = static_cast<int32_t>((a >> 20) & 0xFF);
    f->extendedModel = static_cast<int32_t>((a >> 16) & 15);
}

// Collects the descriptor bytes of leaf 2 and returns their number, or -1 when EAX's low byte is
// not 1. Fifteen is the most there can be: three from EAX and four from each other register. An
// EAX of 0x665B5001 yields 0x50, 0x5B, 0x66.
int gCacheDescriptorBytesFrom(const gCpuidRegisters& leaf2, uint8_t bytes[15])
{
    if ((leaf2.eax & 0xFF) != 1)
        return -1;
    const uint32_t registers[4] = {leaf2.eax, leaf2.ebx, leaf2.ecx, leaf2.edx};
    int count = 0;
    for (int r = 0; r < 4; ++r)
    {
        const uint32_t value = registers[r];
        // A set bit 31 marks a register without valid descriptors.
        if (value == 0 || bit(value, 31))
            continue;
        // EAX's low byte is the reading count, not a descriptor.
        for (int b = r == 0 ? 1 : 0; b < 4; ++b)
            bytes[count++] = static_cast<uint8_t>(value >> (8 * b));
    }
    return count;
}

int gCpuCacheDescriptorLookupFrom(const gCpuidRegisters& leaf2, const gCpuCacheDescriptor* list)
{
    uint8_t bytes[15];
    const int count = gCacheDescriptorBytesFrom(leaf2, bytes);
    if (count <= 0)
        return -1;
    // The list's order sets the priority, not the order of the processor's bytes. The list must
    // end with a zero key.
    for (; list->key != 0; ++list)
    {
        for (int i = 0; i < count; ++i)
        {
            if (bytes[i] == (list->key & 0xFF))
                return list->value;
        }
    }
    return -1;
}

// Zero stands for another vendor, no usable descriptors or no match in the table.
uint32_t gCacheSizeFrom(const gCpuidSnapshot& cpu, bool perCore)
{
    if (!gIsGenuineIntelFrom(cpu.leaf0))
        return 0;
    const uint32_t cores = perCore ? static_cast<uint32_t>(coresPerPackageFrom(cpu.leaf0, cpu.leaf4)) : 1;
    uint8_t bytes[15];
    const int count = gCacheDescriptorBytesFrom(cpu.leaf2, bytes);
    if (count <= 0)
        return 0;
    // Walks the pairs as flat bytes, two at a time, up to the zero row.
    for (const uint8_t* entry = gCacheSizeDescriptors[0]; entry[0] != 0; entry += 2)
    {
        for (int i = 0; i < count; ++i)
        {
            if (bytes[i] == entry[0])
                return gCacheSizeOfCode(entry[1]) / cores;
        }
    }
    return 0;
}

uint32_t gCpuCacheSize(bool perCore)
{
    // Two or three CPUID executions: leaf 0, leaf 4 for the core count, leaf 2.
    gCpuidSnapshot cpu{};
    cpu.leaf0 = readLeaf(0);
    if (!gIsGenuineIntelFrom(cpu.leaf0))
        return 0;
    // Without perCore the divisor is 1, so leaf 4 is not needed.
    if (perCore && hasLeaf4(cpu.leaf0))
        cpu.leaf4 = readLeaf(4, 0);
    cpu.leaf2 = readLeaf(2);
    return gCacheSizeFrom(cpu, perCore);
}

gResizeStatus gSelectProcessorClass()
{
    return gSelectProcessorClassFrom(gReadCpuidSnapshot());
}

gProcessorType gGetProcessorType()
{
    return gProcessorTypeFrom(gReadCpuidSnapshot());
}

int gCpuHasCpuid()
{
    // Every x86-64 processor has CPUID.
    return 1;
}

uint32_t gCpuMaxLeaf()
{
    return readLeaf(0).eax;
}

int gCpuHasTsc()
{
    return bit(readLeaf(1).edx, 4);
}

int gCpuHasMmx()
{
    return bit(readLeaf(1).edx, 23);
}

int gCpuHasSse()
{
    return bit(readLeaf(1).edx, 25);
}

int gCpuHasSse2()
{
    return bit(readLeaf(1).edx, 26);
}

int gCpuHasHyperThreading()
{
    return hyperThreadingFrom(readLeaf(1));
}

int gCpuHasSse3()
{
    return bit(readLeaf(1).ecx, 0);
}

int gCpuHasLongMode()
{
    const gCpuidRegisters extended0 = readLeaf(kLeafExtended0);
    // Checked before the read, since an Intel processor answers a leaf beyond its maximum with
    // another leaf's data.
    if (extended0.eax < 0x80000001u)
        return 0;
    return longModeFrom(extended0, readLeaf(kLeafExtended1));
}

int gCpuHasSsse3()
{
    return bit(readLeaf(1).ecx, 9);
}

int gCpuHasSse41()
{
    return bit(readLeaf(1).ecx, 19);
}

int gCpuHasSse42()
{
    return bit(readLeaf(1).ecx, 20);
}

int gCpuCoresPerPackage()
{
    const gCpuidRegisters leaf0 = readLeaf(0);
    // Without leaf 4 the zeroed record is ignored and the count is 1.
    return coresPerPackageFrom(leaf0, hasLeaf4(leaf0) ? readLeaf(4, 0) : gCpuidRegisters{});
}

void gCpuGetFeatures(gCpuFeatures* features)
{
    gCpuFeaturesFrom(gReadCpuidSnapshot(), features);
}

uint64_t gCpuReadTsc()
{
    // RDTSC does not serialize, so nearby instructions may execute before or after the reading.
    return __rdtsc();
}

int gCpuIsGenuineIntel()
{
    return gIsGenuineIntelFrom(readLeaf(0));
}

int gCpuCacheDescriptorLookup(const gCpuCacheDescriptor* list)
{
    return gCpuCacheDescriptorLookupFrom(readLeaf(2), list);
}
