/*
 * Opens a TIFF through libtiff, copies its first directory's tags and ICC profile, then its
 * decoded rows, into a plain structure that outlives the handle.
 */
#include "tests/image/tiff_structure.h"

#include <tiffio.h>

#include <cstring>

uint16_t gTiffStructure::Sample16(int x, int y) const
{
    uint16_t sample = 0;
    // Byte offset is x times 2, so x = 3 reads bytes 6 and 7; libtiff has already put them in host
    // order. Here y must be below rows.size(), which can be less than height.
    std::memcpy(&sample, rows[static_cast<size_t>(y)].data() + static_cast<size_t>(x) * sizeof sample, sizeof sample);
    return sample;
}

gTiffStructure ReadStructure(const std::string& path)
{
    gTiffStructure structure;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return structure;
    // A tag the file lacks leaves its field at 0.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &structure.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &structure.height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &structure.bitsPerSample);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &structure.samplesPerPixel);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &structure.photometric);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &structure.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &structure.orientation);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &structure.xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &structure.yResolution);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &structure.resolutionUnit);
    uint32_t profileSize = 0;
    const unsigned char* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) == 1 && profile)
        structure.profile.assign(profile, profile + profileSize);
    for (uint32_t row = 0; row < structure.height; ++row)
    {
        std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize(tiff)));
        if (TIFFReadScanline(tiff, line.data(), row, 0) != 1)
            break;
        structure.rows.push_back(line);
    }
    TIFFClose(tiff);
    return structure;
}
