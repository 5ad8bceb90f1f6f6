#pragma once

#include "imaging/core/IntRect.h"
#include "strokes/render/StrokeRecords.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/// What a stroke drawn at full width can touch, in render pixels: the box of its outlines'
/// control points (StrokeOutlineBox), which holds the outlines however far they bulge past the
/// stroke's points, grown by 2 for the rasteriser's rounding. A test against it never leaves out
/// a pixel the stroke paints, so a stroke reaches a tile through whichever layout of tiles; a
/// stroke with a coordinate that is not a number reaches everything and goes on to the
/// rasteriser, which refuses it, and one of no piece, which draws nothing, reaches nothing.
struct StrokeReach
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double reach = 0.0;

    static StrokeReach Of(StrokePath const& stroke, CoordinateMapping<double> const& mapping);

    bool Reaches(IntRect const& r) const
    {
        return !(x1 + reach < r.x0 || x0 - reach > r.x1 || y1 + reach < r.y0 || y0 - reach > r.y1);
    }
    bool Reaches(Vector2<int> const& p) const { return Reaches(IntRect(p.x, p.y, p.x + 1, p.y + 1)); }
};

/// The reach of every stroke of some lists under one mapping. A tile that draws a whole picture's
/// list would otherwise build the outline box of every stroke only to find most of them outside
/// it, and the box is the same for every tile of a render: made once, it leaves each tile four
/// comparisons a stroke.
class StrokeListReaches
{
public:
    using Lists = std::vector<std::vector<StrokePath> const*>;

    /// The lists, then every list of each group (one a masked area), in order.
    static Lists Gather(std::initializer_list<std::vector<StrokePath> const*> lists,
                        std::initializer_list<std::vector<std::vector<StrokePath>> const*> groups = {});

    /// The reaches of list's strokes, one a stroke; null for a list they were not made for (or
    /// not at its size).
    std::vector<StrokeReach> const* Of(std::vector<StrokePath> const& list) const;

    /// Sets marks[k] to whether stroke k of list reaches clip and answers &marks: the marks
    /// StrokeRenderer::RasterizeStrokes takes to pass over, for a rasteriser clipped to clip (or
    /// to less), only strokes whose own outline test would draw nothing there. Answers null, with
    /// marks untouched, for a list the reaches were not made for: every stroke is then drawn.
    std::vector<char> const* MarkReaching(std::vector<StrokePath> const& list, IntRect const& clip,
                                          std::vector<char>& marks) const;

private:
    friend class StrokeReachCache;
    using Key = std::vector<std::pair<std::vector<StrokePath> const*, size_t>>;

    StrokeListReaches(CoordinateMapping<double> const& mapping, Key key);
    bool Fit(CoordinateMapping<double> const& mapping, Key const& key) const;
    /// Makes the reaches, with every other caller and the pool's free threads, and returns once
    /// all are made.
    void Make();
    /// Makes the next piece nobody has taken; false when none is left.
    bool MakeNextPiece();

    CoordinateMapping<double> mapping_;
    /// The lists as they were (where and how many strokes) when the reaches were made.
    Key key_;
    std::vector<std::vector<StrokeReach>> reaches_;
    /// (list, first stroke) of each piece of the making.
    std::vector<std::pair<size_t, size_t>> pieces_;
    std::atomic<size_t> nextPiece_{0};
    std::atomic<bool> made_{false};
    /// Guards piecesMade_; allMade_ is signalled when the last piece is made.
    std::mutex lock_;
    std::condition_variable allMade_;
    size_t piecesMade_ = 0;
};

/// A stroke renderer's reaches of its lists, per mapping: the same for every tile of a render,
/// so made by the tiles that first draw under the mapping and kept for the next. A few mappings
/// side by side (a preview's passes) keep their own; the oldest goes first, kept alive by the
/// tiles that still read it. The lists must not change while the renderer draws.
class StrokeReachCache
{
public:
    StrokeReachCache() = default;
    /// A copy keeps nothing: the lists it is asked about are not the ones the reaches were made
    /// for.
    StrokeReachCache(StrokeReachCache const& other) : culling(other.culling) {}
    StrokeReachCache& operator=(StrokeReachCache const& other);

    /// Off, Under answers reaches made for no list, and tiles draw every stroke: how a tile drawn
    /// without culling is compared with one drawn with it.
    bool culling = true;

    /// The reaches of the lists' strokes under mapping, made if no kept set fits; never null.
    std::shared_ptr<StrokeListReaches const> Under(CoordinateMapping<double> const& mapping,
                                                   StrokeListReaches::Lists const& lists) const;

private:
    static constexpr size_t kKept = 4;
    mutable std::mutex lock_;
    mutable std::vector<std::shared_ptr<StrokeListReaches>> kept_;
};
