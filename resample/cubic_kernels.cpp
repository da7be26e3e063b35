/*
 * Resamples rows with four-tap cubic interpolation and builds the baseline cubic kernels on those
 * passes. The horizontal templates turn source samples into unrounded floats, using an offset and
 * a fraction per output pixel; the vertical ones blend four float rows with a single fraction and
 * alone convert to the sample type. Thin named functions at the end instantiate the templates, and
 * CubicPasses gathers those names for the kernel definitions.
 */
#include "resample/cubic_kernels.h"
#include "resample/cubic_run.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace
{

// Stores trunc(clamp((double)v + 0.5000001)): 0.5000001, not 0.5, so that a
// computed 0.4999999 is stored as 1; NaN goes to 0. The same in single
// precision, which vectorises twice as wide: from 0.5 up, v + 0.5 rounds to
// a float of the same integer part as v + 0.5000001 (no float lies within
// 1e-7 below a half-integer there), and below 0.5 only the floats from
// kRoundsToOne (the first one >= 0.4999999) give 1. Checked against the
// double form for every float.
constexpr float kRoundsToOne = 0.5f - 3.0f / 33554432.0f;

// For integer T the result is always within the type's range, so the final casts are well defined
// even for infinities and NaN.
template <typename T> inline T storeCubic(float v)
{
    // The half is kept in the limit because truncation follows: 300 becomes 300.5, is cut to 255.5
    // and stores 255.
    constexpr float kLimit = sizeof(T) == 1 ? 255.5f : 65535.5f;
    const float rounded = std::min(v + 0.5f, kLimit);
    // These few values need a comparison of their own: 0.5 - 3 x 2^-25 plus 0.5f stays below 1 in
    // single precision and would truncate to 0.
    const float small = v >= kRoundsToOne ? 1.0f : 0.0f;
    // A NaN or a negative value fails both comparisons and so takes 0, which makes a separate
    // lower clamp unnecessary.
    return static_cast<T>(static_cast<int32_t>(v >= 0.5f ? rounded : small));
}
// Float output is neither rounded nor clamped, so values below 0, above 1 or NaN pass through.
template <> inline float storeCubic<float>(float v)
{
    return v;
}

// The passes work on runs gathered into local arrays (taps and fractions
// side by side), which the compiler turns into vector instructions; the tail
// goes one pixel at a time with the same arithmetic.
constexpr int kBlock = 16;

// d is the distance in samples between neighbouring taps, and offsets are in samples too, pointing
// at the second tap. Nothing is clamped at the row ends: the caller must choose offsets so that p
// - d to p + 2 * d + kChannels - 1 can be read. With three channels at d = 4 that is p - 4 to p +
// 10, so the last tap's fourth sample is not touched.
template <typename T, int kChannels>
void cubicHorz(const T* src, int count, int d, const int32_t* colOffsets, const float* colFractions, float* out)
{
    int i = 0;
    // Three-channel rows go entirely through the single-pixel loop below.
    if constexpr (kChannels != 3)
    {
        // Both cases fill 32 values per run: 32 pixels of one channel or 8 of four. A one-channel
        // row of 70 pixels takes two runs and leaves 6 for the tail.
        constexpr int kRun = kChannels == 1 ? 32 : 8, kValues = kRun * kChannels;
        for (; i + kRun <= count; i += kRun)
        {
            T A[kValues], B[kValues], C[kValues], D[kValues];
            float t[kValues];
            for (int j = 0; j < kRun; ++j)
            {
                const T* p = src + colOffsets[i + j];
                std::memcpy(A + j * kChannels, p - d, kChannels * sizeof(T));
                std::memcpy(B + j * kChannels, p, kChannels * sizeof(T));
                std::memcpy(C + j * kChannels, p + d, kChannels * sizeof(T));
                std::memcpy(D + j * kChannels, p + 2 * d, kChannels * sizeof(T));
                // The pixel's fraction is repeated for each channel so that t[k] belongs to A[k]
                // to D[k]: with four channels, pixel 2 fills entries 8 to 11.
                for (int c = 0; c < kChannels; ++c)
                    t[j * kChannels + c] = colFractions[i + j];
            }
            float v[kValues];
            for (int k = 0; k < kValues; ++k)
                v[k] = cubicHorzValue(CubicCoefficients(t[k]), static_cast<float>(A[k]), static_cast<float>(B[k]),
                                      static_cast<float>(C[k]), static_cast<float>(D[k]));
            std::memcpy(out + i * kChannels, v, sizeof v);
        }
    }
    // Continues at the i the runs reached. The coefficients are computed once per pixel here and
    // shared by its channels.
    for (; i < count; ++i)
    {
        const T* p = src + colOffsets[i];
        const CubicCoefficients k(colFractions[i]);
        for (int c = 0; c < kChannels; ++c)
            out[i * kChannels + c] = cubicHorzValue(k, static_cast<float>(p[c - d]), static_cast<float>(p[c]),
                                                    static_cast<float>(p[c + d]), static_cast<float>(p[c + 2 * d]));
    }
}

// count is in samples, not pixels, so a row of 10 four-channel pixels needs 40. The whole row
// shares one fraction, hence one set of coefficients. A count of 35 makes two blocks of 16 and 3
// single samples; a count of 0 writes nothing.
template <typename T>
void cubicVert(T* dst, int count, float t, const float* r0, const float* r1, const float* r2, const float* r3)
{
    const CubicCoefficients k(t);
    int i = 0;
    for (; i + kBlock <= count; i += kBlock)
    {
        T v[kBlock];
        for (int j = 0; j < kBlock; ++j)
            v[j] = storeCubic<T>(cubicVertValue(k, r0[i + j], r1[i + j], r2[i + j], r3[i + j]));
        std::memcpy(dst + i, v, sizeof v);
    }
    for (; i < count; ++i)
        dst[i] = storeCubic<T>(cubicVertValue(k, r0[i], r1[i], r2[i], r3[i]));
}

// Here count is in pixels: the rows hold three packed floats per pixel while dst advances by four
// samples. Pixel 2 reads floats 6 to 8 and writes samples 8 to 10; sample 11 keeps whatever it
// held.
template <typename T>
void cubicVertSkip4th(T* dst, int count, float t, const float* r0, const float* r1, const float* r2, const float* r3)
{
    const CubicCoefficients k(t);
    for (int p = 0; p < count; ++p, dst += 4)
        for (int c = 0; c < 3; ++c)
        {
            const int i = 3 * p + c;
            dst[c] = storeCubic<T>(cubicVertValue(k, r0[i], r1[i], r2[i], r3[i]));
        }
}

// The baseline pass set: the named passes, the fraction read from its entry.
template <typename T> struct CubicPasses;

// The horizontal members are the named functions themselves, so horzC3 keeps its extra pixelStride
// argument. The vertical wrappers take a pointer and read just one float through it, which must
// therefore be valid even when count is 0.
#define MZ_CUBIC_PASSES(T, Tag)                                                                                        \
    template <> struct CubicPasses<T>                                                                                  \
    {                                                                                                                  \
        static constexpr auto horzC1 = gCubicHorz##Tag##C1;                                                            \
        static constexpr auto horzC3 = gCubicHorz##Tag##C3;                                                            \
        static constexpr auto horzC4 = gCubicHorz##Tag##C4;                                                            \
        static void vert(T* dst, int count, const float* t, const float* r0, const float* r1, const float* r2,         \
                         const float* r3)                                                                              \
        {                                                                                                              \
            gCubicVert##Tag(dst, count, *t, r0, r1, r2, r3);                                                           \
        }                                                                                                              \
        static void vertSkip4th(T* dst, int count, const float* t, const float* r0, const float* r1, const float* r2,  \
                                const float* r3)                                                                       \
        {                                                                                                              \
            gCubicVert##Tag##Skip4th(dst, count, *t, r0, r1, r2, r3);                                                  \
        }                                                                                                              \
    };
// Only these three sample types have a pass set; a kernel of another type would not compile until
// it gets a line here and named passes below.
MZ_CUBIC_PASSES(uint8_t, U8)
MZ_CUBIC_PASSES(uint16_t, U16)
MZ_CUBIC_PASSES(float, F32)
#undef MZ_CUBIC_PASSES

} // namespace

