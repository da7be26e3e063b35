#include "tests/app/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/image.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>

namespace
{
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
};

Xlib xlib;

template <class F> bool Load(void* library, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}
} // namespace

X11Windows::X11Windows()
{
    library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    const bool loaded = Load(library, "XOpenDisplay", xlib.openDisplay) &&
                        Load(library, "XCloseDisplay", xlib.closeDisplay) &&
                        Load(library, "XQueryTree", xlib.queryTree) && Load(library, "XFetchName", xlib.fetchName) &&
                        Load(library, "XFree", xlib.free) && Load(library, "XInternAtom", xlib.internAtom) &&
                        Load(library, "XSendEvent", xlib.sendEvent) && Load(library, "XFlush", xlib.flush) &&
                        Load(library, "XGetWindowAttributes", xlib.getWindowAttributes) &&
                        Load(library, "XGetImage", xlib.getImage) && Load(library, "XSync", xlib.sync);
    if (!loaded)
        return;
    display = xlib.openDisplay(nullptr);
}

X11Windows::~X11Windows()
{
    if (display)
        xlib.closeDisplay(static_cast<Display*>(display));
    if (library)
        dlclose(library);
}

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
        if (children)
            xlib.free(children);
        return found;
    };
    xlib.sync(dpy, False);
    return search(DefaultRootWindow(dpy));
}

bool X11Windows::HasWindow(const std::string& text)
{
    return FindWindow(text) != 0;
}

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
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(xlib.internAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    xlib.sendEvent(dpy, window, False, NoEventMask, &event);
    xlib.flush(dpy);
    return true;
}

bool X11Windows::SaveScreenshot(const std::string& path)
{
    if (!display)
        return false;
    Display* dpy = static_cast<Display*>(display);
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes attributes;
    if (!xlib.getWindowAttributes(dpy, root, &attributes))
        return false;
    XImage* shot = xlib.getImage(dpy, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!shot)
        return false;
    wxImage image(attributes.width, attributes.height);
    // Xvfb's default visual: 24-bit true colour in 32-bit pixels.
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const unsigned long pixel = shot->f.get_pixel(shot, x, y);
            image.SetRGB(x, y, (pixel & shot->red_mask) >> 16, (pixel & shot->green_mask) >> 8,
                         pixel & shot->blue_mask);
        }
    shot->f.destroy_image(shot);
    return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}
