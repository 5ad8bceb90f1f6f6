/*
 * Tests the colour value JzColor: its text form, clamping and percentages, and its conversion into
 * pixels, RGB readings and contrasting colours. Conversions go through the global function pointer
 * JzColorConversionHook. The ConvertingColour fixture installs a simple converter there for the
 * length of one test and then restores the former pointer. The converter records its calls and the
 * last pair of spaces in static members, so a test can tell whether a conversion was asked for.
 * The last test requires the pointer to be null and so depends on that restoring.
 */
#include "imaging/core/Image.h"
#include "render/color/JzColor.h"

#include <QColor>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{

// These are the numbers JzColor keeps in its space field. Values outside them, such as 9 and 77,
// serve below as unknown spaces.
constexpr int kRGB = 0, kHSB = 1, kCMYK = 2, kLab = 3, kGray = 4;

// Fills the fields directly, so a test can set up a colour in any space, an unknown space, or a
// fourth value the space does not count. Nothing is clamped; the components are only narrowed to
// 16 bits.
JzColor Make(int space, int c0, int c1, int c2, int c3)
{
    JzColor color;
    color.space = space;
    color.c[0] = static_cast<int16_t>(c0);
    color.c[1] = static_cast<int16_t>(c1);
    color.c[2] = static_cast<int16_t>(c2);
    color.c[3] = static_cast<int16_t>(c3);
    return color;
}

// Compares the four stored values even where the space counts fewer. Equality of JzColor ignores
// the uncounted ones and would miss a change in them.
void ExpectComponents(JzColor const& color, int space, int c0, int c1, int c2, int c3)
{
    EXPECT_EQ(color.space, space);
    EXPECT_EQ(color.c[0], c0);
    EXPECT_EQ(color.c[1], c1);
    EXPECT_EQ(color.c[2], c2);
    EXPECT_EQ(color.c[3], c3);
}

// Behaves like the standalone host adapter: a copy within one space, RGB to Gray as the rounded
// mean into all four targets, CMYK to RGB from the ink fractions; other pairs untouched.
struct StandaloneLikeConverter
{
    // The hook is a plain function pointer and carries no object, so the records have to be
    // static.
    static int calls;
    static int lastSource;
    static int lastTarget;

    static void Convert(int sourceSpace, int16_t const source[4], int targetSpace, int16_t target[4])
    {
        ++calls;
        lastSource = sourceSpace;
        lastTarget = targetSpace;
        if (sourceSpace == targetSpace)
        {
            for (int i = 0; i < 4; ++i)
                target[i] = source[i];
        }
        else if (sourceSpace == kRGB && targetSpace == kGray)
        {
            // Adding 1 before dividing by 3 rounds the mean of non-negative values to the nearest
            // number: 30 + 60 + 91 = 181, and 182 / 3 gives 60 for a mean of 60.33.
            int16_t const grey = static_cast<int16_t>((source[0] + source[1] + source[2] + 1) / 3);
            for (int i = 0; i < 4; ++i)
                target[i] = grey;
        }
        else if (sourceSpace == kCMYK && targetSpace == kRGB)
        {
            // CMYK bytes are stored inverted: 255 is no ink and 0 is full ink. Black ink only, 255
            // 255 255 0, gives k = 1 and therefore 0 in each RGB component.
            double const k = (255 - source[3]) / 255.0;
            for (int i = 0; i < 3; ++i)
            {
                double const ink = (255 - source[i]) / 255.0;
                // The sum of colour ink and black is limited to 1, or two strong inks would make
                // the component negative. Full cyan without black gives red 255 * (1 - 1) = 0 and
                // leaves green and blue at 255.
                target[i] = static_cast<int16_t>(std::lround(255 * (1 - std::min(1.0, ink + k))));
            }
            target[3] = 255;
        }
    }
};
int StandaloneLikeConverter::calls = 0;
int StandaloneLikeConverter::lastSource = -1;
int StandaloneLikeConverter::lastTarget = -1;

class ConvertingColour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the call count starts afresh for each test. lastSource and lastTarget may still
        // hold values from an earlier test, so they mean something only after a conversion in the
        // current one.
        previous_ = JzColorConversionHook;
        JzColorConversionHook = &StandaloneLikeConverter::Convert;
        StandaloneLikeConverter::calls = 0;
    }
    void TearDown() override { JzColorConversionHook = previous_; }

