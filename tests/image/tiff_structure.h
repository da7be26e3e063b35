#pragma once
// A saved TIFF's first directory and its rows, read with the TIFF library
// itself (FreeImage cannot be asked: for a TIFF with an EXIF directory it
// hands back a freed profile).

#include <cstdint>
#include <string>
#include <vector>

struct gTiffStructure
{
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0, compression = 0;
    uint16_t orientation = 0; // 1 (top-left) when the file does not say
    float xResolution = 0, yResolution = 0;
    uint16_t resolutionUnit = 0;                  // 2 inch (the default), 3 centimetre
    std::vector<unsigned char> profile;           // the embedded ICC profile; empty when none
    std::vector<std::vector<unsigned char>> rows; // as stored, top row first

    // The 16-bit sample at (x, y) of a one-sample-per-pixel picture.
    uint16_t Sample16(int x, int y) const;
};

// Empty (no rows, width 0) when the file is no readable TIFF.
gTiffStructure ReadStructure(const std::string& path);
