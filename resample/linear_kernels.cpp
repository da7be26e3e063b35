#include "resample/linear_kernels.h"
#include "resample/nearest_kernel.h"
#include "resample/linear_walk.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace
{

// ---- bilinear arithmetic ----------------------------------------------------

// Integer blends are written so that blocks of them compile to 16-bit vector
// multiplies: split into high and low product halves where the sums fit 16
// bits that way, widening products otherwise (S16, the U8 vertical tail).
template <typename T> struct LinearMath;

// The high and low halves of a 16 x 16-bit product, which vectorise to
// single 16-bit multiplies where a 32-bit product would need unpacking.
inline uint16_t mulHigh(uint16_t a, uint16_t b)
{
    return static_cast<uint16_t>((uint32_t{a} * b) >> 16);
}
inline uint16_t mulLow(uint16_t a, uint16_t b)
{
    return static_cast<uint16_t>(uint32_t{a} * b);
}

// U8 horizontal in 16-bit lanes: with p moved to the high byte the high half
// of w (256 p) is (w p) >> 8, and the low bytes of the two products carry:
//   (w0 p0 + w1 p1 + 128) >> 8
//     = H0 + H1 + ((w0 p0 % 256 + w1 p1 % 256 + 128) >> 8)
// exactly for weights 0 to 16384.
template <> struct LinearMath<uint8_t>
{
    typedef int16_t Weight;
    static int16_t horz(Weight w0, uint8_t p0, Weight w1, uint8_t p1)
    {
        const uint16_t u0 = static_cast<uint16_t>(w0), u1 = static_cast<uint16_t>(w1);
        const uint16_t whole = static_cast<uint16_t>(mulHigh(u0, static_cast<uint16_t>(p0 << 8)) +
                                                     mulHigh(u1, static_cast<uint16_t>(p1 << 8)));
        const uint16_t carry = static_cast<uint16_t>(((mulLow(u0, p0) & 0xff) + (mulLow(u1, p1) & 0xff) + 128) >> 8);
        return static_cast<int16_t>(whole + carry);
    }
    static uint8_t vert(Weight a, Weight rest, int16_t u, int16_t l)
    {
        return static_cast<uint8_t>((a * l + rest * u + 524288) >> 20);
    }
};

// U16 works in 16-bit lanes only. With w p = 65536 H + L,
//   (w0 p0 + w1 p1 + 8192) >> 14
//     = 4 (H0 + H1) + (L0 >> 14) + (L1 >> 14) + ((L0 % 16384 + L1 % 16384 + 8192) >> 14)
// exactly; the last sum stays below 65536 and the result is the formula's.
template <> struct LinearMath<uint16_t>
{
    typedef uint16_t Weight;
    static uint16_t horz(Weight w0, uint16_t p0, Weight w1, uint16_t p1)
    {
        const uint16_t low0 = mulLow(w0, p0), low1 = mulLow(w1, p1);
        const uint16_t whole =
            static_cast<uint16_t>(((mulHigh(w0, p0) + mulHigh(w1, p1)) << 2) + (low0 >> 14) + (low1 >> 14));
        const uint16_t carry = static_cast<uint16_t>(((low0 & 0x3fff) + (low1 & 0x3fff) + 8192) >> 14);
        return static_cast<uint16_t>(whole + carry);
    }
    static uint16_t vert(Weight a, Weight rest, uint16_t u, uint16_t l)
    {
        return static_cast<uint16_t>((static_cast<uint32_t>(a) * l + static_cast<uint32_t>(rest) * u + 8192) >> 14);
    }
};

// Signed sums shift arithmetically: floor((sum + 8192) / 16384).
template <> struct LinearMath<int16_t>
{
    typedef int16_t Weight;
    static int16_t horz(Weight w0, int16_t p0, Weight w1, int16_t p1)
    {
        return static_cast<int16_t>((w0 * p0 + w1 * p1 + 8192) >> 14);
    }
    static int16_t vert(Weight a, Weight rest, int16_t u, int16_t l)
    {
        return static_cast<int16_t>((a * l + rest * u + 8192) >> 14);
    }
};

// Passes work on blocks of 16 values gathered into local arrays, which the
// compiler turns into vector instructions; the tail goes one pixel at a time
// with the same arithmetic.
constexpr int kBlock = 16;

// Horizontal pass over `count` pixels with `kChannels` values each; the right
// pixel lies `right` samples after the left one.
template <typename T, int kChannels>
void linearHorz(const T* src, int count, int right, const int32_t* colOffsets, const int16_t* colWeights,
                typename gLinearTraits<T>::Buffer* out)
{
    typedef LinearMath<T> Math;
    typedef typename Math::Weight Weight;
    int i = 0;
    if constexpr (kChannels == 1)
    {
        // Each column's two samples are copied as one unit into a local run
        // first (the compiler builds whole vectors of them), so that the blends
        // read a plain array.
        constexpr int kRun = 64;
        for (; i + kRun <= count; i += kRun)
        {
            T pairs[2 * kRun];
            for (int k = 0; k < kRun; ++k)
                std::memcpy(pairs + 2 * k, src + colOffsets[i + k], 2 * sizeof(T));
            typename gLinearTraits<T>::Buffer values[kRun];
            for (int k = 0; k < kRun; ++k)
                values[k] = Math::horz(static_cast<Weight>(colWeights[2 * (i + k)]), pairs[2 * k],
                                       static_cast<Weight>(colWeights[2 * (i + k) + 1]), pairs[2 * k + 1]);
            std::memcpy(out + i, values, sizeof values);
        }
    }
    else if constexpr (kChannels == 4)
    {
        // A run of columns is laid out first as four contiguous arrays (left and
        // right samples, each pixel's weights repeated per channel), so that the
        // blends read plain arrays written a while ago.
        constexpr int kRun = 32, kValues = 4 * kRun;
        for (; i + kRun <= count; i += kRun)
        {
            T left[kValues], rightSamples[kValues];
            Weight w0[kValues], w1[kValues];
            for (int j = 0; j < kRun; ++j)
            {
                const T* p = src + colOffsets[i + j];
                std::memcpy(left + 4 * j, p, 4 * sizeof(T));
                std::memcpy(rightSamples + 4 * j, p + 4, 4 * sizeof(T));
                const Weight a = static_cast<Weight>(colWeights[2 * (i + j)]);
                const Weight b = static_cast<Weight>(colWeights[2 * (i + j) + 1]);
                const Weight as[4] = {a, a, a, a}, bs[4] = {b, b, b, b};
                std::memcpy(w0 + 4 * j, as, sizeof as);
                std::memcpy(w1 + 4 * j, bs, sizeof bs);
            }
            typename gLinearTraits<T>::Buffer values[kValues];
            for (int k = 0; k < kValues; ++k)
                values[k] = Math::horz(w0[k], left[k], w1[k], rightSamples[k]);
            std::memcpy(out + 4 * i, values, sizeof values);
        }
    }
    for (; i < count; ++i)
    {
        const T* p = src + colOffsets[i];
        const Weight w0 = static_cast<Weight>(colWeights[2 * i]);
        const Weight w1 = static_cast<Weight>(colWeights[2 * i + 1]);
        for (int c = 0; c < kChannels; ++c)
            out[i * kChannels + c] = Math::horz(w0, p[c], w1, p[right + c]);
    }
}

template <int kChannels>
void linearHorzF32(const float* src, int count, int right, const int32_t* colOffsets, const float* colWeights,
                   float* out)
{
    for (int i = 0; i < count; ++i)
    {
        const float* p = src + colOffsets[i];
        const float t = colWeights[i];
        for (int c = 0; c < kChannels; ++c)
            out[c] = p[c] + (p[right + c] - p[c]) * t;
        out += kChannels;
    }
}

// U8 rows hold u, l in 0..16320 (64 times a sample); for a < 16384
//   (a l + (16384 - a) u + 2^19) >> 20 = (u + ((2a x 2(l - u)) >> 16) + 32) >> 6
// exactly, and every term fits 16 bits. Returns the samples done.
int linearVertU8Blocks(uint8_t* dst, int count, uint32_t weight, const int16_t* row0, const int16_t* row1)
{
    const int16_t a2 = static_cast<int16_t>(2 * weight);
    int i = 0;
    for (; i + kBlock <= count; i += kBlock)
    {
        uint8_t v[kBlock];
        for (int k = 0; k < kBlock; ++k)
        {
            const int16_t d2 = static_cast<int16_t>(2 * (row1[i + k] - row0[i + k]));
            const int16_t share = static_cast<int16_t>((a2 * d2) >> 16);
            v[k] = static_cast<uint8_t>((row0[i + k] + share + 32) >> 6);
        }
        for (int k = 0; k < kBlock; ++k)
            dst[i + k] = v[k];
    }
    return i;
}

// U16 rows: for 0 < a < 16384 the weights scaled by 4 still fit 16 bits, and
// with 4a l = 65536 H + L (L a multiple of 4)
//   (a l + r u + 8192) >> 14 = Hl + Hu + ((Ll / 4 + Lu / 4 + 8192) >> 14)
// exactly, every term in 16 bits. Returns the samples done.
int linearVertU16Blocks(uint16_t* dst, int count, uint32_t weight, const uint16_t* row0, const uint16_t* row1)
{
    const uint16_t lower = static_cast<uint16_t>(4 * weight), upper = static_cast<uint16_t>(4 * (16384 - weight));
    int i = 0;
    for (; i + kBlock <= count; i += kBlock)
    {
        uint16_t v[kBlock];
        for (int k = 0; k < kBlock; ++k)
        {
            const uint16_t lowL = mulLow(lower, row1[i + k]), lowU = mulLow(upper, row0[i + k]);
            v[k] = static_cast<uint16_t>(mulHigh(lower, row1[i + k]) + mulHigh(upper, row0[i + k]) +
                                         (((lowL >> 2) + (lowU >> 2) + 8192) >> 14));
        }
        for (int k = 0; k < kBlock; ++k)
            dst[i + k] = v[k];
    }
    return i;
}

template <typename T, typename B> void linearVert(T* dst, int count, uint32_t weight, const B* row0, const B* row1)
{
    typedef typename LinearMath<T>::Weight Weight;
    const Weight a = static_cast<Weight>(weight);
    const Weight rest = static_cast<Weight>(16384 - weight);
    int i = 0;
    if constexpr (std::is_same<T, uint8_t>::value)
    {
        if (weight < 16384)
            i = linearVertU8Blocks(dst, count, weight, row0, row1);
    }
    else if constexpr (std::is_same<T, uint16_t>::value)
    {
        if (weight > 0 && weight < 16384)
            i = linearVertU16Blocks(dst, count, weight, row0, row1);
    }
    for (; i + kBlock <= count; i += kBlock)
    {
        T v[kBlock];
        for (int k = 0; k < kBlock; ++k)
            v[k] = LinearMath<T>::vert(a, rest, row0[i + k], row1[i + k]);
        for (int k = 0; k < kBlock; ++k)
            dst[i + k] = v[k];
    }
    for (; i < count; ++i)
        dst[i] = LinearMath<T>::vert(a, rest, row0[i], row1[i]);
}

template <typename T, typename B>
void linearVertSkip4th(T* dst, int count, uint32_t weight, const B* row0, const B* row1)
{
    typedef typename LinearMath<T>::Weight Weight;
    const Weight a = static_cast<Weight>(weight);
    const Weight rest = static_cast<Weight>(16384 - weight);
    for (int p = 0; p < count; ++p, dst += 4, row0 += 3, row1 += 3)
        for (int k = 0; k < 3; ++k)
            dst[k] = LinearMath<T>::vert(a, rest, row0[k], row1[k]);
}

void linearVertF32(float* dst, int count, float weight, const float* row0, const float* row1)
{
    const float rest = 1.0f - weight;
    int i = 0;
    for (; i + kBlock <= count; i += kBlock)
    {
        float v[kBlock];
        for (int k = 0; k < kBlock; ++k)
            v[k] = row0[i + k] * rest + row1[i + k] * weight;
        for (int k = 0; k < kBlock; ++k)
            dst[i + k] = v[k];
    }
    for (; i < count; ++i)
        dst[i] = row0[i] * rest + row1[i] * weight;
}

void linearVertF32Skip4th(float* dst, int count, float weight, const float* row0, const float* row1)
{
    const float rest = 1.0f - weight;
    for (int p = 0; p < count; ++p, dst += 4, row0 += 3, row1 += 3)
        for (int k = 0; k < 3; ++k)
            dst[k] = row0[k] * rest + row1[k] * weight;
}

// The named passes of one sample type, so the kernel template can pick them.
template <typename T> struct LinearPasses;

#define MZ_LINEAR_PASSES(T, Tag)                                                                                       \
    template <> struct LinearPasses<T>                                                                                 \
    {                                                                                                                  \
        static constexpr auto horzC1 = gLinearHorz##Tag##C1;                                                           \
        static constexpr auto horzC3 = gLinearHorz##Tag##C3;                                                           \
        static constexpr auto horzC4 = gLinearHorz##Tag##C4;                                                           \
        static constexpr auto vert = gLinearVert##Tag;                                                                 \
        static constexpr auto vertSkip4th = gLinearVert##Tag##Skip4th;                                                 \
    };
MZ_LINEAR_PASSES(uint8_t, U8)
MZ_LINEAR_PASSES(uint16_t, U16)
MZ_LINEAR_PASSES(int16_t, S16)
MZ_LINEAR_PASSES(float, F32)
#undef MZ_LINEAR_PASSES

} // namespace

