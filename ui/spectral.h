#pragma once

// The spectral-response editor of the main window: the film filter's spectral
// curve over a background of every hue, edited with the mouse (drag a node,
// drag the whole curve, double-click to add or remove a node), the arrow and
// Delete keys and the "Spectral Nodes" popup menu.
//
// The editor works on its own copy of the curve. After every edit, and on every
// left press, release and double-click, it calls its owner's CurveEdited, which
// hands the curve to the film filter; the owner writes the film's curves back
// through GetCurve, then calls Deselect and Redraw. Without an owner the
// control paints nothing. User-interface thread only; it holds no lock.

#include "ui/spectral_model.h"
#include "ui/spectral_render.h"

#include <lcms2.h>
#include <wx/control.h>

#include <memory>

class CMainDialog;
class wxImage;

// The popup menu's commands.
enum
{
    ID_SPECTRAL_RESTORE = 1000,
    ID_SPECTRAL_FLATTEN = 1001,
    ID_SPECTRAL_FLIP = 1002,
    ID_SPECTRAL_REMOVE_NODE = 1003,
    ID_SPECTRAL_ADD_NODE = 1004
};

class CSpectral : public wxControl
{
public:
    // For creation by class name: no window.
    CSpectral();
    // The name is not used: the control is always called "control".
    CSpectral(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxT("control"));
    ~CSpectral() override;

    void SetOwner(CMainDialog* mainWindow)
    {
        owner = mainWindow;
    }
    CMainDialog* GetOwner() const
    {
        return owner;
    }

    // Repaints the whole control.
    void Redraw();
    // Clears the selection and repaints.
    void Deselect();

    // The curve as the main window and the presets read and write it; neither
    // repaints nor calls back.
    gCurve& GetCurve()
    {
        return model.GetCurve();
    }
    void ClearNodes();
    int AddNode(double x, double y);
    int GetNodeCount() const;
    // 0.0 for an index out of range.
    double GetNodeX(int index) const;
    double GetNodeY(int index) const;

    int GetSelectedNode() const
    {
        return model.GetSelection();
    }
    const CSpectralModel& GetModel() const
    {
        return model;
    }

private:
    void Init();

    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnRestoreFilmData(wxCommandEvent& event);
    void OnFlatten(wxCommandEvent& event);
    void OnFlip(wxCommandEvent& event);
    void OnRemoveNode(wxCommandEvent& event);
    void OnAddNode(wxCommandEvent& event);
    void OnRemoveNodeUpdate(wxUpdateUIEvent& event);
    void OnAddNodeUpdate(wxUpdateUIEvent& event);

    void UpdateGeometry();
    // The paint body; without a device context it paints on a client one.
    void Draw(wxDC* dc);
    // Layer 0 (decorations, into the cached background) or 1 (curve and nodes).
    void Render(wxImage& image, int layer);
    void MakeColourTransform();
    void ReleaseMouseCapture();
    void NotifyCurveEdited();
    void NotifyNodeSelected();

    CMainDialog* owner = nullptr; // not owned
    CSpectralModel model;
    std::unique_ptr<wxImage> background;
    cmsHTRANSFORM colourTransform = nullptr;
    cmsHPROFILE displayProfile = nullptr;
    cmsHPROFILE labProfile = nullptr;
    bool transformMade = false; // tried once, at the first paint with an owner
    CSpectralProbe probe;

    wxDECLARE_DYNAMIC_CLASS(CSpectral);
    wxDECLARE_EVENT_TABLE();
};
