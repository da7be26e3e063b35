#pragma once
// Looks at and closes the top-level windows of another program on the test's
// X display, the way a user would with the window's close box. Xlib is opened
// at run time, so the tests link nothing beyond the toolkit.

#include <string>
#include <vector>

class X11Windows
{
public:
    X11Windows();
    // On another display than the test program's own (":5").
    explicit X11Windows(const std::string& displayName);
    ~X11Windows();

    bool IsOpen() const
    {
        return display != nullptr;
    }

    // True when a window whose title contains `text` is mapped.
    bool HasWindow(const std::string& text);
    // Where the first such window lies on the screen; false if none.
    bool WindowRect(const std::string& text, int* x, int* y, int* width, int* height);
    // Asks the first such window to close (WM_DELETE_WINDOW); false if none.
    bool CloseWindow(const std::string& text);
    // Writes the whole screen as a PNG file.
    bool SaveScreenshot(const std::string& path);

    // The whole screen as RGB rows. Touches nothing of the toolkit, so another
    // thread may grab while the program is busy; only one thread may use an
    // X11Windows at a time.
    struct Screenshot
    {
        int width = 0, height = 0;
        std::vector<unsigned char> rgb;
    };
    bool GrabScreen(Screenshot* shot);
    // Through the toolkit: on the user-interface thread only.
    static bool SavePng(const Screenshot& shot, const std::string& path);

    // The pointer and the left button as the display server's test extension
    // moves and presses them: the program gets them like a user's own.
    bool MovePointer(int x, int y);
    bool ClickLeft();

    // A window manager runs (it has announced itself on the root window).
    bool HasWindowManager();
    // The screen less what panels reserve (the window manager's work area),
    // or the whole screen when no window manager says otherwise.
    bool WorkArea(int* x, int* y, int* width, int* height);
    // Where every mapped window whose title is exactly `title` lies on the
    // screen. The toolkit's busy notice is a window with an empty title.
    struct Rect
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<Rect> WindowsTitled(const std::string& title);

private:
    void Open(const char* displayName);
    unsigned long FindWindow(const std::string& text);

    void* library = nullptr;
    void* testLibrary = nullptr;
    void* display = nullptr;
};