private:
    JzColorConversionFunction previous_ = nullptr;
};

TEST(JzColorText, WrittenFormsReadBackToTheSameColour)
{
    struct Case
    {
        char const* name;
        JzColor color;
        char const* text;
    };
    // The written form is the tag, then the counted components with a space after each, the last
    // one included. The expected texts therefore end in a space.
    Case const cases[] = {
        {"default colour", JzColor(), "RGB: 192 192 192 "},
        {"ink in all four plates", Make(kCMYK, 0, 10, 20, 255), "CMYK: 0 10 20 255 "},
        {"black ink only", Make(kCMYK, 255, 255, 255, 0), "CMYK: 255 255 255 0 "},
        {"grey level", Make(kGray, 0, 0, 0, 0), "Gray: 0 "},
        {"negative component keeps its sign", Make(kRGB, -5, 0, 0, 0), "RGB: -5 0 0 "},
        {"hue in degrees", Make(kHSB, 359, 255, 0, 0), "HSB: 359 255 0 "},
        {"Lab with signed axes", Make(kLab, 50, -20, 30, 0), "Lab: 50 -20 30 "},
        {"extremes of 16 bits", Make(kRGB, -32768, 32767, 0, 0), "RGB: -32768 32767 0 "},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.ToString(), QString::fromLatin1(c.text));
        // Starts from a different colour, so the components compared must have come from the text.
        // In a three-component space the old fourth value 4 remains, which equality does not look
        // at.
        JzColor read = Make(kRGB, 1, 2, 3, 4);
        read.FromString(QString::fromLatin1(c.text));
        EXPECT_EQ(read, c.color);
        EXPECT_EQ(read.ToString(), QString::fromLatin1(c.text));
    }
}

TEST(JzColorText, UncountedComponentsNeverReachTheTextForm)
{
    JzColor grey = Make(kGray, 128, 7, 8, 9);
    EXPECT_EQ(grey.ToString(), QStringLiteral("Gray: 128 "));
    JzColor rgb = Make(kRGB, 1, 2, 3, 99);
    EXPECT_EQ(rgb.ToString(), QStringLiteral("RGB: 1 2 3 "));
}

TEST(JzColorText, ReadsTolerantlyAndNeverFails)
{
    struct Case
    {
        char const* name;
        char const* text;
        int space, c0, c1, c2, c3; // expected, starting from CMYK 11, 22, 33, 44
    };
    // The first word must be exactly a known tag, or the colour stays as it was, its space
    // included; in "RGB:10" the number belongs to that word. Large numbers wrap to 16 bits: 70000
    // - 65536 = 4464, and 65535 becomes -1. After "abc" the following 3 is not reached either, so
    // both components read as zero.
    Case const cases[] = {
        {"empty text leaves the colour", "", kCMYK, 11, 22, 33, 44},
        {"lower-case tag is unknown", "rgb: 1 2 3", kCMYK, 11, 22, 33, 44},
        {"another word is unknown", "Colour: 1 2 3", kCMYK, 11, 22, 33, 44},
        {"number glued to the tag", "RGB:10 20 30", kCMYK, 11, 22, 33, 44},
        {"white space only", "   ", kCMYK, 11, 22, 33, 44},
        {"missing components read as zero, the fourth stays", "RGB: 7", kRGB, 7, 0, 0, 44},
        {"gray keeps the old uncounted values", "Gray: 40", kGray, 40, 22, 33, 44},
        {"leading white space and mixed separators", "  HSB:\t1\n2  3", kHSB, 1, 2, 3, 44},
        {"stream prefixes: hex, octal and binary", "RGB: 0x10 010 0b11", kRGB, 16, 8, 3, 44},
        {"large values keep their low 16 bits", "RGB: 70000 -70000 65535", kRGB, 4464, -4464, -1, 44},
        {"a word where a number belongs reads as zero", "RGB: 1 abc 3", kRGB, 1, 0, 0, 44},
        {"explicit plus sign", "Lab: +5 -6 7", kLab, 5, -6, 7, 44},
        {"four CMYK components", "CMYK: 1 2 3 4 5", kCMYK, 1, 2, 3, 4},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Four different non-zero values in a space of their own make it visible whether a
        // component was read, set to zero or left alone.
        JzColor color = Make(kCMYK, 11, 22, 33, 44);
        color.FromString(QString::fromLatin1(c.text));
        ExpectComponents(color, c.space, c.c0, c.c1, c.c2, c.c3);
    }
}

