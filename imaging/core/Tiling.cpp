#include "imaging/core/Tiling.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using std::int64_t;
using std::uint64_t;

IntRect MakeRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    // Callers only pass values already clipped to an existing rectangle.
    IntRect r;
    r.Set(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1));
    return r;
}

// Clips a block computed in 64 bits to the area; the canonical empty
// rectangle when nothing is left.
IntRect ClipToArea(IntRect const& area, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    x0 = std::max<int64_t>(x0, area.x0);
    y0 = std::max<int64_t>(y0, area.y0);
    x1 = std::min<int64_t>(x1, area.x1);
    y1 = std::min<int64_t>(y1, area.y1);
    if (x0 >= x1 || y0 >= y1)
        return IntRect();
    return MakeRect(x0, y0, x1, y1);
}

// One step of the block walk: bottom-left first, rightwards along a row, then
// up to the next row. Sums are formed in 64 bits so that areas near the ends
// of the int range cannot wrap around.
IntRect NextBlock(IntRect const& area, IntRect const& block, int64_t n)
{
    int64_t x0, y0, x1, y1;
    if (block.IsEmpty())
    {
        x0 = area.x0;
        y1 = area.y1;
    }
    else if (block.x1 < area.x1)
    {
        x0 = block.x1;
        return ClipToArea(area, x0, block.y0, x0 + n, block.y1);
    }
    else
    {
        x0 = area.x0;
        y1 = block.y0;
    }
    y0 = y1 - n;
    x1 = x0 + n;
    return ClipToArea(area, x0, y0, x1, y1);
}

int64_t ClampedWidth(IntRect const& r)
{
    return std::max<int64_t>(0, int64_t(r.x1) - r.x0);
}
int64_t ClampedHeight(IntRect const& r)
{
    return std::max<int64_t>(0, int64_t(r.y1) - r.y0);
}

int64_t CeilDiv(int64_t a, int64_t n)
{
    return (a + n - 1) / n;
}

// Squareness of a w x h tile: 1 for a square, towards 0 for a sliver.
float Squareness(float w, float h)
{
    return std::min(w, h) / std::max(w, h);
}

void DivideIntoSquaresInto(IntRect const& area, unsigned int n, std::vector<IntRect>& out)
{
    if (n == 1)
    {
        out.push_back(area);
        return;
    }
    int64_t const W = ClampedWidth(area);
    int64_t const H = ClampedHeight(area);
    if (W == 0 || H == 0)
    {
        // Nothing to share out: the (empty) area itself, then empty tiles.
        out.push_back(area);
        out.insert(out.end(), n - 1, IntRect());
        return;
    }
    // A tile holds at least one pixel, so more tiles than pixels can only
    // produce degenerate sizes; the surplus becomes empty tiles.
    uint64_t const pixels = uint64_t(W) * uint64_t(H);
    if (pixels < n)
    {
        DivideIntoSquaresInto(area, static_cast<unsigned int>(pixels), out);
        out.insert(out.end(), n - static_cast<unsigned int>(pixels), IntRect());
        return;
    }

    float const fW = static_cast<float>(W);
    float const fH = static_cast<float>(H);
    uint64_t c = 1, r = 1;
    for (;;)
    {
        float const q1 = Squareness(fW / float(c), fH / float(r + 1));
        float const q2 = Squareness(fW / float(c + 1), fH / float(r));
        bool const canAddRow = c * (r + 1) <= n;
        bool const canAddColumn = (c + 1) * r <= n;
        if (q1 >= q2)
        {
            if (canAddRow)
                ++r;
            else if (canAddColumn)
                ++c;
            else
                break;
        }
        else
        {
            if (canAddColumn)
                ++c;
            else if (canAddRow)
                ++r;
            else
                break;
        }
    }
    float const q1 = Squareness(fW / float(c), fH / float(r + 1));
    float const q2 = Squareness(fW / float(c + 1), fH / float(r));
    bool const rowsPreferred = q1 >= q2;

    // Tile area is taken from the count asked, not the grid, so that a grid
    // smaller than n leaves a strip for the remaining tiles. 64-bit: a 32-bit
    // pixel count would wrap for areas of 2^32 pixels and more.
    uint64_t const tileArea = pixels / n;
    int64_t tw, th;
    if (rowsPreferred)
    {
        tw = W / int64_t(c);
        th = tw ? std::min<int64_t>(H, int64_t(tileArea / uint64_t(tw))) : 0;
    }
    else
    {
        th = H / int64_t(r);
        tw = th ? std::min<int64_t>(W, int64_t(tileArea / uint64_t(th))) : 0;
    }
    if (tw == 0 || th == 0)
    {
        // A zero tile size would give every tile the same edge, and the edge
        // extension below would then make the tiles overlap. One tile fewer
        // (and an empty one in its place) until the sizes are usable; n = 1
        // always is.
        DivideIntoSquaresInto(area, n - 1, out);
        out.push_back(IntRect());
        return;
    }

    std::size_t const first = out.size();
    unsigned int const gridCount = static_cast<unsigned int>(c * r);
    int64_t maxX1 = std::numeric_limits<int64_t>::min();
    int64_t maxY1 = std::numeric_limits<int64_t>::min();
    IntRect covered;
    for (uint64_t j = 0; j < r; ++j)
    {
        int64_t const ty0 = std::min<int64_t>(area.y1, area.y0 + int64_t(j) * th);
        int64_t const ty1 = std::min<int64_t>(area.y1, ty0 + th);
        for (uint64_t i = 0; i < c; ++i)
        {
            int64_t const tx0 = std::min<int64_t>(area.x1, area.x0 + int64_t(i) * tw);
            int64_t const tx1 = std::min<int64_t>(area.x1, tx0 + tw);
            IntRect const tile = MakeRect(tx0, ty0, tx1, ty1);
            out.push_back(tile);
            covered = covered.Union(tile);
            maxX1 = std::max(maxX1, tx1);
            maxY1 = std::max(maxY1, ty1);
        }
    }

    bool const exact = gridCount == n;
    if (exact || !rowsPreferred)
    {
        for (std::size_t k = first; k < out.size(); ++k)
            if (out[k].y1 == maxY1)
                out[k].y1 = area.y1;
    }
    if (exact || rowsPreferred)
    {
        for (std::size_t k = first; k < out.size(); ++k)
            if (out[k].x1 == maxX1)
                out[k].x1 = area.x1;
    }
    if (exact)
        return;

    IntRect rest;
    if (rowsPreferred)
        rest.Set(area.x0, covered.y1, area.x1, area.y1);
    else
        rest.Set(covered.x1, area.y0, area.x1, area.y1);
    DivideIntoSquaresInto(rest, n - gridCount, out);
}

