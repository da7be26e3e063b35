#pragma once

// The tone-curve graph's edit model: the curve from input to output lightness
// (both 0 to 1), its selection and the node drag. The window (CDynaGraph)
// feeds it pixel positions and hands the curve to the film filter whenever it
// changed.

#include "ui/editor_curve_model.h"

class CDynaGraphModel : public CCurveEditModel
{
public:
    // The identity (0, 0), (0.5, 0.5), (1, 1); its ends move freely.
    CDynaGraphModel();

    // Left press: selects the node at the point (clamped to the plot) and starts
    // dragging it; true on a hit. Clears the changed mark.
    bool LeftDown(wxPoint point);

    // While dragging, moves the node under the pointer; true when it moved.
    bool Motion(wxPoint point);

    // The left release, or the mouse capture lost to another window. True when
    // a node moved since the press.
    bool EndDrag();
    bool IsDragging() const
    {
        return m_dragging;
    }

    // Adds a node at an empty spot (while fewer than MaxNodes exist) or removes
    // the node hit (while more than MinNodes remain). True when the curve
    // changed. Ends any drag: the window releases the mouse.
    bool LeftDClick(wxPoint point);

private:
    bool m_dragging = false;
    bool m_changed = false;
};
