/*
 * Reads single pixels of a screenshot and sums up a rectangle of it as a share of light pixels and
 * a count of dark ones.
 */
#include "tests/app/screen_looks.h"

#include <algorithm>

const unsigned char* PixelAt(const X11Windows::Screenshot& shot, int x, int y)
{
    return &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
}

Looks LookInside(const X11Windows::Screenshot& shot, const X11Windows::Rect& rect)
{
    Looks looks;
    int total = 0, light = 0;
    // The margin of 3 pixels keeps the border out, and the clamping keeps the reads inside the
    // screenshot. A rectangle 6 pixels wide or less has no inside.
    for (int y = std::max(0, rect.y + 3); y < std::min(shot.height, rect.y + rect.height - 3); ++y)
        for (int x = std::max(0, rect.x + 3); x < std::min(shot.width, rect.x + rect.width - 3); ++x)
        {
            const unsigned char* pixel = PixelAt(shot, x, y);
            const int least = std::min({pixel[0], pixel[1], pixel[2]});
            const int most = std::max({pixel[0], pixel[1], pixel[2]});
            ++total;
            // Light needs all three channels above 180, dark all three below 100; pure red is
            // neither and counts only in the total.
            if (least > 180)
                ++light;
            else if (most < 100)
                ++looks.dark;
        }
    looks.lightShare = total ? static_cast<double>(light) / total : 0;
    return looks;
}
