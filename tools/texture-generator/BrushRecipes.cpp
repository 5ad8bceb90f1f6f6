#include "tools/texture-generator/BrushRecipes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace texgen
{

namespace
{

// Periods of the brush noise: far larger than any texture, so nothing repeats inside a brush.
constexpr int kP = 4096;
constexpr float kPi = 3.14159265f;

inline float N1(float x, uint32_t seed)
{
    return PeriodicNoise1(x, kP, seed);
}
inline float N2(float x, float y, uint32_t seed)
{
    return PeriodicGradientNoise(x, y, kP, kP, seed);
}

} // namespace

void DrawStroke(StrokeStyle const& s, uint32_t seed, BrushPlanes& out)
{
    int const W = out.grey.width;
    int const H = out.grey.height;
    uint32_t const sBristle = Hash(seed, 1), sBristle2 = Hash(seed, 2), sTop = Hash(seed, 3),
                   sBottom = Hash(seed, 4);
    uint32_t const sTail = Hash(seed, 5), sHead = Hash(seed, 6), sWobble = Hash(seed, 7),
                   sDry = Hash(seed, 8);
    uint32_t const sMottle = Hash(seed, 9), sGrain = Hash(seed, 10), sBloom = Hash(seed, 11),
                   sGranule = Hash(seed, 12);
    // A distance along the stroke in u units, expressed in the c units of the cross direction.
    float const aspect = 2.0f * static_cast<float>(W) / static_cast<float>(H);
    bool const wash = s.wetRim > 0.0f || s.bloom > 0.0f;

    for (int y = 0; y < H; ++y)
    {
        float const c = ((y + 0.5f) / H) * 2.0f - 1.0f;
        float const ac = std::fabs(c);
        for (int x = 0; x < W; ++x)
        {
            float const u = (x + 0.5f) / W;

            // Bristle tracks: a profile across the band that drifts slowly along it.
            float const cb = c + s.bristleWobble * N2(u * 2.5f, c * 1.5f + 10.0f, sWobble);
            float const b1 = N1(cb * s.bristleFreq, sBristle);
            float const b2 = N1(cb * s.bristleFreq * 2.37f, sBristle2);
            float bristle = Clamp01(0.5f + 1.0f * (0.65f * b1 + 0.35f * b2));
            if (s.bristleSharp != 1.0f)
                bristle = std::pow(bristle, s.bristleSharp);

            // Side outline, ragged on its own on each side, narrowing towards the end.
            uint32_t const sideSeed = c < 0.0f ? sTop : sBottom;
            float const edgeNoise = 0.75f * N1(u * s.edgeRoughFreq, sideSeed) +
                                    0.25f * N1(u * s.edgeRoughFreq * 3.1f, sideSeed + 1);
            float const halfWidth =
                s.halfWidth * (1.0f - s.taper * SmoothStep(0.3f, 1.0f, u)) + s.edgeRough * edgeNoise;
            float const dEdge = halfWidth - ac;
            float const side = SmoothStep(0.0f, s.edgeSoft, dEdge + 0.5f * s.edgeSoft * (bristle - 0.5f));

            // Rounded start where the loaded brush touched down.
            float const r = std::min(1.0f, ac / std::max(halfWidth, 0.05f));
            float const uHead = s.headStart +
                                s.headLength * (1.0f - std::sqrt(std::max(0.0f, 1.0f - r * r))) +
                                0.02f * N1(c * 9.0f, sHead);
            float const head = SmoothStep(uHead, uHead + s.headSoft, u);
            float const uHeadBase = uHead;

            // Ragged end: every bristle lifts off at its own place, in clumps, the outer ones first.
            float tailNoise = Clamp01(0.5f + N1(cb * s.bristleFreq * 1.7f, sTail));
            tailNoise = 0.7f * tailNoise + 0.3f * (0.5f + 0.5f * N1(cb * 5.0f, sTail + 1));
            float const uEnd = s.tailEnd - s.tailRagged * tailNoise - s.tailRound * r * r;
            float const tail = 1.0f - SmoothStep(uEnd - s.tailSoft, uEnd, u);
            float const uEndBase = s.tailEnd - 0.5f * s.tailRagged - s.tailRound * r * r;

            // The brush runs dry along the stroke: the coverage breaks up along the tracks.
            float const dryLevel = 1.3f * s.dryness * SmoothStep(0.3f, 1.0f, u);
            float const along = 0.5f + 0.5f * N2(u * 6.0f, cb * s.bristleFreq * 0.5f, sDry);
            float const dry =
                SmoothStep(dryLevel - 0.1f, dryLevel + 0.1f, 0.75f * bristle + 0.25f * along + 0.1f);

            // Tooth of the paper: chalk and graphite catch only on its peaks, more so at the edges.
            float grainValue = 0.5f;
            float grainCover = 1.0f;
            if (s.grain > 0.0f || s.grainContrast > 0.0f)
            {
                float const gx = x / (s.grainSize * s.grainStretch);
                float const gy = y / s.grainSize;
                grainValue =
                    0.5f +
                    0.5f * (0.7f * N2(gx, gy, sGrain) + 0.3f * N2(gx * 2.1f + 5.0f, gy * 2.1f, sGrain + 1)) *
                        1.25f;
                // The hand presses unevenly, and lighter towards the outline, where the stick
                // touches only the highest tooth.
                float const pressure = N2(u * 2.0f, c * 1.5f, sGrain + 2);
                float const outline =
                    std::min(dEdge, std::min((u - uHeadBase) * aspect, (uEndBase - u) * aspect));
                float const edgeZone = 1.0f - SmoothStep(0.0f, s.grainEdge, outline);
                float const level = s.grain * (0.3f + 0.35f * pressure + 0.55f * edgeZone + 0.3f * dryLevel);
                grainCover = SmoothStep(level - s.grainSoft, level + s.grainSoft, grainValue);
            }

            float const inside = side * head * tail;
            float cover;
            float rim = 0.0f;
            if (wash)
            {
                // Distance to the nearest outline, in c units, for the rim where pigment pools.
                // The brush lifts off dry at the end: no pooled rim there, only along the sides and
                // the start.
                float const d = std::min(dEdge, (u - uHead) * aspect);
                rim = (1.0f - SmoothStep(0.0f, s.rimWidth, d)) *
                      (1.0f - SmoothStep(uEndBase - 0.2f, uEndBase, u));
                float const bloomNoise =
                    0.6f * N2(u * 3.0f, c * 2.0f, sBloom) + 0.4f * N2(u * 7.0f, c * 5.0f, sBloom + 1);
                float const density = s.fill + s.bloom * bloomNoise + s.wetRim * rim * (1.0f - s.fill) +
                                      0.08f * (bristle - 0.5f);
                cover = inside * dry * grainCover * Clamp01(density);
            }
            else
            {
                cover = inside * dry * grainCover * (s.fill + (1.0f - s.fill) * bristle);
            }

            float const mottle = s.mottle * N2(u * 4.0f, c * 3.0f, sMottle);
            float const ridge = s.ridge * (1.0f - SmoothStep(0.0f, s.ridgeWidth, dEdge));
            float const headRidge =
                0.7f * s.ridge * (1.0f - SmoothStep(0.0f, 0.5f * s.ridgeWidth, (u - uHead) * aspect));
            float grey = s.greyBase + s.bristleContrast * (bristle - 0.5f) + mottle + ridge + headRidge -
                         s.loadFade * u + s.grainContrast * (grainValue - 0.5f);
            if (wash)
            {
                grey -= 0.35f * s.wetRim * rim;
                grey += s.granulation * N2(x * 0.7f, y * 0.7f, sGranule);
            }
            out.grey.At(x, y) = Clamp01(grey);
            out.alpha.At(x, y) = Clamp01(cover);
        }
    }
}

void DrawDot(DotStyle const& s, uint32_t seed, BrushPlanes& out)
{
    int const W = out.grey.width;
    int const H = out.grey.height;
    int const lobes = std::max(3, static_cast<int>(s.lobes));
    uint32_t const sRim = Hash(seed, 1), sRim2 = Hash(seed, 2), sStreak = Hash(seed, 3),
                   sMottle = Hash(seed, 4);
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            float const dx = ((x + 0.5f) / W - 0.5f) / s.elongation;
            float const dy = (y + 0.5f) / H - 0.5f;
            float const r = std::sqrt(dx * dx + dy * dy) / s.radius;
            // The rim is noise that is periodic around the circle, so it closes without a step.
            float const t = std::atan2(dy, dx) / (2.0f * kPi) + 0.5f;
            float const rimNoise = 0.7f * PeriodicNoise1(t * lobes, lobes, sRim) +
                                   0.3f * PeriodicNoise1(t * lobes * 3, lobes * 3, sRim2);
            float const edge = 1.0f + s.rimRough * rimNoise;
            float const d = edge - r;
            float const alpha = SmoothStep(0.0f, 0.08f, d);
            float const q = std::min(1.0f, r / edge);
            float const dome = std::sqrt(std::max(0.0f, 1.0f - q * q));
            // Lit from the upper left, the way the lighting layer lights the canvas.
            float const lit = (-dx - dy) / s.radius * 0.5f;
            float grey = 0.58f + 0.22f * dome + 0.12f * lit + s.ridge * (1.0f - SmoothStep(0.0f, 0.25f, d));
            grey += s.streaks * N1(dy / s.radius * 9.0f, sStreak) + 0.05f * N2(dx * 8.0f, dy * 8.0f, sMottle);
            out.grey.At(x, y) = Clamp01(grey);
            out.alpha.At(x, y) = alpha;
        }
    }
}

