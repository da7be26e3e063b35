#pragma once
// Reading a film's grain sample: a ".grain" file holds the sample's rows of
// 8-bit grey values, first row first and without padding, followed by the end
// byte 'g'; anything after the end byte is not read.

#include "image/image.h"

#include <wx/string.h>

enum class gGrainRead
{
    Complete,
    Unreadable
};

// Reads the rows and the end byte into `image`, which already has the
// sample's size. Anything but a complete, terminated sample is unreadable: a
// file that merely matches the size cannot be told from a cut one without the
// end byte.
gGrainRead gReadGrainFile(const wxString& path, gImageGray<unsigned char>& image);
