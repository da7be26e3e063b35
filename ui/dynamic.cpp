/*
 * Lets the user edit a tone curve in a graph, with grey ramps beside it. The mouse, key and menu
 * handlers pass their input to the graph's model, which holds the curve and the selection; when it
 * reports an edit, the curve goes to the film filter and the graph is repainted. The graph caches
 * its grid and each ramp its picture, and both are made again during a paint. Pointer handlers
 * bring the model's size up to date before passing it a position.
 */
#include "ui/dynamic.h"

#include "app/main_dialog.h"
#include "engine/monoline.h"
#include "ktl/src/ktl_util.h"
#include "ui/dynamic_render.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/menu.h>

#include <algorithm>

namespace
{
// The ramps' thickness along the graph's left and bottom edges.
constexpr int kRampSize = 20;
} // namespace

// Creation by class name uses the default constructors, which leave the children, the ramps and
// the filter null; many of the null tests below cover that state.
wxIMPLEMENT_DYNAMIC_CLASS(CDynamic, wxControl);
wxIMPLEMENT_DYNAMIC_CLASS(CDynaGraph, wxControl);
wxIMPLEMENT_DYNAMIC_CLASS(CDynaRamp, wxControl);

// clang-format off
wxBEGIN_EVENT_TABLE(CDynamic, wxControl)
    EVT_SIZE(CDynamic::OnSize)
wxEND_EVENT_TABLE()
    // clang-format on

    // clang-format off
wxBEGIN_EVENT_TABLE(CDynaGraph, wxControl)
    EVT_PAINT(CDynaGraph::OnPaint)
    EVT_ERASE_BACKGROUND(CDynaGraph::OnEraseBackground)
    EVT_LEFT_DOWN(CDynaGraph::OnLeftDown)
    EVT_LEFT_UP(CDynaGraph::OnLeftUp)
    EVT_MOTION(CDynaGraph::OnMotion)
    EVT_RIGHT_DOWN(CDynaGraph::OnRightDown)
    EVT_RIGHT_UP(CDynaGraph::OnRightUp)
    EVT_LEFT_DCLICK(CDynaGraph::OnLeftDClick)
    EVT_MOUSE_CAPTURE_LOST(CDynaGraph::OnCaptureLost)
    EVT_KEY_DOWN(CDynaGraph::OnKeyDown)
    EVT_MENU(ID_TONE_FLATTEN, CDynaGraph::OnFlatten)
    EVT_MENU(ID_TONE_REMOVE_NODE, CDynaGraph::OnRemoveNode)
    EVT_MENU(ID_TONE_ADD_NODE, CDynaGraph::OnAddNode)
    EVT_UPDATE_UI(ID_TONE_REMOVE_NODE, CDynaGraph::OnRemoveNodeUpdate)
    EVT_UPDATE_UI(ID_TONE_ADD_NODE, CDynaGraph::OnAddNodeUpdate)
wxEND_EVENT_TABLE()
    // clang-format on

    // clang-format off
wxBEGIN_EVENT_TABLE(CDynaRamp, wxControl)
    EVT_PAINT(CDynaRamp::OnPaint)
    EVT_ERASE_BACKGROUND(CDynaRamp::OnEraseBackground)
wxEND_EVENT_TABLE()
    // clang-format on

    // --- CDynamic ----------------------------------------------------------------

    CDynamic::CDynamic() = default;

CDynamic::CDynamic(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style, const wxString&)
{
    // The window has to exist before it can be the parent of the three controls.
    Create(parent, id, pos, size, style, wxDefaultValidator, wxT("control"));
    // The children are owned by this window, which destroys them with itself, so the raw pointers
    // are never deleted here.
    leftRamp = new CDynaRamp(this, wxID_STATIC, wxDefaultPosition, wxSize(-1, -1), wxBORDER_SUNKEN);
    // Arrow keys and Delete must reach the graph.
    graph = new CDynaGraph(this, wxID_STATIC, wxDefaultPosition, wxSize(-1, -1), wxBORDER_SUNKEN | wxWANTS_CHARS);
    bottomRamp = new CDynaRamp(this, wxID_STATIC, wxDefaultPosition, wxSize(-1, -1), wxBORDER_SUNKEN);
    // Possible only now that both ramps exist; the graph's own constructor has already called
    // Redraw without them.
    graph->SetRamps(leftRamp, bottomRamp);
}

