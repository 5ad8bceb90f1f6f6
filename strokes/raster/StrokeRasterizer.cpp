#include "strokes/raster/StrokeRasterizer.h"

#include <algorithm>
#include <cstdint>

namespace
{

/// One boundary of the polygon between an upper and a lower vertex. x steps by whole pixels
/// with an error term (Bresenham-style), so every row's x is exact; u, v step in 16.16.
/// Positions and error terms are 64-bit so that vertices far outside the clip cannot overflow
/// the set-up; the texture values are 32-bit, which the caller's range check makes safe.
///
/// Left uninitialised: every field is set by SetUpEdge before it is read, and clearing the two
/// edges of every triangle cost more than many a small triangle's whole set-up.
struct Edge
{
    int64_t x;
    int64_t step;
    int64_t adjust;
    int64_t error;
    int64_t increment;
    int64_t dy;
    int64_t rows;
    int32_t u;
    int32_t v;
    int32_t du;
    int32_t dv;
    /// Logical index of the lower vertex, where the next edge starts.
    int lower;
};

/// The polygon read forwards or backwards: the reversed entry point is the forward algorithm
/// on the lists read from the end, ties included.
template <bool Reversed> struct Polygon
{
    Vector2<int> const* vertices;
    Vector2<int> const* uv;
    int count;

    int Physical(int i) const { return Reversed ? count - 1 - i : i; }
    Vector2<int> const& Vertex(int i) const { return vertices[Physical(i)]; }
    Vector2<int> const& Uv(int i) const { return uv[Physical(i)]; }
    int Preceding(int i) const { return i == 0 ? count - 1 : i - 1; }
    int Following(int i) const { return i == count - 1 ? 0 : i + 1; }
};

template <bool Reversed> void SetUpEdge(Edge& e, Polygon<Reversed> const& poly, int s, int t)
{
    Vector2<int> const& a = poly.Vertex(s);
    Vector2<int> const& b = poly.Vertex(t);
    Vector2<int> const& ua = poly.Uv(s);
    Vector2<int> const& ub = poly.Uv(t);
    int64_t const dy = static_cast<int64_t>(b.y) - a.y;
    e.dy = dy;
    e.rows = dy;
    e.x = a.x;
    e.u = ua.x * 65536;
    e.v = ua.y * 65536;
    e.du = static_cast<int32_t>((static_cast<int64_t>(ub.x) - ua.x) * 65536 / dy);
    e.dv = static_cast<int32_t>((static_cast<int64_t>(ub.y) - ua.y) * 65536 / dy);
    int64_t const dx = static_cast<int64_t>(b.x) - a.x;
    if (dx >= 0)
    {
        e.step = dx / dy;
        e.adjust = 1;
        e.error = 0;
    }
    else
    {
        e.step = -(-dx / dy);
        e.adjust = -1;
        e.error = 1 - dy;
    }
    e.increment = (dx < 0 ? -dx : dx) % dy;
    e.lower = t;
}

/// From vertex c, walks down one side (to the preceding index on the left, the following one
/// on the right) past horizontal edges and sets up the first edge with height. False when the
/// walk reaches the bottom vertex: the polygon is finished. An edge that climbs can only come
/// from a polygon that is not convex; it ends the polygon rather than step backwards.
template <bool Reversed, bool Left> bool WalkFrom(Edge& e, Polygon<Reversed> const& poly, int c, int bottom)
{
    for (int guard = 0; guard < poly.count; ++guard)
    {
        if (c == bottom)
            return false;
        int const next = Left ? poly.Preceding(c) : poly.Following(c);
        int64_t const dy = static_cast<int64_t>(poly.Vertex(next).y) - poly.Vertex(c).y;
        if (dy > 0)
        {
            SetUpEdge(e, poly, c, next);
            return true;
        }
        if (dy < 0)
            return false;
        c = next;
    }
    return false;
}

/// One row down; false when the polygon ends.
template <bool Reversed, bool Left> inline bool StepEdge(Edge& e, Polygon<Reversed> const& poly, int bottom)
{
    if (--e.rows == 0)
        return WalkFrom<Reversed, Left>(e, poly, e.lower, bottom);
    e.u += e.du;
    e.v += e.dv;
    e.x += e.step;
    e.error += e.increment;
    if (e.error > 0)
    {
        e.x += e.adjust;
        e.error -= e.dy;
    }
    return true;
}

/// k rows down at once, ending in exactly the state k single steps would leave: the error term
/// carries at most once per row and stays in (-dy, 0], so the carries over k rows are the
/// number of dy that bring error + k x increment back into that range.
template <bool Reversed, bool Left>
bool SkipRows(Edge& e, Polygon<Reversed> const& poly, int bottom, int64_t k)
{
    while (k >= e.rows)
    {
        k -= e.rows;
        if (!WalkFrom<Reversed, Left>(e, poly, e.lower, bottom))
            return false;
    }
    if (k == 0)
        return true;
    e.rows -= k;
    e.u = static_cast<int32_t>(e.u + k * e.du);
    e.v = static_cast<int32_t>(e.v + k * e.dv);
    e.x += k * e.step;
    int64_t error = e.error + k * e.increment;
    if (error > 0)
    {
        int64_t const carries = (error + e.dy - 1) / e.dy;
        e.x += carries * e.adjust;
        error -= carries * e.dy;
    }
    e.error = error;
    return true;
}

bool OutsideVertexRange(int v)
{
    return v > StrokeRasterizer::kMaxVertexCoordinate || v < -StrokeRasterizer::kMaxVertexCoordinate;
}

} // namespace

