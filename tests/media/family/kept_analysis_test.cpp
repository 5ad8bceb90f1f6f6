// The colour analysis a set-up keeps from the last one: kept only while its inputs (source,
// rectangle, blur, edge fraction, smoothing) are the same, never after a build that did not
// finish, and a render over a kept analysis is the render of a fresh pipeline, sample for sample.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/MediaCatalog.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/SetupSteps.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pencils/ColorPencilMedium.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace ParamId;

// ---- The step itself, over a pipeline data of the colour media ----

using Data = PaintPipelineData<unsigned char>;

std::shared_ptr<Image<unsigned char>> Source(int w, int h)
{
    harness::PhotoLayout const layout;
    auto const photo = harness::MakePhoto8(w, h, layout);
    auto source = std::make_shared<Image<unsigned char>>(layout.Organization(), photo->bounds);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < photo->channels; ++c)
                source->PixelAddress(x, y)[c] = photo->PixelAddress(x, y)[c];
    return source;
}

struct Build
{
    IntRect rect{0, 0, 96, 64};
    float sigma = 2.5f;
    float fraction = 0.9f;
    SmoothedField smoothed = SmoothedField::FromSource;

    void Into(Data& data, AbortTester const& abort = NeverAborted(),
              ProgressUpdateSink& sink = NoProgress()) const
    {
        BuildColorAnalysis(data, rect, sigma, fraction, abort, sink, smoothed);
    }
};

/// Samples that differ between the analysis images of a and b.
long long DifferingAnalysis(Data const& a, Data const& b)
{
    long long n = harness::DifferingSamples(a.analysisColor->buffer, b.analysisColor->buffer) +
                  harness::DifferingSamples(a.luminanceMap->buffer, b.luminanceMap->buffer) +
                  harness::DifferingSamples(a.edgeMap->buffer, b.edgeMap->buffer);
    for (auto const maps : {&Data::edgeStrength, &Data::edgeDirectionX, &Data::edgeDirectionY})
    {
        SingleChannelImage<float> const& x = *(a.*maps);
        SingleChannelImage<float> const& y = *(b.*maps);
        IntRect const r = x.bounds();
        for (int row = r.y0; row < r.y1; ++row)
            for (int col = r.x0; col < r.x1; ++col)
                n += *x.PixelAddress(col, row) != *y.PixelAddress(col, row) ? 1 : 0;
    }
    return n;
}

TEST(KeptColorAnalysis, TheSameInputsKeepTheImagesAndEachInputRebuildsThem)
{
    auto const source = Source(96, 64);
    struct Row
    {
        char const* change;
        std::shared_ptr<Image<unsigned char>> source;
        Build build;
        /// The unblurred source's tensor (read only by a field smoothed from the source) is not
        /// computed again.
        bool tensorStays;
    };
    Build const base;
    auto changed = [&](auto edit)
    {
        Build b = base;
        edit(b);
        return b;
    };
    std::vector<Row> const rows = {
        {"another source with the same samples", Source(96, 64), base, false},
        {"a smaller rectangle", source, changed([](Build& b) { b.rect = IntRect(0, 0, 80, 64); }), false},
        {"a sigma one step away", source, changed([](Build& b) { b.sigma = std::nextafter(b.sigma, 3.0f); }),
         true},
        {"another edge fraction", source, changed([](Build& b) { b.fraction = 0.95f; }), true},
        {"the field smoothed from the colour", source,
         changed([](Build& b) { b.smoothed = SmoothedField::FromColor; }), true},
        {"the field not smoothed again", source, changed([](Build& b) { b.smoothed = SmoothedField::None; }),
         true},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.change);
        Data data;
        data.analysisSource = source;
        // The source's tensor is kept from the second build on.
        changed([](Build& b) { b.sigma = 1.0f; }).Into(data);
        EXPECT_FALSE(data.keptAnalysis.sourceTensor.gxy) << "a first build keeps no tensor";
        EXPECT_FALSE(data.keptAnalysis.tracedField.strength) << "nor images for the field traced";
        base.Into(data);
        auto const color = data.analysisColor;
        auto const strength = data.edgeStrength;
        auto const tensor = data.keptAnalysis.sourceTensor.gxy;
        ASSERT_TRUE(tensor);
        // From the second build on the edge map is traced beside the smoothing.
        EXPECT_TRUE(data.keptAnalysis.tracedField.strength);
        base.Into(data);
        EXPECT_EQ(data.analysisColor, color) << "the same inputs: kept";
        EXPECT_EQ(data.edgeStrength, strength);

        data.analysisSource = row.source;
        row.build.Into(data);
        EXPECT_NE(data.analysisColor, color);
        EXPECT_NE(data.edgeStrength, strength);
        Data fresh;
        fresh.analysisSource = row.source;
        row.build.Into(fresh);
        EXPECT_EQ(DifferingAnalysis(data, fresh), 0);

        // Once more after a change of the blur: from the kept tensor only where it was made from
        // the same source and rectangle.
        Build again = row.build;
        again.sigma += 0.5f;
        again.Into(data);
        EXPECT_EQ(data.keptAnalysis.sourceTensor.gxy == tensor, row.tensorStays);
        Data freshAgain;
        freshAgain.analysisSource = row.source;
        again.Into(freshAgain);
        EXPECT_EQ(DifferingAnalysis(data, freshAgain), 0);
    }
}

/// Sets the switch once the progress reaches `at`.
class AbortAtProgress final : public ProgressUpdateSink
{
public:
    AbortAtProgress(testabort::AbortSwitch& target, double at_) : target_(target), at(at_) {}
    void SetProgress(double fraction) override
    {
        if (fraction >= at)
            target_.aborted = true;
    }

private:
    testabort::AbortSwitch& target_;
    double const at;
};