#define MZ_DEFINE_NEAREST_KERNEL(name, S, layout)                                                                      \
    void name(const void* src, void* dst, int dstStep, int width, int height, const int32_t* rowOffsets,               \
              const int32_t* colOffsets, int pixelStride)                                                              \
    {                                                                                                                  \
        nearestKernel<S, layout>(src, dst, dstStep, width, height, rowOffsets, colOffsets, pixelStride);               \
    }
MZ_NEAREST_KERNELS(MZ_DEFINE_NEAREST_KERNEL)
#undef MZ_DEFINE_NEAREST_KERNEL

#define MZ_DEFINE_LINEAR_KERNEL(name, T, oneChannel)                                                                   \
    void name(const T* src, T* dst, int srcStep, int dstStep, int width, int height, const int32_t* rowOffsets,        \
              const int32_t* colOffsets, const gLinearTraits<T>::Weight* rowWeights,                                   \
              const gLinearTraits<T>::Weight* colWeights, gLinearTraits<T>::Buffer* buffer1,                           \
              gLinearTraits<T>::Buffer* buffer2, int samplesPerPixel, int channels)                                    \
    {                                                                                                                  \
        linearKernel<T, oneChannel, LinearPasses<T>>(src, dst, srcStep, dstStep, width, height, rowOffsets,            \
                                                     colOffsets, rowWeights, colWeights, buffer1, buffer2,             \
                                                     samplesPerPixel, channels);                                       \
    }
