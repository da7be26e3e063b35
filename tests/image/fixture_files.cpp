/*
 * Builds the bitmaps, colour profiles and raw files that image tests load and save. Pixel values
 * follow from x and y alone, so a test can compute what a loaded pixel should be without a
 * reference picture. A bitmap is made first, may then be given a profile, and is saved last,
 * because saving also frees it. Profiles pass through one serialiser, which closes the handle it
 * is given.
 */
#include "tests/image/fixture_files.h"

#include <gtest/gtest.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{

// FreeImage's PSD writer leaks one small block per file it writes. Only the
// fixture writer calls it, so its allocations are kept from the leak report.
class gIgnoreLeaksOfWriter
{
public:
    // The leak checker counts disables per thread, so each needs one enable on the same thread;
    // the stored flag keeps the two paired.
    explicit gIgnoreLeaksOfWriter(bool ignore) : m_ignore(ignore)
    {
#if defined(__SANITIZE_ADDRESS__)
        if (m_ignore)
            __lsan_disable();
#endif
    }
    ~gIgnoreLeaksOfWriter()
    {
#if defined(__SANITIZE_ADDRESS__)
        if (m_ignore)
            __lsan_enable();
#endif
    }

private:
    bool m_ignore;
};

} // namespace

int FixtureRed(int x, int y)
{
    return (x * 37 + y * 11) % 256;
}
int FixtureGreen(int x, int y)
{
    return (x * 5 + y * 71 + 40) % 256;
}
int FixtureBlue(int x, int y)
{
    // The added 1024 keeps the left side of % from going negative while 3x + 7y is at most 1279:
    // at (100, 0), 255 - 300 + 1024 = 979 gives 211.
    return (255 - x * 3 - y * 7 + 256 * 4) % 256;
}

// The caller owns the result, which is null when allocation fails. Types without a case below come
// back as allocated, without the pattern.
FIBITMAP* MakeFixtureBitmap(FREE_IMAGE_TYPE type, int bpp, int width, int height)
{
    FIBITMAP* bitmap = FreeImage_AllocateT(type, width, height, bpp);
    if (!bitmap)
        return nullptr;
    if (type == FIT_BITMAP && bpp == 8)
    {
        // 8-bit pixels are palette indexes; this grey ramp makes index r stand for grey r.
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
    }
    for (int y = 0; y < height; ++y)
    {
        BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - y); // top row first for the pattern
        for (int x = 0; x < width; ++x)
        {
            const int r = FixtureRed(x, y), g = FixtureGreen(x, y), b = FixtureBlue(x, y);
            switch (type)
            {
            case FIT_BITMAP:
                if (bpp == 8)
                {
                    line[x] = static_cast<BYTE>(r);
                }
                else
                {
                    BYTE* p = line + x * (bpp / 8);
                    // FreeImage's channel order depends on the platform, so these constants pick
                    // the byte.
                    p[FI_RGBA_RED] = static_cast<BYTE>(r);
                    p[FI_RGBA_GREEN] = static_cast<BYTE>(g);
                    p[FI_RGBA_BLUE] = static_cast<BYTE>(b);
                    if (bpp == 32)
                        p[FI_RGBA_ALPHA] = static_cast<BYTE>(255 - x);
                }
                break;
            case FIT_UINT16:
                // Multiplying by 257 repeats the byte in both halves: 0x12 becomes 0x1212, and 255
                // becomes 65535.
                reinterpret_cast<WORD*>(line)[x] = static_cast<WORD>(r * 257);
                break;
            case FIT_RGB16: {
                FIRGB16& p = reinterpret_cast<FIRGB16*>(line)[x];
                p.red = static_cast<WORD>(r * 257);
                p.green = static_cast<WORD>(g * 257);
                p.blue = static_cast<WORD>(b * 257);
                break;
            }
            case FIT_RGBA16: {
                FIRGBA16& p = reinterpret_cast<FIRGBA16*>(line)[x];
                p.red = static_cast<WORD>(r * 257);
                p.green = static_cast<WORD>(g * 257);
                p.blue = static_cast<WORD>(b * 257);
                p.alpha = static_cast<WORD>((255 - x) * 257);
                break;
            }
            case FIT_FLOAT:
                reinterpret_cast<float*>(line)[x] = static_cast<float>(r) / 255.0f;
                break;
            default:
                break;
            }
        }
    }
    return bitmap;
}

// Takes ownership: the bitmap is freed whether or not the save succeeds. Null gives false, so a
// failed allocation can be passed straight in.
bool SaveFixture(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& path, int flags)
{
    const gIgnoreLeaksOfWriter ignore(format == FIF_PSD);
    const bool saved = bitmap && FreeImage_Save(format, bitmap, path.c_str(), flags);
    if (bitmap)
        FreeImage_Unload(bitmap);
    return saved;
}

std::vector<unsigned char> SerialisedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number length = 0;
    // With no buffer, this call only reports the size needed; the second one fills it.
    cmsSaveProfileToMem(profile, nullptr, &length);
    std::vector<unsigned char> bytes(length);
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<unsigned char> SrgbProfileBytes()
{
    return SerialisedProfile(cmsCreate_sRGBProfile());
}

std::vector<unsigned char> GreyProfileBytes(const char* description)
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    // The profile holds its own copy of the curve, and later of the text, so both are freed here.
    cmsFreeToneCurve(gamma);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsSetProfileVersion(profile, 2.1);
    return SerialisedProfile(profile);
}

void AttachProfile(FIBITMAP* bitmap, const std::vector<unsigned char>& bytes)
{
    // FreeImage copies the bytes, so the vector need not outlive the bitmap.
    FreeImage_CreateICCProfile(bitmap, const_cast<unsigned char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// A file that can't be opened gives an empty vector, just as an empty file does.
std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::vector<unsigned char> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    unsigned char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

// Replaces an existing file; an empty vector leaves it with no bytes.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}
