#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/Vector2.h"
#include "strokes/raster/RasterizerOperations.h"

#include <cstdint>
#include <vector>

/// Scan-converts the triangles of a stroke's strip with exact integer edge stepping and hands
/// each covered row inside the clip to a rasteriser operation, with its texture position in
/// 16.16 fixed point, through ApplySpans.
///
/// A polygon covers the rows from its top y up to but not including its bottom y, and in each
/// row the columns from the left edge's x up to but not including the right edge's x, where an
/// edge from s to e is at x = s.x + ceil(k (e.x - s.x) / (e.y - s.y)) after k rows. So two
/// triangles sharing an edge never draw the same pixel twice along it.
///
/// Made per stroke pass on the stack of one render task and reused for every stroke of it.
class StrokeRasterizer
{
public:
    /// Vertex coordinates beyond this magnitude make a polygon draw nothing. It lies far outside
    /// any image, and keeps every edge set-up product inside 64 bits.
    static constexpr int32_t kMaxVertexCoordinate = 1 << 30;
    /// The most rows handed to the operation in one ApplySpans call; more are handed over in
    /// several calls, in order.
    static constexpr int kSpanBatch = 32;

    // The current polygon; overwritten by every call.
    int32_t bottomIndex = 0;
    int32_t vertexCount = 0;
    int32_t scanline = 0;
    Vector2<int> const* vertices = nullptr;
    Vector2<int> const* textureCoordinates = nullptr;

    /// Nothing outside it is drawn: the target image's bounds.
    IntRect clip;

    /// Where the stroke renderer builds a strip; they keep their capacity between strokes. The
    /// entries of pieces whose triangles cannot reach the clip may be left unwritten.
    std::vector<Vector2<int>> stripVertices;
    std::vector<Vector2<int>> stripTextureCoordinates;
    /// The Bezier control points of the strip's outlines, eight per piece.
    std::vector<Vector2<double>> stripOutlines;
    /// The stroke renderer's write positions while it fills the strip vectors.
    Vector2<int>* stripVertexWrite = nullptr;
    Vector2<int>* stripTextureWrite = nullptr;

    explicit StrokeRasterizer(IntRect const& clip);

    /// Draws a convex polygon of count >= 3 vertices running clockwise on the screen (y down):
    /// from the top vertex the following index leads down the right boundary. Texture
    /// coordinates are whole texels, one per vertex. A polygon given in the other order draws
    /// nothing. Draws nothing either when a vertex lies beyond kMaxVertexCoordinate or when the
    /// texture coordinates do not fit 16.16 fixed point (each within -32768..32767 and spanning
    /// at most 32767 texels).
    void RasterizeTriangle(IRasterizerOperation& operation, int count, Vector2<int> const* vertices,
                           Vector2<int> const* textureCoordinates);
    /// The same for vertices in the opposite order: exactly RasterizeTriangle applied to the
    /// vertex and texture-coordinate lists both read backwards.
    void RasterizeTriangleReversed(IRasterizerOperation& operation, int count, Vector2<int> const* vertices,
                                   Vector2<int> const* textureCoordinates);
    /// RasterizeTriangle and RasterizeTriangleReversed except that the last rows may stay queued
    /// until HandOver, so that a run of small triangles reaches the operation in few calls. The
    /// rows reach the operation in the same order; rows queued for another operation are handed
    /// over first. The caller hands over before anything else reads or writes the target.
    void QueueTriangle(IRasterizerOperation& operation, int count, Vector2<int> const* vertices,
                       Vector2<int> const* textureCoordinates);
    void QueueTriangleReversed(IRasterizerOperation& operation, int count, Vector2<int> const* vertices,
                               Vector2<int> const* textureCoordinates);
    /// Hands the queued rows to their operation.
    void HandOver();

private:
    /// Rows queued for queuedFor_, not yet handed over; no initialiser, so that a rasteriser costs
    /// nothing to make.
    RasterSpan batch_[kSpanBatch];
    int batched_ = 0;
    IRasterizerOperation* queuedFor_ = nullptr;

    template <bool Reversed>
    void Rasterize(IRasterizerOperation& operation, int count, Vector2<int> const* vertices,
                   Vector2<int> const* textureCoordinates);
};
