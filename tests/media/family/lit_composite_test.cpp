// The shared finishing loop over the canvas colour: every painted colour and alpha must come out as
// the framebuffer composite over the canvas, read as a fraction and stored back through the gain,
// whether the canvas is opaque (the loop's own composite) or not (the general one).

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/LitComposite.h"
#include "tests/support/OperationImages.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace
{

using testimg::Get;
using testimg::MakeImage;
using testimg::Rgb;

/// The painted pixel of position i of the tile: three colours from the value list, the alpha
/// from the alpha list.
template <class T> struct Painted
{
    // Each value is paired with each alpha, so 256 of both make 65536 pixels. Neither list may be
    // empty.
    std::vector<T> values;
    std::vector<T> alphas;
    int Count() const { return static_cast<int>(values.size() * alphas.size()); }
    // The remainder of i picks the colours and the quotient the alpha. With 256 values, i = 1000
    // gives v = 232: the colours are entries 232, 23 and 116, the alpha is entry 3. An i at or
    // beyond Count() would read past the alphas.
    void Fill(int i, PixelOrganization const& co, Pixel<T>& p) const
    {
        size_t const v = static_cast<size_t>(i) % values.size();
        p.samples[co.ColorStart()] = values[v];
        p.samples[co.ColorStart() + 1] = values[values.size() - 1 - v];
        p.samples[co.ColorStart() + 2] = values[v / 2];
        p.samples[co.AlphaIndex()] = alphas[static_cast<size_t>(i) / values.size()];
    }
};

template <class T>
void ExpectTheFramebufferComposite(Painted<T> const& painted, std::vector<T> const& canvasSamples)
{
    int const full = SampleTraits<T>::kFull;
    double const gain = 1.2;
    PixelOrganization const co = Rgb(true);
    int const width = 256;
    int const n = painted.Count();
    // Rounds up to whole rows: 257 pixels would take two.
    IntRect const r(0, 0, width, (n + width - 1) / width);
    auto tile = MakeImage<T>(Rgb(true), r);
    Pixel<T> canvas(co);
    for (size_t k = 0; k < canvasSamples.size(); ++k)
        canvas.samples[k] = canvasSamples[k];
    ParameterMap const parameters;
    // The first callback supplies the paint row by row, one array for each channel; the second
    // does nothing, so only the composite and the gain shape the result.
    LightOverCanvas(
        *tile, co, canvas, parameters, gain, NeverAborted(), NoProgress(),
        [&](int y, T const*, int32_t* const* samples)
        {
            for (int x = 0; x < width; ++x)
            {
                Pixel<T> ink(co);
                // Positions after the last pixel in an unfilled final row repeat that pixel, which
                // keeps Fill within its lists.
                painted.Fill(std::min(y * width + x, n - 1), co, ink);
                for (int k = 0; k < co.totalChannels; ++k)
                    samples[k][x] = ink.samples[k];
            }
        },
        [](LitRow const&, Pixel<float> const&, Pixel<float> const&, LightingModel const&, int) {});
    for (int i = 0; i < n; ++i)
    {
        Pixel<T> ink(co);
        painted.Fill(i, co, ink);
        Pixel<T> composed(co);
        composed.CompositeFramebuffer(ink, canvas);
        std::vector<T> expected;
        for (int k = 0; k < co.totalChannels; ++k)
        {
            // The order matters, since each step rounds: fraction, stored sample, then gain, cut
            // to an integer and clamped. In 8 bits a stored 101 becomes 121.2 and so 121, while
            // 220 becomes 264 and is held at 255. The alpha goes through the gain too.
            float const v = static_cast<float>(composed.samples[k]) / static_cast<float>(full);
            int const s = static_cast<int>(StoredSample<T>(v));
            expected.push_back(static_cast<T>(std::clamp(static_cast<int>(s * gain), 0, full)));
        }
        ASSERT_EQ(Get(*tile, i % width, i / width), expected) << "pixel " << i;
    }
}

TEST(LightOverCanvas, EveryEightBitColourAndAlphaIsTheFramebufferComposite)
{
    Painted<unsigned char> painted;
    for (int v = 0; v < 256; ++v)
    {
        painted.values.push_back(static_cast<unsigned char>(v));
        painted.alphas.push_back(static_cast<unsigned char>(v));
    }
    // Two opaque canvases take the loop's own composite; the half-transparent and the clear one
    // take the general path.
    for (auto const& canvas : std::vector<std::vector<unsigned char>>{
             {192, 192, 192, 255}, {0, 255, 17, 255}, {192, 100, 50, 128}, {255, 255, 255, 0}})
    {
        SCOPED_TRACE(canvas[3]);
        ExpectTheFramebufferComposite(painted, canvas);
    }
}

TEST(LightOverCanvas, SixteenBitSamplesUpToTheTopOfTheirRangeAreTheFramebufferComposite)
{
    Painted<unsigned short> painted;
    // 255 steps of 257 end exactly at 65535. The counter is an int because an unsigned short would
    // wrap there and never end the loop.
    for (int v = 0; v <= 65535; v += 257)
        painted.values.push_back(static_cast<unsigned short>(v));
    // Alphas crowd around the ends, the half and full opacity at 32768, and go beyond it; the loop
    // below adds 33 spread between.
    for (int v : {0, 1, 2, 127, 128, 16384, 32767, 32768, 32769, 40000, 65535})
        painted.alphas.push_back(static_cast<unsigned short>(v));
    for (int v = 3; v < 32768; v += 1021)
        painted.alphas.push_back(static_cast<unsigned short>(v));
    for (auto const& canvas : std::vector<std::vector<unsigned short>>{
             {24672, 24672, 24672, 32768}, {0, 32768, 1000, 32768}, {24672, 9000, 50, 20000}})
    {
        SCOPED_TRACE(canvas[3]);
        ExpectTheFramebufferComposite(painted, canvas);
    }
}

} // namespace
