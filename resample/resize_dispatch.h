#pragma once
// How the resize entry points pick their body: a process-wide processor
// class selects a column of the dispatch table. Only the baseline class is
// built so far; the class is never changed by the program, and a class whose
// bodies are not built runs the baseline body.

#include <atomic>

#include "resample/resize_types.h"

enum : int
{
    ProcessorClassBaseline = 0,
    ProcessorClassSSE3 = 1,
    ProcessorClassSSSE3 = 2,
    ProcessorClassSSE41 = 3,
};
extern std::atomic<int> gProcessorClass;

typedef gResizeStatus (*gResizeEntryBody)(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect,
                                          void* dst, int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                          gResizeInterpolation interpolation);

// Rows in the order gResizeGray16, gResizeARGB16, gResizeARGB8, gResizeGray8;
// one column per processor class that is built.
enum : int
{
    kResizeEntryRows = 4,
    kResizeBuiltClasses = 1
};
extern const gResizeEntryBody gResizeDispatchTable[kResizeEntryRows][kResizeBuiltClasses];

// The baseline bodies: copy the rectangle, then supersample (ResizeSuper with
// both factors <= 1) or interpolate with the size rule 1 and no shift.
gResizeStatus gResizeGray16Impl(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                                int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                gResizeInterpolation interpolation);
gResizeStatus gResizeARGB16Impl(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                                int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                gResizeInterpolation interpolation);
gResizeStatus gResizeARGB8Impl(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                               int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                               gResizeInterpolation interpolation);
gResizeStatus gResizeGray8Impl(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                               int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                               gResizeInterpolation interpolation);
