/*
 * Shows an editable curve of nodes over a coloured background. Mouse, key and menu events go to
 * model, which holds the curve, the selection and the drag; the handlers then repaint and tell
 * owner what happened. While owner is null, Draw paints nothing and the notifications go nowhere.
 * Painting has two layers: a background cached for the current size, and the curve drawn over a
 * fresh copy of it.
 */
#include "ui/spectral.h"

#include "app/main_dialog.h"
#include "engine/platform_paths.h"
#include "ktl/src/ktl_util.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/menu.h>

wxIMPLEMENT_DYNAMIC_CLASS(CSpectral, wxControl);

// clang-format off
wxBEGIN_EVENT_TABLE(CSpectral, wxControl)
    EVT_ERASE_BACKGROUND(CSpectral::OnEraseBackground)
    EVT_PAINT(CSpectral::OnPaint)
    EVT_LEFT_DOWN(CSpectral::OnLeftDown)
    EVT_LEFT_UP(CSpectral::OnLeftUp)
    EVT_MOTION(CSpectral::OnMotion)
    EVT_RIGHT_DOWN(CSpectral::OnRightDown)
    EVT_RIGHT_UP(CSpectral::OnRightUp)
    EVT_LEFT_DCLICK(CSpectral::OnLeftDClick)
    EVT_MOUSE_CAPTURE_LOST(CSpectral::OnCaptureLost)
    EVT_KEY_DOWN(CSpectral::OnKeyDown)
    EVT_MENU(ID_SPECTRAL_RESTORE, CSpectral::OnRestoreFilmData)
    EVT_MENU(ID_SPECTRAL_FLATTEN, CSpectral::OnFlatten)
    EVT_MENU(ID_SPECTRAL_FLIP, CSpectral::OnFlip)
    EVT_MENU(ID_SPECTRAL_REMOVE_NODE, CSpectral::OnRemoveNode)
    EVT_MENU(ID_SPECTRAL_ADD_NODE, CSpectral::OnAddNode)
    EVT_UPDATE_UI(ID_SPECTRAL_REMOVE_NODE, CSpectral::OnRemoveNodeUpdate)
    EVT_UPDATE_UI(ID_SPECTRAL_ADD_NODE, CSpectral::OnAddNodeUpdate)
wxEND_EVENT_TABLE()
    // clang-format on

    CSpectral::CSpectral()
{
    Init();
    model.GetCurve().Clear();
}

CSpectral::CSpectral(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                     const wxString&)
{
    Init();
    // Arrow keys and Delete must reach the control.
    Create(parent, id, pos, size, style | wxWANTS_CHARS, wxDefaultValidator, wxT("control"));
    // The client size is known only once Create has run.
    UpdateGeometry();
    Redraw();
}

CSpectral::~CSpectral()
{
    // Each handle is tested because MakeColourTransform first runs in a Draw with an owner, and
    // may fail to obtain any of the three.
    if (colourTransform)
        cmsDeleteTransform(colourTransform);
    if (labProfile)
        cmsCloseProfile(labProfile);
    if (displayProfile)
        cmsCloseProfile(displayProfile);
}

void CSpectral::Init()
{
    owner = nullptr;
    model.Deselect();
    model.EndDrag();
    probe = CSpectralProbe();
}

void CSpectral::Redraw()
{
    Refresh(true);
}

void CSpectral::Deselect()
{
    model.Deselect();
    Redraw();
}

void CSpectral::ClearNodes()
{
    // Like AddNode, this neither repaints nor notifies, so a caller can replace the whole curve
    // and then call Redraw and CurveEdited once, as LoadPreset does.
    model.GetCurve().Clear();
}

int CSpectral::AddNode(double x, double y)
{
    return model.GetCurve().AddPoint(x, y);
}

int CSpectral::GetNodeCount() const
{
    return model.GetCurve().GetCount();
}

double CSpectral::GetNodeX(int index) const
{
    return model.GetCurve().GetX(index);
}

double CSpectral::GetNodeY(int index) const
{
    return model.GetCurve().GetY(index);
}

