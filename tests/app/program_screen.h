#pragma once
// What the started program's main window shows on the screen: its preview
// and its status line, read from a screenshot of the display.

#include "tests/app/x11_windows.h"

#include <wx/gdicmn.h>

#include <string>

// The width in pixels of "Ready" as the status line draws it.
int ReadyWidth();

struct ScreenCheck
{
    X11Windows::Screenshot shot;
    wxRect window;
    int previewPixels = 0;  // lit pixels where the preview lies
    int colouredPixels = 0; // of those, the ones that are not grey
    int statusWidth = 0;    // the width of the status line's text

    // The window titled `title` and the whole screen; false if none.
    bool Take(X11Windows& x11, const std::string& title);

    // A window may lie partly off the screen: only what is on it is read.
    bool OnScreen(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < shot.width && y < shot.height;
    }
    const unsigned char* Pixel(int x, int y) const
    {
        return &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
    }

    // The preview fills the left half below the menus; the photograph is a
    // sweep of strong colours, its rendering all grey.
    bool PreviewIsGrey();
    // The status line is the bottom row's dark text on the light background:
    // "Ready" once the program's first passes are done.
    bool StatusIsReady();
};
