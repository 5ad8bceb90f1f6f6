#include "imaging/operations/Statistics.h"

#include "imaging/core/NumericFunctions.h"
#include "imaging/operations/detail/SampleAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

namespace JzImageUtils
{
namespace
{

using detail::SampleAt;

/// A pixel holds at most five samples (CMYK and alpha).
constexpr int kMaxSamples = 5;

/// trunc(q + 0.5) clamped to 0..255: half up for the non-negative averages that occur here.
inline unsigned char RoundAverage(double q)
{
    double const r = std::trunc(q + 0.5);
    if (!(r > 0.0))
    {
        return 0;
    }
    return r >= 255.0 ? 255 : static_cast<unsigned char>(r);
}

inline void ClearSamples(Pixel<unsigned char>& result)
{
    int const n = std::max(0, std::min(result.organization.totalChannels, kMaxSamples));
    std::fill(result.samples, result.samples + n, static_cast<unsigned char>(0));
}

/// Sums of one average. Integer sums are exact; 64 bits hold 2^32 fully weighted pixels, where
/// 32-bit sums wrapped after 33,025 pixels with alpha.
struct AverageSums
{
    uint64_t alpha = 0;
    uint64_t channel[kMaxSamples] = {};
};

/// Writes the averages of sums over pixelCount pixels into result (already cleared).
void StoreAverages(AverageSums const& sums, double pixelCount, PixelOrganization const& org,
                   Pixel<unsigned char>& result)
{
    int const colorStart = org.ColorStart();
    int const colors = std::min(org.colorChannels, kMaxSamples - colorStart);
    if (org.hasAlpha)
    {
        result.samples[org.AlphaIndex()] = RoundAverage(static_cast<double>(sums.alpha) / pixelCount);
        if (sums.alpha > 0)
        {
            double const weight = static_cast<double>(sums.alpha);
            for (int c = 0; c < colors; ++c)
            {
                result.samples[colorStart + c] = RoundAverage(static_cast<double>(sums.channel[c]) / weight);
            }
        }
        return;
    }
    int const total = std::min(org.totalChannels, kMaxSamples);
    for (int c = 0; c < total; ++c)
    {
        result.samples[c] = RoundAverage(static_cast<double>(sums.channel[c]) / pixelCount);
    }
}

/// Adds count pixels starting at p (pixelStep apart) to sums.
inline void AccumulateSpan(unsigned char const* p, int pixelStep, int count, PixelOrganization const& org,
                           AverageSums& sums)
{
    if (org.hasAlpha)
    {
        int const alphaIndex = org.AlphaIndex();
        int const colorStart = org.ColorStart();
        int const colors = std::min(org.colorChannels, kMaxSamples - colorStart);
        for (int i = 0; i < count; ++i, p += pixelStep)
        {
            uint32_t const a = p[alphaIndex];
            sums.alpha += a;
            for (int c = 0; c < colors; ++c)
            {
                sums.channel[c] += a * p[colorStart + c];
            }
        }
    }
    else
    {
        int const total = std::min(org.totalChannels, kMaxSamples);
        for (int i = 0; i < count; ++i, p += pixelStep)
        {
            for (int c = 0; c < total; ++c)
            {
                sums.channel[c] += p[c];
            }
        }
    }
}

} // namespace

void GetAverageColor(Image<unsigned char> const& image, IntRect const& rect, Pixel<unsigned char>& result)
{
    ClearSamples(result);
    IntRect const area = detail::Clipped(rect, detail::BoundsOf(image));
    if (area.IsEmpty())
    {
        return;
    }
    // Sums of integers are exact in 64 bits and, below 2^53, equal to the same sums in double.
    AverageSums sums;
    for (int y = area.y0; y < area.y1; ++y)
    {
        AccumulateSpan(SampleAt(image, area.x0, y), image.pixelStep, area.x1 - area.x0, image.organization,
                       sums);
    }
    double const pixelCount = static_cast<double>(area.x1 - area.x0) * static_cast<double>(area.y1 - area.y0);
    StoreAverages(sums, pixelCount, image.organization, result);
}

void GetAverageColorTile(Image<unsigned char> const& image, IntRect const& tile, IntRect const& area,
                         Pixel<unsigned char>& result)
{
    ClearSamples(result);
    // An empty tile (or one outside the image) has no period to repeat: nothing to average.
    IntRect const t = detail::Clipped(tile, detail::BoundsOf(image));
    if (area.IsEmpty() || t.IsEmpty())
    {
        return;
    }
    int const tileWidth = t.x1 - t.x0;
    int const tileHeight = t.y1 - t.y0;
    int const firstColumn = Positive_iMod(area.x0 - t.x0, tileWidth);
    int64_t const areaWidth = static_cast<int64_t>(area.x1) - area.x0;
    int const pixelStep = image.pixelStep;

    AverageSums sums;
    int row = Positive_iMod(area.y0 - t.y0, tileHeight);
    for (int y = area.y0; y < area.y1; ++y)
    {
        unsigned char const* rowStart = SampleAt(image, t.x0, t.y0 + row);
        // The row of the area is whole copies of the tile's row plus pieces: walk it in runs
        // that stay inside the tile.
        int64_t remaining = areaWidth;
        int column = firstColumn;
        while (remaining > 0)
        {
            int const run = static_cast<int>(std::min<int64_t>(remaining, tileWidth - column));
            AccumulateSpan(rowStart + static_cast<ptrdiff_t>(column) * pixelStep, pixelStep, run,
                           image.organization, sums);
            remaining -= run;
            column = 0;
        }
        if (++row == tileHeight)
        {
            row = 0;
        }
    }
    double const pixelCount = static_cast<double>(areaWidth) * static_cast<double>(area.y1 - area.y0);
    StoreAverages(sums, pixelCount, image.organization, result);
}

Image<unsigned char>* QuickRGBToGray(Image<unsigned char> const& image)
{
    PixelOrganization const& source = image.organization;
    if (source.colorChannels < 3)
    {
        return nullptr;
    }
    std::unique_ptr<Image<unsigned char>> grey;
    try
    {
        PixelOrganization const org(ColorSpace::Gray, 1, source.hasAlpha, true, true);
        grey.reset(new Image<unsigned char>(org, detail::BoundsOf(image)));
    }
    catch (std::bad_alloc const&)
    {
        return nullptr;
    }

    // Grey depends only on the sum of the three samples: trunc(sum / 3.0 + 0.5).
    unsigned char levels[3 * 255 + 1];
    for (int sum = 0; sum <= 3 * 255; ++sum)
    {
        levels[sum] = RoundAverage(sum / 3.0);
    }

    IntRect const& b = detail::BoundsOf(image);
    int const colorStart = source.ColorStart();
    int const alphaIndex = source.AlphaIndex();
    bool const hasAlpha = source.hasAlpha;
    int const sStep = image.pixelStep;
    int const dStep = grey->pixelStep;
    for (int y = b.y0; y < b.y1; ++y)
    {
        unsigned char const* s = SampleAt(image, b.x0, y);
        unsigned char* d = SampleAt(*grey, b.x0, y);
        for (int x = b.x0; x < b.x1; ++x, s += sStep, d += dStep)
        {
            unsigned char const* c = s + colorStart;
            d[0] = levels[c[0] + c[1] + c[2]];
            if (hasAlpha)
            {
                d[1] = s[alphaIndex];
            }
        }
    }
    return grey.release();
}

namespace
{

/// Bounding rectangle of the positions where counts(sample) holds, for count samples per row
/// starting at offset within each pixel.
template <class T, class Counts> IntRect BoundingArea(Image<T> const& image, int offset, Counts counts)
{
    IntRect const& b = detail::BoundsOf(image);
    int left = b.x1;
    int top = b.y1;
    int right = b.x0;
    int bottom = b.y0;
    int const step = image.pixelStep;
    for (int y = b.y0; y < b.y1; ++y)
    {
        T const* row = SampleAt(image, b.x0, y) + offset;
        // Coordinates may be negative, so "not found" is the end of the row, not -1.
        int first = b.x1;
        for (int x = b.x0; x < b.x1; ++x)
        {
            if (counts(row[static_cast<ptrdiff_t>(x - b.x0) * step]))
            {
                first = x;
                break;
            }
        }
        if (first == b.x1)
        {
            continue;
        }
        int last = first;
        for (int x = b.x1 - 1; x > first; --x)
        {
            if (counts(row[static_cast<ptrdiff_t>(x - b.x0) * step]))
            {
                last = x;
                break;
            }
        }
        left = std::min(left, first);
        right = std::max(right, last + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
    }
    if (left >= right || top >= bottom)
    {
        return IntRect(0, 0, 0, 0);
    }
    return IntRect(left, top, right, bottom);
}

} // namespace

IntRect OpaqueArea(Image<unsigned char> const& image)
{
    if (!image.organization.hasAlpha)
    {
        // Without an alpha sample every pixel is opaque.
        IntRect const& b = detail::BoundsOf(image);
        return b.IsEmpty() ? IntRect(0, 0, 0, 0) : b;
    }
    return BoundingArea(image, image.organization.AlphaIndex(), [](unsigned char a) { return a != 0; });
}

template <class T> IntRect NonzeroArea(SingleChannelImage<T> const& image)
{
    // For float and double, "> 0" leaves out negative samples and NaN.
    return BoundingArea<T>(image, 0, [](T v) { return v > T(0); });
}

void Brighten(Image<unsigned char>& image, double factor)
{
    // Negative products (a negative factor) clamp to 0 rather than wrapping through the
    // conversion to unsigned; NaN counts as 0 as well.
    unsigned char levels[256];
    for (int v = 0; v < 256; ++v)
    {
        double const p = std::min(v * factor, 255.0);
        levels[v] = p > 0.0 ? static_cast<unsigned char>(std::trunc(p)) : 0;
    }
    IntRect const& b = detail::BoundsOf(image);
    int const colorStart = image.organization.ColorStart();
    int const colors = image.organization.colorChannels;
    int const step = image.pixelStep;
    for (int y = b.y0; y < b.y1; ++y)
    {
        unsigned char* p = SampleAt(image, b.x0, y) + colorStart;
        for (int x = b.x0; x < b.x1; ++x, p += step)
        {
            for (int c = 0; c < colors; ++c)
            {
                p[c] = levels[p[c]];
            }
        }
    }
}

template IntRect NonzeroArea<unsigned char>(SingleChannelImage<unsigned char> const&);
template IntRect NonzeroArea<unsigned short>(SingleChannelImage<unsigned short> const&);
template IntRect NonzeroArea<float>(SingleChannelImage<float> const&);
template IntRect NonzeroArea<double>(SingleChannelImage<double> const&);

} // namespace JzImageUtils
