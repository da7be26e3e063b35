#pragma once
// The image family's bilinear sample, shared by the per-pixel sample and
// the row loops of the resampling fallback, which must give the same values.

#include "image/sample_position.h"

// The linear interpolation of integer channels: a (1 - t) + b t, the two
// products in double with b t first rounded to float, truncated toward zero.
// Equal ends give that value exactly (the rounding would otherwise turn 255
// between 255 and 255 into 254, darkening every flat area).
inline int gLerpTruncated(float a, float b, float t)
{
    if (a == b)
        return static_cast<int>(a);
    return static_cast<int>(static_cast<double>(a) * (1.0 - static_cast<double>(t)) + static_cast<double>(b * t));
}

// Neighbouring indices and the fraction between them for a position along
// an axis of `size` pixels; at and beyond the edges both indices are the
// edge pixel.
inline void gBracket(float position, int size, int* low, int* high, float* fraction)
{
    int index = gFloorIndex(position);
    float f = position - static_cast<float>(index);
    if (index < 0)
    {
        index = 0;
        f = 0.0f;
    }
    if (index >= size - 1)
    {
        index = size - 1;
        f = 0.0f;
        *high = index;
    }
    else
    {
        *high = index + 1;
    }
    *low = index;
    *fraction = f;
}
