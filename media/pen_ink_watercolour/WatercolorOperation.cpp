#include "media/pen_ink_watercolour/WatercolorOperation.h"

#include "imaging/core/SampleTraits.h"
#include "strokes/raster/FixedPointSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace
{

/// floor(n / full) for n the product of two samples of T. The compiler was left to divide by 255
/// with the divide instruction, four times per deposited pixel; this multiplies instead.
template <class T> constexpr uint32_t QuotientByFull(uint32_t n)
{
    if constexpr (SampleTraits<T>::kFull == 255)
        // 255 x 32897 = 2^23 + 127: the excess stays below 1 / 255 over 0..65535.
        return (n * 32897u) >> 23;
    else
        return n / static_cast<uint32_t>(SampleTraits<T>::kFull);
}

constexpr bool QuotientExactOverProducts()
{
    for (uint32_t n = 0; n <= 255u * 255u; ++n)
        if (QuotientByFull<unsigned char>(n) != n / 255u)
            return false;
    return true;
}
static_assert(QuotientExactOverProducts(), "the 8-bit quotient must be exact for every product of samples");

} // namespace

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
    ApplySpan(uv, Vector2<fixdec>(fixdec::FromRaw(0), fixdec::FromRaw(0)), xy.x, xy.x + 1, xy.y);
}

template <class T> inline void WatercolorOperation<T>::KeepPaperTerms()
{
    Pixel<T> const& S = this->color;
    bool same = generation_ != 0 && termsColor_.organization == S.organization &&
                std::memcmp(&termsStrength_, &paperStrength, sizeof(double)) == 0;
    for (int k = 0; same && k < S.organization.totalChannels; ++k)
        same = termsColor_[k] == S[k];
    if (!same)
        StartGeneration();
}

template <class T> void WatercolorOperation<T>::StartGeneration()
{
    Pixel<T> const& S = this->color;
    termsColor_ = S;
    termsStrength_ = paperStrength;
    // The grey mean the saturation push works from, of the colour channels the layout has: three
    // of RGB, the one of grey. Worked out per colour, not per row: rows average a dozen pixels.
    int const cs = S.organization.ColorStart();
    int const pushed = std::min(3, static_cast<int>(S.organization.colorChannels));
    double sum = 0.0;
    for (int k = 0; k < pushed; ++k)
        sum += S[cs + k];
    mean_ = std::trunc(sum / pushed);
    alphaShare_ = S[S.organization.AlphaIndex()] / static_cast<double>(SampleTraits<T>::kFull);
    if (++generation_ == 0)
    {
        for (PaperTerms& terms : paperTerms_)
            terms.generation = 0;
        generation_ = 1;
    }
}