TEST(JzColorValue, ConstructionAndEquality)
{
    ExpectComponents(JzColor(), kRGB, 192, 192, 192, 0);
    // The constructor narrows but does not clamp: 300 and -1 are kept, and 70000 wraps to 4464.
    // Bringing values into range is left to Validate.
    ExpectComponents(JzColor(300, -1, 70000), kRGB, 300, -1, 4464, 0);
    unsigned char const bytes[3] = {1, 128, 255};
    ExpectComponents(JzColor(bytes), kRGB, 1, 128, 255, 0);
    ExpectComponents(JzColor(QColor::fromHsv(120, 255, 255)), kRGB, 0, 255, 0, 0);
    // The alpha of 40 is not carried over; the fourth component is 0.
    ExpectComponents(QColorToJzColor(QColor(10, 20, 30, 40)), kRGB, 10, 20, 30, 0);

    EXPECT_EQ(JzColor().ComponentCount(), 3);
    EXPECT_EQ(Make(kCMYK, 0, 0, 0, 0).ComponentCount(), 4);
    EXPECT_EQ(Make(kGray, 0, 0, 0, 0).ComponentCount(), 1);
    // An unknown space counts three components, as RGB does.
    EXPECT_EQ(Make(77, 0, 0, 0, 0).ComponentCount(), 3);

    // Equality takes the space and only the components that space counts: one for Gray, three for
    // RGB and four for CMYK, where a different fourth value does matter.
    EXPECT_EQ(Make(kGray, 40, 1, 2, 3), Make(kGray, 40, 9, 9, 9));
    EXPECT_EQ(Make(kRGB, 1, 2, 3, 4), Make(kRGB, 1, 2, 3, 5));
    EXPECT_NE(Make(kCMYK, 1, 2, 3, 4), Make(kCMYK, 1, 2, 3, 5));
    EXPECT_NE(Make(kRGB, 1, 2, 3, 0), Make(kLab, 1, 2, 3, 0));
}

TEST(JzColorValue, ValidateClampsIntoEachSpace)
{
    struct Case
    {
        char const* name;
        JzColor in;
        JzColor out;
    };
    // The limits depend on the space: hue ends at 359, while the other components end at 255.
    // Components the space does not count are set to 0. For an unknown space the components mean
    // nothing, so the whole colour is replaced, not just its space.
    Case const cases[] = {
        {"RGB clamps three and clears the fourth", Make(kRGB, -1, 256, 128, 9), Make(kRGB, 0, 255, 128, 0)},
        {"Lab clamps like RGB", Make(kLab, 300, -300, 5, 9), Make(kLab, 255, 0, 5, 0)},
        {"HSB hue up to 359", Make(kHSB, 360, 300, -2, 7), Make(kHSB, 359, 255, 0, 0)},
        {"CMYK clamps all four", Make(kCMYK, -1, 256, 10, 999), Make(kCMYK, 0, 255, 10, 255)},
        {"Gray clamps one and clears the rest", Make(kGray, 999, 5, 6, 7), Make(kGray, 255, 0, 0, 0)},
        {"unknown space becomes the default", Make(9, 1, 2, 3, 4), JzColor()},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        JzColor v = c.in;
        v.Validate();
        ExpectComponents(v, c.out.space, c.out.c[0], c.out.c[1], c.out.c[2], c.out.c[3]);
    }
}

