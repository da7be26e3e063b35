/*
 * Paints a control as a framed strip with one line of text. Setters only store state, which the
 * drawing methods read later. A paint event goes through PaintTo, which draws border, text and
 * bitmap in that order into one picture, because DrawBorder fills the whole area and would cover
 * anything drawn earlier. SetCaption draws straight to the window instead, while Configure just
 * requests a repaint.
 */
#include "ktl/src/ktl_caption.h"

#include "ktl/src/ktl_util.h"

#include <wx/dcclient.h>
#include <wx/validate.h>

wxBEGIN_EVENT_TABLE(CGCaption, wxControl) EVT_PAINT(CGCaption::OnPaint)
    EVT_ERASE_BACKGROUND(CGCaption::OnEraseBackground) wxEND_EVENT_TABLE()

        CGCaption::CGCaption() = default;

CGCaption::CGCaption(wxWindow* parent, const wxRect& rect, const wxString& caption, int style, wxWindowID id)
{
    Create(parent, rect, caption, style, id);
}

bool CGCaption::Create(wxWindow* parent, const wxRect& rect, const wxString& text, int frameStyle, wxWindowID id)
{
    if (!wxControl::Create(parent, id, wxDefaultPosition, rect.GetSize(), wxBORDER_NONE, wxDefaultValidator, "control"))
        return false;
    if (frameStyle & (gCAPTION_FRAME_3D | gCAPTION_FRAME_SUNKEN))
        style = frameStyle;
    caption = text;
    return true;
}

void CGCaption::SetColours(const wxColour& outerColour, const wxColour& innerColour, const wxColour& text)
{
    // Nothing is repainted here, so a visible control shows the new colours only at its next
    // drawing.
    outer = outerColour;
    inner = innerColour;
    textColour = text;
}

wxRect CGCaption::ClientArea() const
{
    const wxSize size = GetClientSize();
    return wxRect(0, 0, size.x, size.y);
}

void CGCaption::SetCaption(const wxString* newCaption, const wxBitmap* newBitmap)
{
    if (newCaption)
        caption = *newCaption;
    if (newBitmap)
        bitmap = *newBitmap;
    // A control that is not on screen yet has nothing to draw on; it paints
    // itself when it appears.
    if (!IsShownOnScreen())
        return;
    wxClientDC dc(this);
    const wxRect area = ClientArea();
    // The border pass also refills the inner area, which wipes the old text before the new one is
    // drawn.
    DrawBorder(dc, area);
    if (newCaption)
        RedrawCaptionText(dc, area);
    if (newBitmap)
        DrawBitmap(dc, area);
}

void CGCaption::Configure(int newBorderWidth, const wxFont* font, const wxString* newCaption, const wxBitmap* newBitmap)
{
    // Zero means "keep", so a border once set cannot be brought back to 0 through this call.
    if (newBorderWidth != 0)
        borderWidth = newBorderWidth;
    if (font)
        SetFont(*font);
    if (newCaption)
        caption = *newCaption;
    if (newBitmap)
        bitmap = *newBitmap;
    Refresh(true);
}

void CGCaption::DrawBorder(wxDC& dc, const wxRect& rect)
{
    wxRect area = rect;
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    gFillSolidRect(&dc, area, outer);
    if (style & gCAPTION_FRAME_3D)
    {
        gDraw3dRectangle(&dc, area, firstEdge, secondEdge);
        area.Deflate(1);
        gDraw3dRectangle(&dc, area, secondEdge, firstEdge);
        // Without a border, this steps past the second frame line so that the inner fill does not
        // cover it. A 100x20 area then leaves 96x16 at (2, 2); with a border of 3 the deflation
        // below does it alone, leaving 92x12 at (4, 4).
        if (borderWidth == 0)
            area.Deflate(1);
    }
    else if (style & gCAPTION_FRAME_SUNKEN)
    {
        gDraw3dRectangle(&dc, area, secondEdge, firstEdge);
        if (borderWidth == 0)
            area.Deflate(1);
    }
    area.Deflate(borderWidth);
    gFillSolidRect(&dc, area, inner);
}

void CGCaption::DrawCaptionText(wxDC& dc, const wxRect& rect)
{
    if (caption.empty())
        return;
    const wxRect area = rect.Deflate(8, 0);
    dc.SetTextForeground(textColour);
    dc.SetFont(GetFont());
    wxCoord width = 0;
    wxCoord height = 0;
    dc.GetTextExtent(caption, &width, &height);
    // The top of the rectangle is taken as 0, as ClientArea delivers it. Height 20 and text height
    // 13 give y = 10 - 6 = 4.
    dc.DrawText(caption, area.x, area.height / 2 - height / 2);
}

void CGCaption::RedrawCaptionText(wxDC& dc, const wxRect& rect)
{
    DrawCaptionText(dc, rect);
}

bool CGCaption::DrawBitmap(wxDC&, const wxRect&)
{
    return bitmap.IsOk();
}

void CGCaption::PaintTo(wxDC& dc)
{
    const wxRect area = ClientArea();
    if (gRectIsEmpty(area))
        return;
    gMemDC picture(&dc, area);
    DrawBorder(picture, area);
    DrawCaptionText(picture, area);
    DrawBitmap(picture, area);
}

void CGCaption::OnPaint(wxPaintEvent&)
{
    // A paint handler has to create this even when PaintTo then draws nothing, or the window may
    // stay marked as needing a repaint.
    wxPaintDC dc(this);
    PrepareDC(dc);
    PaintTo(dc);
}

void CGCaption::OnEraseBackground(wxEraseEvent& event)
{
    event.Skip();
}
