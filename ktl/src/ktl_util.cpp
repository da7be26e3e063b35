#include "ktl/src/ktl_util.h"

#include <wx/brush.h>
#include <wx/image.h>
#include <wx/pen.h>

namespace
{
bool HasPixels(const wxRect& rect)
{
    return rect.width > 0 && rect.height > 0;
}

// Filled with the brush alone: a rectangle drawn with a brush and no outline
// covers exactly its pixels on the toolkit's anti-aliased device contexts,
// where an outline of width 1 would tint or drop pixels at its corners.
void FillExactly(wxDC& dc, const wxColour& colour, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(x, y, width, height);
}

void SelectNothing(wxDC& dc)
{
    dc.SetBrush(wxNullBrush);
    dc.SetPen(wxNullPen);
}
} // namespace

// --- gMemDC --------------------------------------------------------------

gMemDC::gMemDC(wxDC* target, const wxRect& area)
{
    Build(target, area);
}

gMemDC::~gMemDC()
{
    if (!m_built)
        return;
    ReleasePicture();
    if (m_bitmap.IsOk())
        m_target->DrawBitmap(m_bitmap, m_area.x, m_area.y, false);
}

void gMemDC::Build(wxDC* target, const wxRect& area)
{
    wxCHECK_RET(target != nullptr, "pDC != 0");
    ReleasePicture();
    m_built = false;
    m_bitmap = wxBitmap();

    m_target = target;
    if (gRectIsEmpty(area))
        target->GetClippingBox(&m_area.x, &m_area.y, &m_area.width, &m_area.height);
    else
        m_area = area;

    if (!HasPixels(m_area))
        return;
    m_bitmap.Create(m_area.width, m_area.height, -1);
    if (!m_bitmap.IsOk())
        return;
    SelectObject(m_bitmap);
    m_built = true;
}

void gMemDC::ReleasePicture()
{
    if (m_built)
        SelectObject(wxNullBitmap);
}

// --- gScaledMemDC --------------------------------------------------------

gScaledMemDC::gScaledMemDC(wxDC* target, const wxRect& area, int scaledWidth, int scaledHeight)
    : gMemDC(target, area), m_scaledWidth(scaledWidth), m_scaledHeight(scaledHeight)
{
}

gScaledMemDC::~gScaledMemDC()
{
    if (!m_built)
        return;
    ReleasePicture();
    if (m_scaledWidth <= 0 || m_scaledHeight <= 0)
    {
        m_built = false; // nothing to show at no size
        return;
    }
    const wxImage scaled = m_bitmap.ConvertToImage().Scale(m_scaledWidth, m_scaledHeight, wxIMAGE_QUALITY_NORMAL);
    m_bitmap = wxBitmap(scaled, -1);
}

// --- drawing helpers -----------------------------------------------------

bool gRectIsEmpty(const wxRect& rect)
{
    return rect.x == 0 && rect.y == 0 && rect.width == 0 && rect.height == 0;
}

void gFillSolidRect(wxDC* dc, const wxRect& rect, const wxColour& colour)
{
    wxCHECK_RET(dc != nullptr, "pDC != 0");
    FillExactly(*dc, colour, rect.x, rect.y, rect.width, rect.height);
    SelectNothing(*dc);
}

void gDraw3dRectangle(wxDC* dc, const wxRect& rect, const wxColour& topLeft, const wxColour& bottomRight)
{
    wxCHECK_RET(dc != nullptr, "pDC != 0");
    if (HasPixels(rect))
    {
        const int right = rect.x + rect.width - 1;
        const int bottom = rect.y + rect.height - 1;
        FillExactly(*dc, topLeft, rect.x, rect.y, rect.width - 1, 1);  // top, up to the right edge
        FillExactly(*dc, topLeft, rect.x, rect.y, 1, rect.height - 1); // left, down to the bottom edge
        FillExactly(*dc, bottomRight, right, rect.y, 1, rect.height);  // right, both corners
        FillExactly(*dc, bottomRight, rect.x, bottom, rect.width, 1);  // bottom
    }
    SelectNothing(*dc);
}
