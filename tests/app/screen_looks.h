#pragma once
// How a part of a screenshot looks, for tests that judge what a window drew.

#include "tests/app/x11_windows.h"

const unsigned char* PixelAt(const X11Windows::Screenshot& shot, int x, int y);

// How the inside of a rectangle of the screen looks: the share of light
// pixels (the notice's plain background) and the number of dark ones (its
// letters). Undrawn, the notice's window shows what lay beneath it: the
// black preview of a window that has no photograph yet.
struct Looks
{
    double lightShare = 0;
    int dark = 0;
};
Looks LookInside(const X11Windows::Screenshot& shot, const X11Windows::Rect& rect);
