/*
 * Checks a curve of points sorted by x and the natural cubic spline evaluated through them. Points
 * are added, moved and removed by index and read back in stored order, while evaluation is
 * compared with values worked out by hand. Several tests shape their points so that they reduce to
 * the same three-point hump, whose samples then serve as the expected result. The spline has a
 * life of its own: once built, it outlasts the removal of the points it came from.
 */
#include "ktl/src/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{

using Points = std::vector<std::pair<double, double>>;

// The order of the input matters just for equal x, where later points go behind earlier ones;
// otherwise AddPoint sorts.
gCurve Make(const Points& points)
{
    gCurve curve;
    for (const auto& p : points)
        curve.AddPoint(p.first, p.second);
    return curve;
}

Points PointsOf(const gCurve& curve)
{
    Points out;
    for (int i = 0; i < curve.GetCount(); ++i)
        out.emplace_back(curve.GetX(i), curve.GetY(i));
    return out;
}

// Natural cubic spline through (0,0), (0.5,1), (1,0): the second derivative at
// the middle point is -12, and outside the range it continues as a line of
// slope +3 on the left and -3 on the right.
const Points hump = {{0, 0}, {0.5, 1}, {1, 0}};
struct Sample
{
    double x, y;
};
// On the left half the spline is 3x - 4x^3, so x = 0.25 gives 0.75 - 0.0625 = 0.6875, and the
// right half mirrors it. Outside, the lines give 3 * -1 = -3 at x = -1 and -3 * (2 - 1) = -3 at x
// = 2.
const Sample humpSamples[] = {
    {0.0, 0.0}, {0.25, 0.6875}, {0.5, 1.0}, {0.75, 0.6875}, {1.0, 0.0}, {-1.0, -3.0}, {2.0, -3.0},
};

} // namespace

TEST(Curve, NewCurveIsEmptyAndEvaluatesToZero)
{
    gCurve curve;
    EXPECT_EQ(curve.GetCount(), 0);
    for (double x : {-1.0, 0.0, 0.5, 100.0})
        EXPECT_EQ(curve.Evaluate(x), 0.0);
    // Reading a point by an index that does not exist yields 0, both past the end and below zero.
    EXPECT_EQ(curve.GetX(0), 0.0);
    EXPECT_EQ(curve.GetY(-1), 0.0);
}

