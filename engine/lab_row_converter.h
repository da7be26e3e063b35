#pragma once
// Rows of a source image through its input transform into Lab doubles, for
// one thread at a time.
//
// Neighbouring pixels of an 8-bit photograph often repeat exactly, and the
// transform gives every pixel its Lab by itself (it is built without
// LittleCMS's cache), so a small memo of the Lab of recently converted pixels,
// by their exact bytes, answers what the transform would and spares it most
// of its work. Pixels of any other size go straight through the transform.

#include <lcms2.h>

#include <cstdint>
#include <vector>

class gLabRowConverter
{
public:
    // For rows of width pixels in the transform's input format.
    gLabRowConverter(cmsHTRANSFORM transform, int width);

    // One row: width pixels from `from` into lab.
    void Convert(const void* from, cmsCIELab* lab);

private:
    struct Entry
    {
        uint32_t pixel;
        cmsCIELab lab;
    };

    void ConvertRemembering(const unsigned char* from, cmsCIELab* lab);
    static size_t SlotOf(uint32_t pixel);

    cmsHTRANSFORM transform;
    int width;
    std::vector<cmsUInt16Number> encoded; // the transform's 16-bit Lab
    std::vector<Entry> memo;              // empty when pixels are not 4 bytes
    std::vector<uint32_t> misses;         // pixels not in the memo, in row order
    std::vector<int> missColumns;         // and where they are in the row
};
