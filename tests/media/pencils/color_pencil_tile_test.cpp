// The colour pencil's tile task through one block of the medium harness: a tile without stroke
// lists keeps the photograph, transparency with and without 'CVpr', the paper's relief that
// follows 'PTth', and hatch strokes that cross tile seams whatever the number of tasks.

#include "media/MediaCatalog.h"
#include "media/pencils/ColorPencilMedium.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <QSettings>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

using namespace ParamId;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Inside the photograph's transparent hole.
constexpr int kHoleX = 124;
constexpr int kHoleY = 93;

template <class T> class ColorPencilTileTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));
    static constexpr int kFull = sizeof(T) == 1 ? 255 : 32768;

    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
    }

    std::unique_ptr<harness::BlockRunner<T>> Runner(int tasks = 1, int width = kWidth, int height = kHeight)
    {
        auto runner = std::make_unique<harness::BlockRunner<T>>(
            harness::MakePhoto(width, height, kBytes, layout_), layout_.Organization());
        runner->parameters = harness::DefaultParameters(FiCP);
        runner->taskCount = tasks;
        return runner;
    }

    std::vector<int> At(harness::BlockRunner<T> const& r, int x, int y) const
    {
        T const* p = r.output->PixelAddress(x, y);
        return std::vector<int>(p, p + r.output->organization.totalChannels);
    }

    static long long Differing(Image<T> const& a, Image<T> const& b)
    {
        return harness::DifferingSamples(a.buffer, b.buffer);
    }

    harness::PhotoLayout layout_;
    harness::FixtureTextures textures_;
    // Colours reach grey layouts through the host's conversion.
    harness::HostSession host_;
};
using Depths = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ColorPencilTileTest, Depths);

TYPED_TEST(ColorPencilTileTest, WithoutStrokeListsTheTileKeepsThePhotograph)
{
    // A later block on a fresh pipeline prepares masks only: no renderer exists.
    auto runner = this->Runner();
    runner->blockIndex = 1;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    std::shared_ptr<JzImageBuffer> const photo =
        harness::MakePhoto(kWidth, kHeight, this->kBytes, this->layout_);
    EXPECT_EQ(harness::DifferingSamples(runner->output->buffer, *photo), 0);

    runner->blockIndex = 0;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    EXPECT_GT(harness::DifferingSamples(runner->output->buffer, *photo), 10000);
}

TYPED_TEST(ColorPencilTileTest, TransparentPlacesShowTheCanvasOrKeepTheirTransparency)
{
    // Without highlight, where the photograph is transparent the drawing vanishes: the opaque
    // canvas colour shows, or with 'CVpr' the photograph's transparency stays.
    int const full = this->kFull;
    for (bool preserve : {false, true})
    {
        SCOPED_TRACE(preserve);
        auto runner = this->Runner();
        SetParameter(runner->parameters, Brgh, 0);
        SetParameter(runner->parameters, BKva, 0);
        SetParameter(runner->parameters, CVct, QStringLiteral("RGB: 40 80 120 "));
        SetParameter(runner->parameters, CVpr, preserve);
        ASSERT_EQ(runner->Run(), JzResult::kSuccess);
        std::vector<int> const hole = this->At(*runner, kHoleX, kHoleY);
        auto wide = [](int v) { return sizeof(TypeParam) == 1 ? v : (v * 32768 + 128) / 255; };
        EXPECT_NEAR(hole[0], wide(40), 1);
        EXPECT_NEAR(hole[1], wide(80), 1);
        EXPECT_NEAR(hole[2], wide(120), 1);
        EXPECT_EQ(hole[3], preserve ? 0 : full);
        EXPECT_EQ(this->At(*runner, 5, 5)[3], full);
    }
}

