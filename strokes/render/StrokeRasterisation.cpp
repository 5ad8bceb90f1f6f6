#include "imaging/geometry/Line2.h"
#include "strokes/render/StrokeOutlineBox.h"
#include "strokes/render/StrokeRenderer.h"
#include "strokes/render/StrokeVectors.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace stroke_vectors;

double Bezier(double x0, double x1, double x2, double x3, double t)
{
    double const mt = 1.0 - t;
    return ((x0 * (mt * mt * mt) + 3.0 * x1 * t * (mt * mt)) + 3.0 * x2 * (t * t) * mt) + x3 * (t * t * t);
}

/// Whether a strip coordinate can become an int for the rasteriser: finite and well inside its
/// vertex range. Truncating anything else to int would be undefined.
bool Representable(double v)
{
    return std::abs(v) <= static_cast<double>(StrokeRasterizer::kMaxVertexCoordinate); // false for NaN
}

/// The stroke's width in target pixels times the factor, each step rounded to single precision.
float BaseHalfWidth(CoordinateMapping<double> const& mapping, double width, float factor)
{
    float const meanScale = static_cast<float>((mapping.scale.x + mapping.scale.y) * 0.5);
    float const m = static_cast<float>(static_cast<double>(meanScale) * width);
    return factor * m;
}

/// Whether a control point lies so far inside the vertex range that no point of a curve it
/// shapes can leave it: the curve stays within its control points' hull, and evaluating it
/// errs by far less than a pixel at this magnitude. False for NaN.
constexpr double kFarCoordinate = static_cast<double>(StrokeRasterizer::kMaxVertexCoordinate) * 0.5;
bool FarInside(V2 const& p)
{
    return std::abs(p.x) <= kFarCoordinate && std::abs(p.y) <= kFarCoordinate;
}

/// A piece's control points in render pixels.
struct Piece
{
    V2 P0, P1, P2, P3;

    /// The directions in which both outlines leave the piece's ends.
    V2 StartTangent() const { return Unit(P1 - P0); }
    V2 EndTangent() const { return Unit(P2 - P3); }
};
Piece MappedPiece(StrokePath const& stroke, CoordinateMapping<double> const& mapping, int64_t i,
                  bool onePiece)
{
    Piece p;
    p.P0 = mapping.Map(stroke.points[static_cast<size_t>(3 * i)]);
    p.P3 = mapping.Map(stroke.points[static_cast<size_t>(3 * i + 3)]);
    // A single piece is always drawn along its chord, whatever its inner control points.
    p.P1 = onePiece ? OneThird(p.P0, p.P3) : mapping.Map(stroke.points[static_cast<size_t>(3 * i + 1)]);
    p.P2 = onePiece ? TwoThirds(p.P0, p.P3) : mapping.Map(stroke.points[static_cast<size_t>(3 * i + 2)]);
    return p;
}

} // namespace

