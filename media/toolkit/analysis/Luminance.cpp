/*
 * Turns photographs into the forms that stroke analysis reads: a 16-bit luminance map,
 * premultiplied or plain copies, a grey image and a copy padded by mirroring, and varies single
 * stroke and dot colours at random. The map, the row copies and the grey image go through
 * analysisrows::WalkRows, which takes the abort tester and can spread rows over the cores, so a
 * row's work writes only that row. Luminance and jitter work on straight colour: premultiplied
 * samples are divided by alpha in place, used, and multiplied back. Full scale is 255 for 8-bit
 * samples and 32768 for 16-bit ones, and results are clamped to it before they are stored.
 */
#include "media/toolkit/analysis/Luminance.h"

#include "imaging/color/ColorConversion.h"
#include "imaging/core/RgbLuminance.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "media/toolkit/analysis/StripRows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace
{

/// The round trip of a premultiplied image through straight colour, row by row, so that the
/// rows can be walked side by side: a row is made straight just before it is read and
/// premultiplied again right after. Every row of the image makes the trip once, also those the
/// walk does not read and, when the walk is aborted, those it did not reach.
template <class T> class StraightRows
{
public:
    // Only a premultiplied image with alpha is active; for others the object does nothing. It
    // keeps a reference and writes through it again in the destructor, so the image must outlive
    // it.
    explicit StraightRows(Image<T>& image_)
        : image(image_), active(image.organization.hasAlpha && image.organization.straightAlpha == 0),
          readLayout(image.organization)
    {
        if (active)
        {
            // Only this copy of the layout is marked straight. The image's own layout goes on
            // saying premultiplied, which is true again once the walk and the destructor are
            // through.
            readLayout.straightAlpha = 1;
            // One byte a row instead of a vector<bool> bit, so that threads finishing neighbouring
            // rows write to separate memory locations.
            done.assign(static_cast<size_t>(image.height()), 0);
        }
    }
    // Sends the rows not yet marked done through the trip with nothing to read. The trip can
    // change samples: at 8 bits, colour 200 under alpha 100 is clamped to 255 when made straight
    // and comes back as 100. Doing the remaining rows as well treats the whole image alike,
    // whatever part the map covered. It also runs when an abort exception unwinds the walk.
    ~StraightRows()
    {
        if (!active)
            return;
        IntRect const& b = image.bounds();
        for (int y = b.y0; y < b.y1; ++y)
            if (!done[static_cast<size_t>(y - b.y0)])
                Straighten(y, [] {});
    }
    // A copy would carry its own done marks, and its destructor would send rows through the trip a
    // second time.
    StraightRows(StraightRows const&) = delete;
    StraightRows& operator=(StraightRows const&) = delete;

    /// The layout the walk reads the pixels with.
    PixelOrganization const& ReadLayout() const { return readLayout; }

    /// Whether rows make the trip at all.
    bool Active() const { return active; }

    /// trip() makes row y's whole trip itself, pixel by pixel (RoundTripRgbRow).
    template <class Trip> void TripFused(int y, Trip const& trip)
    {
        // The mark comes after the trip, so a row whose trip threw is still seen as not done. Call
        // this only when Active(), because done is empty otherwise.
        trip();
        done[static_cast<size_t>(y - image.bounds().y0)] = 1;
    }

    /// read() while row y of the image is in straight colour.
    template <class Read> void Straighten(int y, Read const& read)
    {
        if (!active)
        {
            read();
            return;
        }
        IntRect const& b = image.bounds();
        // A one-row image over the same samples, with a layout of its own: the conversions act on
        // this row alone and leave the layout that other threads read untouched. The row spans the
        // image's full width, even where the map is narrower.
        Image<T> row(image, IntRect(b.x0, y, b.x1, y + 1));
        UnpremultiplyAlpha(row);
        read();
        PremultiplyAlpha(row);
        done[static_cast<size_t>(y - b.y0)] = 1;
    }

private:
    Image<T>& image;
    bool active;
    PixelOrganization readLayout;
    /// Rows that have made the trip; each row is written by one thread only.
    std::vector<unsigned char> done;
};

/// Whether all count alpha samples from `alpha` on, step samples apart, are at full scale.
template <class T> bool FullAlphaRow(T const* alpha, int32_t count, int step)
{
    // The test is for equality, so a 16-bit alpha above 32768 does not count as full. A count of 0
    // gives true.
    for (int32_t i = 0; i < count; ++i, alpha += step)
        if (*alpha != FullScaleOf<T>())
            return false;
    return true;
}

inline unsigned short LuminanceToMap(unsigned char l)
{
    // The map holds 16-bit samples whatever the image's depth, so 8-bit luminance is widened here,
    // while the overload below passes 16-bit luminance on unchanged.
    return SampleTo16Bit(l);
}
inline unsigned short LuminanceToMap(unsigned short l)
{
    return l;
}

/// Row y of a premultiplied RGB image made straight, read and premultiplied again as
/// UnpremultiplyAlpha, Pixel::Luminance and PremultiplyAlpha on the row would, in one pass over
/// its pixels: the luminance of the straight colour of the pixels in [x0, x1) goes to out. At full
/// alpha both conversions only clamp the colour to the full scale (which an 8-bit sample never
/// exceeds, so such a pixel is only read); a pixel of alpha 0 is read as it is and keeps colour 0.
template <class T>
void RoundTripRgbRow(Image<T>& image, int32_t y, int32_t x0, int32_t x1, unsigned short* out, int outStep)
{
    // Unsigned 32-bit arithmetic is just enough: the largest 16-bit case, 65535 * 32768 + 32767,
    // is 2^31 - 1. A signed or narrower type would leave no room for larger terms.
    PixelOrganization const& org = image.organization;
    uint32_t const full = FullScaleOf<T, uint32_t>();
    int const colorStart = org.ColorStart();
    int const alphaIndex = org.AlphaIndex();
    int const step = image.pixelStep;
    IntRect const& b = image.bounds();
    // Starts at the image's left edge and not at x0, because every pixel of the row makes the
    // trip, while only those in [x0, x1) yield luminance.
    T* p = image.PixelAddress(b.x0, y);
    if constexpr (sizeof(T) == 1)
    {
        // Most photographs are opaque: an 8-bit row at full alpha makes the trip unchanged, so it
        // is only read, without the per-pixel tests.
        if (FullAlphaRow(p + alphaIndex, b.x1 - b.x0, step))
        {
            T const* c = image.PixelAddress(x0, y) + colorStart;
            for (int32_t i = x0; i < x1; ++i, c += step, out += outStep)
                *out = LuminanceToMap(static_cast<T>(IntegerRgbLuminance(c[0], c[1], c[2])));
            return;
        }
    }
    for (int32_t x = b.x0; x < b.x1; ++x, p += step)
    {
        T* c = p + colorStart;
        uint32_t const a = p[alphaIndex];
        uint32_t straight[3] = {c[0], c[1], c[2]};
        // Division by alpha, rounded to nearest and limited to full scale. At 8 bits, colour 64
        // under alpha 128 gives (64 * 255 + 64) / 128 = 128, and the way back below gives (128 *
        // 128 + 127) / 255 = 64. Alpha 0 takes neither branch, which avoids the division by zero.
        if (a == full)
            for (uint32_t& v : straight)
                v = std::min(full, v);
        else if (a != 0)
            for (uint32_t& v : straight)
                v = std::min<uint32_t>(full, (v * full + a / 2u) / a);
        // out moves only inside the window, so its first sample belongs to x0 whatever lies to the
        // left.
        if (x >= x0 && x < x1)
        {
            *out = LuminanceToMap(static_cast<T>(IntegerRgbLuminance(straight[0], straight[1], straight[2])));
            out += outStep;
        }
        if (a == full)
        {
            // A 16-bit sample can exceed 32768, so the clamped value has to be stored; at 8 bits
            // the clamp changes nothing and the write is left out.
            if constexpr (sizeof(T) != 1)
                for (int k = 0; k < 3; ++k)
                    c[k] = static_cast<T>(straight[k]);
            continue;
        }
        // Multiplies back with rounding to nearest, by 255 or by a shift for 32768. With alpha 0
        // both forms give 0 (127 / 255 and 16384 >> 15), so a fully transparent pixel ends with
        // colour 0.
        for (int k = 0; k < 3; ++k)
            c[k] = sizeof(T) == 1 ? static_cast<T>((a * straight[k] + 127u) / 255u)
                                  : static_cast<T>((a * straight[k] + 16384u) >> 15);
    }
}

/// trunc(min(1, x) x U), 0 for negative x.
template <class T> inline T ToSample(double x)
{
    // The cast truncates, so 0.5 becomes 127 at 8 bits. The argument order of std::min matters:
    // for a NaN it returns its first argument, here 1.0, so the cast never sees a NaN.
    if (x < 0.0)
        return T(0);
    return static_cast<T>(std::min(1.0, x) * FullScaleOf<T, double>());
}

inline double Clamp(double v, double lo, double hi)
{
    // A NaN fails both comparisons and is returned as it is.
    return v < lo ? lo : (v > hi ? hi : v);
}

/// Straight colour fractions of an RGB pixel record, and the write-back that undoes the
/// premultiplication the record came with.
template <class T> struct JitterFrame
{
    // Held by reference: the constructor and Write both change the caller's record, so between the
    // two calls a premultiplied record holds straight colour. A caller that builds a frame has to
    // finish with Write.
    Pixel<T>& pixel;
    int32_t colorStart;
    int32_t alphaIndex;
    bool hasAlpha;
    bool premultiplied;
    double rgb[3];
    double alpha = 0.0;

    explicit JitterFrame(Pixel<T>& p)
        : pixel(p), colorStart(p.organization.ColorStart()), alphaIndex(p.organization.AlphaIndex()),
          hasAlpha(p.organization.hasAlpha),
          premultiplied(p.organization.hasAlpha && p.organization.straightAlpha == 0)
    {
        int64_t const U = FullScaleOf<T, int>();
        T* c = pixel.samples + colorStart;
        if (premultiplied)
        {
            int64_t const a = pixel.samples[alphaIndex];
            if (a > 0)
            {
                for (int i = 0; i < 3; ++i)
                {
                    // Rounded division limited to full scale, in 64 bits so that the product
                    // cannot overflow. At alpha 0 this is skipped and the colour is taken as
                    // stored.
                    int64_t const v = (static_cast<int64_t>(c[i]) * U + a / 2) / a;
                    c[i] = static_cast<T>(std::min(U, v));
                }
            }
        }
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<double>(c[i]) / FullScaleOf<T, double>();
        if (hasAlpha)
            alpha = static_cast<double>(pixel.samples[alphaIndex]) / FullScaleOf<T, double>();
    }

    // Stores the new colour as straight samples first and then, for a record that came
    // premultiplied, scales them by alpha. The alpha must be written before that scaling, which
    // reads it back from the record.
    void Write(double const* newRgb)
    {
        T* c = pixel.samples + colorStart;
        for (int i = 0; i < 3; ++i)
            c[i] = ToSample<T>(newRgb[i]);
        if (hasAlpha)
            pixel.samples[alphaIndex] = ToSample<T>(alpha);
        if (premultiplied)
        {
            int64_t const a = pixel.samples[alphaIndex];
            for (int i = 0; i < 3; ++i)
            {
                int64_t const v = static_cast<int64_t>(c[i]);
                c[i] = sizeof(T) == 1 ? static_cast<T>((a * v + 127) / 255)
                                      : static_cast<T>((a * v + 16384) >> 15);
            }
        }
    }
};

// Other pixels are left untouched by both jitter functions, which return before drawing, so such a
// pixel does not advance the random sequence.
template <class T> inline bool IsJitterable(Pixel<T> const& pixel)
{
    return pixel.organization.space == ColorSpace::RGB && pixel.organization.colorChannels >= 3;
}

} // namespace