TYPED_TEST(ColorPencilTileTest, ThePaperReliefFollowsThePaintThickness)
{
    // Without grain ('CVpa' 0) the paper shows only through the highlight of its relief, whose
    // depth is 'PTth': at 0 a paper and no paper give the same picture.
    auto render = [&](int paper, int thickness)
    {
        auto runner = this->Runner();
        SetParameter(runner->parameters, CVpa, 0);
        SetParameter(runner->parameters, CVpt, paper);
        SetParameter(runner->parameters, PTth, thickness);
        SetParameter(runner->parameters, Brgh, 80);
        EXPECT_EQ(runner->Run(), JzResult::kSuccess);
        return runner;
    };
    EXPECT_EQ(this->Differing(*render(CVp1, 0)->output, *render(CVp0, 0)->output), 0);
    EXPECT_GT(this->Differing(*render(CVp1, 100)->output, *render(CVp0, 100)->output), 1000);
    // The relief does not ask whether the canvas is enabled.
    {
        QSettings settings;
        settings.setValue(QStringLiteral("FilterDialog/Brushfold/Disable Canvas"), true);
        settings.sync();
    }
    auto const disabled = render(CVp1, 100);
    EXPECT_FALSE(disabled->Data()->IsCanvasEnabled());
    EXPECT_GT(this->Differing(*disabled->output, *render(CVp0, 100)->output), 1000);
}

TYPED_TEST(ColorPencilTileTest, HatchStrokesCrossTileSeamsWhateverTheTaskCount)
{
    // Hatch strokes reach up to 3 brush sizes ahead of their anchor, farther than the margin
    // of 2: tiles draw every stroke anchored within that reach. The picture, grain and all, is the
    // same for 1 and 4 (and 7) tasks. Brushes above the smallest size need a larger picture.
    for (int size : {25, 100})
    {
        SCOPED_TRACE(size);
        auto one = this->Runner(1, 480, 360);
        SetParameter(one->parameters, PTbs, size);
        ASSERT_EQ(one->Run(), JzResult::kSuccess);
        for (int tasks : {4, 7})
        {
            auto many = this->Runner(tasks, 480, 360);
            many->parameters = one->parameters;
            ASSERT_EQ(many->Run(), JzResult::kSuccess);
            ASSERT_EQ(many->tasks[2].size(), static_cast<size_t>(tasks));
            EXPECT_EQ(this->Differing(*one->output, *many->output), 0) << tasks << " tasks";
        }
    }
}

TYPED_TEST(ColorPencilTileTest, GreyAndAlphaFirstPhotographsKeepTheirLayout)
{
    // A grey photograph draws grey strokes (its edge field from a colour copy); an alpha-first
    // one gets its colour and alpha where its layout puts them. In the hole, without highlight,
    // the canvas colour shows or the transparency stays.
    int const full = this->kFull;
    struct Row
    {
        bool grey;
        bool alphaLast;
    };
    for (Row const row : {Row{true, true}, Row{false, false}, Row{true, false}})
        for (bool preserve : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "grey " << row.grey << ", alpha last " << row.alphaLast
                                            << ", preserve " << preserve);
            this->layout_.grey = row.grey;
            this->layout_.alphaLast = row.alphaLast;
            auto runner = this->Runner();
            SetParameter(runner->parameters, Brgh, 0);
            SetParameter(runner->parameters, BKva, 0);
            SetParameter(runner->parameters, CVct, QStringLiteral("RGB: 90 90 90 "));
            SetParameter(runner->parameters, CVpr, preserve);
            ASSERT_EQ(runner->Run(), JzResult::kSuccess);
            PixelOrganization const org = this->layout_.Organization();
            std::vector<int> const hole = this->At(*runner, kHoleX, kHoleY);
            int const grey = sizeof(TypeParam) == 1 ? 90 : (90 * 32768 + 128) / 255;
            EXPECT_NEAR(hole[static_cast<size_t>(org.ColorStart())], grey, 1);
            EXPECT_EQ(hole[static_cast<size_t>(org.AlphaIndex())], preserve ? 0 : full);
            std::vector<int> const sky = this->At(*runner, 20, 10);
            EXPECT_EQ(sky[static_cast<size_t>(org.AlphaIndex())], full);
            EXPECT_NE(sky[static_cast<size_t>(org.ColorStart())], grey) << "drawn";
        }
}

} // namespace
