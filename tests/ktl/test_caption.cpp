// The caption bar painted into a picture (under Xvfb): frame, border, inner
// area and caption text.

#include "ktl/src/ktl_caption.h"

#include "tests/support/display.h"

#include <gtest/gtest.h>

#include <ostream>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <memory>
#include <string>

namespace
{
// The colours differ pairwise, so a pixel can be identified by exact comparison. White is both the
// page colour and the light edge colour: inside the control it means a light edge, outside it
// means untouched.
const wxColour kOuter(255, 0, 0);
const wxColour kInner(0, 0, 255);
const wxColour kText(0, 255, 0);
const wxColour kWhite(255, 255, 255);
const wxColour kGrey(128, 128, 128); // the second edge colour

// A hidden frame holding one caption bar of the given size.
class CaptionFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "caption test");
    }
    void TearDown() override
    {
        // The pointer is still null if SetUp left before creating the frame, and TearDown runs
        // even then. Destroying the frame also disposes of its child windows, so no test deletes a
        // caption.
        if (frame)
            frame->Destroy();
    }

    // A border of 0 skips Configure altogether, because Configure takes 0 as "not given" and keeps
    // the present width.
    CGCaption* MakeCaption(int width, int height, int style, int border, const wxString& text = wxString())
    {
        auto* caption = new CGCaption(frame, wxRect(0, 0, width, height), text, style);
        caption->SetColours(kOuter, kInner, kText);
        if (border != 0)
            caption->Configure(border, nullptr, nullptr, nullptr);
        return caption;
    }

    // Paints the caption onto a white picture of its size (plus a margin).
    static wxImage Paint(CGCaption* caption, int width, int height)
    {
        // The four spare columns and rows lie to the right and at the bottom, where painting
        // beyond the control would show up.
        wxBitmap bitmap(width + 4, height + 4, -1);
        {
            // The device context has to release the bitmap before the bitmap is converted, hence
            // the inner block.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            caption->PaintTo(dc);
        }
        return bitmap.ConvertToImage();
    }

    static wxColour At(const wxImage& image, int x, int y)
    {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }

    // The colours met walking in from the left edge, one letter per pixel:
    // W white, G grey, R outer, B inner.
    static std::string FromLeft(const wxImage& image, int y, int pixels)
    {
        std::string walk;
        for (int x = 0; x < pixels; ++x)
            walk += Letter(At(image, x, y));
        return walk;
    }
    static std::string FromTop(const wxImage& image, int x, int pixels)
    {
        std::string walk;
        for (int y = 0; y < pixels; ++y)
            walk += Letter(At(image, x, y));
        return walk;
    }
    static char Letter(const wxColour& c)
    {
        // A blended or unexpected colour becomes '?', so a failing comparison shows at which pixel
        // it occurred.
        return c == kWhite ? 'W' : c == kGrey ? 'G' : c == kOuter ? 'R' : c == kInner ? 'B' : c == kText ? 'T' : '?';
    }

    wxFrame* frame = nullptr;
};

struct FrameCase
{
    // Also used as the suffix of the test name, so it has to be unique and made of characters that
    // are valid there.
    const char* name;
    int style;
    int border;
    const char* fromEdge; // the first pixels from the left and from the top
};

// Cases print as their names, so that test names stay the same between builds.
void PrintTo(const FrameCase& c, std::ostream* out)
{
    *out << c.name;
}

// Kept apart from CaptionFixture so that the TEST_F tests can use the fixture without needing a
// parameter.
class CaptionFrame : public CaptionFixture, public testing::WithParamInterface<FrameCase>
{
};
} // namespace

TEST_P(CaptionFrame, DrawsFrameBorderAndInnerArea)
{
    const FrameCase& c = GetParam();
    CGCaption* caption = MakeCaption(60, 24, c.style, c.border);
    // The coordinates below assume exactly this size; if the toolkit chose another one, the pixel
    // checks would mean nothing.
    ASSERT_EQ(wxSize(60, 24), caption->GetClientSize());
    const wxImage image = Paint(caption, 60, 24);
    // The length of the expected string sets how far to walk, so a case can look just deep enough
    // to reach the inner area.
    const int n = static_cast<int>(std::string(c.fromEdge).size());
    // Row 12 and column 30 run through the middle of the 60 by 24 control, so each walk meets one
    // edge and no corner.
    EXPECT_EQ(c.fromEdge, FromLeft(image, 12, n));
    EXPECT_EQ(c.fromEdge, FromTop(image, 30, n));
    EXPECT_EQ('B', Letter(At(image, 30, 12)));
    // The control covers columns 0 to 59; column 61 lies in the spare margin.
    EXPECT_EQ('W', Letter(At(image, 61, 12))); // nothing beyond the control
}

