#include "strokes/dabs/DabRasterizer.h"

#include <algorithm>
#include <stdexcept>

namespace
{

template <class T> struct Compose;

/// 8-bit premultiplied over: the old value loses floor(value x alpha / 255).
template <> struct Compose<unsigned char>
{
    static unsigned char Over(uint32_t deposit, uint32_t dst, uint32_t alpha)
    {
        return static_cast<unsigned char>(deposit + dst - (dst * alpha) / 255u);
    }
};

/// 16-bit: the same on the 32768 scale, by a shift.
template <> struct Compose<unsigned short>
{
    static unsigned short Over(uint32_t deposit, uint32_t dst, uint32_t alpha)
    {
        return static_cast<unsigned short>(deposit + dst - ((dst * alpha) >> 15));
    }
};

/// The bilinear texel of a shading, height, coverage texture at a 16.16 position relative to
/// the texture's origin. The right, lower and lower-right neighbours are read unclamped.
struct Texel
{
    uint32_t shading, height, coverage;
};

inline Texel Sample(unsigned short const* base, int pixelStep, int rowStep, Vector2<fixdec> const& uv)
{
    uint32_t const fu = static_cast<uint32_t>(uv.x.v) & 0xFFFFu;
    uint32_t const fv = static_cast<uint32_t>(uv.y.v) & 0xFFFFu;
    uint32_t const e = (fv * fu) >> 16;
    uint32_t const wUL = 65536u - fu - fv + e, wLL = fv - e, wUR = fu - e, wLR = e;
    unsigned short const* ul = base + static_cast<ptrdiff_t>(uv.y.v >> 16) * rowStep +
                               static_cast<ptrdiff_t>(uv.x.v >> 16) * pixelStep;
    unsigned short const* ur = ul + pixelStep;
    unsigned short const* ll = ul + rowStep;
    unsigned short const* lr = ll + pixelStep;
    Texel t;
    t.shading = (wUL * ul[0] + wLL * ll[0] + wUR * ur[0] + wLR * lr[0]) >> 16;
    t.height = (wUL * ul[1] + wLL * ll[1] + wUR * ur[1] + wLR * lr[1]) >> 16;
    t.coverage = (wUL * ul[2] + wLL * ll[2] + wUR * ur[2] + wLR * lr[2]) >> 16;
    return t;
}

} // namespace

template <class T>
DabRasterizer<T>::DabRasterizer(Image<T>& target_, Image<unsigned short>& height_)
    : target(target_), height(height_), rasterizer(target_.bounds()), printer(*this)
{
    PixelOrganization const& o = target.organization;
    if (o.colorChannels < 1 || o.colorChannels > 4)
        throw std::invalid_argument("DabRasterizer: the target needs one to four colour channels");
    if (height.organization.totalChannels < 2 || !target.bounds().EnclosedBy(height.bounds()))
        throw std::invalid_argument(
            "DabRasterizer: the height image must have two channels and cover the target");
    colorCount = o.colorChannels;
    colorStart = o.ColorStart();
    alphaIndex = o.hasAlpha ? o.AlphaIndex() : -1;
    quadVertices.reserve(10);
    quadTextureCoordinates.reserve(10);
}

template <class T> void DabRasterizer<T>::SetClip(IntRect const& clip)
{
    rasterizer.clip = clip.Intersection(target.bounds());
}

template <class T>
void DabRasterizer<T>::RasterizeTriangle(ColorOperation<T>& operation, int count,
                                         Vector2<int> const* vertices, Vector2<int> const* textureCoordinates)
{
    printer.operation = &operation;
    rasterizer.RasterizeTriangle(printer, count, vertices, textureCoordinates);
}

template <class T>
void DabRasterizer<T>::RasterizeTriangleReversed(ColorOperation<T>& operation, int count,
                                                 Vector2<int> const* vertices,
                                                 Vector2<int> const* textureCoordinates)
{
    printer.operation = &operation;
    rasterizer.RasterizeTriangleReversed(printer, count, vertices, textureCoordinates);
}

