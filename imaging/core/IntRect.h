#pragma once

#include "imaging/core/Vector2.h"

#include <vector>

/// Half-open integer rectangle in document pixels: x0 <= x < x1, y0 <= y < y1.
/// (0, 0, 0, 0) is the canonical empty value; every operation that produces an
/// empty overlap stores exactly that.
class IntRect
{
public:
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    constexpr IntRect() = default;
    constexpr IntRect(int32_t x0_, int32_t y0_, int32_t x1_, int32_t y1_) : x0(x0_), y0(y0_), x1(x1_), y1(y1_)
    {
    }
    /// From the upper-left corner and the lower-right corner (exclusive), not a size.
    constexpr IntRect(Vector2<int> const& upperLeft, Vector2<int> const& lowerRight)
        : x0(upperLeft.x), y0(upperLeft.y), x1(lowerRight.x), y1(lowerRight.y)
    {
    }

    // Construction and assignment.
    void Set(int x0_, int y0_, int x1_, int y1_)
    {
        x0 = x0_;
        y0 = y0_;
        x1 = x1_;
        y1 = y1_;
    }
    void Set(Vector2<int> const& upperLeft, Vector2<int> const& lowerRight)
    {
        Set(upperLeft.x, upperLeft.y, lowerRight.x, lowerRight.y);
    }
    void Set(IntRect const& r) { *this = r; }
    void SetUpperLeft(Vector2<int> const& p)
    {
        x0 = p.x;
        y0 = p.y;
    }
    void SetLowerRight(Vector2<int> const& p)
    {
        x1 = p.x;
        y1 = p.y;
    }
    void SetSize(Vector2<int> const& size)
    {
        x1 = x0 + size.x;
        y1 = y0 + size.y;
    }
    void Normalize();
    void MakeEmpty() { Set(0, 0, 0, 0); }
    /// One process-wide empty rectangle.
    static IntRect const& Empty();

