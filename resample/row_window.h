#pragma once
// The row window of the interpolating kernels that filter source rows
// horizontally into row buffers and blend kTaps of them vertically per
// destination row (bilinear 2, cubic and 4-tap records 4, 6-tap records 6).
// One walk for the baseline and every processor class; the kernel supplies
// its passes:
//   passes.horizontal(offset, buffer)  filters the source row at `offset`
//                                      samples into `buffer`;
//   passes.vertical(y, window)         writes destination row y from the
//                                      kTaps buffers, top row first.
//
// The window for a destination row whose base row is at offset v holds the
// rows v + (f + m) s, m = 0 .. kTaps - 1, with s the source step and
// f = 1 - kTaps / 2. Set-up filters the rows of a window one row above the
// first base into buffers 1 .. kTaps - 1 (buffer 0 stays free). A
// destination row whose base lies beyond the previous one (greater for a
// positive step, smaller for a step of 0 or less; the first row always
// does) filters the rows the new window needs from the bottom up: row
// v + (f + kTaps - 1) s always, and the one j rows above it when v lies
// j + 1 rows beyond the previous base, for j up to kTaps - 1. The j-th row
// filtered goes into the j-th buffer from the top of the old window; the new
// window is the buffers not reused, in their old order, followed by the
// reused ones in reverse order. So every row a window holds is filtered once,
// and rows no window holds are never filtered. Internal linkage, so that a
// copy compiled for a newer processor never serves the baseline.

#include <cstdint>

namespace
{

// A pass set from two callables.
template <typename Horizontal, typename Vertical> struct RowPasses
{
    Horizontal horizontal;
    Vertical vertical;
};
template <typename Horizontal, typename Vertical>
RowPasses<Horizontal, Vertical> makeRowPasses(Horizontal horizontal, Vertical vertical)
{
    return {horizontal, vertical};
}

template <int kTaps, typename Buffer, typename Passes>
void walkRowWindow(Passes& passes, const int32_t* rowOffsets, int height, int srcStep, Buffer* const* buffers)
{
    static_assert(kTaps == 2 || kTaps == 4 || kTaps == 6, "two, four or six taps");
    // No rows, no offsets to read.
    if (height <= 0)
        return;
    constexpr int kFirst = 1 - kTaps / 2;
    const int64_t s = srcStep;
    const int64_t t = rowOffsets[0];
    Buffer* window[kTaps];
    for (int m = 0; m < kTaps; ++m)
        window[m] = buffers[m];
    for (int m = 1; m < kTaps; ++m)
        passes.horizontal(t - s + (kFirst + m) * s, window[m]);

    // v lies `rows` rows beyond p.
    const auto beyond = [s](int64_t v, int64_t p, int rows) { return s > 0 ? v >= p + rows * s : v <= p + rows * s; };
    int64_t previous = s > 0 ? t - 1 : t + 1;
    for (int y = 0; y < height; ++y)
    {
        const int64_t v = rowOffsets[y];
        if (s > 0 ? v > previous : v < previous)
        {
            int reused = 1;
            passes.horizontal(v + (kFirst + kTaps - 1) * s, window[0]);
            while (reused < kTaps && beyond(v, previous, reused + 1))
            {
                passes.horizontal(v + (kFirst + kTaps - 1 - reused) * s, window[reused]);
                ++reused;
            }
            Buffer* next[kTaps];
            for (int m = reused; m < kTaps; ++m)
                next[m - reused] = window[m];
            for (int j = 0; j < reused; ++j)
                next[kTaps - 1 - j] = window[j];
            for (int m = 0; m < kTaps; ++m)
                window[m] = next[m];
            previous = v;
        }
        passes.vertical(y, static_cast<Buffer* const*>(window));
    }
}

} // namespace