TEST(Curve, AddPointKeepsAscendingXAndGoesBehindEqualX)
{
    struct Case
    {
        const char* name;
        double x, y;
        // The position AddPoint returns. Adding x = 0.5 to the start points gives 2, because the
        // new point goes behind the existing 0.5 at index 1.
        int index;
        Points after;
    };
    const Points start = {{0, 0}, {0.5, 0}, {1, 0}};
    const Case cases[] = {
        {"equal x goes behind", 0.5, 1, 2, {{0, 0}, {0.5, 0}, {0.5, 1}, {1, 0}}},
        {"below every x", -1, 1, 0, {{-1, 1}, {0, 0}, {0.5, 0}, {1, 0}}},
        {"above every x", 2, 1, 3, {{0, 0}, {0.5, 0}, {1, 0}, {2, 1}}},
        {"between", 0.7, 1, 2, {{0, 0}, {0.5, 0}, {0.7, 1}, {1, 0}}},
        {"equal to the last", 1, 1, 3, {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gCurve curve = Make(start);
        EXPECT_EQ(curve.AddPoint(c.x, c.y), c.index);
        EXPECT_EQ(PointsOf(curve), c.after);
    }
}

TEST(Curve, RemovePoint)
{
    gCurve curve = Make(hump);
    EXPECT_FALSE(curve.RemovePoint(-1));
    // With three points the last valid index is 2, so 3 is the first one too high. A refused
    // removal leaves the points alone.
    EXPECT_FALSE(curve.RemovePoint(3));
    EXPECT_EQ(PointsOf(curve), hump);
    EXPECT_TRUE(curve.RemovePoint(1));
    EXPECT_EQ(PointsOf(curve), (Points{{0, 0}, {1, 0}}));
}

TEST(Curve, MovePoint)
{
    struct Case
    {
        const char* name;
        int index;
        double x, y;
        bool moved;
        Points after;
    };
    const Points start = {{0, 0}, {0.25, 0.5}, {0.5, 1}, {1, 0}};
    // A target x held by another point is refused, but the point's own x is free, so its y can
    // change alone. Moving index 1 from 0.25 to 0.75 passes the point at 0.5 and ends at index 2.
    // An index out of range has nothing to take away, so the new point is simply added, unless its
    // x is already in use.
    const Case cases[] = {
        {"onto another point's x is refused", 1, 0.5, 2, false, start},
        {"own x with a new y", 1, 0.25, 0.75, true, {{0, 0}, {0.25, 0.75}, {0.5, 1}, {1, 0}}},
        {"past a neighbour changes its index", 1, 0.75, 0.5, true, {{0, 0}, {0.5, 1}, {0.75, 0.5}, {1, 0}}},
        {"out of range only adds", 9, 0.75, 0.5, true, {{0, 0}, {0.25, 0.5}, {0.5, 1}, {0.75, 0.5}, {1, 0}}},
        {"out of range onto an x is refused", -1, 1, 3, false, start},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gCurve curve = Make(start);
        EXPECT_EQ(curve.MovePoint(c.index, c.x, c.y), c.moved);
        EXPECT_EQ(PointsOf(curve), c.after);
    }
}

TEST(Curve, FindXMatchesExactlyAndNeverNaN)
{
    gCurve curve = Make({{0, 0}, {0.5, 0}, {0.5, 1}, {1, 0}});
    // Two points share this x; the lower index wins.
    EXPECT_EQ(curve.FindX(0.5), 1);
    EXPECT_EQ(curve.FindX(0.5000001), -1);
    // NaN compares unequal to everything, itself included, so it can match no point.
    EXPECT_EQ(curve.FindX(std::numeric_limits<double>::quiet_NaN()), -1);
}

TEST(Curve, EvaluatesTheNaturalCubicSpline)
{
    gCurve curve = Make(hump);
    for (const Sample& s : humpSamples)
        EXPECT_NEAR(curve.Evaluate(s.x), s.y, 1e-12) << s.x;

    // The interval search starts where the last one ended: an ascending sweep,
    // a descending one and jumps must all agree with a fresh evaluation.
    gCurve wavy = Make({{0, 0}, {0.1, 0.4}, {0.3, 0.2}, {0.6, 0.9}, {0.8, 0.3}, {1, 1}});
    std::vector<double> ascending;
    for (int i = 0; i <= 100; ++i)
        ascending.push_back(wavy.Evaluate(i / 100.0));
    // Steps of 7 run 100, 93 and so on down to 2, on the same object whose search last ended at
    // the right edge. The list index equals x times 100, so it picks the value from the ascending
    // sweep.
    for (int i = 100; i >= 0; i -= 7)
    {
        gCurve fresh = wavy;
        // (at a knot the two neighbouring intervals may differ in the last bit)
        EXPECT_NEAR(wavy.Evaluate(i / 100.0), ascending[static_cast<size_t>(i)], 1e-12);
        EXPECT_NEAR(fresh.Evaluate(i / 100.0), ascending[static_cast<size_t>(i)], 1e-12);
    }
}

TEST(Curve, FewerThanThreePointsKeepTheLastSpline)
{
    gCurve curve = Make({{0, 0}, {1, 0}});
    EXPECT_EQ(curve.Evaluate(0.25), 0.0) << "two points never build a spline";

    // The third point completes the hump, and from here on there is a spline.
    curve.AddPoint(0.5, 1);
    EXPECT_NEAR(curve.Evaluate(0.25), 0.6875, 1e-12);

    // Back to two points, yet the samples of the full hump still hold, because too few points do
    // not replace the spline.
    curve.RemovePoint(1);
    for (const Sample& s : humpSamples)
        EXPECT_NEAR(curve.Evaluate(s.x), s.y, 1e-12) << s.x;
    curve.Clear();
    // Even an emptied curve evaluates to the old peak of 1. Code that needs zero has to start from
    // a new curve, not from a cleared one.
    EXPECT_NEAR(curve.Evaluate(0.5), 1.0, 1e-12);
}

TEST(Curve, EqualXStaysFiniteAndUsesTheMeanOfTheRun)
{
    // The run at 0.5 has the mean (0 + 2) / 2 = 1, which turns these points into the hump. Taken
    // literally, the run would form an interval of width zero and a division by it.
    gCurve curve = Make({{0, 0}, {0.5, 0}, {0.5, 2}, {1, 0}});
    EXPECT_NEAR(curve.Evaluate(0.5), 1.0, 1e-12);
    EXPECT_NEAR(curve.Evaluate(0.25), 0.6875, 1e-12);
    for (int i = -10; i <= 20; ++i)
        EXPECT_TRUE(std::isfinite(curve.Evaluate(i / 10.0))) << i;

    // A run at the start and one at the end, the edges of the extrapolation.
    gCurve edges = Make({{0, -1}, {0, 1}, {0.5, 1}, {1, 1}, {1, -1}});
    EXPECT_NEAR(edges.Evaluate(0.25), 0.6875, 1e-12);
    EXPECT_NEAR(edges.Evaluate(-1), -3.0, 1e-12);
    EXPECT_NEAR(edges.Evaluate(2), -3.0, 1e-12);

    // All points on one x: fewer than three distinct points, no spline.
    gCurve column = Make({{1, 0}, {1, 1}, {1, 2}});
    EXPECT_EQ(column.Evaluate(1), 0.0);
    EXPECT_EQ(column.Evaluate(5), 0.0);
}

TEST(Curve, CopiesAndComparisons)
{
    const gCurve a = Make(hump);
    const gCurve reordered = Make({{1, 0}, {0, 0}, {0.5, 1}});
    EXPECT_TRUE(a == reordered) << "same resulting order";
    EXPECT_FALSE(a != reordered);

    gCurve copy(a);
    EXPECT_EQ(PointsOf(copy), hump);
    for (const Sample& s : humpSamples)
        EXPECT_NEAR(copy.Evaluate(s.x), s.y, 1e-12);

    // The target starts with a point of its own, which assignment has to replace and not merely
    // add to.
    gCurve assigned = Make({{3, 3}});
    assigned = a;
    EXPECT_EQ(PointsOf(assigned), hump);
    assigned = assigned; // self-assignment keeps the points
    EXPECT_EQ(PointsOf(assigned), hump);

    struct Case
    {
        const char* name;
        Points other;
    };
    // Each case differs from the hump in one respect. The y that is off by 0.0000001 shows that
    // the comparison has no tolerance.
    const Case unequal[] = {
        {"fewer points", {{0, 0}, {0.5, 1}}},
        {"different y", {{0, 0}, {0.5, 1.0000001}, {1, 0}}},
        {"different x", {{0, 0}, {0.4, 1}, {1, 0}}},
        {"NaN", {{0, 0}, {0.5, std::numeric_limits<double>::quiet_NaN()}, {1, 0}}},
    };
    for (const Case& c : unequal)
        EXPECT_TRUE(a != Make(c.other)) << c.name;
    const gCurve withNaN = Make(unequal[3].other);
    // The same object stands on both sides: equality looks at the values and takes no shortcut for
    // identical addresses.
    EXPECT_FALSE(withNaN == withNaN);
}