struct Span
{
    int64_t a, b;
};

int64_t PositiveMod64(int64_t a, int64_t m)
{
    int64_t const r = a % m;
    return r < 0 ? r + m : r;
}

// Folds [lo, hi) into the period [t0, t1): one or two spans, in the order
// start-to-tile-end, tile-start-to-end.
int WrapSpan(int64_t lo, int64_t hi, int64_t t0, int64_t t1, Span* spans)
{
    int64_t const period = t1 - t0;
    if (hi - lo >= period)
    {
        spans[0] = {t0, t1};
        return 1;
    }
    int64_t const a = t0 + PositiveMod64(lo - t0, period);
    int64_t const b = t0 + PositiveMod64(hi - t0, period);
    if (a < b)
    {
        spans[0] = {a, b};
        return 1;
    }
    spans[0] = {a, t1};
    spans[1] = {t0, b};
    return 2;
}

// The nine periodic copies of a difference, in the order that decides ties.
constexpr int kPeriodOffsets[9][2] = {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                      {1, 0}, {-1, 1},  {0, 1},  {1, 1}};

// Shortest of d + (a W, b H) for a, b in {-1, 0, 1}; the first of equals wins.
Vector2<double> ShortestPeriodic(double dx, double dy, double W, double H, double* lengthSquared)
{
    double bestX = 0.0, bestY = 0.0;
    double best = std::numeric_limits<double>::infinity();
    bool found = false;
    for (auto const& o : kPeriodOffsets)
    {
        double const cx = dx + o[0] * W;
        double const cy = dy + o[1] * H;
        double const len = cx * cx + cy * cy;
        if (!found || len < best)
        {
            found = true;
            best = len;
            bestX = cx;
            bestY = cy;
        }
    }
    if (lengthSquared)
        *lengthSquared = best;
    return Vector2<double>(bestX, bestY);
}

void RequirePositiveCount(long long n, char const* what)
{
    if (n < 1)
        throw std::invalid_argument(std::string(what) + ": the count must be at least 1");
}

} // namespace

