#include "strokes/seeds/GeneratorJump.h"

namespace
{

constexpr uint64_t kModulus = uint64_t(RandomGenerator::kModulus);

// Both factors are below 2^31, so the product fits 64 bits.
constexpr uint64_t MultiplyModulo(uint64_t a, uint64_t b)
{
    return a * b % kModulus;
}

constexpr uint64_t PowerModulo(uint64_t base, uint64_t exponent)
{
    uint64_t result = 1;
    base %= kModulus;
    for (; exponent != 0; exponent >>= 1)
    {
        if (exponent & 1)
            result = MultiplyModulo(result, base);
        base = MultiplyModulo(base, base);
    }
    return result;
}

// The modulus is prime: the multiplier's inverse is its power m - 2.
constexpr uint64_t kInverseMultiplier = PowerModulo(uint64_t(RandomGenerator::kMultiplier), kModulus - 2);
static_assert(MultiplyModulo(kInverseMultiplier, uint64_t(RandomGenerator::kMultiplier)) == 1);

} // namespace

RandomGenerator GeneratorAfterDraws(int seed, uint64_t draws)
{
    uint64_t const first = uint64_t(RandomGenerator(seed).State());
    uint64_t const state = MultiplyModulo(first, PowerModulo(uint64_t(RandomGenerator::kMultiplier), draws));
    // Seeding with v (0 <= v < 2^31 - 2) takes one step from v + 1, so the generator holding
    // `state` is the one seeded with state / 16807 - 1; the state is never 0, so neither is the
    // quotient.
    uint64_t const before = MultiplyModulo(state, kInverseMultiplier);
    return RandomGenerator(static_cast<int>(before - 1));
}
