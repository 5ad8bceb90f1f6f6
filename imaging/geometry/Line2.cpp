/*
 * Builds lines from points or directions and intersects them through a small linear solver.
 * Constructors normalize the direction unless told it is already unit length, so line parameters
 * measure distance. Intersection calls Intersect, which fills a 2 x 3 matrix for SolveLinearSystem
 * and reads both parameters from its last column.
 */
#include "imaging/geometry/Line2.h"

#include <utility>

namespace
{

constexpr double kMinLength = 1e-10;
constexpr double kMinPivot = 1e-10;

double Length(Vector2<double> const& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// The single-precision length sums the squares in double, then rounds the root.
float Length(Vector2<float> const& v)
{
    double const x = v.x, y = v.y;
    return static_cast<float>(std::sqrt(x * x + y * y));
}

// Too short to carry a direction: (1, 0). A NaN length passes the test and
// gives a NaN direction on purpose, so bad input stays visible.
template <class T> Vector2<T> Normalized(Vector2<T> const& v)
{
    T const length = Length(v);
    if (length < kMinLength)
        return Vector2<T>(T(1), T(0));
    return Vector2<T>(v.x / length, v.y / length);
}

} // namespace

template <class T> bool SolveLinearSystem(T (&m)[2][3])
{
    for (int k = 0; k < 2; ++k)
    {
        int pivotRow = k;
        T largest = std::abs(m[k][k]);
        for (int i = k + 1; i < 2; ++i)
        {
            if (std::abs(m[i][k]) > largest)
            {
                largest = std::abs(m[i][k]);
                pivotRow = i;
            }
        }
        // With unit directions the first pivot is at least about 0.7, so in Intersect a tiny
        // second pivot means nearly parallel lines.
        if (largest < kMinPivot)
            return false;
        if (pivotRow != k)
            for (int j = 0; j < 3; ++j)
                std::swap(m[k][j], m[pivotRow][j]);
        T const pivot = m[k][k];
        // Column k is skipped here and set to 1 afterwards.
        for (int j = k + 1; j < 3; ++j)
            m[k][j] = m[k][j] / pivot;
        m[k][k] = T(1);
        for (int i = k + 1; i < 2; ++i)
        {
            T const factor = m[i][k];
            for (int j = k + 1; j < 3; ++j)
                m[i][j] = m[i][j] - factor * m[k][j];
            m[i][k] = T(0);
        }
    }
    // Back-substitution: row 1 already holds its solution, and m[0][1] must be read before it is
    // cleared.
    m[0][2] = m[0][2] - m[1][2] * m[0][1];
    m[0][1] = T(0);
    return true;
}

template <class T>
Line2<T>::Line2(Vector2<T> const& a, Vector2<T> const& b)
    : origin(a), direction(Normalized(Vector2<T>(b.x - a.x, b.y - a.y)))
{
}

template <class T>
Line2<T>::Line2(Vector2<T> const& origin_, Vector2<T> const& direction_, bool isUnit)
    : origin(origin_), direction(isUnit ? direction_ : Normalized(direction_))
{
}

template <class T> Line2<T> Line2<T>::PerpendicularBisector(Vector2<T> const& a, Vector2<T> const& b)
{
    Vector2<T> const middle((a.x + b.x) * T(0.5), (a.y + b.y) * T(0.5));
    // b - a turned by a quarter: (0, 0) and (4, 0) give middle (2, 0) and direction (0, 1).
    // Coinciding points give (1, 0).
    Vector2<T> const normal(-(b.y - a.y), b.x - a.x);
    return Line2(middle, Normalized(normal), true);
}

template <class T> int Line2<T>::Intersect(Line2 const& other, T& t, T& s) const
{
    // Unknowns are t and s, hence the negated second column. Origin (0, 0) with direction (1, 0)
    // against origin (3, -2) with direction (0, 1) gives t = 3, s = 2.
    T m[2][3] = {
        {direction.x, -other.direction.x, other.origin.x - origin.x},
        {direction.y, -other.direction.y, other.origin.y - origin.y},
    };
    if (!SolveLinearSystem(m))
        return -1;
    t = m[0][2];
    s = m[1][2];
    return 0;
}

template <class T> int Line2<T>::Intersection(Line2 const& other, Vector2<T>& point) const
{
    T t = T(0), s = T(0);
    if (Intersect(other, t, s) != 0)
        return -1;
    point = Vector2<T>(origin.x + t * direction.x, origin.y + t * direction.y);
    return 0;
}

// The header declares these instantiations extern, so another element type needs its own line here
// to link.
template bool SolveLinearSystem<double>(double (&)[2][3]);
template bool SolveLinearSystem<float>(float (&)[2][3]);
template class Line2<double>;
template class Line2<float>;
