/*
 * Holds a colour in the space it was chosen in and delivers it as bytes, fractions, pixel samples,
 * a QColor or text. Requests for another space end in Convert, which calls the process-wide hook
 * or, without one, copies between equal spaces and otherwise delivers zeros. Byte and fraction
 * results keep the low 8 bits of a component, so values outside 0 to 255 wrap rather than
 * saturate; Validate has to run first where clamping is wanted. Filling a pixel and
 * ConvertPixelColor share one channel count, which leaves alpha as it is.
 */
#include "render/color/JzColor.h"

#include "imaging/core/Image.h"
#include "imaging/core/SampleTraits.h"

#include <QColor>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstring>

JzColorConversionFunction JzColorConversionHook = nullptr;

namespace
{

enum : int
{
    kRGB = 0,
    kHSB = 1,
    kCMYK = 2,
    kLab = 3,
    kGray = 4
};

// Indexed by the space code: FromString stores the index of the matching tag as the space.
// ToString spells the same words itself, so a tag changed in one place alone no longer reads back.
char const* const kTags[] = {"RGB:", "HSB:", "CMYK:", "Lab:", "Gray:"};

// An unknown code counts as three components, so loops over the count stay inside the four stored
// ones for any value of the space.
int ComponentCountOf(int space)
{
    return space == kCMYK ? 4 : space == kGray ? 1 : 3;
}

int16_t Clamped(int16_t value, int lo, int hi)
{
    return static_cast<int16_t>(std::clamp<int>(value, lo, hi));
}

// Wraps modulo 256 instead of clamping: 300 gives 44 and -1 gives 255.
unsigned char LowByte(int16_t value)
{
    return static_cast<unsigned char>(static_cast<uint16_t>(value) & 0xFFu);
}

// The number of colour samples of a pixel that a colour can fill: its colour channels, at most
// the four components a conversion delivers, and never more than the pixel stores.
template <class T> int FillableChannels(Pixel<T> const& pixel)
{
    int const storable = Pixel<T>::kMaxSamples - pixel.ColorStart();
    // If the colour samples start at or beyond the storage limit, the remainder is zero or
    // negative; the outer max turns that into an empty loop.
    return std::max(0, std::min({pixel.organization.colorChannels, 4, storable}));
}

// Convert delivers components in the pixel's own space, and `scale` maps one of them to the sample
// type; the ToPixel overloads differ in that mapping alone.
template <class T, class Scale> void FillPixel(JzColor const& color, Pixel<T>& pixel, Scale scale)
{
    int16_t converted[4];
    JzColor::Convert(color.space, color.c, static_cast<int>(pixel.organization.space), converted);
    int const count = FillableChannels(pixel);
    int const start = pixel.ColorStart();
    for (int i = 0; i < count; ++i)
        pixel[start + i] = scale(converted[i]);
}

} // namespace

// The space keeps its default of 0, so the values mean RGB. A red of 70000 is stored as 4464, its
// low 16 bits.
JzColor::JzColor(int red, int green, int blue)
    : c{static_cast<int16_t>(red), static_cast<int16_t>(green), static_cast<int16_t>(blue), 0}
{
}

JzColor::JzColor(unsigned char const* rgb) : c{rgb[0], rgb[1], rgb[2], 0} {}

JzColor::JzColor(QColor const& color)
{
    QColor const rgb = color.toRgb();
    c[0] = static_cast<int16_t>(rgb.red());
    c[1] = static_cast<int16_t>(rgb.green());
    c[2] = static_cast<int16_t>(rgb.blue());
    c[3] = 0;
}

int JzColor::ComponentCount() const
{
    return ComponentCountOf(space);
}

bool JzColor::operator==(JzColor const& other) const
{
    // With equal spaces the count of one side holds for both. Two RGB colours that differ in c[3]
    // alone are equal.
    if (space != other.space)
        return false;
    int const count = ComponentCount();
    for (int i = 0; i < count; ++i)
        if (c[i] != other.c[i])
            return false;
    return true;
}

void JzColor::Convert(int sourceSpace, int16_t const components[4], int targetSpace, int16_t target[4])
{
    // The target is cleared before the source is read, so the two must not be the same array.
    std::fill(target, target + 4, int16_t(0));
    if (JzColorConversionHook)
    {
        JzColorConversionHook(sourceSpace, components, targetSpace, target);
    }
    else if (sourceSpace == targetSpace)
    {
        std::copy(components, components + 4, target);
    }
}

