/*
 * Checks the colour conversions in double and float by comparing them with known values, by
 * converting forward and back, and by feeding them input outside the normal range. Most round
 * trips run over the grid from ColourSweep and measure the largest channel error with MaxDiff,
 * with wider tolerances for float. Overloads taking separate channel pointers are expected to
 * equal the array forms exactly. The last tests work on Pixel objects with alpha first or last,
 * using samples on a 0 to 255 scale instead of 0 to 1.
 */
#include "imaging/color/ColorConversion.h"
#include "imaging/core/Image.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Upper limit, itself excluded, of the LCh hue, which is in radians. HSV and HSL hues count whole
// turns instead, so red is 0 and blue is 2/3.
constexpr double kTwoPi = 6.283185307179586;

struct Rgb
{
    double r, g, b;
};

// Every colour of a 9 x 9 x 9 grid over [0, 1]^3: corners, edges, greys and the inside.
std::vector<Rgb> ColourSweep()
{
    // Eighths are exact in both float and double, so the narrowing casts in the sweeps add no
    // error. The grid holds 9 * 9 * 9 = 729 colours.
    std::vector<Rgb> colours;
    for (int r = 0; r <= 8; ++r)
        for (int g = 0; g <= 8; ++g)
            for (int b = 0; b <= 8; ++b)
                colours.push_back({r / 8.0, g / 8.0, b / 8.0});
    return colours;
}

// Gives the largest absolute difference over the first n channels. n defaults to 3, so
// four-channel CMYK values must pass 4 or the last channel is left out.
double MaxDiff(double const* a, double const* b, int n = 3)
{
    double m = 0;
    for (int i = 0; i < n; ++i)
        m = std::fmax(m, std::fabs(a[i] - b[i]));
    return m;
}

double MaxDiff(float const* a, float const* b, int n = 3)
{
    double m = 0;
    // Both values are widened before the subtraction, so the difference is not rounded to float.
    for (int i = 0; i < n; ++i)
        m = std::fmax(m, std::fabs(double(a[i]) - double(b[i])));
    return m;
}

