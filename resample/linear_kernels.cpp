#include "resample/linear_kernels.h"

#include <cstddef>
#include <utility>

namespace {

// ---- nearest neighbour ----------------------------------------------------

template <typename S, int Layout>
void nearestKernel(const void* src, void* dst, int dstStep, int width, int height, const int32_t* rowOffsets,
                   const int32_t* colOffsets, int pixelStride) {
  constexpr int kCopied = Layout == 1 ? 1 : Layout == 3 ? 3 : 4;
  const ptrdiff_t dstPixel = Layout == 1 ? 1 : Layout == 3 ? pixelStride : 4;
  const S* origin = static_cast<const S*>(src);
  S* dstRow = static_cast<S*>(dst);
  for (int y = 0; y < height; ++y, dstRow += dstStep) {
    const S* srcRow = origin + rowOffsets[y];
    S* out = dstRow;
    for (int x = 0; x < width; ++x, out += dstPixel) {
      const S* in = srcRow + colOffsets[x];
      for (int k = 0; k < kCopied; ++k) out[k] = in[k];
    }
  }
}

// ---- bilinear arithmetic ----------------------------------------------------

template <typename T>
struct LinearMath;

template <>
struct LinearMath<uint8_t> {
  static int16_t horz(int w0, int p0, int w1, int p1) { return static_cast<int16_t>((w0 * p0 + w1 * p1 + 128) >> 8); }
  static uint8_t vert(int32_t a, int32_t u, int32_t l) {
    return static_cast<uint8_t>((a * l + (16384 - a) * u + 524288) >> 20);
  }
};

template <>
struct LinearMath<uint16_t> {
  static uint16_t horz(int32_t w0, int32_t p0, int32_t w1, int32_t p1) {
    return static_cast<uint16_t>((w0 * p0 + w1 * p1 + 8192) >> 14);
  }
  static uint16_t vert(int32_t a, int32_t u, int32_t l) {
    return static_cast<uint16_t>((a * l + (16384 - a) * u + 8192) >> 14);
  }
};

// Signed sums shift arithmetically: floor((sum + 8192) / 16384).
template <>
struct LinearMath<int16_t> {
  static int16_t horz(int32_t w0, int32_t p0, int32_t w1, int32_t p1) {
    return static_cast<int16_t>((w0 * p0 + w1 * p1 + 8192) >> 14);
  }
  static int16_t vert(int32_t a, int32_t u, int32_t l) {
    return static_cast<int16_t>((a * l + (16384 - a) * u + 8192) >> 14);
  }
};

// Horizontal pass over `count` pixels with `kChannels` values each; the right
// pixel lies `right` samples after the left one.
template <typename T, int kChannels>
void linearHorz(const T* src, int count, int right, const int32_t* colOffsets, const int16_t* colWeights,
                typename gLinearTraits<T>::Buffer* out) {
  for (int i = 0; i < count; ++i) {
    const T* p = src + colOffsets[i];
    const int32_t w0 = colWeights[2 * i];
    const int32_t w1 = colWeights[2 * i + 1];
    for (int c = 0; c < kChannels; ++c) out[c] = LinearMath<T>::horz(w0, p[c], w1, p[right + c]);
    out += kChannels;
  }
}

template <int kChannels>
void linearHorzF32(const float* src, int count, int right, const int32_t* colOffsets, const float* colWeights,
                   float* out) {
  for (int i = 0; i < count; ++i) {
    const float* p = src + colOffsets[i];
    const float t = colWeights[i];
    for (int c = 0; c < kChannels; ++c) out[c] = p[c] + (p[right + c] - p[c]) * t;
    out += kChannels;
  }
}

template <typename T, typename B>
void linearVert(T* dst, int count, uint32_t weight, const B* row0, const B* row1) {
  const int32_t a = static_cast<int32_t>(weight);
  for (int i = 0; i < count; ++i) dst[i] = LinearMath<T>::vert(a, row0[i], row1[i]);
}

template <typename T, typename B>
void linearVertSkip4th(T* dst, int count, uint32_t weight, const B* row0, const B* row1) {
  const int32_t a = static_cast<int32_t>(weight);
  for (int p = 0; p < count; ++p, dst += 4, row0 += 3, row1 += 3)
    for (int k = 0; k < 3; ++k) dst[k] = LinearMath<T>::vert(a, row0[k], row1[k]);
}

void linearVertF32(float* dst, int count, float weight, const float* row0, const float* row1) {
  const float rest = 1.0f - weight;
  for (int i = 0; i < count; ++i) dst[i] = row0[i] * rest + row1[i] * weight;
}

void linearVertF32Skip4th(float* dst, int count, float weight, const float* row0, const float* row1) {
  const float rest = 1.0f - weight;
  for (int p = 0; p < count; ++p, dst += 4, row0 += 3, row1 += 3)
    for (int k = 0; k < 3; ++k) dst[k] = row0[k] * rest + row1[k] * weight;
}

// The named passes of one sample type, so the kernel template can pick them.
template <typename T>
struct LinearPasses;

#define MZ_LINEAR_PASSES(T, Tag)                                                              \
  template <>                                                                                 \
  struct LinearPasses<T> {                                                                    \
    static constexpr auto horzC1 = gLinearHorz##Tag##C1;                                      \
    static constexpr auto horzC3 = gLinearHorz##Tag##C3;                                      \
    static constexpr auto horzC4 = gLinearHorz##Tag##C4;                                      \
    static constexpr auto vert = gLinearVert##Tag;                                            \
    static constexpr auto vertSkip4th = gLinearVert##Tag##Skip4th;                            \
  };
MZ_LINEAR_PASSES(uint8_t, U8)
MZ_LINEAR_PASSES(uint16_t, U16)
MZ_LINEAR_PASSES(int16_t, S16)
MZ_LINEAR_PASSES(float, F32)
#undef MZ_LINEAR_PASSES

// "Beyond" follows the direction of the source step.
inline bool beyond(int32_t offset, int32_t cached, int srcStep) {
  return srcStep > 0 ? offset > cached : offset < cached;
}

template <typename T, bool kOneChannel>
void linearKernel(const T* src, T* dst, int srcStep, int dstStep, int width, int height,
                  const int32_t* rowOffsets, const int32_t* colOffsets,
                  const typename gLinearTraits<T>::Weight* rowWeights,
                  const typename gLinearTraits<T>::Weight* colWeights, typename gLinearTraits<T>::Buffer* buffer1,
                  typename gLinearTraits<T>::Buffer* buffer2, int samplesPerPixel, int channels) {
  typedef LinearPasses<T> Passes;
  const auto horizontal = [&](int32_t offset, typename gLinearTraits<T>::Buffer* out) {
    const T* row = src + offset;
    if (kOneChannel)
      Passes::horzC1(row, width, colOffsets, colWeights, out);
    else if (channels == 3)
      Passes::horzC3(row, width, samplesPerPixel, colOffsets, colWeights, out);
    else
      Passes::horzC4(row, width, colOffsets, colWeights, out);
  };
  const bool skip4th = !kOneChannel && samplesPerPixel != channels;
  const int count = kOneChannel ? width : skip4th ? width : width * channels;

  int32_t offset = rowOffsets[0];
  horizontal(offset, buffer2);
  if (height <= 0) return;
  int32_t cached = srcStep > 0 ? offset - 1 : offset + 1;
  for (int y = 0; y < height; ++y, dst += dstStep) {
    offset = rowOffsets[y];
    if (beyond(offset, cached, srcStep)) {
      horizontal(offset + srcStep, buffer1);
      if (beyond(offset, cached + srcStep, srcStep)) horizontal(offset, buffer2);
      cached = offset;
      std::swap(buffer1, buffer2);
    }
    if (skip4th)
      Passes::vertSkip4th(dst, count, rowWeights[y], buffer1, buffer2);
    else
      Passes::vert(dst, count, rowWeights[y], buffer1, buffer2);
  }
}

}  // namespace

