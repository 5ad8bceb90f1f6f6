#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/PixelOrganization.h"
#include "imaging/core/Vector2.h"

#include <memory>

class RandomGenerator;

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

protected:
    IRasterizerOperation() = default;
    IRasterizerOperation(IRasterizerOperation const&) = default;
    IRasterizerOperation& operator=(IRasterizerOperation const&) = default;
    ~IRasterizerOperation() = default;
};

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
