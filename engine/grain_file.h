#pragma once
// Reading a film's grain sample: a ".grain" file holds the sample's rows of
// 8-bit grey values, first row first and without padding, followed by the end
// byte 'g'; anything after the end byte is not read.

#include "image/image.h"

#include <wx/string.h>

enum class gGrainRead
{
    Complete,     // every row and the end byte
    Unterminated, // every row, but the file ends without the end byte
    WrongEnd,     // every row, followed by another byte than the end byte
    Short,        // the file ends inside the rows
    Missing       // the file cannot be opened
};

// Reads the rows and the end byte into `image`, which already has the
// sample's size; on Short the rows after the cut keep what they held.
gGrainRead gReadGrainFile(const wxString& path, gImageGray<unsigned char>& image);

// Whether `image` then holds the whole sample.
inline bool gIsWholeGrainSample(gGrainRead read)
{
    return read == gGrainRead::Complete || read == gGrainRead::Unterminated;
}
