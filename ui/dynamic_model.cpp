/*
 * Turns left-button input into edits of the tone curve. A press picks a node and arms the drag,
 * pointer moves shift that node, and ending the drag reports whether it moved since the press.
 * Double clicks add or remove nodes.
 */
#include "ui/dynamic_model.h"

namespace
{
const double kIdentity[3][2] = {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}};
} // namespace

CDynaGraphModel::CDynaGraphModel() : CCurveEditModel(false, kIdentity)
{
}

bool CDynaGraphModel::LeftDown(wxPoint point)
{
    m_selected = m_plot.FindNode(m_curve, m_plot.ClampToPlot(point));
    m_changed = false;
    m_dragging = m_selected >= 0;
    return m_dragging;
}

bool CDynaGraphModel::Motion(wxPoint point)
{
    if (!m_dragging || !MoveNode(m_plot.ToCurveX(point.x), m_plot.ToCurveY(point.y)))
        return false;
    m_changed = true;
    return true;
}

bool CDynaGraphModel::EndDrag()
{
    const bool changed = m_dragging && m_changed;
    m_dragging = false;
    return changed;
}

bool CDynaGraphModel::LeftDClick(wxPoint point)
{
    // The window lets the mouse go here, so a drag started by the click's
    // second press could miss its release.
    const bool moved = EndDrag();
    const wxPoint clamped = m_plot.ClampToPlot(point);
    m_selected = m_plot.FindNode(m_curve, clamped);
    // When AddNodeAtPixel returns -1 (curve full, or x already taken), the result still reports a
    // move made by the interrupted drag.
    if (m_selected < 0)
        return AddNodeAtPixel(clamped) >= 0 || moved;
    if (m_curve.GetCount() <= MinNodes)
        return moved;
    m_curve.RemovePoint(m_selected);
    m_selected = -1;
    return true;
}
