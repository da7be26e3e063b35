#pragma once
// Work-buffer zero fill and copy of the processor classes 1 (SSE3), 2 (SSSE3)
// and 3 (SSE4.1). They write the same bytes as the baseline gZeroFill/gZeroBytes
// and gCopy32/gCopyBytes, but bring the destination to a 16-byte boundary
// first, move the bulk in 64-byte rounds of aligned 16-byte stores, and switch
// to non-temporal stores for blocks too large for the cache the processor
// reports (CPUID leaf 2, looked up afresh on every call that is large enough).
//
// Wrappers answer ResizeErrNullPointer for a null pointer (tested first),
// ResizeErrSize for a length or count of 0 or below, else ResizeOk. The cores
// return the destination and do nothing for a length of 0 or below. Source and
// destination must not overlap.

#include <cstddef>

#include "resample/cpu/cpu_detect.h"

// How a core moved the bulk of its block.
enum gFillCopyPath : int
{
    FillCopySmall,           // small stores only (short block)
    FillCopyAligned,         // aligned 16-byte loads and stores, forward
    FillCopyAlignedBackward, // the same from the end down (classes 2 and 3)
    FillCopyUnaligned,       // unaligned 16-byte loads (LDDQU in class 1), aligned stores
    FillCopyByteAlign,       // aligned loads shifted into place (PALIGNR, classes 2 and 3)
    FillCopyNonTemporal,     // non-temporal stores that bypass the cache
};

#define MZ_DECLARE_FILL_COPY(suffix)                                                                                   \
    gResizeStatus gZeroFill##suffix(void* dst, int length);                                                            \
    void* gZeroBytes##suffix(void* dst, int length);                                                                   \
    gResizeStatus gCopy32##suffix(const void* src, void* dst, int count);                                              \
    void* gCopyBytes##suffix(const void* src, void* dst, int length);                                                  \
    /* The cores with the cache-size lookup given, answering the path taken, so                                        \
       every path can be run on any processor. */                                                                      \
    gFillCopyPath gZeroBytesWith##suffix(void* dst, size_t length, gCacheSizeLookup lookup);                           \
    gFillCopyPath gCopyBytesWith##suffix(const void* src, void* dst, size_t length, gCacheSizeLookup lookup);
MZ_DECLARE_FILL_COPY(_SSE3)
MZ_DECLARE_FILL_COPY(_SSSE3)
MZ_DECLARE_FILL_COPY(_SSE41)
#undef MZ_DECLARE_FILL_COPY
