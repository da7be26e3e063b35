#pragma once

// What the two curve editors (spectral response, tone curve) share, kept apart
// from their windows so that it runs without a display: the plot's geometry and
// the node editing that both offer through the mouse, the keyboard and their
// popup menus.
//
// The curve is drawn inside a plot that leaves a 6-pixel margin on every side,
// and the mouse maps onto that same plot, so a node is hit where it is drawn
// and a dragged node stays under the pointer.

#include "ktl/src/curve.h"

#include <wx/gdicmn.h>

class CCurvePlot
{
public:
    static constexpr int Margin = 6;

    void SetSize(int width, int height);
    int GetWidth() const
    {
        return m_width;
    }
    int GetHeight() const
    {
        return m_height;
    }

    // The pixel at which a node (x, y) of the curve is drawn: x and y from 0 to 1
    // cover the plot from its left and bottom edges.
    wxPoint ToPixel(double x, double y) const;

    // The curve coordinates a pixel stands for (not clamped to [0, 1]).
    double ToCurveX(int px) const;
    double ToCurveY(int py) const;

    // Curve units per pixel along y, for drags that move by a distance.
    double PixelToCurveDistanceY(int pixels) const;

    // The point moved into the plot: x into [6, W - 6], y into [6, H - 6].
    wxPoint ClampToPlot(wxPoint point) const;

    // The first node (in index order) drawn within 8 pixels of the point along
    // both axes (strictly), or -1.
    int FindNode(const gCurve& curve, wxPoint point) const;

private:
    // The plot's extent in pixels; never below 1, so tiny windows map finitely.
    double SpanX() const;
    double SpanY() const;

    int m_width = 0;
    int m_height = 0;
};

// The node editing common to both curve editors. Node indices are signed, -1
// for no selection; the selection is an index and may name no node after the
// curve was replaced from outside (nothing is then drawn selected and the keys
// are skipped).
class CCurveEditModel
{
public:
    // The editors add nodes only while the curve has fewer than MaxNodes and
    // remove them only while it has more than MinNodes.
    static constexpr int MaxNodes = 10;
    static constexpr int MinNodes = 3;

    enum class KeyResult
    {
        Skipped,  // not a key of the editor, or no node selected: leave it to others
        Consumed, // the editor's key, but the curve did not change
        Edited    // the selected node was moved or removed
    };

    // linkedEnds: the first and last node stay at x = 0 and x = 1 with one
    // common y (a curve around the hue circle). flat: the three nodes of the
    // curve as new and after Flatten.
    CCurveEditModel(bool linkedEnds, const double flat[3][2]);
    virtual ~CCurveEditModel() = default;

    gCurve& GetCurve()
    {
        return m_curve;
    }
    const gCurve& GetCurve() const
    {
        return m_curve;
    }

    CCurvePlot& GetPlot()
    {
        return m_plot;
    }
    const CCurvePlot& GetPlot() const
    {
        return m_plot;
    }
    void SetSize(int width, int height)
    {
        m_plot.SetSize(width, height);
    }

    int GetSelection() const
    {
        return m_selected;
    }
    void SetSelection(int index)
    {
        m_selected = index;
    }
    void Deselect()
    {
        m_selected = -1;
    }
    // True when the selection names a node of the curve.
    bool HasSelectedNode() const;

    // Moves the selected node to (x, y) within [0, 1], keeping it at least 0.01
    // away from its neighbours (and the ends linked when asked). False when no
    // node is selected or another node already has the resulting x.
    bool MoveNode(double x, double y);

    // Delete removes the selected node; the arrow keys step it by 0.1, by 0.01
    // with Ctrl alone held and by 0.001 with Shift alone. modifiers: wxMOD_*.
    KeyResult KeyDown(int keyCode, int modifiers);

    // Removes the selected node while the curve has more than MinNodes and
    // clears the selection; false when nothing was removed.
    bool RemoveSelectedNode();

    // The popup menu's update rules.
    bool CanRemoveNode() const;
    bool CanAddNode() const;

    // Right press: remembers the press point (clamped to the plot) for "Add
    // Node" and selects the node there, if any.
    void RightDown(wxPoint point);
    // Right release: selects the node at the point, if any.
    void RightUp(wxPoint point);

    // "Add Node" (only while CanAddNode): selects the node at the last right
    // press, or adds one there and selects it. True when a node was added.
    bool AddNodeAtMenuPoint();
    wxPoint GetMenuPoint() const
    {
        return m_menuPoint;
    }

    // Back to the three flat nodes; the selection index is left as it is.
    void Flatten();

protected:
    // Adds a node where the pixel maps to, unless the curve is full or another
    // node already has that x; selects and returns its index, or -1.
    int AddNodeAtPixel(wxPoint point);

    gCurve m_curve;
    CCurvePlot m_plot;
    int m_selected = -1;
    wxPoint m_menuPoint{0, 0};

private:
    bool m_linkedEnds;
    double m_flat[3][2];
};