namespace
{

struct InkLine
{
    float y;      // centre across, in pixels
    float x0, x1; // ends along, in pixels
    float halfWidth;
    float slope; // pixels across per pixel along
    uint32_t seed;
};

// Coverage of one tapered line at a pixel: 1 inside, 0 outside, with a one-pixel ramp at the
// edge so that the line is crisp but not jagged when it is scaled down.
float InkLineCoverage(InkLine const& line, InkStyle const& s, float px, float py, float width)
{
    float const length = line.x1 - line.x0;
    float const t = (px - line.x0) / length;
    float const tc = Clamp01(t);
    float const along = line.x0 + tc * length;
    float const wobble = s.wobble * width * N1(tc * 3.0f, line.seed);
    float const cy = line.y + line.slope * (along - 0.5f * (line.x0 + line.x1)) + wobble;
    // The pen lands and lifts: the width eases in and out with a steep start, so that the round
    // cap at each end merges into the line instead of standing out as a knob.
    auto ease = [](float t) { return 1.0f - (1.0f - t) * (1.0f - t); };
    float profile = (0.15f + 0.85f * ease(Clamp01(tc / s.taperStart))) *
                    (0.12f + 0.88f * ease(Clamp01((1.0f - tc) / s.taperEnd)));
    profile *= 1.0f + s.swell * std::sin(kPi * tc);
    float const halfWidth = line.halfWidth * profile;
    float const dx = px - along;
    float const dy = py - cy;
    float dist = std::sqrt(dx * dx + dy * dy);
    // Rough paper frays the two edges independently.
    if (s.edgeRough > 0.0f)
        dist += s.edgeRough * halfWidth * N2(px * 0.45f, py * 0.45f, line.seed + 7);
    float cover = Clamp01(0.5f + halfWidth - dist);
    if (s.breakup > 0.0f)
    {
        // A drying pen skips along the line: gaps are streaks in the direction of travel, more of
        // them towards the end.
        float const across = dy / std::max(halfWidth, 0.5f);
        float const gap = 0.5f + 0.5f * N2(px * 0.05f, across * 1.2f, line.seed + 3);
        cover *= SmoothStep(s.breakup - 0.1f, s.breakup + 0.1f, gap + 0.35f * (1.0f - tc));
    }
    return cover;
}

} // namespace