std::vector<IntRect> IntRect::DivideIntoBlocks(int n) const
{
    RequirePositiveCount(n, "DivideIntoBlocks");
    uint64_t const columns = uint64_t(CeilDiv(ClampedWidth(*this), n));
    uint64_t const rows = uint64_t(CeilDiv(ClampedHeight(*this), n));
    std::vector<IntRect> blocks;
    if (columns == 0 || rows == 0)
        return blocks;
    if (rows > std::numeric_limits<std::size_t>::max() / columns)
        throw std::length_error("DivideIntoBlocks: too many blocks");
    std::size_t const count = std::size_t(columns * rows);
    blocks.reserve(count);
    IntRect block;
    for (std::size_t k = 0; k < count; ++k)
    {
        block = NextBlock(*this, block, n);
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<IntRect> IntRect::DivideIntoSquares(unsigned int n) const
{
    RequirePositiveCount(n, "DivideIntoSquares");
    std::vector<IntRect> tiles;
    tiles.reserve(n);
    DivideIntoSquaresInto(*this, n, tiles);
    return tiles;
}

std::vector<IntRect> IntRect::DivideIntoHorizontalStrips(unsigned int n) const
{
    RequirePositiveCount(n, "DivideIntoHorizontalStrips");
    int64_t const h = ClampedHeight(*this) / int64_t(n);
    std::vector<IntRect> strips;
    strips.reserve(n);
    for (unsigned int i = 0; i + 1 < n; ++i)
        strips.push_back(MakeRect(x0, y0 + int64_t(i) * h, x1, y0 + int64_t(i + 1) * h));
    strips.push_back(MakeRect(x0, y0 + int64_t(n - 1) * h, x1, y1));
    return strips;
}

std::vector<IntRect> IntRect::WrapInTile(IntRect const& tile) const
{
    std::vector<IntRect> pieces;
    // An empty tile has no period to fold into; nothing of this rectangle
    // lands in it.
    if (IsEmpty() || tile.IsEmpty())
        return pieces;
    Span xs[2], ys[2];
    int const nx = WrapSpan(x0, x1, tile.x0, tile.x1, xs);
    int const ny = WrapSpan(y0, y1, tile.y0, tile.y1, ys);
    pieces.reserve(std::size_t(nx * ny));
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            pieces.push_back(MakeRect(xs[i].a, ys[j].a, xs[i].b, ys[j].b));
    return pieces;
}

std::vector<IntRect> IntRect::NotCovered(IntRect const& a, IntRect const& b)
{
    std::vector<IntRect> pieces;
    int const ox0 = std::max(a.x0, b.x0);
    int const ox1 = std::min(a.x1, b.x1);
    int const oy0 = std::max(a.y0, b.y0);
    int const oy1 = std::min(a.y1, b.y1);
    if (oy0 >= oy1 || ox0 >= ox1)
    {
        if (!a.IsEmpty())
            pieces.push_back(a);
        return pieces;
    }
    IntRect const candidates[4] = {
        MakeRect(a.x0, a.y0, ox1, oy0), // top
        MakeRect(ox1, a.y0, a.x1, oy1), // right
        MakeRect(ox0, oy1, a.x1, a.y1), // bottom
        MakeRect(a.x0, oy0, ox0, a.y1), // left
    };
    for (IntRect const& piece : candidates)
        if (!piece.IsEmpty())
            pieces.push_back(piece);
    return pieces;
}

Vector2<double> IntRect::NearestInTile(Vector2<double> const& p, Vector2<double> const& q) const
{
    double const W = double(x1) - double(x0);
    double const H = double(y1) - double(y0);
    Vector2<double> const d = ShortestPeriodic(q.x - p.x, q.y - p.y, W, H, nullptr);
    return Vector2<double>(p.x + d.x, p.y + d.y);
}

Vector2<double> IntRect::DifferenceInTile(Vector2<double> const& p, Vector2<double> const& q) const
{
    double const W = double(x1) - double(x0);
    double const H = double(y1) - double(y0);
    return ShortestPeriodic(p.x - q.x, p.y - q.y, W, H, nullptr);
}

double IntRect::DistanceSquaredInTile(Vector2<double> const& p, Vector2<double> const& q) const
{
    double const W = double(x1) - double(x0);
    double const H = double(y1) - double(y0);
    double lengthSquared = 0.0;
    ShortestPeriodic(p.x - q.x, p.y - q.y, W, H, &lengthSquared);
    return lengthSquared;
}

void IntRect::Test()
{
    IntRect tile;
    tile.Set(20, 30, 40, 50);
    IntRect const rects[] = {
        IntRect::Empty(),           MakeRect(22, 31, 39, 44),   MakeRect(-1, 0, 100, 200),
        MakeRect(-10, 32, 200, 34), MakeRect(25, -20, 30, 200), MakeRect(35, 44, 42, 55),
    };
    for (IntRect const& r : rects)
        (void)r.WrapInTile(tile);
}

void Calculate_Next_Block(IntRect const& area, IntRect& block, int n)
{
    RequirePositiveCount(n, "Calculate_Next_Block");
    block = NextBlock(area, block, n);
}

int Blocks_in_Area(IntRect const* area, int n)
{
    RequirePositiveCount(n, "Blocks_in_Area");
    if (!area)
        throw std::invalid_argument("Blocks_in_Area: no area");
    uint64_t const count =
        uint64_t(CeilDiv(ClampedWidth(*area), n)) * uint64_t(CeilDiv(ClampedHeight(*area), n));
    if (count > uint64_t(std::numeric_limits<int>::max()))
        throw std::overflow_error("Blocks_in_Area: more blocks than an int can count");
    return int(count);
}
