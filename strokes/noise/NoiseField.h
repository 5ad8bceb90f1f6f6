#pragma once

#include "imaging/core/Vector2.h"

#include <cstdint>
#include <vector>

/// Base of the seeded fields the media evaluate per pixel; holds nothing.
class NewField
{
public:
    virtual ~NewField() = default;
};

/// A seeded, smooth 2-D random field: gradient noise on a square lattice with a random constant
/// per lattice corner, optionally periodic over a tile. The same seed and arguments always give
/// the same field. Read-only after construction, so any number of threads may evaluate one.
///
/// The two 4096-entry tables live inside the object (about 32 KB), so that the render tasks can
/// keep their fields on the stack and evaluation never leaves the object's own memory.
/// Only T = double is instantiated.
template <class T> class NoiseField final : public NewField
{
public:
    static constexpr int32_t kTableSize = 4096;
    static constexpr int32_t kTableMask = kTableSize - 1;
    static constexpr int32_t kGradientTableSize = 256;

    /// Builds the lattice tables from seed and calls Initialize with the same arguments.
    /// cellWidth and cellHeight are in pixels per lattice cell before the scale; with tilable set a
    /// whole number of cells is fitted into tileSize, which then repeats. Throws
    /// std::invalid_argument for a cell size or scale that is not positive and finite, and for a
    /// tilable field whose tile is not at least 1 x 1.
    NoiseField(int seed, bool tilable, Vector2<int> const& tileSize, bool quintic, T cellWidth, T cellHeight,
               T amplitude, T scale);

    /// Sets the gradient values, the cell sizes and the factors; reseeds from seed, so a second
    /// call with the same arguments reproduces the same state. Same errors as the constructor.
    void Initialize(int seed, bool tilable, Vector2<int> const& tileSize, bool quintic, T cellWidth,
                    T cellHeight, T amplitude, T scale);

    /// The field at a pixel position, limited to [-amplitude, amplitude].
    virtual T ClampedValueAt(Vector2<T> const& position) const;
    /// The field at a pixel position; between lattice points it may exceed the amplitude.
    virtual T ValueAt(Vector2<T> const& position) const;
    virtual T ClampedValueAt(Vector2<int> const& position) const;
    virtual T ValueAt(Vector2<int> const& position) const;

    /// The field at lattice position (u, v); periods are the cells per tile across and down (used
    /// only when tilable). Lattice positions beyond +-1e9 are treated as +-1e9 (and a position
    /// that is not a number as -1e9), so that the integer corner indices cannot overflow.
    T Evaluate(Vector2<T> const& lattice, Vector2<int> const& periods) const;

    bool IsTilable() const { return tilable; }
    T Amplitude() const { return amplitude; }
    /// Pixels per lattice cell after fitting the tile and dividing by the scale.
    T CellWidth() const { return cellWidth; }
    T CellHeight() const { return cellHeight; }
    /// Cells per tile across and down (1 x 1 unless tilable).
    Vector2<int> Periods() const { return Vector2<int>(periodsX, periodsY); }
    /// Value of the lattice corner's random constant: twice what the field takes at that corner.
    T GradientValue(int index) const { return gradientValues[index]; }
    int32_t CornerIndex(int i, int j) const
    {
        return gradientIndex[permutation[i & kTableMask] ^ (j & kTableMask)];
    }

private:
    bool tilable = false;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t gradientTableSize = kGradientTableSize;
    bool ready = false;
    int32_t permutation[kTableSize];
    int32_t gradientIndex[kTableSize];
    T amplitude = 0;
    T cellWidth = 1;
    T cellHeight = 1;
    T xFactor = 1;
    T yFactor = 1;
    int32_t periodsX = 1;
    int32_t periodsY = 1;
    /// gradientTableSize + 2: a corner reads three consecutive values from its index.
    int32_t gradientValueCount = kGradientTableSize + 2;
    bool quintic = true;
    std::vector<T> gradientValues;
};

extern template class NoiseField<double>;