// Fills the map with the luminance of the straight colour. The image is not const because a
// premultiplied one is converted in place, row by row. There are three routes: premultiplied RGB
// in one fused pass, straight RGB or RGB without alpha read directly, and all other layouts
// through Pixel::Luminance.
template <class T>
void MakeLuminanceMap(Image<T>& colorImage, SingleChannelImage<unsigned short>& luminanceMap,
                      AbortTester const& abortTester, bool onAllCores)
{
    IntRect const area = luminanceMap.bounds();
    // An empty map needs no pixels, and skipping the round trip through straight colour spares
    // a premultiplied image its rounding.
    if (area.IsEmpty())
        return;
    // Checked before StraightRows exists, so a rejected call leaves the image's samples unchanged;
    // afterwards its destructor would put every row through the trip.
    if (!area.EnclosedBy(colorImage.bounds()))
        throw std::invalid_argument("MakeLuminanceMap: the colour image does not cover the map");

    // Must live around the whole walk: the rows report to it, and its destructor handles the rest
    // once the walk has ended or thrown.
    StraightRows<T> straight(colorImage);
    PixelOrganization const& org = colorImage.organization;
    bool const rgb = org.space == ColorSpace::RGB && org.colorChannels == 3;
    analysisrows::WalkRows(
        onAllCores, area, abortTester, NoProgress(),
        [&](int32_t y, int)
        {
            if (rgb && straight.Active())
            {
                straight.TripFused(y,
                                   [&]
                                   {
                                       RoundTripRgbRow(colorImage, y, area.x0, area.x1,
                                                       luminanceMap.PixelAddress(area.x0, y),
                                                       luminanceMap.pixelStep);
                                   });
                return;
            }
            straight.Straighten(y,
                                [&]
                                {
                                    unsigned short* out = luminanceMap.PixelAddress(area.x0, y);
                                    if (rgb)
                                    {
                                        T const* c = colorImage.PixelAddress(area.x0, y) + org.ColorStart();
                                        for (int x = area.x0; x < area.x1; ++x)
                                        {
                                            *out = LuminanceToMap(
                                                static_cast<T>(IntegerRgbLuminance(c[0], c[1], c[2])));
                                            c += colorImage.pixelStep;
                                            out += luminanceMap.pixelStep;
                                        }
                                        return;
                                    }
                                    // The record points into the image itself and is moved along
                                    // by its samples pointer. It takes the layout marked straight,
                                    // because the row has just been unpremultiplied while the
                                    // image's own layout still says premultiplied.
                                    Pixel<T> pixel(straight.ReadLayout());
                                    pixel.samples = colorImage.PixelAddress(area.x0, y);
                                    for (int x = area.x0; x < area.x1; ++x)
                                    {
                                        *out = LuminanceToMap(pixel.Luminance());
                                        pixel.samples += colorImage.pixelStep;
                                        out += luminanceMap.pixelStep;
                                    }
                                });
        },
        0.0, 1.0);
}

