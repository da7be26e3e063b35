/*
 * Keeps a curve's x and y values in two parallel lists, where one index means the same point in
 * both. Editing methods change the lists and set the dirty flag; evaluation clears it and hands
 * the points to the spline. Ascending x is kept by insertion alone, and the search for equal
 * neighbours depends on it.
 */
#include "ktl/src/curve.h"

#include <vector>

gCurve::gCurve() = default;

gCurve::gCurve(const gCurve& other)
{
    *this = other;
}

gCurve& gCurve::operator=(const gCurve& other)
{
    // Without this check a self-assignment would clear the very points it is about to copy.
    if (this == &other)
        return *this;
    Clear();
    for (int i = 0; i < other.GetCount(); ++i)
        AddPoint(other.GetX(i), other.GetY(i));
    return *this;
}

void gCurve::Clear()
{
    xValues.Clear();
    yValues.Clear();
    dirty = true;
}

int gCurve::AddPoint(double x, double y)
{
    dirty = true;
    const int count = GetCount();
    int index = 0;
    // Stops at the first larger x: adding 2 to 1, 2, 2, 3 gives index 3. A NaN x compares false
    // throughout and lands at the end.
    while (index < count && !(*xValues.Item(index) > x))
        ++index;

    if (index == count)
    {
        if (xValues.Append(&x, 1) >= 0 && yValues.Append(&y, 1) < 0)
            xValues.Remove(count, 1); // keep both lists the same length
    }
    else if (xValues.InsertAfter(&x, index - 1, 1) >= 0 && yValues.InsertAfter(&y, index - 1, 1) < 0)
        xValues.Remove(index, 1);
    return index;
}

bool gCurve::RemovePoint(int index)
{
    if (index < 0 || index >= GetCount())
        return false;
    xValues.Remove(index, 1);
    yValues.Remove(index, 1);
    dirty = true;
    return true;
}

int gCurve::FindX(double x) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (*xValues.Item(i) == x)
            return i;
    return -1;
}

double gCurve::GetX(int index) const
{
    return index >= 0 && index < GetCount() ? *xValues.Item(index) : 0.0;
}

double gCurve::GetY(int index) const
{
    return index >= 0 && index < GetCount() ? *yValues.Item(index) : 0.0;
}

bool gCurve::MovePoint(int index, double x, double y)
{
    const int existing = FindX(x);
    if (existing >= 0 && existing != index)
        return false;
    dirty = true;
    // Removed first, so the new place is counted without the old point: in 1, 2, 3, moving index 0
    // to 2.5 leaves it at index 1.
    RemovePoint(index);
    AddPoint(x, y);
    return true;
}

double gCurve::Evaluate(double x)
{
    if (dirty)
    {
        dirty = false;
        BuildSpline();
    }
    return spline.get_stateful(x);
}

void gCurve::BuildSpline()
{
    const int count = GetCount();
    const double* xs = xValues.GetData();
    const double* ys = yValues.GetData();

    bool equalNeighbours = false;
    for (int i = 1; i < count && !equalNeighbours; ++i)
        equalNeighbours = xs[i] == xs[i - 1];

    if (!equalNeighbours)
    {
        // With fewer than 3 points the spline keeps its previous state.
        spline.init(count, xs, ys);
        return;
    }

    // The spline divides by the width of every interval: a run of points with
    // one x becomes a single point at the mean of their y values.
    std::vector<double> mergedX;
    std::vector<double> mergedY;
    for (int i = 0; i < count;)
    {
        int end = i + 1;
        double sum = ys[i];
        // For x 1, 2, 2, 5 and y 0, 4, 6, 1 this yields x 1, 2, 5 and y 0, 5, 1.
        while (end < count && xs[end] == xs[i])
            sum += ys[end++];
        mergedX.push_back(xs[i]);
        mergedY.push_back(sum / (end - i));
        i = end;
    }
    spline.init(static_cast<int>(mergedX.size()), mergedX.data(), mergedY.data());
}

// Compares points only, in order; curves with fewer than three points can be equal yet evaluate
// differently, through splines from earlier states.
bool gCurve::operator==(const gCurve& other) const
{
    if (GetCount() != other.GetCount())
        return false;
    for (int i = 0; i < GetCount(); ++i)
        if (!(*xValues.Item(i) == *other.xValues.Item(i)) || !(*yValues.Item(i) == *other.yValues.Item(i)))
            return false;
    return true;
}