StrokeRasterizer::StrokeRasterizer(IntRect const& clip_) : clip(clip_)
{
    stripVertices.reserve(10);
    stripTextureCoordinates.reserve(10);
}

void StrokeRasterizer::RasterizeTriangle(IRasterizerOperation& operation, int count, Vector2<int> const* v,
                                         Vector2<int> const* uv)
{
    Rasterize<false>(operation, count, v, uv);
    HandOver();
}

void StrokeRasterizer::RasterizeTriangleReversed(IRasterizerOperation& operation, int count,
                                                 Vector2<int> const* v, Vector2<int> const* uv)
{
    Rasterize<true>(operation, count, v, uv);
    HandOver();
}

void StrokeRasterizer::QueueTriangle(IRasterizerOperation& operation, int count, Vector2<int> const* v,
                                     Vector2<int> const* uv)
{
    Rasterize<false>(operation, count, v, uv);
}

void StrokeRasterizer::QueueTriangleReversed(IRasterizerOperation& operation, int count,
                                             Vector2<int> const* v, Vector2<int> const* uv)
{
    Rasterize<true>(operation, count, v, uv);
}

void StrokeRasterizer::HandOver()
{
    if (batched_ > 0)
        queuedFor_->ApplySpans(batch_, batched_);
    batched_ = 0;
}