namespace
{

// Shared body of CopyPremultiplied and CopyRows. Copying and premultiplying a row in one step
// finishes it while it is at hand and needs no second walk; premultiply may be set only for a
// destination with alpha, whose samples the opaque-row test reads.
template <class T>
void CopyRowsThenPremultiply(Image<T> const& source, Image<T>& destination, AbortTester const& abortTester,
                             bool onAllCores, bool premultiply)
{
    IntRect const& from = source.bounds();
    IntRect const& to = destination.bounds();
    analysisrows::WalkRows(
        onAllCores, to, abortTester, NoProgress(),
        [&](int32_t y, int)
        {
            // Names just the source's strip at y, so rows walked side by side write different
            // samples.
            destination.CopyFrom(source, IntRect(from.x0, y, from.x1, y + 1));
            if (!premultiply)
                return;
            // Premultiplying by full alpha gives every colour sample back as it is, at both depths:
            // an opaque row is left as copied.
            if (FullAlphaRow(destination.PixelAddress(to.x0, y) + destination.organization.AlphaIndex(),
                             to.x1 - to.x0, destination.pixelStep))
                return;
            // The row's own image, so that the destination's layout, which the other rows' copies
            // read, changes only once all rows are done.
            Image<T> row(destination, IntRect(to.x0, y, to.x1, y + 1));
            PremultiplyAlpha(row);
        },
        0.0, 1.0);
    if (premultiply)
        destination.organization.straightAlpha = 0;
}

} // namespace