TEST(JzColorValue, PercentHelpers)
{
    EXPECT_DOUBLE_EQ(JzColor::InkPercentFromByte(-1), 100.0);
    EXPECT_DOUBLE_EQ(JzColor::InkPercentFromByte(0), 100.0);
    EXPECT_DOUBLE_EQ(JzColor::InkPercentFromByte(255), 0.0);
    EXPECT_DOUBLE_EQ(JzColor::InkPercentFromByte(1000), 0.0);
    // Ink runs against the byte: (255 - 51) / 255 = 0.8, so byte 51 is 80 percent ink. The same
    // byte is 20 percent in the plain scale further down.
    EXPECT_DOUBLE_EQ(JzColor::InkPercentFromByte(51), 80.0);
    EXPECT_EQ(JzColor::ByteFromInkPercent(-0.5), 255);
    EXPECT_EQ(JzColor::ByteFromInkPercent(100), 0);
    EXPECT_EQ(JzColor::ByteFromInkPercent(150), 0);
    EXPECT_EQ(JzColor::ByteFromInkPercent(80), 51);
    // NaN has a fixed result in both directions, no ink here and 0 in ByteFromPercent, since
    // converting NaN to an integer is undefined in C++.
    EXPECT_EQ(JzColor::ByteFromInkPercent(std::numeric_limits<double>::quiet_NaN()), 255);
    EXPECT_DOUBLE_EQ(JzColor::PercentFromByte(-3), 0.0);
    EXPECT_DOUBLE_EQ(JzColor::PercentFromByte(51), 20.0);
    EXPECT_DOUBLE_EQ(JzColor::PercentFromByte(400), 100.0);
    EXPECT_EQ(JzColor::ByteFromPercent(-1), 0);
    // Half of 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(JzColor::ByteFromPercent(50), 128);
    EXPECT_EQ(JzColor::ByteFromPercent(1e300), 255);
    EXPECT_EQ(JzColor::ByteFromPercent(std::numeric_limits<double>::quiet_NaN()), 0);
    // Every byte survives the trip through the percentages the colour dialog shows.
    for (int v = 0; v <= 255; ++v)
    {
        EXPECT_EQ(JzColor::ByteFromPercent(JzColor::PercentFromByte(v)), v);
        EXPECT_EQ(JzColor::ByteFromInkPercent(JzColor::InkPercentFromByte(v)), v);
    }
}

TEST_F(ConvertingColour, ToPixelAtEightSixteenAndFloat)
{
    JzColor const orange(255, 128, 0);
    PixelOrganization const rgb(ColorSpace::RGB, 3, false);

    Pixel<unsigned char> p8(rgb);
    orange.ToPixel(p8);
    EXPECT_EQ(p8[0], 255);
    EXPECT_EQ(p8[1], 128);
    EXPECT_EQ(p8[2], 0);

    Pixel<unsigned short> p16(rgb);
    orange.ToPixel(p16);
    // Full scale for 16-bit samples is 32768, not 65535. The middle value follows from (128 *
    // 32768 + 128) / 255 in whole numbers, which is 16448.
    EXPECT_EQ(p16[0], 32768);
    EXPECT_EQ(p16[1], 16448);
    EXPECT_EQ(p16[2], 0);

    Pixel<float> pf(rgb);
    orange.ToPixel(pf);
    EXPECT_FLOAT_EQ(pf[0], 1.0f);
    EXPECT_FLOAT_EQ(pf[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(pf[2], 0.0f);

    // The conversion is asked for even though the colour is already RGB.
    EXPECT_EQ(StandaloneLikeConverter::calls, 3);
    EXPECT_EQ(StandaloneLikeConverter::lastSource, kRGB);
    EXPECT_EQ(StandaloneLikeConverter::lastTarget, kRGB);
}

TEST_F(ConvertingColour, ToPixelScalesEveryByteMonotonicallyOntoTheSystemScale)
{
    PixelOrganization const grey(ColorSpace::Gray, 1, false);
    unsigned short previous16 = 0;
    for (int v = 0; v <= 255; ++v)
    {
        JzColor const level = Make(kGray, v, 0, 0, 0);
        Pixel<unsigned char> p8(grey);
        Pixel<unsigned short> p16(grey);
        Pixel<float> pf(grey);
        level.ToPixel(p8);
        level.ToPixel(p16);
        level.ToPixel(pf);
        EXPECT_EQ(p8[0], v);
        // The added 128 is about half the divisor and rounds the division to the nearest number.
        // Level 1 gives 32896 / 255 = 129, and level 255 gives exactly 32768.
        EXPECT_EQ(p16[0], (v * 32768 + 128) / 255);
        EXPECT_EQ(pf[0], static_cast<float>(v) / 255.0f);
        if (v > 0)
        {
            // Neighbouring levels lie about 128.5 apart on the 16-bit scale, so no two of them may
            // share a sample.
            EXPECT_GT(p16[0], previous16);
        }
        previous16 = p16[0];
    }
    EXPECT_EQ(previous16, 32768);
}

TEST_F(ConvertingColour, ToPixelUsesTheLowByteAndTheTargetSpace)
{
    // 300 keeps its low byte 44; a CMYK colour is converted for an RGB pixel.
    Pixel<unsigned char> p(PixelOrganization(ColorSpace::RGB, 3, false));
    // Only the low byte of each component reaches the pixel: 256 becomes 0 and -1 becomes 255.
    // There is no clamping on the way, so a caller who wants limits has to call Validate first.
    JzColor(300, 256, -1).ToPixel(p);
    EXPECT_EQ(p[0], 44);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);

    Make(kCMYK, 255, 255, 255, 0).ToPixel(p); // black ink only
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);

    Pixel<unsigned char> grey(PixelOrganization(ColorSpace::Gray, 1, true));
    grey[1] = 77;
    // The pixel's own colour space decides the conversion, so RGB turns into one grey sample. Its
    // mean of 60.33 is written as 60, and the alpha sample behind it keeps its 77.
    JzColor(30, 60, 91).ToPixel(grey);
    EXPECT_EQ(grey[0], 60);
    EXPECT_EQ(grey[1], 77);
}

