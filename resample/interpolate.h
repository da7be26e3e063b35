#pragma once
// The interpolating driver: nearest neighbour, bilinear, cubic and Lanczos.
// It checks its arguments, clips the rectangle, fixes the destination size,
// maps every destination column and row onto a source position once, turns
// the positions into offsets and weights, allocates the row buffers and runs
// one kernel of gResizeKernelTable.

#include "resample/resize_types.h"

// Arguments: the source (planar: an array of channel pointers) with its size
// in pixels and its step in bytes; the rectangle to resize; the destination
// (planar: channel pointers), its step in bytes and its largest size; the
// factors (destination pixels per source pixel); shifts added to the first
// source position; samples per pixel, channels resampled (1, 3 or 4), sample
// type, planar flag, interpolation kind (1, 2, 4 or 16) and the size rule:
//   1: the destination is cut to trunc(extent x factor + 1e-7) (raised to 1
//      from at least half a pixel, else ResizeErrEmptyResult); nearest maps
//      pixel centres onto pixel centres, the other kinds the end pixels onto
//      each other;
//   0: the factors are source pixels per destination pixel (the step between
//      positions) and the destination is cut to the pixels whose position lies
//      inside the rectangle.
// Checks in this order: null pointers -8; source size, rectangle -6; origin
// outside the source 29; destination size -6; factors <= 0 -23; unknown
// kind -22; factors not finite -23. Sources narrower or lower than 8, 4 or 2 pixels lower the
// kind (Lanczos to cubic, cubic to linear, anything to nearest); a request
// that then has no kernel (signed 16-bit cubic or Lanczos, an unknown sample
// type or layout) answers -22. A failed allocation answers -9. Nothing is
// written unless the answer is ResizeOk; columns and rows beyond the cut
// destination size keep their contents.
gResizeStatus gResizeInterpolate(const void* src, int srcWidth, int srcHeight, int srcStep, const gResizeRect* rect,
                                 void* dst, int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                 double xShift, double yShift, int samplesPerPixel, int channels,
                                 gSampleType sampleType, int planar, gResizeInterpolation interpolation, int sizeRule);
