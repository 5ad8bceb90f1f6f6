#pragma once

// Recipes of the brush textures. A brush texture is grey plus alpha: the grey value is the
// brush's lightness and relief (bright = full colour and high paint), the alpha its coverage.
// Stroke and dab textures are drawn with x along the stroke (the stroke starts at column 0 and
// ends at the last column) and y across it, because that is how the rasterisers lay them.

#include "tools/texture-generator/Noise.h"

#include <cstdint>

namespace texgen
{

struct BrushPlanes
{
    Plane grey;
    Plane alpha;
};

/// A textured band of paint, chalk, graphite or wash. All lengths are fractions of the texture:
/// along the stroke u runs 0..1, across it c runs -1..1.
struct StrokeStyle
{
    // Outline.
    float halfWidth = 0.8f;     ///< half width of the band in c units
    float edgeSoft = 0.03f;     ///< softness of the side edges
    float edgeRough = 0.05f;    ///< amplitude of the ragged side outline
    float edgeRoughFreq = 7.0f; ///< its wiggles along the stroke
    float taper = 0.2f;         ///< how much the band narrows towards its end
    float headStart = 0.03f;    ///< where the paint starts
    float headLength = 0.18f;   ///< depth of the rounded start
    float headSoft = 0.04f;
    float tailEnd = 0.96f;    ///< where the longest bristles end
    float tailRagged = 0.25f; ///< spread of the bristle ends
    float tailRound = 0.12f;  ///< outer bristles end earlier
    float tailSoft = 0.03f;
    // Bristles.
    float bristleFreq = 36.0f;     ///< bristle tracks across the band
    float bristleSharp = 1.0f;     ///< exponent that thins the tracks
    float bristleWobble = 0.03f;   ///< the tracks' drift across, along the stroke
    float bristleContrast = 0.35f; ///< grey difference between ridges and grooves
    float dryness = 0.3f;          ///< coverage breaks up along the tracks towards the end
    float fill = 1.0f;             ///< coverage between bristles (1 = opaque body)
    // Grey.
    float greyBase = 0.78f;
    float ridge = 0.12f; ///< paint pushed up along the side edges
    float ridgeWidth = 0.12f;
    float loadFade = 0.12f; ///< thinner, darker paint towards the end
    float mottle = 0.06f;   ///< slow grey variation
    // Chalk and graphite grain.
    float grain = 0.0f;         ///< 0 none .. 1 coverage only on the tooth's peaks
    float grainSize = 2.5f;     ///< grain cell in pixels across the stroke
    float grainStretch = 1.5f;  ///< grain elongation along the stroke
    float grainContrast = 0.0f; ///< grey variation by the grain
    float grainSoft = 0.12f;    ///< softness of the grain's threshold (graphite: soft, chalk: crisp)
    float grainEdge = 0.3f;     ///< width of the zone along the outline where the grain thins out
    // Watercolour.
    float wetRim = 0.0f; ///< pigment pooled at the drying edge
    float rimWidth = 0.12f;
    float bloom = 0.0f;       ///< slow variation of the wash's density
    float granulation = 0.0f; ///< fine pigment speckle in the grey
};

void DrawStroke(StrokeStyle const& style, uint32_t seed, BrushPlanes& out);

/// A round dot of paint with a slightly irregular rim and a domed, lit body.
struct DotStyle
{
    float radius = 0.42f; ///< of the texture's side
    float rimRough = 0.06f;
    float lobes = 7.0f;
    float ridge = 0.12f;
    float streaks = 0.07f;   ///< faint bristle marks across the dot
    float elongation = 1.0f; ///< > 1 stretches the dot along x
};

void DrawDot(DotStyle const& style, uint32_t seed, BrushPlanes& out);

/// Crisp pen work: a few parallel hatch lines, or a single short mark.
struct InkStyle
{
    int lines = 3;           ///< hatch lines in the texture (marks: 1)
    float thickness = 0.07f; ///< line width as a fraction of the side
    float swell = 0.0f;      ///< width grows in the middle of the line (dip pen, brush pen)
    float taperStart = 0.1f; ///< fraction of the line over which it starts thin
    float taperEnd = 0.25f;
    float wobble = 0.01f;   ///< hand tremor across the line
    float breakup = 0.0f;   ///< dry pen: gaps along the line
    float edgeRough = 0.0f; ///< rough paper: ragged line edges
    float spread = 0.75f;   ///< share of the height the lines spread over
};

void DrawInkHatch(InkStyle const& style, uint32_t seed, BrushPlanes& out);
void DrawInkMark(InkStyle const& style, uint32_t seed, BrushPlanes& out);

/// Tileable shading patterns for the comics medium; white paper, black ink, opaque.
struct ComicsStyle
{
    enum class Kind
    {
        Lines,
        Dots,
        Rough
    } kind = Kind::Lines;
    int perTile = 4; ///< lines or dot rows per texture side
    int dirX = 1;    ///< line direction, as a lattice vector: lines run along (dirX, dirY)
    int dirY = -1;
    float weight = 0.3f;    ///< ink share of a period
    float variation = 0.3f; ///< per-texture variation of the weight and breaks, faded at the border
};

void DrawComicsPattern(ComicsStyle const& style, uint32_t seed, BrushPlanes& out);

} // namespace texgen
