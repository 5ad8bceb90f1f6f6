#pragma once

#include "imaging/core/Vector2.h"

#include <map>

namespace JzRasterize
{

/// Receives anti-aliased pixels of a coverage rasteriser: an absolute image position and a
/// coverage between 0 and 1.
class IDrawPixel
{
public:
    virtual void DrawPixel(Vector2<int> const& xy, double coverage) = 0;
    virtual ~IDrawPixel() = default;
};

/// Orders positions by row from the top, then left to right within a row.
struct RowMajorLess
{
    bool operator()(Vector2<int> const& a, Vector2<int> const& b) const
    {
        return a.y < b.y || (a.y == b.y && a.x < b.x);
    }
};

/// Collects the pieces of one outline so that a pixel where pieces overlap is drawn once, with
/// its greatest coverage, instead of being darkened by each piece.
///
/// Lives for one outline on the stack of the pass. Its destructor hands every touched pixel, in
/// row order, to the target; the target must outlive it and must not throw (a throw during that
/// flush ends the program).
class MaxDrawer final : public IDrawPixel
{
public:
    /// Not owned.
    IDrawPixel& target;
    std::map<Vector2<int>, double, RowMajorLess> pixels;

    explicit MaxDrawer(IDrawPixel& target_) : target(target_) {}
    MaxDrawer(MaxDrawer const&) = delete;
    MaxDrawer& operator=(MaxDrawer const&) = delete;
    ~MaxDrawer() override;

    /// Remembers the coverage, keeping the larger of the stored and the new one; a new coverage
    /// that does not compare greater (NaN included) leaves the entry alone. Nothing reaches the
    /// target until the destructor.
    void DrawPixel(Vector2<int> const& xy, double coverage) override;
};

} // namespace JzRasterize
