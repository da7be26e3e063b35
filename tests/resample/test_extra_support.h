#pragma once
// Images for the Lanczos and weight-record kernel tests: sources of exact size
// (so the sanitizer build catches any read past them), stored top-down or
// bottom-up, and destinations pre-filled with a sentinel so that every sample
// a kernel must not write can be checked.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace extra_test
{

template <typename T> T sentinel()
{
    if constexpr (std::is_same<T, float>::value)
        return -12345.25f;
    else if constexpr (std::is_same<T, int16_t>::value)
        return -23456;
    else
        return static_cast<T>(0xA5A5u & std::numeric_limits<T>::max());
}

template <typename T> T randomSample(std::mt19937& rng)
{
    if constexpr (std::is_floating_point<T>::value)
        return std::uniform_real_distribution<float>(-1.0f, 2.0f)(rng);
    else
        return static_cast<T>(
            std::uniform_int_distribution<int>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max())(rng));
}

// The integer store of a vertical sum as the kernels define it.
template <typename T> T storeExpected(float sum)
{
    if constexpr (std::is_floating_point<T>::value)
        return sum;
    const double v = std::trunc(static_cast<double>(sum) + 0.5000001);
    if (v < std::numeric_limits<T>::min())
        return std::numeric_limits<T>::min();
    if (v > std::numeric_limits<T>::max())
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// An interleaved image whose buffer holds exactly its samples: the last row
// ends at the last pixel, whatever the padding of the rows before it.
template <typename T> struct Image
{
    int width = 0, height = 0, samplesPerPixel = 1, rowLength = 0; // rowLength >= width * samplesPerPixel
    bool bottomUp = false;
    std::vector<T> data;

    Image(int w, int h, int spp, int pad, bool upsideDown, T fill)
        : width(w), height(h), samplesPerPixel(spp), rowLength(w * spp + pad), bottomUp(upsideDown),
          data(static_cast<size_t>(rowLength) * (h - 1) + static_cast<size_t>(w) * spp, fill)
    {
    }

    int step() const
    {
        return bottomUp ? -rowLength : rowLength;
    }
    T* row(int r)
    {
        return data.data() + static_cast<ptrdiff_t>(bottomUp ? height - 1 - r : r) * rowLength;
    }
    const T* row(int r) const
    {
        return const_cast<Image*>(this)->row(r);
    }
    T& at(int r, int column, int sample)
    {
        return row(r)[column * samplesPerPixel + sample];
    }
    const T& at(int r, int column, int sample) const
    {
        return row(r)[column * samplesPerPixel + sample];
    }

    void randomise(std::mt19937& rng)
    {
        for (int r = 0; r < height; ++r)
            for (int i = 0; i < width * samplesPerPixel; ++i)
                row(r)[i] = randomSample<T>(rng);
    }
};

// Every sample of `dst` outside the first `written` samples of each of the
// first `rows` rows (and, with skipFourth, every fourth sample) still holds
// the sentinel.
template <typename T> bool untouchedOutside(const Image<T>& dst, int rows, int written, bool skipFourth)
{
    for (int r = 0; r < dst.height; ++r)
    {
        const int rowEnd = r == dst.height - 1 ? dst.width * dst.samplesPerPixel : dst.rowLength;
        for (int i = 0; i < rowEnd; ++i)
        {
            const bool inside = r < rows && i < written && !(skipFourth && i % 4 == 3);
            if (!inside && dst.row(r)[i] != sentinel<T>())
                return false;
        }
    }
    return true;
}

// Non-decreasing positions starting at 0, none above `last`, moving by at
// most `maxMove` from one to the next.
inline std::vector<int> risingPositions(std::mt19937& rng, int count, int last, int maxMove)
{
    std::vector<int> positions(count, 0);
    std::uniform_int_distribution<int> move(0, maxMove);
    for (int i = 1; i < count; ++i)
        positions[i] = std::min(last, positions[i - 1] + move(rng));
    return positions;
}

inline std::vector<float> randomWeights(std::mt19937& rng, int count)
{
    std::vector<float> weights(count);
    std::uniform_real_distribution<float> weight(-0.3f, 0.7f);
    for (float& w : weights)
        w = weight(rng);
    return weights;
}

} // namespace extra_test