template <class T>
template <bool HasAlpha, int FixedCount>
void DabRasterizer<T>::Print(ColorOperation<T> const& op, Vector2<fixdec> uv, Vector2<fixdec> const& step,
                             T* pixel, unsigned short* heightPixel, int count) const
{
    Image<unsigned short> const& tex = *op.texture;
    unsigned short const* base = tex.data();
    int const tps = tex.pixelStep, trs = tex.rowStep;
    int const ps = target.pixelStep, hps = height.pixelStep;
    // The colour is constant over the span: settled once, outside the pixel loop. A fixed count
    // (3 for RGB) lets the compiler unroll the channel loop.
    int const n = FixedCount > 0 ? FixedCount : std::min(colorCount, op.color.organization.colorChannels);
    uint32_t color[4] = {0, 0, 0, 0};
    for (int k = 0; k < n; ++k)
        color[k] = op.color[op.color.ColorStart() + k];
    uint32_t const colorAlpha = op.color[op.color.AlphaIndex()];
    int const cs = colorStart, ai = alphaIndex;

    for (int i = 0; i < count; ++i, pixel += ps, heightPixel += hps)
    {
        Texel const t = Sample(base, tps, trs, uv);
        uv.x.v += step.x.v;
        uv.y.v += step.y.v;
        if (t.coverage == 0)
            continue;
        uint32_t const alpha = (t.coverage * colorAlpha) >> 15;
        T* const c = pixel + cs;
        for (int k = 0; k < n; ++k)
            c[k] = Compose<T>::Over((t.shading * color[k]) >> 15, c[k], alpha);
        if (HasAlpha)
            pixel[ai] = Compose<T>::Over(alpha, pixel[ai], alpha);
        uint32_t const h = heightPixel[0], cov = heightPixel[1];
        heightPixel[0] = static_cast<unsigned short>(t.height + h - ((h * t.coverage) >> 15));
        heightPixel[1] = static_cast<unsigned short>(cov + t.coverage - ((cov * t.coverage) >> 15));
    }
}

template <class T>
void DabRasterizer<T>::FillSpan(ColorOperation<T> const& operation, Vector2<fixdec> uv,
                                Vector2<fixdec> const& step, int x0, int x1, int y)
{
    if (x1 <= x0)
        return;
    T* pixel = target.PixelAddress(x0, y);
    unsigned short* heightPixel = height.PixelAddress(x0, y);
    bool const rgb = colorCount == 3 && operation.color.organization.colorChannels >= 3;
    if (alphaIndex >= 0 && rgb)
        Print<true, 3>(operation, uv, step, pixel, heightPixel, x1 - x0);
    else if (alphaIndex >= 0)
        Print<true, 0>(operation, uv, step, pixel, heightPixel, x1 - x0);
    else
        Print<false, 0>(operation, uv, step, pixel, heightPixel, x1 - x0);
}

template <class T>
void DabRasterizer<T>::DepositPixel(ColorOperation<T> const& operation, Vector2<fixdec> const& uv,
                                    T* targetPixel, unsigned short* heightPixel) const
{
    Vector2<fixdec> const still;
    if (alphaIndex >= 0)
        Print<true, 0>(operation, uv, still, targetPixel, heightPixel, 1);
    else
        Print<false, 0>(operation, uv, still, targetPixel, heightPixel, 1);
}

template <class T>
void DabRasterizer<T>::SpanPrinter::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    owner.DepositPixel(*operation, uv, owner.target.PixelAddress(xy), owner.height.PixelAddress(xy));
}

template <class T>
void DabRasterizer<T>::SpanPrinter::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1,
                                              int y)
{
    owner.FillSpan(*operation, uv, step, x0, x1, y);
}

template class DabRasterizer<unsigned char>;
template class DabRasterizer<unsigned short>;
