#ifndef KTL_CAPTION_H
#define KTL_CAPTION_H

// A caption bar: a coloured strip with an optional 3D frame and a
// left-aligned caption text, painted double-buffered.

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/control.h>
#include <wx/font.h>

// Frame styles of CGCaption.
enum
{
    gCAPTION_FRAME_3D = 1,     // a double frame: raised outside, sunken inside
    gCAPTION_FRAME_SUNKEN = 2, // a single sunken frame (used when gCAPTION_FRAME_3D is not set)
};

class CGCaption : public wxControl
{
public:
    // Starts with a dark blue inner area, light grey outside, white text, no
    // frame and no border.
    CGCaption();
    CGCaption(wxWindow* parent, const wxRect& rect, const wxString& caption, int style = 0, wxWindowID id = wxID_ANY);

    // Fills the rectangle with the outer colour, draws the frame of the
    // style, then fills what lies inside frame and border with the inner colour.
    virtual void DrawBorder(wxDC& dc, const wxRect& rect);
    // The caption, 8 pixels in from the left and centred vertically.
    virtual void DrawCaptionText(wxDC& dc, const wxRect& rect);
    // Draws nothing; answers whether a usable bitmap is set.
    virtual bool DrawBitmap(wxDC& dc, const wxRect& rect);
    virtual void RedrawCaptionText(wxDC& dc, const wxRect& rect);
    // The size comes from the rectangle's width and height. The style is
    // taken only when it holds one of the gCAPTION_FRAME_* bits.
    virtual bool Create(wxWindow* parent, const wxRect& rect, const wxString& caption, int style = 0,
                        wxWindowID id = wxID_ANY);
    virtual void SetColours(const wxColour& outer, const wxColour& inner, const wxColour& text);
    // Stores what is given (null keeps it) and draws the control at once.
    virtual void SetCaption(const wxString* caption, const wxBitmap* bitmap);
    // Replaces what is given (0 or null keeps it) and repaints the control.
    virtual void Configure(int borderWidth, const wxFont* font, const wxString* caption, const wxBitmap* bitmap);

    // What the paint handler draws, onto any device context: the whole
    // control through one off-screen picture; nothing when it has no size.
    void PaintTo(wxDC& dc);

    const wxString& GetCaption() const
    {
        return caption;
    }
    int GetFrameStyle() const
    {
        return style;
    }
    int GetBorderWidth() const
    {
        return borderWidth;
    }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    wxRect ClientArea() const;

    wxColour firstEdge{255, 255, 255};  // top and left of the outer frame line
    wxColour secondEdge{128, 128, 128}; // the other edges
    wxColour inner{10, 36, 106};
    wxColour outer{212, 208, 200};
    wxColour textColour{255, 255, 255};
    int borderWidth = 0;
    wxString caption;
    wxBitmap bitmap;
    int style = 0;

    wxDECLARE_EVENT_TABLE();
};

#endif
