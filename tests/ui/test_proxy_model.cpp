#include "ui/proxy_model.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <ostream>

namespace
{
struct OffsetCase
{
    const char* name;
    wxSize client;
    wxSize image;
    wxPoint expected;
};

// Without it the parameter is shown as the raw bytes of the record, its name
// pointer among them, and the listed test names change with every build.
void PrintTo(const OffsetCase& c, std::ostream* out)
{
    *out << c.name << ": client " << c.client.x << "x" << c.client.y << ", image " << c.image.x << "x" << c.image.y
         << ", offset (" << c.expected.x << ", " << c.expected.y << ")";
}

class ProxyOffset : public testing::TestWithParam<OffsetCase>
{
};

TEST_P(ProxyOffset, CentresOnEvenPixelsAndPinsWideImagesAtTheOrigin)
{
    const OffsetCase& c = GetParam();
    EXPECT_EQ(gProxyImageOffset(c.client, c.image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyOffset,
                         testing::Values(
                             // (803 - 400) >> 1 = 201, made even
                             OffsetCase{"OddMarginRoundsDownToEven", {803, 600}, {400, 600}, {200, 0}},
                             OffsetCase{"EvenMargin", {800, 600}, {400, 300}, {200, 150}},
                             OffsetCase{"WiderThanClient", {300, 300}, {400, 100}, {0, 100}},
                             // (-1) >> 1 is -1, pinned at 0
                             OffsetCase{"OnePixelWider", {300, 300}, {301, 301}, {0, 0}},
                             OffsetCase{"EmptyClient", {0, 0}, {10, 10}, {0, 0}}),
                         [](const testing::TestParamInfo<OffsetCase>& info) { return info.param.name; });

wxImage Filled(int width, int height, unsigned char grey)
{
    wxImage image(width, height, false);
    unsigned char* data = image.GetData();
    for (int i = 0; i < width * height * 3; ++i)
        data[i] = grey;
    return image;
}

TEST(ProxyWorkingOverlay, DrawsGreyBoxOverAHalfBlackShadow)
{
    wxImage image = Filled(400, 300, 255);
    gDrawWorkingBoxes(image);

    const int cx = 200;
    const int by = gProxyWorkingLine(300);
    EXPECT_EQ(by, 240);
    // Inside the box: grey 0.75.
    EXPECT_EQ(image.GetRed(cx, by), 191);
    EXPECT_EQ(image.GetGreen(cx - 40, by + 10), 191);
    // Shadow only (right of and below the box): white halved.
    EXPECT_NEAR(image.GetRed(cx + 52, by + 10), 128, 1);
    // Outside both boxes: untouched.
    EXPECT_EQ(image.GetRed(cx - 60, by), 255);
    EXPECT_EQ(image.GetRed(cx, by - 30), 255);
    // The rounded corner leaves the very corner pixel of the box unpainted
    // (it lies in the shadow's area only for the bottom-right corner).
    EXPECT_EQ(image.GetRed(cx - 50, by - 20), 255);
}

TEST(ProxyWorkingOverlay, SmallImageIsClippedNotOverrun)
{
    // The overlay lies mostly outside a tiny image; AGG clips it.
    wxImage image = Filled(10, 10, 0);
    gDrawWorkingBoxes(image);
    EXPECT_EQ(image.GetWidth(), 10);
    wxImage none;
    gDrawWorkingBoxes(none); // an empty image is left alone
    EXPECT_FALSE(none.IsOk());
}
} // namespace
