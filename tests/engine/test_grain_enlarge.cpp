// The grain that the preview and the saved file show is the sample's crop
// resized as gImage::ResizeFrom resizes it into the rectangle of the film's
// proportions that covers the photograph, also when it is enlarged; only the
// rectangle's part over the photograph is made.

#include "engine/parallel_rows.h"
#include "test_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace
{

std::vector<unsigned char> PixelsOf(const gImageGray<unsigned char>& image)
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < image.GetHeight(); ++y)
        pixels.insert(pixels.end(), image.GetRow(y), image.GetRow(y) + image.GetWidth());
    return pixels;
}

// The top-left width x height of an image `wholeWidth` wide, turned (the
// image's columns as rows) when asked.
std::vector<unsigned char> Corner(const std::vector<unsigned char>& whole, int wholeWidth, int width, int height,
                                  bool turned)
{
    std::vector<unsigned char> corner;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            corner.push_back(turned ? whole[static_cast<size_t>(x) * wholeWidth + y]
                                    : whole[static_cast<size_t>(y) * wholeWidth + x]);
    return corner;
}

int TruncatedMean(const std::vector<unsigned char>& pixels)
{
    double sum = 0;
    for (unsigned char value : pixels)
        sum += value;
    return static_cast<int>(sum / static_cast<double>(pixels.size()));
}

// A film whose largest (and only) size is 400 x 300, the whole sample.
gFilmRecord* SmallFilm()
{
    gFilmRecord* film = new gFilmRecord;
    film->sampleWidth = 400;
    film->sampleHeight = 300;
    gFilmSizeRecord* size = new gFilmSizeRecord("largest", 400, 300);
    film->sizes.Append(&size, 1);
    return film;
}

class GrainEnlargement : public testing::Test
{
protected:
    void SetUp() override
    {
        filter.grainSample.Create(400, 300);
        std::mt19937 random(17);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                filter.grainSample.GetRow(y)[x] = static_cast<unsigned char>(random());
        filter.current.film = filter.AddFilm(SmallFilm());
        gSetRowThreadCount(5);
    }
    void TearDown() override
    {
        gSetRowThreadCount(0);
    }

    // The crop at (0, 0) of w x h sample pixels resized by ResizeFrom into a
    // width x height image.
    std::vector<unsigned char> Expected(int w, int h, int width, int height)
    {
        gImageGray<unsigned char> expected;
        expected.Create(width, height);
        const wxRect crop(0, 0, w, h);
        expected.ResizeFrom(&filter.grainSample, &crop);
        return PixelsOf(expected);
    }

    void FillSample(unsigned char value)
    {
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                filter.grainSample.GetRow(y)[x] = value;
    }

    TestFilter filter;
};

// 900 x 600 is covered by 900 x 675 of the film's 4:3: 2.25 times the crop
// for the saved file, 1.125 times for a preview at half size. The grain's
// mean is its own, over the part that lies over the photograph.
TEST_F(GrainEnlargement, PreviewAndFullSizeGrainAreResizeFromsResult)
{
    filter.imageWidth = 900;
    filter.imageHeight = 600;
    gRenderSettings settings = filter.current;
    gImageGray<unsigned char> preview;
    filter.ResampleGrain(preview, settings, 0.5f);
    ASSERT_EQ(preview.GetWidth(), 450);
    ASSERT_EQ(preview.GetHeight(), 300);
    const std::vector<unsigned char> previewPart = Corner(Expected(400, 300, 450, 337), 450, 450, 300, false);
    EXPECT_TRUE(PixelsOf(preview) == previewPart);
    EXPECT_EQ(settings.grainMean, TruncatedMean(previewPart));

    filter.SetPreviewMode(false); // what the full-resolution render does
    ASSERT_EQ(filter.fullGrain.GetWidth(), 900);
    ASSERT_EQ(filter.fullGrain.GetHeight(), 600);
    const std::vector<unsigned char> full = Corner(Expected(400, 300, 900, 675), 900, 900, 600, false);
    EXPECT_TRUE(PixelsOf(filter.fullGrain) == full);
    EXPECT_EQ(filter.current.grainMean, TruncatedMean(full));
    filter.SetPreviewMode(true);
}

