#pragma once
// A picture's load timed through the decoding process against FreeImage's
// own load in this process.

#include "image/image.h"

#include <benchmark/benchmark.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// One read of every pixel, so that a buffer whose pages come in on first use
// is not counted as free.
inline uint64_t ReadEveryPixel(const gImage& image)
{
    uint64_t sum = 0;
    const size_t words = static_cast<size_t>(image.GetStride()) / sizeof(uint64_t);
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        const uint64_t* row = static_cast<const uint64_t*>(image.GetPixelPtr(y, 0));
        for (size_t i = 0; i < words; ++i)
            sum += row[i];
    }
    return sum;
}

// Times each load of `path` through the decoding process (with one read of
// every pixel when `read`), or FreeImage's own load (a float picture stays
// float); a file that does not load stops the benchmark with an error.
inline void TimedLoad(benchmark::State& state, const std::string& path, bool decoder, bool read)
{
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        bool loaded = false;
        if (decoder)
        {
            gImage* image = gImage::Load(path.c_str());
            loaded = image != nullptr;
            if (image && read)
                benchmark::DoNotOptimize(ReadEveryPixel(*image));
            delete image;
        }
        else
        {
            FIBITMAP* bitmap = FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0);
            loaded = bitmap != nullptr;
            FreeImage_Unload(bitmap);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!loaded)
        {
            state.SkipWithError("the file did not load");
            break;
        }
    }
}