// The control handles no size event, so the mouse handlers and Draw call this first; otherwise the
// model would work with an outdated size.
void CSpectral::UpdateGeometry()
{
    const wxSize size = GetClientSize();
    model.SetSize(size.GetWidth(), size.GetHeight());
}

void CSpectral::NotifyCurveEdited()
{
    if (owner)
        owner->CurveEdited();
}

void CSpectral::NotifyNodeSelected()
{
    if (owner)
        owner->SpectralNodeSelected();
}

void CSpectral::ReleaseMouseCapture()
{
    // The test matters because releases also arrive without capture, and wxWidgets does not allow
    // ReleaseMouse then.
    if (HasCapture())
        ReleaseMouse();
}

void CSpectral::OnEraseBackground(wxEraseEvent&)
{
    // The paint covers the whole control; erasing first would only flicker.
}

void CSpectral::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    Draw(&dc);
}

void CSpectral::OnLeftDown(wxMouseEvent& event)
{
    UpdateGeometry();
    model.LeftDown(event.GetPosition());
    // With the capture, the release reaches OnLeftUp even outside the control, so the drag cannot
    // outlast the button.
    if (!HasCapture())
        CaptureMouse();
    Redraw();
    NotifyCurveEdited();
    // Takes the keyboard focus so that later key presses reach OnKeyDown.
    SetFocus();
}

void CSpectral::OnLeftUp(wxMouseEvent&)
{
    model.EndDrag();
    ReleaseMouseCapture();
    Redraw();
    NotifyCurveEdited();
}

void CSpectral::OnMotion(wxMouseEvent& event)
{
    UpdateGeometry();
    // A false result means no repaint and no notice to owner, which spares both on pointer moves
    // that change nothing.
    if (!model.Motion(event.GetPosition(), event.ShiftDown()))
        return;
    NotifyCurveEdited();
    Redraw();
}

void CSpectral::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the mouse: the drag ends where the pointer left it.
    model.EndDrag();
    // The owner is not told here, since OnMotion has already passed on each change of the drag.
    Redraw();
}

void CSpectral::OnLeftDClick(wxMouseEvent& event)
{
    // wxWidgets reports the second press of a double click here instead of through OnLeftDown, so
    // no new capture is taken; the release that follows still reaches OnLeftUp.
    ReleaseMouseCapture();
    UpdateGeometry();
    model.LeftDClick(event.GetPosition());
    Redraw();
    NotifyCurveEdited();
    SetFocus();
}

void CSpectral::OnRightDown(wxMouseEvent& event)
{
    UpdateGeometry();
    // Must come before the menu: the update handlers and AddNodeAtMenuPoint ask the model later
    // and pass it no position of their own.
    model.RightDown(event.GetPosition());
    NotifyNodeSelected();

    wxMenu menu(_("Spectral Nodes"));
    menu.Append(ID_SPECTRAL_RESTORE, _("Restore Film Data"), wxEmptyString, wxITEM_NORMAL);
    menu.Append(ID_SPECTRAL_FLATTEN, _("Flatten"), wxEmptyString, wxITEM_NORMAL);
    menu.Append(ID_SPECTRAL_FLIP, _("Flip"), wxEmptyString, wxITEM_NORMAL);
    menu.Append(ID_SPECTRAL_REMOVE_NODE, _("Remove Node"), wxEmptyString, wxITEM_NORMAL);
    menu.Append(ID_SPECTRAL_ADD_NODE, _("Add Node"), wxEmptyString, wxITEM_NORMAL);
    // Returns once the menu is dismissed, so the menu can live on the stack.
    PopupMenu(&menu, event.GetPosition());
    Redraw();
}

void CSpectral::OnRightUp(wxMouseEvent& event)
{
    UpdateGeometry();
    model.RightUp(event.GetPosition());
    NotifyNodeSelected();
    Redraw();
    SetFocus();
}

