#include "strokes/raster/PaintOperation.h"

#include "strokes/raster/DivideBy255.h"
#include "strokes/raster/FixedPointSampler.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace
{

/// Premultiplied "over" of one deposited sample d (deposit alpha da) onto p. All products are
/// unsigned 32-bit and the result is stored in the sample type, wrapping like the work pixel.
template <class T> struct Over;

template <> struct Over<unsigned char>
{
    /// da and p are 8-bit samples, so da x p <= 255 x 255.
    static unsigned char Mix(uint32_t d, uint32_t p, uint32_t da)
    {
        return static_cast<unsigned char>(d + p - DivideBy255(da * p));
    }
};

template <> struct Over<unsigned short>
{
    static unsigned short Mix(uint32_t d, uint32_t p, uint32_t da)
    {
        return static_cast<unsigned short>(d + p - ((da * p) >> 15));
    }
};

inline unsigned short OverHeight(uint32_t d, uint32_t h, uint32_t da)
{
    return static_cast<unsigned short>(d + h - ((da * h) >> 15));
}

/// uv advanced by n steps with the wrap-around of repeated 32-bit additions (no signed overflow).
inline int32_t Advance(int32_t v, int32_t step, int64_t n)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v) +
                                static_cast<uint32_t>(step) *
                                    static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

/// Calls f(integral_constant<int, I>) for I = 0 .. N - 1, unrolled: the channel loops of the
/// common layout become straight-line code with every index a constant.
template <class F, int... I> inline void ForEachChannel(std::integer_sequence<int, I...>, F&& f)
{
    (f(std::integral_constant<int, I>()), ...);
}

/// One span of PaintOperation<T> in the common layout: texture of three channels, deposit and
/// target of CC colour channels with alpha last, height of grey and alpha last. The same
/// per-pixel rule as Apply, written out with constant indices so that everything stays in
/// registers.
template <class T, int CC>
void PaintSpanFixed(PaintOperation<T>& op, Image<unsigned short> const& tex, uint32_t u, uint32_t v,
                    uint32_t du, uint32_t dv, int x0, int x1, int y)
{
    uint32_t col[CC];
    for (int i = 0; i < CC; ++i)
        col[i] = op.color.samples[i];
    uint32_t const colA = op.color.samples[CC];

    JzInterpolate::fixedpoint::ClampedView<unsigned short> const view(tex);
    T* p = op.target->PixelAddress(x0, y);
    unsigned short* h = op.height->PixelAddress(x0, y);
    ptrdiff_t const ps = op.target->pixelStep;
    ptrdiff_t const hs = op.height->pixelStep;
    uint32_t lastT0 = 0, lastT1 = 0, lastT2 = 0;

    for (int x = x0; x < x1; ++x, p += ps, h += hs, u += du, v += dv)
    {
        auto const cell = view.Locate(static_cast<int32_t>(u), static_cast<int32_t>(v));
        uint32_t const t2 = cell.Channel(2);
        if (t2 == 0)
            continue;
        uint32_t const t0 = cell.Channel(0);
        uint32_t const t1 = cell.Channel(1);

        // Deposit samples are stored in T, as the work pixel would hold them.
        uint32_t const da = static_cast<T>((t2 * colA) >> 15);
        ForEachChannel(std::make_integer_sequence<int, CC>(),
                       [&](auto i)
                       {
                           uint32_t const d = static_cast<T>((t0 * col[i]) >> 15);
                           p[i] = Over<T>::Mix(d, p[i], da);
                       });
        p[CC] = Over<T>::Mix(da, p[CC], da);

        uint32_t const hd0 = static_cast<unsigned short>(t1), hda = static_cast<unsigned short>(t2);
        h[0] = OverHeight(hd0, h[0], hda);
        h[1] = OverHeight(hda, h[1], hda);
        lastT0 = t0, lastT1 = t1, lastT2 = t2;
    }

    // Leave the work pixels as the per-pixel path would: texel of the last sample, deposits of
    // the last painted pixel.
    JzInterpolate::fixedpoint::SampleClamped<unsigned short, 3>(
        view, static_cast<int32_t>(u - du), static_cast<int32_t>(v - dv), op.texel.samples);
    if (lastT2 != 0)
    {
        for (int i = 0; i < CC; ++i)
            op.deposit.samples[i] = static_cast<T>((lastT0 * col[i]) >> 15);
        op.deposit.samples[CC] = static_cast<T>((lastT2 * colA) >> 15);
        op.heightDeposit.samples[0] = static_cast<unsigned short>(lastT1);
        op.heightDeposit.samples[1] = static_cast<unsigned short>(lastT2);
    }
}

