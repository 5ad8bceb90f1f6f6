#pragma once

// Deterministic randomness and tileable noise for the texture recipes. Everything here is keyed
// by explicit seeds and never by time or by thread, so a recipe draws the same pixels on every
// run. Noise that has to tile takes a lattice period: the lattice repeats after that many cells,
// and a texture whose side is a whole number of cells repeats without a seam.

#include <cmath>
#include <cstdint>
#include <vector>

namespace texgen
{

/// A well-mixed 32-bit hash (the "lowbias32" finaliser).
inline uint32_t Hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

inline uint32_t Hash(uint32_t a, uint32_t b)
{
    return Hash(a ^ Hash(b + 0x9e3779b9U));
}
inline uint32_t Hash(uint32_t a, uint32_t b, uint32_t c)
{
    return Hash(Hash(a, b), c);
}

/// A hash mapped to [0, 1).
inline float HashUnit(uint32_t h)
{
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

/// Wrap-around remainder in [0, n).
inline int Wrap(int a, int n)
{
    int r = a % n;
    return r < 0 ? r + n : r;
}

inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
inline float Mix(float a, float b, float t)
{
    return a + (b - a) * t;
}
inline float SmoothStep(float e0, float e1, float x)
{
    if (e0 == e1)
        return x < e0 ? 0.0f : 1.0f;
    float const t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

/// A small sequential generator (SplitMix64) for the choices a recipe makes one after another.
class Rng
{
public:
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}

    uint64_t NextU64()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    /// Uniform in [0, 1).
    float Unit() { return static_cast<float>(NextU64() >> 40) * (1.0f / 16777216.0f); }
    float Range(float a, float b) { return a + (b - a) * Unit(); }
    int Int(int n) { return static_cast<int>(NextU64() % static_cast<uint64_t>(n)); }
    /// Standard normal deviate (Box-Muller, one value per call).
    float Normal()
    {
        float u = Unit();
        if (u < 1e-7f)
            u = 1e-7f;
        float const v = Unit();
        return std::sqrt(-2.0f * std::log(u)) * std::cos(6.2831853f * v);
    }

private:
    uint64_t state_;
};

/// Gradient noise on an integer lattice that repeats every periodX x periodY cells; about -1..1.
float PeriodicGradientNoise(float x, float y, int periodX, int periodY, uint32_t seed);

/// Gradient noise on a line that repeats every `period` cells; about -1..1.
float PeriodicNoise1(float x, int period, uint32_t seed);

/// Sum of `octaves` layers of PeriodicGradientNoise. The first layer has cellsX x cellsY cells
/// over the unit square (u, v in [0, 1)); each further layer doubles the cell count and
/// multiplies the amplitude by `gain`. Normalised to about -1..1.
float Fbm(float u, float v, int cellsX, int cellsY, int octaves, float gain, uint32_t seed);

/// Distances to the nearest and the second-nearest feature point of a cellular pattern that
/// repeats over the unit square, with cellsX x cellsY cells and one jittered point per cell.
/// Distances are in cell units (anisotropic when the cell counts differ).
struct CellDistances
{
    float f1;
    float f2;
    uint32_t id; ///< hash of the nearest point's cell, for per-cell variation
};
CellDistances PeriodicCells(float u, float v, int cellsX, int cellsY, uint32_t seed, float jitter = 1.0f);

/// A float picture with wrap-around access, used as a working plane by the recipes.
struct Plane
{
    int width = 0;
    int height = 0;
    std::vector<float> values;

    Plane() = default;
    Plane(int w, int h, float fill = 0.0f) : width(w), height(h), values(static_cast<size_t>(w) * h, fill) {}

    float& At(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    float At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
    float& AtWrapped(int x, int y) { return At(Wrap(x, width), Wrap(y, height)); }
    float AtWrapped(int x, int y) const { return At(Wrap(x, width), Wrap(y, height)); }
    /// Bilinear sample with wrap-around, pixel centres at integer positions.
    float SampleWrapped(float x, float y) const;

    /// Adds a soft round spot (Gaussian of the given radius) centred at (x, y), wrapping.
    void Splat(float x, float y, float radius, float amount);
    /// Adds a soft line from (x0, y0) to (x1, y1) as a chain of spots, wrapping.
    void SplatLine(float x0, float y0, float x1, float y1, float radius, float amount);

    /// Separable box blur with wrap-around, `passes` times (three passes approach a Gaussian).
    void BlurWrapped(int radius, int passes);
    /// Rescales the values linearly so that the given low and high quantiles land on lo and hi,
    /// then clamps to [0, 1].
    void NormalizeQuantiles(float lowQuantile, float highQuantile, float lo, float hi);
};

} // namespace texgen
