#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/Vector2.h"

#include <cstdint>
#include <memory>
#include <vector>

template <class T> class SingleChannelImage;

/// Spatial grid of the seed-point sampler: one fixed-size bin of points per cell, kept in
/// one contiguous SingleChannelImage<AccelerationGrid::Bin>. Answers "is any stored point
/// closer than r?" by looking only at the cells that a 2r box around the candidate touches.
///
/// A grid belongs to one caller: every query clears and refills the shared scratch list, so
/// queries are not re-entrant.
class AccelerationGrid
{
public:
    /// One cell's storage. All-zero (value-initialised) is the empty bin.
    struct Bin
    {
        /// Points stored, 0 to kCapacity.
        int32_t count;
        /// In insertion order.
        Vector2<double> points[8];

        static constexpr int kCapacity = 8;
    };

    /// Cell side as a multiple of r for k points per cell. With k = 1 a cell's diagonal is
    /// just under r, so two points at least r apart never share a cell.
    static double SearchRadiusFactor(int k);
    /// The cells (side `side`, cell (i, j) covering [i side, (i + 1) side)) from the one
    /// holding the domain's upper-left corner to the one holding its lower-right corner,
    /// plus one in each direction. Throws std::invalid_argument when the cell indices would
    /// not fit an int.
    static IntRect CellRectOf(IntRect const& domain, double side);

    AccelerationGrid(AccelerationGrid const&) = delete;
    AccelerationGrid& operator=(AccelerationGrid const&) = delete;
    virtual ~AccelerationGrid();

    /// Squared distance the spacing is measured with (periodic for the tilable grid).
    virtual double DistanceSquared(Vector2<double> const& p, Vector2<double> const& q) const = 0;
    /// p - q, the shortest periodic copy for the tilable grid.
    virtual Vector2<double> Difference(Vector2<double> const& p, Vector2<double> const& q) const = 0;
    /// Cell coordinates of p (unfolded; may lie outside the bins).
    virtual Vector2<int> CellOf(Vector2<double> const& p) const = 0;
    /// Appends the bins the box overlaps, each piece row by row, left to right.
    virtual void BinsInBox(DoubleRect const& box, std::vector<Bin*>& list) = 0;

    /// True when a stored point q has DistanceSquared(p, q) < r^2; one at exactly r is not a
    /// neighbour. Visits the bins in BinsInBox's order and stops at the first neighbour.
    virtual bool HasPointWithinRadius(Vector2<double> const& p);
    /// Stores p after its bin's other points unless a stored point lies closer than r.
    /// Also false, storing nothing, when p's bin is full or lies outside the grid (possible
    /// with more than four points per cell, or for points outside a non-tilable domain).
    bool InsertIfFree(Vector2<double> const& p);
    /// Appends every stored point times 1 / scale, bins in row-major order (top row first),
    /// each bin's points in insertion order.
    void GetAllPoints(std::vector<Vector2<double>>& points, double scale) const;
    /// Empties every bin.
    void Clear();

    /// Diagnostics: appends the stored points q with DistanceSquared(p, q) < radius^2,
    /// leaving out points equal to p when excludeSelf is set.
    void GetNeighbors(Vector2<double> const& p, double radius, std::vector<Vector2<double>>& out,
                      bool excludeSelf);
    /// Diagnostics: whether exactly p is stored in its bin.
    bool Contains(Vector2<double> const& p) const;

    IntRect const& Domain() const { return domain; }
    double Radius() const { return r; }
    int PointsPerCell() const { return k; }
    /// Point-to-point distances computed by HasPointWithinRadius so far; statistics only.
    int32_t DistanceTests() const { return distanceTests; }
    /// The rectangle of cell coordinates the bins cover.
    IntRect const& BinRect() const;
    double CellWidth() const { return cellWidth; }
    double CellHeight() const { return cellHeight; }

protected:
    /// Stores the domain, r and its derived values and the clamped k. The subclass computes
    /// its cells and calls AllocateBins.
    AccelerationGrid(IntRect const& domain, int k, double r);

    /// Allocates one bin per cell of cells and empties them. Throws std::length_error beyond
    /// 2^24 cells, std::bad_alloc when memory runs out.
    void AllocateBins(IntRect const& cells);
    /// The bin a point is stored in, or null when it has none.
    virtual Bin* StorageBin(Vector2<double> const& p) const = 0;
    Bin* BinAt(int cx, int cy) const;
    /// Appends the bins of a rectangle of cells lying inside the bins, row by row.
    void AppendBins(IntRect const& cells, std::vector<Bin*>& list) const;

    std::unique_ptr<SingleChannelImage<Bin>> bins;
    /// Refilled by every neighbourhood query; kept to avoid an allocation per query.
    std::vector<Bin*> scratch;
    int32_t distanceTests = 0;
    IntRect domain;
    double r = 0.0;
    double r2 = 0.0;
    double twoR = 0.0;
    double twoR2 = 0.0;
    int32_t k = 1;
    /// The cell side of the non-tilable grid; the cell width of the tilable one.
    double cellWidth = 0.0;
    /// Tilable grid only.
    double cellHeight = 0.0;
};

/// Square cells of side r x SearchRadiusFactor(k) over the domain's cells (negative cell
/// coordinates allowed); plain Euclidean distances.
class AccelerationGridNonTilable final : public AccelerationGrid
{
public:
    /// Throws std::invalid_argument unless r is positive and finite.
    AccelerationGridNonTilable(IntRect const& domain, int k, double r);

    double DistanceSquared(Vector2<double> const& p, Vector2<double> const& q) const override;
    Vector2<double> Difference(Vector2<double> const& p, Vector2<double> const& q) const override;
    Vector2<int> CellOf(Vector2<double> const& p) const override;
    void BinsInBox(DoubleRect const& box, std::vector<Bin*>& list) override;

private:
    Bin* StorageBin(Vector2<double> const& p) const override;
};

/// The domain is one period of a torus: a whole number of cells per period, each no larger
/// than r x SearchRadiusFactor(k), and distances measured to the nearest periodic copy, so
/// points placed in it keep their spacing across opposite edges.
class AccelerationGridTilable final : public AccelerationGrid
{
public:
    /// Throws std::invalid_argument unless r is positive and finite and the domain non-empty.
    AccelerationGridTilable(IntRect const& domain, int k, double r);

    double DistanceSquared(Vector2<double> const& p, Vector2<double> const& q) const override;
    Vector2<double> Difference(Vector2<double> const& p, Vector2<double> const& q) const override;
    Vector2<int> CellOf(Vector2<double> const& p) const override;
    void BinsInBox(DoubleRect const& box, std::vector<Bin*>& list) override;
    bool HasPointWithinRadius(Vector2<double> const& p) override;

    int Columns() const { return nx; }
    int Rows() const { return ny; }

private:
    Bin* StorageBin(Vector2<double> const& p) const override;
    /// Calls visit(bin) for the bins of the cells a 2r box around p touches, in BinsInBox's
    /// order, until visit returns true; returns whether one did.
    template <class Visit> bool AnyBinAround(Vector2<double> const& p, Visit&& visit) const;
    /// CellOf without the virtual call, for the queries.
    Vector2<int> PeriodCell(Vector2<double> const& p) const;

    int nx = 0;
    int ny = 0;
    /// The domain's width and height: the periods of the distance.
    double periodWidth = 0.0;
    double periodHeight = 0.0;
};
