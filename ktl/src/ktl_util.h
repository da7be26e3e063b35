#pragma once

// Flicker-free painting for the custom controls, and two small drawing helpers.
//
// A paint handler builds a gMemDC over its window's device context and the area
// to paint, draws into it as into any device context (coordinates start at
// (0, 0) at the area's top-left corner), and lets it go out of scope: the
// destructor copies the finished picture onto the window in one step, at the
// area's own position. Nothing drawn reaches the window before that.

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/gdicmn.h>

class gMemDC : public wxMemoryDC
{
public:
    // An all-zero area stands for the target's clipping box. An area without
    // width or height gets no bitmap, and nothing reaches the target.
    gMemDC(wxDC* target, const wxRect& area);
    ~gMemDC() override;

    gMemDC(const gMemDC&) = delete;
    gMemDC& operator=(const gMemDC&) = delete;

    // Creates the picture for the area and selects it; a picture built before
    // is dropped. The target must not be null.
    void Build(wxDC* target, const wxRect& area);

    const wxRect& GetArea() const
    {
        return m_area;
    }
    bool IsBuilt() const
    {
        return m_built;
    }

protected:
    // Deselects the picture so that it can be used as a bitmap.
    void ReleasePicture();

    wxDC* m_target = nullptr; // not owned
    wxRect m_area;
    wxBitmap m_bitmap;
    bool m_built = false;
};

// Scales the picture to the given size before copying it to the area's origin.
class gScaledMemDC : public gMemDC
{
public:
    gScaledMemDC(wxDC* target, const wxRect& area, int scaledWidth, int scaledHeight);
    ~gScaledMemDC() override;

private:
    int m_scaledWidth;
    int m_scaledHeight;
};

// True when x, y, width and height are all 0.
bool gRectIsEmpty(const wxRect& rect);

// Fills the rectangle with the colour and leaves the null brush and pen selected.
void gFillSolidRect(wxDC* dc, const wxRect& rect, const wxColour& colour);

// A one-pixel frame drawn inside the rectangle: top and left edges in topLeft,
// bottom and right edges (corners included) in bottomRight. Leaves the null
// brush and pen selected.
void gDraw3dRectangle(wxDC* dc, const wxRect& rect, const wxColour& topLeft, const wxColour& bottomRight);