// An upright photograph's grain is resized in the sample's orientation and
// turned; a smaller film size enlarges a smaller crop.
TEST_F(GrainEnlargement, UprightAndSmallerFilmSizeGrainAreResizeFromsResult)
{
    filter.imageWidth = 600;
    filter.imageHeight = 900;
    filter.current.filmSizeFactor = 0.5f;
    filter.SetPreviewMode(false);
    ASSERT_EQ(filter.fullGrain.GetWidth(), 600);
    ASSERT_EQ(filter.fullGrain.GetHeight(), 900);
    EXPECT_TRUE(PixelsOf(filter.fullGrain) == Corner(Expected(200, 150, 900, 675), 900, 600, 900, true));
    filter.SetPreviewMode(true);
}

// Whatever the photograph's shape, its grain is the part over it of the whole
// covering rectangle made the old way (ResizeFrom into all of it), with the
// reduction's or enlargement's rows spread over any number of threads, and
// no larger than the photograph: a very tall or very wide one no longer pays
// for the square of its long side.
TEST_F(GrainEnlargement, EveryShapeGetsThePartOfTheWholeCoveringRectangle)
{
    struct Case
    {
        const char* name;
        int imageWidth, imageHeight;
        float filmSizeFactor;
        int rectangleWidth, rectangleHeight; // the film's 4:3 over the photograph, in the sample's orientation
    };
    const Case cases[] = {
        {"reduced, fractional both ways", 331, 211, 1.0f, 331, 248},
        {"reduced, whole footprints", 200, 150, 1.0f, 200, 150},
        {"reduced, smaller film size", 277, 150, 0.9f, 277, 207},
        {"reduced, upright", 211, 331, 1.0f, 331, 248},
        {"reduced, squarer than the film", 331, 300, 1.0f, 400, 300},
        {"ordinary landscape", 900, 600, 1.0f, 900, 675},
        {"upright", 600, 900, 1.0f, 900, 675},
        {"squarer than the film", 900, 800, 1.0f, 1066, 800},
        {"very tall", 3, 4000, 1.0f, 4000, 3000},
        {"very wide", 4000, 3, 1.0f, 4000, 3000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        filter.imageWidth = c.imageWidth;
        filter.imageHeight = c.imageHeight;
        filter.current.filmSizeFactor = c.filmSizeFactor;
        const bool upright = c.imageHeight > c.imageWidth;
        const int cropWidth = int(400.0f * c.filmSizeFactor), cropHeight = int(300.0f * c.filmSizeFactor);
        const std::vector<unsigned char> expected =
            Corner(Expected(cropWidth, cropHeight, c.rectangleWidth, c.rectangleHeight), c.rectangleWidth, c.imageWidth,
                   c.imageHeight, upright);
        for (int threads : {1, 2, 8})
        {
            SCOPED_TRACE(threads);
            gSetRowThreadCount(threads);
            gImageGray<unsigned char> grain;
            filter.ResampleGrain(grain, filter.current, 1.0f);
            ASSERT_EQ(grain.GetWidth(), c.imageWidth);
            ASSERT_EQ(grain.GetHeight(), c.imageHeight);
            EXPECT_TRUE(PixelsOf(grain) == expected);
        }
    }
}

// A batch update makes the full-size grain just before the render; leaving
// preview mode then takes it as it is (only its mean again) when it was made
// from the same sample, film size and image size, and resamples otherwise.
TEST_F(GrainEnlargement, LeavingPreviewModeReusesAMatchingFullSizeGrain)
{
    filter.imageWidth = 900;
    filter.imageHeight = 600;
    filter.ResampleGrain(filter.fullGrain, filter.current, 1.0f); // what the batch update does
    const std::vector<unsigned char> made = PixelsOf(filter.fullGrain);
    // Pixels the test changes behind the filter's back show whether the
    // sample was read again.
    FillSample(200);
    filter.current.grainMean = 0;

    filter.SetPreviewMode(false);
    EXPECT_TRUE(PixelsOf(filter.fullGrain) == made);
    EXPECT_EQ(filter.current.grainMean, TruncatedMean(made));
    filter.SetPreviewMode(true);
    EXPECT_FALSE(filter.fullGrain.IsValid());

    struct Change
    {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"another image size", [&] { filter.imageHeight = 610; }},
        {"another film size", [&] { filter.current.filmSizeFactor = 0.9f; }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        FillSample(100);
        filter.ResampleGrain(filter.fullGrain, filter.current, 1.0f);
        FillSample(200);
        change.apply();
        filter.SetPreviewMode(false);
        EXPECT_EQ(filter.fullGrain.GetRow(0)[0], 200); // made again from the changed sample
        EXPECT_EQ(filter.current.grainMean, 200);
        filter.SetPreviewMode(true);
    }
}

} // namespace
