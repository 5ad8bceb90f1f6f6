#include "imaging/geometry/RandomGenerator.h"

#include "imaging/core/NumericFunctions.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace
{

constexpr uint64_t kModulus64 = uint64_t(RandomGenerator::kModulus);

// Both factors are below 2^31, so the product fits 64 bits.
constexpr uint64_t MultiplyModulo(uint64_t a, uint64_t b)
{
    return a * b % kModulus64;
}

constexpr uint64_t PowerModulo(uint64_t base, uint64_t exponent)
{
    uint64_t result = 1;
    base %= kModulus64;
    for (; exponent != 0; exponent >>= 1)
    {
        if (exponent & 1)
            result = MultiplyModulo(result, base);
        base = MultiplyModulo(base, base);
    }
    return result;
}

int TimeSeed()
{
    // Low 32 bits of the calendar time, read as a signed int.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
}

} // namespace

RandomGenerator::RandomGenerator()
{
    SeedFromTime();
}

RandomGenerator::RandomGenerator(int seed)
{
    SetSeed(seed);
}

void RandomGenerator::SetSeed(int seed)
{
    // 1 .. 2^31 - 2: the multiplicative generator must never hold 0.
    state = Positive_iMod(seed, kSeedModulus) + 1;
    Step();
}

void RandomGenerator::Jump(uint64_t steps)
{
    // The modulus is prime and the state not a multiple of it, so the product never becomes 0.
    state = static_cast<int32_t>(MultiplyModulo(uint64_t(state), PowerModulo(uint64_t(kMultiplier), steps)));
}

void RandomGenerator::SeedFromTime()
{
    SetSeed(TimeSeed());
}

double RandomGenerator::NextGaussian()
{
    if (hasCachedGaussian)
    {
        hasCachedGaussian = false;
        return cachedGaussian;
    }
    double u1, u2, r;
    do
    {
        Step();
        u1 = 2.0 * (state / 2147483647.0) - 1.0;
        Step();
        u2 = 2.0 * (state / 2147483647.0) - 1.0;
        r = u1 * u1 + u2 * u2;
    } while (!(r < 1.0) || r == 0.0);
    double const f = std::sqrt((std::log(r) * -2.0) / r);
    cachedGaussian = u2 * f;
    hasCachedGaussian = true;
    return u1 * f;
}

void RandomGenerator::ThrowNonPositiveRange()
{
    throw std::invalid_argument("RandomGenerator: the range to draw from is empty");
}