template <class T>
void WatercolorOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    Image<unsigned short> const* const texture = this->texture.get();
    Pixel<T> const& S = this->color;
    PixelOrganization const& so = S.organization;
    PixelOrganization const& textureOrg = this->texel.organization;
    // Before the first colour (which always has alpha) there is nothing to lay; a texture
    // without alpha covers nothing.
    if (!texture || texture->bounds().IsEmpty() || !so.hasAlpha || !textureOrg.hasAlpha)
        return;
    IntRect const tb = target->bounds();
    int const from = std::max(x0, tb.x0);
    int const to = std::min(x1, tb.x1);
    if (y < tb.y0 || y >= tb.y1 || from >= to)
        return;
    KeepPaperTerms();

    // Everything below is the per-pixel deposit with its per-stroke parts taken out of the
    // loop and its per-paper parts remembered; each double expression keeps its operands and
    // their order, so the bytes are those of the pixel-by-pixel form.
    double const M = SampleTraits<T>::kFull;
    int const cs = so.ColorStart();
    int const wa = so.AlphaIndex();
    int const colors = so.colorChannels;
    // The saturation push works on the colour channels the layout has: three of RGB, the one of
    // grey.
    int const pushed = std::min(3, colors);
    double const mean = mean_;
    double const e = paperStrength;
    double const strokeAlpha = S[wa];
    double const alphaShare = alphaShare_;

    PixelOrganization const& targetOrg = target->organization;
    int const targetColors = std::min(targetOrg.colorChannels, colors);
    int const targetStart = targetOrg.ColorStart();
    int const targetAlpha = targetOrg.AlphaIndex();
    int const textureAlpha = textureOrg.AlphaIndex();
    int const textureGrey = textureOrg.ColorStart();

    IntRect const pb = paper->bounds();
    bool const paperRow = y >= pb.y0 && y < pb.y1;
    T const outside = paper->outsideValue;

    JzInterpolate::fixedpoint::ClampedView<unsigned short> const view(*texture);
    uint32_t const du = static_cast<uint32_t>(step.x.v), dv = static_cast<uint32_t>(step.y.v);
    uint32_t const skipped = static_cast<uint32_t>(from - x0);
    uint32_t u = static_cast<uint32_t>(uv.x.v) + du * skipped;
    uint32_t v = static_cast<uint32_t>(uv.y.v) + dv * skipped;
    T* px = target->PixelAddress(from, y);
    ptrdiff_t const pixelStep = target->pixelStep;
    uint32_t const generation = generation_;
    // The paper's row in plain values: the target's 8-bit stores may alias any object, so fields
    // read through the paper would be loaded again at every pixel.
    T const* const paperLine = paperRow ? paper->PixelAddress(pb.x0, y) : nullptr;
    ptrdiff_t const paperStep = paper->pixelStep;
    int const paperX0 = pb.x0, paperX1 = pb.x1;

    double W[Pixel<T>::kMaxSamples];
    for (int k = pushed; k < colors; ++k)
        W[k] = S[cs + k];
    // The common layout (three colours, alpha last, in the target and the stroke; the texture grey
    // then alpha) with its channel positions fixed, any other with them read at run time.
    auto walk = [&](auto fixed)
    {
        constexpr bool kFixed = decltype(fixed)::value;
        int const P = kFixed ? 3 : pushed;
        int const C = kFixed ? 3 : targetColors;
        int const start = kFixed ? 0 : targetStart;
        int const alphaAt = kFixed ? 3 : targetAlpha;
        int const texAlpha = kFixed ? 1 : textureAlpha;
        int const texGrey = kFixed ? 0 : textureGrey;
        for (int x = from; x < to; ++x, u += du, v += dv, px += pixelStep)
        {
            JzInterpolate::fixedpoint::Cell<unsigned short> const cell =
                view.Locate(static_cast<int32_t>(u), static_cast<int32_t>(v));
            unsigned short const texelAlpha = cell.Channel(texAlpha);
            if (texelAlpha == 0)
                continue;
            double const a = texelAlpha / 32768.0;
            // (g / 32768) / (alpha / 32768) with both scalings exact: the quotient of the two
            // samples, rounded once, as g / alpha is.
            double const d = std::min(1.0, static_cast<double>(cell.Channel(texGrey)) / texelAlpha);

            T const paperValue = paperLine && x >= paperX0 && x < paperX1
                                     ? paperLine[static_cast<ptrdiff_t>(x - paperX0) * paperStep]
                                     : outside;
            PaperTerms& terms = paperTerms_[paperValue & 255u];
            if (terms.generation != generation || terms.paper != paperValue)
            {
                double const p = static_cast<double>(paperValue) / M;
                double const h = (1.0 - p) * (1.0 - e) + p;
                double const E = 1.0 + e * h;
                double const delta = 0.05 * E * M;
                for (int k = 0; k < P; ++k)
                {
                    double const pushedValue = std::trunc((S[cs + k] - mean) * E + mean - delta);
                    // Kept as a sample, as the deposit pixel held it.
                    terms.pushed[k] = static_cast<T>(std::clamp(pushedValue, 0.0, M));
                }
                terms.opacity = std::clamp(1.0 - h * e, 0.0, 1.0);
                terms.generation = generation;
                terms.paper = paperValue;
            }
            double const G = terms.opacity;
            double const s = alphaShare * d * a * G;
            // Both products are at least 0 and at most full scale, where truncating to an integer
            // is std::trunc.
            T const alpha = static_cast<T>(static_cast<int32_t>(a * G * strokeAlpha));

            // Premultiplied over, channel by channel where each layout puts it. The products are
            // whole numbers below 2^32 and floor(alpha q / M) is their integer quotient.
            auto over = [&](T w, T& q) {
                q = static_cast<T>(static_cast<long>(w) + q -
                                   static_cast<long>(QuotientByFull<T>(uint32_t{alpha} * q)));
            };
            for (int k = 0; k < C; ++k)
                over(static_cast<T>(static_cast<int32_t>((k < P ? terms.pushed[k] : W[k]) * s)),
                     px[start + k]);
            over(alpha, px[alphaAt]);
        }
    };
    if (pushed == 3 && colors == 3 && targetColors == 3 && targetStart == 0 && targetAlpha == 3 &&
        textureAlpha == 1 && textureGrey == 0)
        walk(std::true_type());
    else
        walk(std::false_type());
}

template class WatercolorOperation<unsigned char>;
template class WatercolorOperation<unsigned short>;
