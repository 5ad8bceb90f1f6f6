#pragma once

#include "strokes/raster/RasterizerOperations.h"

/// The impasto medium's stroke operation: the brush carries paint picked up from the canvas where
/// the stroke starts, and the texture's tone decides how much of it shows against the stroke's own
/// colour. The mixture is laid on the canvas by premultiplied source-over, the texture's paint
/// height on the height image the same way.
///
/// Texture layout as PaintOperation's: grey, two colour channels and alpha last, premultiplied,
/// 16-bit (tone, height, coverage). T is the canvas sample type (unsigned char or unsigned
/// short, 1.0 = 32768).
template <class T> class ImpastoOperation final : public ColorOperation<T>
{
public:
    /// Not owned; both must outlive the operation and cover the same rectangle.
    Image<T>* target;
    Image<unsigned short>* height;
    /// The paint on the brush: always with alpha, premultiplied.
    Pixel<T> paint;
    /// 1 - paint alpha / full scale.
    double paintTransparency = 0.0;
    Pixel<T> targetView;
    Pixel<unsigned short> heightView;
    Pixel<unsigned short> heightDeposit;

    /// Throws std::invalid_argument when the height image has no alpha or does not cover the
    /// target, or either has more than five channels.
    ImpastoOperation(Image<T>& target, Image<unsigned short>& height);

    /// Final, so that the span loop and the per-pixel entry can never disagree.
    void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) final;
    /// The same per pixel as Apply, with the texture set-up, the stroke's constants and every
    /// layout decision made once per span.
    void ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y) final;
    /// Loads the brush with c: premultiplied when c is straight, opaque when c has no alpha.
    /// Throws std::invalid_argument for a colour of no or more than four colour channels.
    void SetPaintColor(Pixel<T> const& c);
    /// Reloads the brush with the stroke colour and varies it in saturation and, when it is not
    /// dark (luminance at least 0.2 of full scale), in value.
    void JitterColor(RandomGenerator& random, float amount) override;
};

extern template class ImpastoOperation<unsigned char>;
extern template class ImpastoOperation<unsigned short>;