MZ_LINEAR_KERNELS(MZ_DEFINE_LINEAR_KERNEL)
#undef MZ_DEFINE_LINEAR_KERNEL

#define MZ_DEFINE_LINEAR_HORZ(Tag, T)                                                                                  \
    void gLinearHorz##Tag##C1(const T* src, int count, const int32_t* colOffsets, const int16_t* colWeights,           \
                              gLinearTraits<T>::Buffer* out)                                                           \
    {                                                                                                                  \
        linearHorz<T, 1>(src, count, 1, colOffsets, colWeights, out);                                                  \
    }                                                                                                                  \
    void gLinearHorz##Tag##C4(const T* src, int count, const int32_t* colOffsets, const int16_t* colWeights,           \
                              gLinearTraits<T>::Buffer* out)                                                           \
    {                                                                                                                  \
        linearHorz<T, 4>(src, count, 4, colOffsets, colWeights, out);                                                  \
    }                                                                                                                  \
    void gLinearHorz##Tag##C3(const T* src, int count, int pixelStride, const int32_t* colOffsets,                     \
                              const int16_t* colWeights, gLinearTraits<T>::Buffer* out)                                \
    {                                                                                                                  \
        linearHorz<T, 3>(src, count, pixelStride, colOffsets, colWeights, out);                                        \
    }                                                                                                                  \
    void gLinearVert##Tag(T* dst, int count, uint32_t weight, const gLinearTraits<T>::Buffer* row0,                    \
                          const gLinearTraits<T>::Buffer* row1)                                                        \
    {                                                                                                                  \
        linearVert(dst, count, weight, row0, row1);                                                                    \
    }                                                                                                                  \
    void gLinearVert##Tag##Skip4th(T* dst, int count, uint32_t weight, const gLinearTraits<T>::Buffer* row0,           \
                                   const gLinearTraits<T>::Buffer* row1)                                               \
    {                                                                                                                  \
        linearVertSkip4th(dst, count, weight, row0, row1);                                                             \
    }
