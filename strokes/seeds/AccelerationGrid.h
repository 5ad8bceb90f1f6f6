#pragma once

#include <cstdint>

#include "imaging/core/Vector2.h"

/// Spatial grid of the seed-point sampler: one fixed-size bin of points per cell, kept in
/// one contiguous SingleChannelImage<AccelerationGrid::Bin>.
class AccelerationGrid {
public:
    /// One cell's storage. All-zero (value-initialised) is the empty bin.
    struct Bin {
        /// Points stored, 0 to kCapacity.
        int32_t count;
        /// In insertion order.
        Vector2<double> points[8];

        static constexpr int kCapacity = 8;
    };
};