// Must come after the specialisations and before the kernel list expands.
#define MZ_CUBIC_PASS_SET CubicPasses
MZ_CUBIC_KERNELS(MZ_CUBIC_DEFINITION)
#undef MZ_CUBIC_PASS_SET

#define MZ_DEFINE_CUBIC_PASSES(Tag, T)                                                                                 \
    void gCubicHorz##Tag##C1(const T* src, int count, const int32_t* colOffsets, const float* colFractions,            \
                             float* out)                                                                               \
    {                                                                                                                  \
        cubicHorz<T, 1>(src, count, 1, colOffsets, colFractions, out);                                                 \
    }                                                                                                                  \
    void gCubicHorz##Tag##C4(const T* src, int count, const int32_t* colOffsets, const float* colFractions,            \
                             float* out)                                                                               \
    {                                                                                                                  \
        cubicHorz<T, 4>(src, count, 4, colOffsets, colFractions, out);                                                 \
    }                                                                                                                  \
    void gCubicHorz##Tag##C3(const T* src, int count, int pixelStride, const int32_t* colOffsets,                      \
                             const float* colFractions, float* out)                                                    \
    {                                                                                                                  \
        cubicHorz<T, 3>(src, count, pixelStride, colOffsets, colFractions, out);                                       \
    }                                                                                                                  \
    void gCubicVert##Tag(T* dst, int count, float t, const float* r0, const float* r1, const float* r2,                \
                         const float* r3)                                                                              \
    {                                                                                                                  \
        cubicVert(dst, count, t, r0, r1, r2, r3);                                                                      \
    }                                                                                                                  \
    void gCubicVert##Tag##Skip4th(T* dst, int count, float t, const float* r0, const float* r1, const float* r2,       \
                                  const float* r3)                                                                     \
    {                                                                                                                  \
        cubicVertSkip4th(dst, count, t, r0, r1, r2, r3);                                                               \
    }
MZ_DEFINE_CUBIC_PASSES(U8, uint8_t)
MZ_DEFINE_CUBIC_PASSES(U16, uint16_t)
MZ_DEFINE_CUBIC_PASSES(F32, float)
#undef MZ_DEFINE_CUBIC_PASSES