    // Geometry.
    constexpr int32_t Width() const { return x1 - x0; }
    constexpr int32_t Height() const { return y1 - y0; }
    constexpr Vector2<int> UpperLeft() const { return Vector2<int>(x0, y0); }
    constexpr Vector2<int> LowerRight() const { return Vector2<int>(x1, y1); }
    constexpr Vector2<int> Size() const { return Vector2<int>(x1 - x0, y1 - y0); }
    /// Centre of the pixel span: x0 + (width - 1) / 2.
    Vector2<double> Center() const;
    constexpr bool Contains(int x, int y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
    constexpr bool Contains(Vector2<int> const& p) const { return Contains(p.x, p.y); }

    // Tests.
    constexpr bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
    constexpr bool operator==(IntRect const& o) const
    {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
    }
    constexpr bool operator!=(IntRect const& o) const { return !(*this == o); }
    constexpr bool AtOrigin() const { return x0 == 0 && y0 == 0; }
    bool EnclosedBy(IntRect const& other) const;
    bool Overlaps(IntRect const& other) const;
    bool InsideForInterpolation(Vector2<double> const& p) const;
    bool InsideForInterpolation(Vector2<float> const& p) const;
    bool InsideForInterpolation(Vector2<fixdec> const& p) const;
    /// Room for a kernel reaching m pixels to either side of p.
    bool InsideForInterpolation(Vector2<double> const& p, int m) const;

    // Combination.
    IntRect Intersection(IntRect const& other) const;
    void Intersect(IntRect const& other);
    IntRect Union(IntRect const& other) const;
    /// Moves this rectangle (size kept) inside other, then clips it to other.
    void FitInside(IntRect const& other);
    /// Overlap with other grown by m on every side; a non-empty strip when the two lie closer than 2m.
    void TightCalculationArea(IntRect const& other, int const& m);
    void CenterOn(IntRect const& other);

    // Moving, growing and scaling.
    void Offset(Vector2<int> const& d);
    IntRect OffsetEx(Vector2<int> const& d) const;
    IntRect OffsetToOrigin() const;
    void Expand(int n);
    void Expand(int dx, int dy);
    void Expand(Vector2<int> const& d);
    IntRect Expanded(int n) const;
    IntRect Expanded(int dx, int dy) const;
    IntRect Expanded(Vector2<int> const& d) const;
    void Scale(int s);
    void Scale(int sx, int sy);
    /// Integer division of every coordinate, truncating toward zero.
    void Divide(int d);
    void Divide(int dx, int dy);
    /// Covers every pixel the scaled rectangle touches: floor of the lower, ceil of the upper edges.
    void Divide(double f);
    void Divide(double fx, double fy);
    IntRect ScaledWithRounding(double s) const;
    void ZoomOut(int n);
    void ZoomIn(int n);
    /// Keeps only whole coarse cells.
    void ZoomOutSafe(int n);
    void ZoomOutSafe(int n, IntRect const& limit);
    /// Bounding box of this rectangle rotated by angle (radians) about c.
    void RotateAndBound(double angle, Vector2<int> const& c);

    // Points.
    Vector2<int> NearestInside(Vector2<int> const& p) const;
    Vector2<double> NearestInside(Vector2<double> const& p) const;
    Vector2<float> NearestInside(Vector2<float> const& p) const;
    /// Mirror image of an outside point about the first or last column/row; clamped when still outside.
    /// The colour walks look up a pixel at every step and nearly all of their points lie inside:
    /// those return here, without a call.
    Vector2<int> ReflectInside(Vector2<int> const& p) const
    {
        return x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1 ? p : ReflectOutside(p);
    }
    /// A real point past the last column or row by less than one pixel is mirrored too.
    Vector2<double> ReflectInside(Vector2<double> const& p) const
    {
        return IsBetweenEdgePixels(p) ? p : ReflectOutside(p);
    }
    Vector2<float> ReflectInside(Vector2<float> const& p) const
    {
        return IsBetweenEdgePixels(p) ? p : ReflectOutside(p);
    }
    double From_Edge(Vector2<double> p) const;
    /// Positive inside, negative outside.
    double From_Edge_Signed(Vector2<double> p) const;

    // Tiling, division and periodic wrapping: defined in imaging/core/Tiling.cpp.
    // Every division throws std::invalid_argument for a count below 1.
    /// n x n render blocks covering the rectangle: bottom row first, each row
    /// left to right; the top row and the right column take the remainders.
    std::vector<IntRect> DivideIntoBlocks(int n) const;
    /// Exactly n task tiles, as square as a grid allows, that cover the
    /// rectangle without overlap; when the area is too small for n tiles the
    /// list ends in empty rectangles.
    std::vector<IntRect> DivideIntoSquares(unsigned int n) const;
    /// n full-width strips of equal height, the last taking the remainder.
    std::vector<IntRect> DivideIntoHorizontalStrips(unsigned int n) const;
    /// This rectangle folded periodically into tile: one, two or four pieces
    /// (some possibly empty); none for an empty rectangle or an empty tile.
    std::vector<IntRect> WrapInTile(IntRect const& tile) const;
    /// Up to four disjoint pieces of a not covered by b (top, right, bottom, left).
    static std::vector<IntRect> NotCovered(IntRect const& a, IntRect const& b);
    /// The periodic copy of q nearest to p; the period is this rectangle's size.
    Vector2<double> NearestInTile(Vector2<double> const& p, Vector2<double> const& q) const;
    /// The shortest periodic difference p - q.
    Vector2<double> DifferenceInTile(Vector2<double> const& p, Vector2<double> const& q) const;
    double DistanceSquaredInTile(Vector2<double> const& p, Vector2<double> const& q) const;
    /// Self-check of WrapInTile on fixed rectangles; no effect.
    static void Test();

private:
    /// Whether mirroring leaves p as it is and it needs no clamping: on or between the first and
    /// last column and row, and before x1 and y1 also where a float cannot tell x1 - 1 from x1
    /// (false for a number that is not one).
    template <class F> bool IsBetweenEdgePixels(Vector2<F> const& p) const
    {
        return F(x0) <= p.x && p.x <= F(x1 - 1) && p.x < F(x1) && F(y0) <= p.y && p.y <= F(y1 - 1) &&
               p.y < F(y1);
    }
    Vector2<int> ReflectOutside(Vector2<int> const& p) const;
    Vector2<double> ReflectOutside(Vector2<double> const& p) const;
    Vector2<float> ReflectOutside(Vector2<float> const& p) const;
};

/// Where a line through the rectangle's centre along direction enters the rectangle;
/// stored in out and returned.
Vector2<double> Rect_Entry(IntRect* rect, Vector2<double>* direction, Vector2<double>* out);

/// Half-open real rectangle; (0, 0, 0, 0) is the canonical empty value.
class DoubleRect
{
public:
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    constexpr DoubleRect() = default;
    constexpr DoubleRect(double x0_, double y0_, double x1_, double y1_) : x0(x0_), y0(y0_), x1(x1_), y1(y1_)
    {
    }

    void MakeEmpty() { x0 = y0 = x1 = y1 = 0.0; }
    constexpr bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
    constexpr bool operator==(DoubleRect const& o) const
    {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
    }
    constexpr double Width() const { return x1 - x0; }
    constexpr double Height() const { return y1 - y0; }

    void Expand(double d);
    void Expand(double dx, double dy);
    DoubleRect Expanded(double d) const;
    DoubleRect Expanded(double dx, double dy) const;
    void Intersect(DoubleRect const& other);
    DoubleRect Intersection(DoubleRect const& other) const;
    DoubleRect Union(DoubleRect const& other) const;
    bool Inside(Vector2<double> const& p) const;
    bool Inside(Vector2<float> const& p) const;
    /// The point ends on the boundary, not strictly inside.
    void GrowToEncompass(Vector2<double> const& p);
    void RotateAndBound(double angle, Vector2<double> const& c);
    /// About the rectangle's own middle.
    void RotateAndBound(double angle);
};