void DrawInkHatch(InkStyle const& s, uint32_t seed, BrushPlanes& out)
{
    int const W = out.grey.width;
    int const H = out.grey.height;
    Rng rng(seed);
    std::vector<InkLine> lines;
    for (int i = 0; i < s.lines; ++i)
    {
        InkLine line;
        float const slot = s.spread * H / s.lines;
        line.y = 0.5f * H + s.spread * H * ((i + 0.5f) / s.lines - 0.5f) + rng.Range(-0.2f, 0.2f) * slot;
        line.x0 = W * rng.Range(0.03f, 0.12f);
        line.x1 = W * rng.Range(0.84f, 0.97f);
        line.halfWidth = 0.5f * s.thickness * H * rng.Range(0.85f, 1.15f);
        line.slope = rng.Range(-0.025f, 0.025f);
        line.seed = Hash(seed, 100 + static_cast<uint32_t>(i));
        lines.push_back(line);
    }
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            float cover = 0.0f;
            for (InkLine const& line : lines)
                cover = std::max(cover, InkLineCoverage(line, s, x + 0.5f, y + 0.5f, static_cast<float>(H)));
            out.grey.At(x, y) = 0.08f;
            out.alpha.At(x, y) = cover;
        }
    }
}

void DrawInkMark(InkStyle const& s, uint32_t seed, BrushPlanes& out)
{
    int const W = out.grey.width;
    int const H = out.grey.height;
    Rng rng(seed);
    InkLine line;
    line.y = 0.5f * H + rng.Range(-0.03f, 0.03f) * H;
    line.x0 = W * rng.Range(0.14f, 0.2f);
    line.x1 = W * rng.Range(0.8f, 0.86f);
    line.halfWidth = 0.5f * s.thickness * H;
    line.slope = rng.Range(-0.02f, 0.02f);
    line.seed = Hash(seed, 100);
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            out.grey.At(x, y) = 0.08f;
            out.alpha.At(x, y) = InkLineCoverage(line, s, x + 0.5f, y + 0.5f, static_cast<float>(H));
        }
    }
}

