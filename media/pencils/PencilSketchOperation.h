#pragma once

#include "imaging/core/Image.h"
#include "strokes/raster/FixedPointSampler.h"
#include "strokes/raster/RasterizerOperations.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/// The pencil sketch medium's brush operation: samples its own stamp (grey = alpha = coverage,
/// 16-bit, 1.0 = 32768) and lays the stroke colour over one pixel of the pencil layer. A texel
/// of coverage c adds the colour weighted c x c and the alpha weighted c, so thin strokes stay
/// light in tone as well as in coverage. It does no tone work: the photograph's tone reaches the
/// layer later, through its alpha.
///
/// T is the pipeline's sample type (unsigned char or unsigned short); the colour and the target
/// share one layout (grey plus alpha last, colour multiplied by alpha, in the medium).
template <class T> class PencilSketchOperation final : public ColorOperation<T>
{
public:
    /// Not owned; must outlive the operation.
    Image<T>* target;
    /// Points into the target at the pixel being drawn; the target's organisation.
    Pixel<T> targetView;

    /// Throws std::invalid_argument for a target without alpha or of more than five channels.
    explicit PencilSketchOperation(Image<T>& target);

    /// xy inside the target (the rasteriser clips to it); a position outside writes nothing.
    void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) override;
    /// The same deposit pixel by pixel.
    void ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y) override;
    /// The texture, colour, layouts and vector unit are read once for all the spans.
    void ApplySpans(RasterSpan const* spans, int count) override;

private:
    /// Forms stampView, stampChannels and stampPairs from the texture.
    __attribute__((noinline)) void FormStampView(Image<unsigned short> const& texture);
    /// The deposit of the spans' pixels, one at a time, through stampView.
    __attribute__((noinline)) void DepositEachPixel(RasterSpan const* spans, int count) const;

    /// The texture's view and whether the eight-lane deposit can gather its texels, as the last
    /// batch of spans formed them: a stroke's spans are mostly a few pixels long, and forming them
    /// for each span took about as long as the deposit. They are formed again whenever the texture is
    /// not the one they were formed from.
    std::optional<JzInterpolate::fixedpoint::ClampedView<unsigned short>> stampView;
    int stampChannels = 0;
    bool stampPairs = false;
};

/// The stamp layout of the operations: grey and alpha, 16-bit, colour multiplied by alpha.
PixelOrganization PencilSketchStampLayout();

/// Empties `operations` and fills it with `count` operations drawing into target (none for
/// count <= 0). Operation i takes brush texture i mod n and one opacity factor v drawn from
/// [0.7, 1] by a generator seeded with `seed` (one draw per operation, in order); its stamp is
/// the brush resampled to k x k texels, k = ceil(size), with coverage min(32768,
/// round(alpha x 32768 / 255) x opacity x v) in both channels: the brush's own grey plays no
/// part. The stamps come from SharedConvertedBrushTextures, so every tile of a render shares
/// them. Throws std::invalid_argument for an empty texture list or a null texture.
template <class T>
void CreatePencilSketchOperations(Image<T>& target,
                                  std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count,
                                  int seed,
                                  std::vector<std::shared_ptr<Image<unsigned char>>> const& textures,
                                  float size, double opacity);

extern template class PencilSketchOperation<unsigned char>;
extern template class PencilSketchOperation<unsigned short>;
extern template void CreatePencilSketchOperations<unsigned char>(
    Image<unsigned char>&, std::vector<std::shared_ptr<ColorOperation<unsigned char>>>&, int, int,
    std::vector<std::shared_ptr<Image<unsigned char>>> const&, float, double);
extern template void CreatePencilSketchOperations<unsigned short>(
    Image<unsigned short>&, std::vector<std::shared_ptr<ColorOperation<unsigned short>>>&, int, int,
    std::vector<std::shared_ptr<Image<unsigned char>>> const&, float, double);