/// One span of PaintOperation<T> for any layout: every count and index read from the
/// organisations, the work pixels kept in local copies.
template <class T>
void PaintSpanGeneric(PaintOperation<T>& op, Image<unsigned short> const& tex, uint32_t u, uint32_t v,
                      uint32_t du, uint32_t dv, int x0, int x1, int y)
{
    PixelOrganization const& dorg = op.deposit.organization;
    int const cs = dorg.ColorStart();
    int const cc = dorg.colorChannels;
    int const a = dorg.AlphaIndex();
    int const nt = op.target->channels();
    int const ha = op.heightDeposit.AlphaIndex();
    int const nh = op.height->channels();
    int const ntex = JzInterpolate::fixedpoint::SampledChannels(tex.channels());

    // Slots this rule does not write keep their values, as they do in the members.
    uint32_t col[Pixel<T>::kMaxSamples];
    T dep[Pixel<T>::kMaxSamples];
    unsigned short hd[Pixel<unsigned short>::kMaxSamples];
    for (int i = 0; i < Pixel<T>::kMaxSamples; ++i)
    {
        col[i] = op.color.samples[i];
        dep[i] = op.deposit.samples[i];
        hd[i] = op.heightDeposit.samples[i];
    }
    // Texel channels the texture lacks keep their previous values.
    uint32_t const keep0 = op.texel.samples[0], keep1 = op.texel.samples[1], keep2 = op.texel.samples[2];
    uint32_t const colA = col[a];

    JzInterpolate::fixedpoint::ClampedView<unsigned short> const view(tex);
    T* p = op.target->PixelAddress(x0, y);
    unsigned short* h = op.height->PixelAddress(x0, y);
    ptrdiff_t const ps = op.target->pixelStep;
    ptrdiff_t const hs = op.height->pixelStep;
    bool painted = false;

    for (int x = x0; x < x1; ++x, p += ps, h += hs, u += du, v += dv)
    {
        auto const cell = view.Locate(static_cast<int32_t>(u), static_cast<int32_t>(v));
        uint32_t const t2 = ntex > 2 ? cell.Channel(2) : keep2;
        if (t2 == 0)
            continue;
        uint32_t const t0 = ntex > 0 ? cell.Channel(0) : keep0;
        uint32_t const t1 = ntex > 1 ? cell.Channel(1) : keep1;

        for (int i = 0; i < cc; ++i)
            dep[cs + i] = static_cast<T>((t0 * col[cs + i]) >> 15);
        dep[a] = static_cast<T>((t2 * colA) >> 15);
        uint32_t const da = dep[a];
        for (int k = 0; k < nt; ++k)
            p[k] = Over<T>::Mix(dep[k], p[k], da);

        hd[0] = static_cast<unsigned short>(t1);
        hd[ha] = static_cast<unsigned short>(t2);
        uint32_t const hda = hd[ha];
        for (int k = 0; k < nh; ++k)
            h[k] = OverHeight(hd[k], h[k], hda);
        painted = true;
    }

    JzInterpolate::fixedpoint::SampleClamped<unsigned short>(
        view, static_cast<int32_t>(u - du), static_cast<int32_t>(v - dv), op.texel.samples, ntex);
    if (painted)
    {
        for (int i = 0; i < Pixel<T>::kMaxSamples; ++i)
        {
            op.deposit.samples[i] = dep[i];
            op.heightDeposit.samples[i] = hd[i];
        }
    }
}

} // namespace

