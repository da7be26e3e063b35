#include "engine/platform_paths.h"

#include "engine/colour_transforms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
// An output profile the display transform can use: an RGB device profile.
cmsHPROFILE KeepIfRgb(cmsHPROFILE profile)
{
    if (profile && cmsGetColorSpace(profile) != cmsSigRgbData)
    {
        cmsCloseProfile(profile);
        return nullptr;
    }
    return profile;
}

// The profile bytes a colour manager publishes on the root window of the
// default screen (the X ICC profiles convention). Null when there is no
// display, no such property, or the bytes are not a profile.
cmsHPROFILE OpenRootWindowProfile()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;

    // Never let a broken connection end the program through Xlib's default
    // handler: a failed request just means "no profile".
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(name);
    cmsHPROFILE profile = nullptr;
    if (display)
    {
        const Atom atom = XInternAtom(display, "_ICC_PROFILE", True);
        if (atom != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            // Up to 64 MiB (the length is counted in 32-bit units).
            const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 16L << 20, False,
                                                  AnyPropertyType, &type, &format, &count, &remaining, &data);
            if (status == Success && data && format == 8 && count > 0 && remaining == 0)
                profile = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(count));
            if (data)
                XFree(data);
        }
        XCloseDisplay(display);
    }
    XSetErrorHandler(previous);
    return KeepIfRgb(profile);
}
} // namespace

bool gGetDisplayProfilePath(wxString* path)
{
    path->clear();
    return !path->empty();
}

cmsHPROFILE gOpenDisplayProfile()
{
    cmsHPROFILE profile = nullptr;
    wxString path;
    if (gGetDisplayProfilePath(&path))
        profile = KeepIfRgb(cmsOpenProfileFromFile(path.utf8_str(), "r"));
    if (!profile)
        profile = OpenRootWindowProfile();
    if (!profile)
        profile = gCreateDefaultProfile(TYPE_RGB_8);
    return profile;
}