#define MZ_DEFINE_NEAREST_KERNEL(name, S, layout)                                                          \
  void name(const void* src, void* dst, int dstStep, int width, int height, const int32_t* rowOffsets,   \
            const int32_t* colOffsets, int pixelStride) {                                                \
    nearestKernel<S, layout>(src, dst, dstStep, width, height, rowOffsets, colOffsets, pixelStride);     \
  }
MZ_NEAREST_KERNELS(MZ_DEFINE_NEAREST_KERNEL)
#undef MZ_DEFINE_NEAREST_KERNEL

#define MZ_DEFINE_LINEAR_KERNEL(name, T, oneChannel)                                                        \
  void name(const T* src, T* dst, int srcStep, int dstStep, int width, int height, const int32_t* rowOffsets, \
            const int32_t* colOffsets, const gLinearTraits<T>::Weight* rowWeights,                            \
            const gLinearTraits<T>::Weight* colWeights, gLinearTraits<T>::Buffer* buffer1,                    \
            gLinearTraits<T>::Buffer* buffer2, int samplesPerPixel, int channels) {                           \
    linearKernel<T, oneChannel>(src, dst, srcStep, dstStep, width, height, rowOffsets, colOffsets,            \
                                rowWeights, colWeights, buffer1, buffer2, samplesPerPixel, channels);         \
  }
