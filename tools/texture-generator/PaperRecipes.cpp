/*
 * Draws height pictures of woven cloth, paper, parchment, cardboard, brick, leather and wood into
 * a plane the caller has already sized. Each recipe splits its seed into one sub-seed per
 * ingredient, assigns every pixel from tileable noise sampled at pixel centres, and ends with
 * NormalizeQuantiles, which sets the final range. Fibres and flakes are splatted between those two
 * steps, because the pixel loop overwrites whatever the plane held. The side is read from the
 * width alone, so the plane must be square.
 */
#include "tools/texture-generator/PaperRecipes.h"

#include <algorithm>
#include <cmath>

namespace texgen
{

namespace
{

constexpr float kPi = 3.14159265f;

// Short curling fibres pressed into the sheet, each a chain of soft line pieces that wraps
// around the texture's edges like everything else.
void AddFibres(Plane& plane, int count, float length, float radius, float amount, uint32_t seed,
               float curl = 0.25f)
{
    // One generator serves all fibres in sequence, so an added or removed draw changes every fibre
    // after it.
    Rng rng(seed);
    constexpr int kPieces = 6;
    for (int i = 0; i < count; ++i)
    {
        float x = rng.Range(0.0f, static_cast<float>(plane.width));
        float y = rng.Range(0.0f, static_cast<float>(plane.height));
        float angle = rng.Range(0.0f, 2.0f * kPi);
        // The length varies from half to one and a half times the nominal one: 40 pixels give
        // pieces of 3.3 to 10 pixels.
        float const piece = length * rng.Range(0.5f, 1.5f) / kPieces;
        float const a = amount * rng.Range(0.4f, 1.0f);
        float const r = radius * rng.Range(0.7f, 1.3f);
        for (int k = 0; k < kPieces; ++k)
        {
            float const nx = x + std::cos(angle) * piece;
            float const ny = y + std::sin(angle) * piece;
            // The end may lie outside the plane, since the splats wrap. The next piece starts at
            // this unwrapped end, which keeps the chain unbroken across an edge.
            plane.SplatLine(x, y, nx, ny, r, a);
            x = nx;
            y = ny;
            // The heading drifts as a random walk, with curl as the typical turn per joint in
            // radians; 0.25 is about 14 degrees.
            angle += curl * rng.Normal();
        }
    }
}

// Turns the distance to a cell's point into a rounded bump: 1 at the point, 0.675 at distance 0.5,
// and flat zero from about 0.88 outwards.
inline float Dome(float f1)
{
    return Clamp01(1.0f - 1.3f * f1 * f1);
}

} // namespace

// For each pixel the nearest three threads of both directions are tried and the highest surface
// wins, which hides the lower thread at a crossing. Fibre noise, sizing and fine grain are added
// to the winner afterwards.
void DrawWeave(WeaveStyle const& s, uint32_t seed, Plane& relief)
{
    int const S = relief.width;
    int const threads = s.threads;
    float const pitch = static_cast<float>(S) / threads;
    // The thread count has to be a multiple of this repeat. With 7 threads and a repeat of 2,
    // threads 6 and 0 would meet at the edge, both even, and the alternation would break there.
    int const repeat = s.twill ? 4 : 2;
    // Which thread lies on top at crossing (i, j): the weave's repeat decides, counted on the
    // wrapped thread numbers so that the pattern closes at the texture's edge.
    auto weftOnTop = [&](int i, int j)
    { return Wrap(Wrap(i, threads) + Wrap(j, threads), repeat) < repeat / 2; };
    uint32_t const sFibre = Hash(seed, 1), sSizing = Hash(seed, 2), sFine = Hash(seed, 3);
    int const fibreAlong = threads;      // about one fibre cell per pitch along a thread
    int const fibreAcross = threads * 4; // and four across it

    for (int y = 0; y < S; ++y)
    {
        for (int x = 0; x < S; ++x)
        {
            float const px = x + 0.5f;
            float const py = y + 0.5f;
            float const u = px / S;
            float const v = py / S;
            float best = 0.0f;
            bool bestWeft = true;
            for (int direction = 0; direction < 2; ++direction)
            {
                bool const weft = direction == 0; // weft threads run along x
                float const along = weft ? px : py;
                float const across = weft ? py : px;
                int const centreIndex = static_cast<int>(std::floor(across / pitch));
                // The neighbours are needed because jitter and uneven thickness can carry a thread
                // past its own pitch.
                for (int j = centreIndex - 1; j <= centreIndex + 1; ++j)
                {
                    // The two salts keep weft and warp threads of the same number from looking
                    // alike. The wrapped number makes a thread cut by the edge the same thread on
                    // both sides, while its centre below uses the plain j so that the distance
                    // stays continuous.
                    uint32_t const threadSeed =
                        Hash(seed, weft ? 1000u : 5000u, static_cast<uint32_t>(Wrap(j, threads)));
                    float const centre = (j + 0.5f) * pitch +
                                         s.jitter * pitch * PeriodicNoise1(along / S * 6.0f, 6, threadSeed);
                    // Spun threads are never even: each has its own thickness, and slubs thicken it
                    // here and there along its length.
                    float const own = 1.0f + s.slub * (HashUnit(Hash(threadSeed, 9)) - 0.5f);
                    float const slubs = 0.6f * PeriodicNoise1(along / S * 10.0f, 10, threadSeed + 1) +
                                        0.4f * PeriodicNoise1(along / S * 37.0f, 37, threadSeed + 2);
                    float const half = 0.5f * s.threadWidth * pitch * own * (1.0f + s.slub * slubs);
                    float const d = (across - centre) / half;
                    // Besides skipping pixels beside the thread, this keeps the root below away
                    // from negative arguments.
                    if (std::fabs(d) >= 1.0f)
                        continue;
                    // A half-round profile, scaled by thickness from 0.84 for the thinnest threads
                    // to 1.0 for the thickest. The lower bound on slub avoids 0 / 0 when slub is
                    // zero, and the factor is then 0.92.
                    float const section = std::pow(1.0f - d * d, 0.5f) *
                                          (0.92f + 0.16f * (own - 1.0f) / std::max(s.slub, 1e-3f));
                    // Rises where the thread lies on top and dips where it passes under.
                    float const f = along / pitch - 0.5f;
                    // Crossings are centred at (i + 0.5) * pitch, so i0 is the crossing at or
                    // before this pixel and t the way to the next. With a pitch of 16, along = 40
                    // gives f = 2 and t = 0, right on crossing 2.
                    int const i0 = static_cast<int>(std::floor(f));
                    float const t = f - i0;
                    // The function takes the warp number first. For a warp thread j is that number
                    // and i0 the weft's, hence the swapped arguments and the negation: exactly one
                    // thread is on top at each crossing.
                    bool const top0 = weft ? weftOnTop(i0, j) : !weftOnTop(j, i0);
                    bool const top1 = weft ? weftOnTop(i0 + 1, j) : !weftOnTop(j, i0 + 1);
                    float const e0 = top0 ? 1.0f : s.underLevel;
                    float const e1 = top1 ? 1.0f : s.underLevel;
                    // The cosine levels out at both crossings, so the height has no kink where one
                    // span meets the next.
                    float const elevation = Mix(e0, e1, 0.5f - 0.5f * std::cos(kPi * t));
                    float const h = section * elevation;
                    if (h > best)
                    {
                        best = h;
                        bestWeft = weft;
                    }
                }
            }
            // The cells are four times longer along the winning thread than across it, so the
            // noise reads as strands. In gaps best is 0 and this term vanishes, whichever
            // direction is chosen.
            float const fibre = bestWeft ? PeriodicGradientNoise(u * fibreAlong, v * fibreAcross, fibreAlong,
                                                                 fibreAcross, sFibre)
                                         : PeriodicGradientNoise(u * fibreAcross, v * fibreAlong, fibreAcross,
                                                                 fibreAlong, sFibre + 7);
            // The finest noise uses S / 2 both as scale and as whole-number period, so S must be
            // even for it to tile.
            float const h = best * (1.0f + s.fibre * fibre) + s.sizing * Fbm(u, v, 4, 4, 4, 0.5f, sSizing) +
                            0.03f * PeriodicGradientNoise(u * S / 2.0f, v * S / 2.0f, S / 2, S / 2, sFine);
            relief.At(x, y) = h;
        }
    }
    relief.NormalizeQuantiles(0.01f, 0.997f, 0.0f, 1.0f);
}

// Adds optional bumps and tooth to a broad and a fine noise, then presses in fibres and softens
// everything together.
void DrawPaper(PaperStyle const& s, uint32_t seed, Plane& relief)
{
    int const S = relief.width;
    uint32_t const sBump = Hash(seed, 1), sTooth = Hash(seed, 2), sGround = Hash(seed, 3),
                   sFine = Hash(seed, 4);
    for (int y = 0; y < S; ++y)
    {
        for (int x = 0; x < S; ++x)
        {
            float const u = (x + 0.5f) / S;
            float const v = (y + 0.5f) / S;
            float h = 0.0f;
            // With an amount of zero the cell lookup is skipped, so its cell count is not used and
            // may then be zero.
            if (s.bumps > 0.0f)
                h += s.bumps * Dome(PeriodicCells(u, v, s.bumpCells, s.bumpCells, sBump).f1);
            if (s.tooth > 0.0f)
                h += s.tooth * Dome(PeriodicCells(u, v, s.toothCells, s.toothCells, sTooth).f1);
            h += s.ground * Fbm(u, v, s.groundCells, s.groundCells, 4, 0.5f, sGround);
            // S / 8 is an integer cell count, so the side must be at least 8 pixels, or Wrap would
            // divide by zero.
            h += s.fine * Fbm(u, v, S / 8, S / 8, 2, 0.5f, sFine);
            relief.At(x, y) = h;
        }
    }
    AddFibres(relief, s.fibres, s.fibreLength, 0.6f, s.fibreAmount, Hash(seed, 5));
    // The blur runs after the fibres so that they melt into the ground instead of lying sharply on
    // top.
    relief.BlurWrapped(1, 1);
    relief.NormalizeQuantiles(0.02f, 0.998f, 0.3f, 1.0f);
}

// Layers clouds, veins and fine grain, then adds long fibres. A vein appears where its noise
// crosses zero: a noise value of 0.1 leaves 0.9 to the eighth power, about 0.43, and 0.3 only
// about 0.06. The clamp is needed because Fbm can exceed 1 in size.
void DrawParchment(uint32_t seed, Plane& relief)
{
    int const S = relief.width;
    uint32_t const sCloud = Hash(seed, 1), sVein = Hash(seed, 2), sFine = Hash(seed, 3);
    for (int y = 0; y < S; ++y)
    {
        for (int x = 0; x < S; ++x)
        {
            float const u = (x + 0.5f) / S;
            float const v = (y + 0.5f) / S;
            float const cloud = Fbm(u, v, 3, 3, 6, 0.55f, sCloud);
            // Ridged noise: the thin raised veins of a skin that was stretched while drying.
            float const vein = std::pow(Clamp01(1.0f - std::fabs(Fbm(u, v, 5, 5, 4, 0.5f, sVein))), 8.0f);
            float const fine = Fbm(u, v, S / 4, S / 4, 2, 0.5f, sFine);
            relief.At(x, y) = 0.5f * cloud + 0.35f * vein + 0.06f * fine;
        }
    }
    // The low curl, about 7 degrees per joint, keeps these fibres nearly straight.
    AddFibres(relief, 900, 40.0f, 0.7f, 0.05f, Hash(seed, 4), 0.12f);
    relief.NormalizeQuantiles(0.01f, 0.999f, 0.28f, 1.0f);
}

void DrawCardboard(uint32_t seed, Plane& relief)
{
    int const S = relief.width;
    uint32_t const sGround = Hash(seed, 1), sFine = Hash(seed, 2);
    for (int y = 0; y < S; ++y)
    {
        for (int x = 0; x < S; ++x)
        {
            float const u = (x + 0.5f) / S;
            float const v = (y + 0.5f) / S;
            relief.At(x, y) = 0.35f * Fbm(u, v, 16, 16, 4, 0.55f, sGround) +
                              0.08f * Fbm(u, v, S / 4, S / 4, 2, 0.5f, sFine);
        }
    }
    // Pressed chips of recycled board: short thick flakes, some standing up and some sunk in.
    Rng rng(Hash(seed, 3));
    // One flake per 90 pixels keeps the density equal at every size: a side of 1024 gives 11650
    // flakes. Their lengths and radii are in pixels and do not scale.
    int const flakes = S * S / 90;
    for (int i = 0; i < flakes; ++i)
    {
        float const x = rng.Range(0.0f, static_cast<float>(S));
        float const y = rng.Range(0.0f, static_cast<float>(S));
        float const angle = rng.Range(0.0f, 2.0f * kPi);
        float const length = rng.Range(2.0f, 11.0f);
        float const radius = rng.Range(0.9f, 2.2f);
        // About 65 in 100 flakes stand up by 0.06 to 0.16; the rest sink in by 0.8 times as much.
        float const amount = (rng.Unit() < 0.65f ? 1.0f : -0.8f) * rng.Range(0.06f, 0.16f);
        relief.SplatLine(x, y, x + std::cos(angle) * length, y + std::sin(angle) * length, radius, amount);
    }
    AddFibres(relief, 1200, 14.0f, 0.6f, 0.1f, Hash(seed, 4), 0.4f);
    relief.NormalizeQuantiles(0.01f, 0.998f, 0.25f, 1.0f);
}

// Finds the brick a pixel falls in, measures the distance to that brick's outline, and uses it to
// blend from mortar to brick face.
void DrawBrickWall(uint32_t seed, Plane& relief)
{
    int const S = relief.width;
    // An even number of courses, so that the running bond's half-brick offset alternates
    // across the texture's top and bottom edges as well.
    int const courses = 12;
    int const bricksPerCourse = 4;
    float const courseHeight = static_cast<float>(S) / courses;
    float const brickWidth = static_cast<float>(S) / bricksPerCourse;
    // In pixels, so a joint is about 6 pixels wide whatever the texture's size.
    float const mortarHalf = 3.0f;
    uint32_t const sChip = Hash(seed, 1), sFace = Hash(seed, 2), sPit = Hash(seed, 3),
                   sMortar = Hash(seed, 4);
    for (int y = 0; y < S; ++y)
    {
        for (int x = 0; x < S; ++x)
        {
            float const px = x + 0.5f;
            float const py = y + 0.5f;
            float const u = px / S;
            float const v = py / S;
            int const course = static_cast<int>(std::floor(py / courseHeight));
            float const shifted = px + ((course & 1) ? 0.5f * brickWidth : 0.0f);
            // On shifted courses this can reach 4, the right part of which is the brick that began
            // at the left edge. Wrapping the column in the id below gives both parts the same
            // shade and tilt.
            int const column = static_cast<int>(std::floor(shifted / brickWidth));
            float const lx = shifted - column * brickWidth;
            float const ly = py - course * courseHeight;
            float edge =
                std::min(std::min(lx, brickWidth - lx), std::min(ly, courseHeight - ly)) - mortarHalf;
            // Chipped arrises: the brick's outline wanders by a couple of pixels.
            edge += 1.8f * Fbm(u, v, 32, 32, 3, 0.5f, sChip);
            // Mortar up to -0.5, full face from 3.5, half and half at 1.5, which rounds the
            // brick's rim over about 4 pixels.
            float const face = SmoothStep(-0.5f, 3.5f, edge);
            uint32_t const id = Hash(static_cast<uint32_t>(Wrap(column, bricksPerCourse)),
                                     static_cast<uint32_t>(Wrap(course, courses)), seed);
            // The face leans along its length around the brick's middle, by at most 0.015 at
            // either end.
            float const tilt = (HashUnit(Hash(id, 1)) - 0.5f) * 0.06f * (lx / brickWidth - 0.5f);
            float const pit = PeriodicCells(u, v, 56, 56, sPit).f1;
            // A pit is deepest, 0.22, at its cell point and ends at a distance of 0.16 cells.
            float brick = 0.8f + 0.08f * (HashUnit(id) - 0.5f) + tilt +
                          0.1f * Fbm(u, v, 16, 16, 4, 0.55f, sFace) -
                          0.22f * (1.0f - SmoothStep(0.0f, 0.16f, pit));
            float const mortar = 0.22f + 0.08f * Fbm(u, v, 64, 64, 3, 0.5f, sMortar);
            relief.At(x, y) = Mix(mortar, brick, face);
        }
    }
    relief.NormalizeQuantiles(0.005f, 0.998f, 0.1f, 1.0f);
}

// Combines two independent cell patterns, coarse pebbles and a finer grain, and cuts wrinkles into
// them.
void DrawLeather(uint32_t seed, Plane& relief)
{
    int const S = relief.width;
    uint32_t const sPebble = Hash(seed, 1), sFineCell = Hash(seed, 2), sWrinkle = Hash(seed, 3),
                   sFine = Hash(seed, 4);
    for (int y = 0; y < S; ++y)
    {
        for (int x = 0; x < S; ++x)
        {
            float const u = (x + 0.5f) / S;
            float const v = (y + 0.5f) / S;
            // Pebble grain: rounded cells parted by creases along the cell borders.
            CellDistances const pebble = PeriodicCells(u, v, 40, 40, sPebble, 0.9f);
            // The two distances are equal on a cell border, so their difference is 0 in the crease
            // and the pebble reaches full height at 0.28.
            float const crease = SmoothStep(0.0f, 0.28f, pebble.f2 - pebble.f1);
            // The hash of the nearest point gives each pebble its own height factor, from 0.9 to
            // 1.1.
            float const top = crease * (0.8f + 0.2f * Dome(pebble.f1)) * (0.9f + 0.2f * HashUnit(pebble.id));
            CellDistances const fineCell = PeriodicCells(u, v, 104, 104, sFineCell, 0.9f);
            float const fineCrease = SmoothStep(0.0f, 0.3f, fineCell.f2 - fineCell.f1);
            float const wrinkle =
                std::pow(Clamp01(1.0f - std::fabs(Fbm(u, v, 3, 3, 3, 0.5f, sWrinkle))), 10.0f);
            // Wrinkles are subtracted, so the thin lines where their noise crosses zero become
            // grooves.
            relief.At(x, y) = 0.62f * top + 0.18f * fineCrease +
                              0.06f * Fbm(u, v, S / 4, S / 4, 2, 0.5f, sFine) - 0.3f * wrinkle;
        }
    }
    relief.NormalizeQuantiles(0.01f, 0.998f, 0.15f, 1.0f);
}

void DrawWood(uint32_t seed, Plane& relief)
{
    int const S = relief.width;
    int const rings = 7;
    uint32_t const sWarp = Hash(seed, 1), sWarp2 = Hash(seed, 2), sGrain = Hash(seed, 3),
                   sPore = Hash(seed, 4);
    for (int y = 0; y < S; ++y)
    {
        for (int x = 0; x < S; ++x)
        {
            float const u = (x + 0.5f) / S;
            float const v = (y + 0.5f) / S;
            // The rings run along x; whole numbers of rings and of noise cells keep them seamless.
            float const warp =
                0.07f * Fbm(u, v, 2, 3, 4, 0.5f, sWarp) + 0.008f * Fbm(u, v, 4, 40, 2, 0.5f, sWarp2);
            // A warp of 0.07 moves a ring by 0.49 of its width, enough to bend the lines visibly.
            float const phase = (v + warp) * rings;
            // Height depends on this fraction alone: 0.35 up to 0.5, rising to 0.85 at 0.9, and
            // back to 0.35 at 1, which matches the start of the next ring.
            float const f = phase - std::floor(phase);
            // Weathered boards: the soft earlywood wears down, the hard latewood stands up.
            float const ring = 0.35f + 0.5f * SmoothStep(0.5f, 0.9f, f) * (1.0f - SmoothStep(0.94f, 1.0f, f));
            // Few cells along x and many along y stretch the noise into streaks that follow the
            // rings.
            float const grain = 0.12f * PeriodicGradientNoise(u * 6.0f, v * 160.0f, 6, 160, sGrain);
            // Only noise above 0.5 counts, so pores stay sparse; they are subtracted below as
            // short grooves.
            float const pore =
                SmoothStep(0.5f, 0.75f, PeriodicGradientNoise(u * 20.0f, v * 170.0f, 20, 170, sPore));
            relief.At(x, y) = ring + grain - 0.25f * pore;
        }
    }
    relief.NormalizeQuantiles(0.01f, 0.998f, 0.2f, 1.0f);
}

} // namespace texgen
