#pragma once

#include "imaging/core/Vector2.h"

#include <cmath>

/// Solves the augmented 2 x 3 system m (two equations, unknowns in columns 0
/// and 1, right-hand side in column 2) in place by elimination with partial
/// pivoting. Returns false, with m partly reduced, when a pivot is below 1e-10
/// (singular system); otherwise true with the solution in column 2.
template <class T> bool SolveLinearSystem(T (&m)[2][3]);

/// An infinite line in the image plane (y down): an origin and a unit
/// direction. Instantiated for double and float; the float form differs only
/// in precision.
template <class T> class Line2
{
public:
    /// The line through a and b; direction (1, 0) when they (nearly) coincide.
    Line2(Vector2<T> const& a, Vector2<T> const& b);
    /// isUnit: the direction is already of unit length and is kept as given.
    Line2(Vector2<T> const& origin, Vector2<T> const& direction, bool isUnit);

    /// Through the midpoint of a and b, perpendicular to b - a.
    static Line2 PerpendicularBisector(Vector2<T> const& a, Vector2<T> const& b);

    Vector2<T> const& Direction() const { return direction; }
    Vector2<T> const& Origin() const { return origin; }

    Vector2<T> PointAt(T t) const
    {
        return Vector2<T>(direction.x * t + origin.x, t * direction.y + origin.y);
    }
    void Reverse()
    {
        direction.x = -direction.x;
        direction.y = -direction.y;
    }
    /// The parallel line moved by d along the normal (-direction.y, direction.x).
    Line2 Offset(T d) const
    {
        return Line2(Vector2<T>(origin.x - d * direction.y, origin.y + d * direction.x), direction, true);
    }

    /// Positive on the side the normal (-direction.y, direction.x) points away from.
    T SignedDistance(Vector2<T> const& p) const
    {
        return direction.y * (p.x - origin.x) - direction.x * (p.y - origin.y);
    }
    /// The negative of SignedDistance.
    T Cross(Vector2<T> const& p) const
    {
        return direction.x * (p.y - origin.y) - direction.y * (p.x - origin.x);
    }
    T Distance(Vector2<T> const& p) const { return std::abs(SignedDistance(p)); }
    /// Parameter of the foot of the perpendicular from p.
    T Project(Vector2<T> const& p) const
    {
        return direction.x * (p.x - origin.x) + direction.y * (p.y - origin.y);
    }

    /// 0 with origin + t direction = other.origin + s other.direction; -1 for
    /// parallel lines, leaving t and s unchanged.
    int Intersect(Line2 const& other, T& t, T& s) const;
    /// 0 with the crossing point; -1 for parallel lines, leaving point unchanged.
    int Intersection(Line2 const& other, Vector2<T>& point) const;

private:
    Vector2<T> origin;
    Vector2<T> direction;
};

extern template bool SolveLinearSystem<double>(double (&)[2][3]);
extern template bool SolveLinearSystem<float>(float (&)[2][3]);
extern template class Line2<double>;
extern template class Line2<float>;
