#pragma once
// Test photographs and a look inside saved TIFF files.

#include <string>

// A colourful 24-bit TIFF at 300 x 150 dpi carrying an XMP packet with the
// text "mezzotone fixture"; `grey` makes every pixel neutral.
bool WritePhotograph(const std::string& path, int width, int height, bool grey = false);

// What the tests check of a saved result, read from the file's first IFD.
struct SavedTiff
{
    bool readable = false;
    int width = 0, height = 0;
    int bitsPerSample = 0, samplesPerPixel = 0;
    int compression = 0;  // 1: none
    int photometric = -1; // 1: black is zero
    unsigned dotsPerMeterX = 0, dotsPerMeterY = 0;
    std::string profileDescription; // the embedded ICC profile's description
    bool hasFixtureXmp = false;
};
SavedTiff InspectTiff(const std::string& path);
