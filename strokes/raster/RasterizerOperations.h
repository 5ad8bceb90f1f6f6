#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/PixelOrganization.h"
#include "imaging/core/Vector2.h"

#include <cstdint>
#include <memory>

class RandomGenerator;

/// One row's covered pixels x0 <= x < x1 of row y as the rasteriser hands them over: texture
/// position u, v (16.16 fixed point) at x0, advancing by du, dv per pixel.
/// Plain integers without initialisers, so that a batch of them costs nothing to declare.
struct RasterSpan
{
    int32_t u, v, du, dv;
    int x0, x1, y;

    Vector2<fixdec> Uv() const { return Vector2<fixdec>(fixdec::FromRaw(u), fixdec::FromRaw(v)); }
    Vector2<fixdec> Step() const { return Vector2<fixdec>(fixdec::FromRaw(du), fixdec::FromRaw(dv)); }
};

/// What the stroke rasteriser does at each covered pixel.
///
/// Operations are made by their owner as shared pointers of their concrete type and destroyed
/// only through them, so the interface has no virtual destructor; it is protected so that no
/// one can delete an operation through a base pointer.
class IRasterizerOperation
{
public:
    /// Deposits paint at target pixel xy (absolute, inside the rasteriser's clip) from the
    /// operation's texture at uv (16.16 fixed point, in texels).
    virtual void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) = 0;

    /// The covered pixels x0 <= x < x1 of row y, left to right; uv belongs to x0 and advances by
    /// step per pixel. Exactly the same as calling Apply for each pixel in turn, which is what
    /// this default does; operations on the hot path override it with a loop that has no
    /// per-pixel call.
    virtual void ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y);
    /// Spans in the order given, each exactly as ApplySpan: later ones lay over earlier ones. The
    /// rasteriser hands rows over in batches through this, one call for many short spans (a few
    /// pixels each far below the analysis size); this default calls ApplySpan for each.
    virtual void ApplySpans(RasterSpan const* spans, int count);

    /// Brackets the spans of one stroke: the stroke renderer opens one for every stroke it draws,
    /// after the stroke's colour (and whatever else the medium varies per stroke) is set and before
    /// its first span, and closes it after the last. Within it an operation may take what its
    /// spans share (colour, paint, texture, images) as read once at the start, so none of them may
    /// change while it lives; outside one, spans ask for them themselves. One at a time per
    /// operation.
    class Stroke
    {
    public:
        explicit Stroke(IRasterizerOperation& operation) : operation_(operation) { operation_.BeginStroke(); }
        ~Stroke() { operation_.EndStroke(); }
        Stroke(Stroke const&) = delete;
        Stroke& operator=(Stroke const&) = delete;

    private:
        IRasterizerOperation& operation_;
    };

protected:
    /// What a Stroke calls; an operation with nothing to read per stroke keeps these defaults,
    /// which do nothing.
    virtual void BeginStroke() {}
    virtual void EndStroke() {}

    IRasterizerOperation() = default;
    IRasterizerOperation(IRasterizerOperation const&) = default;
    IRasterizerOperation& operator=(IRasterizerOperation const&) = default;
    ~IRasterizerOperation() = default;
};

/// ApplySpans of an operation whose span entry is its own Op::ApplySpan: each span by a direct
/// call, which the compiler can inline into the loop, rather than a virtual one.
template <class Op> inline void ApplyEachSpan(Op& op, RasterSpan const* spans, int count)
{
    for (RasterSpan const* s = spans; s != spans + count; ++s)
        op.Op::ApplySpan(s->Uv(), s->Step(), s->x0, s->x1, s->y);
}

/// An operation that samples its own 16-bit brush texture, also in 8-bit pipelines.
template <class T> class TextureOperation : public IRasterizerOperation
{
public:
    /// Empty until CreateTexture.
    std::shared_ptr<Image<unsigned short>> texture;
    /// Receives every texture sample; has the texture's organisation.
    Pixel<unsigned short> texel;

    /// Replaces the texture by a new owned image over rect with organisation format (its total
    /// channel count recomputed from the colour channels and the alpha flag) and returns it for
    /// the caller to fill; the operation keeps ownership. The pixels are not cleared. Throws
    /// std::invalid_argument for a format of no colour channel or more than five channels.
    Image<unsigned short>* CreateTexture(PixelOrganization const& format, IntRect const& rect);

protected:
    TextureOperation() = default;
    ~TextureOperation() = default;
};

/// An operation that paints one colour per stroke.
template <class T> class ColorOperation : public TextureOperation<T>
{
public:
    /// The stroke colour: always with alpha, always premultiplied.
    Pixel<T> color;
    /// Work pixel with the colour's organisation: the paint about to be composited.
    Pixel<T> deposit;

    /// Takes the source's colour space, colour channels and alpha position, adds an alpha when
    /// the source has none (opaque) and premultiplies a straight source: (a c + 127) / 255 for
    /// 8-bit samples, (a c + 16384) >> 15 for 16-bit ones. The deposit takes the result. Throws
    /// std::invalid_argument for a source of no colour channel or more than four.
    virtual void SetColor(Pixel<T> const& source);
    /// The hook through which a medium varies its stroke colour before a stroke; no effect here.
    virtual void JitterColor(RandomGenerator& random, float amount);

protected:
    ColorOperation() = default;
    ~ColorOperation() = default;
};

extern template class TextureOperation<unsigned char>;
extern template class TextureOperation<unsigned short>;
extern template class ColorOperation<unsigned char>;
extern template class ColorOperation<unsigned short>;