template <bool Reversed>
void StrokeRasterizer::Rasterize(IRasterizerOperation& operation, int count, Vector2<int> const* v,
                                 Vector2<int> const* uv)
{
    vertexCount = count;
    vertices = v;
    textureCoordinates = uv;
    if (count < 3 || v == nullptr || uv == nullptr)
        return;
    Polygon<Reversed> const poly{v, uv, count};

    // Top and bottom take the lowest (logical) index among ties.
    int top = 0, bottom = 0;
    int minY = poly.Vertex(0).y, maxY = minY;
    int minX = poly.Vertex(0).x, maxX = minX;
    int minU = poly.Uv(0).x, maxU = minU, minV = poly.Uv(0).y, maxV = minV;
    bool outside = false;
    for (int i = 0; i < count; ++i)
    {
        Vector2<int> const& p = poly.Vertex(i);
        Vector2<int> const& t = poly.Uv(i);
        if (p.y < minY)
        {
            minY = p.y;
            top = i;
        }
        if (p.y > maxY)
        {
            maxY = p.y;
            bottom = i;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minU = std::min(minU, t.x);
        maxU = std::max(maxU, t.x);
        minV = std::min(minV, t.y);
        maxV = std::max(maxV, t.y);
        outside = outside || OutsideVertexRange(p.x) || OutsideVertexRange(p.y);
    }
    bottomIndex = poly.Physical(bottom);
    if (minY >= maxY)
        return;

    // Refuse what the set-up cannot represent instead of letting it overflow: texture positions
    // are 16.16 (x 65536 must fit int32, and so must every difference stepped along an edge or
    // a span), vertices are bounded so that the 64-bit edge arithmetic cannot overflow.
    if (outside)
        return;
    if (minU < -32768 || maxU > 32767 || minV < -32768 || maxV > 32767)
        return;
    if (static_cast<int64_t>(maxU) - minU > 32767 || static_cast<int64_t>(maxV) - minV > 32767)
        return;

    // Nothing can be drawn outside the bounding box: every edge's x stays between its ends.
    if (clip.IsEmpty() || maxY <= clip.y0 || minY >= clip.y1 || maxX <= clip.x0 || minX >= clip.x1)
        return;
    // A triangle that is not clockwise covers nothing: on every row the edge walked as the right
    // one lies on or left of the other. Most of a stroke's triangles far below its analysis size
    // have two vertices floored together, so they end here rather than after the edges' set-up.
    // The vertex range above keeps both products exact.
    if (count == 3)
    {
        Vector2<int> const& a = poly.Vertex(0);
        Vector2<int> const& b = poly.Vertex(1);
        Vector2<int> const& c = poly.Vertex(2);
        int64_t const lhs = (static_cast<int64_t>(b.x) - a.x) * (static_cast<int64_t>(c.y) - a.y);
        int64_t const rhs = (static_cast<int64_t>(b.y) - a.y) * (static_cast<int64_t>(c.x) - a.x);
        if (lhs <= rhs)
            return;
    }

    Edge left, right;
    if (!WalkFrom<Reversed, true>(left, poly, top, bottom))
        return;
    if (!WalkFrom<Reversed, false>(right, poly, top, bottom))
        return;

    int64_t line = minY;
    if (line < clip.y0)
    {
        // Rows above the clip are passed in one step each edge rather than row by row.
        int64_t const skip = static_cast<int64_t>(clip.y0) - line;
        if (!SkipRows<Reversed, true>(left, poly, bottom, skip))
            return;
        if (!SkipRows<Reversed, false>(right, poly, bottom, skip))
            return;
        line = clip.y0;
    }

    // Rows are handed over a batch at a time, in order: a span of a few pixels costs less than
    // the call that would carry it alone. What is queued for another operation goes first.
    if (queuedFor_ != &operation)
    {
        HandOver();
        queuedFor_ = &operation;
    }
    RasterSpan* const batch = batch_;
    int batched = batched_;
    for (; line < clip.y1; ++line)
    {
        scanline = static_cast<int32_t>(line);
        int64_t const xL = left.x, xR = right.x;
        if (xR > clip.x0 && xL < clip.x1 && xL < xR)
        {
            int64_t const width = xR - xL;
            // The texture range check keeps both differences inside int32, so a span of int32
            // width can divide in 32 bits (the quotient is the same, the divide much cheaper).
            int64_t const duWide = static_cast<int64_t>(right.u) - left.u;
            int64_t const dvWide = static_cast<int64_t>(right.v) - left.v;
            int32_t du, dv;
            if (width <= INT32_MAX)
            {
                int32_t const w32 = static_cast<int32_t>(width);
                du = static_cast<int32_t>(duWide) / w32;
                dv = static_cast<int32_t>(dvWide) / w32;
            }
            else
            {
                du = static_cast<int32_t>(duWide / width);
                dv = static_cast<int32_t>(dvWide / width);
            }
            int64_t start = xL;
            int32_t u = left.u, vv = left.v;
            if (xL < clip.x0)
            {
                int64_t const n = static_cast<int64_t>(clip.x0) - xL;
                u = static_cast<int32_t>(left.u + du * n);
                vv = static_cast<int32_t>(left.v + dv * n);
                start = clip.x0;
            }
            int64_t const end = std::min<int64_t>(xR, clip.x1);
            batch[batched++] =
                RasterSpan{u, vv, du, dv, static_cast<int>(start), static_cast<int>(end), scanline};
            if (batched == kSpanBatch)
            {
                operation.ApplySpans(batch, batched);
                batched = 0;
            }
        }
        if (!StepEdge<Reversed, true>(left, poly, bottom))
            break;
        if (!StepEdge<Reversed, false>(right, poly, bottom))
            break;
    }
    batched_ = batched;
}
