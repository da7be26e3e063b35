/*
 * Paints the grain graph over a cached background. Each paint copies that background, lets Render
 * add the current line and dots, and puts the result on screen, so new filter data shows at the
 * next paint without rebuilding the background.
 */
#include "ui/grain_histogram.h"

#include "engine/monoline.h"
#include "engine/pipeline_lock.h"
#include "ktl/src/ktl_util.h"
#include "ui/grain_histogram_render.h"

#include <wx/dcclient.h>
#include <wx/image.h>

wxIMPLEMENT_DYNAMIC_CLASS(CGrainHistogram, wxControl);

// No erase-background handler: the toolkit erases before each paint.
// clang-format off
wxBEGIN_EVENT_TABLE(CGrainHistogram, wxControl)
    EVT_PAINT(CGrainHistogram::OnPaint)
wxEND_EVENT_TABLE()
    // clang-format on

    CGrainHistogram::CGrainHistogram() = default;

CGrainHistogram::CGrainHistogram(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                                 const wxString&)
{
    Create(parent, id, pos, size, style, wxDefaultValidator, wxT("control"));
}

CGrainHistogram::~CGrainHistogram() = default;

void CGrainHistogram::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize client = GetClientSize();
    gMemDC memDC(&dc, wxRect(wxPoint(0, 0), client));

    // The cached picture must match the client area, so a resize drops it. At 10 pixels or less in
    // either direction none is rebuilt and painting ends early.
    if (background && background->GetSize() != client)
        background.reset();
    if (!background && client.GetWidth() > 10 && client.GetHeight() > 10)
    {
        background.reset(new wxImage(client, false));
        FillGrainBackground(*background);
    }
    if (!background)
        return;
    // This has to be a deep copy: plain wxImage assignment shares the pixel data, and the graph
    // would then be drawn into the cached background.
    wxImage picture = background->Copy();
    Render(picture);
    memDC.DrawBitmap(wxBitmap(picture), 0, 0);
}

void CGrainHistogram::Render(wxImage& image)
{
    if (!filter)
        return;
    CGrainGraphData data;
    {
        // The samples and nodes are copied under the lock and drawn without it.
        gPipeLineLock lock;
        data = CollectGrainGraphData(filter->GetGrainWeights(), filter->grainCurve);
    }
    DrawGrainGraph(image, data);
}
