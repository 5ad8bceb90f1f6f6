#pragma once

// What the tile tests of the pastel and pointillism media share: a 150 x 110 synthetic photograph
// (its transparent hole around kHoleX, kHoleY), fresh pipelines over it through the medium
// harness and fixture textures, a host selection, the comparison of rendered images, and the
// checks that both media pass alike.

#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "media/MediaCatalog.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "render/masks/MaskLayers.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <memory>

namespace tiletest
{

constexpr int kWidth = 150;
constexpr int kHeight = 110;
// Inside the photograph's transparent hole (centre 0.78 of each side).
constexpr int kHoleX = 117;
constexpr int kHoleY = 86;

/// Samples of the two images (same layout) that differ over r (a's bounds when empty).
template <class T> long long Differences(Image<T> const& a, Image<T> const& b, IntRect r = IntRect())
{
    if (r.IsEmpty())
        r = a.bounds();
    long long n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int c = 0; c < a.channels(); ++c)
                n += a.PixelAddress(x, y)[c] != b.PixelAddress(x, y)[c] ? 1 : 0;
    return n;
}

/// Area 0 without strokes: it exists through the host's selection.
inline void AddSelectedArea(ParameterMap& map)
{
    MaskLayers areas;
    ASSERT_EQ(areas.AddLayer(ParameterMap()), 0);
    SetParameter(map, ParamId::PBco, areas.ToText());
    SetParameter(map, ParamId::PBm1, QStringLiteral("0"));
}

