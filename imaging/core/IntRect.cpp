/*
 * Implements arithmetic on half-open rectangles: combining, moving, scaling, rotating, and
 * bringing points back inside. Two notions of extent are in play: set operations use the exclusive
 * edges x1 and y1, while point lookups and interpolation stop at the last pixel, x1 - 1 and y1 -
 * 1. Intersections reduce an empty result to (0, 0, 0, 0), but plain moves and scalings leave
 * whatever the arithmetic gives. ReflectOutside mirrors a point once and then clamps it if it is
 * still outside. Integer and real rectangles share one rotation helper and differ in how they
 * store its result.
 */
#include "imaging/core/IntRect.h"

#include <algorithm>
#include <cmath>

// Each axis is put in order on its own: (5, 0, 2, 3) becomes (2, 0, 5, 3).
void IntRect::Normalize()
{
    if (y1 < y0)
        std::swap(y0, y1);
    if (x1 < x0)
        std::swap(x0, x1);
}

IntRect const& IntRect::Empty()
{
    // Created on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static IntRect const empty;
    return empty;
}

Vector2<double> IntRect::Center() const
{
    // The last pixel is x1 - 1, hence the extra 1: columns 0 to 3 (x1 = 4) have their centre at
    // 1.5, not 2.
    return Vector2<double>(x0 + (x1 - x0 - 1) * 0.5, y0 + (y1 - y0 - 1) * 0.5);
}

bool IntRect::EnclosedBy(IntRect const& o) const
{
    // An empty rectangle counts as enclosed wherever its coordinates lie, so callers must not take
    // its corner for a valid pixel.
    return IsEmpty() || (o.x0 <= x0 && o.y0 <= y0 && x1 <= o.x1 && y1 <= o.y1);
}

bool IntRect::Overlaps(IntRect const& o) const
{
    // The strict comparison means that touching is not overlapping: spans 0 to 4 and 4 to 8 give 4
    // < 4, which is false.
    return std::max(x0, o.x0) < std::min(x1, o.x1) && std::max(y0, o.y0) < std::min(y1, o.y1);
}

bool IntRect::InsideForInterpolation(Vector2<double> const& p) const
{
    // Both ends are included, but the upper one is the last pixel: with x0 = 0 and x1 = 4, 3.0
    // passes and 3.2 fails, as it would need column 4 as a neighbour.
    return double(x0) <= p.x && p.x <= double(x1 - 1) && double(y0) <= p.y && p.y <= double(y1 - 1);
}

bool IntRect::InsideForInterpolation(Vector2<float> const& p) const
{
    return float(x0) <= p.x && p.x <= float(x1 - 1) && float(y0) <= p.y && p.y <= float(y1 - 1);
}

bool IntRect::InsideForInterpolation(Vector2<fixdec> const& p) const
{
    // In 64-bit: x0 x 65536 does not fit 32 bits for coordinates beyond +-32767.
    int64_t const one = 65536;
    // The raw value v counts steps of 1/65536. For x1 = 4 the upper limit is 262144 - 65536 =
    // 196608, which stands for 3.0.
    return int64_t(x0) * one <= p.x.v && p.x.v <= int64_t(x1) * one - one && int64_t(y0) * one <= p.y.v &&
           p.y.v <= int64_t(y1) * one - one;
}

bool IntRect::InsideForInterpolation(Vector2<double> const& p, int m) const
{
    // With x0 = 0, x1 = 10 and m = 2, the range is 1 <= p.x < 8. A kernel from floor(p.x) - 1 to
    // floor(p.x) + 2 then stays within columns 0 to 9.
    return double(x0 + m - 1) <= p.x && p.x < double(x1 - m) && double(y0 + m - 1) <= p.y &&
           p.y < double(y1 - m);
}

IntRect IntRect::Intersection(IntRect const& o) const
{
    IntRect r(std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1));
    // Disjoint inputs leave crossed edges here. Resetting them gives all empty results one value,
    // so they compare equal.
    if (r.IsEmpty())
        r.MakeEmpty();
    return r;
}