CDynamic::~CDynamic() = default;

void CDynamic::SetFilter(CMainDialog* mainWindow)
{
    // A null main window detaches the filter from the graph and both ramps.
    SetFilter(mainWindow ? mainWindow->filmFilter : nullptr);
}

void CDynamic::SetFilter(gMonoline* filmFilter)
{
    filter = filmFilter;
    for (CDynaRamp* ramp : {leftRamp, bottomRamp})
        if (ramp)
            ramp->SetFilter(filter);
    if (graph)
        graph->SetFilter(filter);
}

void CDynamic::Redraw(bool rebuildRamps)
{
    if (graph)
        graph->Redraw(rebuildRamps);
}

void CDynamic::Reset()
{
    if (!graph || !filter)
        return;
    // The default curve must be in the graph before ApplyCurve, which sends whatever the graph
    // holds.
    filter->GetDefaultToneCurve(graph->GetCurve());
    graph->ApplyCurve();
    Redraw(true);
}

void CDynamic::Deselect()
{
    if (graph)
        graph->Deselect();
}

gCurve& CDynamic::GetCurve()
{
    // Needs a control built with its window; after the default constructor there is no graph to
    // ask.
    return graph->GetCurve();
}

void CDynamic::OnSize(wxSizeEvent&)
{
    // A size event can arrive before the children have been made.
    if (!graph)
        return;
    const wxSize client = GetClientSize();
    // Clamped so that a very small control gives no negative sizes. A client area of 300 by 200
    // gives a graph of 280 by 180 at (20, 0), a left ramp of 20 by 180 and a bottom ramp of 280 by
    // 20 at (20, 180).
    const int width = std::max(0, client.GetWidth() - kRampSize);
    const int height = std::max(0, client.GetHeight() - kRampSize);
    // The corner below the left ramp stays empty.
    leftRamp->SetSize(0, 0, kRampSize, height, wxSIZE_AUTO);
    bottomRamp->SetSize(kRampSize, height, width, kRampSize, wxSIZE_AUTO);
    graph->SetSize(kRampSize, 0, width, height, wxSIZE_AUTO);
}

// --- CDynaGraph --------------------------------------------------------------

CDynaGraph::CDynaGraph()
{
    model.GetCurve().Clear();
}

CDynaGraph::CDynaGraph(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                       const wxString&)
{
    Create(parent, id, pos, size, style, wxDefaultValidator, wxT("control"));
    UpdateGeometry();
    Redraw(false);
}

CDynaGraph::~CDynaGraph() = default;

void CDynaGraph::SetRamps(CDynaRamp* left, CDynaRamp* bottom)
{
    leftRamp = left;
    bottomRamp = bottom;
}

void CDynaGraph::ApplyCurve()
{
    if (filter)
        filter->SetToneCurve(model.GetCurve());
}

void CDynaGraph::Redraw(bool rebuildRamps)
{
    for (CDynaRamp* ramp : {leftRamp, bottomRamp})
        if (ramp)
            ramp->Redraw(rebuildRamps);
    Refresh(true);
}

void CDynaGraph::Deselect()
{
    model.Deselect();
    Redraw(true);
}

void CDynaGraph::UpdateGeometry()
{
    const wxSize size = GetClientSize();
    model.SetSize(size.GetWidth(), size.GetHeight());
}

void CDynaGraph::CurveChanged()
{
    ApplyCurve();
    // Shown at once: the film filter's answer (a new tone table) does not come
    // while the preview is switched off. The ramps follow with that answer.
    Redraw(false);
}