// The destination's alpha decides, not the source's: without one this is the same as CopyRows and
// the layout stays as it is.
template <class T>
void CopyPremultiplied(Image<T> const& source, Image<T>& destination, AbortTester const& abortTester,
                       bool onAllCores)
{
    CopyRowsThenPremultiply(source, destination, abortTester, onAllCores, destination.organization.hasAlpha);
}

template <class T>
void CopyRows(Image<T> const& source, Image<T>& destination, AbortTester const& abortTester, bool onAllCores)
{
    CopyRowsThenPremultiply(source, destination, abortTester, onAllCores, false);
}

// Writes the weighted sum of red, green and blue to the first sample of each grey pixel, and the
// source's alpha, if any, to the second. The colour is weighted as stored, without dividing by
// alpha. Both layout checks throw before anything is written.
template <class T>
void ConvertToGray(Image<T> const& source, Image<T>& gray, bool automatic, AbortTester const& abortTester,
                   ProgressUpdateSink& sink, float redWeight, float greenWeight, float blueWeight,
                   bool onAllCores)
{
    PixelOrganization const& so = source.organization;
    if (so.colorChannels < 3)
        throw std::invalid_argument("ConvertToGray: the source needs red, green and blue");
    if (gray.organization.totalChannels < (so.hasAlpha ? 2 : 1))
        throw std::invalid_argument("ConvertToGray: the grey image has no sample for the source's alpha");

    // With automatic set, the three weight arguments are ignored.
    float wr = automatic ? 0.119f : redWeight;
    float wg = automatic ? 0.25f : greenWeight;
    float wb = automatic ? 0.631f : blueWeight;
    float const sum = wr + wg + wb;
    // Scales the weights to a sum of 1, so that white stays white: 1, 2, 1 become 0.25, 0.5, 0.25.
    // Weights that sum to exactly 0, such as all zeros or 1, -1, 0, cannot be scaled and are
    // replaced by equal thirds.
    if (sum != 0.0f)
    {
        wr /= sum;
        wg /= sum;
        wb /= sum;
    }
    else
    {
        wr = wg = wb = 1.0f / 3.0f;
    }

    // Only the overlap is converted; grey pixels outside the source keep their samples.
    IntRect const area = source.bounds().Intersection(gray.bounds());
    if (area.IsEmpty())
        return;
    int32_t const colorStart = so.ColorStart();
    int32_t const alphaIndex = so.AlphaIndex();
    bool const copyAlpha = so.hasAlpha;
    float const U = FullScaleOf<T, float>();
    // Each weighted term of an 8-bit sample takes one of 256 values: tabulated, they are the
    // same floats without three divisions a pixel.
    constexpr bool tabulated = sizeof(T) == 1;
    // Three runs of 256 entries: red terms from 0, green from 256, blue from 512. A red weight of
    // 0.25 puts 0.25 * (51 / 255), about 0.05, at index 51.
    std::vector<float> terms(tabulated ? 3 * 256 : 0);
    if constexpr (tabulated)
        for (int v = 0; v < 256; ++v)
        {
            float const f = static_cast<float>(v) / U;
            terms[static_cast<size_t>(v)] = wr * f;
            terms[static_cast<size_t>(256 + v)] = wg * f;
            terms[static_cast<size_t>(512 + v)] = wb * f;
        }
    // For 16-bit samples the table is empty, so the offsets are 0 to keep the pointers from
    // running past it; that branch never reads them.
    float const* const red = terms.data();
    float const* const green = red + (tabulated ? 256 : 0);
    float const* const blue = red + (tabulated ? 512 : 0);
    ptrdiff_t const sourceStep = source.pixelStep;
    ptrdiff_t const grayStep = gray.pixelStep;
    analysisrows::WalkRows(
        onAllCores, area, abortTester, sink,
        [&](int32_t y, int)
        {
            T const* s = source.PixelAddress(area.x0, y);
            T* d = gray.PixelAddress(area.x0, y);
            for (int x = area.x0; x < area.x1; ++x)
            {
                T const* c = s + colorStart;
                float g;
                if constexpr (tabulated)
                    g = red[c[0]] + green[c[1]] + blue[c[2]];
                else
                    g = wr * (static_cast<float>(c[0]) / U) + wg * (static_cast<float>(c[1]) / U) +
                        wb * (static_cast<float>(c[2]) / U);
                // A negative weight can make g negative and push other sums above 1, hence both
                // limits before the cast to an unsigned type. The cast truncates: 0.25 at 8 bits
                // is 63.75 and is stored as 63.
                d[0] = g < 0.0f ? T(0) : static_cast<T>(std::min(1.0f, g) * U);
                if (copyAlpha)
                    d[1] = s[alphaIndex];
                s += sourceStep;
                d += grayStep;
            }
        },
        0.2, 0.4);
}

