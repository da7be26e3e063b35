/*
 * Turns mouse presses and motion into changes of the curve's nodes. LeftDown picks one of two
 * drags and records what it needs, and Motion applies each pointer step straight to the curve.
 * EndDrag only clears the two flags, so nothing is committed at the release and the selection
 * stays.
 */
#include "ui/spectral_model.h"

#include <algorithm>

namespace
{
const double kFlatSpectral[3][2] = {{0.0, 0.5}, {0.5, 0.5}, {1.0, 0.5}};
} // namespace

CSpectralModel::CSpectralModel() : CCurveEditModel(true, kFlatSpectral)
{
}

void CSpectralModel::LeftDown(wxPoint point)
{
    m_selected = m_plot.FindNode(m_curve, m_plot.ClampToPlot(point));
    if (m_selected >= 0)
    {
        m_nodeDrag = true;
        return;
    }
    m_curveDrag = true;
    // The levels at the press fix each node's direction for the whole drag. Judged by its current
    // level, a node pulled from 0.55 to 0.45 would turn round while the pointer kept going down.
    m_savedLevels.Clear();
    for (int i = 0; i < m_curve.GetCount(); ++i)
    {
        const double level = m_curve.GetY(i);
        m_savedLevels.Append(&level, 1);
    }
    m_lastPoint = point;
}

bool CSpectralModel::Motion(wxPoint point, bool shift)
{
    if (m_nodeDrag)
    {
        MoveNode(m_plot.ToCurveX(point.x), m_plot.ToCurveY(point.y));
        return true;
    }
    if (!m_curveDrag)
        return false;

    // Positive when the pointer moves up: a rise of 0.1 takes nodes at 0.7 and 0.3 to 0.8 and 0.2.
    const double rise = m_plot.PixelToCurveDistanceY(m_lastPoint.y - point.y);
    m_lastPoint = point;
    const int count = std::min(m_curve.GetCount(), m_savedLevels.GetCount());
    for (int i = 0; i < count; ++i)
    {
        // A node at exactly 0.5 moves with the pointer.
        const bool withPointer = shift || *m_savedLevels.Item(i) >= 0.5;
        const double y = m_curve.GetY(i) + (withPointer ? rise : -rise);
        m_curve.MovePoint(i, m_curve.GetX(i), std::min(1.0, std::max(0.0, y)));
    }
    return true;
}

void CSpectralModel::EndDrag()
{
    m_nodeDrag = false;
    m_curveDrag = false;
}

void CSpectralModel::LeftDClick(wxPoint point)
{
    // The window lets the mouse go here, so a drag started by the click's
    // second press could miss its release.
    EndDrag();
    const wxPoint clamped = m_plot.ClampToPlot(point);
    m_selected = m_plot.FindNode(m_curve, clamped);
    if (m_selected < 0)
    {
        AddNodeAtPixel(clamped);
    }
    else if (m_curve.GetCount() > MinNodes)
    {
        m_curve.RemovePoint(m_selected);
        m_selected = -1;
    }
}

void CSpectralModel::Flip()
{
    for (int i = 0; i < m_curve.GetCount(); ++i)
        m_curve.MovePoint(i, m_curve.GetX(i), 1.0 - m_curve.GetY(i));
}
