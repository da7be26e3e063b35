/*
 * Carries a render from pipeline to disk and back, so that a test can check the pixels and
 * metadata that were really written. RenderFixture empties the message list, diverts the engine's
 * messages into it and picks the output path before each test. The test then fills the pipeline,
 * calls Save and passes the same path to ReadTiff. NoisyImage supplies repeatable source pictures.
 */
#pragma once
// What the render tests share: temporary output paths, reading the saved
// TIFF back, and a pipeline fixture that records the render's message boxes.

#include "engine/engine_messages.h"
#include "engine/monoline.h"
#include "engine/process_and_save.h"
#include "test_pipeline_support.h"
#include "tests/support/temp_folder.h"

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace rendertest
{
using namespace enginetest;

inline const char* const kSamplePack = MZ_BUILD_DIR "/app/Data/Films";

// In a folder of the test program's own, which goes as the program ends.
inline std::string TempPath(const std::string& name)
{
    // Made on the first call and shared by every later one, so equal names give the same path.
    static const testsupport::TempFolder folder{"mz_render"};
    return folder.Path(name);
}

struct SavedTiff
{
    bool loaded = false;
    FREE_IMAGE_TYPE type = FIT_UNKNOWN;
    int width = 0, height = 0;
    unsigned dotsPerMeterX = 0;
    std::string profileDescription;
    std::vector<unsigned short> grey; // top row first

    // Needs x and y inside the picture and a 16-bit grey file, since grey stays empty for other
    // types. With width 16, At(3, 2) reads index 2 * 16 + 3 = 35.
    unsigned short At(int x, int y) const
    {
        return grey[static_cast<size_t>(y) * width + x];
    }
};

inline SavedTiff ReadTiff(const std::string& path)
{
    SavedTiff tiff;
    FIBITMAP* bitmap = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
    if (!bitmap)
        return tiff;
    tiff.loaded = true;
    tiff.type = FreeImage_GetImageType(bitmap);
    tiff.width = static_cast<int>(FreeImage_GetWidth(bitmap));
    tiff.height = static_cast<int>(FreeImage_GetHeight(bitmap));
    tiff.dotsPerMeterX = FreeImage_GetDotsPerMeterX(bitmap);
    // The profile's bytes belong to the bitmap, so they are read before it is unloaded.
    if (FIICCPROFILE* icc = FreeImage_GetICCProfile(bitmap); icc && icc->data && icc->size > 0)
    {
        if (cmsHPROFILE profile = cmsOpenProfileFromMem(icc->data, static_cast<cmsUInt32Number>(icc->size)))
        {
            // Zeroed, so that a profile without a description gives an empty string.
            char text[128] = {};
            cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
            tiff.profileDescription = text;
            cmsCloseProfile(profile);
        }
    }
    if (tiff.type == FIT_UINT16)
    {
        for (int y = 0; y < tiff.height; ++y)
        {
            // FreeImage keeps the bottom row first: in a picture 8 high, y = 0 takes scanline 7.
            const auto* row =
                reinterpret_cast<const unsigned short*>(FreeImage_GetScanLine(bitmap, tiff.height - 1 - y));
            // Copies only the samples, because scanlines are padded to 4 bytes: 3 samples take 6
            // bytes of 8.
            tiff.grey.insert(tiff.grey.end(), row, row + tiff.width);
        }
    }
    FreeImage_Unload(bitmap);
    return tiff;
}

// What the user would have been told.
inline std::vector<std::string> g_messages;

class RenderFixture : public PipeLineFixture
{
protected:
    void SetUp() override
    {
        PipeLineFixture::SetUp();
        g_messages.clear();
        previousSink = gSetEngineMessageSink([](const wxString& text, const wxString& title) {
            g_messages.push_back((title + ": " + text).ToStdString());
        });
        output = TempPath("out.tif");
    }

    void TearDown() override
    {
        gSetEngineMessageSink(previousSink);
        // Every test saves under the same name, so a file left here could pass for the next test's
        // output.
        std::remove(output.c_str());
        PipeLineFixture::TearDown();
    }

    gMonoline* AddFilmFilter()
    {
        auto* filter = new gMonoline(&events);
        pipeLine->AddFilter(filter);
        return filter;
    }

    bool Save()
    {
        return gProcessAndSave(gProcessJob(wxString::FromUTF8(output.c_str()), nullptr));
    }

    gEngineMessageSink previousSink = nullptr;
    std::string output;
};
// A picture of noise from `seed`: grey when T is a number, else colour of
// pixel type T, opaque.
template <class T> gImage* NoisyImage(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    // Decided at compile time, as a plain number has no T::red for the other branch to name.
    if constexpr (std::is_arithmetic_v<T>)
    {
        auto* image = new gImageGray<T>;
        image->Create(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image->GetRow(y)[x] = static_cast<T>(random());
        return image;
    }
    else
    {
        using Channel = decltype(T::red);
        auto* image = new gImageColor<T>;
        image->Create(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                T& pixel = image->GetRow(y)[x];
                // All bits set, cut to the channel's width: 255 in 8 bits, 65535 in 16.
                pixel.alpha = static_cast<Channel>(~0u);
                pixel.red = static_cast<Channel>(random());
                pixel.green = static_cast<Channel>(random());
                pixel.blue = static_cast<Channel>(random());
            }
        return image;
    }
}

} // namespace rendertest
