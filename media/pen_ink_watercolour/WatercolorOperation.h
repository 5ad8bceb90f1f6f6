#pragma once

#include "imaging/core/SimdLevel.h"
#include "strokes/raster/RasterizerOperations.h"

#include <array>
#include <cstdint>
#include <memory>

/// What the wide deposit of a row reads of the texture, the stroke colour and the paper strength,
/// in plain values: the same for every row of a stroke.
struct WatercolorWideTerms
{
    // The texture, grey then alpha in one 32-bit word per texel; clamp bounds as ClampedView's.
    unsigned short const* origin = nullptr;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, pixelStep = 0, rowStep = 0, xLo = 0, xHi = 0, yLo = 0, yHi = 0;
    double alphaShare = 0.0, strokeAlpha = 0.0;
    // Of the colour and paper strength: the colours less their grey mean, the mean, e and 1 - e.
    double offset[3] = {0.0, 0.0, 0.0};
    double mean = 0.0, e = 0.0, oneLessE = 0.0;
};

/// The watercolour deposit of one pixel. The stroke colour (kept straight) is pushed away from its
/// grey mean by E = 1 + e h and darkened by 0.05 E of full scale at every deposit, then laid by
/// premultiplied over with an opacity of the brush texel, the texel's grey and the paper under the
/// pixel (h = (1 - p)(1 - e) + p for paper p and paper strength e), so overlapping strokes build up
/// darker glazes. The texture is grey and alpha, premultiplied, alpha last, 16-bit. T is the
/// target's sample type (unsigned char, or unsigned short with 1.0 = 32768); the paper tile holds
/// samples of T on the same scale.
template <class T> class WatercolorOperation final : public ColorOperation<T>
{
public:
    /// Neither is owned; both must outlive the operation. Throws std::invalid_argument for a
    /// target without alpha or colour channels.
    WatercolorOperation(Image<T>& target, SingleChannelImage<T> const& paper);

    void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) override;
    /// The same deposit along a row, with what is fixed per stroke worked out once: exactly
    /// Apply at each pixel. Pixels outside the target are passed over.
    void ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y) override;
    void ApplySpans(RasterSpan const* spans, int count) override;
    /// The colour of the next strokes, kept straight: premultiplied colours are unpremultiplied
    /// (c = min(full, (c full + a / 2) / a), nothing for a = 0), colours without alpha get opaque
    /// alpha.
    void SetColor(Pixel<T> const& source) override;

    Image<T>* target;
    SingleChannelImage<T> const* paper;
    double paperStrength = 0.0;

protected:
    /// The colour, the paper strength, the texture and the images are asked once when a stroke
    /// begins rather than at every row: rows average a few pixels far below the analysis size,
    /// where asking costs as much as laying them.
    void BeginStroke() override;
    void EndStroke() override;

private:
    /// Whether each row asks what it reads (outside a stroke), or the rows of the current
    /// stroke are laid or passed over without asking.
    enum class Rows : uint8_t
    {
        Asked,
        Laid,
        PassedOver
    };
    Rows rows_ = Rows::Asked;

    /// Whether rows lay anything now (a texture with alpha, and a colour), with the paper terms and
    /// the plan brought up to date. Out of line, since the rows of a stroke do not ask.
    __attribute__((noinline)) bool ReadyForRows();
    /// What the deposit makes of one paper sample for the current colour and paper strength:
    /// the pushed colours and the paper's opacity factor.
    struct PaperTerms
    {
        uint32_t generation = 0;
        uint32_t paper = 0;
        double opacity = 0.0;
        double pushed[3] = {0.0, 0.0, 0.0};
    };
    /// The terms of recent paper samples, by the sample's low byte; an entry counts only for
    /// `generation`, which moves on whenever the colour or the paper strength changes.
    std::array<PaperTerms, 256> paperTerms_{};
    uint32_t generation_ = 0;
    Pixel<T> termsColor_;
    double termsStrength_ = 0.0;
    /// Of the colour: its grey mean and its alpha over full scale.
    double mean_ = 0.0;
    double alphaShare_ = 0.0;
    /// The pushed colours less the mean.
    double offset_[3] = {0.0, 0.0, 0.0};

    /// Starts a new generation unless the colour and paper strength are those of the last span.
    void KeepPaperTerms();
    /// Out of line: every row asks, one in many starts one.
    __attribute__((noinline)) void StartGeneration();
    /// Which deposit the rows take, and what the wide one reads; rows average a few pixels, so this
    /// is worked out once per texture, images, layouts and vector unit rather than per row, its
    /// colour terms once per stroke colour and paper strength.
    struct WidePlan
    {
        bool made = false;
        /// The generation of the colour terms.
        uint32_t generation = 0;
        /// Held, so that a texture made in place of this one cannot take its address.
        std::shared_ptr<Image<unsigned short> const> texture;
        void const* texels = nullptr;
        IntRect textureBounds;
        void const* target = nullptr;
        void const* paper = nullptr;
        /// The layouts of the colour, the texel and the target, and the unit asked for, the plan
        /// was made for: a colour of another layout can take another deposit.
        PixelOrganization colorLayout, texelLayout, targetLayout;
        SimdLevel asked = SimdLevel::Baseline;
        /// The common layout: three colours, alpha last, in the target and the stroke; the texture
        /// grey then alpha.
        bool common = false;
        /// 0 for the scalar deposit, else the vector unit's SimdLevel.
        int level = 0;
        WatercolorWideTerms terms;
    };
    WidePlan wide_;

    /// The plan for the current texture, images, layouts and vector unit, made anew when one of
    /// them changed; a new colour or paper strength only sets its colour terms again. The images'
    /// pixel steps are asked row by row.
    WidePlan const& PlanRows();
    __attribute__((noinline)) void MakeWidePlan();
    /// The plan's terms of the colour and paper strength, of the current generation.
    void SetWideColorTerms();
    /// The span sixteen (AVX-512) or eight (AVX2) pixels at a time, by the plan; first is the
    /// target's pixel (from, y).
    void ApplySpanWide(uint32_t u, uint32_t v, uint32_t du, uint32_t dv, T* first, int from, int to, int y);
    /// ApplySpan's row, inlined into both span entries: a batch's rows keep what they share in
    /// registers.
    __attribute__((always_inline)) void LayRow(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0,
                                               int x1, int y);
    /// The span pixel by pixel, for every layout; out of line, so that the rows the vector unit
    /// takes do not pay for its set-up.
    __attribute__((noinline)) void ApplySpanScalar(uint32_t u, uint32_t v, uint32_t du, uint32_t dv, T* first,
                                                   int from, int to, int y);
};

extern template class WatercolorOperation<unsigned char>;
extern template class WatercolorOperation<unsigned short>;