void CDynaGraph::EndDrag()
{
    // Both ways a drag can end, the button's release and the loss of the capture, come through
    // here.
    if (model.EndDrag())
        ApplyCurve();
}

void CDynaGraph::OnEraseBackground(wxEraseEvent&)
{
    // The paint covers the whole control.
}

void CDynaGraph::OnPaint(wxPaintEvent&)
{
    // Created even when Draw returns early, because a paint handler must make a wxPaintDC for the
    // window to count as repainted.
    wxPaintDC dc(this);
    Draw(&dc);
}

void CDynaGraph::OnLeftDown(wxMouseEvent& event)
{
    UpdateGeometry();
    if (model.LeftDown(event.GetPosition()))
    {
        // The capture keeps motion and the button's release coming while the pointer is outside
        // the graph. wxWidgets does not allow the same window to capture twice, hence the test.
        if (!HasCapture())
            CaptureMouse();
        Redraw(true);
    }
    SetFocus();
}

void CDynaGraph::OnMotion(wxMouseEvent& event)
{
    UpdateGeometry();
    if (model.Motion(event.GetPosition()))
        CurveChanged();
}

void CDynaGraph::OnLeftUp(wxMouseEvent&)
{
    // Read before EndDrag, which ends the state it asks about.
    const bool wasDragging = model.IsDragging();
    EndDrag();
    // Releasing a capture the window does not hold is an error in wxWidgets.
    if (HasCapture())
        ReleaseMouse();
    if (wasDragging)
        Redraw(false);
}

void CDynaGraph::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the mouse: the drag ends where the pointer left it.
    EndDrag();
    // The capture is already gone at this point, so there is no ReleaseMouse as in OnLeftUp.
    Redraw(false);
}

void CDynaGraph::OnLeftDClick(wxMouseEvent& event)
{
    if (HasCapture())
        ReleaseMouse();
    UpdateGeometry();
    if (model.LeftDClick(event.GetPosition()))
        ApplyCurve();
    // Repainted whether or not the curve changed, unlike in CurveChanged, which runs only for
    // edits.
    Redraw(false);
    SetFocus();
}

void CDynaGraph::OnRightDown(wxMouseEvent& event)
{
    UpdateGeometry();
    // Passed on before the menu opens, since the Add Node command carries no position of its own
    // and relies on the model for the menu's point.
    model.RightDown(event.GetPosition());

    // The title is the spectral editor's: both menus edit nodes the same way.
    wxMenu menu(_("Spectral Nodes"));
    menu.Append(ID_TONE_FLATTEN, _("Flatten"), wxEmptyString, wxITEM_NORMAL);
    menu.Append(ID_TONE_REMOVE_NODE, _("Remove Node"), wxEmptyString, wxITEM_NORMAL);
    menu.Append(ID_TONE_ADD_NODE, _("Add Node"), wxEmptyString, wxITEM_NORMAL);
    // Returns only once the menu has closed, so the menu can live on the stack.
    PopupMenu(&menu, event.GetPosition());
    Redraw(true);
}

void CDynaGraph::OnRightUp(wxMouseEvent& event)
{
    UpdateGeometry();
    model.RightUp(event.GetPosition());
    Redraw(true);
    SetFocus();
}

void CDynaGraph::OnKeyDown(wxKeyEvent& event)
{
    switch (model.KeyDown(event.GetKeyCode(), event.GetModifiers()))
    {
    case CCurveEditModel::KeyResult::Skipped:
        // Keys the model does not want go on to the default handling; consumed ones stop here
        // without a repaint.
        event.Skip();
        break;
    case CCurveEditModel::KeyResult::Consumed:
        break;
    case CCurveEditModel::KeyResult::Edited:
        CurveChanged();
        break;
    }
}

