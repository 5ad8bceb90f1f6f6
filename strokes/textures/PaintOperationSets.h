#pragma once

#include "imaging/core/Image.h"
#include "strokes/raster/RasterizerOperations.h"

#include <cstdint>
#include <memory>
#include <vector>

// Turning 8-bit brush textures into the 16-bit textures of rasteriser operations, and the paint
// media's operation sets. The stroke renderers call these once per layer in every render task;
// the operations belong to that task, and the brush textures and the operations' own textures are
// only read once made, so tasks share the operation textures (see CreatePaintOperations).

/// Fills a paint operation's texture (Gray, two colour channels, alpha last, premultiplied,
/// 16-bit: shading, height, coverage) from a brush texture (8-bit grey with straight alpha).
/// The brush is resampled (Catmull-Rom) onto the destination's bounds shrunk by one texel on
/// every side; the outer ring stays 0 in every channel, so the dab rasteriser can sample
/// bilinearly without edge tests. Per texel, with grey g and alpha α of the resampled brush and
/// I = α / 255 x opacity: coverage = I clamped to 0..1 on the 32768 scale; shading = coverage x
/// (jitter x g / 255 + 1 - jitter); height = I x min(32768, heightBase + g / 255 x heightLevel),
/// each truncated and kept at most 32768. Throws std::invalid_argument when the brush has no
/// alpha or the destination is not that layout.
void ResampleBrushTexture(Image<unsigned char> const& brush, Image<unsigned short>& destination,
                          uint16_t heightBase, uint16_t heightLevel, double opacity, double jitter);

/// Fills a texture of one colour channel (shading) and alpha (coverage), 16-bit, from a brush
/// texture scaled to the destination's whole bounds: coverage = (α x 32768 + 128) / 255 x
/// opacity and shading = coverage x (g / 255 x grain + 1 - grain), each truncated and kept at
/// most 32768. Other channels are not written. A scaling failure is thrown as
/// JzResult::ThrowIfNotSucceeded does; a brush without alpha or a destination without alpha
/// throws std::invalid_argument.
void ConvertBrushTexture(Image<unsigned char> const& brush, Image<unsigned short>& destination,
                         double opacity, double grain);

/// What ResampleBrushTexture makes one paint operation texture from: the brush, the side of the
/// square texture and the height, opacity and jitter arguments.
struct BrushTextureRecipe
{
    std::shared_ptr<Image<unsigned char>> brush;
    int side = 0;
    uint16_t heightBase = 0;
    uint16_t heightLevel = 0;
    double opacity = 1.0;
    double jitter = 0.0;
};

/// The paint operation textures (Gray, two colour channels, alpha last, premultiplied, 16-bit;
/// side x side, a negative side taken as 0) that ResampleBrushTexture makes from the recipes, in
/// their order. Every render task builds the same sets, and at a large brush resampling them
/// costs far more than painting a tile, so each texture is made once, by the first caller (of any
/// thread) to ask, and shared while its brush lives; callers asking at once make different ones
/// side by side. The textures must only be read. A few hundred megabytes of them are kept past
/// the calls. Throws std::invalid_argument for a null brush or one without alpha.
std::vector<std::shared_ptr<Image<unsigned short>>>
SharedBrushTextures(std::vector<BrushTextureRecipe> const& recipes);

/// As SharedBrushTextures for the textures ConvertBrushTexture makes: side x side in `layout`
/// (its alpha flags kept, alpha required), from each recipe's brush with its opacity and its
/// jitter as the grain; the height fields play no part in the texture (leave them 0). Shared on
/// the same shelf, apart from the paint textures. Throws std::invalid_argument for a null brush, one without
/// alpha or a layout without alpha or with more than four colours.
std::vector<std::shared_ptr<Image<unsigned short>>>
SharedConvertedBrushTextures(std::vector<BrushTextureRecipe> const& recipes, PixelOrganization const& layout);

/// The operations of one paint layer: `count` PaintOperation<T> on `target` and `height`, each
/// with a c x c texture (c = brushSize rounded up) from brush texture i mod (number of textures)
/// of the chosen set. Operation i gets the height level (i + 1) / count on the ramp from
/// opacity / 2 to 1 and a shading jitter drawn uniformly from [0, jitterRange / 2], one draw per
/// operation from a generator seeded with `seed`, so every tile builds the same set; the textures
/// come from SharedBrushTextures.
/// `heightBias` b sets the height base (1 - b, clamped to 0..1). `operations` is emptied first
/// (last first); nothing is made for count <= 0. Throws std::invalid_argument for an empty
/// texture list or a null texture, std::bad_alloc for a brush size whose textures cannot be
/// allocated; the list stays empty when a texture cannot be made.
template <class T>
void CreatePaintOperations(Image<T>& target, Image<unsigned short>& height,
                           std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count, int seed,
                           float brushSize, double opacity, double heightBias, float jitterRange,
                           std::vector<std::shared_ptr<Image<unsigned char>>> const& textures);

extern template void
CreatePaintOperations<unsigned char>(Image<unsigned char>&, Image<unsigned short>&,
                                     std::vector<std::shared_ptr<ColorOperation<unsigned char>>>&, int, int,
                                     float, double, double, float,
                                     std::vector<std::shared_ptr<Image<unsigned char>>> const&);
extern template void
CreatePaintOperations<unsigned short>(Image<unsigned short>&, Image<unsigned short>&,
                                      std::vector<std::shared_ptr<ColorOperation<unsigned short>>>&, int, int,
                                      float, double, double, float,
                                      std::vector<std::shared_ptr<Image<unsigned char>>> const&);
