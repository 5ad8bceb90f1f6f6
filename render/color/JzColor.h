#pragma once

#include <QString>
#include <cstdint>

class QColor;
template <class T> class Pixel;

/// Converts four components from one colour space into another (space codes of ColorSpace:
/// 0 RGB, 1 HSB, 2 CMYK, 3 Lab, 4 Gray). Called also when both spaces are equal; a converter
/// that cannot convert a pair leaves the target untouched. Callers read the low 8 bits only.
using JzColorConversionFunction = void (*)(int sourceSpace, int16_t const source[4], int targetSpace,
                                           int16_t target[4]);

/// The process-wide colour converter. The filter facade points it at its host adapter's colour
/// conversion when it is built, on the GUI thread before any render starts, and clears it again
/// when it is destroyed; render tasks call it from pool threads in between. While it is null, a
/// colour converts only into its own space (a copy) and every other target reads as zeros.
extern JzColorConversionFunction JzColorConversionHook;

/// The colour value of the whole system: a colour space and four signed 16-bit components in
/// the order of that space (RGB, HSB with hue in degrees, CMYK with 255 meaning no ink, Lab,
/// Gray). It stays in the space in which it was chosen; every conversion goes through
/// JzColorConversionHook. Nothing clamps the components except Validate.
class JzColor
{
public:
    int32_t space = 0;
    /// c[0] to c[3]. Components beyond ComponentCount travel with the colour and into the
    /// converter, but are never written into the text form or compared.
    int16_t c[4] = {192, 192, 192, 0};

    /// RGB 192, 192, 192.
    JzColor() = default;
    /// RGB; the values are stored as they are, truncated to 16 bits.
    JzColor(int red, int green, int blue);
    /// RGB from three bytes.
    explicit JzColor(unsigned char const* rgb);
    /// The QColor's red, green and blue (after QColor::toRgb).
    explicit JzColor(QColor const& color);

    /// 4 for CMYK, 1 for Gray, 3 for every other value of the space.
    int ComponentCount() const;

    /// Same space and equal counted components.
    bool operator==(JzColor const& other) const;
    bool operator!=(JzColor const& other) const { return !(*this == other); }

    /// The low 8 bits of the first three components after conversion to RGB.
    void GetRGB(unsigned char& red, unsigned char& green, unsigned char& blue) const;
    void GetRGB(unsigned char* rgb) const;
    /// The same RGB as an opaque QColor.
    QColor ToQColor() const;
    /// The RGB bytes divided by 255.
    void GetRGBFractions(double* rgb) const;
    void GetRGBFractions(float* rgb) const;
    /// Four bytes in `targetSpace`: the own components' low 8 bits when that is the colour's
    /// space, otherwise those of the converted components.
    void GetComponentBytes(int targetSpace, unsigned char* bytes) const;
    /// GetComponentBytes divided by 255.
    void GetComponentFractions(int targetSpace, double* fractions) const;

    /// "RGB: ", "HSB: ", "CMYK: ", "Lab: " or "Gray: ", then every counted component in signed
    /// decimal followed by one blank: the default colour is "RGB: 192 192 192 ".
    QString ToString() const;
    /// Reads the text form tolerantly: an empty text or an unknown first word leaves the colour
    /// as it is; a known tag sets the space and reads the counted components (stream integer
    /// syntax, low 16 bits kept), a missing or malformed one reading as 0; the components
    /// beyond the count keep their values. Never fails.
    void FromString(QString const& text);

    /// Clamps in place into the ranges of the space; an unknown space becomes the default.
    void Validate();
    /// Becomes an RGB colour that stands out against this one: near the middle grey the
    /// channels move by 100, elsewhere they are inverted.
    void MakeContrasting();

    // Into the colour channels of a pixel, converted into the pixel's colour space. The colour
    // channels are the pixel's first `colorChannels` colour samples; alpha is never touched.
    /// The low 8 bits of each converted component.
    void ToPixel(Pixel<unsigned char>& pixel) const;
    /// (low 8 bits x 32768 + 128) / 255: the 16-bit scale of the system, where 1.0 is 32768.
    void ToPixel(Pixel<unsigned short>& pixel) const;
    /// Low 8 bits / 255.
    void ToPixel(Pixel<float>& pixel) const;
    /// Low 8 bits / 255, or with `rawComponents` the converted components unscaled.
    void ToPixel(Pixel<double>& pixel, bool rawComponents = false) const;

    /// Ink coverage in percent shown for a CMYK byte: negative gives 100, else
    /// (255 - min(v, 255)) x 100 / 255.
    static double InkPercentFromByte(int value);
    /// Negative gives 255, else int((100 - min(p, 100)) x 255 / 100 + 0.5).
    static int ByteFromInkPercent(double percent);
    /// Negative gives 0, else min(v, 255) x 100 / 255.
    static double PercentFromByte(int value);
    /// Negative gives 0, else int(min(p, 100) x 255 / 100 + 0.5).
    static int ByteFromPercent(double percent);

    /// Converts `components` of `sourceSpace` into `targetSpace` through the hook; the target
    /// starts as zeros, which is what an unconvertible pair leaves.
    static void Convert(int sourceSpace, int16_t const components[4], int targetSpace, int16_t target[4]);
};

QColor JzColorToQColor(JzColor const& color);
JzColor QColorToJzColor(QColor const& color);

/// The colour of one double pixel converted into the colour space of another: the source's
/// colour channels rounded to the nearest integer (floor of v + 0.5), converted through the
/// hook, stored unscaled into the target's colour channels. Alpha stays.
void ConvertPixelColor(Pixel<double> const& source, Pixel<double>& target);