void DrawComicsPattern(ComicsStyle const& s, uint32_t seed, BrushPlanes& out)
{
    int const T = out.grey.width; // comics textures are square and tile on their side
    float const period = static_cast<float>(T) / s.perTile;
    uint32_t const sVar = Hash(seed, 1), sBreak = Hash(seed, 2), sWobble = Hash(seed, 3);
    for (int y = 0; y < T; ++y)
    {
        for (int x = 0; x < T; ++x)
        {
            float const u = (x + 0.5f) / T;
            float const v = (y + 0.5f) / T;
            // Variations fade out towards the border: every texture of a group meets every other
            // one at the cell borders, where they must agree for the shading to join.
            float const border = std::min(std::min(u, 1.0f - u), std::min(v, 1.0f - v));
            float const window = SmoothStep(0.02f, 0.14f, border);
            float const vary =
                1.0f + s.variation * window * PeriodicGradientNoise(u * 3.0f, v * 3.0f, 3, 3, sVar);
            float ink = 0.0f;
            if (s.kind == ComicsStyle::Kind::Dots)
            {
                // Dot rows of the pattern; dirX selects the lattice: 0 centres at (i + 1/2, j + 1/2),
                // 1 at (i, j), so two textures of a set interleave.
                float const offset = s.dirX == 0 ? 0.5f : 0.0f;
                float const gx = (x + 0.5f) / period - offset;
                float const gy = (y + 0.5f) / period - offset;
                float const fx = gx - std::floor(gx + 0.5f);
                float const fy = gy - std::floor(gy + 0.5f);
                float const dist = std::sqrt(fx * fx + fy * fy) * period;
                float const radius = s.weight * period * 0.5f * vary;
                ink = Clamp01(0.5f + radius - dist);
            }
            else
            {
                float const len = std::sqrt(static_cast<float>(s.dirX * s.dirX + s.dirY * s.dirY));
                // Lines run along (dirX, dirY); q counts them across, one per period.
                float q = ((x + 0.5f) * -s.dirY + (y + 0.5f) * s.dirX) / period;
                float halfWidth = 0.5f * s.weight * period / len * vary;
                if (s.kind == ComicsStyle::Kind::Rough)
                {
                    float const w = window * PeriodicGradientNoise(u * 4.0f, v * 4.0f, 4, 4, sWobble);
                    q += 0.12f * w;
                    halfWidth *=
                        1.0f + 0.35f * window * PeriodicGradientNoise(u * 8.0f, v * 8.0f, 8, 8, sBreak);
                }
                float const f = q - std::floor(q + 0.5f);
                float const dist = std::fabs(f) * period / len;
                ink = Clamp01(0.5f + halfWidth - dist);
                if (s.kind == ComicsStyle::Kind::Rough)
                {
                    float const gap =
                        0.5f + 0.5f * PeriodicGradientNoise(u * 6.0f, v * 6.0f, 6, 6, sBreak + 1);
                    ink *= 1.0f - window * SmoothStep(0.78f, 0.86f, gap);
                }
            }
            out.grey.At(x, y) = 1.0f - ink;
            out.alpha.At(x, y) = 1.0f;
        }
    }
}

} // namespace texgen
