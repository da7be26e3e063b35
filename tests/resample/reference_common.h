#pragma once
// What the plain reference resamplers share: images stored top-down or
// bottom-up with padded rows (the buffer ends at the last sample, so the
// sanitizer build sees any read past it), seeded random samples, and
// byte-exact comparison of whole destination buffers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace pinned
{

// The drivers' tolerance for positions and shares.
constexpr double kEpsilon = 1e-7;

// Rows of `width` pixels of `samples` samples, `rowLength` samples apart. A
// bottom-up image keeps its visual row 0 last in memory, so it is walked with
// a negative step from top().
template <typename T> struct Plane
{
    int width = 0, height = 0, samples = 1, rowLength = 0;
    bool bottomUp = false;
    std::vector<T> data;

    Plane() = default;
    Plane(int w, int h, int s, int padding, bool upsideDown)
        : width(w), height(h), samples(s), rowLength(w * s + padding), bottomUp(upsideDown),
          data(static_cast<size_t>(rowLength) * (h - 1) + static_cast<size_t>(w) * s)
    {
    }
    // Samples from one visual row to the next.
    int step() const
    {
        return bottomUp ? -rowLength : rowLength;
    }
    int stepBytes() const
    {
        return step() * static_cast<int>(sizeof(T));
    }
    const T* top() const
    {
        return data.data() + (bottomUp ? static_cast<ptrdiff_t>(rowLength) * (height - 1) : 0);
    }
    T* top()
    {
        return data.data() + (bottomUp ? static_cast<ptrdiff_t>(rowLength) * (height - 1) : 0);
    }
};

template <typename T> T randomSample(std::mt19937& rng)
{
    if constexpr (std::is_floating_point<T>::value)
    {
        // Mixed magnitudes, so that a changed summation order shows in the last bits.
        const float v = std::uniform_real_distribution<float>(-1.0f, 2.0f)(rng);
        return std::uniform_int_distribution<int>(0, 7)(rng) == 0 ? v * 1000.0f : v;
    }
    else
    {
        return static_cast<T>(
            std::uniform_int_distribution<int>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max())(rng));
    }
}

template <typename T> void fill(std::vector<T>& values, std::mt19937& rng)
{
    for (T& v : values)
        v = randomSample<T>(rng);
}

// The first differing sample of two equally long buffers, as text (empty when
// they are equal byte for byte).
template <typename T> std::string firstDifference(const std::vector<T>& got, const std::vector<T>& want)
{
    if (got.size() != want.size())
        return "sizes differ";
    if (std::memcmp(got.data(), want.data(), got.size() * sizeof(T)) == 0)
        return std::string();
    for (size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(T)) != 0)
            return "sample " + std::to_string(i) + ": got " + std::to_string(got[i]) + ", reference " +
                   std::to_string(want[i]);
    return "padding differs";
}

// trunc(v + 0.5000001) in double precision, clamped to the sample range (NaN
// to the minimum); floats unchanged. The store of the cubic, Lanczos and
// weight-record vertical passes.
template <typename T> T roundedStore(float v)
{
    if constexpr (std::is_floating_point<T>::value)
    {
        return v;
    }
    else
    {
        const double x = static_cast<double>(v) + 0.5000001;
        constexpr double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
        if (!(x > lo))
            return std::numeric_limits<T>::min();
        if (x >= hi)
            return std::numeric_limits<T>::max();
        return static_cast<T>(static_cast<int64_t>(x));
    }
}

} // namespace pinned
