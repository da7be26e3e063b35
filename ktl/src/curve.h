#ifndef KTL_CURVE_H
#define KTL_CURVE_H

// The control-point curve: points (x, y) kept in ascending x, evaluated
// through a cubic B-spline that is rebuilt lazily, at the first evaluation
// after a change.
//
// A curve that never held three points evaluates to 0 everywhere; one that
// drops below three points keeps evaluating the spline of its last state with
// three or more. Points with equal x may stand side by side (a point added at
// an existing x goes behind it); the spline takes each such run as one point
// at the mean of its y values, so evaluation never divides by a zero width.

#include "ktl/src/list.h"

#include <agg_bspline.h>

class gCurve
{
public:
    gCurve();
    // The spline is not copied: the copy builds its own at first evaluation.
    gCurve(const gCurve& other);
    gCurve& operator=(const gCurve& other);

    void Clear();

    // Inserts behind every point with an equal or smaller x; answers the index
    // at which the point now stands.
    int AddPoint(double x, double y);

    // False, with nothing changed, when index is out of range.
    bool RemovePoint(int index);

    // Index of the first point whose x equals x exactly; -1 when none.
    int FindX(double x) const;

    // 0 for an index out of range.
    double GetX(int index) const;
    double GetY(int index) const;

    // False, with nothing changed, when another point already has this x.
    // Otherwise removes the point at index (nothing when out of range) and
    // adds (x, y) in x order, so its index may change.
    bool MovePoint(int index, double x, double y);

    // Not clamped; outside the first and last x the spline extrapolates.
    // Successive calls at nearby x are cheap (the interval search starts from
    // the last one).
    double Evaluate(double x);

    int GetCount() const
    {
        return xValues.GetCount();
    }

    bool operator==(const gCurve& other) const;
    bool operator!=(const gCurve& other) const
    {
        return !(*this == other);
    }

private:
    void BuildSpline();

    gList<double> xValues;
    gList<double> yValues;
    agg::bspline spline;
    bool dirty = true;
};

#endif
