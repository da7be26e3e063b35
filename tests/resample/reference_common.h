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

#include "resample/resize_types.h"
#include "resample_test_support.h"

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

// The geometry of one random driver call: a source of extents drawn from
// [least, most], a rectangle inside it that now and then reaches past it (and
// is clipped), factors from `factor` (given the clipped extent), and a
// destination now and then smaller than the rectangle covers; rows padded,
// now and then stored bottom-up.
struct RandomCall
{
    int srcWidth, srcHeight;
    gResizeRect rect;
    gResizeSize dstSize;
    double xFactor, yFactor;
    int padding;
    bool bottomUp;
};

template <typename Factor>
RandomCall randomCall(std::mt19937& rng, int leastWidth, int mostWidth, int leastHeight, int mostHeight, Factor factor)
{
    RandomCall c;
    c.srcWidth = std::uniform_int_distribution<int>(leastWidth, mostWidth)(rng);
    c.srcHeight = std::uniform_int_distribution<int>(leastHeight, mostHeight)(rng);
    c.rect.x = std::uniform_int_distribution<int>(0, c.srcWidth - 1)(rng);
    c.rect.y = std::uniform_int_distribution<int>(0, c.srcHeight - 1)(rng);
    c.rect.width = std::uniform_int_distribution<int>(1, c.srcWidth - c.rect.x + 2)(rng);
    c.rect.height = std::uniform_int_distribution<int>(1, c.srcHeight - c.rect.y + 2)(rng);
    const int w = c.rect.width < c.srcWidth - c.rect.x ? c.rect.width : c.srcWidth - c.rect.x;
    const int h = c.rect.height < c.srcHeight - c.rect.y ? c.rect.height : c.srcHeight - c.rect.y;
    c.xFactor = factor(rng, w);
    c.yFactor = factor(rng, h);
    const int coveredWidth = static_cast<int>(w * c.xFactor + kEpsilon);
    const int coveredHeight = static_cast<int>(h * c.yFactor + kEpsilon);
    c.dstSize.width = std::uniform_int_distribution<int>(1, (coveredWidth > 1 ? coveredWidth : 1) + 2)(rng);
    c.dstSize.height = std::uniform_int_distribution<int>(1, (coveredHeight > 1 ? coveredHeight : 1) + 2)(rng);
    c.padding = std::uniform_int_distribution<int>(0, 5)(rng);
    c.bottomUp = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
    return c;
}

// How the drivers are asked to lay samples out: interleaved pixels of
// `samplesPerPixel` samples of which `channels` are resampled, or one array
// per channel.
struct Layout
{
    const char* name;
    int samplesPerPixel, channels;
    bool planar;

    int planes() const
    {
        return planar ? (channels == 4 ? 4 : 3) : 1;
    }
    // Samples per pixel within one array.
    int pixelSamples() const
    {
        return planar ? 1 : samplesPerPixel;
    }
    bool oneChannel() const
    {
        return planar || channels == 1;
    }
};

inline const Layout kLayouts[] = {
    {"one channel", 1, 1, false},   {"four channels", 4, 4, false}, {"three of three", 3, 3, false},
    {"three of four", 4, 3, false}, {"planar three", 1, 3, true},   {"planar four", 1, 4, true},
};

using resample_test::sampleTypeOf;

// The arrays of one driver call: random sources, destinations filled with
// random samples (so that every sample the driver must leave alone is
// checked), and the expected destinations, which start as their copies.
template <typename T> class DriverBuffers
{
public:
    DriverBuffers(const Layout& layout, gResizeSize source, gResizeSize target, int padding, bool bottomUp,
                  std::mt19937& rng)
        : planar_(layout.planar)
    {
        for (int p = 0; p < layout.planes(); ++p)
        {
            sources.emplace_back(source.width, source.height, layout.pixelSamples(), padding, bottomUp);
            fill(sources.back().data, rng);
            targets.emplace_back(target.width, target.height, layout.pixelSamples(), 3, false);
            fill(targets.back().data, rng);
            sourcePointers_[p] = sources.back().top();
        }
        expected = targets;
        for (int p = 0; p < layout.planes(); ++p)
            targetPointers_[p] = targets[p].top();
    }
    // What the driver takes: the image, or the array of channel pointers.
    const void* source() const
    {
        return planar_ ? static_cast<const void*>(sourcePointers_) : sourcePointers_[0];
    }
    void* target()
    {
        return planar_ ? static_cast<void*>(targetPointers_) : targetPointers_[0];
    }
    // The sample at the rectangle's top-left corner in array p.
    const T* origin(int p, const gResizeRect& r) const
    {
        return sources[p].top() + static_cast<ptrdiff_t>(r.y) * sources[p].step() +
               static_cast<ptrdiff_t>(r.x) * sources[p].samples;
    }
    // The first sample in which a destination differs from its expected one.
    std::string difference() const
    {
        for (size_t p = 0; p < targets.size(); ++p)
        {
            const std::string d = firstDifference(targets[p].data, expected[p].data);
            if (!d.empty())
                return "plane " + std::to_string(p) + ", " + d;
        }
        return std::string();
    }

    std::vector<Plane<T>> sources, targets, expected;

private:
    bool planar_;
    const void* sourcePointers_[4] = {};
    void* targetPointers_[4] = {};
};

} // namespace pinned
