#pragma once

#include "strokes/raster/RasterizerOperations.h"

/// The colour pencil's rasteriser operation: lays the stroke colour on the target through a
/// brush texture of two 16-bit channels, deposit (coverage times the paper-grain factor, never
/// above the coverage) and coverage (alpha, last), both 0 to 32768. Per pixel the texture is
/// sampled bilinearly; the deposit scales the colour, the coverage its alpha, and the result is
/// composited premultiplied over the target pixel: d' = s + d - s_a d / full (8-bit: floor of
/// the exact division by 255; 16-bit: >> 15). Integer only.
///
/// The colour and the target share their channel layout (colour channels, alpha last): every
/// sample of the target pixel is composited with the colour's sample at the same index, so a
/// target without alpha composites only its colour. T = unsigned char, unsigned short.
template <class T> class PencilOperation final : public ColorOperation<T>
{
public:
    /// Not owned; must outlive the operation.
    Image<T>* target;

    explicit PencilOperation(Image<T>& target);

    /// uv in 16.16 fixed point inside the texture (0 to side - 1); xy inside the target. At the
    /// texture's last column or row the neighbour beyond carries weight 0 and is read from the
    /// edge instead, so nothing outside the texture is touched.
    void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) final;
    void ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y) final;
    /// The colour, the texture, the layouts and the vector unit are read once for all the spans.
    void ApplySpans(RasterSpan const* spans, int count) final;

private:
    /// The samples the target and the colour both have.
    int SharedSamples() const;
    void Deposit(int32_t u, int32_t v, T* pixel, int samples);
};

extern template class PencilOperation<unsigned char>;
extern template class PencilOperation<unsigned short>;
