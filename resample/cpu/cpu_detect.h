#pragma once
// Processor detection and the processor query module of the resampling
// library. Every live answer executes CPUID (or RDTSC) at the moment of the
// call and nothing is remembered. Each rule is a pure decoder over the CPUID
// registers it needs, so every rule can be checked with the registers of any
// processor; the live routines only read the registers and decode them.
//
// Nothing in the program calls the detection or the selection: the processor
// class stays the baseline unless a caller selects one.

#include <cstddef>
#include <cstdint>

#include "resample/cpu/processor_class.h"

enum : int
{
    ResizeWarnNonIntelProcessor = 20, // the class has been set, but the vendor is not GenuineIntel
};

// Processor-type codes of gGetProcessorType (the codes 32 and 37 are never
// detected; they only select a class).
typedef int gProcessorType;
enum : int
{
    ProcessorTypeUnknown = 0,
    ProcessorTypeReserved32 = 32,
    ProcessorTypeFamily6Model15 = 33,
    ProcessorTypeFamily6Model15Multi = 34,
    ProcessorTypeFamily6Model26 = 35,
    ProcessorTypeFamily6Model28 = 36,
    ProcessorTypeReserved37 = 37,
    ProcessorTypeSSE = 64,
    ProcessorTypeSSE2 = 65,
    ProcessorTypeSSE3 = 66,
    ProcessorTypeSSSE3 = 67,
    ProcessorTypeSSE41 = 68,
    ProcessorTypeSSE42 = 69,
    ProcessorTypeLongMode = 96,
};

struct gCpuidRegisters
{
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

// Executes CPUID with `leaf` in EAX and `subleaf` in ECX.
void gCpuid(gCpuidRegisters* record, int leaf, int subleaf);

// The leaves the detection reads. A leaf that the processor does not offer is
// left zero by the live reader; the decoders test availability themselves.
struct gCpuidSnapshot
{
    gCpuidRegisters leaf0;
    gCpuidRegisters leaf1;
    gCpuidRegisters leaf2;
    gCpuidRegisters leaf4;     // subleaf 0
    gCpuidRegisters extended0; // 0x80000000
    gCpuidRegisters extended1; // 0x80000001
};
gCpuidSnapshot gReadCpuidSnapshot();

struct gCpuFeatures
{
    int32_t family;
    int32_t stepping;
    int32_t model;
    int32_t cpuidType;
    int32_t leaf1Edx;
    int32_t leaf2Eax;
    int32_t leaf2Edx;
    int32_t hasMmx;
    int32_t reservedFlag; // never written: it keeps what the caller put there
    int32_t hasSse;
    int32_t hasSse2;
    int32_t hasHyperThreading;
    int32_t hasSse3;
    int32_t hasLongMode;
    int32_t hasSsse3;
    int32_t coresPerPackage;
    int32_t hasSse41;
    int32_t hasSse42;
    int32_t extendedFamily;
    int32_t extendedModel;
};

// An entry of a caller's leaf-2 descriptor list: only the low byte of the key
// is compared; the list ends at the first entry whose whole key is 0.
struct gCpuCacheDescriptor
{
    uint32_t key;
    int32_t value;
};

// Detection and selection.
gResizeStatus gSelectProcessorClass();
gProcessorType gGetProcessorType();

// Queries; flags answer 0 or 1.
int gCpuHasCpuid();
uint32_t gCpuMaxLeaf();
int gCpuHasTsc();
int gCpuHasMmx();
int gCpuHasSse();
int gCpuHasSse2();
int gCpuHasHyperThreading();
int gCpuHasSse3();
int gCpuHasLongMode();
int gCpuHasSsse3();
int gCpuHasSse41();
int gCpuHasSse42();
int gCpuCoresPerPackage();
void gCpuGetFeatures(gCpuFeatures* features);
uint64_t gCpuReadTsc();
int gCpuIsGenuineIntel();
// The value of the first list entry that matches a leaf-2 cache descriptor,
// else -1.
int gCpuCacheDescriptorLookup(const gCpuCacheDescriptor* list);

// The cache sizes of the work-buffer fill and copy routines: (descriptor byte,
// size code) pairs from the largest size to the smallest, then an end entry
// whose descriptor byte is 0. A code stands for (code >> 4) << ((code & 15) + 18)
// bytes.
extern const uint8_t gCacheSizeDescriptors[29][2];
constexpr uint32_t gCacheSizeOfCode(uint8_t code)
{
    return static_cast<uint32_t>(code >> 4) << ((code & 15) + 18);
}

// The cache size in bytes that decides the fill and copy routines' non-temporal
// stores, read afresh from the processor: the first gCacheSizeDescriptors entry
// that leaf 2 reports, divided by the cores per package when `perCore` is set;
// 0 (no non-temporal stores) for a processor that is not GenuineIntel, whose
// leaf 2 needs more than one reading or that lists none of the descriptors.
uint32_t gCpuCacheSize(bool perCore);
typedef uint32_t (*gCacheSizeLookup)(bool perCore);

// The pure rules behind the live routines.
gProcessorType gProcessorTypeFrom(const gCpuidSnapshot& cpu);
// The class gSelectProcessorClass makes of a processor-type code.
int gSelectedClassOfType(gProcessorType code);
// Stores the class of the snapshot's processor type and answers ResizeOk or
// ResizeWarnNonIntelProcessor.
gResizeStatus gSelectProcessorClassFrom(const gCpuidSnapshot& cpu);
void gCpuFeaturesFrom(const gCpuidSnapshot& cpu, gCpuFeatures* features);
int gIsGenuineIntelFrom(const gCpuidRegisters& leaf0);
// Leaf 2's descriptor bytes: the three upper bytes of EAX and the bytes of
// every other register that neither is 0 nor has bit 31 set. Answers how many
// were written to `bytes` (at most 15; 0 when every register was dropped), or
// -1 when the low byte of EAX asks for a count of readings other than 1.
int gCacheDescriptorBytesFrom(const gCpuidRegisters& leaf2, uint8_t bytes[15]);
int gCpuCacheDescriptorLookupFrom(const gCpuidRegisters& leaf2, const gCpuCacheDescriptor* list);
// The rule of gCpuCacheSize over leaves 0, 2 and (with `perCore`) 4.
uint32_t gCacheSizeFrom(const gCpuidSnapshot& cpu, bool perCore);
