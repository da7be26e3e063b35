#pragma once
// The resize entry points: one per pixel layout that the image buffers resize
// quickly. Each resizes the rectangle `rect` of the source into the
// destination, by supersampling when asked for ResizeSuper and both factors
// are <= 1, by the interpolating driver otherwise. Steps are in bytes; the
// destination size is an upper bound (a driver may write fewer rows or
// columns); factors are destination pixels per source pixel. The caller's
// rectangle is never written. Reentrant; no locks, no state.

#include "resample/resize_types.h"

gResizeStatus gResizeGray8(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                           int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                           gResizeInterpolation interpolation);
gResizeStatus gResizeGray16(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                            int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                            gResizeInterpolation interpolation);
gResizeStatus gResizeARGB8(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                           int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                           gResizeInterpolation interpolation);
gResizeStatus gResizeARGB16(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                            int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                            gResizeInterpolation interpolation);
