#include "strokes/seeds/AccelerationGrid.h"

#include "imaging/core/ImageImpl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

// Cell coordinates stay well inside the int range so that "+ 1" and the cell rectangles
// built from them cannot overflow; anything beyond lies outside every grid anyway.
constexpr double kCellLimit = 1073741824.0; // 2^30
// 2^24 bins of 136 bytes: about 2.3 GB, far beyond any seed tile (at most about 80 000 bins
// for spacings of a tenth of a pixel and up).
constexpr int64_t kMaxBins = int64_t(1) << 24;

int FloorToCell(double v)
{
    double const f = std::floor(v);
    if (!(f > -kCellLimit))
        return -static_cast<int>(kCellLimit); // also NaN
    if (f > kCellLimit)
        return static_cast<int>(kCellLimit);
    return static_cast<int>(f);
}

void RequirePositiveRadius(double r)
{
    if (!(r > 0.0) || !std::isfinite(r))
        throw std::invalid_argument("acceleration grid: the spacing must be positive and finite");
}

int Wrap(int v, int n)
{
    int const m = v % n;
    return m < 0 ? m + n : m;
}

/// [lo, hi) folded into [0, n): the whole period when it is as wide or wider, else one span, or
/// two (from the folded start to n, and from 0 to the folded end) when it crosses the seam.
int FoldSpan(int lo, int hi, int n, int (&spans)[2][2])
{
    if (hi <= lo)
        return 0;
    if (int64_t(hi) - lo >= n)
    {
        spans[0][0] = 0;
        spans[0][1] = n;
        return 1;
    }
    int const a = Wrap(lo, n), b = Wrap(hi, n);
    if (a < b)
    {
        spans[0][0] = a;
        spans[0][1] = b;
        return 1;
    }
    spans[0][0] = a;
    spans[0][1] = n;
    spans[1][0] = 0;
    spans[1][1] = b;
    return 2;
}

/// The least of (d - period)^2, d^2 and (d + period)^2. Squaring is correctly rounded and grows
/// with the magnitude, and so does a rounded sum, so the least of the nine periodic copies'
/// rounded a^2 + b^2 is the rounded sum of the two axes' least squares: exactly what
/// IntRect::DistanceSquaredInTile returns.
double NearestPeriodicSquare(double d, double period)
{
    double const below = d - period, above = d + period;
    return std::min(d * d, std::min(below * below, above * above));
}

} // namespace

// ---- AccelerationGrid ----------------------------------------------------------------

double AccelerationGrid::SearchRadiusFactor(int k)
{
    switch (k)
    {
    case 1:
        return 0.7070967811865475;
    case 2:
        return 0.9659158262890684;
    case 3:
        return 0.99999;
    case 4:
        return 1.414203562373095;
    default:
        return std::sqrt(0.5 * k) - 0.00001;
    }
}

IntRect AccelerationGrid::CellRectOf(IntRect const& d, double side)
{
    double const cx0 = std::floor(d.x0 / side), cy0 = std::floor(d.y0 / side);
    double const cx1 = std::floor(d.x1 / side) + 1.0, cy1 = std::floor(d.y1 / side) + 1.0;
    for (double v : {cx0, cy0, cx1, cy1})
        if (!(std::fabs(v) < kCellLimit))
            throw std::invalid_argument("acceleration grid: the domain has too many cells for its spacing");
    return IntRect(static_cast<int>(cx0), static_cast<int>(cy0), static_cast<int>(cx1),
                   static_cast<int>(cy1));
}

AccelerationGrid::AccelerationGrid(IntRect const& d, int k_, double r_)
    : domain(d), r(r_), r2(r_ * r_), twoR(2.0 * r_), twoR2((2.0 * r_) * (2.0 * r_))
{
    RequirePositiveRadius(r_);
    k = k_ < 1 ? 1 : (k_ > Bin::kCapacity ? Bin::kCapacity : k_);
}

AccelerationGrid::~AccelerationGrid() = default;

void AccelerationGrid::AllocateBins(IntRect const& cells)
{
    // A spacing far below a pixel over a large domain asks for gigabytes of bins; refuse it
    // before allocating rather than let the first Clear() touch them all.
    int64_t const count = (int64_t(cells.x1) - cells.x0) * (int64_t(cells.y1) - cells.y0);
    if (count > kMaxBins)
        throw std::length_error("acceleration grid: too many cells for the spacing");
    bins = std::make_unique<SingleChannelImage<Bin>>(cells);
    Clear();
}

IntRect const& AccelerationGrid::BinRect() const
{
    return bins->bounds();
}

AccelerationGrid::Bin* AccelerationGrid::BinAt(int cx, int cy) const
{
    return bins->PixelAddress(cx, cy);
}

