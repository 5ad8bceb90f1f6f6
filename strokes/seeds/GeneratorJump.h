#pragma once

#include "imaging/core/PoolRun.h"
#include "imaging/geometry/RandomGenerator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Per-item loops that draw from one sequential generator can hand their items to several threads
// when every item's draws start at a known index: each piece of items starts from the generator
// the walk over the items before it would have left (RandomGenerator::Jump), and every item gets
// the numbers it always got.

/// The steps one call draw(generator) takes, told by the generator's state; for a draw whose
/// count of steps does not depend on anything but its arguments. -1 beyond limit steps.
template <class Draw> int StepsOfOneDraw(Draw&& draw, int limit = 64)
{
    RandomGenerator drawn(1);
    RandomGenerator stepped = drawn;
    draw(drawn);
    for (int steps = 0; steps <= limit; ++steps, stepped.Next())
        if (stepped.State() == drawn.State())
            return steps;
    return -1;
}

/// Sets kinds[i] = kind(i) for i in [0, kinds.size()), on the pool in pieces of perPiece items,
/// and returns how many items were kept (a kind other than 0; true counts as 1) before each piece,
/// plus the total as the last element: where each piece's draws start when only kept items draw.
template <class Kind>
std::vector<size_t> KeptBeforeEachPiece(std::vector<uint8_t>& kinds, size_t perPiece, Kind&& kind)
{
    size_t const count = kinds.size();
    size_t const pieces = (count + perPiece - 1) / perPiece;
    std::vector<size_t> before(pieces + 1, 0);
    RunOnPool(pieces,
              [&](size_t piece)
              {
                  size_t const end = std::min(count, (piece + 1) * perPiece);
                  size_t inPiece = 0;
                  for (size_t i = piece * perPiece; i < end; ++i)
                  {
                      kinds[i] = static_cast<uint8_t>(kind(i));
                      inPiece += kinds[i] != 0;
                  }
                  before[piece + 1] = inPiece;
              });
    for (size_t piece = 0; piece < pieces; ++piece)
        before[piece + 1] += before[piece];
    return before;
}

/// Calls draw(generator, i) for i in [0, count), on the pool in pieces, where every item takes one
/// step of one generator seeded with seed: each piece starts from the generator jumped to its
/// first item, so item i gets the number the walk over the items in order gives it.
template <class Draw> void DrawOneStepEach(size_t count, int seed, Draw&& draw)
{
    constexpr size_t kDrawsPerPiece = 4096;
    RunOnPool((count + kDrawsPerPiece - 1) / kDrawsPerPiece,
              [&](size_t piece)
              {
                  size_t const first = piece * kDrawsPerPiece;
                  size_t const end = std::min(count, first + kDrawsPerPiece);
                  RandomGenerator generator(seed);
                  generator.Jump(first);
                  for (size_t i = first; i < end; ++i)
                      draw(generator, i);
              });
}
