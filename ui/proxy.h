#pragma once

// The preview: the image the pipeline's worker rendered, centred over black,
// panned by dragging with the left mouse button while a zoom other than "Zoom
// Fit" is chosen. The container is what the main window lays out.
//
// The preview reads the pipeline's preview image only between
// LockPreviewImage and UnlockPreviewImage, and never draws into it: the
// "WORKING" notice is drawn over a copy, on the screen only, and stays there
// until the window tells the preview that the work has ended.

#include <wx/control.h>
#include <wx/panel.h>

class wxDC;
class wxFont;

class CProxy : public wxControl
{
public:
    CProxy();
    CProxy(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = 0, const wxString& name = "control");
    ~CProxy() override;

    // True while the zoom is "Zoom Fit"; panning is refused then.
    void SetFitMode(bool fit)
    {
        fitMode = fit;
    }
    bool IsFitMode() const
    {
        return fitMode;
    }
    bool IsPanning() const
    {
        return panning;
    }

    // The next paint draws the "WORKING" notice once.
    void ShowWorking();
    // The work the notice announced has ended: a notice still waiting for
    // its paint is dropped, one on the screen is painted over.
    void EndWorking();
    // Whether the notice is on the screen or the next paint draws it.
    bool IsWorkingShown() const
    {
        return working || workingOnScreen;
    }

    // The two ways of painting; dc is the window's (or any) device context.
    void DrawPreview(wxDC& dc);
    void DrawWorking(wxDC& dc);

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void EndPan(bool settle);

    bool fitMode = true;
    bool panning = false;
    bool working = false;
    bool workingOnScreen = false; // the last paint drew the notice
    int lastPoint[2] = {0, 0};    // pointer at the previous pan step, in source pixels
    int imageOffset[2] = {0, 0};  // where the preview image was last drawn
    wxFont* overlayFont = nullptr;

    wxDECLARE_DYNAMIC_CLASS(CProxy);
    wxDECLARE_EVENT_TABLE();
};

class CProxyContainer : public wxPanel
{
public:
    CProxyContainer() = default;
    CProxyContainer(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    CProxy* GetProxy() const
    {
        return proxy;
    }

private:
    CProxy* proxy = nullptr; // owned by the panel as its child

    wxDECLARE_DYNAMIC_CLASS(CProxyContainer);
    wxDECLARE_EVENT_TABLE();
};

// A grey strip; registered by class name, created by nothing yet.
class CRuler : public wxControl
{
public:
    CRuler() = default;

private:
    void OnPaint(wxPaintEvent& event);

    wxDECLARE_DYNAMIC_CLASS(CRuler);
    wxDECLARE_EVENT_TABLE();
};