void CDynaGraph::OnFlatten(wxCommandEvent&)
{
    model.Flatten();
    CurveChanged();
}

void CDynaGraph::OnRemoveNode(wxCommandEvent&)
{
    if (model.RemoveSelectedNode())
        CurveChanged();
}

void CDynaGraph::OnAddNode(wxCommandEvent&)
{
    // The same condition that enables the menu item, asked again when the command arrives.
    if (!model.CanAddNode())
        return;
    if (model.AddNodeAtMenuPoint())
        CurveChanged();
    SetFocus();
}

void CDynaGraph::OnRemoveNodeUpdate(wxUpdateUIEvent& event)
{
    event.Enable(model.CanRemoveNode());
}

void CDynaGraph::OnAddNodeUpdate(wxUpdateUIEvent& event)
{
    event.Enable(model.CanAddNode());
}

void CDynaGraph::Draw(wxDC* dc)
{
    if (!filter)
        return;
    // Must come before the plot's size is read, as the control may have been resized since the
    // last pointer event.
    UpdateGeometry();
    const int width = model.GetPlot().GetWidth();
    const int height = model.GetPlot().GetHeight();
    if (width < 12 || height < 12)
        return;

    // Declared ahead of memDC so that it is destroyed after it: with a null dc, memDC is built on
    // this one.
    std::unique_ptr<wxClientDC> clientDC;
    if (!dc)
    {
        clientDC.reset(new wxClientDC(this));
        dc = clientDC.get();
    }
    gMemDC memDC(dc, wxRect(0, 0, width, height));

    // The grid is drawn from the image size alone, so only a resize makes it stale.
    if (grid && grid->GetSize() != wxSize(width, height))
        grid.reset();
    if (!grid)
    {
        grid.reset(new wxImage(width, height, true));
        Render(*grid, 0);
    }
    // A plain wxImage assignment shares its pixels; Copy duplicates them, which keeps the curve
    // out of the cached grid.
    wxImage picture = grid->Copy();
    Render(picture, 2);
    memDC.DrawBitmap(wxBitmap(picture), 0, 0);
}

void CDynaGraph::Render(wxImage& image, int layer)
{
    if (layer == 0)
        DrawToneGrid(image);
    else if (layer == 2)
        DrawToneCurve(image, model.GetCurve(), model.GetSelection());
}

// --- CDynaRamp ---------------------------------------------------------------

CDynaRamp::CDynaRamp() = default;

CDynaRamp::CDynaRamp(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                     const wxString&)
{
    Create(parent, id, pos, size, style, wxDefaultValidator, wxT("control"));
}

CDynaRamp::~CDynaRamp() = default;

void CDynaRamp::Redraw(bool rebuild)
{
    // Only dropped here; the next paint fills it anew. Without rebuild, that paint shows the
    // cached picture again.
    if (rebuild)
        ramp.reset();
    Refresh(true);
}

void CDynaRamp::OnEraseBackground(wxEraseEvent&)
{
    // The paint covers the whole control.
}

void CDynaRamp::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    Draw(&dc);
}

void CDynaRamp::Draw(wxDC* dc)
{
    const wxSize client = GetClientSize();
    width = client.GetWidth();
    height = client.GetHeight();
    if (!filter || width < 10 || height < 10)
        return;

    // A cached ramp of another size would not fit the control, so a resize discards it even
    // without a rebuild request.
    if (ramp && ramp->GetSize() != client)
        ramp.reset();
    if (!ramp)
    {
        ramp.reset(new wxImage(width, height, false));
        // The worker rebuilds the table under the pipeline's lock; hold it only
        // while this one ramp is filled.
        const double* table = filter->LockToneTable();
        // The table is used only between the lock and the unlock, with no way out in between; the
        // drawing below needs just the finished image.
        FillToneRamp(*ramp, table);
        filter->UnlockToneTable();
    }
    dc->DrawBitmap(wxBitmap(*ramp), 0, 0);
}
