#pragma once

#include <cstdint>

/// Colour space of a pixel; the values are fixed (they cross the plug-in boundary).
enum class ColorSpace : int32_t
{
    RGB = 0,
    HSB = 1,
    CMYK = 2,
    Lab = 3,
    Gray = 4,
    Duotone = 500,
    /// Masks, fields and work images; matches every space when copying.
    None = 666,
};

/// Layout of one pixel, copied by value into every image, pixel and iterator.
/// The flags matter only when hasAlpha is true.
struct PixelOrganization
{
    ColorSpace space = ColorSpace::None;
    int32_t colorChannels = 1;
    bool hasAlpha = false;
    /// 1: colour is not multiplied by alpha; 0: premultiplied.
    int32_t straightAlpha = 1;
    /// 1: alpha at index colorChannels; 0: alpha at index 0 and colour from index 1.
    int32_t alphaLast = 1;
    /// colorChannels + (hasAlpha ? 1 : 0); derived by the constructors.
    int32_t totalChannels = 1;

    /// The single-channel organisation (666, one channel, no alpha).
    constexpr PixelOrganization() = default;
    constexpr PixelOrganization(ColorSpace space_, int32_t colorChannels_, bool hasAlpha_,
                                bool straightAlpha_ = true, bool alphaLast_ = true)
        : space(space_), colorChannels(colorChannels_), hasAlpha(hasAlpha_),
          straightAlpha(straightAlpha_ ? 1 : 0), alphaLast(alphaLast_ ? 1 : 0),
          totalChannels(colorChannels_ + (hasAlpha_ ? 1 : 0))
    {
    }

    static constexpr PixelOrganization SingleChannel() { return PixelOrganization(); }

    /// Storage index of the first colour sample.
    constexpr int32_t ColorStart() const { return (hasAlpha && alphaLast == 0) ? 1 : 0; }
    /// Storage index of the alpha sample (meaningful only when hasAlpha).
    constexpr int32_t AlphaIndex() const { return alphaLast != 0 ? colorChannels : 0; }

    constexpr bool operator==(PixelOrganization const& o) const
    {
        return space == o.space && colorChannels == o.colorChannels && hasAlpha == o.hasAlpha &&
               straightAlpha == o.straightAlpha && alphaLast == o.alphaLast &&
               totalChannels == o.totalChannels;
    }
    constexpr bool operator!=(PixelOrganization const& o) const { return !(*this == o); }
};