void IntRect::Intersect(IntRect const& o)
{
    *this = Intersection(o);
}

IntRect IntRect::Union(IntRect const& o) const
{
    // An empty operand must be left out, or its coordinates would stretch the result: (10, 10, 20,
    // 20) joined with (0, 0, 0, 0) would otherwise reach back to the origin.
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return IntRect(std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1));
}

void IntRect::FitInside(IntRect const& o)
{
    // Each axis is moved to the lower edge first, then to the upper one. If the rectangle is too
    // large, the second move pushes it past the lower edge again and the final clip trims it: 0 to
    // 10 in 2 to 5 goes to 2 to 12, then -5 to 5, then 2 to 5.
    if (y0 < o.y0)
    {
        int const d = o.y0 - y0;
        y0 += d;
        y1 += d;
    }
    if (y1 > o.y1)
    {
        int const d = y1 - o.y1;
        y0 -= d;
        y1 -= d;
    }
    if (x0 < o.x0)
    {
        int const d = o.x0 - x0;
        x0 += d;
        x1 += d;
    }
    if (x1 > o.x1)
    {
        int const d = x1 - o.x1;
        x0 -= d;
        x1 -= d;
    }
    Intersect(o);
}

void IntRect::TightCalculationArea(IntRect const& o, int const& m)
{
    // Spans 0 to 4 and 6 to 10 with m = 2 give 6 - 2 = 4 and 4 + 2 = 6, so the strip 4 to 6
    // between them remains.
    Set(std::max(x0, o.x0) - m, std::max(y0, o.y0) - m, std::min(x1, o.x1) + m, std::min(y1, o.y1) + m);
    if (IsEmpty())
        MakeEmpty();
}

void IntRect::CenterOn(IntRect const& o)
{
    // Centres can differ by half a pixel. A difference of 2.5 moves the rectangle by 2 and -2.5 by
    // -2, so it stops short of the target centre on either side.
    Vector2<double> const c = Center();
    Vector2<double> const oc = o.Center();
    // Conversion to int truncates toward zero.
    Offset(Vector2<int>(static_cast<int>(oc.x - c.x), static_cast<int>(oc.y - c.y)));
}

void IntRect::Offset(Vector2<int> const& d)
{
    x0 += d.x;
    y0 += d.y;
    x1 += d.x;
    y1 += d.y;
}

IntRect IntRect::OffsetEx(Vector2<int> const& d) const
{
    IntRect r = *this;
    r.Offset(d);
    return r;
}

IntRect IntRect::OffsetToOrigin() const
{
    return IntRect(0, 0, x1 - x0, y1 - y0);
}

void IntRect::Expand(int n)
{
    Expand(n, n);
}

void IntRect::Expand(int dx, int dy)
{
    // Negative amounts shrink. Edges may then cross, as (0, 0, 4, 4) with -3 becomes (3, 3, 1, 1);
    // IsEmpty reports this, but the coordinates are not reset.
    x0 -= dx;
    y0 -= dy;
    x1 += dx;
    y1 += dy;
}

void IntRect::Expand(Vector2<int> const& d)
{
    Expand(d.x, d.y);
}

IntRect IntRect::Expanded(int n) const
{
    return Expanded(n, n);
}

IntRect IntRect::Expanded(int dx, int dy) const
{
    IntRect r = *this;
    r.Expand(dx, dy);
    return r;
}

IntRect IntRect::Expanded(Vector2<int> const& d) const
{
    return Expanded(d.x, d.y);
}

void IntRect::Scale(int s)
{
    Scale(s, s);
}

void IntRect::Scale(int sx, int sy)
{
    // A negative factor reverses the order of the edges, so Normalize is needed before the result
    // is used as an area.
    x0 *= sx;
    x1 *= sx;
    y0 *= sy;
    y1 *= sy;
}

