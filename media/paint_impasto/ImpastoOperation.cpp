#include "media/paint_impasto/ImpastoOperation.h"

#include "imaging/color/ColorConversion.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/raster/FixedPointSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace
{

template <class T> struct Scale;

template <> struct Scale<unsigned char>
{
    static constexpr uint32_t kFull = FullScaleOf<unsigned char, uint32_t>();
    static constexpr int kDarkBelow = 52;
    static unsigned char Over(uint32_t d, uint32_t t, uint32_t da)
    {
        return static_cast<unsigned char>(d + t - da * t / 255u);
    }
    static uint32_t Premultiply(uint32_t a, uint32_t v) { return (a * v + 127u) / 255u; }
};

template <> struct Scale<unsigned short>
{
    static constexpr uint32_t kFull = FullScaleOf<unsigned short, uint32_t>();
    static constexpr int kDarkBelow = 6554;
    static unsigned short Over(uint32_t d, uint32_t t, uint32_t da)
    {
        return static_cast<unsigned short>(d + t - ((da * t) >> 15));
    }
    static uint32_t Premultiply(uint32_t a, uint32_t v) { return (a * v + 16384u) >> 15; }
};

/// One span of ImpastoOperation<T> in the common layout: texture of three channels, deposit,
/// paint and target of CC colour channels with alpha last, height of grey and alpha last. The
/// same per-pixel rule as Apply in the same double operations, with the stroke's differences
/// formed once and every index a constant. The span lies inside the target.
template <class T, int CC>
void ImpastoSpanFixed(ImpastoOperation<T>& op, Image<unsigned short> const& tex, uint32_t u, uint32_t v,
                      uint32_t du, uint32_t dv, int x0, int x1, int y)
{
    constexpr int N = CC + 1;
    double diff[N];
    int64_t base[N];
    for (int i = 0; i < N; ++i)
    {
        diff[i] = static_cast<double>(op.color.samples[i]) - static_cast<double>(op.paint.samples[i]);
        base[i] = static_cast<int64_t>(op.paint.samples[i]);
    }
    double const transparency = op.paintTransparency;

    JzInterpolate::fixedpoint::ClampedView<unsigned short> const view(tex);
    T* p = op.target->PixelAddress(x0, y);
    unsigned short* h = op.height->PixelAddress(x0, y);
    ptrdiff_t const ps = op.target->pixelStep;
    ptrdiff_t const hs = op.height->pixelStep;
    T last[N] = {};
    uint32_t lastT1 = 0, lastT2 = 0;

    for (int x = x0; x < x1; ++x, p += ps, h += hs, u += du, v += dv)
    {
        auto const cell = view.Locate(static_cast<int32_t>(u), static_cast<int32_t>(v));
        uint32_t const t2 = cell.Channel(2);
        if (t2 == 0)
            continue;
        uint32_t const t0 = cell.Channel(0);
        uint32_t const t1 = cell.Channel(1);
        double const a = t2 / 32768.0;
        double const d = std::min(1.0, (t0 / 32768.0) / a);
        double const m = transparency * (1.0 - d) + d;
        T w[N];
        for (int i = 0; i < N; ++i)
            w[i] = static_cast<T>(base[i] + static_cast<int64_t>(std::trunc(diff[i] * m)));
        for (int i = 0; i < N; ++i)
            w[i] = static_cast<T>(std::trunc(w[i] * a));
        uint32_t const da = w[CC];
        for (int j = 0; j < N; ++j)
            p[j] = Scale<T>::Over(w[j], p[j], da);
        h[0] = static_cast<unsigned short>(t1 + h[0] - ((t2 * h[0]) >> 15));
        h[1] = static_cast<unsigned short>(t2 + h[1] - ((t2 * h[1]) >> 15));
        for (int i = 0; i < N; ++i)
            last[i] = w[i];
        lastT1 = t1, lastT2 = t2;
    }

    // Leave the work pixels as the per-pixel path would: texel of the last sample, deposits of
    // the last painted pixel.
    JzInterpolate::fixedpoint::SampleClamped<unsigned short, 3>(
        view, static_cast<int32_t>(u - du), static_cast<int32_t>(v - dv), op.texel.samples);
    if (lastT2 != 0)
    {
        for (int i = 0; i < N; ++i)
            op.deposit.samples[i] = last[i];
        op.heightDeposit.samples[0] = static_cast<unsigned short>(lastT1);
        op.heightDeposit.samples[1] = static_cast<unsigned short>(lastT2);
    }
}

} // namespace

