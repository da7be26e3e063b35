/*
 * Finds, measures, captures and drives windows on an X display through a connection of its own.
 * libX11 and libXtst are opened at run time and their functions kept in two tables that all
 * objects share, so every X call here depends on Open having filled them. The window calls walk
 * the tree down from the root window and compare names, the screen calls read the root window's
 * pixels or properties, and the pointer calls go through the test extension. Without a display
 * they answer false, zero or an empty list.
 */
#include "tests/app/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <wx/image.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>

namespace
{
// Taking each type from the Xlib header with decltype keeps the pointers in step with the real
// signatures, though the library itself is not linked for them.
struct Xlib
{
    decltype(&XOpenDisplay) openDisplay;
    decltype(&XCloseDisplay) closeDisplay;
    decltype(&XQueryTree) queryTree;
    decltype(&XFetchName) fetchName;
    decltype(&XFree) free;
    decltype(&XInternAtom) internAtom;
    decltype(&XSendEvent) sendEvent;
    decltype(&XFlush) flush;
    decltype(&XGetWindowAttributes) getWindowAttributes;
    decltype(&XGetImage) getImage;
    decltype(&XSync) sync;
    decltype(&XTranslateCoordinates) translateCoordinates;
    decltype(&XGetWindowProperty) getWindowProperty;
};

Xlib xlib;

// The test extension (libXtst), declared here: its header is not installed.
struct XTest
{
    int (*fakeMotion)(Display*, int screen, int x, int y, unsigned long delay);
    int (*fakeButton)(Display*, unsigned int button, int isPress, unsigned long delay);
};

XTest xtest;

// Looks up one symbol and casts it to the type of the pointer it fills, so the name and the field
// must belong together: the compiler cannot check that pairing. A missing symbol leaves the
// pointer null and gives false.
template <class F> bool Load(void* library, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}
} // namespace

X11Windows::X11Windows()
{
    Open(nullptr);
}

X11Windows::X11Windows(const std::string& displayName)
{
    Open(displayName.c_str());
}

// A null name makes XOpenDisplay use the DISPLAY environment variable. Failure is not reported
// here; it shows in the later calls, which test display first.
void X11Windows::Open(const char* displayName)
{
    library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    // The chain stops at the first missing symbol and leaves the rest of the table unfilled, so
    // the display is opened only when all of them were found.
    const bool loaded =
        Load(library, "XOpenDisplay", xlib.openDisplay) && Load(library, "XCloseDisplay", xlib.closeDisplay) &&
        Load(library, "XQueryTree", xlib.queryTree) && Load(library, "XFetchName", xlib.fetchName) &&
        Load(library, "XFree", xlib.free) && Load(library, "XInternAtom", xlib.internAtom) &&
        Load(library, "XSendEvent", xlib.sendEvent) && Load(library, "XFlush", xlib.flush) &&
        Load(library, "XGetWindowAttributes", xlib.getWindowAttributes) && Load(library, "XGetImage", xlib.getImage) &&
        Load(library, "XSync", xlib.sync) && Load(library, "XTranslateCoordinates", xlib.translateCoordinates) &&
        Load(library, "XGetWindowProperty", xlib.getWindowProperty);
    if (!loaded)
        return;
    display = xlib.openDisplay(displayName);

    // The test extension is optional. Without it, or with only one of its two functions,
    // testLibrary is null and just MovePointer and ClickLeft refuse; finding and capturing windows
    // still work.
    testLibrary = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (testLibrary && !(Load(testLibrary, "XTestFakeMotionEvent", xtest.fakeMotion) &&
                         Load(testLibrary, "XTestFakeButtonEvent", xtest.fakeButton)))
    {
        dlclose(testLibrary);
        testLibrary = nullptr;
    }
}

X11Windows::~X11Windows()
{
    // The connection goes first, because closeDisplay is code inside the library that is unloaded
    // next.
    if (display)
        xlib.closeDisplay(static_cast<Display*>(display));
    if (library)
        dlclose(library);
    if (testLibrary)
        dlclose(testLibrary);
}

