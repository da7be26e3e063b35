#pragma once
// Shared helpers of the resampling tests: exact-size images (so the sanitizer
// build sees any over-read), an allocator that counts and fails on demand,
// and seeded random fills.

#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "resample/resize_types.h"
#include "resample/work_buffers.h"

namespace resample_test
{

template <typename T> constexpr gSampleType sampleTypeOf()
{
    return std::is_same<T, uint8_t>::value    ? SampleU8
           : std::is_same<T, uint16_t>::value ? SampleU16
           : std::is_same<T, float>::value    ? SampleF32
                                              : SampleS16;
}

// Rows of `width` pixels of `samples` samples, packed, in a buffer of exactly
// the image's size.
template <typename T> struct Image
{
    int width = 0, height = 0, samples = 1;
    std::vector<T> data;

    Image() = default;
    Image(int w, int h, int s, T fill = T()) : width(w), height(h), samples(s), data(size_t(w) * h * s, fill)
    {
    }
    int stepSamples() const
    {
        return width * samples;
    }
    int stepBytes() const
    {
        return width * samples * int(sizeof(T));
    }
    T& at(int x, int y, int c = 0)
    {
        return data[(size_t(y) * width + x) * samples + c];
    }
    const T& at(int x, int y, int c = 0) const
    {
        return data[(size_t(y) * width + x) * samples + c];
    }
    gResizeSize size() const
    {
        return {width, height};
    }
};

template <typename T> void fillRandom(Image<T>& image, std::mt19937& rng, int maxValue)
{
    std::uniform_int_distribution<int> dist(0, maxValue);
    for (T& v : image.data)
        v = T(dist(rng));
}

// Replaces the work-buffer allocator for the life of the scope: counts every
// allocation and release, and fails the allocation numbered failAt (0-based;
// -1 never).
class AllocatorScope
{
public:
    explicit AllocatorScope(int failAt = -1) : saved_(gResizeAllocator)
    {
        current_ = this;
        failAt_ = failAt;
        gResizeAllocator.allocate = &allocate;
        gResizeAllocator.release = &release;
    }
    ~AllocatorScope()
    {
        gResizeAllocator = saved_;
        current_ = nullptr;
    }
    int allocations() const
    {
        return allocations_;
    }
    int releases() const
    {
        return releases_;
    }
    int live() const
    {
        return allocations_ - releases_;
    }
    std::vector<size_t> sizes;

private:
    static void* allocate(size_t bytes)
    {
        AllocatorScope* self = current_;
        const int index = self->attempts_++;
        if (index == self->failAt_)
            return nullptr;
        ++self->allocations_;
        self->sizes.push_back(bytes);
        return self->saved_.allocate(bytes);
    }
    static void release(void* block)
    {
        ++current_->releases_;
        current_->saved_.release(block);
    }

    gResizeAllocatorTable saved_;
    int attempts_ = 0, allocations_ = 0, releases_ = 0, failAt_ = -1;
    static inline AllocatorScope* current_ = nullptr;
};

} // namespace resample_test