StrokeOutlineBox StrokeOutlineBox::Of(StrokePath const& stroke, CoordinateMapping<double> const& mapping,
                                      double halfWidth)
{
    // An outline's end lies within the half width of its piece's end, and its inner control
    // point up to a third of the outline's chord further along the end's tangent: at most the
    // piece's chord and both half widths. Either may lie far outside the path's points, which
    // is how a piece with short end tangents bulges. The bounds are widened for the rounding of
    // the outlines' construction. The sum is finite only when every coordinate is.
    int64_t const n = static_cast<int64_t>(stroke.points.size());
    int64_t const pieces = (n - 1) / 3;
    StrokeOutlineBox box;
    if (pieces <= 0)
        return box;
    double sum = 0.0;
    for (int64_t k = 0; k <= 3 * pieces; ++k)
    {
        V2 const& p = stroke.points[static_cast<size_t>(k)];
        sum += p.x + p.y;
    }
    bool const onePiece = n <= 6;
    double const w = halfWidth * (1.0 + 1e-9) + 1.0;
    auto addEnd = [&](V2 const& end, V2 const& tangent, double reach)
    {
        box.Add(V2(end.x - w, end.y - w));
        box.Add(V2(end.x + w, end.y + w));
        V2 const inner(end.x + tangent.x * reach, end.y + tangent.y * reach);
        box.Add(V2(inner.x - w, inner.y - w));
        box.Add(V2(inner.x + w, inner.y + w));
    };
    for (int64_t i = 0; i < pieces; ++i)
    {
        Piece const piece = MappedPiece(stroke, mapping, i, onePiece);
        double const reach = (Length(piece.P3 - piece.P0) + 2.0 * halfWidth) * (1.0 / 3.0) * (1.0 + 1e-9);
        addEnd(piece.P0, piece.StartTangent(), reach);
        addEnd(piece.P3, piece.EndTangent(), reach);
    }
    if (!(std::isfinite(sum) && halfWidth <= kFarCoordinate && FarInside(V2(box.x0, box.y0)) &&
          FarInside(V2(box.x1, box.y1))))
        return Everything();
    return box;
}

StrokeOutlineBox StrokeOutlineBox::AtFullWidth(StrokePath const& stroke,
                                               CoordinateMapping<double> const& mapping)
{
    return Of(stroke, mapping, std::abs(BaseHalfWidth(mapping, stroke.width, 0.5f)));
}

template <class T, class C>
void StrokeRenderer<T, C>::ComputeStrokeWidths(std::vector<double>& first, std::vector<double>& second,
                                               StrokePath const& stroke,
                                               CoordinateMapping<double> const& mapping, bool keepFullWidth,
                                               float widthFactor)
{
    int64_t const n = static_cast<int64_t>(stroke.points.size());
    int64_t const pieces = (n - 1) / 3; // 0 for an empty stroke as well (-1 / 3 truncates)
    first.assign(static_cast<size_t>(pieces + 1), 0.0);
    second.assign(static_cast<size_t>(pieces + 1), 0.0);

    float const meanScale = static_cast<float>((mapping.scale.x + mapping.scale.y) * 0.5);
    float const m = static_cast<float>(static_cast<double>(meanScale) * stroke.width);
    double const base = BaseHalfWidth(mapping, stroke.width, widthFactor);
    std::fill(first.begin(), first.end(), base);
    std::fill(second.begin(), second.end(), base);
    if (n - 1 < 3 || keepFullWidth)
        return;

    for (int64_t i = 0; i < pieces; ++i)
    {
        V2 const P0 = mapping.Map(stroke.points[3 * i]);
        V2 const P1 = mapping.Map(stroke.points[3 * i + 1]);
        V2 const P2 = mapping.Map(stroke.points[3 * i + 2]);
        V2 const P3 = mapping.Map(stroke.points[3 * i + 3]);
        size_t const a = static_cast<size_t>(i), b = static_cast<size_t>(i + 1);

        // Which side of the chord each inner control point lies on.
        bool const s1 = (P1.y - P3.y) * (P0.x - P3.x) - (P0.y - P3.y) * (P1.x - P3.x) > 0;
        bool const s2 = (P2.y - P3.y) * (P0.x - P3.x) - (P2.x - P3.x) * (P0.y - P3.y) > 0;
        if (s1 == s2)
        {
            // A one-sided bend: the inner side may not reach past where the end normals cross.
            V2 const t0 = P1 - P0;
            V2 const d = P2 - P3;
            V2 const b0 = Unit(-t0.y, t0.x);
            V2 const b3 = Unit(d.y, -d.x);
            Line2<double> const l0(P0, b0, true);
            Line2<double> const l3(P3, b3, true);
            V2 X;
            if (l0.Intersection(l3, X) != 0)
                continue;
            std::vector<double>& inner = (s1 && s2) ? second : first;
            inner[a] = std::min(inner[a], 0.25 * Length(P0 - X));
            inner[b] = std::min(inner[b], 0.25 * Length(P3 - X));
        }
        else
        {
            // An S-shaped piece: both sides thin with the bulge, to nothing at half the width.
            Line2<double> const chord(P0, P3);
            double const D = std::max(chord.Distance(P1), chord.Distance(P2));
            double const N = D / (0.5 * m);
            double const f = N < 0.25 ? 0.75 : 1.0 - std::min(1.0, N);
            double const limit = f * m;
            first[a] = std::min(first[a], limit);
            first[b] = std::min(first[b], limit);
            second[a] = std::min(second[a], limit);
            second[b] = std::min(second[b], limit);
        }
    }
}

