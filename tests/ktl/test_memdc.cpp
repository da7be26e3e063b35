/*
 * Checks off-screen drawing contexts and a few drawing helpers by reading pixels back. A Canvas
 * stands for the window; a gMemDC or gScaledMemDC is created on it in an inner block, drawn into,
 * and copied to it when that block ends. Only then does a Snapshot show the result, which is
 * compared pixel by pixel or as rows of letters from Picture. The tests that draw are skipped when
 * there is no display.
 */
#include "ktl/src/ktl_util.h"

#include "tests/support/display.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/image.h>

#include <string>

namespace
{
const wxColour kRed(255, 0, 0);
const wxColour kBlue(0, 0, 255);
const wxColour kGreen(0, 255, 0);
const wxColour kWhite(255, 255, 255);

// A window stand-in: a white picture behind a memory device context, which the
// test can read back pixel by pixel.
class Canvas
{
public:
    Canvas(int width, int height) : m_bitmap(width, height, -1)
    {
        // A memory context can draw only while a bitmap is selected into it, and a new bitmap's
        // contents are undefined, hence the clearing to white.
        m_dc.SelectObject(m_bitmap);
        m_dc.SetBackground(*wxWHITE_BRUSH);
        m_dc.Clear();
    }

    wxDC* DC()
    {
        return &m_dc;
    }

    // The current picture; the context is reselected afterwards.
    wxImage Snapshot()
    {
        // The bitmap is taken out of the context before it is converted, as wxWidgets expects of a
        // bitmap that is used elsewhere. Without selecting it again, later drawing would have no
        // target.
        m_dc.SelectObject(wxNullBitmap);
        wxImage image = m_bitmap.ConvertToImage();
        m_dc.SelectObject(m_bitmap);
        return image;
    }

private:
    wxBitmap m_bitmap;
    // Declared after the bitmap so that it is destroyed first and lets go of the bitmap while that
    // still exists.
    wxMemoryDC m_dc;
};

wxColour PixelAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Rows of a picture as characters, to compare small pictures at a glance.
std::string Picture(const wxImage& image, int width, int height)
{
    std::string rows;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const wxColour c = PixelAt(image, x, y);
            // Any colour outside the four known ones becomes '?', so a blended or wrong pixel
            // stands out in the comparison.
            rows += c == kWhite ? '.' : c == kRed ? 'R' : c == kBlue ? 'B' : c == kGreen ? 'G' : '?';
        }
        rows += '\n';
    }
    return rows;
}
} // namespace

TEST(MemDC, PictureReachesTheTargetOnlyWhenDestroyed)
{
    SKIP_WITHOUT_DISPLAY();
    Canvas window(300, 200);
    {
        gMemDC mem(window.DC(), wxRect(0, 0, 200, 100));
        ASSERT_TRUE(mem.IsBuilt());
        EXPECT_EQ(mem.GetSize(), wxSize(200, 100));
        mem.SetBackground(wxBrush(kRed));
        mem.Clear();
        // The blue square covers x 10 to 14 and y 20 to 24; the pixel checked later, (12, 22), is
        // its centre.
        gFillSolidRect(&mem, wxRect(10, 20, 5, 5), kBlue);

        EXPECT_EQ(PixelAt(window.Snapshot(), 0, 0), kWhite) << "drawn before the copy";
    }
    const wxImage after = window.Snapshot();
    EXPECT_EQ(PixelAt(after, 0, 0), kRed);
    EXPECT_EQ(PixelAt(after, 199, 99), kRed);
    EXPECT_EQ(PixelAt(after, 12, 22), kBlue);
    // The area ends at x 199 and y 99, so this pixel and the next lie just outside it.
    EXPECT_EQ(PixelAt(after, 200, 50), kWhite);
    EXPECT_EQ(PixelAt(after, 100, 100), kWhite);
}

TEST(MemDC, PictureIsCopiedToTheAreasOwnOrigin)
{
    SKIP_WITHOUT_DISPLAY();
    Canvas window(8, 6);
    {
        gMemDC mem(window.DC(), wxRect(3, 2, 2, 3));
        mem.SetBackground(wxBrush(kRed));
        mem.Clear();
        // Drawing uses coordinates relative to the area: (0, 0) here ends up at (3, 2) on the
        // canvas, and the 2 by 3 area fills columns 3 to 4 and rows 2 to 4.
        gFillSolidRect(&mem, wxRect(0, 0, 1, 1), kBlue); // the area's top-left corner
    }
    EXPECT_EQ(Picture(window.Snapshot(), 8, 6), "........\n"
                                                "........\n"
                                                "...BR...\n"
                                                "...RR...\n"
                                                "...RR...\n"
                                                "........\n");
}

