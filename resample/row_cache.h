#pragma once
// Shared by the interpolating kernels that keep filtered source rows between
// destination rows.

#include <cstdint>

// Whether the source row at `offset` lies past the cached row at `cached`,
// in the direction the source step runs (a negative step walks a bottom-up
// image upwards).
inline bool gRowOffsetBeyond(int32_t offset, int32_t cached, int srcStep)
{
    return srcStep > 0 ? offset > cached : offset < cached;
}