void CSpectral::OnKeyDown(wxKeyEvent& event)
{
    switch (model.KeyDown(event.GetKeyCode(), event.GetModifiers()))
    {
    case CCurveEditModel::KeyResult::Skipped:
        // Passes a key the model has no use for on to the default handling; a consumed key stops
        // here without an edit.
        event.Skip();
        break;
    case CCurveEditModel::KeyResult::Consumed:
        break;
    case CCurveEditModel::KeyResult::Edited:
        NotifyCurveEdited();
        Redraw();
        break;
    }
}

void CSpectral::OnRestoreFilmData(wxCommandEvent& event)
{
    // The film's own curve is not kept here, so the owner has to restore it.
    if (owner)
        owner->OnRestoreFilmData(event);
}

void CSpectral::OnFlatten(wxCommandEvent&)
{
    model.Flatten();
    Redraw();
    NotifyCurveEdited();
}

void CSpectral::OnFlip(wxCommandEvent&)
{
    model.Flip();
    Redraw();
    NotifyCurveEdited();
}

void CSpectral::OnRemoveNode(wxCommandEvent&)
{
    if (!model.RemoveSelectedNode())
        return;
    NotifyCurveEdited();
    Redraw();
}

void CSpectral::OnAddNode(wxCommandEvent&)
{
    if (!model.CanAddNode())
        return;
    if (model.AddNodeAtMenuPoint())
    {
        NotifyCurveEdited();
        Redraw();
    }
    // Reached even when no node was added, so the focus returns to the control after the menu.
    SetFocus();
}

void CSpectral::OnRemoveNodeUpdate(wxUpdateUIEvent& event)
{
    // Asks the model afresh at each update, so the entry follows the current selection.
    event.Enable(model.CanRemoveNode());
}

void CSpectral::OnAddNodeUpdate(wxUpdateUIEvent& event)
{
    event.Enable(model.CanAddNode());
}

void CSpectral::MakeColourTransform()
{
    // Set before anything is tried, so a failure is not repeated at every paint.
    transformMade = true;
    // With a null white point lcms uses D50.
    labProfile = cmsCreateLab4Profile(nullptr);
    displayProfile = gOpenDisplayProfile();
    if (labProfile && displayProfile)
        colourTransform = cmsCreateTransform(labProfile, TYPE_Lab_DBL, displayProfile, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_LOWRESPRECALC);
    // Without a transform the background shows its lightness in grey.
}

void CSpectral::Draw(wxDC* dc)
{
    if (!owner)
        return;
    if (!transformMade)
        MakeColourTransform();
    UpdateGeometry();
    const int width = model.GetPlot().GetWidth();
    const int height = model.GetPlot().GetHeight();

    // A null dc means drawing outside a paint event. The client context is declared before memDC,
    // so it outlives it.
    std::unique_ptr<wxClientDC> clientDC;
    if (!dc)
    {
        clientDC.reset(new wxClientDC(this));
        dc = clientDC.get();
    }
    gMemDC memDC(dc, wxRect(0, 0, width, height));

    if (background && background->GetSize() != wxSize(width, height))
        background.reset();
    // An area of 10 pixels or less either way, such as 400 by 10, gets no background, and Draw
    // then leaves without drawing a curve.
    if (!background && width > 10 && height > 10)
    {
        // One colour conversion per pixel: made only when the size changes.
        background.reset(new wxImage(width, height, false));
        FillSpectralBackground(*background, colourTransform);
        // The decorations are drawn into the cached image, after the fill that would otherwise
        // cover them, and so are redone only with it.
        Render(*background, 0);
    }
    if (!background)
        return;
    // Copy duplicates the pixels; a plain assignment would share them, and each frame's curve
    // would stay in the cached background.
    wxImage picture = background->Copy();
    Render(picture, 1);
    memDC.DrawBitmap(wxBitmap(picture), 0, 0);
}

void CSpectral::Render(wxImage& image, int layer)
{
    // Layer 0 depends on the size alone, while layer 1 holds what editing changes: the curve, the
    // selection and the probe. Another number draws nothing.
    if (layer == 0)
        DrawSpectralDecorations(image);
    else if (layer == 1)
        DrawSpectralCurve(image, model.GetCurve(), model.GetSelection(), probe);
}
