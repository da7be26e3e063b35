#pragma once

// The spectral-response editor's edit model: the curve over the hue circle
// (x the hue from 0 to 1, y the response with 0.5 neutral), its selection and
// the two mouse drags. The window (CSpectral) feeds it pixel positions and
// tells the main window about the results.

#include "ktl/src/list.h"
#include "ui/editor_curve_model.h"

class CSpectralModel : public CCurveEditModel
{
public:
    // The three neutral nodes (0, 0.5), (0.5, 0.5), (1, 0.5).
    CSpectralModel();

    // Left press: selects the node at the point (clamped to the plot) and drags
    // it, or, away from every node, drags the whole curve.
    void LeftDown(wxPoint point);

    // Mouse motion: moves the dragged node under the pointer, or spreads the
    // curve away from 0.5 (pointer up) or pulls it together (pointer down),
    // every node in the direction its level at the press gave it; with shift
    // the whole curve moves up or down. False when no drag is running.
    bool Motion(wxPoint point, bool shift);

    // The left release, or the mouse capture lost to another window.
    void EndDrag();
    bool IsDragging() const
    {
        return m_nodeDrag || m_curveDrag;
    }

    // Removes the node at the point (while more than MinNodes remain) or adds
    // one there (while fewer than MaxNodes exist), and selects what it added.
    // Ends any drag: the window releases the mouse.
    void LeftDClick(wxPoint point);

    // Every y becomes 1 - y.
    void Flip();

private:
    bool m_nodeDrag = false;
    bool m_curveDrag = false;
    wxPoint m_lastPoint{0, 0};
    gList<double> m_savedLevels;
};
