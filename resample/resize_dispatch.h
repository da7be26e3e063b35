#pragma once
// How the resize entry points pick their body: a process-wide processor class
// selects a column of the dispatch table. The program never changes the class,
// so the baseline bodies run; the bodies of classes 1 to 3 are the same steps
// calling their own class's drivers (resample/cpu/).

#include <atomic>

#include "resample/resize_types.h"

enum : int
{
    ProcessorClassBaseline = 0,
    ProcessorClassSSE3 = 1,
    ProcessorClassSSSE3 = 2,
    ProcessorClassSSE41 = 3,
};
// Read once per resize call; a class stored meanwhile applies from the next.
extern std::atomic<int> gProcessorClass;

#define MZ_RESIZE_ARGS                                                                                                 \
    const void *src, gResizeSize srcSize, int srcStep, const gResizeRect *rect, void *dst, int dstStep,                \
        gResizeSize dstSize, double xFactor, double yFactor, gResizeInterpolation interpolation
#define MZ_RESIZE_PASS src, srcSize, srcStep, rect, dst, dstStep, dstSize, xFactor, yFactor, interpolation

typedef gResizeStatus (*gResizeEntryBody)(MZ_RESIZE_ARGS);

// The processor classes in dispatch-column order, as X(a, name suffix): the
// names of a class's copies are the baseline names with the suffix.
#define MZ_PROCESSOR_CLASSES(X, a) X(a, ) X(a, _SSE3) X(a, _SSSE3) X(a, _SSE41)

// The entry bodies in dispatch-row order, as X(layout, samples per pixel,
// sample type): body gResize<layout>Impl<suffix> serves gResize<layout>.
#define MZ_RESIZE_BODIES(X)                                                                                            \
    X(Gray16, 1, SampleU16)                                                                                            \
    X(ARGB16, 4, SampleU16)                                                                                            \
    X(ARGB8, 4, SampleU8)                                                                                              \
    X(Gray8, 1, SampleU8)

enum : int
{
    kResizeEntryRows = 4,
    kResizeProcessorClasses = 4
};
extern const gResizeEntryBody gResizeDispatchTable[kResizeEntryRows][kResizeProcessorClasses];

// Every body: copy the rectangle, then supersample (ResizeSuper with both
// factors <= 1) or interpolate with the size rule 1 and no shift, in the
// body's own class.
#define MZ_DECLARE_RESIZE_BODY(layout, suffix) gResizeStatus gResize##layout##Impl##suffix(MZ_RESIZE_ARGS);
#define MZ_DECLARE_RESIZE_BODY_ROW(layout, samplesPerPixel, type) MZ_PROCESSOR_CLASSES(MZ_DECLARE_RESIZE_BODY, layout)
MZ_RESIZE_BODIES(MZ_DECLARE_RESIZE_BODY_ROW)
#undef MZ_DECLARE_RESIZE_BODY_ROW
#undef MZ_DECLARE_RESIZE_BODY
