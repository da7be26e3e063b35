// Rows through an input transform, with the memo of recently converted
// pixels: every pixel must come out exactly as the transform gives it alone.

#include "engine/colour_transforms.h"
#include "engine/lab_row_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
struct FormatCase
{
    const char* name;
    cmsUInt32Number format;
    int pixelBytes;
};

// Rows drawn from a palette, so that pixels repeat in no order. The palette
// is a cube of colours a step apart in each channel, twice, with two alphas:
// it holds black (the memo's empty slots), colours that differ in one sample
// alone, and twice as many colours as the memo has slots, so that they evict
// one another.
std::vector<std::vector<unsigned char>> RowsOfRepeatedPixels(int pixelBytes, int width, int rows)
{
    const int sampleBytes = pixelBytes / 4;
    std::vector<std::vector<unsigned char>> palette;
    for (int alpha : {0, 255})
        for (int red = 0; red < 16; ++red)
            for (int green = 0; green < 16; ++green)
                for (int blue = 0; blue < 16; ++blue)
                {
                    std::vector<unsigned char> colour(pixelBytes, 0);
                    const int samples[4] = {alpha, red * 17, green * 17, blue * 17};
                    for (int i = 0; i < 4; ++i)
                        colour[static_cast<size_t>(i * sampleBytes + sampleBytes - 1)] =
                            static_cast<unsigned char>(samples[i]);
                    palette.push_back(colour);
                }
    std::mt19937 random(23);
    std::uniform_int_distribution<size_t> pick(0, palette.size() - 1);
    std::vector<std::vector<unsigned char>> result(rows);
    for (std::vector<unsigned char>& row : result)
    {
        size_t colour = 0;
        for (int x = 0; x < width; ++x)
        {
            // Runs of one colour, as a photograph's flat parts give them.
            if (random() % 4 == 0)
                colour = pick(random);
            row.insert(row.end(), palette[colour].begin(), palette[colour].end());
        }
    }
    return result;
}

TEST(LabRowConverter, EveryPixelComesOutAsTheTransformGivesIt)
{
    const FormatCase cases[] = {
        {"8-bit ARGB (remembered)", TYPE_ARGB_8, 4},
        {"16-bit ARGB (straight through)", TYPE_ARGB_16, 8},
    };
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = gCreateLabProfile();
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cmsHTRANSFORM transform = gCreateTransform(srgb, c.format, lab, TYPE_Lab_16);
        ASSERT_NE(transform, nullptr);
        const int width = 4000;
        gLabRowConverter converter(transform, width);
        std::vector<cmsCIELab> converted(width);
        for (const std::vector<unsigned char>& row : RowsOfRepeatedPixels(c.pixelBytes, width, 16))
        {
            converter.Convert(row.data(), converted.data());
            for (int x = 0; x < width; ++x)
            {
                cmsUInt16Number encoded[3];
                cmsDoTransform(transform, &row[static_cast<size_t>(x) * c.pixelBytes], encoded, 1);
                cmsCIELab alone;
                gEncodedToLab(encoded, &alone);
                ASSERT_EQ(std::memcmp(&converted[x], &alone, sizeof alone), 0) << "column " << x;
            }
        }
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
}
} // namespace
