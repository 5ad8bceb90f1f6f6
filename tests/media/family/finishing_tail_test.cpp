// The finishing tail of the drawn media (pen and ink, watercolour, comics, stylize, the pencils), one table
// over its variants: the lightened paper of pen and ink, the gain of watercolour, the relief per render pixel
// of comics and stylize, and the photograph's transparency kept or not on tiles whose alpha comes first or
// last.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/FinishingTail.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{

using namespace ParamId;

constexpr int kSide = 8;

struct Row
{
    char const* name;
    FinishingTailSettings settings;
    int bytes;
    bool alphaFirst;
    bool preserve;
    char const* canvas;
    /// The layer's grey over the whole tile and its alpha (of full scale: 1 opaque, 0 none).
    int layerGrey;
    bool layerOpaque;
    /// The photograph is transparent at the probe pixel (2, 2).
    bool transparentProbe;
    /// Relief of the striped paper ('CVpa', 0 for none) and the pixel scale; a scale other than 1
    /// compares the tile with the one of half the relief at scale 1.
    int cvpa;
    double pixelScale;
    /// Every colour and the alpha at the probe; a colour below 0 pins none.
    int expectColour;
    int expectAlpha;
};

FinishingTailSettings Ink()
{
    FinishingTailSettings s;
    s.paperLightening = 0.15f;
    return s;
}
FinishingTailSettings Watercolour()
{
    FinishingTailSettings s;
    s.shadeRelief = true;
    s.uniformHighlight = true;
    s.gain = 1.05;
    return s;
}
FinishingTailSettings ComicsStylize()
{
    return FinishingTailSettings::ReliefPerRenderPixel();
}

template <class T> std::unique_ptr<Image<T>> Finish(Row const& row, int cvpa, double pixelScale)
{
    constexpr int full = sizeof(T) == 1 ? 255 : 32768;
    IntRect const rect(0, 0, kSide, kSide);
    PixelOrganization const layout(ColorSpace::RGB, 3, true, true, !row.alphaFirst);
    auto tile = std::make_unique<Image<T>>(layout, rect);
    tile->Fill(T(full / 2), rect);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            tile->PixelAddress(x, y)[layout.AlphaIndex()] =
                static_cast<T>(row.transparentProbe && x == 2 && y == 2 ? 0 : full);

    Image<T> layer(PixelOrganization(ColorSpace::Gray, 1, true, true, true), rect.Expanded(2));
    for (int y = -2; y < kSide + 2; ++y)
        for (int x = -2; x < kSide + 2; ++x)
        {
            T* p = layer.PixelAddress(x, y);
            p[0] = static_cast<T>(row.layerGrey);
            p[1] = static_cast<T>(row.layerOpaque ? full : 0);
        }
    SingleChannelImage<T> paper(rect.Expanded(2));
    for (int y = -2; y < kSide + 2; ++y)
        for (int x = -2; x < kSide + 2; ++x)
            *paper.PixelAddress(x, y) = static_cast<T>(((x + y) % 3 == 0) ? full : 0);

    ParameterMap map;
    SetParameter(map, CVct, QString(row.canvas));
    SetParameter(map, CVpr, row.preserve);
    SetParameter(map, CVpa, cvpa);
    SetParameter(map, Brgh, cvpa > 0 ? 60 : 0);
    SetParameter(map, Shrp, 30);
    SetParameter(map, Drct, 135);
    // Straight from above a flat paper neither shades nor, at brightness 0, highlights.
    SetParameter(map, INcl, cvpa > 0 ? 50 : 90);
    SetParameter(map, BKva, 0);
    RenderParameters<T> request;
    request.layerRect = request.selectionRect = request.scaledLayerRect = rect;
    request.parameters = &map;
    request.pixelScale = pixelScale;
    FinishTile(*tile, layer, paper, true, 1.0, request, row.settings, NeverAborted(), NoProgress());
    return tile;
}

template <class T> void Check(Row const& row)
{
    std::unique_ptr<Image<T>> const tile = Finish<T>(row, row.cvpa, row.pixelScale);
    PixelOrganization const& o = tile->organization;
    T const* p = tile->PixelAddress(2, 2);
    if (row.expectColour >= 0)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(p[o.ColorStart() + c], row.expectColour) << "colour " << c;
        EXPECT_EQ(p[o.AlphaIndex()], row.expectAlpha) << "alpha";
    }
    if (row.pixelScale != 1.0)
    {
        // The relief per render pixel: at pixel scale 2 the slopes are those of half the amount
        // at full resolution, so the whole tile equals that render.
        std::unique_ptr<Image<T>> const half = Finish<T>(row, row.cvpa / 2, 1.0);
        std::unique_ptr<Image<T>> const flat = Finish<T>(row, 0, 1.0);
        int differ = 0;
        int lit = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                for (int c = 0; c < o.totalChannels; ++c)
                {
                    differ += tile->PixelAddress(x, y)[c] != half->PixelAddress(x, y)[c];
                    lit += tile->PixelAddress(x, y)[c] != flat->PixelAddress(x, y)[c];
                }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(lit, 0) << "the relief must light something";
    }
}