TEST_F(ConvertingColour, ToPixelNeverTouchesAlpha)
{
    JzColor const colour(10, 20, 30);
    Pixel<unsigned short> last(PixelOrganization(ColorSpace::RGB, 3, true));
    last[3] = 1234;
    colour.ToPixel(last);
    EXPECT_EQ(last[3], 1234);
    // 10 * 32768 + 128 = 327808, divided by 255 in whole numbers, gives 1285.
    EXPECT_EQ(last[0], (10 * 32768 + 128) / 255);

    // Should an image keep its alpha first, the colour still lands in the colour samples.
    Pixel<float> first(PixelOrganization(ColorSpace::RGB, 3, true, true, false));
    first[0] = 0.25f;
    colour.ToPixel(first);
    EXPECT_EQ(first[0], 0.25f);
    EXPECT_FLOAT_EQ(first[1], 10.0f / 255.0f);
    // With alpha at index 0 the colour samples move up by one, so blue, the third component, lies
    // at index 3.
    EXPECT_FLOAT_EQ(first[3], 30.0f / 255.0f);
}

TEST_F(ConvertingColour, DoublePixelsRawOrScaled)
{
    PixelOrganization const rgb(ColorSpace::RGB, 3, false);
    Pixel<double> scaled(rgb), raw(rgb);
    JzColor const colour(300, 128, -2);
    colour.ToPixel(scaled);
    // The raw form writes the components as they are, with sign and out-of-range values. The
    // scaled form takes the low byte first, so 300 becomes 44 / 255 and -2 becomes 254 / 255.
    colour.ToPixel(raw, true);
    EXPECT_DOUBLE_EQ(scaled[0], 44 / 255.0);
    EXPECT_DOUBLE_EQ(scaled[1], 128 / 255.0);
    EXPECT_DOUBLE_EQ(scaled[2], 254 / 255.0);
    EXPECT_DOUBLE_EQ(raw[0], 300.0);
    EXPECT_DOUBLE_EQ(raw[1], 128.0);
    EXPECT_DOUBLE_EQ(raw[2], -2.0);
}

TEST_F(ConvertingColour, PixelColourConversionRoundsThenConverts)
{
    Pixel<double> source(PixelOrganization(ColorSpace::RGB, 3, true));
    source[0] = 254.5; // rounds up to 255
    source[1] = 0.49;  // rounds down to 0
    source[2] = -0.5;  // floor(0.0) = 0
    source[3] = 0.5;   // alpha is not a colour component

    Pixel<double> same(PixelOrganization(ColorSpace::RGB, 3, true));
    same[3] = 9.0;
    ConvertPixelColor(source, same);
    EXPECT_DOUBLE_EQ(same[0], 255.0);
    EXPECT_DOUBLE_EQ(same[1], 0.0);
    EXPECT_DOUBLE_EQ(same[2], 0.0);
    // The target keeps its own alpha; the 0.5 from the source is not copied over.
    EXPECT_DOUBLE_EQ(same[3], 9.0);

    Pixel<double> grey(PixelOrganization(ColorSpace::Gray, 1, false));
    ConvertPixelColor(source, grey);
    // The converter sees the rounded components 255, 0 and 0, and (255 + 1) / 3 in whole numbers
    // is 85.
    EXPECT_DOUBLE_EQ(grey[0], 85.0);

    // Values no component can hold do not make the conversion undefined.
    source[0] = std::numeric_limits<double>::quiet_NaN();
    source[1] = 1e300;
    source[2] = 65536.0 + 7.0;
    ConvertPixelColor(source, same);
    // NaN and 1e300 both become 0. 65543 is a whole number that still converts, and its low 16
    // bits leave 7.
    EXPECT_DOUBLE_EQ(same[0], 0.0);
    EXPECT_DOUBLE_EQ(same[1], 0.0);
    EXPECT_DOUBLE_EQ(same[2], 7.0);
}

