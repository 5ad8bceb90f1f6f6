#pragma once

// What the tile tests of the pastel and pointillism media share: a 150 x 110 synthetic photograph
// (its transparent hole around kHoleX, kHoleY), fresh pipelines over it through the medium
// harness and fixture textures, a host selection, and the comparison of rendered images.

#include "imaging/core/SampleTraits.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "render/masks/MaskLayers.h"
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
        ASSERT_TRUE(RegisterPastelPointillismMedia());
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

    std::unique_ptr<harness::FixtureTextures> textures_;
    std::shared_ptr<JzImageBuffer> photo_;
    std::unique_ptr<SingleChannelImage<T>> selection_;
    harness::HostSession host_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;

} // namespace tiletest
