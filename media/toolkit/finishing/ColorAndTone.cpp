/*
 * Adjusts the warmth, saturation, contrast and brightness of RGB images in place, and the
 * brightness and contrast of single-channel ones. For colour, the controls are first turned into
 * one set of constants that the rows only read; a row function specialised for the contrast kind,
 * brightness and alpha is then picked once and run over strips of rows. Each pixel is tinted and
 * split into luminance and colour differences; the curves bend the luminance, and the scaled
 * differences are added back. Since a result depends on its pixel alone, repeated colours are
 * answered from the previous pixel or from a memo held per strip.
 */
#include "media/toolkit/finishing/ColorAndTone.h"

#include "imaging/color/ColorConversion.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "media/toolkit/analysis/StripRows.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace
{

// The ten-digit value the curves were tuned with, not the full-precision pi.
constexpr double kPi = 3.141592654;
// The single-precision value of 0.2, widened.
constexpr double kBrightnessStep = 0.20000000298023224;

constexpr double kCoolHue = 0.531;
constexpr double kWarmHue = 0.097;
constexpr double kReferenceSaturation = 0.25;
constexpr double kTintSaturation = 0.4;

inline double Clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// Truncates rather than rounds: 0.5 becomes 127 in 8 bits and 16384 in 16 bits. The negative case
// returns early because converting a negative double to an unsigned type is undefined.
template <class T> inline T ToSample(double v)
{
    if (v < 0.0)
        return T(0);
    return static_cast<T>(std::min(v, 1.0) * FullScaleOf<T, double>());
}

/// B(x) = m / (1 - x - k) + k; absent when the control is (nearly) 0.
struct BrightnessCurveConstants
{
    // Must be tested before calling the operator: with k and m left at 0 the curve would return 0
    // for every x below 1, turning the image black.
    bool present = false;
    double k = 0.0;
    double m = 0.0;

    explicit BrightnessCurveConstants(double b)
    {
        double const d = b * kBrightnessStep;
        double const lo = 0.5 - d;
        double const hi = 0.5 + d;
        double const r = hi - lo;
        // r equals 0.4 x b and divides below, so a b within about 0.000025 of zero counts as no
        // brightness change.
        if (std::fabs(r) < 1e-5)
            return;
        present = true;
        // These make the curve pass through (0, 0), (lo, hi) and (1, 1). For b = 1: lo = 0.3, hi =
        // 0.7, r = 0.4, so k = 0.49 / 0.4 = 1.225 and m = 0.225 x 1.225 = 0.2756; then B(0.3) =
        // 0.2756 / -0.525 + 1.225 = 0.7. The pole lies at x = 1 - k, here -0.225, and at 1.225 for
        // b = -1, which is why callers clamp x to [0, 1] first.
        k = (1.0 - lo) * hi / r;
        m = (k - 1.0) * k;
    }
    double operator()(double x) const { return Clamp01(m / (1.0 - x - k) + k); }
};

enum ContrastKind
{
    kNoContrast = 0,
    kSineContrast = 1,
    kTangentContrast = 2
};

// Constants of an S-curve centred on 0.5. The denominator is the function's value at half the
// angle, so inputs 0 and 1 map to themselves whatever the strength. The default 1.0 is not used by
// the identity case.
struct ContrastCurveConstants
{
    ContrastKind kind = kNoContrast;
    double angle = 0.0;
    double denominator = 1.0;

    explicit ContrastCurveConstants(double c)
    {
        if (c > 0.0)
        {
            kind = kSineContrast;
            // For c = 1 the angle is pi and the denominator 1, so y = 0.75 gives (sin(pi / 4) + 1)
            // / 2 = 0.854.
            angle = c * kPi;
            denominator = std::sin(0.5 * angle);
        }
        else if (c < 0.0)
        {
            kind = kTangentContrast;
            // The factor 0.7 keeps the half angle at 63 degrees for c = -1, short of the tangent's
            // pole at 90. The angle is negative here, but the sign cancels against the
            // denominator: y = 0.75 gives (0.613 / 1.963 + 1) / 2 = 0.656.
            angle = 0.7 * c * kPi;
            denominator = std::tan(0.5 * angle);
        }
    }
};

// Kind is a compile-time constant, so the row loop carries no test of the contrast kind for each
// pixel. The identity case still clamps.
template <int Kind> inline double ApplyContrast(ContrastCurveConstants const& c, double y)
{
    if (Kind == kSineContrast)
        return Clamp01((std::sin((y - 0.5) * c.angle) / c.denominator + 1.0) * 0.5);
    if (Kind == kTangentContrast)
        return Clamp01((std::tan((y - 0.5) * c.angle) / c.denominator + 1.0) * 0.5);
    return Clamp01(y);
}

// Chooses the curve at run time, for the grey pass and the single-value ContrastCurve.
inline double ApplyContrast(ContrastCurveConstants const& c, double y)
{
    switch (c.kind)
    {
    case kSineContrast:
        return ApplyContrast<kSineContrast>(c, y);
    case kTangentContrast:
        return ApplyContrast<kTangentContrast>(c, y);
    default:
        return ApplyContrast<kNoContrast>(c, y);
    }
}

/// The 8-bit pass's colours seen lately, by their samples: one for each strip of rows that runs
/// on its own. A painted tile of a few megapixels meets millions of colours, which a memo of a few
/// thousand forgets before the next stroke brings them back; a small strip would only pay for
/// clearing a large memo. So it takes one entry for every 16 pixels it will see, from 2^12 to 2^16.
struct EightBitMemo
{
    explicit EightBitMemo(int64_t pixels)
    {
        // A strip of 200,000 pixels stops at 14 bits, since 16 x 2^14 = 262,144 covers it;
        // anything above 524,288 pixels gets the full 16 bits.
        while (bits < 16 && (int64_t(16) << bits) < pixels)
            ++bits;
        key.assign(size_t(1) << bits, 0u);
        result.assign(size_t(1) << bits, 0u);
    }

    int bits = 12;
    /// The packed colour with bit 24 set; 0 for an empty entry.
    std::vector<uint32_t> key;
    std::vector<uint32_t> result;
};

/// The tinted fraction of every 8-bit sample value (each the division and product the pixel
/// would make).
struct TintedFractions
{
    double value[3][256];
};

// Filled once per pass and shared by all strips. The field order matters, because AdjustColorTone
// initialises it as a brace list. The tinted table is not owned; it is set for 8-bit passes only
// and must be there whenever a row gets a memo.
struct PassConstants
{
    float tint[3];
    double saturationGain;
    BrightnessCurveConstants brightness;
    ContrastCurveConstants contrast;
    TintedFractions const* tinted = nullptr;
};

/// One row of the colour pass; the curve kinds and the alpha layout are fixed per call.
template <class T, int Contrast, bool Brightness, bool Alpha>
void AdjustRow(T* p, int count, int32_t pixelStep, int32_t colorStart, int32_t alphaIndex,
               PassConstants const& k, EightBitMemo* memo)
{
    double const scale = FullScaleOf<T, double>();
    // Every output is a function of the pixel's own samples: flat areas repeat one colour, whose
    // result (the curves' sine or tangent above all) is kept from the pixel before; an 8-bit pass
    // also looks its recent colours up in the memo.
    bool known = false;
    T in[3] = {}, done[3] = {};
    bool alphaKnown = false;
    T alphaIn = 0, alphaDone = 0;
    uint32_t* const keys = memo ? memo->key.data() : nullptr;
    uint32_t* const results = memo ? memo->result.data() : nullptr;
    // Keeps the top bits of the 32-bit hash product, so a slot always lies below the table size
    // 2^bits.
    int const shift = memo ? 32 - memo->bits : 0;
    for (int i = 0; i < count; ++i, p += pixelStep)
    {
        T* c = p + colorStart;
        // The known flag stops a black first pixel from matching the zero-initialised samples
        // before any result exists.
        if (known && c[0] == in[0] && c[1] == in[1] && c[2] == in[2])
        {
            c[0] = done[0];
            c[1] = done[1];
            c[2] = done[2];
        }
        else
        {
            // The inputs are saved before the pixel is overwritten, as the next pixel has to be
            // compared with the original colour and not with the adjusted one.
            in[0] = c[0];
            in[1] = c[1];
            in[2] = c[2];
            uint32_t key = 0, slot = 0;
            bool remembered = false;
            if (std::is_same<T, unsigned char>::value && memo)
            {
                // Bit 24 makes even black a non-zero key, so it differs from an empty entry. A
                // non-zero key also tells the code below that this is an 8-bit pass with a memo.
                key = (1u << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | uint32_t(c[2]);
                slot = (key * 0x9E3779B1u) >> shift;
                // The full key is compared because different colours can share a slot; a miss
                // recomputes and later overwrites the entry.
                if (keys[slot] == key)
                {
                    uint32_t const v = results[slot];
                    c[0] = done[0] = static_cast<T>(v >> 16);
                    c[1] = done[1] = static_cast<T>((v >> 8) & 255u);
                    c[2] = done[2] = static_cast<T>(v & 255u);
                    known = true;
                    remembered = true;
                }
            }
            if (!remembered)
            {
                double r, g, b;
                if (key != 0)
                {
                    r = k.tinted->value[0][c[0]];
                    g = k.tinted->value[1][c[1]];
                    b = k.tinted->value[2][c[2]];
                }
                else
                {
                    r = static_cast<double>(c[0]) / scale * static_cast<double>(k.tint[0]);
                    g = static_cast<double>(c[1]) / scale * static_cast<double>(k.tint[1]);
                    b = static_cast<double>(c[2]) / scale * static_cast<double>(k.tint[2]);
                }
                double const luminance = 0.2125 * r + 0.7154 * g + 0.0721 * b;
                // The clamp keeps y off the brightness curve's pole when a tint lifts the
                // luminance above 1. The differences below still use the unclamped luminance, so
                // they keep the tinted colour's own spread.
                double y = Clamp01(luminance);
                if (Brightness)
                    y = k.brightness(y);
                y = ApplyContrast<Contrast>(k.contrast, y);
                // A gain of 0 leaves all three channels at y, a pure grey. The weights above add
                // up to 1, so before clamping and truncation the result's luminance is y at any
                // gain.
                c[0] = done[0] = ToSample<T>(Clamp01((r - luminance) * k.saturationGain + y));
                c[1] = done[1] = ToSample<T>(Clamp01((g - luminance) * k.saturationGain + y));
                c[2] = done[2] = ToSample<T>(Clamp01((b - luminance) * k.saturationGain + y));
                known = true;
                if (key != 0)
                {
                    keys[slot] = key;
                    results[slot] = (uint32_t(done[0]) << 16) | (uint32_t(done[1]) << 8) | uint32_t(done[2]);
                }
            }
        }
        if (Alpha)
        {
            T const a = p[alphaIndex];
            // Alpha has its own one-value memory because it can change while the colour stays the
            // same, and the reverse.
            if (!alphaKnown || a != alphaIn)
            {
                alphaIn = a;
                alphaDone = ToSample<T>(static_cast<double>(a) / scale);
                alphaKnown = true;
            }
            p[alphaIndex] = alphaDone;
        }
    }
}

template <class T>
using RowFunction = void (*)(T*, int, int32_t, int32_t, int32_t, PassConstants const&, EightBitMemo*);

template <class T, int Contrast, bool Brightness> RowFunction<T> PickRow(bool alpha)
{
    return alpha ? &AdjustRow<T, Contrast, Brightness, true> : &AdjustRow<T, Contrast, Brightness, false>;
}

template <class T, int Contrast> RowFunction<T> PickRow(bool brightness, bool alpha)
{
    return brightness ? PickRow<T, Contrast, true>(alpha) : PickRow<T, Contrast, false>(alpha);
}

// The three overloads turn run-time choices into template arguments one at a time, ending in one
// of twelve AdjustRow instances.
template <class T> RowFunction<T> PickRow(ContrastKind contrast, bool brightness, bool alpha)
{
    switch (contrast)
    {
    case kSineContrast:
        return PickRow<T, kSineContrast>(brightness, alpha);
    case kTangentContrast:
        return PickRow<T, kTangentContrast>(brightness, alpha);
    default:
        return PickRow<T, kNoContrast>(brightness, alpha);
    }
}

Pixel<double> ReferenceColour(double hue)
{
    Pixel<double> pixel(PixelOrganization(ColorSpace::RGB, 3, false));
    double const hsv[3] = {hue, kReferenceSaturation, 1.0};
    HSVToRGB(hsv, pixel.samples);
    return pixel;
}

} // namespace

// A parameter of 0 gives exactly 0.0, which the exact comparisons in AdjustColorTone rely on to
// skip the pass.
ColorToneControls ColorToneControlsFromParameters(ParameterMap const& parameters)
{
    ColorToneControls controls;
    controls.warmth = GetIntParameter(parameters, ParamId::COwa) * 0.01;
    controls.saturation = GetIntParameter(parameters, ParamId::COsb) * 0.01;
    controls.contrast = GetIntParameter(parameters, ParamId::COcb) * 0.01;
    controls.brightness = GetIntParameter(parameters, ParamId::CObb) * 0.01;
    return controls;
}

template <class T>
ColorToneAdjuster<T>::ColorToneAdjuster(Image<T>* image_)
    : image(image_), coolReference(ReferenceColour(kCoolHue)), warmReference(ReferenceColour(kWarmHue))
{
}

// Each factor is 1 + 0.4 x |warmth| x (target / opposite - 1), so warmth 0 yields exactly 1. Only
// the hues of the references are used; saturation and value are replaced by 0.4 and 1. That keeps
// every channel within 0.6 to 1, so the division never meets zero, and at warmth 1 the factors
// stay between 0.84 and about 1.27.
template <class T> void ColorToneAdjuster<T>::TintFactors(double warmth, float factors[3]) const
{
    double warmHsv[3], coolHsv[3];
    RGBToHSV(warmReference.samples, warmHsv);
    RGBToHSV(coolReference.samples, coolHsv);
    double const target = warmth >= 0.0 ? warmHsv[0] : coolHsv[0];
    double const opposite = warmth >= 0.0 ? coolHsv[0] : warmHsv[0];
    double const targetHsv[3] = {target, kTintSaturation, 1.0};
    double const oppositeHsv[3] = {opposite, kTintSaturation, 1.0};
    double y[3], x[3];
    HSVToRGB(targetHsv, y);
    HSVToRGB(oppositeHsv, x);
    double const weight = std::fabs(0.4 * warmth);
    for (int i = 0; i < 3; ++i)
    {
        float const excess = static_cast<float>(y[i] / x[i]) - 1.0f;
        factors[i] = static_cast<float>(static_cast<double>(excess) * weight) + 1.0f;
    }
}

template <class T>
void ColorToneAdjuster<T>::AdjustColorTone(AbortTester const& abortTester, ProgressUpdateSink& sink,
                                           double warmth, double saturation, double contrast,
                                           double brightness, bool onAllCores)
{
    // Untouched controls are the common case: the layer then costs nothing.
    if (warmth == 0.0 && saturation == 0.0 && contrast == 0.0 && brightness == 0.0)
        return;
    PixelOrganization const& org = image->organization;
    // Checked after the early return, so a grey image with all controls at 0 does not throw.
    if (org.colorChannels < 3)
        throw std::invalid_argument("AdjustColorTone: the image needs red, green and blue");

    PassConstants constants{{1.0f, 1.0f, 1.0f},
                            saturation >= 0.0 ? 1.0 + 0.75 * saturation : 1.0 + saturation,
                            BrightnessCurveConstants(brightness),
                            ContrastCurveConstants(contrast)};
    TintFactors(warmth, constants.tint);
    std::unique_ptr<TintedFractions> tinted;
    bool const eightBit = std::is_same<T, unsigned char>::value;
    if (eightBit)
    {
        // Built after TintFactors, since the entries contain the tint. The products are formed
        // just as the row would form them, so both paths give the same doubles.
        tinted = std::make_unique<TintedFractions>();
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                tinted->value[c][v] = static_cast<double>(v) / FullScaleOf<T, double>() *
                                      static_cast<double>(constants.tint[c]);
        constants.tinted = tinted.get();
    }

    RowFunction<T> const row =
        PickRow<T>(constants.contrast.kind, constants.brightness.present, org.hasAlpha);
    IntRect const r = image->bounds();
    int32_t const colorStart = org.ColorStart();
    int32_t const alphaIndex = org.AlphaIndex();
    // Every output is a function of its pixel alone, so a strip's memo of the colours it has met
    // changes no result, only what is computed again.
    std::vector<std::shared_ptr<EightBitMemo>> memos;
    // The list of memos is still empty here and is handed over by address; the row callback
    // indexes it by strip and divides by its size, so it has to be sized before the first row
    // runs.
    analysisrows::WalkRows(
        onAllCores, r, abortTester, sink,
        [&](int32_t y, int strip)
        {
            std::shared_ptr<EightBitMemo>& memo = memos[static_cast<size_t>(strip)];
            // Created on a strip's first row and kept for its later ones; 16-bit passes leave it
            // null. The area is computed in 64 bits so that large images do not overflow.
            if (eightBit && !memo)
                memo = std::make_shared<EightBitMemo>(int64_t(r.Width()) * r.Height() /
                                                      static_cast<int64_t>(memos.size()));
            row(image->PixelAddress(r.x0, y), r.Width(), image->pixelStep, colorStart, alphaIndex, constants,
                memo.get());
        },
        0.0, 1.0, &memos);
}

template <class T>
void AdjustGrayBrightnessContrast(SingleChannelImage<T>& image, AbortTester const&, ProgressUpdateSink&,
                                  double contrast, double brightness)
{
    if (contrast == 0.0 && brightness == 0.0)
        return;
    BrightnessCurveConstants const curve(brightness);
    ContrastCurveConstants const tone(contrast);
    double const scale = FullScaleOf<T, double>();
    IntRect const r = image.bounds();
    for (int y = r.y0; y < r.y1; ++y)
    {
        T* p = image.PixelAddress(r.x0, y);
        for (int x = r.x0; x < r.x1; ++x, p += image.pixelStep)
        {
            // A 16-bit sample may exceed 32768. Unclamped, 65535 would reach the curve as about 2,
            // beyond its pole for brightness -1, and come out black instead of white.
            double v = std::min(static_cast<double>(*p) / scale, 1.0);
            if (curve.present)
                v = curve(v);
            *p = ToSample<T>(ApplyContrast(tone, v));
        }
    }
}

double BrightnessCurve(double x, double brightness)
{
    BrightnessCurveConstants const curve(brightness);
    return curve.present ? curve(x) : x;
}

double ContrastCurve(double x, double contrast)
{
    return ApplyContrast(ContrastCurveConstants(contrast), x);
}

// The member bodies live in this source file, so another sample type needs its own instantiation
// here.
template class ColorToneAdjuster<unsigned char>;
template class ColorToneAdjuster<unsigned short>;
template void AdjustGrayBrightnessContrast<unsigned char>(SingleChannelImage<unsigned char>&,
                                                          AbortTester const&, ProgressUpdateSink&, double,
                                                          double);
template void AdjustGrayBrightnessContrast<unsigned short>(SingleChannelImage<unsigned short>&,
                                                           AbortTester const&, ProgressUpdateSink&, double,
                                                           double);
