#include "engine/grain_file.h"

#include "ktl/src/file.h"

#include <cstdio>

gGrainRead gReadGrainFile(const wxString& path, gImageGray<unsigned char>& image)
{
    gFile file(std::fopen(path.utf8_str(), "rb"));
    if (!file.IsOpen())
        return gGrainRead::Unreadable;
    const size_t width = size_t(image.GetWidth());
    for (int row = 0; row < image.GetHeight(); ++row)
        if (std::fread(image.GetRow(row), 1, width, file.GetHandle()) != width)
            return gGrainRead::Unreadable;
    return std::fgetc(file.GetHandle()) == 'g' ? gGrainRead::Complete : gGrainRead::Unreadable;
}