// A sunken frame takes one pixel (G) and a double one two (W, G). With a frame, the red band in
// these cases is one pixel narrower than the border width: sunken with 3 gives G and two R, double
// with 2 gives W, G and one R. Without a frame the full width is red.
INSTANTIATE_TEST_SUITE_P(Styles, CaptionFrame,
                         testing::Values(FrameCase{"NoFrameNoBorder", 0, 0, "BBBB"},
                                         FrameCase{"NoFrameWithBorder", 0, 2, "RRBB"},
                                         FrameCase{"SunkenNoBorder", gCAPTION_FRAME_SUNKEN, 0, "GBBB"},
                                         FrameCase{"SunkenWithBorder", gCAPTION_FRAME_SUNKEN, 3, "GRRBB"},
                                         FrameCase{"DoubleNoBorder", gCAPTION_FRAME_3D, 0, "WGBB"},
                                         FrameCase{"DoubleWithBorder", gCAPTION_FRAME_3D, 2, "WGRBBB"}),
                         [](const testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

TEST_F(CaptionFixture, SunkenFrameIsLightAtTheBottomRight)
{
    CGCaption* caption = MakeCaption(40, 20, gCAPTION_FRAME_SUNKEN, 0);
    const wxImage image = Paint(caption, 40, 20);
    // Column 39 and row 19 are the last ones of the 40 by 20 control. The inner colour at (38, 18)
    // shows that the light edge is one pixel wide.
    EXPECT_EQ('W', Letter(At(image, 39, 10)));
    EXPECT_EQ('W', Letter(At(image, 20, 19)));
    EXPECT_EQ('B', Letter(At(image, 38, 18)));
}

TEST_F(CaptionFixture, CaptionTextSitsLeftInTheMiddle)
{
    CGCaption* caption = MakeCaption(160, 30, 0, 0, "Mezzotone");
    const wxImage image = Paint(caption, 160, 30);
    int textPixels = 0;
    // The start values lie outside the picture, so the first text pixel replaces them.
    int minX = 1000;
    int minY = 1000;
    int maxY = -1;
    // Style 0 and border 0 leave just the inner area and the text, so each pixel of another colour
    // belongs to a glyph, its smoothed edges included.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 160; ++x)
            if (At(image, x, y) != kInner)
            {
                ++textPixels;
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    // Must stop the test: without text pixels minX would still be 1000, and the lookup further
    // down would read outside the picture.
    ASSERT_GT(textPixels, 20);
    EXPECT_GE(minX, 8);
    EXPECT_LT(minX, 20);
    // Centred vertically within a pixel or two of the glyphs' extent.
    EXPECT_LE(std::abs((minY + maxY) / 2 - 15), 4);

    // A pointer to an empty string clears the caption, whereas a null pointer keeps it.
    const wxString none;
    caption->SetCaption(&none, nullptr);
    EXPECT_TRUE(caption->GetCaption().empty());
    const wxImage blank = Paint(caption, 160, 30);
    EXPECT_EQ('B', Letter(At(blank, minX + 2, 15)));
    for (int x = 0; x < 160; ++x)
        ASSERT_EQ(kInner, At(blank, x, 15)) << x;
}

TEST_F(CaptionFixture, ControlWithoutSizePaintsNothing)
{
    // Frame, border and text are all requested, so each of them would have something to draw if
    // the empty size were not respected.
    CGCaption* caption = MakeCaption(0, 0, gCAPTION_FRAME_3D, 2, "hidden");
    if (caption->GetClientSize() != wxSize(0, 0))
        GTEST_SKIP() << "the toolkit gave the control a size";
    // The picture is 12 by 12, the 8 asked for plus the margin, and all of it has to stay white.
    const wxImage image = Paint(caption, 8, 8);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(kWhite, At(image, x, y));
}

TEST_F(CaptionFixture, CreateAndConfigureKeepWhatIsNotGiven)
{
    CGCaption* plain = MakeCaption(50, 20, 4, 0, "first"); // no frame bit: style stays 0
    EXPECT_EQ(0, plain->GetFrameStyle());
    EXPECT_EQ("first", plain->GetCaption());
    EXPECT_EQ("control", plain->GetName());

    CGCaption* framed = MakeCaption(50, 20, gCAPTION_FRAME_SUNKEN, 0);
    EXPECT_EQ(gCAPTION_FRAME_SUNKEN, framed->GetFrameStyle());

    const wxString second = "second";
    plain->Configure(4, nullptr, &second, nullptr);
    EXPECT_EQ(4, plain->GetBorderWidth());
    EXPECT_EQ("second", plain->GetCaption());
    const wxFont big(wxFontInfo(20));
    // Border 0 and null pointers mean "leave as it is": the width stays 4 and the text stays
    // "second" while the font changes.
    plain->Configure(0, &big, nullptr, nullptr);
    EXPECT_EQ(4, plain->GetBorderWidth());
    EXPECT_EQ("second", plain->GetCaption());
    EXPECT_EQ(20, plain->GetFont().GetPointSize());

    plain->SetCaption(nullptr, nullptr);
    EXPECT_EQ("second", plain->GetCaption());
    wxMemoryDC dc;
    // Without a picture DrawBitmap reports false. No bitmap is selected into the context, so the
    // return value is what counts here.
    EXPECT_FALSE(plain->DrawBitmap(dc, wxRect(0, 0, 50, 20)));
    const wxBitmap picture(4, 4, -1);
    // Null text beside a real picture sets the picture alone, after which DrawBitmap reports true.
    plain->SetCaption(nullptr, &picture);
    EXPECT_TRUE(plain->DrawBitmap(dc, wxRect(0, 0, 50, 20)));
}