void AccelerationGrid::AppendBins(IntRect const& cells, std::vector<Bin*>& list) const
{
    for (int cy = cells.y0; cy < cells.y1; ++cy)
    {
        Bin* b = BinAt(cells.x0, cy);
        for (int cx = cells.x0; cx < cells.x1; ++cx, ++b)
            list.push_back(b);
    }
}

bool AccelerationGrid::HasPointWithinRadius(Vector2<double> const& p)
{
    DoubleRect const box(p.x - r, p.y - r, p.x + r, p.y + r);
    scratch.clear();
    BinsInBox(box, scratch);
    for (Bin const* b : scratch)
    {
        for (int i = 0; i < b->count; ++i)
        {
            ++distanceTests;
            if (DistanceSquared(p, b->points[i]) < r2)
                return true;
        }
    }
    return false;
}

bool AccelerationGrid::InsertIfFree(Vector2<double> const& p)
{
    if (HasPointWithinRadius(p))
        return false;
    Bin* b = StorageBin(p);
    // A bin holds at most eight points; more than four points per cell can crowd nine
    // well-spaced points into one cell, and those are refused rather than written past it.
    if (!b || b->count >= Bin::kCapacity)
        return false;
    b->points[b->count++] = p;
    return true;
}

void AccelerationGrid::GetAllPoints(std::vector<Vector2<double>>& points, double scale) const
{
    double const f = 1.0 / scale;
    IntRect const& cells = bins->bounds();
    for (int cy = cells.y0; cy < cells.y1; ++cy)
    {
        Bin const* b = BinAt(cells.x0, cy);
        for (int cx = cells.x0; cx < cells.x1; ++cx, ++b)
            for (int i = 0; i < b->count; ++i)
                points.push_back(Vector2<double>(b->points[i].x * f, b->points[i].y * f));
    }
}

void AccelerationGrid::Clear()
{
    IntRect const& cells = bins->bounds();
    for (int cy = cells.y0; cy < cells.y1; ++cy)
    {
        Bin* b = BinAt(cells.x0, cy);
        for (int cx = cells.x0; cx < cells.x1; ++cx, ++b)
            b->count = 0;
    }
}

void AccelerationGrid::GetNeighbors(Vector2<double> const& p, double radius,
                                    std::vector<Vector2<double>>& out, bool excludeSelf)
{
    DoubleRect const box(p.x - radius, p.y - radius, p.x + radius, p.y + radius);
    double const limit = radius * radius;
    scratch.clear();
    BinsInBox(box, scratch);
    for (Bin const* b : scratch)
        for (int i = 0; i < b->count; ++i)
        {
            Vector2<double> const& q = b->points[i];
            if (excludeSelf && q == p)
                continue;
            if (DistanceSquared(p, q) < limit)
                out.push_back(q);
        }
}

bool AccelerationGrid::Contains(Vector2<double> const& p) const
{
    Bin const* b = StorageBin(p);
    if (!b)
        return false;
    for (int i = 0; i < b->count; ++i)
        if (b->points[i] == p)
            return true;
    return false;
}

// ---- AccelerationGridNonTilable ------------------------------------------------------

AccelerationGridNonTilable::AccelerationGridNonTilable(IntRect const& d, int k_, double r_)
    : AccelerationGrid(d, k_, r_)
{
    cellWidth = r * SearchRadiusFactor(k);
    AllocateBins(CellRectOf(domain, cellWidth));
}

double AccelerationGridNonTilable::DistanceSquared(Vector2<double> const& p, Vector2<double> const& q) const
{
    double const dx = p.x - q.x, dy = p.y - q.y;
    return dx * dx + dy * dy;
}

Vector2<double> AccelerationGridNonTilable::Difference(Vector2<double> const& p,
                                                       Vector2<double> const& q) const
{
    return p - q;
}

Vector2<int> AccelerationGridNonTilable::CellOf(Vector2<double> const& p) const
{
    return Vector2<int>(FloorToCell(p.x / cellWidth), FloorToCell(p.y / cellWidth));
}

void AccelerationGridNonTilable::BinsInBox(DoubleRect const& box, std::vector<Bin*>& list)
{
    Vector2<int> const a = CellOf(Vector2<double>(box.x0, box.y0));
    Vector2<int> const b = CellOf(Vector2<double>(box.x1, box.y1));
    IntRect const cells = IntRect(a.x, a.y, b.x + 1, b.y + 1).Intersection(bins->bounds());
    if (cells.IsEmpty())
        return;
    AppendBins(cells, list);
}

AccelerationGrid::Bin* AccelerationGridNonTilable::StorageBin(Vector2<double> const& p) const
{
    Vector2<int> const c = CellOf(p);
    return bins->bounds().Contains(c) ? BinAt(c.x, c.y) : nullptr;
}

// ---- AccelerationGridTilable ---------------------------------------------------------

