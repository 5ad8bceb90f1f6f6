#pragma once

#include "imaging/core/Vector2.h"

#include <cstddef>
#include <vector>

/// Point of the degree-n Bezier (n = `degree`, 0..5) with the n + 1 control `points` at t, by
/// de Casteljau's construction. When `left` is given it receives the n + 1 control points of
/// the part [0, t], when `right` is given those of the part [t, 1]. Throws
/// std::invalid_argument for a degree outside 0..5.
Vector2<double> EvaluateBezier(Vector2<double> const* points, int degree, Vector2<double>* left,
                               Vector2<double>* right, double t);

/// Receives one line segment of a flattened curve and the caller's user data.
using FlattenCallback = void (*)(Vector2<double> const& from, Vector2<double> const& to, void* userData);

/// A cubic Bezier curve in image coordinates (y pointing down).
class CubicBezier
{
public:
    /// P0, P1, P2, P3.
    Vector2<double> points[4];

    CubicBezier() = default;
    CubicBezier(Vector2<double> const& p0, Vector2<double> const& p1, Vector2<double> const& p2,
                Vector2<double> const& p3)
        : points{p0, p1, p2, p3}
    {
    }

    /// The point at t by de Casteljau's construction.
    Vector2<double> Evaluate(double t) const;
    /// The point at t from the Bernstein form.
    Vector2<double> PointAt(double t) const;
    /// The first derivative at t.
    Vector2<double> Derivative(double t) const;
    /// True when P1 and P2 both lie within `tolerance` (perpendicular distance) of the line
    /// through P0 and P3.
    bool IsFlat(double tolerance) const;
    /// The curve restricted to the parameters [t0, t1]. With t1 = 0 the result is the point P0.
    CubicBezier SubCurve(double t0, double t1) const;
    /// Calls `callback` for consecutive segments from P0 to P3, halving the curve until each
    /// chord is shorter than `tolerance`. Throws std::invalid_argument unless the tolerance is
    /// positive (infinity gives the single chord). A curve with a non-finite control point
    /// gives the single chord P0-P3. Subdivision stops at 2^20 segments per curve.
    void Flatten(FlattenCallback callback, void* userData, double tolerance) const;
};

/// An ordered list of cubic curves.
class CubicBezierPath
{
public:
    /// Appends a copy of the curve.
    void Add(CubicBezier const& curve) { curves_.push_back(curve); }

    std::size_t Count() const { return curves_.size(); }
    CubicBezier const& operator[](std::size_t i) const { return curves_[i]; }
    CubicBezier& operator[](std::size_t i) { return curves_[i]; }

    /// Adds offset to every control point.
    void Translate(Vector2<double> const& offset);
    /// Multiplies every control point by the factors component-wise.
    void Scale(Vector2<double> const& factors);
    /// Maps every control point (x, y) to (-y, x).
    void Rotate90();
    /// Maps every control point (x, y) to (y, -x).
    void RotateMinus90();
    /// Flattens each curve in order through the same callback (see CubicBezier::Flatten).
    void Flatten(FlattenCallback callback, void* userData, double tolerance) const;
    /// The smallest `NearestPointOnCubic` distance over the curves (the first curve wins a tie)
    /// with that curve's outputs. Throws std::invalid_argument for an empty path.
    double NearestPoint(Vector2<double> const& p, Vector2<double>& nearest, Vector2<double>& offset,
                        bool& side, int& depth) const;

private:
    std::vector<CubicBezier> curves_;
};

/// Distance from p to the curve. `nearest` receives the nearest point, `offset` = nearest - p,
/// `side` is true when p lies left of the direction of travel (y pointing down), and `depth`
/// the recursion depth at which the root finder last accepted a root (0 when it found none).
double NearestPointOnCubic(Vector2<double> const& p, CubicBezier const& curve, Vector2<double>& nearest,
                           Vector2<double>& offset, bool& side, int& depth);

/// Replaces the flatness tolerance of the nearest-point root finder (initially 2^-31).
/// Not to be called while another thread searches.
void SetNearestPointEpsilon(double value);
