#pragma once
// Where the program lives and which profile the display uses.

#include <lcms2.h>
#include <wx/string.h>

// The folder of the running executable with a trailing "/"; false and an
// empty string when it cannot be told.
bool gGetProgramFolder(wxString* folder);

// A display profile that lives in a file. The desktop publishes the display's
// profile as bytes on the X11 root window, not as a path, so this answers
// false with an empty string; gOpenDisplayProfile reads those bytes instead.
bool gGetDisplayProfilePath(wxString* path);

// The display's ICC profile: the file of gGetDisplayProfilePath when there is
// one, else the profile that the desktop's colour manager publishes on the X11
// root window (_ICC_PROFILE of screen 0), else the built-in sRGB profile.
// Without a display (headless) it is sRGB. Only RGB output profiles are taken.
// The caller owns the profile and closes it.
cmsHPROFILE gOpenDisplayProfile();
