/*
 * Supplies the default span walk, which breaks batches into spans and spans into single Apply
 * calls, and prepares the texture and stroke colour that painting operations read. SetColor leaves
 * the colour and the deposit identical, premultiplied and with alpha. The explicit instantiations
 * at the end match the header's extern declarations, so the template bodies can stay here.
 */
#include "strokes/raster/RasterizerOperations.h"

#include "imaging/core/SampleTraits.h"

#include <cstdint>
#include <stdexcept>

void IRasterizerOperation::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    // Stepped in unsigned arithmetic: a caller's step that runs past the 16.16 range wraps
    // instead of overflowing a signed integer.
    uint32_t u = static_cast<uint32_t>(uv.x.v), v = static_cast<uint32_t>(uv.y.v);
    // Negative steps work through the same wrap: a raw step of -1 becomes 4294967295, and adding
    // it to 65536 gives 65535.
    uint32_t const du = static_cast<uint32_t>(step.x.v), dv = static_cast<uint32_t>(step.y.v);
    for (int x = x0; x < x1; ++x, u += du, v += dv)
        Apply(Vector2<fixdec>(fixdec::FromRaw(static_cast<int32_t>(u)),
                              fixdec::FromRaw(static_cast<int32_t>(v))),
              Vector2<int>(x, y));
}

void IRasterizerOperation::ApplySpans(RasterSpan const* spans, int count)
{
    // The call is virtual, so an operation that overrides only ApplySpan still has its batches run
    // through its own loop.
    for (RasterSpan const* s = spans; s != spans + count; ++s)
        ApplySpan(s->Uv(), s->Step(), s->x0, s->x1, s->y);
}

template <class T>
Image<unsigned short>* TextureOperation<T>::CreateTexture(PixelOrganization const& format,
                                                          IntRect const& rect)
{
    // Checked before any member changes, so a throw leaves the earlier texture and texel in place.
    if (format.colorChannels < 1 ||
        format.colorChannels + (format.hasAlpha ? 1 : 0) > Pixel<unsigned short>::kMaxSamples)
        throw std::invalid_argument("CreateTexture: a texture has one to five channels");
    PixelOrganization const org(format.space, format.colorChannels, format.hasAlpha,
                                format.straightAlpha != 0, format.alphaLast != 0);
    texture = std::make_shared<Image<unsigned short>>(org, rect);
    texel = Pixel<unsigned short>(org);
    return texture.get();
}

namespace
{

// Left undefined, so any other sample type fails to compile.
template <class T> struct Premultiply;

template <> struct Premultiply<unsigned char>
{
    static unsigned char Apply(uint32_t a, uint32_t c)
    {
        // Adding 127 rounds to nearest: a = 128, c = 201 gives 25855 / 255 = 101, where plain
        // truncation would give 100.
        return static_cast<unsigned char>((a * c + 127u) / 255u);
    }
};

template <> struct Premultiply<unsigned short>
{
    static unsigned short Apply(uint32_t a, uint32_t c)
    {
        // 16384 is half of the 32768 scale, so the shift rounds: a = 16384, c = 3 gives 65536 >>
        // 15 = 2.
        return static_cast<unsigned short>((a * c + 16384u) >> 15);
    }
};

} // namespace

template <class T> void ColorOperation<T>::SetColor(Pixel<T> const& source)
{
    PixelOrganization const& s = source.organization;
    // The colour gains an alpha, so four colour channels is the most a five-sample pixel holds.
    if (s.colorChannels < 1 || s.colorChannels + 1 > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("SetColor: a stroke colour has one to four colour channels");
    color =
        Pixel<T>(PixelOrganization(s.space, s.colorChannels, true, s.straightAlpha != 0, s.alphaLast != 0));
    // Looked up separately, because an added alpha that comes first shifts the colour samples.
    int const to = color.ColorStart();
    int const from = s.ColorStart();
    for (int i = 0; i < s.colorChannels; ++i)
        color[to + i] = source[from + i];
    int const a = color.AlphaIndex();
    if (s.hasAlpha)
    {
        T const alpha = source[s.AlphaIndex()];
        color[a] = alpha;
        if (s.straightAlpha != 0)
        {
            color.organization.straightAlpha = 0;
            for (int i = 0; i < s.colorChannels; ++i)
                color[to + i] = Premultiply<T>::Apply(alpha, color[to + i]);
        }
    }
    else
    {
        // Full alpha makes straight and premultiplied samples equal, so only the flag changes.
        color[a] = FullScaleOf<T, T>();
        color.organization.straightAlpha = 0;
    }
    // Copied last, to take the premultiplied samples and the cleared flag.
    deposit = color;
}

template <class T> void ColorOperation<T>::JitterColor(RandomGenerator&, float) {}

template class TextureOperation<unsigned char>;
template class TextureOperation<unsigned short>;
template class ColorOperation<unsigned char>;
template class ColorOperation<unsigned short>;
