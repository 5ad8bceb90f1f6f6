/*
 * Checks the path from a 'CVpt' choice to a tile of relief values: the table gives a file name,
 * the file is loaded as a grey picture, scaled to fit layer, zoom and pixel scale, then repeated
 * across a tile with its contrast stretched. ScaledPaperTexture carries its samples together with
 * their smallest and largest value, and tiling relies on both, so the range has to be measured
 * before a tile is made. PreparePaperTexture joins loading and scaling across runs, comparing
 * against a SetupParameterCache to see whether the choice changed, and MakePaperTile then paints
 * from what it left behind. Fixtures built on PaperFolder write their own pictures under a
 * redirected data folder, while the last test reads the papers of the normal data folder.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/setup/SetupParameterCache.h"
#include "platform/folders/ProgramFolders.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/textures/TextureFolder.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

using namespace testimg;
using namespace ParamId;

namespace
{

using Texture = std::shared_ptr<Image<unsigned char>>;

// Points the program data folder at a temporary tree with its own paper files; restored after.
class PaperFolder : public ::testing::Test
{
protected:
    // The folder has to exist before SavePaper runs, because QImage::save does not create
    // directories. A fatal failure here makes gtest skip the test body, so no test runs against a
    // half-built tree.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        hadPrevious = qEnvironmentVariableIsSet(platform::kProgramDataEnvironmentVariable);
        // An unset variable and one set to nothing both read back as an empty array, so
        // hadPrevious is recorded separately to tell TearDown which of the two states to restore.
        previous = qgetenv(platform::kProgramDataEnvironmentVariable);
        qputenv(platform::kProgramDataEnvironmentVariable, dir.path().toLocal8Bit());
        ASSERT_TRUE(QDir(dir.path()).mkpath(TextureFolder::PaperTextures()));
    }
    // The environment belongs to the whole process, so a value left behind would redirect later
    // tests, among them the one that loads the shipped papers.
    void TearDown() override
    {
        if (hadPrevious)
            qputenv(platform::kProgramDataEnvironmentVariable, previous);
        else
            qunsetenv(platform::kProgramDataEnvironmentVariable);
    }
    // The sub-folder is written out here and must match what TextureFolder::PaperTextures()
    // returns in SetUp. A failed ASSERT only leaves this helper; the calling test carries on and
    // fails later at its load.
    void SavePaper(QImage const& image, char const* name)
    {
        ASSERT_TRUE(image.save(dir.path() + "/PaperTextures/" + name, "PNG"));
    }
    // A grey picture whose value encodes the position, so two loads can be told apart.
    static QImage Ramp(int w, int h, int offset = 0)
    {
        // Grayscale8 holds one byte per pixel, so x indexes a row directly, and scanLine takes
        // care of the padding at the end of rows. Pixel (2, 1) gets 2 * 7 + 1 * 13 = 27, or 117
        // with offset 90; sums above 255 wrap.
        QImage image(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.scanLine(y)[x] = static_cast<uchar>((offset + x * 7 + y * 13) % 256);
        return image;
    }

    // gtest builds a new fixture object for each test, so each one starts with an empty tree,
    // which QTemporaryDir removes again when the fixture is destroyed.
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious = false;
};

// Builds a scaled texture directly from row-by-row samples, bypassing the scaler, so that tiling
// can be tested on exact values. The vector must hold at least w * h entries, since the index y *
// w + x is not checked.
std::shared_ptr<ScaledPaperTexture> MakeScaled(int w, int h, std::vector<unsigned char> const& values)
{
    auto scaled = std::make_shared<ScaledPaperTexture>(IntRect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *scaled->PixelAddress(x, y) = values[static_cast<size_t>(y * w + x)];
    // Must come after the samples are written: tiling stretches with smallest and largest, and
    // these would not describe the new pixels otherwise.
    scaled->MeasureRange();
    return scaled;
}

Texture GreyTexture(int w, int h, unsigned char value)
{
    return MakeImage<unsigned char>(Gray(), IntRect(0, 0, w, h), value);
}

// The zoom is given as the stored integer, in percent: PreparePaperTexture scales with 'CVcs' *
// 0.01, so 50 here equals a zoom of 0.5 in a direct call to ScalePaperTexture.
ParameterMap WithTexture(int id, int zoom = 0)
{
    ParameterMap m;
    SetParameter(m, CVpt, id);
    SetParameter(m, CVcs, zoom);
    return m;
}

// ---- The 'CVpt' table -------------------------------------------------------------------------

TEST(PaperTextureTable, EveryChoiceNamesItsFile)
{
    std::map<int, char const*> const expected = {
        {CVp0, ""},
        {CVp1, "Canvas.png"},
        {CVp3, "CloseWeave.png"},
        {CVp4, "Parchment.png"},
        {CVp5, "RoughPaper.png"},
        {CVp7, "PSCanvas.png"},
        {CVp8, "Cardboard.png"},
        {CVp9, "RoughWeave.png"},
        {CVpA, "BrickWall.png"},
        {CVpB, "CanvasCloth.png"},
        {CVpC, "HotPress.png"},
        {CVpD, "Leather.png"},
        {CVpE, "Wood.png"},
        {CVpF, "Canvas.png"},
        {CVpG, "ColdPress.png"},
    };
    // The loop below looks up just the ids listed here, so comparing the sizes is what catches an
    // additional or duplicated table entry.
    EXPECT_EQ(PaperTextureTable().size(), expected.size());
    for (auto const& [id, file] : expected)
    {
        SCOPED_TRACE(file);
        EXPECT_EQ(PaperTextureFileName(id), QString(file));
    }
    // 'CVp2' and 'CVp6' are gaps in the sequence of ids. The lookup answers an unknown id with an
    // empty name and does not throw; refusing it is left to LoadPaperTexture.
    for (int const id : {FourCharId("CVp2"), FourCharId("CVp6"), FourCharId("CVpZ"), 0, -1})
        EXPECT_TRUE(PaperTextureFileName(id).isEmpty());
    EXPECT_STREQ(PaperTextureTable().front().label, "None");
    EXPECT_STREQ(PaperTextureTable().back().label, "Paper, cold press");
}

// ---- Loading ----------------------------------------------------------------------------------

using LoadPaperTextureTest = PaperFolder;

TEST_F(LoadPaperTextureTest, NoTextureReadsNothing)
{
    // With the data folder pointing at a path that does not exist, an attempt to open a paper
    // would throw, so a plain null result shows that the choice returns before the disk is
    // touched.
    qputenv(platform::kProgramDataEnvironmentVariable, (dir.path() + "/absent").toLocal8Bit());
    EXPECT_EQ(LoadPaperTexture(CVp0, NeverAborted(), NoProgress()), nullptr);
}

TEST_F(LoadPaperTextureTest, NaturalFibreLoadsTheDefaultCanvas)
{
    // Only this one file is saved, so the second load can succeed only if both ids lead to it. The
    // position-dependent ramp makes the comparison of samples meaningful.
    SavePaper(Ramp(16, 8), "Canvas.png");
    Texture const canvas = LoadPaperTexture(CVp1, NeverAborted(), NoProgress());
    Texture const fibre = LoadPaperTexture(CVpF, NeverAborted(), NoProgress());
    ASSERT_TRUE(canvas && fibre);
    EXPECT_EQ(canvas->bounds(), IntRect(0, 0, 16, 8));
    EXPECT_EQ(AllSamples(*fibre), AllSamples(*canvas));
}

TEST_F(LoadPaperTextureTest, AcceptsGreyWithAlphaAndRefusesEverythingElse)
{
    QImage greyAlpha(8, 8, QImage::Format_ARGB32);
    // Equal red, green and blue make the picture grey although it is stored as 32-bit colour. The
    // loader is expected to report one grey channel and to keep the partial alpha.
    greyAlpha.fill(qRgba(150, 150, 150, 40));
    SavePaper(greyAlpha, "Parchment.png");
    Texture const parchment = LoadPaperTexture(CVp4, NeverAborted(), NoProgress());
    ASSERT_TRUE(parchment);
    EXPECT_EQ(parchment->organization.space, ColorSpace::Gray);
    EXPECT_TRUE(parchment->organization.hasAlpha);

    QImage colour(8, 8, QImage::Format_RGB32);
    colour.fill(qRgb(150, 10, 10));
    SavePaper(colour, "CloseWeave.png");
    struct Row
    {
        char const* name;
        int id;
        char const* message;
    } const rows[] = {
        {"a colour picture", CVp3, "not a grey picture"},
        {"a missing file", CVp5, "cannot be read"},
        {"'CVp2' names no texture", FourCharId("CVp2"), "'CVp2'"},
        {"'CVp6' names no texture", FourCharId("CVp6"), "'CVp6'"},
        {"any other value", 12345, "does not exist"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        try
        {
            LoadPaperTexture(row.id, NeverAborted(), NoProgress());
            // ADD_FAILURE records the problem and lets the remaining rows run, where FAIL would
            // leave the test. An exception of another type is not caught here and fails the test
            // through gtest.
            ADD_FAILURE() << "loaded";
        }
        catch (paper_texture_file_exception const& e)
        {
            EXPECT_TRUE(e.Message().contains(row.message)) << e.what();
        }
    }
}

TEST_F(LoadPaperTextureTest, MissingDataFolderIsAClearError)
{
    QString const missing = dir.path() + "/absent";
    qputenv(platform::kProgramDataEnvironmentVariable, missing.toLocal8Bit());
    try
    {
        LoadPaperTexture(CVp1, NeverAborted(), NoProgress());
        FAIL() << "loaded without a data folder";
    }
    catch (paper_texture_file_exception const& e)
    {
        // The message has to carry the path that was tried, so that a wrongly set data folder can
        // be recognised from the error alone.
        EXPECT_TRUE(e.Message().contains(missing)) << e.what();
    }
}

// ---- Scaling ----------------------------------------------------------------------------------

TEST(ScalePaperTexture, FactorAndSizeFollowTheLayerTheZoomAndThePixelScale)
{
    // The rows fit factor = base * (1 + 2 * zoom) / pixelScale, with base = n / 400 held between
    // 0.05 and 5. Here n is the larger texture side, limited to a quarter of the layer's longer
    // side: 64 / 400 = 0.16, but a 100 x 100 layer gives 25 / 400 = 0.0625. Each side is then
    // multiplied by the factor and rounded to the nearest integer, with a minimum of 1: at zoom 1,
    // 64 * 0.48 = 30.72 becomes 31 and 32 * 0.48 = 15.36 becomes 15.
    struct Row
    {
        char const* name;
        int tw, th;
        IntRect layer;
        double pixelScale, zoom;
        double factor;
        int w, h;
    } const rows[] = {
        {"64 x 32 on a 4000 layer", 64, 32, IntRect(0, 0, 4000, 3000), 1, 0, 0.16, 10, 5},
        {"1000 x 100 layer: n is still the texture side", 64, 32, IntRect(0, 0, 1000, 100), 1, 0, 0.16, 10,
         5},
        {"100 x 100 layer: n is a quarter of the layer", 64, 32, IntRect(50, 50, 150, 150), 1, 0, 0.0625, 4,
         2},
        {"zoom 1 triples", 64, 32, IntRect(0, 0, 4000, 3000), 1, 1, 0.48, 31, 15},
        {"pixel scale 4 divides by 4", 64, 32, IntRect(0, 0, 4000, 3000), 4, 0, 0.04, 3, 1},
        {"tiny layer: base clamps to 0.05", 64, 32, IntRect(0, 0, 4, 4), 1, 0, 0.05, 3, 2},
        {"huge texture: base clamps to 5", 2400, 8, IntRect(0, 0, 40000, 10), 1, 0, 5.0, 12000, 40},
        {"sides never below 1", 64, 2, IntRect(0, 0, 4, 4), 1, 0, 0.05, 3, 1},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::shared_ptr<ScaledPaperTexture> scaled;
        double const factor =
            ScalePaperTexture(GreyTexture(row.tw, row.th, 90), scaled, row.layer, row.pixelScale, row.zoom);
        EXPECT_DOUBLE_EQ(factor, row.factor);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->bounds(), IntRect(0, 0, row.w, row.h));
    }
}

TEST(ScalePaperTexture, ScalesTheGreyChannelAndMeasuresTheWholeRange)
{
    Texture greyAlpha = MakeImage<unsigned char>(Gray(true), IntRect(0, 0, 32, 32));
    // The grey is constant while alpha runs from 0 to 248, so weighting by alpha or reading the
    // wrong channel would show up as samples other than 200.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            Set<unsigned char>(*greyAlpha, x, y, {200, static_cast<unsigned char>(x * 8)});
    std::shared_ptr<ScaledPaperTexture> scaled;
    ScalePaperTexture(greyAlpha, scaled, IntRect(0, 0, 8000, 8000), 1, 1);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(AllSamples(*scaled),
              std::vector<unsigned char>(static_cast<size_t>(scaled->width() * scaled->height()), 200))
        << "alpha plays no part";

    Texture ramp = MakeImage<unsigned char>(Gray(), IntRect(0, 0, 40, 30));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            Set<unsigned char>(*ramp, x, y, {static_cast<unsigned char>(30 + (x * 5 + y * 3) % 190)});
    // Reuses the pointer from the first half, so the call must replace the old result. The factor
    // is 40 / 400 * 1.6 = 0.16, giving 6 x 5 pixels, and the range is compared with those scaled
    // samples, not with the source ramp.
    ScalePaperTexture(ramp, scaled, IntRect(0, 0, 2000, 2000), 1, 0.3);
    std::vector<unsigned char> const all = AllSamples(*scaled);
    EXPECT_EQ(scaled->smallest, *std::min_element(all.begin(), all.end()));
    EXPECT_EQ(scaled->largest, *std::max_element(all.begin(), all.end()));
}

// A missing or non-grey texture raises the paper exception and a pixel scale of 0 is an invalid
// argument. An enormous or NaN zoom ends as std::bad_alloc, so it has to be stopped before the
// side lengths are converted to integers, where such values would be undefined behaviour.
TEST(ScalePaperTexture, NeverScalesAMissingTextureAndChecksItsArguments)
{
    std::shared_ptr<ScaledPaperTexture> scaled;
    EXPECT_THROW(ScalePaperTexture(nullptr, scaled, IntRect(0, 0, 100, 100), 1, 0),
                 paper_texture_file_exception);
    EXPECT_THROW(ScalePaperTexture(MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 4, 4)), scaled,
                                   IntRect(0, 0, 100, 100), 1, 0),
                 paper_texture_file_exception);
    EXPECT_THROW(ScalePaperTexture(GreyTexture(4, 4, 1), scaled, IntRect(0, 0, 100, 100), 0, 0),
                 std::invalid_argument);
    EXPECT_THROW(ScalePaperTexture(GreyTexture(4, 4, 1), scaled, IntRect(0, 0, 100, 100), 1, 1e12),
                 std::bad_alloc);
    EXPECT_THROW(ScalePaperTexture(GreyTexture(4, 4, 1), scaled, IntRect(0, 0, 100, 100), 1, std::nan("")),
                 std::bad_alloc);
    EXPECT_FALSE(scaled) << "nothing is stored by a failed call";
}

// ---- Tiling -----------------------------------------------------------------------------------

TEST(TilePaperTexture, StretchesWithTheLargestValueAndDropsTheLowestQuarter)
{
    // A sample becomes (v - smallest) * full / largest, cut to an integer, and results under a
    // quarter of full become 0; full is 255 for 8 bits and 32768 for 16 bits. In the second row
    // 150 gives 50 * 255 / 200 = 63 and is dropped, while in 16 bits 50 * 32768 / 200 = 8192 is
    // exactly a quarter and stays. The all-black row has a largest value of 0, so the division
    // must be avoided there.
    struct Row
    {
        char const* name;
        std::vector<unsigned char> texture;
        std::vector<unsigned char> tile8;
        std::vector<unsigned short> tile16;
    } const rows[] = {
        {"63 falls below a quarter, 64 stays", {0, 63, 64, 255}, {0, 0, 64, 255}, {0, 0, 8224, 32768}},
        {"divisor is the largest value, not the range",
         {100, 150, 180, 200},
         {0, 0, 102, 127},
         {0, 8192, 13107, 16384}},
        {"an even paper is stretched to nothing", {77, 77, 77, 77}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"all black stays black", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto const scaled = MakeScaled(4, 1, row.texture);
        SingleChannelImage<unsigned char> tile8(IntRect(0, 0, 4, 1));
        TilePaperTexture<unsigned char>(*scaled, tile8, NeverAborted(), NoProgress());
        EXPECT_EQ(AllSamples(tile8), row.tile8);
        SingleChannelImage<unsigned short> tile16(IntRect(0, 0, 4, 1));
        TilePaperTexture<unsigned short>(*scaled, tile16, NeverAborted(), NoProgress());
        EXPECT_EQ(AllSamples(tile16), row.tile16);
    }
}

// A small linear congruential generator, so the same seed gives the same texture on each platform
// and a failure can be repeated. Unsigned overflow wraps by definition, and the byte is taken from
// bits 16 to 23 because the low bits of such a generator have short periods.
std::vector<unsigned char> RandomValues(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (auto& x : v)
    {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<unsigned char>(seed >> 16);
    }
    return v;
}

TEST(TilePaperTexture, RepeatsTheTextureFromTheOriginAtItsPeriod)
{
    auto const scaled = MakeScaled(5, 3, RandomValues(15, 7));
    SingleChannelImage<unsigned char> whole(IntRect(0, 0, 5, 3));
    TilePaperTexture<unsigned char>(*scaled, whole, NeverAborted(), NoProgress());
    // Starts at negative coordinates and covers several periods in both directions. A plain % in
    // the tiling code would fail here.
    SingleChannelImage<unsigned char> tile(IntRect(-12, -4, 17, 9));
    TilePaperTexture<unsigned char>(*scaled, tile, NeverAborted(), NoProgress());
    for (int y = -4; y < 9; ++y)
        for (int x = -12; x < 17; ++x)
            ASSERT_EQ(*tile.PixelAddress(x, y), *whole.PixelAddress(((x % 5) + 5) % 5, ((y % 3) + 3) % 3))
                << x << "," << y;
}

// The relief of a tile must not depend on how the picture was cut into tiles (nor, so, on the
// number of threads): every tile is stretched with the range of the whole texture.
TEST(TilePaperTexture, TilesJoinWithoutSeams)
{
    // The top row is set to one even value. A tile that measured its own range instead of using
    // the stored one would stretch differently depending on which samples it happens to cover.
    std::vector<unsigned char> values = RandomValues(40 * 30, 3);
    for (int i = 0; i < 40; ++i)
        values[static_cast<size_t>(i)] = 30; // a darker band in one corner
    auto const scaled = MakeScaled(40, 30, values);
    // Neither side is a multiple of the 40 x 30 texture, so the cuts fall at varying places within
    // the pattern.
    IntRect const picture(0, 0, 97, 71);
    SingleChannelImage<unsigned short> whole(picture);
    TilePaperTexture<unsigned short>(*scaled, whole, NeverAborted(), NoProgress());
    for (int count : {2, 3, 7})
    {
        SCOPED_TRACE(count);
        for (IntRect const& part : picture.DivideIntoSquares(static_cast<unsigned>(count)))
        {
            // The tile keeps its place in picture coordinates, so both images are read at the same
            // x and y. Its position is also what tells the tiling code where in the pattern to
            // begin.
            SingleChannelImage<unsigned short> tile(part);
            TilePaperTexture<unsigned short>(*scaled, tile, NeverAborted(), NoProgress());
            for (int y = part.y0; y < part.y1; ++y)
                for (int x = part.x0; x < part.x1; ++x)
                    ASSERT_EQ(*tile.PixelAddress(x, y), *whole.PixelAddress(x, y));
        }
    }
}

using testabort::AbortAfter;

// Checks on each report that progress does not go backwards. Starting at -1 lets a first report of
// 0 pass, and equal values are accepted.
struct LastProgress : ProgressUpdateSink
{
    double last = -1;
    int reports = 0;
    void SetProgress(double f) override
    {
        EXPECT_GE(f, last);
        last = f;
        ++reports;
    }
};

TEST(TilePaperTexture, AsksForAbortEveryRowAndReportsProgress)
{
    auto const scaled = MakeScaled(4, 4, RandomValues(16, 1));
    SingleChannelImage<unsigned char> tile(IntRect(0, 0, 9, 6));
    AbortAfter abort(3);
    EXPECT_THROW(TilePaperTexture<unsigned char>(*scaled, tile, abort, NoProgress()), RenderAbortException);
    // Three questions are answered with no and the fourth one aborts, so the work stops at the
    // fourth of the six rows.
    EXPECT_EQ(abort.calls, 4);

    AbortAfter never(1000);
    LastProgress progress;
    TilePaperTexture<unsigned char>(*scaled, tile, never, progress);
    // Six rows give six abort checks and six reports, the last of which must be exactly 1.0.
    EXPECT_EQ(never.calls, 6);
    EXPECT_EQ(progress.reports, 6);
    EXPECT_DOUBLE_EQ(progress.last, 1.0);
}

TEST(MakePaperTile, NoTextureGivesZeroAndAChosenTextureMustBePrepared)
{
    SingleChannelImage<unsigned char> tile(IntRect(0, 0, 6, 4));
    // Filling with 99 first shows that the tile is actually written with zeros. A call that merely
    // returned early would leave the old samples in place.
    tile.Fill(99, tile.bounds());
    MakePaperTile<unsigned char>(WithTexture(CVp0), nullptr, tile, NeverAborted(), NoProgress());
    EXPECT_EQ(AllSamples(tile), std::vector<unsigned char>(24, 0));

    EXPECT_THROW(MakePaperTile<unsigned char>(WithTexture(CVp1), nullptr, tile, NeverAborted(), NoProgress()),
                 paper_texture_file_exception);
    // The null texture is refused here only because the missing parameter falls back to a paper;
    // falling back to no texture would have filled the tile with zeros.
    EXPECT_THROW(MakePaperTile<unsigned char>(ParameterMap(), nullptr, tile, NeverAborted(), NoProgress()),
                 paper_texture_file_exception)
        << "an absent 'CVpt' is the default canvas";

    auto const scaled = MakeScaled(2, 1, {0, 255});
    MakePaperTile<unsigned char>(WithTexture(CVp5), scaled.get(), tile, NeverAborted(), NoProgress());
    // The texture is 2 x 1, so (3, 2) maps to column 3 % 2 = 1 and row 0. That sample is 255,
    // which the stretch leaves at 255. The id merely says that a paper is wanted; the samples come
    // from the texture passed in.
    EXPECT_EQ(*tile.PixelAddress(3, 2), 255);
}

// ---- The set-up step ----------------------------------------------------------------------------

using PreparePaperTextureTest = PaperFolder;

TEST_F(PreparePaperTextureTest, LoadsOnceScalesEveryRunAndReloadsOnAChange)
{
    SavePaper(Ramp(32, 32), "Canvas.png");
    SavePaper(Ramp(20, 20, 90), "Wood.png");
    IntRect const layer(0, 0, 3000, 2000);
    SetupParameterCache cache;
    Texture loaded;
    std::shared_ptr<ScaledPaperTexture> scaled;

    ParameterMap const canvas = WithTexture(CVp1, 50);
    double const factor = PreparePaperTexture(canvas, cache, loaded, scaled, layer, 1.0);
    ASSERT_TRUE(loaded && scaled);
    EXPECT_DOUBLE_EQ(factor, 2.0 * 32 / 400) << "zoom 'CVcs' 50 doubles the base";
    // Storing the parameters is the caller's part, done after a successful set-up. The next call
    // compares 'CVpt' with this stored value to decide whether the file must be read again.
    cache.Store(canvas);

    // Holding these pointers keeps the old objects alive, so a new allocation cannot land on the
    // same address and make the pointer comparisons below misleading.
    Texture const firstLoad = loaded;
    std::shared_ptr<ScaledPaperTexture> const firstScale = scaled;
    PreparePaperTexture(canvas, cache, loaded, scaled, layer, 2.0);
    EXPECT_EQ(loaded, firstLoad) << "no reload while 'CVpt' stays";
    EXPECT_NE(scaled, firstScale) << "scaled again on every run";
    EXPECT_EQ(scaled->width(), 3) << "pixel scale 2: 32 x 0.08 = 2.56";

    // The cache still holds the canvas choice, so the changed 'CVpt' forces a load. The 20 x 20
    // size tells the wood picture from the 32 x 32 canvas.
    PreparePaperTexture(WithTexture(CVpE), cache, loaded, scaled, layer, 1.0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->bounds(), IntRect(0, 0, 20, 20)) << "another choice is loaded";

    Texture const beforeNone = loaded;
    std::shared_ptr<ScaledPaperTexture> const scaledBeforeNone = scaled;
    // The returned factor 0 is the sign that no paper is in use. Callers cannot judge this from
    // the pointers, since these still refer to the previous paper.
    EXPECT_EQ(PreparePaperTexture(WithTexture(CVp0), cache, loaded, scaled, layer, 1.0), 0.0);
    EXPECT_EQ(loaded, beforeNone);
    EXPECT_EQ(scaled, scaledBeforeNone) << "no paper leaves both textures as they were";
}

TEST_F(PreparePaperTextureTest, AFailedLoadFailsTheSetUpAndKeepsNothingStale)
{
    SavePaper(Ramp(32, 32), "Canvas.png");
    QImage colour(8, 8, QImage::Format_RGB32);
    colour.fill(qRgb(1, 200, 3));
    SavePaper(colour, "Leather.png");
    IntRect const layer(0, 0, 1000, 1000);
    SetupParameterCache cache;
    Texture loaded;
    std::shared_ptr<ScaledPaperTexture> scaled;
    PreparePaperTexture(WithTexture(CVp1), cache, loaded, scaled, layer, 1.0);
    cache.Store(WithTexture(CVp1));
    ASSERT_TRUE(loaded && scaled);

    try
    {
        // Both pointers are filled from the canvas at this point, so the load has to clear them as
        // well as throw; otherwise the next render would paint canvas under the name of leather.
        PreparePaperTexture(WithTexture(CVpD), cache, loaded, scaled, layer, 1.0);
        FAIL() << "a colour picture was taken as paper";
    }
    catch (paper_texture_file_exception const& e)
    {
        EXPECT_TRUE(e.Message().contains("Leather.png")) << e.what();
    }
    EXPECT_FALSE(loaded) << "the canvas of the earlier choice is not kept in place of leather";
    EXPECT_FALSE(scaled);
    SingleChannelImage<unsigned char> tile(IntRect(0, 0, 4, 4));
    EXPECT_THROW(
        MakePaperTile<unsigned char>(WithTexture(CVpD), scaled.get(), tile, NeverAborted(), NoProgress()),
        paper_texture_file_exception)
        << "a render after the failure is refused rather than painted on an empty texture";

    // The cache was last stored with this same choice, so comparing parameters alone would report
    // no change. The load must also happen because the loaded texture is empty.
    PreparePaperTexture(WithTexture(CVp1), cache, loaded, scaled, layer, 1.0);
    EXPECT_TRUE(loaded && scaled) << "the next set-up tries again";
}

// The same size, samples and range.
void ExpectSameScale(ScaledPaperTexture const& a, ScaledPaperTexture const& b)
{
    ASSERT_EQ(a.bounds(), b.bounds());
    EXPECT_EQ(a.smallest, b.smallest);
    EXPECT_EQ(a.largest, b.largest);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(*a.PixelAddress(x, y), *b.PixelAddress(x, y)) << x << "," << y;
}

TEST_F(PreparePaperTextureTest, AScaleIsSharedOnlyForTheSameTextureAtTheSameSize)
{
    SavePaper(Ramp(32, 32), "Canvas.png");
    IntRect const layer(0, 0, 3000, 2000);
    ParameterMap const canvas = WithTexture(CVp1, 50);
    // Each set-up of a new pipeline starts with empty textures.
    auto prepare = [](ParameterMap const& map, IntRect const& layerRect, double pixelScale)
    {
        // An empty cache and empty pointers for each call mean that a shared result cannot come
        // from this set-up's own state; it must be kept somewhere outside it.
        SetupParameterCache const cache;
        Texture loaded;
        std::shared_ptr<ScaledPaperTexture> scaled;
        PreparePaperTexture(map, cache, loaded, scaled, layerRect, pixelScale);
        std::shared_ptr<ScaledPaperTexture> fresh;
        // A direct call builds a separate object, which serves as the reference: the shared scale
        // has to equal what scaling again would produce.
        ScalePaperTexture(loaded, fresh, layerRect, pixelScale, GetIntParameter(map, CVcs) * 0.01);
        EXPECT_NE(scaled, fresh);
        ExpectSameScale(*scaled, *fresh);
        return scaled;
    };

    // Keeping this pointer for the rest of the test also keeps its address in use, so an equal
    // pointer later really means the same object.
    std::shared_ptr<ScaledPaperTexture> const first = prepare(canvas, layer, 1.0);
    EXPECT_EQ(prepare(canvas, layer, 1.0), first) << "another pipeline shares the scale";

    struct Change
    {
        char const* name;
        ParameterMap map;
        IntRect layer;
        // The first scale is 5 pixels wide (32 * 0.16 = 5.12). The changes give 32 * 0.176 = 5.63,
        // so 6, then 32 * 0.08 = 2.56, so 3, and for the small layer 25 / 400 * 2 * 32 = 4.
        double pixelScale;
    } const changes[] = {
        {"zoom", WithTexture(CVp1, 60), layer, 1.0},
        {"pixel scale", canvas, layer, 2.0},
        {"layer", canvas, IntRect(0, 0, 100, 60), 1.0},
    };
    for (Change const& change : changes)
    {
        SCOPED_TRACE(change.name);
        std::shared_ptr<ScaledPaperTexture> const changed =
            prepare(change.map, change.layer, change.pixelScale);
        EXPECT_NE(changed->bounds(), first->bounds());
    }
    EXPECT_EQ(prepare(canvas, layer, 1.0), first) << "the first size is still kept";

    // The same size of another picture in the same file: the scale of the old one is not served.
    SavePaper(Ramp(32, 32, 90), "Canvas.png");
    std::shared_ptr<ScaledPaperTexture> const replaced = prepare(canvas, layer, 1.0);
    ASSERT_EQ(replaced->bounds(), first->bounds());
    bool differs = false;
    for (int y = 0; y < first->height() && !differs; ++y)
        for (int x = 0; x < first->width() && !differs; ++x)
            differs = *first->PixelAddress(x, y) != *replaced->PixelAddress(x, y);
    EXPECT_TRUE(differs) << "scaled from the replaced picture";
}

// ---- The shipped papers -------------------------------------------------------------------------

// A seam shows as a step across the texture's wrap-around edge that is larger than any step
// between two neighbouring columns (or rows) inside it. Compared with the largest inside step,
// not the mean, because a natural edge (a wood ring, a brick joint) may lie along the wrap.
struct Steps
{
    double largestInside;
    double across;
};

Steps EdgeSteps(Image<unsigned char> const& t, bool columns)
{
    int const lines = columns ? t.width() : t.height();
    int const along = columns ? t.height() : t.width();
    auto at = [&](int line, int i)
    { return int(columns ? t.PixelAddress(line, i)[0] : t.PixelAddress(i, line)[0]); };
    auto step = [&](int a, int b)
    {
        double sum = 0;
        for (int i = 0; i < along; ++i)
            sum += std::abs(at(a, i) - at(b, i));
        return sum / along;
    };
    double largest = 0;
    for (int line = 0; line + 1 < lines; ++line)
        largest = std::max(largest, step(line, line + 1));
    return {largest, step(lines - 1, 0)};
}

TEST(ShippedPaperTextures, EveryChoiceLoadsGreyAndTilesWithoutASeam)
{
    for (PaperTextureEntry const& entry : PaperTextureTable())
    {
        // An entry without a file is the choice of no paper, which has nothing to load.
        if (!entry.file)
            continue;
        SCOPED_TRACE(entry.file);
        Texture texture;
        ASSERT_NO_THROW(texture = LoadPaperTexture(entry.id, NeverAborted(), NoProgress()));
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->organization.space, ColorSpace::Gray);
        EXPECT_GE(texture->width(), 256);
        for (bool const columns : {true, false})
        {
            Steps const s = EdgeSteps(*texture, columns);
            // Without this lower limit a uniform picture would pass the seam check trivially,
            // since both of its steps would be 0.
            EXPECT_GT(s.largestInside, 1.0) << "a relief, not a flat sheet";
            EXPECT_LE(s.across, s.largestInside)
                << (columns ? "left and right edges" : "top and bottom edges");
        }
        // Most of the relief must survive the tile's stretch, which flattens the lowest quarter.
        std::shared_ptr<ScaledPaperTexture> scaled;
        ScalePaperTexture(texture, scaled, IntRect(0, 0, 4000, 3000), 1, 0);
        SingleChannelImage<unsigned char> tile(IntRect(0, 0, 300, 300));
        TilePaperTexture<unsigned char>(*scaled, tile, NeverAborted(), NoProgress());
        std::vector<unsigned char> const values = AllSamples(tile);
        // The tile has 300 * 300 = 90000 samples, so fewer than 45000 may be zero. A paper with
        // one very dark spot and otherwise even, or with little contrast, would lose more than
        // that.
        EXPECT_LT(std::count(values.begin(), values.end(), 0), static_cast<long>(values.size() / 2));
    }
}

} // namespace
