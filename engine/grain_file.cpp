#include "engine/grain_file.h"

#include "ktl/src/file.h"

#include <cstdio>

gGrainRead gReadGrainFile(const wxString& path, gImageGray<unsigned char>& image)
{
    gFile file(std::fopen(path.utf8_str(), "rb"));
    if (!file.IsOpen())
        return gGrainRead::Missing;
    const size_t width = size_t(image.GetWidth());
    for (int row = 0; row < image.GetHeight(); ++row)
        if (std::fread(image.GetRow(row), 1, width, file.GetHandle()) != width)
            return gGrainRead::Short;
    const int end = std::fgetc(file.GetHandle());
    if (end == EOF)
        return gGrainRead::Unterminated;
    return end == 'g' ? gGrainRead::Complete : gGrainRead::WrongEnd;
}