TEST(FinishingTail, VariantsOfTheDrawnMedia)
{
    Row const rows[] = {
        // Pen and ink: black paper lightened by 15 % (no light, no paper relief).
        {"ink paper 8", Ink(), 1, false, false, "RGB: 0 0 0 ", 0, false, false, 0, 1.0, 38, 255},
        {"ink paper 16", Ink(), 2, false, false, "RGB: 0 0 0 ", 0, false, false, 0, 1.0, 4915, 32768},
        // Full ink over the lightened paper: black.
        {"ink full 8", Ink(), 1, false, false, "RGB: 0 0 0 ", 0, true, false, 0, 1.0, 0, 255},
        // Watercolour: the gain of an opaque layer of 243 (31208) saturates exactly at full scale.
        {"gain 8", Watercolour(), 1, false, false, "RGB: 0 0 0 ", 243, true, false, 0, 1.0, 255, 255},
        {"gain 16", Watercolour(), 2, false, false, "RGB: 0 0 0 ", 31208, true, false, 0, 1.0, 32768, 32768},
        // Comics and stylize: relief divided by the pixel scale (colour probe not pinned).
        {"relief 8", ComicsStylize(), 1, false, false, "RGB: 128 128 128 ", 0, false, false, 80, 2.0, -1, 0},
        {"relief 16", ComicsStylize(), 2, true, false, "RGB: 128 128 128 ", 0, false, false, 80, 2.0, -1, 0},
        // Transparency kept: a transparent pixel keeps alpha 0 and gets the paper colour where the
        // layout puts colour, alpha last and first; not kept: opaque.
        {"keep last", Ink(), 1, false, true, "RGB: 255 255 255 ", 0, true, true, 0, 1.0, 255, 0},
        {"keep first", Ink(), 1, true, true, "RGB: 255 255 255 ", 0, true, true, 0, 1.0, 255, 0},
        {"keep first 16", Ink(), 2, true, true, "RGB: 255 255 255 ", 0, true, true, 0, 1.0, 32768, 0},
        {"opaque first", Ink(), 1, true, false, "RGB: 255 255 255 ", 0, true, true, 0, 1.0, 255, 255},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.bytes == 1)
            Check<unsigned char>(row);
        else
            Check<unsigned short>(row);
    }
}

TEST(FinishingTail, RefusesALayerThatDoesNotCoverTheTile)
{
    IntRect const rect(0, 0, 4, 4);
    Image<unsigned char> tile(PixelOrganization(ColorSpace::RGB, 3, true), rect);
    Image<unsigned char> layer(PixelOrganization(ColorSpace::Gray, 1, true), IntRect(0, 0, 3, 4));
    SingleChannelImage<unsigned char> paper(rect);
    ParameterMap map;
    RenderParameters<unsigned char> request;
    request.parameters = &map;
    EXPECT_THROW(FinishTile(tile, layer, paper, true, 0.0, request, Ink(), NeverAborted(), NoProgress()),
                 std::invalid_argument);
}

} // namespace

namespace
{

/// One 8-bit tile pixel under a photograph alpha of 33 (where the two alpha products part:
/// 255 x (33 x (1 / 255)) truncates to 32, 255 x 33 / 255 to 33), finished from an opaque grey
/// layer on white paper without light or relief.
int FinishedGrey(FinishingTailSettings const& settings, int layerGrey)
{
    IntRect const rect(0, 0, 1, 1);
    PixelOrganization const layout(ColorSpace::RGB, 3, true, true, true);
    Image<unsigned char> tile(layout, rect);
    tile.Fill(static_cast<unsigned char>(0), rect);
    tile.PixelAddress(0, 0)[layout.AlphaIndex()] = 33;
    Image<unsigned char> layer(PixelOrganization(ColorSpace::Gray, 1, true, true, true), rect.Expanded(1));
    SingleChannelImage<unsigned char> paper(rect.Expanded(1));
    paper.Fill(static_cast<unsigned char>(0), paper.bounds());
    for (int y = -1; y < 2; ++y)
        for (int x = -1; x < 2; ++x)
        {
            layer.PixelAddress(x, y)[0] = static_cast<unsigned char>(layerGrey);
            layer.PixelAddress(x, y)[1] = 255;
        }
    ParameterMap map;
    SetParameter(map, CVct, QString("RGB: 255 255 255 "));
    SetParameter(map, CVpr, true);
    SetParameter(map, CVpa, 0);
    SetParameter(map, PTth, 0);
    SetParameter(map, Brgh, 0);
    SetParameter(map, INcl, 90);
    SetParameter(map, BKva, 0);
    RenderParameters<unsigned char> request;
    request.layerRect = request.selectionRect = request.scaledLayerRect = rect;
    request.parameters = &map;
    FinishTile(tile, layer, paper, false, 1.0, request, settings, NeverAborted(), NoProgress());
    return tile.PixelAddress(0, 0)[layout.ColorStart()];
}

// The pencils' alpha rules: the layer's alpha scaled by the photograph's in two roundings (black
// ink at alpha 32 or 33 over white leaves 223 or 222), or the grey itself darkened in integers
// (200 x 33 / 255 = 25, the layer staying opaque).
TEST(FinishingTail, AlphaRulesOfThePencils)
{
    struct Case
    {
        char const* name;
        TailAlphaRule rule;
        int grey;
        int expect;
    };
    Case const cases[] = {
        {"layer alpha, reciprocal first", TailAlphaRule::LayerAlpha, 0, 223},
        {"layer alpha, quotient", TailAlphaRule::LayerAlphaQuotient, 0, 222},
        {"grey colour", TailAlphaRule::GreyColour, 200, 25},
    };
    for (Case const& c : cases)
    {
        FinishingTailSettings s;
        s.alpha = c.rule;
        EXPECT_EQ(FinishedGrey(s, c.grey), c.expect) << c.name;
    }
}

} // namespace