TEST(MemDC, AllZeroAreaTakesTheTargetsClippingBox)
{
    SKIP_WITHOUT_DISPLAY();
    Canvas window(40, 30);
    {
        // A default rectangle is all zeros, which asks for the clipping box; with no clipping set,
        // that is the whole canvas.
        gMemDC mem(window.DC(), wxRect());
        EXPECT_EQ(mem.GetArea(), wxRect(0, 0, 40, 30));
    }
    {
        window.DC()->SetClippingRegion(wxRect(5, 6, 10, 12));
        gMemDC mem(window.DC(), wxRect());
        EXPECT_EQ(mem.GetArea(), wxRect(5, 6, 10, 12));
        EXPECT_EQ(mem.GetSize(), wxSize(10, 12));
        window.DC()->DestroyClippingRegion();
    }
}

TEST(MemDC, AreaWithoutPixelsDrawsNothing)
{
    SKIP_WITHOUT_DISPLAY();
    Canvas window(20, 20);
    // The program runs with toolkit assertions off: a paint handler of a
    // control without size draws into the unbuilt context, and nothing happens.
    wxAssertHandler_t reporting = wxSetAssertHandler(nullptr);
    // None of these is all zeros, so none falls back to the clipping box: they lack a width, lack
    // a height, or have a negative width.
    for (const wxRect& area : {wxRect(0, 0, 0, 10), wxRect(3, 3, 10, 0), wxRect(5, 5, -4, 4)})
    {
        gMemDC mem(window.DC(), area);
        EXPECT_FALSE(mem.IsBuilt());
        // Covers the whole canvas, so drawing that got through to the target would show at (5, 5).
        gFillSolidRect(&mem, wxRect(0, 0, 20, 20), kRed);
    }
    {
        gMemDC orphan(nullptr, wxRect(0, 0, 10, 10)); // refused, not a crash
        EXPECT_FALSE(orphan.IsBuilt());
    }
    // The handler is global to the program; putting it back lets later tests report toolkit
    // assertions again.
    wxSetAssertHandler(reporting);
    EXPECT_EQ(PixelAt(window.Snapshot(), 5, 5), kWhite);
}

TEST(MemDC, ScaledPictureIsScaledBeforeTheCopy)
{
    SKIP_WITHOUT_DISPLAY();
    Canvas window(20, 20);
    {
        // The 4 by 4 picture is stretched to 8 by 12 on the target, so (7, 11) is its last pixel,
        // while column 8 and row 12 are the first ones left white.
        gScaledMemDC mem(window.DC(), wxRect(0, 0, 4, 4), 8, 12);
        mem.SetBackground(wxBrush(kBlue));
        mem.Clear();
    }
    const wxImage after = window.Snapshot();
    EXPECT_EQ(PixelAt(after, 7, 11), kBlue);
    EXPECT_EQ(PixelAt(after, 8, 5), kWhite);
    EXPECT_EQ(PixelAt(after, 3, 12), kWhite);
}

TEST(DrawingHelpers, FillSolidRectSetsExactlyItsPixelsAndSelectsNothing)
{
    SKIP_WITHOUT_DISPLAY();
    Canvas window(6, 5);
    gFillSolidRect(window.DC(), wxRect(1, 1, 3, 2), kRed);
    // The canvas never selects a brush or pen itself, so a valid one here would have been left
    // behind by the helper.
    EXPECT_FALSE(window.DC()->GetBrush().IsOk());
    EXPECT_FALSE(window.DC()->GetPen().IsOk());
    EXPECT_EQ(Picture(window.Snapshot(), 6, 5), "......\n"
                                                ".RRR..\n"
                                                ".RRR..\n"
                                                "......\n"
                                                "......\n");
}

TEST(DrawingHelpers, Draw3dRectangleKeepsEveryEdgeInsideTheRectangle)
{
    SKIP_WITHOUT_DISPLAY();
    Canvas window(8, 7);
    // The rectangle spans columns 1 to 5 and rows 1 to 4. The second colour takes the right and
    // bottom edges including both shared corners, so (5, 1) and (1, 4) are blue and the top edge
    // has only four green pixels.
    gDraw3dRectangle(window.DC(), wxRect(1, 1, 5, 4), kGreen, kBlue);
    EXPECT_FALSE(window.DC()->GetBrush().IsOk());
    EXPECT_FALSE(window.DC()->GetPen().IsOk());
    EXPECT_EQ(Picture(window.Snapshot(), 8, 7), "........\n"
                                                ".GGGGB..\n"
                                                ".G...B..\n"
                                                ".G...B..\n"
                                                ".BBBBB..\n"
                                                "........\n"
                                                "........\n");
}

TEST(DrawingHelpers, RectIsEmptyOnlyWhenAllZero)
{
    EXPECT_TRUE(gRectIsEmpty(wxRect(0, 0, 0, 0)));
    // A position other than zero is enough to make the rectangle count as not empty, even with no
    // width or height.
    EXPECT_FALSE(gRectIsEmpty(wxRect(1, 0, 0, 0)));
    EXPECT_FALSE(gRectIsEmpty(wxRect(0, 0, 0, 1)));
}