AccelerationGridTilable::AccelerationGridTilable(IntRect const& d, int k_, double r_)
    : AccelerationGrid(d, k_, r_)
{
    if (domain.IsEmpty())
        throw std::invalid_argument("tilable acceleration grid: the period is empty");
    double const W = double(domain.x1) - double(domain.x0);
    double const H = double(domain.y1) - double(domain.y0);
    double const side = r * SearchRadiusFactor(k);
    double const cols = std::ceil(W / side), rows = std::ceil(H / side);
    if (!(cols < kCellLimit) || !(rows < kCellLimit))
        throw std::invalid_argument(
            "tilable acceleration grid: the period has too many cells for its spacing");
    nx = static_cast<int>(cols);
    ny = static_cast<int>(rows);
    periodWidth = W;
    periodHeight = H;
    cellWidth = W / nx;
    cellHeight = H / ny;
    AllocateBins(IntRect(0, 0, nx, ny));
}

double AccelerationGridTilable::DistanceSquared(Vector2<double> const& p, Vector2<double> const& q) const
{
    return domain.DistanceSquaredInTile(p, q);
}

Vector2<double> AccelerationGridTilable::Difference(Vector2<double> const& p, Vector2<double> const& q) const
{
    return domain.DifferenceInTile(p, q);
}

inline Vector2<int> AccelerationGridTilable::PeriodCell(Vector2<double> const& p) const
{
    return Vector2<int>(FloorToCell((p.x - domain.x0) / cellWidth),
                        FloorToCell((p.y - domain.y0) / cellHeight));
}

Vector2<int> AccelerationGridTilable::CellOf(Vector2<double> const& p) const
{
    return PeriodCell(p);
}

void AccelerationGridTilable::BinsInBox(DoubleRect const& box, std::vector<Bin*>& list)
{
    // The cell rectangle folded into the period exactly as IntRect::WrapInTile folds it (the
    // same pieces in the same order: each x span with each y span), without the vector that
    // call returns: this runs once per dart.
    Vector2<int> const a = CellOf(Vector2<double>(box.x0, box.y0));
    Vector2<int> const b = CellOf(Vector2<double>(box.x1, box.y1));
    int xs[2][2], ys[2][2];
    int const nxs = FoldSpan(a.x, b.x + 1, nx, xs);
    int const nys = FoldSpan(a.y, b.y + 1, ny, ys);
    for (int i = 0; i < nxs; ++i)
        for (int j = 0; j < nys; ++j)
        {
            IntRect const piece(xs[i][0], ys[j][0], xs[i][1], ys[j][1]);
            if (!piece.IsEmpty())
                AppendBins(piece, list);
        }
}

template <class Visit>
bool AccelerationGridTilable::AnyBinAround(Vector2<double> const& p, Visit&& visit) const
{
    // BinsInBox's pieces walked in place: collecting the bins first costs more than the
    // distances themselves, and this runs for every dart.
    Vector2<int> const a = PeriodCell(Vector2<double>(p.x - r, p.y - r));
    Vector2<int> const b = PeriodCell(Vector2<double>(p.x + r, p.y + r));
    int xs[2][2], ys[2][2];
    int const nxs = FoldSpan(a.x, b.x + 1, nx, xs);
    int const nys = FoldSpan(a.y, b.y + 1, ny, ys);
    for (int i = 0; i < nxs; ++i)
        for (int j = 0; j < nys; ++j)
            for (int cy = ys[j][0]; cy < ys[j][1]; ++cy)
            {
                Bin const* bin = BinAt(xs[i][0], cy);
                for (int cx = xs[i][0]; cx < xs[i][1]; ++cx, ++bin)
                    if (visit(*bin))
                        return true;
            }
    return false;
}

bool AccelerationGridTilable::HasPointWithinRadius(Vector2<double> const& p)
{
    // The periodic distance inlined: a virtual call per stored point outweighs the distance.
    auto const within = [&](Bin const& bin)
    {
        for (int i = 0; i < bin.count; ++i)
        {
            ++distanceTests;
            Vector2<double> const& q = bin.points[i];
            if (NearestPeriodicSquare(p.x - q.x, periodWidth) +
                    NearestPeriodicSquare(p.y - q.y, periodHeight) <
                r2)
                return true;
        }
        return false;
    };
    // Most darts that fail land in a cell that is taken already: its bin is asked first. The
    // answer does not depend on the order, only how soon it is found.
    Vector2<int> const c = PeriodCell(p);
    Bin const* own = BinAt(Wrap(c.x, nx), Wrap(c.y, ny));
    if (within(*own))
        return true;
    return AnyBinAround(p, [&](Bin const& bin) { return &bin != own && within(bin); });
}

AccelerationGrid::Bin* AccelerationGridTilable::StorageBin(Vector2<double> const& p) const
{
    // A point a rounding step past the far edge belongs to the first cell of the period.
    Vector2<int> const c = CellOf(p);
    return BinAt(Wrap(c.x, nx), Wrap(c.y, ny));
}