TEST_F(ConvertingColour, ReadingAsRgb)
{
    unsigned char r = 0, g = 0, b = 0;
    Make(kCMYK, 0, 255, 255, 255).GetRGB(r, g, b); // full cyan ink
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);

    QColor const q = JzColor(1, 2, 3).ToQColor();
    EXPECT_EQ(q, QColor(1, 2, 3, 255));
    EXPECT_EQ(JzColorToQColor(JzColor(1, 2, 3)), q);

    double fractions[3];
    JzColor(255, 0, 51).GetRGBFractions(fractions);
    EXPECT_DOUBLE_EQ(fractions[0], 1.0);
    EXPECT_DOUBLE_EQ(fractions[2], 0.2);

    unsigned char bytes[4];
    // Even without a conversion the components are cut to their low byte, 300 to 44. The fourth
    // byte is the stored 9, although RGB does not count it.
    Make(kRGB, 300, 1, 2, 9).GetComponentBytes(kRGB, bytes); // own space: no conversion
    EXPECT_EQ(bytes[0], 44);
    EXPECT_EQ(bytes[3], 9);
    int const before = StandaloneLikeConverter::calls;
    Make(kRGB, 30, 60, 91, 0).GetComponentBytes(kGray, bytes);
    EXPECT_EQ(StandaloneLikeConverter::calls, before + 1);
    EXPECT_EQ(bytes[0], 60);
    // The test converter writes the grey into its four targets, so the fourth byte holds 60 as
    // well, not the 0 of the source.
    EXPECT_EQ(bytes[3], 60);
}

TEST_F(ConvertingColour, MakeContrasting)
{
    struct Case
    {
        char const* name;
        int r, g, b;
        int er, eg, eb;
    };
    // Inverting a middle grey would hardly change it: 128 would become 127. When the three
    // components lie within 103 to 153 they are therefore moved by 100 instead, up for the darker
    // rows and down for the brighter one. A single component outside, such as 154, is enough for
    // inversion: 255 - 154 = 101.
    Case const cases[] = {
        {"black gives white", 0, 0, 0, 255, 255, 255},
        {"dark middle grey moves up", 110, 110, 110, 210, 210, 210},
        {"light middle grey moves down", 140, 130, 120, 40, 30, 20},
        {"saturated colour is inverted", 200, 100, 50, 55, 155, 205},
        {"edge of the middle band moves", 153, 103, 103, 253, 203, 203},
        {"just outside the band inverts", 154, 128, 128, 101, 127, 127},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        JzColor colour(c.r, c.g, c.b);
        colour.MakeContrasting();
        ExpectComponents(colour, kRGB, c.er, c.eg, c.eb, 0);
    }
    JzColor ink = Make(kCMYK, 255, 255, 255, 0); // black ink becomes RGB white
    ink.MakeContrasting();
    ExpectComponents(ink, kRGB, 255, 255, 255, 0);
}

TEST(JzColorWithoutConverter, ConvertsOnlyWithinItsOwnSpace)
{
    // A converter left behind by an earlier test would make the expectations below meaningless, so
    // the test stops here if the hook is set.
    ASSERT_EQ(JzColorConversionHook, nullptr);
    Pixel<unsigned char> rgb(PixelOrganization(ColorSpace::RGB, 3, false));
    JzColor(5, 6, 7).ToPixel(rgb);
    EXPECT_EQ(rgb[0], 5);
    EXPECT_EQ(rgb[2], 7);
    // Starting from 9 shows that GetRGB does write its results: with no converter for CMYK they
    // become 0 and are not left as they were.
    unsigned char r = 9, g = 9, b = 9;
    Make(kCMYK, 1, 2, 3, 4).GetRGB(r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
}

} // namespace
