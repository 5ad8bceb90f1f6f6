/*
 * Computes noise that repeats over a given number of cells, and draws, blurs and rescales float
 * pictures that repeat at their edges. The noise functions share one pattern: floor the coordinate
 * to a cell, wrap the cell number, hash it with the seed, then blend or compare what the
 * neighbouring cells yield. They keep no state between calls. Fbm stacks layers of
 * PeriodicGradientNoise. The Plane methods change the values in place, SplatLine being built on
 * Splat; NormalizeQuantiles clamps, so it belongs after the other edits.
 */
#include "tools/texture-generator/Noise.h"

#include <algorithm>
#include <cstddef>

namespace texgen
{

namespace
{

// Quintic fade: continuous second derivative, so the relief shading of paper shows no creases
// along the lattice lines.
inline float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// dx and dy run from the lattice point to the sample, so the result is zero at the point itself.
// Wrapping before hashing gives column periodX the gradient of column 0, which closes the seam.
// Both periods must be above zero.
inline float Gradient(int ix, int iy, int periodX, int periodY, uint32_t seed, float dx, float dy)
{
    uint32_t const h =
        Hash(static_cast<uint32_t>(Wrap(ix, periodX)), static_cast<uint32_t>(Wrap(iy, periodY)), seed);
    // Eight evenly spread directions are enough and avoid trigonometry per lattice point.
    static float const kGx[8] = {1.0f, 0.7071068f, 0.0f, -0.7071068f, -1.0f, -0.7071068f, 0.0f, 0.7071068f};
    static float const kGy[8] = {0.0f, 0.7071068f, 1.0f, 0.7071068f, 0.0f, -0.7071068f, -1.0f, -0.7071068f};
    unsigned const k = h & 7u;
    return kGx[k] * dx + kGy[k] * dy;
}

} // namespace

float PeriodicGradientNoise(float x, float y, int periodX, int periodY, uint32_t seed)
{
    // Floor keeps dx in 0..1 left of zero too: x = -0.25 gives cell -1 and dx 0.75, where a plain
    // cast would give cell 0 and dx -0.25.
    float const fx = std::floor(x);
    float const fy = std::floor(y);
    int const ix = static_cast<int>(fx);
    int const iy = static_cast<int>(fy);
    float const dx = x - fx;
    float const dy = y - fy;
    float const n00 = Gradient(ix, iy, periodX, periodY, seed, dx, dy);
    float const n10 = Gradient(ix + 1, iy, periodX, periodY, seed, dx - 1.0f, dy);
    float const n01 = Gradient(ix, iy + 1, periodX, periodY, seed, dx, dy - 1.0f);
    float const n11 = Gradient(ix + 1, iy + 1, periodX, periodY, seed, dx - 1.0f, dy - 1.0f);
    float const u = Fade(dx);
    float const v = Fade(dy);
    // Scaled so that the range is about -1..1 for the eight-direction gradients.
    return 1.4142135f * Mix(Mix(n00, n10, u), Mix(n01, n11, u), v);
}

// The hashed values are slopes in -1..1 and the noise is zero at whole x. Midway between two
// points, slopes of 1 and -1 contribute 0.5 each way, which the factor 2 brings to 1.
float PeriodicNoise1(float x, int period, uint32_t seed)
{
    float const fx = std::floor(x);
    int const ix = static_cast<int>(fx);
    float const d = x - fx;
    float const g0 = HashUnit(Hash(static_cast<uint32_t>(Wrap(ix, period)), seed)) * 2.0f - 1.0f;
    float const g1 = HashUnit(Hash(static_cast<uint32_t>(Wrap(ix + 1, period)), seed)) * 2.0f - 1.0f;
    return 2.0f * Mix(g0 * d, g1 * (d - 1.0f), Fade(d));
}

float Fbm(float u, float v, int cellsX, int cellsY, int octaves, float gain, uint32_t seed)
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    float total = 0.0f;
    int cx = cellsX;
    int cy = cellsY;
    for (int o = 0; o < octaves; ++o)
    {
        // The period passed equals the cell count, so u and u + 1 meet the same lattice points in
        // every layer. A seed per octave keeps the layers from being scaled copies of one another.
        sum +=
            amplitude * PeriodicGradientNoise(u * cx, v * cy, cx, cy, Hash(seed, static_cast<uint32_t>(o)));
        total += amplitude;
        amplitude *= gain;
        cx *= 2;
        cy *= 2;
    }
    // With a gain of 0.5 and four octaves the total is 1.875. The factor 1.6 widens the averaged
    // sum and can push single values past 1, so callers needing a strict range must clamp. Zero
    // octaves give 0.
    return total > 0.0f ? sum / total * 1.6f : 0.0f;
}

CellDistances PeriodicCells(float u, float v, int cellsX, int cellsY, uint32_t seed, float jitter)
{
    float const x = u * cellsX;
    float const y = v * cellsY;
    int const ix = static_cast<int>(std::floor(x));
    int const iy = static_cast<int>(std::floor(y));
    CellDistances best{1e9f, 1e9f, 0};
    for (int oy = -1; oy <= 1; ++oy)
    {
        for (int ox = -1; ox <= 1; ++ox)
        {
            int const cx = ix + ox;
            int const cy = iy + oy;
            // The hash takes the wrapped cell but the position below uses the unwrapped one, so a
            // neighbour across the edge keeps its point and id while its distance stays short.
            uint32_t const h =
                Hash(static_cast<uint32_t>(Wrap(cx, cellsX)), static_cast<uint32_t>(Wrap(cy, cellsY)), seed);
            // Jitter 0 puts the point at the cell's centre, jitter 1 anywhere within the cell. The
            // second coordinate hashes h again, otherwise all points would lie on the cells'
            // diagonals.
            float const px = cx + 0.5f + jitter * (HashUnit(h) - 0.5f);
            float const py = cy + 0.5f + jitter * (HashUnit(Hash(h)) - 0.5f);
            float const dx = px - x;
            float const dy = py - y;
            float const d = std::sqrt(dx * dx + dy * dy);
            // The old nearest distance moves down to f2 before it is replaced; the other order
            // would lose it.
            if (d < best.f1)
            {
                best.f2 = best.f1;
                best.f1 = d;
                best.id = h;
            }
            else if (d < best.f2)
            {
                best.f2 = d;
            }
        }
    }
    return best;
}