// Depth-first search that tests a window before its children and returns the first viewable one
// whose name contains the text. A match that is not viewable does not end the search, which goes
// on below it.
unsigned long X11Windows::FindWindow(const std::string& text)
{
    if (!display)
        return 0;
    Display* dpy = static_cast<Display*>(display);
    std::function<Window(Window)> search = [&](Window window) -> Window {
        char* name = nullptr;
        if (xlib.fetchName(dpy, window, &name) && name)
        {
            const bool match = std::strstr(name, text.c_str()) != nullptr;
            xlib.free(name);
            XWindowAttributes attributes;
            if (match && xlib.getWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable)
                return window;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!xlib.queryTree(dpy, window, &root, &parent, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i)
            found = search(children[i]);
        // Xlib allocates the child list, so it is freed here even when the loop stopped early at a
        // match.
        if (children)
            xlib.free(children);
        return found;
    };
    // Waits until the server has handled everything sent earlier on this connection, so that the
    // walk sees its effects.
    xlib.sync(dpy, False);
    return search(DefaultRootWindow(dpy));
}

bool X11Windows::HasWindow(const std::string& text)
{
    return FindWindow(text) != 0;
}

bool X11Windows::WindowRect(const std::string& text, int* x, int* y, int* width, int* height)
{
    const Window window = FindWindow(text);
    if (!window)
        return false;
    Display* dpy = static_cast<Display*>(display);
    XWindowAttributes attributes;
    Window child = 0;
    // A window's own attributes give its position relative to its parent, which may be a window
    // manager's frame. Translating its corner (0, 0) to the root window gives screen coordinates
    // instead.
    if (!xlib.getWindowAttributes(dpy, window, &attributes) ||
        !xlib.translateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, x, y, &child))
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

// Sends the message a window manager sends when the user clicks the close button, so the program
// can run its own closing code. True means that the request was sent, not that the window has
// gone; the caller has to wait for that.
bool X11Windows::CloseWindow(const std::string& text)
{
    const Window window = FindWindow(text);
    if (!window)
        return false;
    Display* dpy = static_cast<Display*>(display);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = xlib.internAtom(dpy, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read the data as longs, which is why the atom and the time go
    // into data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(xlib.internAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xlib.sendEvent(dpy, window, False, NoEventMask, &event);
    xlib.flush(dpy);
    return true;
}

bool X11Windows::SaveScreenshot(const std::string& path)
{
    Screenshot shot;
    return GrabScreen(&shot) && SavePng(shot, path);
}

bool X11Windows::GrabScreen(Screenshot* shot)
{
    if (!display)
        return false;
    Display* dpy = static_cast<Display*>(display);
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes attributes;
    if (!xlib.getWindowAttributes(dpy, root, &attributes))
        return false;
    XImage* image = xlib.getImage(dpy, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    shot->width = attributes.width;
    shot->height = attributes.height;
    // Three bytes per pixel in rows without padding, the layout wxImage uses: 640 by 480 takes
    // 921600 bytes.
    shot->rgb.resize(static_cast<size_t>(attributes.width) * attributes.height * 3);
    unsigned char* to = shot->rgb.data();
    // Xvfb's default visual: 24-bit true colour in 32-bit pixels.
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x, to += 3)
        {
            // The pixel is read through the image's own function table, as the XGetPixel macro
            // does, so no further symbol has to be loaded. For example 0x123456 gives red 0x12,
            // green 0x34 and blue 0x56.
            const unsigned long pixel = image->f.get_pixel(image, x, y);
            to[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
            to[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
            to[2] = static_cast<unsigned char>(pixel & image->blue_mask);
        }
    image->f.destroy_image(image);
    return true;
}

bool X11Windows::SavePng(const Screenshot& shot, const std::string& path)
{
    if (shot.width <= 0 || shot.height <= 0)
        return false;
    wxImage image(shot.width, shot.height);
    // The copy length comes from the buffer, so rgb must hold exactly width * height * 3 bytes, as
    // GrabScreen leaves it.
    std::memcpy(image.GetData(), shot.rgb.data(), shot.rgb.size());
    // Registered once per process, since handlers are global; wxImage takes ownership of the new
    // one.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

bool X11Windows::MovePointer(int x, int y)
{
    if (!display || !testLibrary)
        return false;
    Display* dpy = static_cast<Display*>(display);
    // Screen -1 means the screen the pointer is on, and the delay of 0 asks for the move at once.
    // The sync below makes sure the server has processed it before a click follows.
    const bool moved = xtest.fakeMotion(dpy, -1, x, y, 0) != 0;
    xlib.sync(dpy, False);
    return moved;
}

// Clicks wherever the pointer is, so MovePointer comes first. The release is sent whatever the
// press returned, so that the button is not left held down.
bool X11Windows::ClickLeft()
{
    if (!display || !testLibrary)
        return false;
    Display* dpy = static_cast<Display*>(display);
    const bool pressed = xtest.fakeButton(dpy, 1, True, 0) != 0;
    const bool released = xtest.fakeButton(dpy, 1, False, 0) != 0;
    xlib.sync(dpy, False);
    return pressed && released;
}

namespace
{
// The property's 32-bit items (as longs, the way Xlib hands them out).
std::vector<long> CardinalProperty(Display* dpy, Window window, const char* name, Atom type)
{
    std::vector<long> values;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = xlib.internAtom(dpy, name, False);
    // Reads at most 64 items from the start of the property. If it is missing or has another type,
    // Xlib reports success with no items, and the result is empty.
    if (xlib.getWindowProperty(dpy, window, property, 0, 64, False, type, &actualType, &format, &count, &after,
                               &data) == Success &&
        data && format == 32)
    {
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        xlib.free(data);
    return values;
}
} // namespace

bool X11Windows::HasWindowManager()
{
    if (!display)
        return false;
    Display* dpy = static_cast<Display*>(display);
    // A window manager that follows the EWMH standard sets this property on the root window.
    return !CardinalProperty(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

bool X11Windows::WorkArea(int* x, int* y, int* width, int* height)
{
    if (!display)
        return false;
    Display* dpy = static_cast<Display*>(display);
    const Window root = DefaultRootWindow(dpy);
    const std::vector<long> area = CardinalProperty(dpy, root, "_NET_WORKAREA", XA_CARDINAL);
    // The property holds x, y, width and height for each desktop in turn, so the first four items
    // describe the first desktop. Without it the whole root window counts as the work area.
    if (area.size() >= 4)
    {
        *x = static_cast<int>(area[0]);
        *y = static_cast<int>(area[1]);
        *width = static_cast<int>(area[2]);
        *height = static_cast<int>(area[3]);
        return true;
    }
    XWindowAttributes attributes;
    if (!xlib.getWindowAttributes(dpy, root, &attributes))
        return false;
    *x = *y = 0;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

// Unlike FindWindow this wants the whole title to be equal and goes on after a match, also into
// the matching window's children, so every viewable window with the title is listed, parents
// before their children.
std::vector<X11Windows::Rect> X11Windows::WindowsTitled(const std::string& title)
{
    std::vector<Rect> found;
    if (!display)
        return found;
    Display* dpy = static_cast<Display*>(display);
    const Window root = DefaultRootWindow(dpy);
    std::function<void(Window)> search = [&](Window window) {
        char* name = nullptr;
        if (xlib.fetchName(dpy, window, &name) && name)
        {
            const bool match = title == name;
            xlib.free(name);
            XWindowAttributes attributes;
            Window child = 0;
            Rect rect;
            if (match && xlib.getWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable &&
                xlib.translateCoordinates(dpy, window, root, 0, 0, &rect.x, &rect.y, &child))
            {
                rect.width = attributes.width;
                rect.height = attributes.height;
                found.push_back(rect);
            }
        }
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!xlib.queryTree(dpy, window, &rootReturn, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count; ++i)
            search(children[i]);
        if (children)
            xlib.free(children);
    };
    xlib.sync(dpy, False);
    search(root);
    return found;
}