void IntRect::Divide(int d)
{
    Divide(d, d);
}

void IntRect::Divide(int dx, int dy)
{
    // The divisors must not be zero. Truncation pulls both sides towards 0, so a span from -1 to 1
    // divided by 2 becomes 0 to 0, which is empty.
    x0 /= dx;
    x1 /= dx;
    y0 /= dy;
    y1 /= dy;
}

void IntRect::Divide(double f)
{
    Divide(f, f);
}

void IntRect::Divide(double fx, double fy)
{
    double const rx = 1.0 / fx;
    double const ry = 1.0 / fy;
    // Lower edges round down and upper edges up: a span from 3 to 7 divided by 2 becomes 1 to 4.
    x0 = static_cast<int32_t>(std::floor(x0 * rx));
    y0 = static_cast<int32_t>(std::floor(y0 * ry));
    x1 = static_cast<int32_t>(std::ceil(x1 * rx));
    y1 = static_cast<int32_t>(std::ceil(y1 * ry));
}

IntRect IntRect::ScaledWithRounding(double s) const
{
    // Halves round upwards, so 2.5 becomes 3 and -2.5 becomes -2. Lower and upper edges use the
    // same rule, so rectangles that share an edge still share it afterwards.
    auto round = [s](int v) { return static_cast<int32_t>(std::floor(v * s + 0.5)); };
    return IntRect(round(x0), round(y0), round(x1), round(y1));
}

void IntRect::ZoomOut(int n)
{
    // For coordinates from 0 up this is division rounded up, which keeps the coarse pixels k whose
    // fine position k * n lies in the span. With n = 4, 5 to 9 becomes 2 to 3, since only 8 is a
    // multiple of 4.
    x0 = (x0 + n - 1) / n;
    y0 = (y0 + n - 1) / n;
    x1 = (x1 + n - 1) / n;
    y1 = (y1 + n - 1) / n;
}

void IntRect::ZoomIn(int n)
{
    x0 *= n;
    y0 *= n;
    // Scales the last pixel rather than the exclusive edge: with n = 4, 2 to 3 becomes 8 to 9, the
    // single position 2 * 4. ZoomOut turns that back into 2 to 3.
    x1 = (x1 - 1) * n + 1;
    y1 = (y1 - 1) * n + 1;
}

void IntRect::ZoomOutSafe(int n)
{
    x0 = (x0 + n - 1) / n;
    y0 = (y0 + n - 1) / n;
    // The upper edge rounds down, unlike in ZoomOut. With n = 4, 4 to 11 becomes 1 to 2, because
    // the cell from 8 to 12 is incomplete.
    x1 = x1 / n;
    y1 = y1 / n;
}

void IntRect::ZoomOutSafe(int n, IntRect const& limit)
{
    // Only the upper edges are held back, to the whole cells of limit. For 0 to 10 with n = 4 and
    // limit.x1 = 10, ZoomOut gives 3 and the limit lowers it to 2.
    ZoomOut(n);
    x1 = std::min(x1, limit.x1 / n);
    y1 = std::min(y1, limit.y1 / n);
}

namespace
{

template <class P>
void RotatedCornerBounds(double angle, double cx, double cy, double x0, double y0, double x1, double y1,
                         P store)
{
    double const c = std::cos(angle);
    double const s = std::sin(angle);
    double const xs[4] = {x0, x1, x0, x1};
    double const ys[4] = {y0, y0, y1, y1};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i)
    {
        double const x = (xs[i] - cx) * c - (ys[i] - cy) * s + cx;
        double const y = (xs[i] - cx) * s + (ys[i] - cy) * c + cy;
        // The first corner sets all four extremes, so the initial zeros never enter the box.
        if (i == 0 || x < minX)
            minX = x;
        if (i == 0 || x > maxX)
            maxX = x;
        if (i == 0 || y < minY)
            minY = y;
        if (i == 0 || y > maxY)
            maxY = y;
    }
    store(minX, minY, maxX, maxY);
}

} // namespace

