#pragma once
// Status codes and shared types of the resampling library.
//
// Contract of the whole family: every operation reports its outcome as a
// gResizeStatus; 0 is success, negative values are errors and the one
// positive value is a warning (a caller that compares with ResizeOk counts it
// as a failure). The entry points take steps and offsets in bytes; inside the
// drivers and kernels steps and offsets count samples. Samples of a pixel are
// interleaved unless a driver is told the data is planar. A rectangle passed
// by pointer is copied before use and never written through.

#include <cstdint>

typedef int gResizeStatus;
enum : int
{
    ResizeOk = 0,
    ResizeWarnNoIntersection = 29, // rectangle origin outside the source; nothing written
    ResizeErrSize = -6,
    ResizeErrNullPointer = -8,
    ResizeErrMemory = -9,
    ResizeErrInterpolation = -22,
    ResizeErrFactor = -23,
    ResizeErrEmptyResult = -201,
};

// Interpolation kinds are single bits.
typedef int gResizeInterpolation;
enum : int
{
    ResizeNearest = 1,
    ResizeLinear = 2,   // fixed-point weights with 14 fraction bits for integer samples
    ResizeCubic = 4,    // four-point Lagrange cubic
    ResizeSuper = 8,    // area average; reductions in both directions only
    ResizeLanczos = 16, // six taps, a = 3
};

typedef int gSampleType;
enum : int
{
    SampleU8 = 0,
    SampleU16 = 1,
    SampleF32 = 2,
    SampleS16 = 3,
};

struct gResizeSize
{
    int32_t width;
    int32_t height;
};

struct gResizeRect
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Which directions of a supersampling reduction need fractional coverage:
// bit 0 when 1 / y factor is not integral, bit 1 when 1 / x factor is not
// (a fractional part below 1e-7 counts as integral).
typedef int gSuperSampleMode;
