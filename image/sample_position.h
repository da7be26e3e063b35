#pragma once
// Whole source-pixel indices from real-valued positions. The positions come
// from scale factors and rectangles that callers choose, so they are clamped
// before the conversion (casting an out-of-range float to int is undefined).

#include <cmath>

constexpr float kPositionLimit = 1073741824.0f; // 2^30: far outside any image

inline int gIndexOf(float whole)
{
    if (!(whole > -kPositionLimit))
        return -static_cast<int>(kPositionLimit); // NaN too
    if (whole > kPositionLimit)
        return static_cast<int>(kPositionLimit);
    return static_cast<int>(whole);
}

inline int gFloorIndex(float position)
{
    return gIndexOf(std::floor(position));
}
inline int gCeilIndex(float position)
{
    return gIndexOf(std::ceil(position));
}
