// The pipeline's state operations, without its worker thread: view geometry,
// panning, coordinates, switches and source images.

#include "test_pipeline_support.h"

#include <cmath>

using namespace enginetest;

namespace
{
// Drives the pipeline's calls directly on the test's own thread. No test here calls StartWorker,
// so no pass runs in between, each result can be read straight after the call, and TearDown
// deletes the object without stopping a thread first. The tests set a source and a view, then
// compare the visible rectangle, the zoom or converted points with sizes worked out by hand, or
// check what filters and the event recorder were told.
class PipeLineState : public PipeLineFixture
{
protected:
    void SetSource(int width, int height)
    {
        pipeLine->SetSourceImage(MakeColourImage(width, height));
    }
    // The old object must go first: its destruction clears the process-wide pointer, so the new
    // one is registered afterwards. Replacing the member as well lets TearDown delete the new
    // object.
    void Recreate()
    {
        delete pipeLine;
        pipeLine = new gPipeLine(&events);
        gSetPipeLine(pipeLine);
    }
};

// One requested view and its result. A zoom of 0 asks for a fit; view and proxy are in window
// pixels, visible is in source pixels.
struct ViewCase
{
    const char* name;
    int sourceWidth, sourceHeight;
    float zoom;
    wxSize view;
    wxSize proxy;
    wxRect visible;
    float expectedZoom;
};

TEST_F(PipeLineState, SetViewComputesProxyVisibleRectangleAndZoom)
{
    // A fit takes the smaller of the two ratios: for the portrait, 800 / 3000 = 0.27 and 600 /
    // 4000 = 0.15 give 0.15, hence a proxy of 450 x 600. At 100 % the rectangle is centred, (4000
    // - 800) / 2 = 1600 and (3000 - 600) / 2 = 1200, and an image smaller than the view shrinks
    // the proxy to its own size.
    const ViewCase cases[] = {
        {"fit landscape", 4000, 3000, 0.0f, {800, 600}, {800, 600}, {0, 0, 4000, 3000}, 0.2f},
        {"fit portrait", 3000, 4000, 0.0f, {800, 600}, {450, 600}, {0, 0, 3000, 4000}, 0.15f},
        {"fit panorama", 4000, 1000, 0.0f, {800, 600}, {800, 200}, {0, 0, 4000, 1000}, 0.2f},
        {"100 % centred", 4000, 3000, 1.0f, {800, 600}, {800, 600}, {1600, 1200, 800, 600}, 1.0f},
        {"100 % of a small image", 500, 400, 1.0f, {800, 600}, {500, 400}, {0, 0, 500, 400}, 1.0f},
    };
    for (const ViewCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Recreate(); // every case starts with no visible rectangle
        SetSource(c.sourceWidth, c.sourceHeight);
        pipeLine->SetView(c.zoom, c.view, false);
        EXPECT_EQ(pipeLine->GetVisibleRect(), c.visible);
        EXPECT_FLOAT_EQ(pipeLine->GetZoom(), c.expectedZoom);
        int point[2] = {c.proxy.GetWidth(), c.proxy.GetHeight()};
        // The proxy's far corner maps onto the visible rectangle's size.
        pipeLine->WindowToImage(point);
        // The result is relative to the visible rectangle: in the centred case 800 gives 800, not
        // 1600 + 800. The tolerance of 1 allows for a quotient just under the whole number being
        // truncated.
        EXPECT_NEAR(point[0], c.visible.width, 1);
        EXPECT_NEAR(point[1], c.visible.height, 1);
    }
}

TEST_F(PipeLineState, ZoomKeepsTheCentreAndStaysInsideTheImage)
{
    SetSource(4000, 3000);
    pipeLine->SetView(1.0f, wxSize(800, 600), false); // centred: (1600, 1200)
    pipeLine->SetView(0.5f, wxSize(800, 600), false); // shows 1600 x 1200 around the same centre
    // The centre stays at (2000, 1500); half of 1600 x 1200 taken off it gives (1200, 900).
    EXPECT_EQ(pipeLine->GetVisibleRect(), wxRect(1200, 900, 1600, 1200));
    // Pan counts in source pixels, so at zoom 0.5 this delta lands exactly on (0, 0).
    const int toCorner[2] = {-1200, -900};
    pipeLine->Pan(toCorner);
    pipeLine->SetView(0.25f, wxSize(800, 600), false); // would start left of the image: clamped
    // The centre is now (800, 600), so a width of 3200 would start at 800 - 1600 = -800; the start
    // is moved to 0 and the size kept.
    EXPECT_EQ(pipeLine->GetVisibleRect(), wxRect(0, 0, 3200, 2400));
}

TEST_F(PipeLineState, ViewBeforeAnySourceDividesByNothing)
{
    pipeLine->SetView(0.0f, wxSize(800, 600), false);
    EXPECT_TRUE(std::isfinite(pipeLine->GetZoom()));
    // The zoom is a divisor in WindowToImage, so it must stay above 0 even with no image to fit.
    EXPECT_GT(pipeLine->GetZoom(), 0.0f);
    int point[2] = {10, 7};
    pipeLine->WindowToImage(point);
    // An unchanged point corresponds to a zoom of 1.
    EXPECT_EQ(point[0], 10);
    EXPECT_EQ(point[1], 7);
}

TEST_F(PipeLineState, WindowToImageTruncatesInSinglePrecision)
{
    SetSource(4000, 3000);
    pipeLine->SetView(0.3f, wxSize(800, 600), false);
    int point[2] = {10, 7};
    pipeLine->WindowToImage(point);
    // 10 / 0.3 = 33.3 becomes 33, and 7 / 0.3 = 23.3 becomes 23.
    EXPECT_EQ(point[0], 33);
    EXPECT_EQ(point[1], 23);
}

TEST_F(PipeLineState, PanMovesOnlyWithinTheImage)
{
    SetSource(1000, 800);
    pipeLine->SetView(1.0f, wxSize(200, 100), false);
    const wxRect start = pipeLine->GetVisibleRect(); // (400, 350, 200, 100)

    struct PanCase
    {
        const char* name;
        int dx, dy;
        int expectedX, expectedY;
    };
    // The cases share one pipeline and build on each other, so their order matters. A step that
    // would leave the image is dropped whole, not shortened: from x = 403, -404 changes nothing
    // while -403 reaches 0. The lowest y is 800 - 100 = 700.
    const PanCase cases[] = {
        {"right by 3", 3, 0, start.x + 3, start.y},
        {"past the left edge is ignored", -(start.x + 4), 0, start.x + 3, start.y},
        {"to the left edge", -(start.x + 3), 0, 0, start.y},
        {"past the bottom is ignored", 0, 800 - start.y - 100 + 1, 0, start.y},
        {"to the bottom", 0, 800 - start.y - 100, 0, 700},
        {"a huge delta does not wrap", 2147483000, 0, 0, 700},
    };
    for (const PanCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int delta[2] = {c.dx, c.dy};
        pipeLine->Pan(delta);
        EXPECT_EQ(pipeLine->GetVisibleRect().x, c.expectedX);
        EXPECT_EQ(pipeLine->GetVisibleRect().y, c.expectedY);
    }
}

TEST_F(PipeLineState, SwitchesInformFiltersOnlyOnChange)
{
    struct CountingFilter : gFilterPlugin
    {
        CountingFilter() : gFilterPlugin(nullptr)
        {
        }
        void OnSplitView(bool) override
        {
            split++;
        }
        void OnPreviewEnabled(bool) override
        {
            enabled++;
        }
        void OnViewChanged(float zoom, wxSize) override
        {
            zooms.push_back(zoom);
        }
        void SetPreviewMode(bool) override
        {
            modes++;
        }
        int split = 0, enabled = 0, modes = 0;
        std::vector<float> zooms;
    };
    // The pointer is kept so that the counters can be read after the filter is added.
    auto* filter = new CountingFilter;
    pipeLine->AddFilter(filter);

    // Each switch is first moved off its initial value, then set to the same value again, which
    // must not reach the filter.
    pipeLine->SetSplitView(true);
    pipeLine->SetSplitView(true);
    pipeLine->SetPreviewEnabled(false);
    pipeLine->SetPreviewEnabled(false);
    pipeLine->SetPreviewMode(false);
    pipeLine->SetPreviewMode(false);
    pipeLine->SetPreviewMode(true);
    pipeLine->SetView(0.0f, wxSize(300, 200), false); // the requested zoom is passed on

    EXPECT_EQ(filter->split, 1);
    EXPECT_EQ(filter->enabled, 1);
    // Preview mode starts on, so false and the later true are changes and the repeated false is
    // not.
    EXPECT_EQ(filter->modes, 2);
    // Stops the test before an empty list is indexed.
    ASSERT_EQ(filter->zooms.size(), 1u);
    EXPECT_EQ(filter->zooms[0], 0.0f);
    EXPECT_TRUE(pipeLine->IsSplitView());
    EXPECT_FALSE(pipeLine->IsPreviewEnabled());
}

TEST_F(PipeLineState, EndInteractionWithoutBeginChangesNothing)
{
    pipeLine->EndInteraction();
    EXPECT_FALSE(pipeLine->IsInteracting());
    // Had the unmatched end been counted as -1, this begin would only bring the count back to 0
    // and no interaction would show.
    pipeLine->BeginInteraction();
    EXPECT_TRUE(pipeLine->IsInteracting());
    pipeLine->EndInteraction();
    EXPECT_FALSE(pipeLine->IsInteracting());
}

TEST_F(PipeLineState, SourceImageSizeAndTransforms)
{
    // Starting at -1 shows that GetImageSize writes 0 even when it returns false.
    int width = -1, height = -1;
    EXPECT_FALSE(pipeLine->GetImageSize(&width, &height));
    EXPECT_EQ(width, 0);

    struct SourceCase
    {
        const char* name;
        gImage* image;
    };
    const SourceCase cases[] = {
        {"8-bit colour", MakeColourImage(30, 20)},
        {"16-bit grey without a profile", MakeGrey16Image(30, 20, 0x1234)},
    };
    for (const SourceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        pipeLine->SetSourceImage(c.image);
        EXPECT_TRUE(pipeLine->GetImageSize(&width, &height));
        EXPECT_EQ(width, 30);
        EXPECT_EQ(height, 20);
        // An image without a profile is taken as sRGB (grey: sRGB's grey).
        EXPECT_NE(pipeLine->GetInputTransform(), nullptr);
        EXPECT_NE(pipeLine->GetDisplayTransform(), nullptr);
        ASSERT_NE(pipeLine->GetProxy(), nullptr);
        // The proxy keeps the source's pixel size: 4 bytes for the colour image, 2 for the grey
        // one.
        EXPECT_EQ(pipeLine->GetProxy()->GetBytesPerPixel(), c.image->GetBytesPerPixel());
        EXPECT_TRUE(pipeLine->IsDirty());
    }

    // A null source drops the previous image, and its size and input transform with it.
    pipeLine->SetSourceImage(nullptr);
    EXPECT_FALSE(pipeLine->GetImageSize(&width, &height));
    EXPECT_EQ(pipeLine->GetInputTransform(), nullptr);
}

TEST_F(PipeLineState, UnsupportedPixelSizeIsRefusedWithAMessage)
{
    // Static so that the lambda can use it without a capture; it outlives the test, so it is
    // emptied before use.
    static std::vector<std::string> messages;
    messages.clear();
    const gEngineMessageSink previous = gSetEngineMessageSink(
        [](const wxString& text, const wxString& title) { messages.push_back((title + ": " + text).ToStdString()); });

    auto* rgb = new gImageColor<gRGB8>; // 3 bytes per pixel: not rendered
    rgb->Create(4, 4);
    pipeLine->SetSourceImage(rgb);
    // Restored before the assertions, because a failing ASSERT leaves the test at once.
    gSetEngineMessageSink(previous);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Message: Invalid image format");
    int width = 0, height = 0;
    EXPECT_FALSE(pipeLine->GetImageSize(&width, &height));
    EXPECT_EQ(pipeLine->GetFullImage(), nullptr);
}

TEST_F(PipeLineState, StatusTextIsStoredAndAnnounced)
{
    pipeLine->SetStatusText("Load grain...");
    wxString text;
    pipeLine->GetStatusText(&text);
    EXPECT_EQ(text, "Load grain...");
    // The recorder reads the pipeline's text while the event is being queued, so this match also
    // proves that the text is stored before it is announced.
    EXPECT_EQ(events.Count("status:Load grain..."), 1);
}

TEST_F(PipeLineState, DestructionClearsTheProcessWidePointer)
{
    // Without this check, a pointer that was never set would also pass TearDown's test for null.
    ASSERT_EQ(gGetPipeLine(), pipeLine);
    // TearDown deletes it and checks the pointer.
}
} // namespace
