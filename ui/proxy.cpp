/*
 * Paints the pipeline's preview image into a control and turns left-button drags into pan steps
 * for the pipeline. OnPaint chooses between DrawWorking, for one paint after ShowWorking, and
 * DrawPreview; both reach the image through LockedPreview, which unlocks it on each way out. A
 * drag runs from OnLeftDown through OnMotion to EndPan, and the panning flag ties one
 * EndInteraction to the BeginInteraction that started it.
 */
#include "ui/proxy.h"

#include "engine/pipeline.h"
#include "ktl/src/ktl_util.h"
#include "ui/proxy_model.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/utils.h>

namespace
{
// Waits briefly after a pan before the full re-render, so that the last
// quick frames are not thrown away at once.
const int kSettleAfterPanMs = 50;

void PaintBlack(wxDC& dc, int width, int height)
{
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(0, 0, width, height);
}

// The preview image locked for one scope; null when there is none.
class LockedPreview
{
public:
    // Needs a non-null pipeLine: both drawing methods test theirs before they build this object.
    explicit LockedPreview(gPipeLine* pipeLine) : pipeLine(pipeLine), image(pipeLine->LockPreviewImage())
    {
    }
    ~LockedPreview()
    {
        // Runs even when the lock gave no image, so lock and unlock calls stay paired.
        pipeLine->UnlockPreviewImage();
    }
    LockedPreview(const LockedPreview&) = delete;
    LockedPreview& operator=(const LockedPreview&) = delete;

    const wxImage* Get() const
    {
        return image && image->IsOk() ? image : nullptr;
    }

private:
    gPipeLine* pipeLine;
    const wxImage* image;
};
} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CProxy, wxControl);

wxBEGIN_EVENT_TABLE(CProxy, wxControl) EVT_PAINT(CProxy::OnPaint) EVT_ERASE_BACKGROUND(CProxy::OnEraseBackground)
    EVT_LEFT_DOWN(CProxy::OnLeftDown) EVT_LEFT_UP(CProxy::OnLeftUp) EVT_MOTION(CProxy::OnMotion)
        EVT_MOUSE_CAPTURE_LOST(CProxy::OnCaptureLost) wxEND_EVENT_TABLE()

            CProxy::CProxy() = default;

CProxy::CProxy(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style, const wxString&)
{
    wxControl::Create(parent, id, pos, size, style, wxDefaultValidator, "control");
    overlayFont = new wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                             wxFONTENCODING_DEFAULT);
}

CProxy::~CProxy()
{
    delete overlayFont;
}

void CProxy::ShowWorking()
{
    working = true;
    Refresh(true);
}

void CProxy::EndWorking()
{
    working = false;
    // A notice not yet painted needs no refresh, because the pending paint now goes to
    // DrawPreview. One already drawn does, and workingOnScreen stays true until DrawPreview runs.
    if (workingOnScreen)
        Refresh(false);
}

void CProxy::OnPaint(wxPaintEvent&)
{
    // wxWidgets requires a paint handler to create this object even if nothing gets drawn;
    // otherwise the area can stay invalid.
    wxPaintDC dc(this);
    if (working)
    {
        // Cleared before drawing, so the following paint shows the preview again unless
        // ShowWorking is called in between.
        working = false;
        DrawWorking(dc);
    }
    else
    {
        DrawPreview(dc);
    }
}

void CProxy::OnEraseBackground(wxEraseEvent&)
{
    // The paint covers the whole area; erasing first would flicker.
}

void CProxy::DrawPreview(wxDC& dc)
{
    workingOnScreen = false;
    gPipeLine* pipeLine = gGetPipeLine();
    if (!pipeLine)
        return;
    const wxSize client = GetClientSize();
    gMemDC memory(&dc, wxRect(0, 0, client.GetWidth(), client.GetHeight()));
    if (!memory.IsBuilt())
        return;
    PaintBlack(memory, client.GetWidth(), client.GetHeight());

    // Declared after memory and so destroyed before it. With no image the area stays black.
    LockedPreview preview(pipeLine);
    if (const wxImage* image = preview.Get())
    {
        const wxPoint offset = gProxyImageOffset(client, image->GetSize());
        imageOffset[0] = offset.x;
        imageOffset[1] = offset.y;
        memory.DrawBitmap(wxBitmap(*image), offset.x, offset.y, false);
    }
}

