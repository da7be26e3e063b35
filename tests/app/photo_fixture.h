#pragma once
// Temporary folders, test photographs and a look inside saved TIFF files.

#include <string>

// A folder under /tmp, removed with everything in it.
class gTempFolder
{
public:
    gTempFolder();
    ~gTempFolder();
    gTempFolder(const gTempFolder&) = delete;
    gTempFolder& operator=(const gTempFolder&) = delete;

    // The folder followed by "/" and name.
    std::string Path(const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};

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
    std::string profileDescription;  // the embedded ICC profile's description
    bool hasFixtureXmp = false;
};
SavedTiff InspectTiff(const std::string& path);
