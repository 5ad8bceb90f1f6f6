#include "media/pencils/PencilOperation.h"

#include <algorithm>
#include <cstdint>

namespace
{

template <class T> struct PencilOver;

template <> struct PencilOver<unsigned char>
{
    static unsigned char Mix(uint32_t s, uint32_t d, uint32_t sa)
    {
        return static_cast<unsigned char>(s + d - sa * d / 255u);
    }
};

template <> struct PencilOver<unsigned short>
{
    static unsigned short Mix(uint32_t s, uint32_t d, uint32_t sa)
    {
        return static_cast<unsigned short>(s + d - ((sa * d) >> 15));
    }
};

} // namespace

template <class T> PencilOperation<T>::PencilOperation(Image<T>& target_) : target(&target_) {}

template <class T> int PencilOperation<T>::SharedSamples() const
{
    return std::min(target->organization.totalChannels, this->color.organization.totalChannels);
}

template <class T> inline void PencilOperation<T>::Deposit(int32_t u, int32_t v, T* pixel, int samples)
{
    Image<unsigned short> const& texture = *this->texture;
    IntRect const& b = texture.bounds();
    int32_t const iu = u >> 16;
    int32_t const iv = v >> 16;
    uint32_t const fu = static_cast<uint32_t>(u) & 0xFFFFu;
    uint32_t const fv = static_cast<uint32_t>(v) & 0xFFFFu;
    uint32_t const fuv = (fu * fv) >> 16;
    uint32_t const w00 = 65536u - fu - fv + fuv;
    uint32_t const w01 = fv - fuv; // below
    uint32_t const w10 = fu - fuv; // right
    uint32_t const w11 = fuv;      // below right

    unsigned short const* t00 = texture.PixelAddress(iu, iv);
    // Past the last column or row the weight is 0: read the edge texel instead of the outside.
    ptrdiff_t const right = iu + 1 < b.x1 ? texture.pixelStep : 0;
    ptrdiff_t const below = iv + 1 < b.y1 ? texture.rowStep : 0;
    unsigned short const* t10 = t00 + right;
    unsigned short const* t01 = t00 + below;
    unsigned short const* t11 = t01 + right;
    uint32_t const coverage = (w00 * t00[1] + w01 * t01[1] + w10 * t10[1] + w11 * t11[1]) >> 16;
    if (coverage == 0)
        return;
    uint32_t const deposit = (w00 * t00[0] + w01 * t01[0] + w10 * t10[0] + w11 * t11[0]) >> 16;
    this->texel[0] = static_cast<unsigned short>(deposit);
    this->texel[1] = static_cast<unsigned short>(coverage);

    Pixel<T> const& color = this->color;
    int const alphaAt = color.organization.AlphaIndex();
    T* s = this->deposit.samples;
    for (int k = 0; k < color.organization.totalChannels; ++k)
        s[k] = static_cast<T>((deposit * color[k]) >> 15);
    uint32_t const sa = (coverage * color[alphaAt]) >> 15;
    s[alphaAt] = static_cast<T>(sa);
    for (int k = 0; k < samples; ++k)
        pixel[k] = PencilOver<T>::Mix(s[k], pixel[k], sa);
}

template <class T> void PencilOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    Deposit(uv.x.v, uv.y.v, target->PixelAddress(xy), SharedSamples());
}

template <class T>
void PencilOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    if (x1 <= x0)
        return;
    int const samples = SharedSamples();
    T* pixel = target->PixelAddress(x0, y);
    uint32_t u = static_cast<uint32_t>(uv.x.v);
    uint32_t v = static_cast<uint32_t>(uv.y.v);
    for (int x = x0; x < x1; ++x, pixel += target->pixelStep)
    {
        Deposit(static_cast<int32_t>(u), static_cast<int32_t>(v), pixel, samples);
        u += static_cast<uint32_t>(step.x.v);
        v += static_cast<uint32_t>(step.y.v);
    }
}

template class PencilOperation<unsigned char>;
template class PencilOperation<unsigned short>;
