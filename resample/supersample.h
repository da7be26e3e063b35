#pragma once
// Supersampling: area-average reduction. Every destination pixel is the mean
// of the source pixels under its footprint of 1 / x factor columns by
// 1 / y factor rows; a row or column that a footprint edge cuts counts with
// the covered fraction, so neighbouring footprints share it.
//
// Sums: in mode 0 (whole footprints both ways) 8- and 16-bit samples are
// summed exactly in 32-bit integers as long as a footprint of full-scale
// samples fits (16-bit footprints up to 65537 samples); beyond that, and in
// every other mode, in single precision, so no sum ever wraps. A sample is
// stored as trunc(sum x area + 0.5), clamped to the sample type's range;
// float samples as (float)(sum x area).

#include <cstdint>

#include "resample/resize_types.h"

// Checks the arguments (in this order: null pointers -8, source size -6,
// rectangle -6, rectangle origin outside the source 29, destination size -6,
// factors <= 0 or not finite -23), clips the rectangle, cuts the destination
// to what the rectangle covers (-201 when that is less than half a pixel) and
// runs the kernel of the sample type and layout. Planar: `src` and `dst` are
// arrays of channel pointers and the one-channel kernel runs per channel.
// Signed 16-bit and unknown sample types answer ResizeOk and write nothing;
// a layout with fewer samples per pixel than it resamples is refused with
// ResizeErrInterpolation.
gResizeStatus gResizeSuperSample(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                                 int dstStep, gResizeSize dstSize, double xFactor, double yFactor, int samplesPerPixel,
                                 int channels, gSampleType sampleType, int planar);

// As gResizeSuperSample, writing only the destination rows [firstRow, endRow)
// of those the whole call writes, each byte for byte as the whole call writes
// it (rows outside the call's are skipped; an empty range writes nothing and
// answers ResizeOk after the checks). Disjoint ranges may run at the same
// time. Always the baseline's kernels: it equals the resize entries only
// while they run the baseline processor class.
gResizeStatus gResizeSuperSampleRows(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect,
                                     void* dst, int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                     int samplesPerPixel, int channels, gSampleType sampleType, int planar,
                                     int firstRow, int endRow);

// Kernels: source and destination at their top-left samples, steps in bytes,
// srcWidth source columns readable, dstWidth x dstHeight written; sx, sy the
// source pixels per destination pixel; area = 1 / (sx sy) as the driver forms
// it. The C3 kernels resample the first three samples of pixels pixelStride
// samples apart. sourceRows is the number of rows readable from `src` down:
// no row at or beyond it is read (a footprint reaching past it counts the
// missing rows as zero). ResizeOk, or ResizeErrMemory when the accumulator
// row cannot be allocated (nothing written); a mode outside 0..3 writes
// nothing and answers ResizeOk.
#define MZ_SUPERSAMPLE_KERNELS(X)                                                                                      \
    X(gSuperSampleU8C1, uint8_t, 1)                                                                                    \
    X(gSuperSampleU8C4, uint8_t, 4)                                                                                    \
    X(gSuperSampleU16C1, uint16_t, 1)                                                                                  \
    X(gSuperSampleU16C4, uint16_t, 4)                                                                                  \
    X(gSuperSampleF32C1, float, 1)                                                                                     \
    X(gSuperSampleF32C4, float, 4)

#define MZ_DECLARE_SUPERSAMPLE_KERNEL(name, T, layout)                                                                 \
    gResizeStatus name(const T* src, T* dst, int srcStep, int dstStep, int srcWidth, int dstWidth, int dstHeight,      \
                       double sx, double sy, double area, gSuperSampleMode mode, int sourceRows);
MZ_SUPERSAMPLE_KERNELS(MZ_DECLARE_SUPERSAMPLE_KERNEL)
#undef MZ_DECLARE_SUPERSAMPLE_KERNEL

#define MZ_SUPERSAMPLE_C3_KERNELS(X)                                                                                   \
    X(gSuperSampleU8C3, uint8_t)                                                                                       \
    X(gSuperSampleU16C3, uint16_t)                                                                                     \
    X(gSuperSampleF32C3, float)

#define MZ_DECLARE_SUPERSAMPLE_C3_KERNEL(name, T)                                                                      \
    gResizeStatus name(const T* src, T* dst, int srcStep, int dstStep, int srcWidth, int dstWidth, int dstHeight,      \
                       double sx, double sy, double area, int pixelStride, gSuperSampleMode mode, int sourceRows);
MZ_SUPERSAMPLE_C3_KERNELS(MZ_DECLARE_SUPERSAMPLE_C3_KERNEL)
#undef MZ_DECLARE_SUPERSAMPLE_C3_KERNEL

// Row accumulators (mode 0): add `rows` consecutive source rows (srcStep
// bytes apart) into the accumulator, `width` pixels of 1, 4 or the first 3 of
// pixelStride samples; integer sums wrap at 32 bits (the kernels keep them
// from doing so). Nothing for a width or row count <= 0.
void gSumRowsU8C1(const uint8_t* src, int srcStep, int width, int rows, uint32_t* acc);
void gSumRowsU8C4(const uint8_t* src, int srcStep, int width, int rows, uint32_t* acc);
void gSumRowsU8C3(const uint8_t* src, int srcStep, int width, int rows, uint32_t* acc, int pixelStride);
void gSumRowsU16C1(const uint16_t* src, int srcStep, int width, int rows, uint32_t* acc);
void gSumRowsU16C4(const uint16_t* src, int srcStep, int width, int rows, uint32_t* acc);
void gSumRowsU16C3(const uint16_t* src, int srcStep, int width, int rows, uint32_t* acc, int pixelStride);
void gSumRowsF32C1(const float* src, int srcStep, int width, int rows, float* acc);
void gSumRowsF32C4(const float* src, int srcStep, int width, int rows, float* acc);
void gSumRowsF32C3(const float* src, int srcStep, int width, int rows, float* acc, int pixelStride);