void IntRect::RotateAndBound(double angle, Vector2<int> const& c)
{
    // The coordinates are passed by value, so the callback may overwrite the members. Rounding
    // goes outwards, so a rotated edge inside a pixel still includes that pixel.
    RotatedCornerBounds(angle, c.x, c.y, x0, y0, x1, y1,
                        [this](double a, double b, double d, double e)
                        {
                            Set(static_cast<int>(std::floor(a)), static_cast<int>(std::floor(b)),
                                static_cast<int>(std::ceil(d)), static_cast<int>(std::ceil(e)));
                        });
}

Vector2<int> IntRect::NearestInside(Vector2<int> const& p) const
{
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // The rectangle must not be empty, since the upper limit x1 - 1 would then lie below x0.
    return Vector2<int>(clamp(p.x, x0, x1 - 1), clamp(p.y, y0, y1 - 1));
}

namespace
{

template <class F> Vector2<F> NearestInsideReal(IntRect const& r, Vector2<F> const& p)
{
    auto clamp = [](F v, F lo, F hi) { return v < lo ? lo : (v > hi ? hi : v); };
    return Vector2<F>(clamp(p.x, F(r.x0), F(r.x1 - 1)), clamp(p.y, F(r.y0), F(r.y1 - 1)));
}

template <class F> Vector2<F> Reflect(IntRect const& r, Vector2<F> p)
{
    F const lastX = F(r.x1 - 1), lastY = F(r.y1 - 1);
    // Mirrors about the edge pixel itself, so that pixel is not repeated: with columns 0 to 3, -2
    // becomes 2 and 3.4 becomes 2.6. One pass may still leave a far point outside, which the
    // callers handle.
    if (p.x < F(r.x0))
        p.x = F(2) * F(r.x0) - p.x;
    else if (p.x > lastX)
        p.x = F(2) * lastX - p.x;
    if (p.y < F(r.y0))
        p.y = F(2) * F(r.y0) - p.y;
    else if (p.y > lastY)
        p.y = F(2) * lastY - p.y;
    return p;
}

} // namespace

Vector2<double> IntRect::NearestInside(Vector2<double> const& p) const
{
    return NearestInsideReal(*this, p);
}

Vector2<float> IntRect::NearestInside(Vector2<float> const& p) const
{
    return NearestInsideReal(*this, p);
}

Vector2<int> IntRect::ReflectOutside(Vector2<int> const& p) const
{
    // In 64-bit so that mirroring a far-away point cannot overflow before it is clamped.
    int64_t x = p.x, y = p.y;
    int64_t const lastX = int64_t(x1) - 1, lastY = int64_t(y1) - 1;
    if (x < x0)
        x = 2 * int64_t(x0) - x;
    else if (x > lastX)
        x = 2 * lastX - x;
    if (y < y0)
        y = 2 * int64_t(y0) - y;
    else if (y > lastY)
        y = 2 * lastY - y;
    // With columns 0 to 3, x = 5 mirrors to 1 and is returned here. x = -9 mirrors to 9 and is
    // clamped to 3 below.
    if (x0 <= x && x < x1 && y0 <= y && y < y1)
        return Vector2<int>(int(x), int(y));
    auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
    return Vector2<int>(int(clamp(x, x0, lastX)), int(clamp(y, y0, lastY)));
}

Vector2<double> IntRect::ReflectOutside(Vector2<double> const& p) const
{
    Vector2<double> const m = Reflect(*this, p);
    if (x0 <= m.x && m.x < x1 && y0 <= m.y && m.y < y1)
        return m;
    return NearestInside(m);
}

Vector2<float> IntRect::ReflectOutside(Vector2<float> const& p) const
{
    Vector2<float> const m = Reflect(*this, p);
    if (float(x0) <= m.x && m.x < float(x1) && float(y0) <= m.y && m.y < float(y1))
        return m;
    return NearestInside(m);
}

