#pragma once
// Looks at and closes the top-level windows of another program on the test's
// X display, the way a user would with the window's close box. Xlib is opened
// at run time, so the tests link nothing beyond the toolkit.

#include <string>

class X11Windows
{
public:
    X11Windows();
    ~X11Windows();

    bool IsOpen() const
    {
        return display != nullptr;
    }

    // True when a window whose title contains `text` is mapped.
    bool HasWindow(const std::string& text);
    // Asks the first such window to close (WM_DELETE_WINDOW); false if none.
    bool CloseWindow(const std::string& text);
    // Writes the whole screen as a PNG file.
    bool SaveScreenshot(const std::string& path);

private:
    unsigned long FindWindow(const std::string& text);

    void* library = nullptr;
    void* display = nullptr;
};