template <class T, class C>
int StrokeRenderer<T, C>::RasterizeStroke(StrokeRasterizer& rasterizer, StrokePath const& stroke,
                                          ColorOperation<T>& operation, bool keepFullWidth,
                                          CoordinateMapping<double> const& mapping)
{
    // The stroke is only read, so it is not copied: a copy would allocate per stroke.
    int64_t const n = static_cast<int64_t>(stroke.points.size());
    if (n == 0)
        return kNoPoints;

    // One step per two width pixels of the unmapped width, at least two per piece. A width that
    // is not a number, or so large that the strip could not be allocated, is refused here.
    double const halfWidthSteps = std::ceil(stroke.width * 0.5);
    if (!(halfWidthSteps <= static_cast<double>(kMaxStripEntries)))
        return kRefused;
    int64_t const steps = halfWidthSteps > 2.0 ? static_cast<int64_t>(halfWidthSteps) : 2;
    int64_t const pieces = (n - 1) / 3;
    int64_t const entries = 2 * steps * pieces + 2;
    if (entries > kMaxStripEntries)
        return kRefused;

    int const W = operation.texture ? operation.texture->width() : 0;
    int const H = operation.texture ? operation.texture->height() : 0;

    rasterizer.stripVertices.resize(static_cast<size_t>(entries));
    rasterizer.stripTextureCoordinates.resize(static_cast<size_t>(entries));
    rasterizer.stripVertexWrite = rasterizer.stripVertices.data();
    rasterizer.stripTextureWrite = rasterizer.stripTextureCoordinates.data();
    if (pieces == 0)
        return kDrawn;

    // At full width every entry is the base half width, so the lists are not needed (nor
    // allocated per stroke); otherwise they come from ComputeStrokeWidths.
    std::vector<double> firstList, secondList;
    double const base = BaseHalfWidth(mapping, stroke.width, 0.5f);
    if (!keepFullWidth)
        ComputeStrokeWidths(firstList, secondList, stroke, mapping, false, 0.5f);
    auto first = [&](int64_t i) { return keepFullWidth ? base : firstList[static_cast<size_t>(i)]; };
    auto second = [&](int64_t i) { return keepFullWidth ? base : secondList[static_cast<size_t>(i)]; };

    // A stroke that provably cannot touch the clip, and whose every step would be kept, draws
    // nothing and needs no outline.
    {
        double halfWidth = std::abs(base);
        for (int64_t i = 0; !keepFullWidth && i <= pieces; ++i)
            halfWidth = std::max({halfWidth, std::abs(first(i)), std::abs(second(i))});
        StrokeOutlineBox const box = StrokeOutlineBox::Of(stroke, mapping, halfWidth);
        if (!box.IsEverything() && !box.Touches(rasterizer.clip))
            return kDrawn;
    }
    // Every stroke that may draw is bracketed, whoever set its colour: an operation that reads
    // its per-stroke terms at the start can never paint with a former stroke's.
    IRasterizerOperation::Stroke const bracket(operation);

    bool const onePiece = n >= 4 && n <= 6;
    // Every outline is built before any step, so that which pieces can reach the clip is known
    // first; side B's control points then side A's, per piece.
    rasterizer.stripOutlines.resize(static_cast<size_t>(8 * pieces));
    V2* const outlines = rasterizer.stripOutlines.data();
    bool safe = true;
    for (int64_t i = 0; i < pieces; ++i)
    {
        Piece const piece = MappedPiece(stroke, mapping, i, onePiece);
        V2 const &P0 = piece.P0, &P1 = piece.P1, &P2 = piece.P2, &P3 = piece.P3;

        V2 A[4], B[4];
        V2 const t0 = P1 - P0;
        V2 const e = P3 - P2;
        V2 const a0 = Unit(t0.y, -t0.x), a3 = Unit(e.y, -e.x);
        V2 const b0 = Unit(-t0.y, t0.x), b3 = Unit(-e.y, e.x);
        A[0] = P0 + Scaled(a0, first(i));
        A[3] = P3 + Scaled(a3, first(i + 1));
        B[0] = P0 + Scaled(b0, second(i));
        B[3] = P3 + Scaled(b3, second(i + 1));

        double const c1 = (P0.y - P1.y) * (P2.x - P1.x) - (P2.y - P1.y) * (P0.x - P1.x);
        double const c2 = (P1.y - P2.y) * (P3.x - P2.x) - (P3.y - P2.y) * (P1.x - P2.x);
        if (std::abs(c1) < 1e-5 && std::abs(c2) < 1e-5)
        {
            A[1] = OneThird(A[0], A[3]);
            A[2] = TwoThirds(A[0], A[3]);
            B[1] = OneThird(B[0], B[3]);
            B[2] = TwoThirds(B[0], B[3]);
        }
        else
        {
            // Both outlines leave their ends along the path's own end tangents.
            double const dA = Length(A[0] - A[3]) / 3.0;
            double const dB = Length(B[0] - B[3]) / 3.0;
            V2 const u0 = piece.StartTangent(), u3 = piece.EndTangent();
            A[1] = A[0] + Scaled(u0, dA);
            A[2] = A[3] + Scaled(u3, dA);
            B[1] = B[0] + Scaled(u0, dB);
            B[2] = B[3] + Scaled(u3, dB);
        }
        V2* const o = outlines + 8 * i;
        for (int k = 0; k < 4; ++k)
        {
            o[k] = B[k];
            o[4 + k] = A[k];
            safe = safe && FarInside(B[k]) && FarInside(A[k]);
        }
    }

    // Entry 2 (steps x i + j) and the next are side B and side A at step j of piece i; piece
    // `pieces` stands for the strip's closing pair at the last piece's end.
    bool ok = true;
    Vector2<int>* const vertices = rasterizer.stripVertices.data();
    Vector2<int>* const uvs = rasterizer.stripTextureCoordinates.data();
    auto writeSteps = [&](int64_t i, int64_t stepCount)
    {
        if (i == pieces)
        {
            Vector2<int>* const v = vertices + 2 * steps * pieces;
            Vector2<int>* const uv = uvs + 2 * steps * pieces;
            V2 const* const o = outlines + 8 * (pieces - 1);
            v[0] = Vector2<int>(static_cast<int>(std::floor(o[3].x)), static_cast<int>(std::floor(o[3].y)));
            uv[0] = Vector2<int>(W - 1, H - 1);
            v[1] = Vector2<int>(static_cast<int>(std::floor(o[7].x)), static_cast<int>(std::floor(o[7].y)));
            uv[1] = Vector2<int>(W - 1, 0);
            return;
        }
        V2 const* const o = outlines + 8 * i;
        Vector2<int>* v = vertices + 2 * steps * i;
        Vector2<int>* uv = uvs + 2 * steps * i;
        for (int64_t j = 0; j < stepCount; ++j, v += 2, uv += 2)
        {
            double const t = static_cast<double>(j) / static_cast<double>(steps);
            int const column = static_cast<int>((static_cast<double>(i) + t) * static_cast<double>(W - 1) /
                                                static_cast<double>(pieces));
            // Side B, then side A.
            for (int side = 0; side < 2; ++side)
            {
                V2 const* const p = o + 4 * side;
                double const x = Bezier(p[0].x, p[1].x, p[2].x, p[3].x, t);
                double const y = Bezier(p[0].y, p[1].y, p[2].y, p[3].y, t);
                ok = ok && Representable(x) && Representable(y);
                // Floored, not truncated: margins reach left of and above the origin, and
                // truncation would fold (-1, 1) onto pixel 0 and starve the picture's first row
                // and column.
                v[side] = ok ? Vector2<int>(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)))
                             : Vector2<int>();
            }
            uv[0] = Vector2<int>(column, H - 1);
            uv[1] = Vector2<int>(column, 0);
        }
    };
    // The triangles of piece i: from its first pair up to the next piece's first pair.
    auto drawPiece = [&](int64_t i)
    {
        for (int64_t q = 2 * steps * i; q < 2 * steps * (i + 1); ++q)
        {
            // Two steps of one side floored onto one pixel leave a triangle of no area, which
            // covers nothing; far below its analysis size most of a stroke's triangles are such.
            if (vertices[q] == vertices[q + 2])
                continue;
            if ((q & 1) == 0)
                rasterizer.QueueTriangle(operation, 3, vertices + q, uvs + q);
            else
                rasterizer.QueueTriangleReversed(operation, 3, vertices + q, uvs + q);
        }
    };
    rasterizer.stripVertexWrite = vertices + entries;
    rasterizer.stripTextureWrite = uvs + entries;

    if (!safe)
    {
        // Some step may be refused, and a refused stroke draws nothing at all: every step is
        // made before the first triangle.
        for (int64_t i = 0; i < pieces; ++i)
            writeSteps(i, steps);
        V2 const* const last = outlines + 8 * (pieces - 1);
        bool const lastOk = Representable(last[3].x) && Representable(last[3].y) &&
                            Representable(last[7].x) && Representable(last[7].y);
        if (!ok || !lastOk)
            return kRefused;
        writeSteps(pieces, 1);
        for (int64_t i = 0; i < pieces; ++i)
            drawPiece(i);
        rasterizer.HandOver();
        return kDrawn;
    }

    // No step can be refused, so a piece is drawn as soon as it is made, and the steps of a
    // piece whose triangles all lie outside the clip are never made: the rasteriser would draw
    // none of them. Its triangles reach the next piece's first pair, which is its outlines'
    // first control points.
    for (int64_t i = 0; i < pieces; ++i)
    {
        V2 const* const o = outlines + 8 * i;
        StrokeOutlineBox reach;
        for (int k = 0; k < 8; ++k)
            reach.Add(o[k]);
        if (i + 1 < pieces)
        {
            reach.Add(o[8]);
            reach.Add(o[12]);
        }
        if (!reach.Touches(rasterizer.clip))
            continue;
        writeSteps(i, steps);
        writeSteps(i + 1, 1);
        drawPiece(i);
    }
    rasterizer.HandOver();
    return kDrawn;
}

template int StrokeRenderer<unsigned char, unsigned char>::RasterizeStroke(StrokeRasterizer&,
                                                                           StrokePath const&,
                                                                           ColorOperation<unsigned char>&,
                                                                           bool,
                                                                           CoordinateMapping<double> const&);
template int StrokeRenderer<unsigned short, unsigned char>::RasterizeStroke(StrokeRasterizer&,
                                                                            StrokePath const&,
                                                                            ColorOperation<unsigned short>&,
                                                                            bool,
                                                                            CoordinateMapping<double> const&);
template void StrokeRenderer<unsigned char, unsigned char>::ComputeStrokeWidths(
    std::vector<double>&, std::vector<double>&, StrokePath const&, CoordinateMapping<double> const&, bool,
    float);
template void StrokeRenderer<unsigned short, unsigned char>::ComputeStrokeWidths(
    std::vector<double>&, std::vector<double>&, StrokePath const&, CoordinateMapping<double> const&, bool,
    float);
