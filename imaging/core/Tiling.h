#pragma once

// Division of rectangles into render blocks and task tiles, and periodic
// wrapping into a tile. The per-rectangle operations are members of IntRect
// (declared in IntRect.h, defined in Tiling.cpp); the block walkers below are
// free functions because the pipeline calls them with a separate area.

#include "imaging/core/IntRect.h"

/// Advances `block` to the next n x n block of `area`, in the order of
/// IntRect::DivideIntoBlocks: an empty block starts at the bottom-left block,
/// and after the last block the result is (0, 0, 0, 0). Throws
/// std::invalid_argument when n < 1.
void Calculate_Next_Block(IntRect const& area, IntRect& block, int n);

/// Number of n x n blocks (clipped at the right and top) that cover `*area`,
/// i.e. the number of Calculate_Next_Block calls needed; 0 for an empty area.
/// Throws std::invalid_argument when n < 1 or area is null, and
/// std::overflow_error when the count does not fit an int.
int Blocks_in_Area(IntRect const* area, int n);
