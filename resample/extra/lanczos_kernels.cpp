// The baseline six-tap Lanczos kernels: the shared walk (lanczos_run.h) over
// the baseline's named row passes.

#include <cstdint>

#include "resample/extra/extra_kernels.h"
#include "resample/extra/lanczos_run.h"
#include "resample/extra/row_passes.h"

namespace
{

// The baseline kernels reach their row passes by name: the Lanczos horizontal
// passes and the 6-tap vertical passes of the sample type, and gCopy32.
template <typename T> struct LanczosPasses;
#define MZ_LANCZOS_PASS_SET(T, Tag)                                                                                    \
    template <> struct LanczosPasses<T> : gTapsVertical<T, 6>                                                          \
    {                                                                                                                  \
        static constexpr auto horzC4 = gLanczosHorz##Tag##C4;                                                          \
        static constexpr auto horzC3 = gLanczosHorz##Tag##C3;                                                          \
        static constexpr auto horzC1 = gLanczosHorz##Tag##C1;                                                          \
        static void copy(const float* from, float* to, int count)                                                      \
        {                                                                                                              \
            gCopy32(from, to, count);                                                                                  \
        }                                                                                                              \
    };
MZ_LANCZOS_PASS_SET(uint8_t, U8)
MZ_LANCZOS_PASS_SET(uint16_t, U16)
MZ_LANCZOS_PASS_SET(float, F32)
#undef MZ_LANCZOS_PASS_SET

} // namespace

#define MZ_LANCZOS_PASSES LanczosPasses
MZ_LANCZOS_KERNELS(MZ_LANCZOS_DEFINITION)
