#include "strokes/noise/NoiseField.h"

#include "imaging/core/NumericFunctions.h"
#include "imaging/geometry/RandomGenerator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

// Far beyond any pixel position of a render, yet small enough that floor(u) + 1 fits an int.
constexpr double kLatticeLimit = 1e9;

template <class T> inline T LimitLattice(T u)
{
    // Written so that a NaN fails the first test and lands on the lower limit.
    if (!(u >= T(-kLatticeLimit)))
        return T(-kLatticeLimit);
    if (!(u <= T(kLatticeLimit)))
        return T(kLatticeLimit);
    return u;
}

template <class T> inline bool PositiveFinite(T v)
{
    return std::isfinite(v) && v > T(0);
}

} // namespace

template <class T>
NoiseField<T>::NoiseField(int seed, bool tilable_, Vector2<int> const& tileSize, bool quintic_, T cellWidth_,
                          T cellHeight_, T amplitude_, T scale)
{
    RandomGenerator random(seed);
    for (int32_t i = 0; i < kTableSize; ++i)
    {
        permutation[i] = i;
        gradientIndex[i] = i % kGradientTableSize;
    }
    // One draw per entry swaps both tables with the same partner, so a corner's gradient index
    // follows its permutation slot.
    for (int32_t j = 0; j < kTableSize; ++j)
    {
        int const k = random.NextInt(kTableSize);
        int32_t const p = permutation[j];
        permutation[j] = permutation[k];
        permutation[k] = p;
        int32_t const g = gradientIndex[j];
        gradientIndex[j] = gradientIndex[k];
        gradientIndex[k] = g;
    }
    gradientValues.assign(static_cast<size_t>(gradientValueCount), T(0));
    ready = true;
    Initialize(seed, tilable_, tileSize, quintic_, cellWidth_, cellHeight_, amplitude_, scale);
}

template <class T>
void NoiseField<T>::Initialize(int seed, bool tilable_, Vector2<int> const& tileSize, bool quintic_,
                               T cellWidth_, T cellHeight_, T amplitude_, T scale)
{
    // Checked before anything changes, so a refused call leaves the previous state intact.
    if (!PositiveFinite(cellWidth_) || !PositiveFinite(cellHeight_))
        throw std::invalid_argument("NoiseField: the cell size must be positive and finite");
    if (!PositiveFinite(scale))
        throw std::invalid_argument("NoiseField: the scale must be positive and finite");
    if (tilable_ && (tileSize.x < 1 || tileSize.y < 1))
        throw std::invalid_argument("NoiseField: a tilable field needs a tile of at least one pixel");

    quintic = quintic_;
    tilable = tilable_;
    tileWidth = tileSize.x;
    tileHeight = tileSize.y;
    amplitude = amplitude_;

    RandomGenerator random(seed);
    int32_t const n = gradientValueCount;
    for (int32_t i = 0; i < n; ++i)
        gradientValues[i] = (T(2) * amplitude * T(i) / T(n - 1) - amplitude) * T(1.2);
    for (int32_t i = 0; i < n; ++i)
    {
        int const k = random.NextInt(n);
        T const v = gradientValues[i];
        gradientValues[i] = gradientValues[k];
        gradientValues[k] = v;
    }

    T cw = cellWidth_;
    T ch = cellHeight_;
    periodsX = 1;
    periodsY = 1;
    if (tilable)
    {
        // A whole number of cells fills the tile; the cells stretch or shrink to fit.
        T const fx = std::floor(T(tileWidth) / cw + T(0.5));
        T const fy = std::floor(T(tileHeight) / ch + T(0.5));
        // A tile far larger than its cells would overflow the period: such a field has no
        // visible period anyway, so it is capped where the lattice limit lies.
        periodsX = fx < T(1) ? 1 : (fx > T(kLatticeLimit) ? int32_t(kLatticeLimit) : int32_t(fx));
        periodsY = fy < T(1) ? 1 : (fy > T(kLatticeLimit) ? int32_t(kLatticeLimit) : int32_t(fy));
        cw = T(tileWidth) / T(periodsX);
        ch = T(tileHeight) / T(periodsY);
    }
    cellWidth = cw / scale;
    cellHeight = ch / scale;
    xFactor = T(1) / cellWidth;
    yFactor = T(1) / cellHeight;
}

template <class T> T NoiseField<T>::Evaluate(Vector2<T> const& lattice, Vector2<int> const& periods) const
{
    T const u = LimitLattice(lattice.x);
    T const v = LimitLattice(lattice.y);
    int const i = static_cast<int>(std::floor(u));
    int const j = static_cast<int>(std::floor(v));
    T const fx = u - T(i);
    T const fy = v - T(j);

    T sx, sy;
    if (quintic)
    {
        sx = fx * fx * fx * (fx * (fx * T(6) - T(15)) + T(10));
        sy = fy * fy * fy * (fy * (fy * T(6) - T(15)) + T(10));
    }
    else
    {
        sx = fx * fx * (T(3) - T(2) * fx);
        sy = fy * fy * (T(3) - T(2) * fy);
    }

    int i0 = i, i1 = i + 1, j0 = j, j1 = j + 1;
    if (tilable)
    {
        i0 = Positive_iMod(i0, periods.x);
        i1 = Positive_iMod(i1, periods.x);
        j0 = Positive_iMod(j0, periods.y);
        j1 = Positive_iMod(j1, periods.y);
    }
    // The offsets use the unreduced corner, so the field stays continuous across the seam.
    T const gx = u - T(i + 1);
    T const gy = v - T(j + 1);

    T const* g = gradientValues.data();
    int32_t const k00 = CornerIndex(i0, j0);
    int32_t const k10 = CornerIndex(i1, j0);
    int32_t const k01 = CornerIndex(i0, j1);
    int32_t const k11 = CornerIndex(i1, j1);
    T const c00 = T(0.5) * g[k00] + g[k00 + 1] * fx + g[k00 + 2] * fy;
    T const c10 = T(0.5) * g[k10] + g[k10 + 1] * gx + g[k10 + 2] * fy;
    T const c01 = T(0.5) * g[k01] + g[k01 + 1] * fx + g[k01 + 2] * gy;
    T const c11 = T(0.5) * g[k11] + g[k11 + 1] * gx + g[k11 + 2] * gy;

    return c00 * (T(1) - sx) * (T(1) - sy) + c10 * sx * (T(1) - sy) + c01 * (T(1) - sx) * sy + c11 * sx * sy;
}

template <class T> T NoiseField<T>::ValueAt(Vector2<T> const& position) const
{
    return Evaluate(Vector2<T>(position.x * xFactor, position.y * yFactor), Vector2<int>(periodsX, periodsY));
}

template <class T> T NoiseField<T>::ClampedValueAt(Vector2<T> const& position) const
{
    T const value = ValueAt(position);
    return std::max(-amplitude, std::min(amplitude, value));
}

template <class T> T NoiseField<T>::ValueAt(Vector2<int> const& position) const
{
    return ValueAt(Vector2<T>(T(position.x), T(position.y)));
}

template <class T> T NoiseField<T>::ClampedValueAt(Vector2<int> const& position) const
{
    return ClampedValueAt(Vector2<T>(T(position.x), T(position.y)));
}

template class NoiseField<double>;
