/*
 * Makes a grain sample by drawing pseudo-random rows, blurring them along the row and then down
 * the columns, and writing each finished row at once. FilteredNoiseRow computes a row from the
 * seed and row number alone, so WriteGrainFile keeps one kernel's length of rows in a ring instead
 * of the whole picture. The ring must be primed before the first output row; after that each step
 * replaces its oldest row.
 */
#include "grain_noise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// The SplitMix64 generator: the caller's state advances by a fixed step and the result is a
// scrambled copy of it, so equal starting states give equal sequences.
uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<float> GaussianKernel(double sigma)
{
    // Three sigmas on either side hold nearly all of the bell curve: sigma 1 gives radius 3 and 7
    // weights. Dividing by the sum below makes the weights add up to 1.
    int radius = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i)
        sum += std::exp(-0.5 * i * i / (sigma * sigma));
    for (int i = -radius; i <= radius; ++i)
        kernel[i + radius] = float(std::exp(-0.5 * i * i / (sigma * sigma)) / sum);
    return kernel;
}

// One row of unit-variance noise, filtered horizontally with wrap-around.
// Four 16-bit uniforms per pixel from one 64-bit draw: their sum is close to
// normally distributed.
void FilteredNoiseRow(const GrainShape& shape, unsigned row, const std::vector<float>& kernel,
                      std::vector<float>& noise, std::vector<float>& out)
{
    const int radius = int(kernel.size() / 2);
    const unsigned w = shape.width;
    // Each row starts its own sequence from its number, so rows can be computed in any order and a
    // wrapped row comes out the same twice.
    uint64_t state = shape.seed ^ (uint64_t(row) * 0xD1B54A32D192ED03ull);
    // A 16-bit uniform has a variance of about 65536^2 / 12, four of them 65536^2 / 3; this factor
    // brings the sum to variance 1. Its mean is 4 x 32767.5 = 131070, subtracted below.
    const float scale = float(std::sqrt(3.0) / 65536.0);
    for (unsigned x = 0; x < w; ++x)
    {
        uint64_t bits = SplitMix(state);
        uint32_t sum = uint32_t(bits & 0xFFFF) + uint32_t((bits >> 16) & 0xFFFF) + uint32_t((bits >> 32) & 0xFFFF) +
                       uint32_t(bits >> 48);
        noise[radius + x] = (float(sum) - 131070.0f) * scale;
    }
    // Pads both ends with pixels from the opposite edge. With radius 3 and width 8, entries 0 to 2
    // take pixels 5 to 7, and entries 11 to 13 take pixels 0 to 2.
    for (int i = 0; i < radius; ++i)
    {
        noise[i] = noise[w + i];
        noise[radius + w + i] = noise[radius + i];
    }
    std::fill(out.begin(), out.end(), 0.0f);
    for (size_t k = 0; k < kernel.size(); ++k)
    {
        const float weight = kernel[k];
        const float* in = noise.data() + k;
        for (unsigned x = 0; x < w; ++x)
            out[x] += weight * in[x];
    }
}

} // namespace

bool WriteGrainFile(const std::string& path, const GrainShape& shape, std::string& error)
{
    const std::vector<float> kernel = GaussianKernel(shape.size);
    const int radius = int(kernel.size() / 2);
    const unsigned w = shape.width, h = shape.height;

    // Filtering shrinks the noise's standard deviation to sum(k^2) (the 2-D
    // kernel is the outer product of the 1-D one); scale it back so that the
    // strength is the standard deviation of the written values.
    double squares = 0.0;
    for (float k : kernel)
        squares += double(k) * k;
    // For sigma 1 the squares sum to about 0.282, so a strength of 10 needs a gain of about 35.4.
    const float gain = float(shape.strength / squares);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
    {
        error = "cannot write " + path;
        return false;
    }

    // Ring of horizontally filtered rows for the vertical pass.
    const size_t taps = kernel.size();
    std::vector<std::vector<float>> ring(taps, std::vector<float>(w));
    std::vector<float> noise(w + 2 * radius);
    // The remainder of a negative number is negative in C++, hence the added height: with 256
    // rows, row -3 becomes 253.
    auto rowAt = [&](long y) { return unsigned((y % long(h) + long(h)) % long(h)); };
    for (size_t i = 0; i + 1 < taps; ++i)
        FilteredNoiseRow(shape, rowAt(long(i) - radius), kernel, noise, ring[i]);

    std::vector<float> acc(w);
    std::vector<unsigned char> out(w);
    bool ok = true;
    for (unsigned y = 0; y < h && ok; ++y)
    {
        // The slot being filled held row y - 1 - radius, which is no longer needed. With 7 taps, y
        // = 1 puts row 4 into slot 0 over row -3; slot (y + k) % taps then holds row y + k -
        // radius.
        FilteredNoiseRow(shape, rowAt(long(y) + radius), kernel, noise, ring[(y + taps - 1) % taps]);
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (size_t k = 0; k < taps; ++k)
        {
            const float weight = kernel[k];
            const float* in = ring[(y + k) % taps].data();
            for (unsigned x = 0; x < w; ++x)
                acc[x] += weight * in[x];
        }
        for (unsigned x = 0; x < w; ++x)
        {
            // Rounds to the nearest level, then clamps before the cast, as converting a float
            // outside the range of unsigned char is undefined.
            float v = std::floor(128.0f + gain * acc[x] + 0.5f);
            out[x] = (unsigned char)std::min(255.0f, std::max(0.0f, v));
        }
        ok = std::fwrite(out.data(), 1, w, file) == w;
    }
    ok = ok && std::fputc('g', file) != EOF;
    // fclose comes first in the condition so that the file is closed even after a failed write;
    // its own result reports data that could not be flushed.
    ok = (std::fclose(file) == 0) && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}