template <class T> class TileFixture : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));
    static constexpr int kFull = SampleTraits<T>::kFull;

    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
        textures_ = std::make_unique<harness::FixtureTextures>();
        photo_ = harness::MakePhoto(kWidth, kHeight, kBytes);
    }

    /// A fresh runner over the photograph (one task).
    std::unique_ptr<harness::BlockRunner<T>> Runner(ParameterMap const& map)
    {
        auto runner =
            std::make_unique<harness::BlockRunner<T>>(photo_, harness::PhotoLayout().Organization());
        runner->parameters = map;
        return runner;
    }

    /// The rendered block of a fresh pipeline over the photograph in the given layout.
    std::shared_ptr<Image<T>> Render(ParameterMap const& map, int tasks,
                                     harness::PhotoLayout const& layout = {})
    {
        harness::BlockRunner<T> runner(harness::MakePhoto(kWidth, kHeight, kBytes, layout),
                                       layout.Organization());
        runner.parameters = map;
        runner.taskCount = tasks;
        EXPECT_EQ(runner.Run(), JzResult::kSuccess);
        return runner.output;
    }

    /// The photograph as an image (a view of the held buffer).
    Image<T> Photo() const
    {
        return Image<T>(harness::PhotoLayout().Organization(), photo_->bounds,
                        reinterpret_cast<T*>(photo_->data), photo_->rowBytes);
    }

    /// Selects the columns left of selectedWidth for the runner's render and lets the host report
    /// a selection.
    void SelectAll(harness::BlockRunner<T>& runner, int selectedWidth = kWidth)
    {
        selection_ = std::make_unique<SingleChannelImage<T>>(IntRect(0, 0, kWidth, kHeight));
        selection_->Fill(T(0), selection_->bounds());
        selection_->Fill(static_cast<T>(kFull), IntRect(0, 0, selectedWidth, kHeight));
        runner.scaledMask = runner.fullMask = selection_.get();
        host_.host.hasSelection = true;
    }

    /// A paper tile over rect: white (no grain shows) or a fixed noise.
    static SingleChannelImage<T> Paper(IntRect const& rect, bool noisy)
    {
        SingleChannelImage<T> paper(rect);
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x)
            {
                unsigned const h =
                    (static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u) % 1000u;
                *paper.PixelAddress(x, y) = static_cast<T>(noisy ? h * kFull / 1000 : kFull);
            }
        return paper;
    }

    // The checks both media pass alike, for the medium 'FiMO' of the test.

    /// A later block on a pipeline that never ran the first block's set-up (no textures, no
    /// lists) keeps the photograph.
    void ExpectALaterBlockAloneKeepsThePhotograph(int medium)
    {
        auto runner = Runner(harness::DefaultParameters(medium));
        runner->blockIndex = 1;
        ASSERT_EQ(runner->Run(), JzResult::kSuccess);
        EXPECT_EQ(Differences(*runner->output, Photo()), 0);
    }

    /// The shortest strokes give the shortest margin while the stamps stay as wide as the brush:
    /// stamps starting outside a tile's work area still reach into it. Every split paints the same
    /// picture, paper grain included.
    void ExpectLongStampsIgnoreTheSplit(int medium)
    {
        ParameterMap map = harness::DefaultParameters(medium);
        SetParameter(map, ParamId::PTma, 0);
        SetParameter(map, ParamId::PTbs, 100);
        auto const one = Render(map, 1);
        EXPECT_EQ(Differences(*one, *Render(map, 6)), 0);
        EXPECT_EQ(Differences(*one, *Render(map, 16)), 0);
    }

    /// An area's stamps land on layers of their own, pulled toward the photograph and folded into
    /// the tile's through its mask, and the relief reads the height a pixel around the tile: split
    /// into tiles, each pixel and the ring around it must still receive all of them.
    void ExpectAMaskedAreaIgnoresTheSplit(int medium)
    {
        ParameterMap plain = harness::DefaultParameters(medium);
        SetParameter(plain, ParamId::PTbs, 60);
        SetParameter(plain, ParamId::PTth, 80);
        SetParameter(plain, ParamId::PTet, 70);
        SetParameter(plain, ParamId::CVpa, 90);
        ParameterMap map = plain;
        SetParameter(map, ParamId::PBm1, QStringLiteral("1 30 0 100 2 0.1 0.2 0.9 0.8"));
        auto const one = Render(map, 1);
        EXPECT_GT(Differences(*one, *Render(plain, 1)), 0) << "the area";
        EXPECT_GT(Differences(*one, *Render(harness::DefaultParameters(medium), 1)), 0) << "the settings";
        for (int const tasks : {3, 8, 13})
            EXPECT_EQ(Differences(*one, *Render(map, tasks)), 0) << tasks << " tiles";
    }

    /// A grey photograph is painted; with alpha first and transparency preserved the painting
    /// keeps the photograph's alpha where the host puts it.
    void ExpectGreyAndAlphaFirstPhotographsPainted(int medium)
    {
        ParameterMap map = harness::DefaultParameters(medium);
        harness::PhotoLayout grey;
        grey.grey = true;
        auto const photo = harness::MakePhoto(kWidth, kHeight, kBytes, grey);
        Image<T> const original(grey.Organization(), photo->bounds, reinterpret_cast<T*>(photo->data),
                                photo->rowBytes);
        EXPECT_GT(Differences(*Render(map, 3, grey), original), 1LL * kWidth * kHeight / 2);

        harness::PhotoLayout first;
        first.alphaLast = false;
        SetParameter(map, ParamId::CVpr, true);
        auto const painted = Render(map, 3, first);
        auto const source = harness::MakePhoto(kWidth, kHeight, kBytes, first);
        Image<T> const sourceImage(first.Organization(), source->bounds, reinterpret_cast<T*>(source->data),
                                   source->rowBytes);
        long long colourChanged = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                ASSERT_EQ(painted->PixelAddress(x, y)[0], sourceImage.PixelAddress(x, y)[0]) << x << "," << y;
                for (int c = 1; c < 4; ++c)
                    colourChanged +=
                        painted->PixelAddress(x, y)[c] != sourceImage.PixelAddress(x, y)[c] ? 1 : 0;
            }
        EXPECT_GT(colourChanged, 1LL * kWidth * kHeight);
    }

    /// A canvas of rect (2 pixels across one way) is left as it is, still premultiplied, by a
    /// renderer without textures: anything beyond the size test would fail.
    template <class Renderer, class Data> static void ExpectANarrowCanvasLeftAlone(IntRect const& rect)
    {
        Renderer renderer(nullptr);
        Data data;
        Image<T> canvas(PixelOrganization(ColorSpace::RGB, 3, true, false), rect);
        canvas.Fill(static_cast<T>(7), canvas.bounds());
        Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false), canvas.bounds());
        height.Fill(static_cast<unsigned short>(0), height.bounds());
        SingleChannelImage<T> paper(canvas.bounds());
        RenderParameters<T> request;
        BrushScaleContext context;
        renderer.RenderTile(request, context, canvas, canvas, canvas, data, height, paper, NoProgress());
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(canvas.PixelAddress(x, y)[c], 7) << "unchanged, still premultiplied";
    }

    std::unique_ptr<harness::FixtureTextures> textures_;
    std::shared_ptr<JzImageBuffer> photo_;
    std::unique_ptr<SingleChannelImage<T>> selection_;
    harness::HostSession host_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;

} // namespace tiletest