// Fills the whole destination, taking positions outside the source from their mirror image inside
// it. It runs on the calling thread, without an abort test. If the two differ in colour channels,
// only the leading ones both have are copied and the destination's others keep their values.
template <class T> void CopyWithOpaqueAlpha(Image<T> const& source, Image<T>& destination)
{
    PixelOrganization const& so = source.organization;
    PixelOrganization const& dOrg = destination.organization;
    if (!dOrg.hasAlpha)
        throw std::invalid_argument("CopyWithOpaqueAlpha: the destination has no alpha");
    IntRect const area = destination.bounds();
    if (area.IsEmpty())
        return;
    IntRect const input = source.bounds();
    // Mirroring needs at least one source pixel to land on; an empty destination has already
    // returned by now and needs none.
    if (input.IsEmpty())
        throw std::invalid_argument("CopyWithOpaqueAlpha: the source is empty");

    int const colours = std::min(so.colorChannels, dOrg.colorChannels);
    int32_t const sColour = so.ColorStart(), dColour = dOrg.ColorStart();
    int32_t const sAlpha = so.AlphaIndex(), dAlpha = dOrg.AlphaIndex();
    bool const sourceAlpha = so.hasAlpha;
    T const opaque = static_cast<T>(FullScaleOf<T, int>());
    // Mirroring is separable: the source column of every destination column is found once.
    std::vector<int32_t> columns(static_cast<size_t>(area.Width()));
    // The y passed in is the source's first row, which is already inside, so only x is mirrored.
    // The rows below do the same with x held fixed.
    for (int x = area.x0; x < area.x1; ++x)
        columns[static_cast<size_t>(x - area.x0)] = input.ReflectInside(Vector2<int>(x, input.y0)).x;
    for (int y = area.y0; y < area.y1; ++y)
    {
        int const sy = input.ReflectInside(Vector2<int>(input.x0, y)).y;
        T* d = destination.PixelAddress(area.x0, y);
        for (int x = area.x0; x < area.x1; ++x)
        {
            // Looked up for each pixel instead of stepped, because mirrored columns can run
            // backwards.
            T const* s = source.PixelAddress(columns[static_cast<size_t>(x - area.x0)], sy);
            for (int c = 0; c < colours; ++c)
                d[dColour + c] = s[sColour + c];
            // Full scale is written only when the source has no alpha; otherwise its own alpha is
            // kept.
            d[dAlpha] = sourceAlpha ? s[sAlpha] : opaque;
            d += destination.pixelStep;
        }
    }
}