template <class T>
PaintOperation<T>::PaintOperation(Image<T>& target_, Image<unsigned short>& height_)
    : targetView(target_.organization), target(&target_), height(&height_),
      heightDeposit(height_.organization), heightView(height_.organization)
{
    if (target_.channels() < 1 || target_.channels() > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("PaintOperation: the target has one to five channels");
    if (!height_.organization.hasAlpha || height_.channels() > Pixel<unsigned short>::kMaxSamples)
        throw std::invalid_argument(
            "PaintOperation: the height image has an alpha and at most five channels");
    if (!target_.bounds().IsEmpty() && !target_.bounds().EnclosedBy(height_.bounds()))
        throw std::invalid_argument("PaintOperation: the height image must cover the target");
}

template <class T> void PaintOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    if (!this->texture || this->texture->bounds().IsEmpty())
        return;
    // The rasteriser keeps xy inside its clip; checking here as well costs one comparison and
    // keeps a caller with another clip from writing outside the images.
    if (!target->bounds().Contains(xy))
        return;

    Pixel<unsigned short>& t = this->texel;
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(*this->texture, uv, t);
    uint32_t const t0 = t[0], t1 = t[1], t2 = t[2];
    if (t2 == 0)
        return;

    Pixel<T>& d = this->deposit;
    Pixel<T> const& c = this->color;
    int const cs = d.ColorStart();
    int const a = d.AlphaIndex();
    for (int i = 0; i < d.organization.colorChannels; ++i)
        d[cs + i] = static_cast<T>((t0 * static_cast<uint32_t>(c[cs + i])) >> 15);
    d[a] = static_cast<T>((t2 * static_cast<uint32_t>(c[a])) >> 15);

    targetView.samples = target->PixelAddress(xy);
    uint32_t const da = d[a];
    for (int k = 0; k < target->channels(); ++k)
        targetView[k] = Over<T>::Mix(d[k], targetView[k], da);

    int const ha = heightDeposit.AlphaIndex();
    heightDeposit[0] = static_cast<unsigned short>(t1);
    heightDeposit[ha] = static_cast<unsigned short>(t2);
    heightView.samples = height->PixelAddress(xy);
    uint32_t const hda = heightDeposit[ha];
    for (int k = 0; k < height->channels(); ++k)
        heightView[k] = OverHeight(heightDeposit[k], heightView[k], hda);
}

// Inlined into ApplySpans, which the rasteriser calls with a batch of a few-pixel spans.
template <class T>
__attribute__((always_inline)) inline void
PaintOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    if (!this->texture || this->texture->bounds().IsEmpty())
        return;
    Image<unsigned short> const& tex = *this->texture;
    IntRect const& tb = target->bounds();
    if (y < tb.y0 || y >= tb.y1)
        return;
    if (x0 < tb.x0)
    {
        int64_t const skipped = static_cast<int64_t>(tb.x0) - x0;
        uv.x.v = Advance(uv.x.v, step.x.v, skipped);
        uv.y.v = Advance(uv.y.v, step.y.v, skipped);
        x0 = tb.x0;
    }
    if (x1 > tb.x1)
        x1 = tb.x1;
    if (x0 >= x1)
        return;

    uint32_t const u = static_cast<uint32_t>(uv.x.v), v = static_cast<uint32_t>(uv.y.v);
    uint32_t const du = static_cast<uint32_t>(step.x.v), dv = static_cast<uint32_t>(step.y.v);

    PixelOrganization const& dorg = this->deposit.organization;
    PixelOrganization const& horg = height->organization;
    bool const common = tex.channels() == 3 && horg.totalChannels == 2 && horg.hasAlpha &&
                        horg.alphaLast != 0 && dorg.hasAlpha && dorg.alphaLast != 0 &&
                        target->channels() == dorg.colorChannels + 1;
    if (common && dorg.colorChannels == 3)
        return PaintSpanFixed<T, 3>(*this, tex, u, v, du, dv, x0, x1, y);
    if (common && dorg.colorChannels == 1)
        return PaintSpanFixed<T, 1>(*this, tex, u, v, du, dv, x0, x1, y);
    PaintSpanGeneric<T>(*this, tex, u, v, du, dv, x0, x1, y);
}

template <class T> void PaintOperation<T>::ApplySpans(RasterSpan const* spans, int count)
{
    ApplyEachSpan(*this, spans, count);
}

template class PaintOperation<unsigned char>;
template class PaintOperation<unsigned short>;