double IntRect::From_Edge(Vector2<double> p) const
{
    // Measures to the lines through the first and last column and row, whichever side p is on.
    // With x0 = 0 and x1 = 5, a point at -1 and one at 1 are both 1 away from the first column.
    return std::min(std::min(std::abs(p.x - x0), std::abs(p.x - (x1 - 1))),
                    std::min(std::abs(p.y - y0), std::abs(p.y - (y1 - 1))));
}

double IntRect::From_Edge_Signed(Vector2<double> p) const
{
    return std::min(std::min(p.x - x0, (x1 - 1) - p.x), std::min(p.y - y0, (y1 - 1) - p.y));
}

Vector2<double> Rect_Entry(IntRect* rect, Vector2<double>* d, Vector2<double>* out)
{
    Vector2<double> const c = rect->Center();
    auto entry = [](double dir, double lo, double hi, double centre)
    {
        // A direction parallel to this axis never crosses its edges. The very low value makes the
        // max below choose the other axis.
        if (std::abs(dir) < 1e-10)
            return -1e10;
        return dir > 0 ? (lo - centre) / dir : (hi - centre) / dir;
    };
    double const tx = entry(d->x, rect->x0, rect->x1, c.x);
    double const ty = entry(d->y, rect->y0, rect->y1, c.y);
    // The line is inside only after it has entered both spans, hence the larger t; the 0.1 steps
    // slightly further along d. For (0, 0, 10, 10) and d = (1, 0), t is -4.5 + 0.1 and the result
    // is (0.1, 4.5).
    double const t = std::max(tx, ty) + 0.1;
    *out = Vector2<double>(c.x + t * d->x, c.y + t * d->y);
    return *out;
}

// ---- DoubleRect ----------------------------------------------------------------------

void DoubleRect::Expand(double d)
{
    Expand(d, d);
}

void DoubleRect::Expand(double dx, double dy)
{
    x0 -= dx;
    y0 -= dy;
    x1 += dx;
    y1 += dy;
}

DoubleRect DoubleRect::Expanded(double d) const
{
    return Expanded(d, d);
}

DoubleRect DoubleRect::Expanded(double dx, double dy) const
{
    DoubleRect r = *this;
    r.Expand(dx, dy);
    return r;
}

void DoubleRect::Intersect(DoubleRect const& o)
{
    *this = Intersection(o);
}

DoubleRect DoubleRect::Intersection(DoubleRect const& o) const
{
    DoubleRect r(std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1));
    if (r.IsEmpty())
        r.MakeEmpty();
    return r;
}

DoubleRect DoubleRect::Union(DoubleRect const& o) const
{
    // As with IntRect, an empty operand is ignored so that its coordinates cannot stretch the
    // result.
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return DoubleRect(std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1));
}

bool DoubleRect::Inside(Vector2<double> const& p) const
{
    return x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1;
}

bool DoubleRect::Inside(Vector2<float> const& p) const
{
    return x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1;
}

void DoubleRect::GrowToEncompass(Vector2<double> const& p)
{
    // The present coordinates always take part, even those of an empty rectangle: a default one
    // grown by (5, 5) becomes (0, 0, 5, 5), not a single point.
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
}

void DoubleRect::RotateAndBound(double angle, Vector2<double> const& c)
{
    // The bounds are stored unrounded, unlike in IntRect.
    RotatedCornerBounds(angle, c.x, c.y, x0, y0, x1, y1,
                        [this](double a, double b, double d, double e)
                        {
                            x0 = a;
                            y0 = b;
                            x1 = d;
                            y1 = e;
                        });
}

void DoubleRect::RotateAndBound(double angle)
{
    // Uses the true middle of the real span, without the one-pixel correction of IntRect::Center.
    RotateAndBound(angle, Vector2<double>((x0 + x1) / 2, (y0 + y1) / 2));
}