// Shifts hue, saturation and value by random amounts, drawn in that order. The order is part of
// the result: swapping the draws gives other colours from the same random sequence.
template <class T> void JitterStrokeColor(Pixel<T>& pixel, RandomGenerator& random, float amount)
{
    if (!IsJitterable(pixel))
        return;
    JitterFrame<T> frame(pixel);
    double hsv[3];
    RGBToHSV(frame.rgb, hsv);

    // Hue and value use the squared amount, so small settings hardly touch them: at 0.5 the hue
    // moves by at most 0.15 * 0.25 = 0.0375. Saturation uses the amount itself.
    float const a2 = amount * amount;
    double h = hsv[0] + random.NextDouble(-0.15, 0.15) * static_cast<double>(a2);
    // Hue is circular, so a step over the end wraps: 1.03 becomes 0.03. One turn is enough for the
    // small shifts of amounts up to 1, and the clamp limits what is left.
    if (h > 1.0)
        h -= 1.0;
    if (h < 0.0)
        h += 1.0;
    hsv[0] = Clamp(h, 0.0, 1.0);

    double const s = hsv[1];
    // The saturation change fades in from 0 for grey to its full factor of 0.6 at s = 0.1 and
    // above; s = 0.05 gives 0.3. A grey with s = 0 therefore stays grey. The range is lopsided,
    // from -a / 4 to a, so colours gain saturation more often than they lose it.
    double const tenS = 10.0 * s;
    double const k = tenS < 0.0 ? 0.0 : (tenS > 1.0 ? 0.6 : tenS * 0.6);
    double const a = static_cast<double>(amount);
    hsv[1] = Clamp(s + k * random.NextDouble(-0.25 * a, a), 0.0, 1.0);

    // At amount 0.5 this is 0.05, so the value moves by at most that much either way.
    double const dv = 0.2 * static_cast<double>(a2);
    hsv[2] = Clamp(hsv[2] + random.NextDouble(-dv, dv), 0.0, 1.0);

    double rgb[3];
    HSVToRGB(hsv, rgb);
    frame.Write(rgb);
}

