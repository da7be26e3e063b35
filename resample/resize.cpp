/*
 * Every resize entry forwards its arguments unchanged, adding only a fixed row number. A shared
 * helper then calls through a function table indexed by that row and the process-wide class. The
 * baseline bodies, generated here, hand over to the baseline supersampling or interpolating
 * driver.
 */
#include "resample/resize.h"

#include "resample/interpolate.h"
#include "resample/resize_body.h"
#include "resample/resize_dispatch.h"
#include "resample/supersample.h"

std::atomic<int> gProcessorClass{ProcessorClassBaseline};

namespace
{

struct BaselineClass
{
    static constexpr gSuperSampleDriver* kSuperSampleDriver = gResizeSuperSample;
    static constexpr gInterpolateDriver* kInterpolateDriver = gResizeInterpolate;
};

gResizeStatus dispatch(int row, MZ_RESIZE_ARGS)
{
    // One read per call; a value outside the table runs the baseline.
    int processorClass = gProcessorClass.load(std::memory_order_relaxed);
    // The class is a plain int, so a stored 4 or -1 would otherwise index outside the row's four
    // columns.
    if (processorClass < 0 || processorClass >= kResizeProcessorClasses)
        processorClass = ProcessorClassBaseline;
    return gResizeDispatchTable[row][processorClass](MZ_RESIZE_PASS);
}

} // namespace

#define MZ_RESIZE_BODY_NAME(layout) gResize##layout##Impl
#define MZ_RESIZE_BODY_CLASS BaselineClass
MZ_RESIZE_BODIES(MZ_DEFINE_RESIZE_BODY)
#undef MZ_RESIZE_BODY_CLASS
#undef MZ_RESIZE_BODY_NAME

#define MZ_DISPATCH_CELL(layout, suffix) gResize##layout##Impl##suffix,
#define MZ_DISPATCH_ROW(layout, samplesPerPixel, type) {MZ_PROCESSOR_CLASSES(MZ_DISPATCH_CELL, layout)},
const gResizeEntryBody gResizeDispatchTable[kResizeEntryRows][kResizeProcessorClasses] = {
    MZ_RESIZE_BODIES(MZ_DISPATCH_ROW)};
#undef MZ_DISPATCH_ROW
#undef MZ_DISPATCH_CELL

gResizeStatus gResizeGray16(MZ_RESIZE_ARGS)
{
    // Row literals follow the order of MZ_RESIZE_BODIES, so reordering that list alone would run
    // another layout's body.
    return dispatch(0, MZ_RESIZE_PASS);
}
gResizeStatus gResizeARGB16(MZ_RESIZE_ARGS)
{
    return dispatch(1, MZ_RESIZE_PASS);
}
gResizeStatus gResizeARGB8(MZ_RESIZE_ARGS)
{
    return dispatch(2, MZ_RESIZE_PASS);
}
gResizeStatus gResizeGray8(MZ_RESIZE_ARGS)
{
    return dispatch(3, MZ_RESIZE_PASS);
}