template <class T>
ImpastoOperation<T>::ImpastoOperation(Image<T>& target_, Image<unsigned short>& height_)
    : target(&target_), height(&height_), targetView(target_.organization), heightView(height_.organization),
      heightDeposit(height_.organization)
{
    if (target_.channels() < 1 || target_.channels() > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("ImpastoOperation: the target has one to five channels");
    if (!height_.organization.hasAlpha || height_.channels() > Pixel<unsigned short>::kMaxSamples)
        throw std::invalid_argument(
            "ImpastoOperation: the height image has an alpha and at most five channels");
    if (!target_.bounds().IsEmpty() && !target_.bounds().EnclosedBy(height_.bounds()))
        throw std::invalid_argument("ImpastoOperation: the height image must cover the target");
}

template <class T> void ImpastoOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    if (!this->texture || this->texture->bounds().IsEmpty() || !target->bounds().Contains(xy))
        return;
    Pixel<unsigned short>& t = this->texel;
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(*this->texture, uv, t);
    int const ta = t.AlphaIndex();
    double const a = t[ta] / 32768.0;
    if (a == 0.0)
        return;
    double const d = std::min(1.0, (t[0] / 32768.0) / a);
    double const m = paintTransparency * (1.0 - d) + d;

    Pixel<T>& W = this->deposit;
    Pixel<T> const& S = this->color;
    int const n = std::min(W.organization.totalChannels, paint.organization.totalChannels);
    for (int i = 0; i < n; ++i)
    {
        double const diff = static_cast<double>(S[i]) - static_cast<double>(paint[i]);
        W[i] = static_cast<T>(static_cast<int64_t>(paint[i]) + static_cast<int64_t>(std::trunc(diff * m)));
    }
    int const wa = W.AlphaIndex();
    for (int i = 0; i < W.organization.totalChannels; ++i)
        if (i != wa)
            W[i] = static_cast<T>(std::trunc(W[i] * a));
    W[wa] = static_cast<T>(std::trunc(W[wa] * a));

    T* p = target->PixelAddress(xy);
    uint32_t const da = W[wa];
    int const nt = std::min(target->channels(), W.organization.totalChannels);
    for (int j = 0; j < nt; ++j)
        p[j] = Scale<T>::Over(W[j], p[j], da);

    heightDeposit[0] = t[1];
    heightDeposit[heightDeposit.AlphaIndex()] = t[ta];
    unsigned short* h = height->PixelAddress(xy);
    uint32_t const ha = heightDeposit[heightDeposit.AlphaIndex()];
    for (int j = 0; j < height->channels(); ++j)
        h[j] = static_cast<unsigned short>(heightDeposit[j] + h[j] - ((ha * h[j]) >> 15));
}

template <class T>
void ImpastoOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    if (!this->texture || this->texture->bounds().IsEmpty() || x0 >= x1)
        return;
    Image<unsigned short> const& tex = *this->texture;
    IntRect const& tb = target->bounds();
    PixelOrganization const& dorg = this->deposit.organization;
    PixelOrganization const& torg = tex.organization;
    PixelOrganization const& horg = height->organization;
    bool const common = y >= tb.y0 && y < tb.y1 && x0 >= tb.x0 && x1 <= tb.x1 && tex.channels() == 3 &&
                        torg.hasAlpha && torg.alphaLast != 0 && horg.totalChannels == 2 && horg.hasAlpha &&
                        horg.alphaLast != 0 && dorg.hasAlpha && dorg.alphaLast != 0 &&
                        paint.organization.totalChannels == dorg.totalChannels &&
                        target->channels() == dorg.totalChannels;
    uint32_t const u = static_cast<uint32_t>(uv.x.v), v = static_cast<uint32_t>(uv.y.v);
    uint32_t const du = static_cast<uint32_t>(step.x.v), dv = static_cast<uint32_t>(step.y.v);
    if (common && dorg.colorChannels == 3)
        return ImpastoSpanFixed<T, 3>(*this, tex, u, v, du, dv, x0, x1, y);
    if (common && dorg.colorChannels == 1)
        return ImpastoSpanFixed<T, 1>(*this, tex, u, v, du, dv, x0, x1, y);
    IRasterizerOperation::ApplySpan(uv, step, x0, x1, y);
}