MZ_DEFINE_LINEAR_HORZ(U8, uint8_t)
MZ_DEFINE_LINEAR_HORZ(U16, uint16_t)
MZ_DEFINE_LINEAR_HORZ(S16, int16_t)
#undef MZ_DEFINE_LINEAR_HORZ

void gLinearHorzF32C1(const float* src, int count, const int32_t* colOffsets, const float* colWeights, float* out)
{
    linearHorzF32<1>(src, count, 1, colOffsets, colWeights, out);
}
void gLinearHorzF32C4(const float* src, int count, const int32_t* colOffsets, const float* colWeights, float* out)
{
    linearHorzF32<4>(src, count, 4, colOffsets, colWeights, out);
}
void gLinearHorzF32C3(const float* src, int count, int pixelStride, const int32_t* colOffsets, const float* colWeights,
                      float* out)
{
    linearHorzF32<3>(src, count, pixelStride, colOffsets, colWeights, out);
}
void gLinearVertF32(float* dst, int count, float weight, const float* row0, const float* row1)
{
    linearVertF32(dst, count, weight, row0, row1);
}
void gLinearVertF32Skip4th(float* dst, int count, float weight, const float* row0, const float* row1)
{
    linearVertF32Skip4th(dst, count, weight, row0, row1);
}