TEST(KeptColorAnalysis, ABuildThatWasAbortedIsBuiltAgain)
{
    Build const build;
    Data fresh;
    fresh.analysisSource = Source(96, 64);
    build.Into(fresh);
    Build other = build;
    other.sigma = 3.0f;

    // Aborted at once, after the blur and later, while the edge map is traced beside the
    // smoothing: the next build with the same inputs must not keep the images the aborted one left
    // unwritten or half written.
    for (double at : {0.0, 0.3, 0.7})
    {
        SCOPED_TRACE(at);
        Data data;
        data.analysisSource = fresh.analysisSource;
        build.Into(data);
        testabort::AbortSwitch abort;
        abort.aborted = at == 0.0;
        AbortAtProgress sink(abort, at);
        EXPECT_THROW(other.Into(data, abort, sink), RenderAbortException);
        auto const left = data.analysisColor;
        auto const leftStrength = data.edgeStrength;
        other.Into(data);
        EXPECT_NE(data.analysisColor, left) << "built again, not kept";
        EXPECT_NE(data.edgeStrength, leftStrength);
        build.Into(data);
        EXPECT_EQ(DifferingAnalysis(data, fresh), 0) << "and back to the first inputs: rebuilt";
    }

    // Aborted while the source's tensor is computed, then at the smoothing from it: the next build
    // computes the tensor again or starts from a whole one.
    for (double at : {0.9, 0.95})
    {
        SCOPED_TRACE(at);
        Data data;
        data.analysisSource = fresh.analysisSource;
        other.Into(data);
        testabort::AbortSwitch abort;
        AbortAtProgress sink(abort, at);
        EXPECT_THROW(build.Into(data, abort, sink), RenderAbortException);
        build.Into(data);
        EXPECT_EQ(DifferingAnalysis(data, fresh), 0);
    }
}

// ---- Through the media's set-ups ----

template <class M, int kMedium> struct Medium
{
    using Type = M;
    static constexpr int kId = kMedium;
};

template <class Traits> class KeptAnalysisMedia : public ::testing::Test
{
protected:
    using T = unsigned char;
    using Data = typename Traits::Type::template Data<T>;

    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
        textures_ = std::make_unique<harness::FixtureTextures>();
        runner_ = MakeRunner();
    }

    std::unique_ptr<harness::BlockRunner<T>> MakeRunner() const
    {
        auto runner = std::make_unique<harness::BlockRunner<T>>(harness::MakePhoto(160, 120, 1),
                                                                harness::PhotoLayout().Organization());
        runner->parameters = harness::DefaultParameters(Traits::kId);
        runner->taskCount = 2;
        return runner;
    }

    std::shared_ptr<Data> PipelineData() const { return std::dynamic_pointer_cast<Data>(runner_->Data()); }

    /// Samples of the last render that differ from a fresh pipeline's render of the same map.
    long long DifferingFromAFreshRender() const
    {
        auto const fresh = MakeRunner();
        fresh->parameters = runner_->parameters;
        EXPECT_EQ(fresh->Run(), JzResult::kSuccess);
        return harness::DifferingSamples(runner_->output->buffer, fresh->output->buffer);
    }

    std::unique_ptr<harness::FixtureTextures> textures_;
    std::unique_ptr<harness::BlockRunner<T>> runner_;
};

using ColorMedia =
    ::testing::Types<Medium<PaintMedium, FiOP>, Medium<ImpastoMedium, FiIM>, Medium<PastelMedium, FiPA>,
                     Medium<PointillismMedium, FiPO>, Medium<ColorPencilMedium, FiCP>>;
TYPED_TEST_SUITE(KeptAnalysisMedia, ColorMedia);

TYPED_TEST(KeptAnalysisMedia, AChangeTheAnalysisDoesNotReadKeepsItAndRendersAsAFreshPipeline)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->PipelineData();
    ASSERT_TRUE(data);
    auto const color = data->analysisColor;
    auto const strength = data->edgeStrength;
    ASSERT_TRUE(color && strength);

    // Each change reaches the lists or the tiles, none the analysis.
    struct Change
    {
        int id;
        int value;
    };
    for (Change const change : {Change{PTma, 80}, Change{COcv, 70}, Change{PTco, 30}, Change{PTsc, 90},
                                Change{RndS, 4242}, Change{CObb, 20}})
    {
        SCOPED_TRACE(ParameterIdToText(change.id).toStdString());
        auto const lists = data->strokeRenderer;
        SetParameter(runner.parameters, change.id, change.value);
        ASSERT_EQ(runner.Run(), JzResult::kSuccess);
        EXPECT_NE(data->strokeRenderer, lists) << "the lists are built again";
        EXPECT_EQ(data->analysisColor, color);
        EXPECT_EQ(data->edgeStrength, strength);
        EXPECT_EQ(this->DifferingFromAFreshRender(), 0);
    }
}

TYPED_TEST(KeptAnalysisMedia, TheBrushSizeBuildsItAgain)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->PipelineData();
    int const size = GetIntParameter(runner.parameters, PTbs);
    for (int value : {size + 7, size})
    {
        SCOPED_TRACE(value);
        auto const color = data->analysisColor;
        auto const strength = data->edgeStrength;
        SetParameter(runner.parameters, PTbs, value);
        ASSERT_EQ(runner.Run(), JzResult::kSuccess);
        EXPECT_NE(data->analysisColor, color);
        EXPECT_NE(data->edgeStrength, strength);
        EXPECT_EQ(this->DifferingFromAFreshRender(), 0);
    }
}

} // namespace