// Needed beside MaxDiff: std::fmax returns its other argument when one is NaN, so a NaN channel
// would leave the maximum unchanged.
bool AllFinite(double const* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Passed as the matrix to the sRGB functions, these leave the channels unmixed, so a test sees the
// transfer curve alone.
const double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const float kIdentityF[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// ---- XYZ and the sRGB transfer ---------------------------------------------------------

TEST(ColourXYZ, MatricesAndClamping)
{
    double const white[3] = {1, 1, 1};
    double xyz[3];
    RGBToXYZ(white, xyz);
    // The D65 rows sum to 0.950456, 1.0 and 1.088754; the last is clamped.
    EXPECT_NEAR(xyz[0], 0.950456, 1e-12);
    EXPECT_NEAR(xyz[1], 1.0, 1e-12);
    // Exact equality is right here because the clamp stores 1 itself, while the two sums above
    // carry rounding.
    EXPECT_EQ(xyz[2], 1.0);

    // The inverse matrix takes each primary's XYZ back to that primary.
    double const primaries[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (auto const& primary : primaries)
    {
        double x[3], back[3];
        RGBToXYZ(primary, x);
        XYZToRGB(x, back);
        // The tolerance is far wider than double rounding because the two matrices are inverse to
        // each other only to about this precision.
        EXPECT_LT(MaxDiff(back, primary), 2e-5);
    }

    // Float and component forms follow the same steps.
    float const rf[3] = {0.25f, 0.5f, 0.75f};
    // These three values are exact in float, so the float and double calls start from the same
    // colour and differ only through their arithmetic.
    double const rd[3] = {0.25, 0.5, 0.75};
    float xf[3], xc[3];
    double xd[3], xdc[3];
    RGBToXYZ(rf, xf);
    RGBToXYZ(rd, xd);
    RGBToXYZ(&rf[0], &rf[1], &rf[2], &xc[0], &xc[1], &xc[2]);
    RGBToXYZ(&rd[0], &rd[1], &rd[2], &xdc[0], &xdc[1], &xdc[2]);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(xf[i], xc[i]);
        EXPECT_EQ(xd[i], xdc[i]);
        EXPECT_NEAR(xf[i], xd[i], 1e-6);
    }
    float bf[3], bc[3];
    XYZToRGB(xf, bf);
    XYZToRGB(&xf[0], &xf[1], &xf[2], &bc[0], &bc[1], &bc[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bf[i], bc[i]);
    // Compares with the original RGB, so it covers both directions of the float path, whereas the
    // loop above only shows that the two call forms agree.
    EXPECT_LT(MaxDiff(bf, rf), 1e-4);

    // Out-of-range input is clamped on the way out.
    double const over[3] = {-1, 2, 0.5};
    RGBToXYZ(over, xyz);
    for (double v : xyz)
        EXPECT_TRUE(v >= 0 && v <= 1);
}

TEST(ColourXYZ, SRGBDecodeBranches)
{
    struct Case
    {
        const char* name;
        double encoded, linear;
    };
    // The threshold 0.04045 belongs to the linear branch. At 0.0405 the expected value comes from
    // the power formula, so the two middle cases stand on either side of the switch.
    const Case cases[] = {
        {"black", 0.0, 0.0},
        {"the branch point stays linear", 0.04045, 0.04045 / 12.92},
        {"just above takes the power", 0.0405, std::pow((0.0405 + 0.055) / 1.055, 2.4)},
        {"mid grey", 0.5, std::pow(0.555 / 1.055, 2.4)},
        {"white", 1.0, 1.0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All three channels are equal and the matrix is the identity, so checking out[0] is
        // enough.
        double const in[3] = {c.encoded, c.encoded, c.encoded};
        double out[3];
        SRGBToXYZ(in, out, kIdentity);
        EXPECT_NEAR(out[0], c.linear, 1e-15);
        float const inf[3] = {float(c.encoded), float(c.encoded), float(c.encoded)};
        float outf[3];
        SRGBToXYZ(inf, outf, kIdentityF);
        EXPECT_NEAR(outf[0], c.linear, 1e-6);
    }
    double const edge[3] = {0.04045, 0.04045, 0.04045};
    double lin[3];
    SRGBToXYZ(edge, lin, kIdentity);
    // 0.04045 / 12.92 is about 0.0031308, the linear value at which encoding changes branch, so
    // both directions switch at the same colour.
    EXPECT_NEAR(lin[0], 0.0031308, 1e-7);

    // Encoding undoes decoding over the whole range, on both sides of both branch points.
    for (int i = 0; i <= 1000; ++i)
    {
        // Steps of 0.001 pass the branch point between i = 40 (0.040, linear) and i = 41 (0.041,
        // power).
        double const c = i / 1000.0;
        double const in[3] = {c, c, c};
        double linear[3], back[3];
        SRGBToXYZ(in, linear, kIdentity);
        XYZToSRGB(linear, back, kIdentity);
        EXPECT_NEAR(back[0], c, 1e-12) << "c = " << c;
        float const inf[3] = {float(c), float(c), float(c)};
        float linearf[3], backf[3];
        SRGBToXYZ(inf, linearf, kIdentityF);
        XYZToSRGB(linearf, backf, kIdentityF);
        EXPECT_NEAR(backf[0], c, 2e-6) << "c = " << c;
    }
}

// ---- Lab -------------------------------------------------------------------------------

TEST(ColourLab, WhiteAndBlack)
{
    // Relative to X = Y = Z = 1, RGB white is not neutral: X and Z of the D50 white are below 1.
    const double expectA = (std::pow(0.96422, 1.0 / 3.0) - 1.0) * 500.0;
    const double expectB = (1.0 - std::pow(0.8252100, 1.0 / 3.0)) * 200.0;
    // Checks the derived expectations against rounded literals first, so that a slip in the
    // formulas above stops the test before they are used.
    ASSERT_NEAR(expectA, -6.04, 0.005);
    ASSERT_NEAR(expectB, 12.41, 0.005);

    double const white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
    double lab[3], rgb[3];
    RGBToLab(white, lab);
    EXPECT_NEAR(lab[0], 100.0, 1e-9);
    EXPECT_NEAR(lab[1], expectA, 1e-6);
    EXPECT_NEAR(lab[2], expectB, 1e-6);
    // Uses the Lab value just computed, so the tint of white has to cancel on the way back.
    LabToRGB(lab, rgb);
    EXPECT_LT(MaxDiff(rgb, white), 1e-6);

    RGBToLab(black, lab);
    EXPECT_LT(MaxDiff(lab, black), 1e-12);
    LabToRGB(lab, rgb);
    EXPECT_LT(MaxDiff(rgb, black), 1e-12);

    float const whiteF[3] = {1, 1, 1}, blackF[3] = {0, 0, 0};
    float labF[3], rgbF[3];
    RGBToLab(whiteF, labF);
    EXPECT_NEAR(labF[0], 100.0, 1e-4);
    EXPECT_NEAR(labF[1], expectA, 1e-3);
    EXPECT_NEAR(labF[2], expectB, 1e-3);
    LabToRGB(labF, rgbF);
    EXPECT_LT(MaxDiff(rgbF, whiteF), 1e-5);
    RGBToLab(blackF, labF);
    EXPECT_LT(MaxDiff(labF, blackF), 1e-5);
}

TEST(ColourLab, RoundTripAndRanges)
{
    for (Rgb const& c : ColourSweep())
    {
        SCOPED_TRACE(::testing::Message() << "rgb " << c.r << ", " << c.g << ", " << c.b);
        double const rgb[3] = {c.r, c.g, c.b};
        double lab[3], back[3];
        RGBToLab(rgb, lab);
        EXPECT_TRUE(lab[0] >= 0 && lab[0] <= 100);
        LabToRGB(lab, back);
        EXPECT_LT(MaxDiff(back, rgb), 1e-5);

        float const rgbF[3] = {float(c.r), float(c.g), float(c.b)};
        float labF[3], backF[3];
        RGBToLab(rgbF, labF);
        // Ties the float path to the double one directly. Its own round trip below could still
        // pass if both float directions shared the same error.
        EXPECT_NEAR(labF[0], lab[0], 2e-3) << "float L follows the double one";
        LabToRGB(labF, backF);
        EXPECT_LT(MaxDiff(backF, rgbF), 1e-3);
    }

    // Any Lab, also far outside the gamut, gives channels in [0, 1].
    for (double L : {-20.0, 0.0, 5.0, 50.0, 100.0, 130.0})
        for (double a : {-300.0, -40.0, 0.0, 60.0, 300.0})
            for (double b : {-300.0, -25.0, 0.0, 80.0, 300.0})
            {
                // These are 6 * 5 * 5 = 150 combinations, including lightness below 0 and above
                // 100. Only the range of the result is checked, since such colours have no exact
                // RGB equivalent.
                double const lab[3] = {L, a, b};
                double rgb[3];
                LabToRGB(lab, rgb);
                for (double v : rgb)
                    EXPECT_TRUE(v >= 0 && v <= 1) << L << " " << a << " " << b;
                float const labF[3] = {float(L), float(a), float(b)};
                float rgbF[3];
                LabToRGB(labF, rgbF);
                for (float v : rgbF)
                    EXPECT_TRUE(v >= 0 && v <= 1) << L << " " << a << " " << b;
            }
}

TEST(ColourLab, EightBitFormIsTheFloatFormToTheBit)
{
    // The table path must give the float path's very bits: the clustering compares Lab values
    // for equality, so one ulp apart splits a flat patch. Every byte goes through every channel
    // (each beside values below and above the linear part of the decode), then random colours.
    auto expectSame = [](unsigned char const* bytes)
    {
        // The division is done in float to form the input of the reference path. Dividing in
        // double and narrowing afterwards would be a different calculation, and this test compares
        // bits.
        float const unit[3] = {float(bytes[0]) / 255.0f, float(bytes[1]) / 255.0f, float(bytes[2]) / 255.0f};
        float expected[3], got[3];
        RGBToLab(unit, expected);
        RGB8ToLab(bytes, got);
        // memcmp compares the representation, so it also tells 0.0 from -0.0, which == would treat
        // as equal.
        EXPECT_EQ(std::memcmp(expected, got, sizeof(got)), 0)
            << "rgb " << int(bytes[0]) << ", " << int(bytes[1]) << ", " << int(bytes[2]) << ": L " << got[0]
            << " vs " << expected[0];
    };
    for (int v = 0; v < 256; ++v)
        for (int channel = 0; channel < 3; ++channel)
            for (unsigned char other : {0, 7, 128, 255})
            {
                unsigned char bytes[3] = {other, other, other};
                bytes[channel] = static_cast<unsigned char>(v);
                expectSame(bytes);
            }
    // The fixed seed gives the same colours on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(20261220u);
    // The distribution is over int because the standard does not allow character types as its
    // result type, hence the casts below.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 20000; ++i)
    {
        unsigned char const bytes[3] = {static_cast<unsigned char>(byte(random)),
                                        static_cast<unsigned char>(byte(random)),
                                        static_cast<unsigned char>(byte(random))};
        expectSame(bytes);
    }
}

TEST(ColourLab, ExplicitWhitePoint)
{
    double const d50[3] = {0.96422, 1.0, 0.82521};
    double lab[3], xyz[3];
    // A colour equal to its own white point has all three ratios equal to 1, which gives L = 100
    // and a = b = 0.
    XYZToLab(d50, lab, d50);
    EXPECT_NEAR(lab[0], 100, 1e-12);
    EXPECT_NEAR(lab[1], 0, 1e-12);
    EXPECT_NEAR(lab[2], 0, 1e-12);

    // The third sample is dark enough to fall on the linear segment of the Lab curve; the others
    // use the cube root.
    double const samples[][3] = {{0.2, 0.3, 0.1}, {0.5, 0.4, 0.7}, {0.001, 0.002, 0.003}, {0.9, 0.95, 0.8}};
    for (auto const& s : samples)
    {
        XYZToLab(s, lab, d50);
        // The way back must use the same white point, because it multiplies by what XYZToLab
        // divided by.
        LabToXYZ(lab, xyz, d50);
        EXPECT_LT(MaxDiff(xyz, s), 1e-12);
        float const sf[3] = {float(s[0]), float(s[1]), float(s[2])};
        float const wf[3] = {float(d50[0]), float(d50[1]), float(d50[2])};
        float labF[3], xyzF[3];
        XYZToLab(sf, labF, wf);
        LabToXYZ(labF, xyzF, wf);
        EXPECT_LT(MaxDiff(xyzF, sf), 1e-5);
    }
    // The scaled result is clamped.
    double const bright[3] = {100, 50, 50};
    LabToXYZ(bright, xyz, d50);
    for (double v : xyz)
        EXPECT_TRUE(v >= 0 && v <= 1);
}

// ---- Luv and LCh -----------------------------------------------------------------------

TEST(ColourLuv, BlackAndZeroLightnessAreDefined)
{
    double const black[3] = {0, 0, 0};
    double luv[3], xyz[3], rgb[3];
    // Luv chromaticity divides by X + 15Y + 3Z, which is 0 for black, so this input needs its own
    // path to avoid NaN.
    XYZToLuv(black, luv);
    EXPECT_TRUE(AllFinite(luv, 3));
    EXPECT_EQ(luv[0], 0.0);
    EXPECT_EQ(luv[1], 0.0);
    EXPECT_EQ(luv[2], 0.0);
    RGBToLuv(black, luv);
    EXPECT_TRUE(AllFinite(luv, 3));
    EXPECT_LT(MaxDiff(luv, black), 1e-12);

    // The inverse divides by a multiple of L. At L = 0 the result has to be black whatever u and v
    // hold, including values no real colour would give.
    for (double u : {0.0, -50.0, 80.0})
        for (double v : {0.0, 33.0, -70.0})
        {
            SCOPED_TRACE(::testing::Message() << "u " << u << " v " << v);
            double const zero[3] = {0.0, u, v};
            LuvToXYZ(zero, xyz);
            EXPECT_TRUE(AllFinite(xyz, 3));
            EXPECT_LT(MaxDiff(xyz, black), 1e-12);
            LuvToRGB(zero, rgb);
            EXPECT_TRUE(AllFinite(rgb, 3));
            EXPECT_LT(MaxDiff(rgb, black), 1e-12);
        }

    // The reference white X = Y = Z = 1 is neutral.
    double const unit[3] = {1, 1, 1};
    XYZToLuv(unit, luv);
    EXPECT_NEAR(luv[0], 100, 1e-12);
    EXPECT_NEAR(luv[1], 0, 1e-12);
    EXPECT_NEAR(luv[2], 0, 1e-12);
}

TEST(ColourLuv, RoundTrips)
{
    // XYZ -> Luv -> XYZ over a sweep (Y > 0: with L = 0 the chromaticity is lost by design).
    for (int i = 0; i <= 8; ++i)
        for (int j = 1; j <= 8; ++j)
            for (int k = 0; k <= 8; ++k)
            {
                double const xyz[3] = {i / 8.0, j / 8.0, k / 8.0};
                double luv[3], back[3];
                XYZToLuv(xyz, luv);
                LuvToXYZ(luv, back);
                EXPECT_LT(MaxDiff(back, xyz), 1e-9) << xyz[0] << " " << xyz[1] << " " << xyz[2];
            }
    // RGB -> Luv -> RGB for the colours whose XYZ is not clamped on the way in.
    int checked = 0;
    for (Rgb const& c : ColourSweep())
    {
        // Recomputes Z without the clamp. White reaches 1.088754, which RGBToXYZ cuts to 1, and
        // the lost part cannot be recovered on the way back.
        const double z = kD65RGBToXYZ[2][0] * c.r + kD65RGBToXYZ[2][1] * c.g + kD65RGBToXYZ[2][2] * c.b;
        if (z > 1.0)
            continue;
        double const rgb[3] = {c.r, c.g, c.b};
        double luv[3], back[3];
        RGBToLuv(rgb, luv);
        LuvToRGB(luv, back);
        EXPECT_LT(MaxDiff(back, rgb), 2e-5) << c.r << " " << c.g << " " << c.b;
        ++checked;
    }
    // Makes sure the skip above leaves most of the 729 colours tested, so the loop cannot pass by
    // checking almost nothing.
    EXPECT_GT(checked, 600);
}

TEST(ColourLCh, PolarFormRoundTripAndHueRange)
{
    double lch[3], lab[3];
    double const neutral[3] = {50, 0, 0};
    LabToLCh(neutral, lch);
    // A neutral colour has no direction in the a, b plane, so its hue is fixed at 0.
    EXPECT_EQ(lch[1], 0.0);
    EXPECT_EQ(lch[2], 0.0);

    // A hue just below a full turn is kept below 2 pi.
    double const nearlyFull[3] = {50, 10, -1e-300};
    LabToLCh(nearlyFull, lch);
    EXPECT_LT(lch[2], kTwoPi);
    EXPECT_GE(lch[2], 0.0);

    // 17 values on each axis cover all four quadrants, both axes and the neutral point a = b = 0.
    for (double a = -120; a <= 120; a += 15)
        for (double b = -120; b <= 120; b += 15)
        {
            double const in[3] = {60, a, b};
            LabToLCh(in, lch);
            EXPECT_NEAR(lch[1], std::hypot(a, b), 1e-9);
            EXPECT_TRUE(lch[2] >= 0 && lch[2] < kTwoPi);
            LChToLab(lch, lab);
            EXPECT_TRUE(AllFinite(lab, 3));
            // Compares with the input, so L = 60 must also pass through both directions unchanged.
            EXPECT_LT(MaxDiff(lab, in), 1e-6) << "a " << a << " b " << b;
        }
}

// ---- HSV and HSL -----------------------------------------------------------------------

TEST(ColourHSV, KnownValues)
{
    struct Case
    {
        const char* name;
        double rgb[3];
        double hsv[3];
    };
    // For dark rose the maximum is red, 0.5, and the spread is 0.25. The hue is (0.25 - 0.375) /
    // 0.25 / 6 = -1/12, which wraps to 11/12; saturation is 0.25 / 0.5 = 0.5.
    const Case cases[] = {
        {"black", {0, 0, 0}, {0, 0, 0}},
        {"grey", {0.4, 0.4, 0.4}, {0, 0, 0.4}},
        {"red", {1, 0, 0}, {0, 1, 1}},
        {"yellow", {1, 1, 0}, {1.0 / 6, 1, 1}},
        {"blue", {0, 0, 1}, {2.0 / 3, 1, 1}},
        {"magenta", {1, 0, 1}, {5.0 / 6, 1, 1}},
        {"dark rose (negative hue wraps)", {0.5, 0.25, 0.375}, {1 - 1.0 / 12, 0.5, 0.5}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        double hsv[3];
        RGBToHSV(c.rgb, hsv);
        EXPECT_LT(MaxDiff(hsv, c.hsv), 1e-15);
        float const rgbF[3] = {float(c.rgb[0]), float(c.rgb[1]), float(c.rgb[2])};
        // The separate h, s and v receive the component form, which must match the array form
        // exactly, not just closely.
        float hsvF[3], h, s, v;
        RGBToHSV(rgbF, hsvF);
        RGBToHSV(&rgbF[0], &rgbF[1], &rgbF[2], &h, &s, &v);
        EXPECT_EQ(hsvF[0], h);
        EXPECT_EQ(hsvF[1], s);
        EXPECT_EQ(hsvF[2], v);
        EXPECT_NEAR(hsvF[0], c.hsv[0], 1e-6);
    }
}

TEST(ColourHSV, RoundTripSweep)
{
    for (Rgb const& c : ColourSweep())
    {
        SCOPED_TRACE(::testing::Message() << "rgb " << c.r << ", " << c.g << ", " << c.b);
        double const rgb[3] = {c.r, c.g, c.b};
        double hsv[3], back[3];
        RGBToHSV(rgb, hsv);
        // Checked before converting back, because HSVToRGB wraps its hue and would hide a value
        // outside the turn.
        EXPECT_TRUE(hsv[0] >= 0 && hsv[0] <= 1);
        HSVToRGB(hsv, back);
        EXPECT_LT(MaxDiff(back, rgb), 1e-12);

        double r, g, b;
        HSVToRGB(&hsv[0], &hsv[1], &hsv[2], &r, &g, &b);
        EXPECT_EQ(r, back[0]);
        EXPECT_EQ(g, back[1]);
        EXPECT_EQ(b, back[2]);

        float const rgbF[3] = {float(c.r), float(c.g), float(c.b)};
        float hsvF[3], backF[3];
        RGBToHSV(rgbF, hsvF);
        HSVToRGB(hsvF, backF);
        EXPECT_LT(MaxDiff(backF, rgbF), 1e-6);
    }
}

TEST(ColourHSV, HueOutsideTheTurnIsWrappedAndAlwaysWritten)
{
    struct Case
    {
        const char* name;
        double hue;
        double sameAs;
    };
    // The tiny negative hue is the delicate case: -1e-18 + 1 rounds to exactly 1.0, so one wrap
    // lands on a full turn, which must still be treated as hue 0.
    const Case cases[] = {
        {"a full turn is red", 1.0, 0.0},     {"jittered past the end", 1.2, 0.2},
        {"two turns and a bit", 2.55, 0.55},  {"jittered below zero", -0.25, 0.75},
        {"a tiny negative hue", -1e-18, 0.0}, {"more than a turn below", -1.4, 0.6},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        double const hsv[3] = {c.hue, 0.8, 0.9}, ref[3] = {c.sameAs, 0.8, 0.9};
        // -7 is not a possible channel value, so a channel that the conversion failed to write is
        // caught by the range check below.
        double rgb[3] = {-7, -7, -7}, expected[3];
        HSVToRGB(hsv, rgb);
        HSVToRGB(ref, expected);
        EXPECT_LT(MaxDiff(rgb, expected), 1e-12);
        for (double v : rgb)
            EXPECT_TRUE(v >= 0 && v <= 1);

        float const hsvF[3] = {float(c.hue), 0.8f, 0.9f}, refF[3] = {float(c.sameAs), 0.8f, 0.9f};
        float rgbF[3] = {-7, -7, -7}, expectedF[3];
        HSVToRGB(hsvF, rgbF);
        HSVToRGB(refF, expectedF);
        EXPECT_LT(MaxDiff(rgbF, expectedF), 1e-5);
    }
    // A non-finite hue still writes a colour (that of hue 0).
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        double const hsv[3] = {bad, 1, 1};
        double rgb[3] = {-7, -7, -7};
        HSVToRGB(hsv, rgb);
        EXPECT_EQ(rgb[0], 1.0);
        EXPECT_EQ(rgb[1], 0.0);
        EXPECT_EQ(rgb[2], 0.0);
    }
}

TEST(ColourHSL, KnownValuesAndRoundTrip)
{
    struct Case
    {
        const char* name;
        double rgb[3];
        double hsl[3];
    };
    // For pale blue the extremes are 1 and 0.5, so lightness is 0.75 and saturation is 0.5 / (2 -
    // 1.5) = 1. For dark green lightness is 0.25 and saturation 0.5 / 0.5 = 1.
    const Case cases[] = {
        {"black", {0, 0, 0}, {0, 0, 0}},
        {"white", {1, 1, 1}, {0, 0, 1}},
        {"red", {1, 0, 0}, {0, 1, 0.5}},
        {"dark green", {0, 0.5, 0}, {1.0 / 3, 1, 0.25}},
        {"pale blue", {0.5, 0.5, 1}, {2.0 / 3, 1, 0.75}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        double hsl[3], rgb[3];
        RGBToHSL(c.rgb, hsl);
        EXPECT_LT(MaxDiff(hsl, c.hsl), 1e-15);
        // Starts from the table value, not from the computed hsl, so each direction is checked on
        // its own and errors cannot cancel.
        HSLToRGB(c.hsl, rgb);
        EXPECT_LT(MaxDiff(rgb, c.rgb), 1e-15);
    }
    for (Rgb const& c : ColourSweep())
    {
        SCOPED_TRACE(::testing::Message() << "rgb " << c.r << ", " << c.g << ", " << c.b);
        double const rgb[3] = {c.r, c.g, c.b};
        double hsl[3], back[3];
        RGBToHSL(rgb, hsl);
        HSLToRGB(hsl, back);
        EXPECT_LT(MaxDiff(back, rgb), 1e-12);
        float const rgbF[3] = {float(c.r), float(c.g), float(c.b)};
        float hslF[3], backF[3];
        RGBToHSL(rgbF, hslF);
        HSLToRGB(hslF, backF);
        EXPECT_LT(MaxDiff(backF, rgbF), 1e-6);
    }
    // One channel: the ramp up, the plateau, the ramp down and the floor, with offsets a turn out.
    EXPECT_DOUBLE_EQ(HueToRGB(0.2, 0.8, 0.1), 0.1 * 0.6 * 6 + 0.2);
    EXPECT_DOUBLE_EQ(HueToRGB(0.2, 0.8, 0.3), 0.8);
    EXPECT_DOUBLE_EQ(HueToRGB(0.2, 0.8, 0.6), (2.0 / 3 - 0.6) * 0.6 * 6 + 0.2);
    EXPECT_DOUBLE_EQ(HueToRGB(0.2, 0.8, 0.9), 0.2);
    // -0.7 + 1 = 0.3 and 1.1 - 1 = 0.1, so both offsets land on hues tested above. The sums round,
    // which is why the comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(HueToRGB(0.2, 0.8, -0.7), HueToRGB(0.2, 0.8, 0.3));
    EXPECT_DOUBLE_EQ(HueToRGB(0.2, 0.8, 1.1), HueToRGB(0.2, 0.8, 0.1));
    EXPECT_NEAR(HueToRGB(0.2f, 0.8f, 1.1f), HueToRGB(0.2, 0.8, 0.1), 1e-6);
}

// ---- CMYK ------------------------------------------------------------------------------

TEST(ColourCMYK, BlackIsPureKAndRoundTrip)
{
    double const black[3] = {0, 0, 0};
    double cmyk[4], rgb[3];
    // With K = 1 the other inks would be 0 / 0, so black must be handled separately. The finite
    // check is an ASSERT because the comparisons after it mean nothing on NaN.
    RGBToCMYK(black, cmyk);
    ASSERT_TRUE(AllFinite(cmyk, 4));
    EXPECT_EQ(cmyk[0], 0.0);
    EXPECT_EQ(cmyk[1], 0.0);
    EXPECT_EQ(cmyk[2], 0.0);
    EXPECT_EQ(cmyk[3], 1.0);
    CMYKToRGB(cmyk, rgb);
    EXPECT_LT(MaxDiff(rgb, black), 1e-15);

    double const red[3] = {1, 0, 0};
    RGBToCMYK(red, cmyk);
    double const expectRed[4] = {0, 1, 1, 0};
    EXPECT_LT(MaxDiff(cmyk, expectRed, 4), 1e-15);

    for (Rgb const& c : ColourSweep())
    {
        SCOPED_TRACE(::testing::Message() << "rgb " << c.r << ", " << c.g << ", " << c.b);
        double const in[3] = {c.r, c.g, c.b};
        RGBToCMYK(in, cmyk);
        ASSERT_TRUE(AllFinite(cmyk, 4));
        // The upper limit leaves room for rounding in the division by 1 - K.
        for (double v : cmyk)
            EXPECT_TRUE(v >= 0 && v <= 1 + 1e-15);
        CMYKToRGB(cmyk, rgb);
        EXPECT_LT(MaxDiff(rgb, in), 1e-12);
    }
    // CMYK to RGB clamps the ink sum.
    double const heavy[4] = {1.5, 0.5, -1, 0.5};
    CMYKToRGB(heavy, rgb);
    EXPECT_EQ(rgb[0], 0.0);
    EXPECT_DOUBLE_EQ(rgb[1], 0.25);
    EXPECT_EQ(rgb[2], 1.0);
}

// ---- Pixel operations ------------------------------------------------------------------

Pixel<double> RgbaPixel(bool alphaFirst, double r, double g, double b, double a)
{
    Pixel<double> p(PixelOrganization(ColorSpace::RGB, 3, true, true, !alphaFirst));
    double* c = p.samples + p.ColorStart();
    c[0] = r, c[1] = g, c[2] = b;
    p.samples[p.AlphaIndex()] = a;
    return p;
}

TEST(ColourPixels, ContrastingBlackOrWhite)
{
    struct Case
    {
        const char* name;
        double r, g, b;
        double expected;
    };
    // The lightness test is max(R, min(G, B)) > 127.
    const Case cases[] = {
        {"white gets black", 255, 255, 255, 0},    {"black gets white", 0, 0, 0, 255},
        {"bright red gets black", 200, 0, 0, 0},   {"cyan gets black", 0, 200, 200, 0},
        {"pure green gets white", 0, 255, 0, 255}, {"exactly 127 gets white", 127, 127, 127, 255},
        {"128 gets black", 128, 0, 0, 0},
    };
    for (bool alphaFirst : {false, true})
        for (Case const& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.name << (alphaFirst ? ", alpha first" : ", alpha last"));
            // The two alphas differ, 17 against 99, so copying the source's alpha would be
            // noticed.
            Pixel<double> const source = RgbaPixel(alphaFirst, c.r, c.g, c.b, 17);
            Pixel<double> destination = RgbaPixel(alphaFirst, 1, 2, 3, 99);
            ContrastingBlackOrWhite(source, destination);
            double const* d = destination.samples + destination.ColorStart();
            EXPECT_EQ(d[0], c.expected);
            EXPECT_EQ(d[1], c.expected);
            EXPECT_EQ(d[2], c.expected);
            EXPECT_EQ(destination.samples[destination.AlphaIndex()], 99.0) << "alpha is not touched";
        }
}

TEST(ColourPixels, ComplementColorAndMakeOpaque)
{
    for (bool alphaFirst : {false, true})
    {
        SCOPED_TRACE(alphaFirst ? "alpha first" : "alpha last");
        Pixel<double> const source = RgbaPixel(alphaFirst, 10, 100, 255, 40);
        Pixel<double> destination = RgbaPixel(alphaFirst, 0, 0, 0, 200);
        ComplementColor(source, destination);
        // Stays valid for the in-place call further down, since it points into the destination's
        // own samples.
        double const* d = destination.samples + destination.ColorStart();
        EXPECT_EQ(d[0], 245.0);
        EXPECT_EQ(d[1], 155.0);
        EXPECT_EQ(d[2], 0.0);
        EXPECT_EQ(destination.samples[destination.AlphaIndex()], 200.0);

        // Complementing twice gives the colour back, in place too.
        ComplementColor(destination, destination);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(d[i], source.samples[source.ColorStart() + i]);

        Pixel<unsigned char> p8(PixelOrganization(ColorSpace::RGB, 3, true, true, !alphaFirst));
        Pixel<unsigned short> p16(PixelOrganization(ColorSpace::RGB, 3, true, true, !alphaFirst));
        for (int i = 0; i < 4; ++i)
            p8.samples[i] = 7, p16.samples[i] = 7;
        MakeOpaque(p8);
        MakeOpaque(p16);
        EXPECT_EQ(p8.samples[p8.AlphaIndex()], 255);
        EXPECT_EQ(p16.samples[p16.AlphaIndex()], 32768) << "16-bit full is 32768, not 65535";
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(p8.samples[p8.ColorStart() + i], 7);
            EXPECT_EQ(p16.samples[p16.ColorStart() + i], 7);
        }
    }
    Pixel<unsigned short> opaque(PixelOrganization(ColorSpace::RGB, 3, false));
    // Fills the whole sample storage, not just the three channels in use, so a write to an unused
    // slot is detected too.
    for (int i = 0; i < Pixel<unsigned short>::kMaxSamples; ++i)
        opaque.samples[i] = 7;
    MakeOpaque(opaque);
    for (int i = 0; i < Pixel<unsigned short>::kMaxSamples; ++i)
        EXPECT_EQ(opaque.samples[i], 7) << "no alpha";
}

} // namespace
