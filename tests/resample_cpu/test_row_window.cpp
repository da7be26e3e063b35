// The row window that the bilinear, cubic and weight-record kernels of every
// class share, recorded call by call against worked examples.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resample/row_window.h"

namespace
{

// Buffers are named A, B, C ... in the order the kernel hands them over.
struct Recorder
{
    // Start of the storage, from which a buffer's letter is worked out: buffers lie four floats
    // apart, so first + 8 is C.
    const float* first;
    int step;
    std::vector<std::string> calls;

    std::string name(const float* buffer) const
    {
        return std::string(1, static_cast<char>('A' + (buffer - first) / 4));
    }
    // Dividing by the step recovers the row number for either sign: -70 / -7 is row 10, as 70 / 7
    // is. Nothing is written to the buffer, as only its address is recorded.
    void horizontal(int64_t offset, float* buffer)
    {
        calls.push_back("h" + std::to_string(offset / step) + name(buffer));
    }
    // Lists the buffers in window order, top row first, so the text shows which buffer holds which
    // row.
    template <int kTaps> void vertical(int y, float* const* window)
    {
        std::string text = "v" + std::to_string(y) + ":";
        for (int m = 0; m < kTaps; ++m)
            text += name(window[m]);
        calls.push_back(text);
    }
};

// Runs the window over the given base rows and returns the recorded calls. The step must not be 0,
// because the recorder divides by it.
template <int kTaps> std::vector<std::string> walk(const std::vector<int>& baseRows, int step)
{
    float storage[4 * kTaps] = {};
    float* buffers[kTaps];
    for (int m = 0; m < kTaps; ++m)
        buffers[m] = storage + 4 * m;
    Recorder recorder{storage, step, {}};
    // The lambdas hold the recorder by reference, so the calls they make are in recorder.calls
    // after the walk.
    auto passes = makeRowPasses([&](int64_t offset, float* out) { recorder.horizontal(offset, out); },
                                [&](int y, float* const* window) { recorder.vertical<kTaps>(y, window); });
    std::vector<int32_t> offsets;
    for (int row : baseRows)
        offsets.push_back(row * step);
    walkRowWindow<kTaps>(passes, offsets.data(), static_cast<int>(offsets.size()), step, buffers);
    return recorder.calls;
}

// The moves are 0, 1, 2 and 7 rows; 7 exceeds even the six-tap window, so no filtered row can be
// kept.
const std::vector<int> kBaseRows = {10, 10, 11, 13, 20};

// The base is the second of four rows. For base 13 the window is rows 12 to 15: A and B still hold
// 12 and 13, C gives up row 10 for 15, and D gives up 11 for 14.
TEST(RowWindow, FourTapsFillTheRowsLeavingTheWindowFarthestFirst)
{
    const std::vector<std::string> expected = {"h9B",     "h10C",    "h11D",                        // set-up
                                               "h12A",    "v0:BCDA",                                // rows 9 to 12
                                               "v1:BCDA",                                           // same base
                                               "h13B",    "v2:CDAB",                                // on by one
                                               "h15C",    "h14D",    "v3:ABDC",                     // on by two
                                               "h22A",    "h21B",    "h20D",    "h19C", "v4:CDBA"}; // on by seven
    EXPECT_EQ(walk<4>(kBaseRows, 7), expected);
    // A bottom-up source filters the same rows into the same buffers.
    EXPECT_EQ(walk<4>(kBaseRows, -7), expected);
}

// The base is the third of six rows, so base 10 needs rows 8 to 13.
TEST(RowWindow, SixTapsFillTheRowsLeavingTheWindowFarthestFirst)
{
    const std::vector<std::string> expected = {
        "h8B",  "h9C",  "h10D",      "h11E", "h12F", "h13A", "v0:BCDEFA", "v1:BCDEFA", "h14B", "v2:CDEFAB",
        "h16C", "h15D", "v3:EFABDC", "h23E", "h22F", "h21A", "h20B",      "h19D",      "h18C", "v4:CDBAFE"};
    EXPECT_EQ(walk<6>(kBaseRows, 3), expected);
    EXPECT_EQ(walk<6>(kBaseRows, -3), expected);
}

// The base is the upper of two rows. From base 10 to 11, A keeps row 11 and becomes the upper one,
// and only B is filled, with row 12.
TEST(RowWindow, TwoTapsExchangeTheirRolesBeforeFilling)
{
    const std::vector<std::string> expected = {"h10B", "h11A", "v0:BA", "v1:BA", "h12B", "v2:AB",
                                               "h14A", "h13B", "v3:BA", "h21B",  "h20A", "v4:AB"};
    EXPECT_EQ(walk<2>(kBaseRows, 11), expected);
    EXPECT_EQ(walk<2>(kBaseRows, -11), expected);
}

// With a count of 0 the offsets may be null, so the walk must not read a first offset to set up
// its window.
TEST(RowWindow, NoRowsNoCalls)
{
    float storage[8];
    float* buffers[2] = {storage, storage + 4};
    int calls = 0;
    auto passes = makeRowPasses([&](int64_t, float*) { ++calls; }, [&](int, float* const*) { ++calls; });
    walkRowWindow<2>(passes, nullptr, 0, 5, buffers);
    EXPECT_EQ(calls, 0);
}

} // namespace
