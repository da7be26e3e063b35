#pragma once

// The tone-curve editor of the main window: the composite CDynamic holds the
// graph CDynaGraph, where the film filter's tone curve is drawn and edited with
// the mouse, the arrow and Delete keys and a popup menu, and two grey ramps
// CDynaRamp along its left and bottom edges that show the filter's tone table.
//
// The graph works on its own copy of the curve and hands every change to the
// film filter at once (gMonoline::SetToneCurve), repainting itself at once as
// well. When the filter has rebuilt its tone table the main window copies the
// filter's pending curve back (GetCurve) and calls Redraw(true), which also
// rebuilds both ramps. User-interface thread only; the ramps read the tone
// table between gMonoline::LockToneTable and UnlockToneTable.

#include "ui/dynamic_model.h"

#include <wx/control.h>

#include <memory>

class CMainDialog;
class CDynaGraph;
class CDynaRamp;
class gMonoline;
class wxImage;

// The graph's popup menu commands.
enum
{
    ID_TONE_FLATTEN = 1000,
    ID_TONE_REMOVE_NODE = 1001,
    ID_TONE_ADD_NODE = 1002
};

class CDynamic : public wxControl
{
public:
    // For creation by class name: no window and no children.
    CDynamic();
    // The name is not used: the control is always called "control".
    CDynamic(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxT("control"));
    ~CDynamic() override;

    // Takes the main window's film filter into itself, the graph and both ramps.
    void SetFilter(CMainDialog* mainWindow);
    // The same for a film filter at hand.
    void SetFilter(gMonoline* filter);
    gMonoline* GetFilter() const
    {
        return filter;
    }

    // Repaints the graph and, with rebuildRamps, rebuilds both ramps from the
    // tone table.
    void Redraw(bool rebuildRamps);
    // The film's default tone curve into the graph, applied to the film filter.
    void Reset();
    void Deselect();

    CDynaGraph* GetGraph() const
    {
        return graph;
    }
    CDynaRamp* GetLeftRamp() const
    {
        return leftRamp;
    }
    CDynaRamp* GetBottomRamp() const
    {
        return bottomRamp;
    }
    // The graph's curve, which the main window reads and replaces directly.
    gCurve& GetCurve();

private:
    void OnSize(wxSizeEvent& event);

    gMonoline* filter = nullptr; // not owned
    CDynaGraph* graph = nullptr;
    CDynaRamp* leftRamp = nullptr;
    CDynaRamp* bottomRamp = nullptr;

    wxDECLARE_DYNAMIC_CLASS(CDynamic);
    wxDECLARE_EVENT_TABLE();
};

class CDynaGraph : public wxControl
{
public:
    CDynaGraph();
    CDynaGraph(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxT("control"));
    ~CDynaGraph() override;

    void SetFilter(gMonoline* filmFilter)
    {
        filter = filmFilter;
    }
    void SetRamps(CDynaRamp* left, CDynaRamp* bottom);

    // Hands the curve to the film filter (nothing without one).
    void ApplyCurve();
    void Redraw(bool rebuildRamps);
    void Deselect();

    gCurve& GetCurve()
    {
        return model.GetCurve();
    }
    const CDynaGraphModel& GetModel() const
    {
        return model;
    }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFlatten(wxCommandEvent& event);
    void OnRemoveNode(wxCommandEvent& event);
    void OnAddNode(wxCommandEvent& event);
    void OnRemoveNodeUpdate(wxUpdateUIEvent& event);
    void OnAddNodeUpdate(wxUpdateUIEvent& event);

    void UpdateGeometry();
    void Draw(wxDC* dc);
    // Layer 0 the grid, 2 the curve and its nodes; other layers draw nothing.
    void Render(wxImage& image, int layer);
    // A changed curve goes to the film filter and shows at once.
    void CurveChanged();
    void EndDrag();

    CDynaGraphModel model;
    gMonoline* filter = nullptr;   // not owned
    CDynaRamp* leftRamp = nullptr; // siblings, not owned
    CDynaRamp* bottomRamp = nullptr;
    std::unique_ptr<wxImage> grid;

    wxDECLARE_DYNAMIC_CLASS(CDynaGraph);
    wxDECLARE_EVENT_TABLE();
};

class CDynaRamp : public wxControl
{
public:
    CDynaRamp();
    CDynaRamp(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxT("control"));
    ~CDynaRamp() override;

    void SetFilter(gMonoline* filmFilter)
    {
        filter = filmFilter;
    }
    // With rebuild the ramp is made again from the tone table at the next paint.
    void Redraw(bool rebuild);

    // The cached ramp, null until a paint has made it.
    const wxImage* GetRampImage() const
    {
        return ramp.get();
    }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void Draw(wxDC* dc);

    gMonoline* filter = nullptr; // not owned
    int width = 0;
    int height = 0;
    std::unique_ptr<wxImage> ramp;

    wxDECLARE_DYNAMIC_CLASS(CDynaRamp);
    wxDECLARE_EVENT_TABLE();
};