// Shifts a colour in Lab with three draws in component order. At amount 0.1, c is 10 and the
// components move by -3 to 3, -6 to 6 and -5 to 6; the last range is not symmetric. Nothing is
// limited in Lab itself: Write clamps each resulting RGB sample.
template <class T> void JitterDotColor(Pixel<T>& pixel, RandomGenerator& random, float amount)
{
    if (!IsJitterable(pixel))
        return;
    JitterFrame<T> frame(pixel);
    double lab[3];
    RGBToLab(frame.rgb, lab);
    double const c = static_cast<double>(amount * 100.0f);
    lab[0] += random.NextDouble(-0.3 * c, 0.3 * c);
    lab[1] += random.NextDouble(-0.6 * c, 0.6 * c);
    lab[2] += random.NextDouble(-0.5 * c, 0.6 * c);
    double rgb[3];
    LabToRGB(lab, rgb);
    frame.Write(rgb);
}

// The templates are defined in this source file, so callers elsewhere can link only against the
// sample types instantiated here. A new sample type, or a changed signature, needs its lines in
// this list too.
template void MakeLuminanceMap<unsigned char>(Image<unsigned char>&, SingleChannelImage<unsigned short>&,
                                              AbortTester const&, bool);
template void MakeLuminanceMap<unsigned short>(Image<unsigned short>&, SingleChannelImage<unsigned short>&,
                                               AbortTester const&, bool);
template void CopyPremultiplied<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&,
                                               AbortTester const&, bool);
template void CopyPremultiplied<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&,
                                                AbortTester const&, bool);
template void CopyRows<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&, AbortTester const&,
                                      bool);
template void CopyRows<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&,
                                       AbortTester const&, bool);
template void ConvertToGray<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&, bool,
                                           AbortTester const&, ProgressUpdateSink&, float, float, float,
                                           bool);
template void ConvertToGray<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&, bool,
                                            AbortTester const&, ProgressUpdateSink&, float, float, float,
                                            bool);
template void CopyWithOpaqueAlpha<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&);
template void CopyWithOpaqueAlpha<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&);
template void JitterStrokeColor<unsigned char>(Pixel<unsigned char>&, RandomGenerator&, float);
template void JitterStrokeColor<unsigned short>(Pixel<unsigned short>&, RandomGenerator&, float);
template void JitterDotColor<unsigned char>(Pixel<unsigned char>&, RandomGenerator&, float);
template void JitterDotColor<unsigned short>(Pixel<unsigned short>&, RandomGenerator&, float);
