#pragma once

#include "imaging/core/Vector2.h"

#include <cstdint>

/// The one pseudo-random source of the system: the minimal standard
/// multiplicative congruential generator (multiplier 16807, modulus 2^31 - 1),
/// stepped with Schrage's decomposition so that nothing leaves 32-bit range,
/// plus polar-method normal deviates with one cached value.
///
/// A seed reproduces the same draws on every run and machine: the integer
/// states and the floating-point order of every derived draw are fixed, so do
/// not "simplify" the arithmetic below. A generator belongs to one thread at a
/// time; copying it copies the whole sequence that follows.
class RandomGenerator
{
public:
    static constexpr int32_t kMultiplier = 16807;
    static constexpr int32_t kModulus = 2147483647; // 2^31 - 1
    static constexpr int32_t kSchrageQ = 127773;    // kModulus / kMultiplier
    static constexpr int32_t kSchrageR = 2836;      // kModulus % kMultiplier
    static constexpr int32_t kSeedModulus = 2147483646;

    /// Seeded from the calendar time in whole seconds.
    RandomGenerator();
    explicit RandomGenerator(int seed);

    /// Re-seeds; a normal deviate already cached is kept and served next.
    void SetSeed(int seed);
    /// SetSeed with the calendar time in whole seconds.
    void SeedFromTime();

    /// The current state, in 1 .. 2^31 - 2.
    int32_t State() const { return state; }

    /// Moves on as many one-step draws (Next, NextInt, NextDouble, NextFloat, Chance) would, in
    /// O(log steps) multiplications: the state after n steps is 16807^n times the state, modulo
    /// 2^31 - 1. A normal deviate already cached stays and is served next, as after those draws.
    void Jump(uint64_t steps);

    /// One step; the new state.
    int32_t Next()
    {
        Step();
        return state;
    }
    /// One step; state mod n, in 0 .. n-1. Throws std::invalid_argument for n <= 0.
    int NextInt(int n)
    {
        if (n <= 0)
            ThrowNonPositiveRange();
        Step();
        return state % n;
    }
    /// One step; a + state mod (b - a), in a .. b-1. Throws std::invalid_argument unless b > a.
    int NextInt(int a, int b)
    {
        if (b <= a)
            ThrowNonPositiveRange();
        Step();
        // 64 bits: b - a exceeds the int range when a is far below zero.
        return static_cast<int>(int64_t(a) + int64_t(state) % (int64_t(b) - int64_t(a)));
    }

    /// One step; uniform in the open interval (0, 1).
    double NextDouble() { return Uniform(); }
    double NextDouble(double x) { return x * Uniform(); }
    double NextDouble(double a, double b)
    {
        double const u = Uniform();
        return (b - a) * u + a;
    }

    /// One step; uniform in (0, 1], single precision. States from 2^31 - 64 up
    /// round to 2^31 and give exactly 1.
    float NextFloat() { return UniformFloat(); }
    float NextFloat(float x) { return x * UniformFloat(); }
    float NextFloat(float a, float b)
    {
        float const u = UniformFloat();
        return (b - a) * u + a;
    }

    /// Two steps: x from the first, y from the second. Components must be > 0.
    Vector2<int> NextVector(Vector2<int> const& n)
    {
        if (n.x <= 0 || n.y <= 0)
            ThrowNonPositiveRange();
        Step();
        int const x = state % n.x;
        Step();
        return Vector2<int>(x, state % n.y);
    }
    Vector2<double> NextVector(Vector2<double> const& e)
    {
        double const x = e.x * Uniform();
        return Vector2<double>(x, e.y * Uniform());
    }
    Vector2<float> NextVector(Vector2<float> const& e)
    {
        float const x = UniformFloat() * e.x;
        return Vector2<float>(x, UniformFloat() * e.y);
    }

    /// One step; true with probability p (never for p <= 0, always for p >= 1).
    bool Chance(double p) { return p > Uniform(); }

    /// Standard normal deviate. Draws come in pairs: the first call of a pair
    /// takes two or more steps, the second is served from the cache without one.
    double NextGaussian();
    double NextGaussian(double mean, double sigma) { return NextGaussian() * sigma + mean; }

private:
    void Step()
    {
        int32_t const hi = state / kSchrageQ;
        int32_t const lo = state % kSchrageQ;
        int32_t t = kMultiplier * lo - kSchrageR * hi;
        if (t <= 0)
            t += kModulus;
        state = t;
    }
    // Division, not multiplication by a reciprocal: the last bit is part of
    // the sequence.
    double Uniform()
    {
        Step();
        return state / 2147483647.0;
    }
    float UniformFloat()
    {
        Step();
        return static_cast<float>(state) * (1.0f / 2147483648.0f);
    }
    [[noreturn]] static void ThrowNonPositiveRange();

    int32_t state = 1;
    bool hasCachedGaussian = false;
    double cachedGaussian = 0.0;
};