void JzColor::GetRGB(unsigned char& red, unsigned char& green, unsigned char& blue) const
{
    int16_t rgb[4];
    // An RGB colour passes through the hook here too, unlike in GetComponentBytes, so a converter
    // that alters values between equal spaces shows in this result.
    Convert(space, c, kRGB, rgb);
    red = LowByte(rgb[0]);
    green = LowByte(rgb[1]);
    blue = LowByte(rgb[2]);
}

void JzColor::GetRGB(unsigned char* rgb) const
{
    GetRGB(rgb[0], rgb[1], rgb[2]);
}

QColor JzColor::ToQColor() const
{
    unsigned char r, g, b;
    GetRGB(r, g, b);
    return QColor(r, g, b, 255);
}

void JzColor::GetRGBFractions(double* rgb) const
{
    unsigned char bytes[3];
    GetRGB(bytes);
    for (int i = 0; i < 3; ++i)
        rgb[i] = bytes[i] / 255.0;
}

void JzColor::GetRGBFractions(float* rgb) const
{
    unsigned char bytes[3];
    GetRGB(bytes);
    for (int i = 0; i < 3; ++i)
        rgb[i] = bytes[i] / 255.0f;
}

void JzColor::GetComponentBytes(int targetSpace, unsigned char* bytes) const
{
    int16_t values[4];
    // A colour asked for in its own space bypasses the hook. Four bytes are written whatever the
    // space, so the caller's array needs room for four even for Gray.
    if (targetSpace == space)
        std::copy(c, c + 4, values);
    else
        Convert(space, c, targetSpace, values);
    for (int i = 0; i < 4; ++i)
        bytes[i] = LowByte(values[i]);
}

void JzColor::GetComponentFractions(int targetSpace, double* fractions) const
{
    unsigned char bytes[4];
    GetComponentBytes(targetSpace, bytes);
    for (int i = 0; i < 4; ++i)
        fractions[i] = bytes[i] / 255.0;
}

QString JzColor::ToString() const
{
    QString text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    switch (space)
    {
    case kRGB:
        stream << "RGB: ";
        break;
    case kHSB:
        stream << "HSB: ";
        break;
    case kCMYK:
        stream << "CMYK: ";
        break;
    case kLab:
        stream << "Lab: ";
        break;
    case kGray:
        stream << "Gray: ";
        break;
    // An unknown space writes no tag, just three numbers; FromString finds no tag in such a text
    // and leaves its colour alone.
    default:
        break;
    }
    int const count = ComponentCount();
    for (int i = 0; i < count; ++i)
        stream << c[i] << ' ';
    // The text is returned while the stream still exists, so the flush does not leave the
    // completion to the stream's destructor.
    stream.flush();
    return text;
}

void JzColor::FromString(QString const& text)
{
    if (text.isEmpty())
        return;
    QString source = text;
    QTextStream stream(&source, QIODevice::ReadOnly);
    QString word;
    // The word ends at white space and is compared with its case, so neither "RGB:10" nor "rgb:
    // 10" matches a tag.
    stream >> word;
    int matched = -1;
    for (int s = 0; s < 5; ++s)
    {
        if (word == QLatin1String(kTags[s]))
        {
            matched = s;
            break;
        }
    }
    if (matched < 0)
        return;
    // The space is set first because the count depends on it: "CMYK: 10 20" gives 10, 20, 0 and 0,
    // while "Gray: 7" changes c[0] alone.
    space = matched;
    int const count = ComponentCount();
    for (int i = 0; i < count; ++i)
    {
        // The stream's own integer syntax: sign, "0x", "0b" and octal prefixes, low 16 bits kept;
        // a failed read leaves 0.
        short value = 0;
        stream >> value;
        c[i] = value;
    }
}

// Values stop at the nearer bound, hue included: 400 becomes 359, not 40. Components past the
// count are zeroed because Convert hands them to the hook as well.
void JzColor::Validate()
{
    switch (space)
    {
    case kHSB:
        c[0] = Clamped(c[0], 0, 359);
        c[1] = Clamped(c[1], 0, 255);
        c[2] = Clamped(c[2], 0, 255);
        c[3] = 0;
        break;
    case kCMYK:
        for (auto& v : c)
            v = Clamped(v, 0, 255);
        break;
    case kGray:
        c[0] = Clamped(c[0], 0, 255);
        c[1] = c[2] = c[3] = 0;
        break;
    case kRGB:
    case kLab:
        c[0] = Clamped(c[0], 0, 255);
        c[1] = Clamped(c[1], 0, 255);
        c[2] = Clamped(c[2], 0, 255);
        c[3] = 0;
        break;
    default:
        *this = JzColor();
        break;
    }
}