float Plane::SampleWrapped(float x, float y) const
{
    float const fx = std::floor(x);
    float const fy = std::floor(y);
    int const ix = static_cast<int>(fx);
    int const iy = static_cast<int>(fy);
    float const dx = x - fx;
    float const dy = y - fy;
    float const a = AtWrapped(ix, iy);
    float const b = AtWrapped(ix + 1, iy);
    float const c = AtWrapped(ix, iy + 1);
    float const d = AtWrapped(ix + 1, iy + 1);
    return Mix(Mix(a, b, dx), Mix(c, d, dx), dy);
}

// The amount is the height at the centre, not the sum over the spot. The radius must be above zero
// because k divides by its square.
void Plane::Splat(float x, float y, float radius, float amount)
{
    int const reach = static_cast<int>(std::ceil(radius * 2.5f));
    int const cx = static_cast<int>(std::floor(x));
    int const cy = static_cast<int>(std::floor(y));
    float const k = -1.0f / (2.0f * radius * radius);
    // The extra pixel on the far side makes up for flooring the centre. A spot wider than the
    // plane meets a pixel more than once, and its contributions add up.
    for (int py = cy - reach; py <= cy + reach + 1; ++py)
    {
        for (int px = cx - reach; px <= cx + reach + 1; ++px)
        {
            float const dx = px - x;
            float const dy = py - y;
            float const w = std::exp((dx * dx + dy * dy) * k);
            if (w > 0.002f)
                AtWrapped(px, py) += amount * w;
        }
    }
}

void Plane::SplatLine(float x0, float y0, float x1, float y1, float radius, float amount)
{
    float const dx = x1 - x0;
    float const dy = y1 - y0;
    float const length = std::sqrt(dx * dx + dy * dy);
    // Spots half a radius apart sum to an even ridge; the amount is per unit of length.
    float const step = std::max(0.25f, radius * 0.5f);
    // Truncation may stretch the spacing slightly: length 5.5 with step 1 gives n = 5 and spots
    // 1.1 apart. At least 1 keeps t defined for a line of zero length.
    int const n = std::max(1, static_cast<int>(length / step));
    for (int i = 0; i <= n; ++i)
    {
        float const t = static_cast<float>(i) / n;
        Splat(x0 + dx * t, y0 + dy * t, radius, amount * step);
    }
}

void Plane::BlurWrapped(int radius, int passes)
{
    if (radius <= 0)
        return;
    std::vector<float> line;
    float const norm = 1.0f / (2 * radius + 1);
    for (int p = 0; p < passes; ++p)
    {
        line.resize(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y)
        {
            float sum = 0.0f;
            for (int k = -radius; k <= radius; ++k)
                sum += AtWrapped(k, y);
            for (int x = 0; x < width; ++x)
            {
                // The running sum makes the cost independent of the radius. Results wait in line
                // because the sum still reads unblurred neighbours, including those wrapped round
                // from the start of the row.
                line[static_cast<size_t>(x)] = sum * norm;
                sum += AtWrapped(x + radius + 1, y) - AtWrapped(x - radius, y);
            }
            for (int x = 0; x < width; ++x)
                At(x, y) = line[static_cast<size_t>(x)];
        }
        line.resize(static_cast<size_t>(height));
        for (int x = 0; x < width; ++x)
        {
            float sum = 0.0f;
            for (int k = -radius; k <= radius; ++k)
                sum += AtWrapped(x, k);
            for (int y = 0; y < height; ++y)
            {
                line[static_cast<size_t>(y)] = sum * norm;
                sum += AtWrapped(x, y + radius + 1) - AtWrapped(x, y - radius);
            }
            for (int y = 0; y < height; ++y)
                At(x, y) = line[static_cast<size_t>(y)];
        }
    }
}

// Quantiles must lie in 0..1. Values beyond them are not cut at lo or hi but continue on the same
// line until the clamp at 0 and 1.
void Plane::NormalizeQuantiles(float lowQuantile, float highQuantile, float lo, float hi)
{
    if (values.empty())
        return;
    // A copy is partly sorted, since reordering the values themselves would scramble the picture.
    std::vector<float> sorted = values;
    size_t const last = sorted.size() - 1;
    size_t const il = static_cast<size_t>(lowQuantile * last);
    size_t const ih = static_cast<size_t>(highQuantile * last);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(il), sorted.end());
    float const ql = sorted[il];
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(ih), sorted.end());
    float const qh = sorted[ih];
    // The floor avoids dividing by zero on a flat plane, whose values all become lo.
    float const span = qh - ql > 1e-6f ? qh - ql : 1e-6f;
    for (float& v : values)
        v = Clamp01(lo + (v - ql) / span * (hi - lo));
}

} // namespace texgen
