#pragma once

#include "strokes/raster/FixedPointSampler.h"
#include "strokes/raster/RasterizerOperations.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace impasto_detail
{
/// What every span of a stroke shares, set up when the stroke's colour, paint or texture is set
/// rather than at each span: a stroke's spans are a few pixels long at preview scale, and the
/// layout decision, the texture's lookup and the mixture's constants cost as much as their pixels.
template <class T> struct SpanSetup
{
    static constexpr int kMax = Pixel<T>::kMaxSamples;
    /// How the spans are drawn: nothing (no texture, or an empty one), pixel by pixel through
    /// Apply (a layout the span loops do not know), or by the span loop of 3 or 1 colour channels.
    enum Kind : int
    {
        kNothing = -1,
        kPixels = 0,
        kGrey = 1,
        kColor = 3,
    };

    Kind kind = kNothing;
    /// The texture it was set up with, and its pixels' address then. Held, so that the address
    /// cannot come back as another texture's while the set-up is kept.
    std::shared_ptr<Image<unsigned short>> texture;
    unsigned short const* textureData = nullptr;
    std::optional<JzInterpolate::fixedpoint::ClampedView<unsigned short>> view;
    /// Stroke colour minus paint, and the paint, of every deposit channel; 1 - paint alpha.
    double diff[kMax] = {};
    int64_t base[kMax] = {};
    double transparency = 0.0;
    /// The offset past which a 16-byte read from a texel would leave the texture.
    int32_t lastOffset = 0;
};
} // namespace impasto_detail

/// The impasto medium's stroke operation: the brush carries paint picked up from the canvas where
/// the stroke starts, and the texture's tone decides how much of it shows against the stroke's own
/// colour. The mixture is laid on the canvas by premultiplied source-over, the texture's paint
/// height on the height image the same way.
///
/// Texture layout as PaintOperation's: grey, two colour channels and alpha last, premultiplied,
/// 16-bit (tone, height, coverage). T is the canvas sample type (unsigned char or unsigned
/// short, 1.0 = 32768).
///
/// What its spans share is set up when a stroke begins, or at the first span after the stroke
/// colour or the paint was set (LoadBrush, SetColor, SetPaintColor, JitterColor), or whose texture
/// is another image, or the same image over other pixel storage, than at the set-up. Target,
/// height and paint are reached through the operation only, and the stroke colour is set through
/// SetColor, never written directly: a change the operation does not see would leave its spans
/// painting the former stroke.
template <class T> class ImpastoOperation final : public ColorOperation<T>
{
public:
    Pixel<T> targetView;
    Pixel<unsigned short> heightView;
    Pixel<unsigned short> heightDeposit;

    /// Throws std::invalid_argument when the height image has no alpha or does not cover the
    /// target, or either has more than five channels. Both are not owned and must outlive the
    /// operation.
    ImpastoOperation(Image<T>& target, Image<unsigned short>& height);

    /// Final, so that the span loop and the per-pixel entry can never disagree.
    void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) final;
    /// The same per pixel as Apply, from what the stroke's spans share.
    void ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y) final;
    /// The spans inside the canvas share one set-up of the span loop and leave the work pixels
    /// once, as the last of them would.
    void ApplySpans(RasterSpan const* spans, int count) final;
    /// Loads the brush for a stroke: its colour c as SetColor does and the paint p as
    /// SetPaintColor does; the stroke's spans are set up once for both.
    void LoadBrush(Pixel<T> const& c, Pixel<T> const& p);
    void SetColor(Pixel<T> const& source) final;
    /// Loads the brush with c: premultiplied when c is straight, opaque when c has no alpha.
    /// Throws std::invalid_argument for a colour of no or more than four colour channels.
    void SetPaintColor(Pixel<T> const& c);
    /// Reloads the brush with the stroke colour and varies it in saturation and, when it is not
    /// dark (luminance at least 0.2 of full scale), in value.
    void JitterColor(RandomGenerator& random, float amount) final;

    /// The paint on the brush: always with alpha, premultiplied.
    Pixel<T> const& Paint() const { return paint_; }
    /// 1 - paint alpha / full scale.
    double PaintTransparency() const { return paintTransparency_; }

protected:
    void BeginStroke() final;

private:
    // Out of reach through this class: a colour written directly would bypass the set-up.
    using ColorOperation<T>::color;

    /// Whether the spans' set-up is not that of the colour, paint and texture as they are now.
    bool SpansStale() const;

    /// SetPaintColor without the set-up of the spans.
    void LoadPaint(Pixel<T> const& c);
    /// Sets the spans up from the stroke colour, the paint and the texture as they are now.
    void SetUpSpans();

    Image<T>* target_;
    Image<unsigned short>* height_;
    Pixel<T> paint_;
    double paintTransparency_ = 0.0;
    impasto_detail::SpanSetup<T> spans_;
    bool spansStale_ = true;
};

extern template class ImpastoOperation<unsigned char>;
extern template class ImpastoOperation<unsigned short>;
