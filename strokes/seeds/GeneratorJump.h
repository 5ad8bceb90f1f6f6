#pragma once

#include "imaging/geometry/RandomGenerator.h"

#include <cstdint>

// Per-item loops that draw from one sequential generator can hand their items to several threads
// when every item's draws start at a known index: each piece of items starts from the generator
// the walk over the items before it would have left, and every item gets the numbers it always got.

/// The generator seeded with seed after `draws` uniform steps (Next, NextInt, NextDouble,
/// NextFloat, Chance; no normal deviate cached), found in O(log draws) multiplications: the state
/// after n steps is 16807^n times the first, modulo 2^31 - 1.
RandomGenerator GeneratorAfterDraws(int seed, uint64_t draws);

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
