/*
 * Compares what the grain histogram control renders into an image with the same picture built by
 * the drawing functions directly: first without a filter, then with one, then after a change of
 * intensity.
 */
#include "ui/grain_histogram.h"

#include "engine/monoline.h"
#include "tests/support/display.h"
#include "ui/grain_histogram_render.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>

#include <cstring>

namespace
{
wxImage Background(int width, int height)
{
    wxImage image(width, height, false);
    FillGrainBackground(image);
    return image;
}

// Both images must have the same size, since only the size of a sets how many bytes are compared.
bool SamePixels(const wxImage& a, const wxImage& b)
{
    return std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

TEST(GrainHistogram, DrawsTheFiltersWeightsAndNothingWithoutAFilter)
{
    SKIP_WITHOUT_DISPLAY();
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "grain");
    CGrainHistogram* graph = new CGrainHistogram(frame, wxID_ANY, wxDefaultPosition, wxSize(327, 100));
    EXPECT_EQ(graph->GetIntensity(), 100);
    EXPECT_EQ(graph->GetName(), "control");

    const wxImage background = Background(327, 100);
    wxImage picture = background.Copy();
    graph->Render(picture);
    EXPECT_TRUE(SamePixels(picture, background));

    // A film filter without a film: its weights and curve as they start.
    gMonoline filter(nullptr);
    graph->SetFilter(&filter);
    // The first Render drew nothing, so picture is still the bare background here.
    graph->Render(picture);
    wxImage expected = background.Copy();
    DrawGrainGraph(expected, CollectGrainGraphData(filter.GetGrainWeights(), filter.grainCurve));
    EXPECT_TRUE(SamePixels(picture, expected));
    // Without this check the comparison above would also hold if both had drawn nothing.
    EXPECT_FALSE(SamePixels(picture, background));

    // The stored intensity alone changes nothing on the screen.
    graph->SetIntensity(150);
    wxImage again = background.Copy();
    graph->Render(again);
    EXPECT_TRUE(SamePixels(again, picture));
    frame->Destroy();
}

// The object never gets a native window or a parent, so the test deletes it itself.
TEST(GrainHistogram, CreatedByClassNameWithoutWindow)
{
    wxObject* object = wxCreateDynamicObject("CGrainHistogram");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf(wxCLASSINFO(wxControl)));
    delete object;
}
} // namespace
