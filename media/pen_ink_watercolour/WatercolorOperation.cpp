#include "media/pen_ink_watercolour/WatercolorOperation.h"

#include "imaging/core/SampleTraits.h"
#include "strokes/raster/FixedPointSampler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

template <class T>
WatercolorOperation<T>::WatercolorOperation(Image<T>& target_, SingleChannelImage<T> const& paper_)
    : target(&target_), paper(&paper_)
{
    PixelOrganization const& o = target_.organization;
    if (!o.hasAlpha || o.colorChannels < 1 || target_.channels() > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("WatercolorOperation: the target needs alpha and one to four colours");
}

template <class T> void WatercolorOperation<T>::SetColor(Pixel<T> const& source)
{
    PixelOrganization const& s = source.organization;
    if (s.colorChannels < 1 || s.colorChannels + 1 > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("WatercolorOperation: a stroke colour has one to four colour channels");
    unsigned const full = SampleTraits<T>::kFull;
    Pixel<T>& c = this->color;
    c = Pixel<T>(
        PixelOrganization(s.space, s.colorChannels, true, true, s.hasAlpha ? s.alphaLast != 0 : true));
    int const to = c.ColorStart();
    int const from = s.ColorStart();
    for (int k = 0; k < s.colorChannels; ++k)
        c[to + k] = source[from + k];
    int const a = c.AlphaIndex();
    if (s.hasAlpha)
    {
        unsigned const alpha = source[s.AlphaIndex()];
        c[a] = static_cast<T>(alpha);
        if (s.straightAlpha == 0 && alpha > 0)
            for (int k = 0; k < s.colorChannels; ++k)
                c[to + k] = static_cast<T>(
                    std::min(full, (static_cast<unsigned>(c[to + k]) * full + alpha / 2) / alpha));
    }
    else
    {
        c[a] = static_cast<T>(full);
    }
    this->deposit = c;
    this->deposit.organization.straightAlpha = 0;
}

template <class T> void WatercolorOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    if (!this->texture || this->texture->bounds().IsEmpty() || !target->bounds().Contains(xy))
        return;
    Pixel<unsigned short>& t = this->texel;
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(*this->texture, uv, t);
    double const a = t[t.AlphaIndex()] / 32768.0;
    if (a == 0.0)
        return;
    double const d = std::min(1.0, (t[t.ColorStart()] / 32768.0) / a);
    double const M = SampleTraits<T>::kFull;

    Pixel<T>& W = this->deposit;
    Pixel<T> const& S = this->color;
    if (W.organization.totalChannels != S.organization.totalChannels)
        return; // no colour set yet
    for (int i = 0; i < S.organization.totalChannels; ++i)
        W[i] = S[i];

    double const e = paperStrength;
    double const p = static_cast<double>(paper->ValueAt(xy.x, xy.y)) / M;
    double const h = (1.0 - p) * (1.0 - e) + p;
    double const E = 1.0 + e * h;
    double const delta = 0.05 * E * M;

    // The saturation push works on the colour channels the layout has: three of RGB, the one of
    // grey.
    int const cs = W.ColorStart();
    int const pushed = std::min(3, W.organization.colorChannels);
    double sum = 0.0;
    for (int k = 0; k < pushed; ++k)
        sum += W[cs + k];
    double const mean = std::trunc(sum / pushed);
    for (int k = 0; k < pushed; ++k)
    {
        double const v = std::trunc((W[cs + k] - mean) * E + mean - delta);
        W[cs + k] = static_cast<T>(std::clamp(v, 0.0, M));
    }
    double const G = std::clamp(1.0 - h * e, 0.0, 1.0);
    int const wa = W.AlphaIndex();
    double const s = (W[wa] / M) * d * a * G;
    for (int k = 0; k < W.organization.colorChannels; ++k)
        W[cs + k] = static_cast<T>(std::trunc(W[cs + k] * s));
    W[wa] = static_cast<T>(std::trunc(a * G * W[wa]));

    // Premultiplied over, channel by channel where each layout puts it.
    PixelOrganization const& to = target->organization;
    T* px = target->PixelAddress(xy);
    double const alpha = W[wa];
    auto over = [&](T w, T& q) { q = static_cast<T>(w + q - static_cast<long>(std::floor(alpha * q / M))); };
    int const n = std::min(to.colorChannels, W.organization.colorChannels);
    for (int k = 0; k < n; ++k)
        over(W[cs + k], px[to.ColorStart() + k]);
    over(W[wa], px[to.AlphaIndex()]);
}

template class WatercolorOperation<unsigned char>;
template class WatercolorOperation<unsigned short>;