template <class T> void ImpastoOperation<T>::SetPaintColor(Pixel<T> const& c)
{
    PixelOrganization const& s = c.organization;
    if (s.colorChannels < 1 || s.colorChannels + 1 > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("SetPaintColor: a paint colour has one to four colour channels");
    paint =
        Pixel<T>(PixelOrganization(s.space, s.colorChannels, true, s.straightAlpha != 0, s.alphaLast != 0));
    int const to = paint.ColorStart();
    int const from = s.ColorStart();
    for (int i = 0; i < s.colorChannels; ++i)
        paint[to + i] = c[from + i];
    int const a = paint.AlphaIndex();
    if (s.hasAlpha)
    {
        paint[a] = c[s.AlphaIndex()];
        if (s.straightAlpha != 0)
            for (int i = 0; i < s.colorChannels; ++i)
                paint[to + i] = static_cast<T>(Scale<T>::Premultiply(paint[a], paint[to + i]));
    }
    else
    {
        paint[a] = static_cast<T>(Scale<T>::kFull);
    }
    paint.organization.straightAlpha = 0;
    paintTransparency = 1.0 - static_cast<double>(paint[a]) / Scale<T>::kFull;
}

template <class T> void ImpastoOperation<T>::JitterColor(RandomGenerator& random, float amount)
{
    SetPaintColor(this->color);
    uint32_t const full = Scale<T>::kFull;
    int const cs = paint.ColorStart();
    int const cc = paint.organization.colorChannels;
    int const a = paint.AlphaIndex();
    bool const wasPremultiplied = paint.organization.straightAlpha == 0;
    if (wasPremultiplied)
    {
        paint.organization.straightAlpha = 1;
        uint32_t const alpha = paint[a];
        if (alpha > 0)
            for (int i = 0; i < cc; ++i)
                paint[cs + i] = static_cast<T>(std::min(full, (paint[cs + i] * full + alpha / 2) / alpha));
    }
    double const x = static_cast<double>(amount);
    bool const light = static_cast<int>(paint.Luminance()) >= Scale<T>::kDarkBelow;
    double const ds = random.NextDouble(-0.5 * x, 0.5 * x);
    double const dv = light ? random.NextDouble(0.0, x) : 0.0;
    // Hue, saturation and value are those of an RGB colour; other spaces keep their colour.
    if (cc >= 3)
    {
        double rgb[3], hsv[3];
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<double>(paint[cs + i]) / full;
        RGBToHSV(rgb, hsv);
        hsv[1] = std::clamp(hsv[1] + ds, 0.0, 1.0);
        if (light)
            hsv[2] = std::clamp(hsv[2] + dv, 0.0, 1.0);
        HSVToRGB(hsv, rgb);
        for (int i = 0; i < 3; ++i)
            paint[cs + i] = rgb[i] < 0.0 ? T(0) : static_cast<T>(std::trunc(std::min(1.0, rgb[i]) * full));
    }
    if (wasPremultiplied)
    {
        for (int i = 0; i < cc; ++i)
            paint[cs + i] = static_cast<T>(Scale<T>::Premultiply(paint[a], paint[cs + i]));
        paint.organization.straightAlpha = 0;
    }
}

template class ImpastoOperation<unsigned char>;
template class ImpastoOperation<unsigned short>;