void CProxy::DrawWorking(wxDC& dc)
{
    const wxSize client = GetClientSize();
    gMemDC memory(&dc, wxRect(0, 0, client.GetWidth(), client.GetHeight()));
    if (!memory.IsBuilt())
        return;
    PaintBlack(memory, client.GetWidth(), client.GetHeight());

    gPipeLine* pipeLine = gGetPipeLine();
    if (!pipeLine)
        return;

    // Copy duplicates the pixels, so the boxes are drawn into overlaid alone, and the inner scope
    // holds the lock just for the copying.
    wxImage overlaid;
    {
        LockedPreview preview(pipeLine);
        if (const wxImage* image = preview.Get())
            overlaid = image->Copy();
    }
    if (!overlaid.IsOk())
        return;

    // Set past the early returns, so it marks a notice that is really being drawn and that
    // EndWorking must paint over.
    workingOnScreen = true;
    gDrawWorkingBoxes(overlaid);
    const wxPoint offset = gProxyImageOffset(client, overlaid.GetSize());
    memory.DrawBitmap(wxBitmap(overlaid), offset.x, offset.y, false);

    if (overlayFont)
        memory.SetFont(*overlayFont);
    memory.SetTextForeground(wxColour(0, 0, 32, 255));
    const wxString text = "WORKING";
    wxCoord textWidth = 0, textHeight = 0;
    memory.GetTextExtent(text, &textWidth, &textHeight);
    const int line = gProxyWorkingLine(overlaid.GetHeight());
    memory.DrawText(text, (client.GetWidth() - textWidth) >> 1, line + offset.y - (textHeight >> 1));
}

void CProxy::OnLeftDown(wxMouseEvent& event)
{
    event.Skip();
    gPipeLine* pipeLine = gGetPipeLine();
    if (!pipeLine || event.ShiftDown() || fitMode)
        return;
    panning = true;
    lastPoint[0] = event.GetX();
    lastPoint[1] = event.GetY();
    pipeLine->WindowToImage(lastPoint);
    pipeLine->BeginInteraction();
    // Capture keeps motion and release events coming when the pointer leaves the control.
    if (!HasCapture())
        CaptureMouse();
}

void CProxy::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    gPipeLine* pipeLine = gGetPipeLine();
    if (!pipeLine || !panning)
        return;
    int point[2] = {event.GetX(), event.GetY()};
    pipeLine->WindowToImage(point);
    // Dragging right moves the visible part left: the picture follows the pointer.
    const int delta[2] = {lastPoint[0] - point[0], lastPoint[1] - point[1]};
    // Each step is measured from the previous one: going from 100 to 110 pans by -10, and on to
    // 115 by -5, not -15.
    lastPoint[0] = point[0];
    lastPoint[1] = point[1];
    pipeLine->Pan(delta);
}

void CProxy::OnLeftUp(wxMouseEvent& event)
{
    event.Skip();
    if (HasCapture())
        ReleaseMouse();
    // Does nothing when no pan began, as after a click with Shift held.
    EndPan(true);
}

void CProxy::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The capture is gone (another window took it): the pan ends here, so the
    // preview does not stay in its quick interactive mode.
    EndPan(false);
}

void CProxy::EndPan(bool settle)
{
    gPipeLine* pipeLine = gGetPipeLine();
    if (!pipeLine || !panning)
        return;
    // Cleared first, so a further call returns early and EndInteraction runs once for each pan.
    panning = false;
    if (settle)
        wxMilliSleep(kSettleAfterPanMs);
    pipeLine->EndInteraction();
}

wxIMPLEMENT_DYNAMIC_CLASS(CProxyContainer, wxPanel);

wxBEGIN_EVENT_TABLE(CProxyContainer, wxPanel) wxEND_EVENT_TABLE()

    CProxyContainer::CProxyContainer(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style)
{
    Create(parent, id, pos, size, style);
}

bool CProxyContainer::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    proxy = new CProxy(this, wxID_ANY, wxDefaultPosition, wxSize(320, 320), wxBORDER_NONE);
    sizer->Add(proxy, 1, wxEXPAND | wxALL, 0);
    SetSizer(sizer);
    // Takes the panel's minimum size from the sizer, so it must come after the control is added.
    sizer->SetSizeHints(this);
    return true;
}

wxIMPLEMENT_DYNAMIC_CLASS(CRuler, wxControl);

wxBEGIN_EVENT_TABLE(CRuler, wxControl) EVT_PAINT(CRuler::OnPaint) wxEND_EVENT_TABLE()

    void CRuler::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize client = GetClientSize();
    gMemDC memory(&dc, wxRect(0, 0, client.GetWidth(), client.GetHeight()));
    if (!memory.IsBuilt())
        return;
    memory.SetBackground(*wxGREY_BRUSH);
    memory.SetBrush(*wxGREY_BRUSH);
    memory.DrawRectangle(0, 0, client.GetWidth(), client.GetHeight());
}