void JzColor::MakeContrasting()
{
    // The bytes are taken before the members are overwritten. Without a hook a colour of another
    // space reads as black here and so becomes white.
    unsigned char rgb[3];
    GetRGB(rgb);
    int const r = rgb[0], g = rgb[1], b = rgb[2];
    int const highest = std::max({r, g, b});
    int const middle = std::min(r, std::max(g, b));
    int out[3];
    // Grey 140 is nearer to white and moves down to 40, grey 110 moves up to 210. Grey 50 lies
    // outside the band and is inverted to 205.
    if (highest <= 153 && middle >= 103)
    {
        // Inverting a colour near the middle grey gives another middle grey; a shift by 100
        // away from the nearer end stands out instead.
        int const shift = (128 - middle < highest - 128) ? -100 : 100;
        // Adding 256 keeps the left side of the remainder from going negative: 60 - 100 wraps to
        // 216 instead of giving -40.
        for (int i = 0; i < 3; ++i)
            out[i] = (rgb[i] + shift + 256) % 256;
    }
    else
    {
        for (int i = 0; i < 3; ++i)
            out[i] = 255 - rgb[i];
    }
    space = kRGB;
    c[0] = static_cast<int16_t>(out[0]);
    c[1] = static_cast<int16_t>(out[1]);
    c[2] = static_cast<int16_t>(out[2]);
    c[3] = 0;
}

void JzColor::ToPixel(Pixel<unsigned char>& pixel) const
{
    FillPixel(*this, pixel, [](int16_t v) { return LowByte(v); });
}

void JzColor::ToPixel(Pixel<unsigned short>& pixel) const
{
    FillPixel(*this, pixel, [](int16_t v) { return SampleTo16Bit(LowByte(v)); });
}

void JzColor::ToPixel(Pixel<float>& pixel) const
{
    FillPixel(*this, pixel, [](int16_t v) { return LowByte(v) / 255.0f; });
}

void JzColor::ToPixel(Pixel<double>& pixel, bool rawComponents) const
{
    // The raw form keeps sign and range, which is the unscaled form ConvertPixelColor reads from a
    // pixel.
    if (rawComponents)
        FillPixel(*this, pixel, [](int16_t v) { return static_cast<double>(v); });
    else
        FillPixel(*this, pixel, [](int16_t v) { return LowByte(v) / 255.0; });
}

// The scale runs backwards because 255 means no ink: 51 gives 204 x 100 / 255 = 80, and
// ByteFromInkPercent turns 80 back into 51.
double JzColor::InkPercentFromByte(int value)
{
    if (value < 0)
        return 100.0;
    return (255 - std::min(value, 255)) * 100 / 255.0;
}

int JzColor::ByteFromInkPercent(double percent)
{
    // NaN counts as negative: it must not reach the conversion to int.
    if (!(percent >= 0))
        return 255;
    return static_cast<int>((100 - std::min(percent, 100.0)) * 255 / 100 + 0.5);
}

double JzColor::PercentFromByte(int value)
{
    if (value < 0)
        return 0.0;
    return std::min(value, 255) * 100 / 255.0;
}

int JzColor::ByteFromPercent(double percent)
{
    // The negated comparison catches NaN as well, which gives 0. 20 percent comes to 51.5 and is
    // cut to 51.
    if (!(percent >= 0))
        return 0;
    return static_cast<int>(std::min(percent, 100.0) * 255 / 100 + 0.5);
}

QColor JzColorToQColor(JzColor const& color)
{
    return color.ToQColor();
}

JzColor QColorToJzColor(QColor const& color)
{
    return JzColor(color);
}

void ConvertPixelColor(Pixel<double> const& source, Pixel<double>& target)
{
    int16_t components[4] = {0, 0, 0, 0};
    int const sourceCount = FillableChannels(source);
    int const sourceStart = source.ColorStart();
    for (int i = 0; i < sourceCount; ++i)
    {
        // Halves go upward: 2.5 becomes 3 and -2.5 becomes -2.
        double const v = std::floor(source[sourceStart + i] + 0.5);
        // Components are 16-bit: keep the low 16 bits of the integer, as every other route into
        // a component does; values no int can hold (and NaN) read as 0 rather than being
        // undefined.
        long long const whole = (std::isfinite(v) && std::fabs(v) < 9.0e18) ? static_cast<long long>(v) : 0;
        // 65537 keeps 1, and 40000 becomes -25536.
        components[i] =
            static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(whole) & 0xFFFFu));
    }
    int16_t converted[4];
    JzColor::Convert(static_cast<int>(source.organization.space), components,
                     static_cast<int>(target.organization.space), converted);
    int const targetCount = FillableChannels(target);
    int const targetStart = target.ColorStart();
    for (int i = 0; i < targetCount; ++i)
        target[targetStart + i] = static_cast<double>(converted[i]);
}
