#pragma once

// Recipes of the paper and canvas textures: grey relief pictures (bright = high) that repeat
// without a seam, because the renderer tiles them across the whole picture. Every recipe fills a
// square plane whose side is a multiple of 64 and leaves values in [0, 1].

#include "tools/texture-generator/Noise.h"

#include <cstdint>

namespace texgen
{

struct WeaveStyle
{
    int threads = 64;          ///< threads per side in each direction (a multiple of the repeat)
    bool twill = false;        ///< 2/2 twill (diagonal ribs) instead of plain weave
    float threadWidth = 0.86f; ///< thread thickness as a share of the pitch
    float slub = 0.12f;        ///< thickness irregularity along a thread
    float jitter = 0.08f;      ///< wander of a thread's centre line, in pitches
    float fibre = 0.12f;       ///< fibres along the threads
    float underLevel = 0.3f;   ///< height of a thread where it dips under its crossing thread
    float sizing = 0.05f;      ///< uneven ground (priming) over the whole canvas
};

void DrawWeave(WeaveStyle const& style, uint32_t seed, Plane& relief);

/// Watercolour and drawing papers: cellular tooth at two scales, a noise ground and fibres.
struct PaperStyle
{
    int bumpCells = 28; ///< large bumps per side
    float bumps = 0.5f;
    int toothCells = 80; ///< small tooth per side
    float tooth = 0.25f;
    int groundCells = 8; ///< slow undulation per side
    float ground = 0.2f;
    float fine = 0.1f; ///< high-frequency noise
    int fibres = 1500;
    float fibreAmount = 0.15f;
    float fibreLength = 18.0f;
};

void DrawPaper(PaperStyle const& style, uint32_t seed, Plane& relief);

void DrawParchment(uint32_t seed, Plane& relief);
void DrawCardboard(uint32_t seed, Plane& relief);
void DrawBrickWall(uint32_t seed, Plane& relief);
void DrawLeather(uint32_t seed, Plane& relief);
void DrawWood(uint32_t seed, Plane& relief);

} // namespace texgen
