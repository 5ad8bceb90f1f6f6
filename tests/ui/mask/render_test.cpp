// The next preview pass after a stroke: the tool's reports go into the facade's current
// parameters as the window writes them, and the scene renders a real medium over the program's
// own preview services, so what the pass shows is what the stroke's texts say.

#include "render/application/ApplicationServices.h"
#include "render/application/PreferenceKeys.h"
#include "render/filter/GeneralFilter.h"
#include "render/pipeline/DetailMaskCache.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"
#include "tests/ui/mask/MaskTestSupport.h"
#include "ui/preview/PreviewServices.h"

#include <QSignalSpy>

using namespace masktest;

namespace
{

class RenderTest : public MaskFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(harness::RegisterMedia()); }

    void SetUp() override
    {
        MaskFixture::SetUp();
        // Small, so that a pass of the real medium is quick.
        host.layerRect = IntRect(0, 0, 240, 160);
        host.identityColors = true;
        facade = CreateGeneralFilter(&host, 0);
        ASSERT_NE(facade, nullptr);
        SetParameter(GeneralFilterInstance->currentParameters, FiMO, FiCO);
        sceneServices = &facadeServices;
        // Only the full-resolution pass: one pass, one result.
        QSettings settings;
        settings.beginGroup(QString::fromLatin1(preferences::kFilterDialog));
        settings.beginGroup(facadeServices.FilterName());
        settings.setValue(QString::fromLatin1(preferences::kUseProgressivePreview), false);
    }
    // Not in TearDown, which every Make runs first: the facade outlives the scenes.
    ~RenderTest() override
    {
        MaskFixture::TearDown();
        DestroyGeneralFilter(facade);
    }

    /// The tool over the scene, each reported value written into the current parameters as the
    /// window does.
    void MakeTool()
    {
        Make();
        QObject::connect(control.get(), &ParameterControl::ValueChanged,
                         [](int key, QVariant value)
                         { SetParameter(GeneralFilterInstance->currentParameters, key, value); });
        scene->Renderer().SetTaskCount(2);
    }

    /// Runs the preview pass the window starts after a change and answers a copy of its result.
    std::unique_ptr<Image<unsigned char>> Pass() { return RunPreviewPass(*scene, *view); }

    /// The text the last pass rendered with.
    QString Rendered(int key)
    {
        ParameterMap const* used = scene->Renderer().FullResTile().Request().parameters;
        return used ? used->value(key).toString() : QString();
    }

    IGeneralFilter* facade = nullptr;
    HighDpiState highDpi{1.0f};
    FacadePreviewServices facadeServices{highDpi};
};

/// Samples that differ between the passes inside the rectangle and outside it.
std::pair<long long, long long> Differences(Image<unsigned char> const& a, Image<unsigned char> const& b,
                                            IntRect const& inside)
{
    long long const in = harness::DifferingSamples(a.buffer, b.buffer, inside);
    return {in, harness::DifferingSamples(a.buffer, b.buffer) - in};
}

TEST_F(RenderTest, TheNextPassRendersTheStrokeAndTheAreaEffect)
{
    MakeTool();
    std::unique_ptr<Image<unsigned char>> const plain = Pass();
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->bounds(), IntRect(0, 0, 240, 160));

    // A stroke of the 40-pixel brush from (40, 70) to (100, 80): what the medium draws
    // differently stays within a brush width of its points.
    Stroke({{40, 70}, {70, 70}, {100, 80}});
    QString const strokes = GeneralFilterInstance->currentParameters.value(PBm1).toString();
    ASSERT_GT(GetMaskStrokeCount(strokes), 0);
    std::unique_ptr<Image<unsigned char>> const painted = Pass();
    ASSERT_TRUE(painted);
    EXPECT_EQ(Rendered(PBm1), strokes);
    IntRect const reach(0, 30, 140, 120);
    auto const [strokeIn, strokeOut] = Differences(*painted, *plain, reach);
    // Along the stroke's middle the area is drawn with its own detail.
    EXPECT_GT(harness::DifferingSamples(painted->buffer, plain->buffer, IntRect(55, 68, 85, 78)), 0);
    EXPECT_GT(strokeIn, 0);
    EXPECT_EQ(strokeOut, 0);

    // The area's realism raised: the tool reports the area list and the next pass draws the
    // painted area anew, nothing else.
    QString const listBefore = GeneralFilterInstance->currentParameters.value(PBco).toString();
    groups[FiCO].pressure->EmitValue(100);
    QString const list = GeneralFilterInstance->currentParameters.value(PBco).toString();
    ASSERT_NE(list, listBefore);
    std::unique_ptr<Image<unsigned char>> const realistic = Pass();
    ASSERT_TRUE(realistic);
    EXPECT_EQ(Rendered(PBco), list);
    auto const [effectIn, effectOut] = Differences(*realistic, *painted, reach);
    EXPECT_GT(effectIn, 0);
    EXPECT_EQ(effectOut, 0);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
