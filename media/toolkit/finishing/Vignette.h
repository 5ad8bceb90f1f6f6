#pragma once

#include "imaging/core/Image.h"

#include <memory>

class AbortTester;
class ProgressUpdateSink;
template <class T> class NoiseField;
template <class T> struct RenderParameters;

// The vignette: the picture's borders fade toward a colour outside an ellipse that covers the
// layer, whose edge is displaced by two noise fields so that it looks drawn by hand. The mask is
// full scale (255, or 32768 for 16-bit) inside the ellipse and 0 far outside it, with a
// smoothstep band between; the fade (FadeToColorByMask) then lays the colour through it.
// T = unsigned char, unsigned short.

/// The mask of one render tile. The holder hands its image to the fade.
template <class T> struct VignetteMask
{
    std::shared_ptr<SingleChannelImage<T>> image;
    /// The rectangle the mask is made over (the render tile).
    IntRect rect;

    VignetteMask() = default;
};

/// Replaces the holder's mask with a new one over rect, filled with 0, and records the rectangle.
/// Throws std::bad_alloc.
template <class T> void CreateVignetteMask(VignetteMask<T>& mask, IntRect const& rect);

/// Writes every sample of the holder's rectangle, in single precision: the pixel is displaced by
/// the two fields' clamped values (x field first), taken relative to centre, rotated by the given
/// sine and cosine and scaled per axis; its distance d from the centre gives e = smoothstep over
/// [1 - feather, 1 + feather] and the sample trunc(clamp((1 - e) x amount) x full scale). The
/// fields are read at absolute pixel positions, so neighbouring tiles join without seams. A
/// distance that is not a number (an axis scale that is infinite, from a layer without width or
/// height) counts as outside. The tile rectangle is accepted and not used. Throws std::invalid_argument when
/// the holder has no mask (CreateVignetteMask was not called).
template <class T>
void MakeVignetteMask(VignetteMask<T>& mask, IntRect const& tile, NoiseField<double>& noiseX,
                      NoiseField<double>& noiseY, Vector2<int> const& centre, float scaleX, float scaleY,
                      float sine, float cosine, float feather, float amount);

/// The vignette geometry a render task derives from its parameters and render rectangles.
struct VignetteSettings
{
    /// 'BKva' x 0.01; the vignette is skipped unless 'BKva' > 0.
    bool enabled = false;
    float strength = 0.0f;
    /// Lattice cell of the edge noise in full-resolution pixels, and the noise amplitude in render pixels.
    int cellSize = 1;
    double noiseAmplitude = 0.0;
    int seed = 0;
    /// Size of the selection rectangle, handed to the noise fields as their tile.
    Vector2<int> noiseTile;
    double pixelScale = 1.0;
    Vector2<int> centre;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    float feather = 0.0f;
};

/// Reads 'BKva', 'BKvs', 'BKvf', 'BKda' and 'RndS' from the render's parameter map and works out
/// the mask geometry from its rectangles (scaled layer rectangle: centre and half-axes; layer
/// rectangle: noise cell; selection rectangle: noise tile; pixel scale).
template <class T> VignetteSettings VignetteSettingsFor(RenderParameters<T> const& renderParameters);

/// The vignette finishing step of a render task on its tile: when 'BKva' > 0, makes the mask over
/// the tile's rectangle and fades the tile toward 'BKvc' (default black) by it with strength
/// 'BKva' x 0.01. Otherwise the tile is untouched. The abort tester and sink go to the fade.
template <class T>
void ApplyVignette(Image<T>& tile, RenderParameters<T> const& renderParameters,
                   AbortTester const& abortTester, ProgressUpdateSink& sink);
