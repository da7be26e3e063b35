#pragma once
// The drivers' tolerance for positions and shares, and their float-to-integer
// conversions of values that may be out of range. They have internal
// linkage: the processor-class copies include them too, and an out-of-line
// copy compiled for a newer processor must never serve baseline code.

#include <climits>
#include <cstdint>

// A position or share closer than this to a whole number counts as whole.
constexpr double kResizeEpsilon = 1e-7;

namespace
{

// Conversions that clamp to the target range first; NaN gives 0.
inline int gClampToInt(double v)
{
    if (!(v > static_cast<double>(INT_MIN)))
        return v != v ? 0 : INT_MIN;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(v);
}

// Clamped to +-9e15, where doubles still hold every integer.
inline int64_t gClampToInt64(double v)
{
    constexpr double kLimit = 9.0e15;
    if (!(v > -kLimit))
        return v != v ? 0 : -static_cast<int64_t>(kLimit);
    if (v >= kLimit)
        return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(v);
}

} // namespace
