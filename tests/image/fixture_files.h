#pragma once
// Image files for the loading and saving tests, written by FreeImage itself
// into a fresh temporary folder (no file from another program's test suite).

#include "tests/support/temp_folder.h"

#include <FreeImage.h>
#include <lcms2.h>

#include <string>
#include <vector>

// A fresh, empty folder for fixtures; removed by the destructor.
class gFixtureFolder : public testsupport::TempFolder
{
public:
    gFixtureFolder() : TempFolder("image_fixtures")
    {
    }
    std::string File(const std::string& name) const
    {
        return Path(name);
    }
};

// Pixel (x, y) of every fixture, so loaded images can be checked exactly.
// Values are distinct per channel: red, green, blue, and grey = red.
int FixtureRed(int x, int y);
int FixtureGreen(int x, int y);
int FixtureBlue(int x, int y);

// A bitmap of `type` and `bpp` filled with the fixture pattern (8-bit values
// widened by 257 for 16-bit samples; 32-bit alpha = 255 - x).
FIBITMAP* MakeFixtureBitmap(FREE_IMAGE_TYPE type, int bpp, int width, int height);

bool SaveFixture(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& path, int flags = 0);

// Serialised profiles made by LittleCMS.
std::vector<unsigned char> SerialisedProfile(cmsHPROFILE profile);
std::vector<unsigned char> SrgbProfileBytes();
std::vector<unsigned char> GreyProfileBytes(const char* description);
void AttachProfile(FIBITMAP* bitmap, const std::vector<unsigned char>& bytes);

std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
