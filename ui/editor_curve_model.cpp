#include "ui/editor_curve_model.h"

#include "ui/editor_canvas.h"

#include <wx/defs.h>

#include <algorithm>

namespace
{
double Clamp01(double value)
{
    return std::min(1.0, std::max(0.0, value));
}

// Keeps a moved node this far from its neighbours, so that it never lands on
// their x and keeps its place in the curve's order.
constexpr double kNeighbourGap = 0.01;
} // namespace

void CCurvePlot::SetSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

double CCurvePlot::SpanX() const
{
    return std::max(1, m_width - 2 * Margin);
}

double CCurvePlot::SpanY() const
{
    return std::max(1, m_height - 2 * Margin);
}

wxPoint CCurvePlot::ToPixel(double x, double y) const
{
    // A node far outside the plot (a curve from a broken file) is drawn, and
    // hit, at the edge of the canvas's reach instead.
    return wxPoint(gCanvasPixel(x * (m_width - 2 * Margin), m_width) + Margin,
                   m_height - (gCanvasPixel(y * (m_height - 2 * Margin), m_height) + Margin));
}

double CCurvePlot::ToCurveX(int px) const
{
    return (px - Margin) / SpanX();
}

double CCurvePlot::ToCurveY(int py) const
{
    return (m_height - Margin - py) / SpanY();
}

double CCurvePlot::PixelToCurveDistanceY(int pixels) const
{
    return pixels / SpanY();
}

wxPoint CCurvePlot::ClampToPlot(wxPoint point) const
{
    // Written so that a plot narrower than its margins still gives a point
    // inside the window rather than an inverted range.
    point.x = std::max(Margin, std::min(point.x, m_width - Margin));
    point.y = std::max(Margin, std::min(point.y, m_height - Margin));
    return point;
}

int CCurvePlot::FindNode(const gCurve& curve, wxPoint point) const
{
    constexpr int kReach = 8;
    for (int i = 0; i < curve.GetCount(); ++i)
    {
        const wxPoint centre = ToPixel(curve.GetX(i), curve.GetY(i));
        if (point.x > centre.x - kReach && point.x < centre.x + kReach && point.y > centre.y - kReach &&
            point.y < centre.y + kReach)
            return i;
    }
    return -1;
}

CCurveEditModel::CCurveEditModel(bool linkedEnds, const double flat[3][2]) : m_linkedEnds(linkedEnds)
{
    std::copy(&flat[0][0], &flat[0][0] + 6, &m_flat[0][0]);
    Flatten();
}

bool CCurveEditModel::HasSelectedNode() const
{
    return m_selected >= 0 && m_selected < m_curve.GetCount();
}

bool CCurveEditModel::MoveNode(double x, double y)
{
    if (!HasSelectedNode())
        return false;
    const int last = m_curve.GetCount() - 1;
    y = Clamp01(y);
    x = Clamp01(x);

    bool changed = false;
    if (m_linkedEnds && m_selected == 0)
    {
        changed = m_curve.MovePoint(last, 1.0, y);
        x = 0.0;
    }
    else if (m_linkedEnds && m_selected == last)
    {
        changed = m_curve.MovePoint(0, 0.0, y);
        x = 1.0;
    }
    else
    {
        if (m_selected < last && x >= m_curve.GetX(m_selected + 1))
            x = m_curve.GetX(m_selected + 1) - kNeighbourGap;
        if (m_selected > 0 && x <= m_curve.GetX(m_selected - 1))
            x = m_curve.GetX(m_selected - 1) + kNeighbourGap;
    }

    if (!m_curve.MovePoint(m_selected, x, y))
        return changed;
    // With neighbours closer than twice the gap the node can pass one of them;
    // the selection follows the node, which alone has this x now.
    m_selected = m_curve.FindX(x);
    return true;
}

CCurveEditModel::KeyResult CCurveEditModel::KeyDown(int keyCode, int modifiers)
{
    if (keyCode == WXK_DELETE)
        return RemoveSelectedNode() ? KeyResult::Edited : KeyResult::Consumed;
    if (!HasSelectedNode())
        return KeyResult::Skipped;

    double dx = 0.0;
    double dy = 0.0;
    switch (keyCode)
    {
    case WXK_LEFT:
        dx = -0.1;
        break;
    case WXK_RIGHT:
        dx = 0.1;
        break;
    case WXK_UP:
        dy = 0.1;
        break;
    case WXK_DOWN:
        dy = -0.1;
        break;
    default:
        return KeyResult::Skipped;
    }
    // Ctrl alone refines the step tenfold, Shift alone a hundredfold; any other
    // combination keeps the coarse step.
    double factor = 1.0;
    if (modifiers == wxMOD_CONTROL)
        factor = 0.1;
    else if (modifiers == wxMOD_SHIFT)
        factor = 0.01;

    const double x = m_curve.GetX(m_selected);
    const double y = m_curve.GetY(m_selected);
    return MoveNode(x + dx * factor, y + dy * factor) ? KeyResult::Edited : KeyResult::Consumed;
}

bool CCurveEditModel::RemoveSelectedNode()
{
    if (!CanRemoveNode())
        return false;
    m_curve.RemovePoint(m_selected);
    m_selected = -1;
    return true;
}

bool CCurveEditModel::CanRemoveNode() const
{
    return HasSelectedNode() && m_curve.GetCount() > MinNodes;
}

bool CCurveEditModel::CanAddNode() const
{
    return m_selected < 0 && m_curve.GetCount() < MaxNodes;
}

void CCurveEditModel::RightDown(wxPoint point)
{
    m_menuPoint = m_plot.ClampToPlot(point);
    m_selected = m_plot.FindNode(m_curve, m_menuPoint);
}

void CCurveEditModel::RightUp(wxPoint point)
{
    m_selected = m_plot.FindNode(m_curve, point);
}

bool CCurveEditModel::AddNodeAtMenuPoint()
{
    if (!CanAddNode())
        return false;
    m_selected = m_plot.FindNode(m_curve, m_menuPoint);
    if (m_selected >= 0)
        return false;
    return AddNodeAtPixel(m_menuPoint) >= 0;
}

void CCurveEditModel::Flatten()
{
    m_curve.Clear();
    for (const auto& node : m_flat)
        m_curve.AddPoint(node[0], node[1]);
}

int CCurveEditModel::AddNodeAtPixel(wxPoint point)
{
    if (m_curve.GetCount() >= MaxNodes)
        return -1;
    const double x = m_plot.ToCurveX(point.x);
    // A second node at an x the curve already has (the plot's edges map exactly
    // onto the end nodes) could never be moved apart from it.
    if (m_curve.FindX(x) >= 0)
        return -1;
    m_selected = m_curve.AddPoint(x, m_plot.ToCurveY(point.y));
    return m_selected;
}