MZ_LINEAR_KERNELS(MZ_DEFINE_LINEAR_KERNEL)
#undef MZ_DEFINE_LINEAR_KERNEL

#define MZ_DEFINE_LINEAR_HORZ(Tag, T)                                                                      \
  void gLinearHorz##Tag##C1(const T* src, int count, const int32_t* colOffsets, const int16_t* colWeights, \
                            gLinearTraits<T>::Buffer* out) {                                               \
    linearHorz<T, 1>(src, count, 1, colOffsets, colWeights, out);                                          \
  }                                                                                                        \
  void gLinearHorz##Tag##C4(const T* src, int count, const int32_t* colOffsets, const int16_t* colWeights, \
                            gLinearTraits<T>::Buffer* out) {                                               \
    linearHorz<T, 4>(src, count, 4, colOffsets, colWeights, out);                                          \
  }                                                                                                        \
  void gLinearHorz##Tag##C3(const T* src, int count, int pixelStride, const int32_t* colOffsets,           \
                            const int16_t* colWeights, gLinearTraits<T>::Buffer* out) {                    \
    linearHorz<T, 3>(src, count, pixelStride, colOffsets, colWeights, out);                                \
  }                                                                                                        \
  void gLinearVert##Tag(T* dst, int count, uint32_t weight, const gLinearTraits<T>::Buffer* row0,          \
                        const gLinearTraits<T>::Buffer* row1) {                                            \
    linearVert(dst, count, weight, row0, row1);                                                            \
  }                                                                                                        \
  void gLinearVert##Tag##Skip4th(T* dst, int count, uint32_t weight, const gLinearTraits<T>::Buffer* row0, \
                                 const gLinearTraits<T>::Buffer* row1) {                                   \
    linearVertSkip4th(dst, count, weight, row0, row1);                                                     \
  }
MZ_DEFINE_LINEAR_HORZ(U8, uint8_t)
MZ_DEFINE_LINEAR_HORZ(U16, uint16_t)
MZ_DEFINE_LINEAR_HORZ(S16, int16_t)
#undef MZ_DEFINE_LINEAR_HORZ

void gLinearHorzF32C1(const float* src, int count, const int32_t* colOffsets, const float* colWeights, float* out) {
  linearHorzF32<1>(src, count, 1, colOffsets, colWeights, out);
}
void gLinearHorzF32C4(const float* src, int count, const int32_t* colOffsets, const float* colWeights, float* out) {
  linearHorzF32<4>(src, count, 4, colOffsets, colWeights, out);
}
void gLinearHorzF32C3(const float* src, int count, int pixelStride, const int32_t* colOffsets,
                      const float* colWeights, float* out) {
  linearHorzF32<3>(src, count, pixelStride, colOffsets, colWeights, out);
}
void gLinearVertF32(float* dst, int count, float weight, const float* row0, const float* row1) {
  linearVertF32(dst, count, weight, row0, row1);
}
void gLinearVertF32Skip4th(float* dst, int count, float weight, const float* row0, const float* row1) {
  linearVertF32Skip4th(dst, count, weight, row0, row1);
}
