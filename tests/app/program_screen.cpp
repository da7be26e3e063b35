/*
 * Judges the main window from a single screenshot. Take has to succeed first: it stores the
 * window's rectangle and the screen's pixels, which both checks then read in screen coordinates.
 * The checks leave their counts in the fields, where a failing test can print them.
 */
#include "tests/app/program_screen.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>

#include <algorithm>
#include <cstdlib>

int ReadyWidth()
{
    // Nothing is drawn here; the bitmap only gives the device context something to measure on.
    wxBitmap bitmap(200, 40);
    wxMemoryDC dc(bitmap);
    dc.SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Helvetica"));
    return dc.GetTextExtent("Ready").GetWidth();
}

bool ScreenCheck::Take(X11Windows& x11, const std::string& title)
{
    return x11.WindowRect(title, &window.x, &window.y, &window.width, &window.height) && x11.GrabScreen(&shot);
}

bool ScreenCheck::PreviewIsGrey()
{
    previewPixels = colouredPixels = 0;
    // In a window of 800 x 600 this covers columns 16 to 399 and rows 60 to 479, counted from its
    // corner.
    for (int y = window.y + window.height / 10; y < window.y + window.height * 8 / 10; ++y)
        for (int x = window.x + window.width / 50; x < window.x + window.width / 2; ++x)
        {
            if (!OnScreen(x, y))
                continue;
            const unsigned char* p = Pixel(x, y);
            const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
            // Near-black pixels are left out, as they would pass for grey in an empty preview.
            if (high < 24)
                continue;
            ++previewPixels;
            if (high - low > 12)
                ++colouredPixels;
        }
    // Enough lit pixels, and under 1% of them coloured: 30000 lit ones allow 299.
    return previewPixels > 20000 && colouredPixels * 100 < previewPixels;
}

bool ScreenCheck::StatusIsReady()
{
    int first = -1, last = -1;
    for (int y = window.y + window.height - 35; y < window.y + window.height; ++y)
        for (int x = window.x; x < window.x + window.width / 2; ++x)
        {
            if (!OnScreen(x, y))
                continue;
            const unsigned char* p = Pixel(x, y);
            if (p[0] + p[1] + p[2] < 3 * 128)
            {
                first = first < 0 ? x : std::min(first, x);
                last = std::max(last, x);
            }
        }
    // From the leftmost to the rightmost dark pixel, both included: 10 to 41 is 32 wide.
    statusWidth = first < 0 ? 0 : last - first + 1;
    return std::abs(statusWidth - ReadyWidth()) <= 4;
}
