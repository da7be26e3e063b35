// Weight-record kernels: separable filters whose tap weights and source
// offsets the caller computed beforehand. The last T horizontally filtered
// source rows stay in a window of T float rows, so a run of destination rows
// filters each source row it needs once; the window moves by exchanging
// pointers. There is no edge handling: every tap must lie inside the source.

#include <cstddef>
#include <cstdint>

#include "resample/extra/extra_kernels.h"
#include "resample/extra/row_passes.h"
#include "resample/extra/taps_run.h"

namespace
{

// The baseline kernels reach their row passes by name, under one signature
// per kind of pass.
template <typename T, int Taps> struct TapsPasses;
#define MZ_TAPS_BASELINE_PASSES(T, Tag)                                                                                \
    template <> struct TapsPasses<T, 4> : gTapsVertical<T, 4>                                                          \
    {                                                                                                                  \
        static void horzC4(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            gTaps4Horz##Tag##C4(row, width, o, w, out);                                                                \
        }                                                                                                              \
        static void horzC3(const T* row, int stride, const int32_t* o, const float* w, float* out, int width)          \
        {                                                                                                              \
            gTaps4Horz##Tag##C3(row, width, stride, o, w, out);                                                        \
        }                                                                                                              \
        static void horzC1(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            gTaps4Horz##Tag##C1(row, width, o, w, out);                                                                \
        }                                                                                                              \
    };                                                                                                                 \
    template <> struct TapsPasses<T, 6> : gTapsVertical<T, 6>                                                          \
    {                                                                                                                  \
        static constexpr auto horzC4 = gTaps6Horz##Tag##C4;                                                            \
        static constexpr auto horzC3 = gTaps6Horz##Tag##C3;                                                            \
        static constexpr auto horzC1 = gTaps6Horz##Tag##C1;                                                            \
    };
MZ_TAPS_BASELINE_PASSES(uint8_t, U8)
MZ_TAPS_BASELINE_PASSES(uint16_t, U16)
MZ_TAPS_BASELINE_PASSES(float, F32)
MZ_TAPS_BASELINE_PASSES(int16_t, S16)
#undef MZ_TAPS_BASELINE_PASSES

} // namespace

#define MZ_TAPS_PASS_SET TapsPasses
MZ_TAPS4_KERNELS(MZ_TAPS_DEFINITION)
MZ_TAPS6_KERNELS(MZ_TAPS_DEFINITION)
#undef MZ_TAPS_PASS_SET
