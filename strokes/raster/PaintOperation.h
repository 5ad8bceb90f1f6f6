#pragma once

#include "strokes/raster/RasterizerOperations.h"

/// The paint media's operation: composites the stroke colour over the target with the texture's
/// shading and coverage, and the texture's height over the height image, both premultiplied.
///
/// Texture layout: Gray, two colour channels and alpha last, premultiplied, 16-bit. Channel 0 is
/// the shading already multiplied by coverage (never above channel 2), channel 1 the height,
/// channel 2 the coverage (0..32768). T is the pipeline's sample type (unsigned char or
/// unsigned short).
template <class T> class PaintOperation final : public ColorOperation<T>
{
public:
    /// Points into the target at the pixel being painted; the target's organisation.
    Pixel<T> targetView;
    /// Not owned; must outlive the operation.
    Image<T>* target;
    /// Grey plus alpha last on the 16-bit scale (1.0 = 32768): height premultiplied by coverage,
    /// and coverage. Not owned; must outlive the operation and cover the target.
    Image<unsigned short>* height;
    /// Has the height image's organisation.
    Pixel<unsigned short> heightDeposit;
    /// Points into the height image at the pixel being painted.
    Pixel<unsigned short> heightView;

    /// Throws std::invalid_argument when the height image does not cover the target's bounds or
    /// either image has more than five channels: Apply writes both at the same positions.
    PaintOperation(Image<T>& target, Image<unsigned short>& height);

    /// Final, so that the span loop below and the per-pixel entry can never disagree; a medium
    /// that needs another per-pixel rule derives from ColorOperation<T> instead.
    void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) final;
    /// The same per pixel as Apply, with the texture set-up and every per-call decision made
    /// once per span.
    void ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y) final;
    void ApplySpans(RasterSpan const* spans, int count) final;
};

extern template class PaintOperation<unsigned char>;
extern template class PaintOperation<unsigned short>;
