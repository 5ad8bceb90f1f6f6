/*
 * Exercises the way of a brush texture from picture file to paint operation: decoding, checking
 * and grouping into sets, resampling to operation size, and sharing the results between tasks.
 * Most tests build small pictures or brushes whose samples can be worked out by hand, then compare
 * the stored 16-bit values exactly, so a change in rounding or in the order of truncations shows
 * up. Tests on the data folder fixture redirect a process-wide environment variable, while the
 * shipped-data tests read it as the process was started, so the fixture has to put it back. Where
 * sharing is tested, the reference samples come from calling the resampler or converter directly.
 */
#include "imaging/geometry/RandomGenerator.h"
#include "platform/folders/ProgramFolders.h"
#include "strokes/raster/PaintOperation.h"
#include "strokes/textures/BrushTextureCatalog.h"
#include "strokes/textures/BrushTextures.h"
#include "strokes/textures/PaintOperationSets.h"
#include "strokes/textures/TextureFolder.h"
#include "strokes/textures/TextureImage.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace testimg;

namespace
{

using Texture = std::shared_ptr<Image<unsigned char>>;

// Points the program data folder at a temporary tree for the life of the fixture, so that tests
// write their own texture files; the variable is restored afterwards.
class DataFolderFixture : public ::testing::Test
{
protected:
    // The old value is read before the variable is overwritten, and the folder is created last
    // because QImage::save does not make missing directories. An assertion that fails here keeps
    // the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = qgetenv(platform::kProgramDataEnvironmentVariable);
        // Kept apart from the value itself, because qgetenv returns an empty array both for an
        // unset variable and for one set to nothing.
        hadPrevious = qEnvironmentVariableIsSet(platform::kProgramDataEnvironmentVariable);
        qputenv(platform::kProgramDataEnvironmentVariable, dir.path().toLocal8Bit());
        ASSERT_TRUE(QDir(dir.path()).mkpath(TextureFolder::BrushTextures()));
    }
    // The environment belongs to the whole process, so a value left behind would point later tests
    // at a deleted folder. A variable that was unset before is removed again, not set to an empty
    // string.
    void TearDown() override
    {
        if (hadPrevious)
            qputenv(platform::kProgramDataEnvironmentVariable, previous);
        else
            qunsetenv(platform::kProgramDataEnvironmentVariable);
    }
    // Spells the subfolder out, so it must stay equal to what TextureFolder::BrushTextures()
    // returns: SetUp creates only that folder, and saving into another one would fail.
    QString BrushPath(QString const& name) const { return dir.path() + "/BrushTextures/" + name; }
    // The assertion returns from this helper only. After a failed save the calling test is marked
    // as failed but runs on, and its later expectations may then fail as well.
    void SaveBrush(QImage const& image, QString const& name) const
    {
        ASSERT_TRUE(image.save(BrushPath(name), "PNG"));
    }

    // Each test gets a new fixture object and so an empty tree of its own. The directory is
    // deleted with the fixture, after TearDown has run.
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious = false;
};

// ARGB32 holds straight, not premultiplied, alpha, so the grey given here is the grey a loaded
// texel is expected to show: grey 50 with alpha 128 is read back as {50, 128}.
QImage GreyAlpha(int w, int h, int grey, int alpha)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(qRgba(grey, grey, grey, alpha));
    return image;
}

// Every texel is the same, so resampling cannot alter the value inside the picture. Expected
// results then depend on the arithmetic alone and not on the filter or the sampling positions.
Texture UniformBrush(int w, int h, unsigned char grey, unsigned char alpha)
{
    Texture t = MakeImage<unsigned char>(Gray(true), IntRect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Set<unsigned char>(*t, x, y, {grey, alpha});
    return t;
}

// ---- The decoder ----------------------------------------------------------------------------

struct DecodeRow
{
    char const* name;
    char const* file;
    QImage picture;
    char const* format;
    bool accepted;
    ColorSpace space;
    int colorChannels;
    bool alpha;
    std::vector<unsigned char> firstPixel;
};

// Saves each picture, loads it back and checks layout and pixels. Grey or colour is expected to
// follow from the pixels and not from the stored format: greyAlpha and rgba are both ARGB32, yet
// the first must give Gray with one colour channel and the second RGB with three.
TEST(LoadTextureImage, AcceptsTheFourDecodedLayoutsAndRefusesTheRest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    QImage grey8(3, 2, QImage::Format_Grayscale8);
    grey8.fill(77);
    QImage greyAlpha = GreyAlpha(3, 2, 90, 200);
    QImage rgb(3, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 20, 30));
    QImage rgba(3, 2, QImage::Format_ARGB32);
    rgba.fill(qRgba(10, 20, 30, 40));
    // Qt calls an indexed picture grey only when its table is the identity ramp.
    QImage indexedGrey(3, 2, QImage::Format_Indexed8);
    QVector<QRgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back(qRgb(i, i, i));
    indexedGrey.setColorTable(ramp);
    indexedGrey.fill(123);
    QImage indexedColour(3, 2, QImage::Format_Indexed8);
    indexedColour.setColorTable({qRgba(200, 100, 50, 128), qRgb(1, 2, 3)});
    // For an indexed picture fill takes a table index, not a colour. Index 0 is the
    // half-transparent entry, hence the expected pixel {200, 100, 50, 128}.
    indexedColour.fill(0);
    // Three equal channels in a 32-bit picture, written as BMP: the row expects one grey channel,
    // and it also shows that the decoder is not tied to PNG.
    QImage greyBmp(3, 2, QImage::Format_RGB32);
    greyBmp.fill(qRgb(66, 66, 66));
    QImage mono(3, 2, QImage::Format_Mono);
    mono.fill(1);
    // This and rgba64 have 16 bits per channel. They are valid pictures, but the rows expect
    // refusal and not a silent reduction to 8 bits.
    QImage grey16(3, 2, QImage::Format_Grayscale16);
    grey16.fill(Qt::gray);
    QImage rgba64(3, 2, QImage::Format_RGBA64);
    rgba64.fill(QColor(10, 20, 30, 40));

    DecodeRow const rows[] = {
        {"8-bit greyscale", "grey8.png", grey8, "PNG", true, ColorSpace::Gray, 1, false, {77}},
        {"grey with alpha (32-bit ARGB)",
         "greyalpha.png",
         greyAlpha,
         "PNG",
         true,
         ColorSpace::Gray,
         1,
         true,
         {90, 200}},
        {"32-bit RGB", "rgb.png", rgb, "PNG", true, ColorSpace::RGB, 3, false, {10, 20, 30}},
        {"32-bit ARGB colour", "rgba.png", rgba, "PNG", true, ColorSpace::RGB, 3, true, {10, 20, 30, 40}},
        {"indexed with a grey ramp",
         "indexedgrey.png",
         indexedGrey,
         "PNG",
         true,
         ColorSpace::Gray,
         1,
         false,
         {123}},
        {"indexed colour with alpha entries",
         "indexedcolour.png",
         indexedColour,
         "PNG",
         true,
         ColorSpace::RGB,
         3,
         true,
         {200, 100, 50, 128}},
        {"another file format than PNG", "grey.bmp", greyBmp, "BMP", true, ColorSpace::Gray, 1, false, {66}},
        {"1-bit", "mono.png", mono, "PNG", false, ColorSpace::Gray, 0, false, {}},
        {"16-bit greyscale", "grey16.png", grey16, "PNG", false, ColorSpace::Gray, 0, false, {}},
        {"16-bit RGBA", "rgba64.png", rgba64, "PNG", false, ColorSpace::RGB, 0, false, {}},
    };
    for (DecodeRow const& row : rows)
    {
        SCOPED_TRACE(row.name);
        QString const path = dir.path() + "/" + row.file;
        ASSERT_TRUE(row.picture.save(path, row.format));
        Texture image;
        int const code = LoadTextureImage(image, path);
        if (!row.accepted)
        {
            // A refused layout gives the same -1 as an unreadable file, so the return code alone
            // does not tell the two apart.
            EXPECT_EQ(code, -1);
            continue;
        }
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bounds(), IntRect(0, 0, 3, 2));
        EXPECT_EQ(image->organization.space, row.space);
        EXPECT_EQ(image->organization.colorChannels, row.colorChannels);
        EXPECT_EQ(image->organization.hasAlpha, row.alpha);
        EXPECT_EQ(image->organization.straightAlpha, 1);
        EXPECT_EQ(image->organization.alphaLast, 1);
        // Rows must be padded to four bytes. The width of 3 makes this visible: a grey row has 3
        // bytes of samples and needs 4, an RGB row has 9 and needs 12.
        EXPECT_EQ(image->buffer.rowBytes % 4, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(Get(*image, x, y), row.firstPixel) << x << "," << y;
    }
}

// Covers three ways to fail before any pixel exists: no file, a file of zero bytes, and one that
// begins like a PNG. The caller's pointer must stay null in each case.
TEST(LoadTextureImage, MissingEmptyAndUndecodableFilesFail)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile empty(dir.path() + "/empty.png");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile garbage(dir.path() + "/garbage.png");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The text starts with the PNG signature, so the failure has to come from decoding the rest
    // and not from failing to recognise the format.
    garbage.write("\x89PNG\r\n\x1a\nthis is not a picture");
    garbage.close();
    for (QString const name : {"missing.png", "empty.png", "garbage.png"})
    {
        SCOPED_TRACE(name.toStdString());
        Texture image;
        EXPECT_EQ(LoadTextureImage(image, dir.path() + "/" + name), -1);
        EXPECT_FALSE(image) << "nothing decoded, nothing made";
    }
}

// ---- Brush texture lists and loading ----------------------------------------------------------

TEST(TextureList, MakesDistinctSetsOfEmptyGroups)
{
    TextureList const list(4, 2);
    EXPECT_EQ(list.setCount, 4);
    ASSERT_EQ(list.sets.size(), 4u);
    std::set<BrushTexture const*> distinct;
    for (auto const& set : list.sets)
    {
        ASSERT_TRUE(set);
        distinct.insert(set.get());
        ASSERT_EQ(set->groups.size(), 2u);
        for (auto const& group : set->groups)
            EXPECT_TRUE(group.empty());
    }
    EXPECT_EQ(distinct.size(), 4u);
    EXPECT_TRUE(TextureList(0, 3).sets.empty());
    EXPECT_THROW(TextureList(-1, 2), std::invalid_argument);
}

// With four sets, -3 gives set 0 and 99 gives set 3. An empty list has nothing to clamp to, so it
// throws instead.
TEST(TextureList, BrushNumberIsClampedToTheSets)
{
    TextureList const list(4, 1);
    EXPECT_EQ(list.SetForIndex(-3), list.sets[0]);
    EXPECT_EQ(list.SetForIndex(2), list.sets[2]);
    EXPECT_EQ(list.SetForIndex(99), list.sets[3]);
    EXPECT_THROW(TextureList(0, 1).SetForIndex(0), RenderException);
}

using LoadBrushTextureTest = DataFolderFixture;

// Group order matters because CreatePaintOperations picks textures by position. Loading appends,
// fills only the group asked for, and makes a new image each time, even for a file already in the
// group.
TEST_F(LoadBrushTextureTest, AppendsGreyWithAlphaInLoadOrder)
{
    SaveBrush(GreyAlpha(8, 6, 100, 255), "A.png");
    SaveBrush(GreyAlpha(5, 5, 50, 128), "B.png");
    BrushTexture brush;
    brush.groups.resize(2);
    EXPECT_EQ(LoadBrushTexture(brush, "A.png", 1), 0);
    EXPECT_EQ(LoadBrushTexture(brush, "B.png", 1), 0);
    EXPECT_EQ(LoadBrushTexture(brush, "A.png", 1), 0) << "the same file twice gives two entries";
    ASSERT_EQ(brush.groups[1].size(), 3u);
    EXPECT_TRUE(brush.groups[0].empty());
    EXPECT_EQ(brush.groups[1][0]->bounds(), IntRect(0, 0, 8, 6));
    EXPECT_EQ(brush.groups[1][1]->bounds(), IntRect(0, 0, 5, 5));
    EXPECT_NE(brush.groups[1][0], brush.groups[1][2]);
    EXPECT_EQ(Get(*brush.groups[1][1], 2, 2), (std::vector<unsigned char>{50, 128}));
}

// Each refusal must return -1, leave the group empty and give its own reason. The reason is what
// tells the cases apart, since the code is -1 for all of them.
TEST_F(LoadBrushTextureTest, RefusesOtherPicturesAndLeavesTheGroupAlone)
{
    QImage colour(4, 4, QImage::Format_ARGB32);
    colour.fill(qRgba(200, 10, 10, 255));
    SaveBrush(colour, "Colour.png");
    QImage opaqueGrey(4, 4, QImage::Format_Grayscale8);
    opaqueGrey.fill(128);
    SaveBrush(opaqueGrey, "NoAlpha.png");
    struct Row
    {
        char const* name;
        char const* file;
        char const* reason;
    } const rows[] = {
        {"an RGB texture", "Colour.png", "not a grey picture with alpha"},
        {"grey without alpha", "NoAlpha.png", "not a grey picture with alpha"},
        {"a missing file", "Missing.png", "cannot be read"},
        {"a name that leaves the folder", "../Colour.png", "not a texture file name"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        BrushTexture brush;
        brush.groups.resize(1);
        QString error;
        EXPECT_EQ(LoadBrushTexture(brush, row.file, 0, &error), -1);
        EXPECT_TRUE(brush.groups[0].empty());
        EXPECT_TRUE(error.contains(row.reason)) << error.toStdString();
    }
}

// A bad group index is a caller's mistake and throws, unlike a bad file, which returns -1. Index 2
// is the first one beyond a brush of two groups; the file exists, so only the index can be at
// fault.
TEST_F(LoadBrushTextureTest, GroupOutsideTheBrushThrowsAndLoadsNothing)
{
    SaveBrush(GreyAlpha(4, 4, 1, 2), "A.png");
    BrushTexture brush;
    brush.groups.resize(2);
    EXPECT_THROW(LoadBrushTexture(brush, "A.png", 2), RenderException);
    EXPECT_THROW(LoadBrushTexture(brush, "A.png", -1), RenderException);
    EXPECT_TRUE(brush.groups[0].empty());
    EXPECT_TRUE(brush.groups[1].empty());
}

TEST_F(LoadBrushTextureTest, MissingDataFolderIsNamedAndTheRootIsNeverTried)
{
    QString const missing = dir.path() + "/not-there";
    // Replaces the value SetUp put in place. TearDown still restores the original, because that
    // was saved before either change.
    qputenv(platform::kProgramDataEnvironmentVariable, missing.toLocal8Bit());
    BrushTexture brush;
    brush.groups.resize(1);
    QString error;
    EXPECT_EQ(LoadBrushTexture(brush, "A.png", 0, &error), -1);
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
    QString path;
    EXPECT_FALSE(TextureFolder::ResolveFile(TextureFolder::BrushTextures(), "A.png", &path, &error));
    EXPECT_TRUE(path.isEmpty()) << "no path, so nothing below the file-system root is opened";
}

using testprogress::RecordingSink;

// Three rules of the set-up: progress is reported per set, a filled slot is left as it is, and a
// failed load leaves the slot null.
TEST_F(LoadBrushTextureTest, SetUpProtocolLoadsOnceReportsPerSetAndDropsAHalfLoadedList)
{
    for (char const* name : {"S1.png", "S2a.png", "S2b.png"})
        SaveBrush(GreyAlpha(4, 4, 9, 9), name);
    std::vector<BrushTextureFile> const files = {{0, 0, "S1.png"}, {1, 0, "S2a.png"}, {1, 1, "S2b.png"}};
    std::shared_ptr<TextureList> slot;
    RecordingSink sink;
    EnsureBrushTexturesLoaded(slot, 2, 2, files, sink);
    ASSERT_TRUE(slot);
    // Three reports for two sets: one at the start and one after each set, sharing a span of 0.05,
    // so each set adds 0.025. Set 1 has two files but still gives a single step.
    EXPECT_EQ(sink.values, (std::vector<double>{0.0, 0.025, 0.05}));
    EXPECT_EQ(slot->sets[0]->groups[0].size(), 1u);
    EXPECT_EQ(slot->sets[1]->groups[0].size(), 1u);
    EXPECT_EQ(slot->sets[1]->groups[1].size(), 1u);

    std::shared_ptr<TextureList> const first = slot;
    // The file named here does not exist, so reading the list again would throw. Getting through
    // this call proves that a filled slot is returned before any file is opened.
    EnsureBrushTexturesLoaded(slot, 2, 2, {{0, 0, "Missing.png"}}, NoProgress());
    EXPECT_EQ(slot, first) << "a loaded list is reused by later renders";

    std::shared_ptr<TextureList> fresh;
    // The first file loads, so the list is partly filled when the second one fails. Set 5 is
    // beyond the two sets, yet the failure expected is the one that names the file.
    std::vector<BrushTextureFile> const broken = {{0, 0, "S1.png"}, {5, 0, "Missing.png"}};
    // Written out instead of using EXPECT_THROW because the message has to be examined. FAIL
    // covers the case where nothing is thrown.
    try
    {
        EnsureBrushTexturesLoaded(fresh, 2, 1, broken, NoProgress());
        FAIL() << "a missing file must fail the set-up";
    }
    catch (BrushTextureException const& e)
    {
        EXPECT_TRUE(e.Message().contains("Missing.png")) << e.what();
    }
    EXPECT_FALSE(fresh) << "the half-loaded list is dropped, so the next render tries again";
}

// Every file any medium loads exists in the shipped data, in the form its medium expects. The
// data folder is the build's, where the texture generator wrote it.
TEST(ShippedBrushTextures, EveryMediumLoadsAllItsFiles)
{
    for (BrushTextureTable const* table : BrushTextureCatalog::All())
    {
        SCOPED_TRACE(table->medium);
        std::shared_ptr<TextureList> slot;
        ASSERT_NO_THROW(
            EnsureBrushTexturesLoaded(slot, table->sets, table->groups, table->files, NoProgress()));
        ASSERT_TRUE(slot);
        size_t loaded = 0;
        for (auto const& set : slot->sets)
        {
            for (auto const& group : set->groups)
            {
                EXPECT_FALSE(group.empty()) << "every group of every set has a texture";
                for (Texture const& texture : group)
                {
                    EXPECT_EQ(texture->organization.space, ColorSpace::Gray);
                    EXPECT_TRUE(texture->organization.hasAlpha);
                    EXPECT_GE(texture->width(), 32);
                    // The shading grid of the comics medium refuses a group of mixed sizes.
                    EXPECT_EQ(texture->bounds(), group.front()->bounds());
                }
                loaded += group.size();
            }
        }
        // Together with the check for empty groups, this shows that each table entry ended up as
        // exactly one texture, none dropped and none loaded twice.
        EXPECT_EQ(loaded, table->files.size());
    }
}

TEST(ShippedBrushTextures, StrokeTexturesCoverTheirMiddleAndLeaveTheBorderClear)
{
    // Paint must be laid where the rasterisers put it: something covers the centre, and the
    // outermost texels are clear so that no stroke ends in a hard cut at the texture's edge.
    for (BrushTextureTable const* table : BrushTextureCatalog::All())
    {
        if (std::string(table->medium) == "Comics")
            continue; // shading patterns tile edge to edge
        std::shared_ptr<TextureList> slot;
        ASSERT_NO_THROW(
            EnsureBrushTexturesLoaded(slot, table->sets, table->groups, table->files, NoProgress()));
        // Loads the files one at a time into a fresh brush with a single group, so that a failure
        // names its file. The set and group numbers of the table play no part here.
        for (BrushTextureFile const& file : table->files)
        {
            SCOPED_TRACE(file.name);
            BrushTexture brush;
            brush.groups.resize(1);
            ASSERT_EQ(LoadBrushTexture(brush, file.name, 0), 0);
            Image<unsigned char> const& t = *brush.groups[0][0];
            int covered = 0;
            int const w = t.width();
            int const h = t.height();
            // Looks at the middle half in both directions, a quarter of the area. Sample 1 of a
            // texel is its alpha, since LoadBrushTexture accepts only grey with alpha.
            for (int y = h / 4; y < h * 3 / 4; ++y)
                for (int x = w / 4; x < w * 3 / 4; ++x)
                    covered += t.PixelAddress(x, y)[1] > 128;
            // The bound grows with the picture: a 32 x 32 texture has 256 texels in its middle
            // half and needs more than 4 of them above alpha 128.
            EXPECT_GT(covered, w * h / 256) << "the middle half holds paint";
            // Holds the highest alpha found on the four edges. The limit of 8 out of 255 leaves
            // room for a faint trace from the generator's falloff while ruling out a visible edge.
            int border = 0;
            for (int i = 0; i < w; ++i)
                border = std::max({border, int(t.PixelAddress(i, 0)[1]), int(t.PixelAddress(i, h - 1)[1])});
            for (int i = 0; i < h; ++i)
                border = std::max({border, int(t.PixelAddress(0, i)[1]), int(t.PixelAddress(w - 1, i)[1])});
            EXPECT_LT(border, 8);
        }
    }
}

// ---- Operation textures and paint operation sets ----------------------------------------------

PixelOrganization PaintTextureFormat()
{
    return PixelOrganization(ColorSpace::Gray, 2, true, false, true);
}

// Full scale is 32768 and products are truncated: 128 / 255 x 32768 = 16448.25 is stored as 16448.
// Opacity scales coverage and height alike, so level 20000 at opacity 0.5 gives height 10000.
// Jitter moves shading from plain coverage at 0 to coverage times grey at 1.
TEST(ResampleBrushTexture, FormulaAtAnInnerTexelAndAnEmptyBorder)
{
    struct Row
    {
        char const* name;
        unsigned char grey, alpha;
        uint16_t base, level;
        double opacity, jitter;
        std::vector<unsigned short> expected; // shading, height, coverage
    } const rows[] = {
        {"jitter 0: shading equals coverage", 128, 255, 0, 32768, 1.0, 0.0, {32768, 16448, 32768}},
        {"jitter 1: shading is coverage x grey", 128, 255, 0, 32768, 1.0, 1.0, {16448, 16448, 32768}},
        {"half opacity halves coverage and height", 255, 255, 0, 20000, 0.5, 0.0, {16384, 10000, 16384}},
        {"full base: height is I x 32768", 10, 255, 32768, 32768, 1.0, 0.0, {32768, 32768, 32768}},
        {"alpha 0 leaves everything 0", 200, 0, 32768, 32768, 1.0, 0.5, {0, 0, 0}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Texture const brush = UniformBrush(16, 16, row.grey, row.alpha);
        // Starts at 777 so that a texel the resampler skipped would be noticed. The clear border
        // must be written as zeros and not merely left alone.
        auto texture = MakeImage<unsigned short>(PaintTextureFormat(), IntRect(0, 0, 9, 9), 777);
        ResampleBrushTexture(*brush, *texture, row.base, row.level, row.opacity, row.jitter);
        EXPECT_EQ(Get(*texture, 4, 4), row.expected);
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_EQ(Get(*texture, i, 0), (std::vector<unsigned short>{0, 0, 0}));
            EXPECT_EQ(Get(*texture, 8, i), (std::vector<unsigned short>{0, 0, 0}));
        }
    }
}

// The source needs an alpha channel and the target three samples per texel. The second case has
// grey with alpha, only two samples, which is the layout ConvertBrushTexture fills instead.
TEST(ResampleBrushTexture, RefusesLayoutsItCannotFill)
{
    Texture const noAlpha = MakeImage<unsigned char>(Gray(false), IntRect(0, 0, 4, 4), 9);
    auto texture = MakeImage<unsigned short>(PaintTextureFormat(), IntRect(0, 0, 5, 5));
    EXPECT_THROW(ResampleBrushTexture(*noAlpha, *texture, 0, 0, 1, 0), std::invalid_argument);
    auto grey = MakeImage<unsigned short>(Gray(true), IntRect(0, 0, 5, 5));
    EXPECT_THROW(ResampleBrushTexture(*UniformBrush(4, 4, 1, 1), *grey, 0, 0, 1, 0), std::invalid_argument);
}

// Grain works on shading only: grey 51 at grain 1 gives 51 / 255 x 32768 = 6553.6, stored as 6553,
// while coverage stays 32768. Every texel is compared because, unlike the paint textures, these
// have no cleared border.
TEST(ConvertBrushTexture, CoverageAndShadingFromAlphaAndGrey)
{
    struct Row
    {
        char const* name;
        unsigned char grey, alpha;
        double opacity, grain;
        unsigned short shading, coverage;
    } const rows[] = {
        {"alpha 255 at opacity 1", 0, 255, 1.0, 0.0, 32768, 32768},
        {"alpha 128 at opacity 1", 0, 128, 1.0, 0.0, 16448, 16448},
        {"grain 1 scales shading by grey", 51, 255, 1.0, 1.0, 6553, 32768},
        {"opacity 0.75", 255, 255, 0.75, 0.5, 24576, 24576},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto texture = MakeImage<unsigned short>(Gray(true), IntRect(0, 0, 7, 7));
        ConvertBrushTexture(*UniformBrush(20, 20, row.grey, row.alpha), *texture, row.opacity, row.grain);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(Get(*texture, x, y), (std::vector<unsigned short>{row.shading, row.coverage}));
    }
}

// Owns the colour and height canvases for a set of operations. A paint operation keeps a plain
// pointer to the colour image, so the target has to outlive any painting done with the set.
template <class T> struct PaintTarget
{
    std::unique_ptr<Image<T>> colour = MakeImage<T>(Rgb(true), IntRect(0, 0, 32, 32));
    std::unique_ptr<Image<unsigned short>> height =
        MakeImage<unsigned short>(Gray(true), IntRect(0, 0, 32, 32));
};

// The middle texel lies inside the cleared border for sides of 3 and more, so with a uniform brush
// it holds the plain result of the formula.
template <class T> std::vector<unsigned short> Centre(ColorOperation<T> const& operation)
{
    Image<unsigned short> const& t = *operation.texture;
    return Get(t, t.width() / 2, t.height() / 2);
}

TEST(CreatePaintOperations, CyclesThroughTheTexturesWithTheHeightRamp)
{
    // Three brushes told apart by their alpha; grey 255 so that, with base 0 (bias 1), each
    // operation's height is exactly its level.
    std::vector<Texture> const textures = {UniformBrush(12, 12, 255, 255), UniformBrush(12, 12, 255, 170),
                                           UniformBrush(12, 12, 255, 85)};
    // The three alphas as coverage, truncated: 170 / 255 x 32768 = 21845.33 and 85 / 255 x 32768 =
    // 10922.67.
    unsigned short const coverageOf[3] = {32768, 21845, 10922};
    PaintTarget<unsigned char> target;
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> operations;
    CreatePaintOperations<unsigned char>(*target.colour, *target.height, operations, 20, 7, 10.2f, 1.0, 1.0,
                                         0.0f, textures);
    ASSERT_EQ(operations.size(), 20u);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE(i);
        ColorOperation<unsigned char> const& op = *operations[static_cast<size_t>(i)];
        ASSERT_TRUE(dynamic_cast<PaintOperation<unsigned char> const*>(&op));
        EXPECT_EQ(op.texture->bounds(), IntRect(0, 0, 11, 11)) << "brush size 10.2 gives 11 x 11";
        EXPECT_EQ(op.texture->organization, PaintTextureFormat());
        std::vector<unsigned short> const texel = Centre(op);
        EXPECT_EQ(texel[2], coverageOf[i % 3]) << "texture i mod 3";
        double const level = (i + 1) / 20.0 * 0.5 + 0.5; // 0.525, 0.55, ... 1
        double const intensity = coverageOf[i % 3] == 32768 ? 1.0 : (i % 3 == 1 ? 170 / 255.0 : 85 / 255.0);
        // The level is truncated before it is multiplied, and the product once more. For operation
        // 1: 0.55 x 32768 gives 18022, times 170 / 255 is 12014.67, so 12014. The exact fraction
        // is used because the stored coverage has already lost its decimals.
        EXPECT_EQ(texel[1], static_cast<unsigned short>(std::trunc(intensity * std::trunc(level * 32768))));
    }
    // Twenty is no multiple of three, so the cycle stops part way: index 19 leaves remainder 1.
    EXPECT_EQ(Centre(*operations.back())[2], coverageOf[1]) << "the 20th operation uses texture 1";
}

// The base is 32768 x (1 - bias), with bias held to 0..1; 0.25 gives 0.75 x 32768 = 24576. A black
// brush takes the level out of the height, so all three operations must show the same value
// although their levels differ.
TEST(CreatePaintOperations, HeightBiasSetsTheBase)
{
    struct Row
    {
        char const* name;
        double bias;
        unsigned short height; // grey 0, alpha 255: height is I x base
    } const rows[] = {{"bias 1: base 0", 1.0, 0},
                      {"bias 0: base 32768", 0.0, 32768},
                      {"bias above 1: base 0", 1.5, 0},
                      {"bias below 0: base 32768", -2.0, 32768},
                      {"bias 0.25", 0.25, 24576}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        PaintTarget<unsigned short> target;
        std::vector<std::shared_ptr<ColorOperation<unsigned short>>> operations;
        CreatePaintOperations<unsigned short>(*target.colour, *target.height, operations, 3, 1, 8.0f, 1.0,
                                              row.bias, 0.0f, {UniformBrush(8, 8, 0, 255)});
        for (auto const& op : operations)
            EXPECT_EQ(Centre(*op)[1], row.height);
    }
}

TEST(CreatePaintOperations, OneJitterDrawPerOperationFromTheSeed)
{
    // Black brush: shading = 32768 x (1 - j), which reveals each operation's draw.
    PaintTarget<unsigned char> target;
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> operations;
    int const seed = 4242;
    float const range = 0.8f;
    CreatePaintOperations<unsigned char>(*target.colour, *target.height, operations, 6, seed, 9.0f, 1.0, 1.0,
                                         range, {UniformBrush(9, 9, 0, 255)});
    // Replays the generator beside the operations. One draw too many or too few anywhere in the
    // set would shift every later jitter and fail the comparison.
    RandomGenerator expected(seed);
    for (auto const& op : operations)
    {
        // The range is widened from float, as the code under test receives it. The double literal
        // 0.8 is not the same number as 0.8f and could change the truncated result.
        double const j = expected.NextDouble(0.5 * static_cast<double>(range));
        EXPECT_EQ(Centre(*op)[0], static_cast<unsigned short>(std::trunc(32768 * (1.0 - j))));
    }

    // The same seed builds the same set in every tile.
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> again;
    // The brush is a new object with the same texels, so this compares samples, not addresses: the
    // result may depend on the seed and the contents only.
    CreatePaintOperations<unsigned char>(*target.colour, *target.height, again, 6, seed, 9.0f, 1.0, 1.0,
                                         range, {UniformBrush(9, 9, 0, 255)});
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(AllSamples(*again[i]->texture), AllSamples(*operations[i]->texture));
}

TEST(CreatePaintOperations, SmallBrushesEmptyListsAndBadInput)
{
    PaintTarget<unsigned char> target;
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> operations;
    // Size 2 gives a 2 x 2 texture that is all border, so nothing is painted, yet the four
    // operations are still made. Four texels of three samples make the 12 zeros.
    CreatePaintOperations<unsigned char>(*target.colour, *target.height, operations, 4, 1, 2.0f, 1.0, 0.0,
                                         0.5f, {UniformBrush(9, 9, 255, 255)});
    ASSERT_EQ(operations.size(), 4u);
    for (auto const& op : operations)
    {
        EXPECT_EQ(op->texture->bounds(), IntRect(0, 0, 2, 2));
        EXPECT_EQ(AllSamples(*op->texture), std::vector<unsigned short>(12, 0))
            << "no inner texel: all clear";
    }

    // The list still holds the four operations from above, so this shows that old entries are
    // removed. An empty texture list is accepted only because no operation needs one.
    CreatePaintOperations<unsigned char>(*target.colour, *target.height, operations, 0, 1, 8.0f, 1.0, 0.0,
                                         0.5f, {});
    EXPECT_TRUE(operations.empty()) << "count 0 only empties the list";
    EXPECT_THROW(CreatePaintOperations<unsigned char>(*target.colour, *target.height, operations, 3, 1, 8.0f,
                                                      1.0, 0.0, 0.5f, {}),
                 std::invalid_argument);
    // The braces make a list with one null texture, a different case from the empty list before
    // it.
    EXPECT_THROW(CreatePaintOperations<unsigned char>(*target.colour, *target.height, operations, 3, 1, 8.0f,
                                                      1.0, 0.0, 0.5f, {nullptr}),
                 std::invalid_argument);
    // A side of 1e12 does not fit an int, so the size has to be rejected before it is converted or
    // multiplied. The caller sees an ordinary allocation failure.
    EXPECT_THROW(CreatePaintOperations<unsigned char>(*target.colour, *target.height, operations, 3, 1, 1e12f,
                                                      1.0, 0.0, 0.5f, {UniformBrush(9, 9, 255, 255)}),
                 std::bad_alloc);
}

/// A brush whose grey and alpha vary over it, so that every texel of its operation textures
/// depends on the resampling.
Texture RampBrush(int w, int h, int phase)
{
    Texture t = MakeImage<unsigned char>(Gray(true), IntRect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Set<unsigned char>(*t, x, y,
                               {static_cast<unsigned char>((x * 37 + y * 11 + phase) % 256),
                                static_cast<unsigned char>((x * 5 + y * 23 + 3 * phase) % 256)});
    return t;
}

/// The samples each operation's texture would hold made on its own, as every task once made it.
std::vector<std::vector<unsigned short>> TexturesMadeAlone(std::vector<Texture> const& brushes, int count,
                                                           int seed, float size, double opacity, double bias,
                                                           float jitterRange)
{
    RandomGenerator random(seed);
    int const c = static_cast<int>(std::ceil(size));
    uint16_t const base = static_cast<uint16_t>(std::trunc(std::min(1.0, 1.0 - bias) * 32768));
    std::vector<std::vector<unsigned short>> samples;
    for (int i = 0; i < count; ++i)
    {
        double const jitter = random.NextDouble(0.5 * static_cast<double>(jitterRange));
        // The ramp starts above half the opacity and ends at 1. With opacity 0.8 and 12 operations
        // the first level is 0.6 / 12 + 0.4 = 0.45. The min below catches a last sum that rounds
        // to just over 1.
        double const level = static_cast<double>(i + 1) / count * (1.0 - 0.5 * opacity) + 0.5 * opacity;
        auto texture = MakeImage<unsigned short>(PaintTextureFormat(), IntRect(0, 0, c, c));
        ResampleBrushTexture(*brushes[static_cast<size_t>(i) % brushes.size()], *texture, base,
                             static_cast<uint16_t>(std::trunc(std::min(level, 1.0) * 32768)), opacity,
                             jitter);
        samples.push_back(AllSamples(*texture));
    }
    return samples;
}

// Concurrent callers with equal arguments must get the same texture objects, with the right
// samples, while each operation still points at its own task's canvas.
TEST(CreatePaintOperations, TasksAskingAtOnceShareTexturesWithTheSamplesEachWouldMakeAlone)
{
    std::vector<Texture> const brushes = {RampBrush(40, 33, 0), RampBrush(29, 41, 7)};
    int const count = 12;
    float const size = 57.3f;
    auto const expected = TexturesMadeAlone(brushes, count, 99, size, 0.8, 0.3, 0.6f);

    // Eight tasks, as a render stage starts them, each with its own canvas.
    constexpr int kTasks = 8;
    // Both vectors have their full size before the first thread starts. Each thread then touches
    // only its own element, so no lock is needed and nothing is moved while references are in use.
    std::vector<PaintTarget<unsigned char>> targets(kTasks);
    std::vector<std::vector<std::shared_ptr<ColorOperation<unsigned char>>>> sets(kTasks);
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; ++t)
        tasks.emplace_back(
            [&, t]
            {
                CreatePaintOperations<unsigned char>(
                    *targets[static_cast<size_t>(t)].colour, *targets[static_cast<size_t>(t)].height,
                    sets[static_cast<size_t>(t)], count, 99, size, 0.8, 0.3, 0.6f, brushes);
            });
    // Joining every thread comes before any check, so that the results written by the threads may
    // be read here without further synchronisation.
    for (std::thread& task : tasks)
        task.join();

    for (int t = 0; t < kTasks; ++t)
    {
        SCOPED_TRACE(t);
        auto const& set = sets[static_cast<size_t>(t)];
        ASSERT_EQ(set.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            ColorOperation<unsigned char> const& op = *set[static_cast<size_t>(i)];
            EXPECT_EQ(AllSamples(*op.texture), expected[static_cast<size_t>(i)]) << "operation " << i;
            EXPECT_EQ(op.texture, sets[0][static_cast<size_t>(i)]->texture) << "made once, shared";
            // Each operation paints its own task's canvas.
            auto const* paint = dynamic_cast<PaintOperation<unsigned char> const*>(&op);
            ASSERT_TRUE(paint);
            EXPECT_EQ(paint->target, targets[static_cast<size_t>(t)].colour.get());
        }
    }

    // Another seed draws other jitters: none of the textures above may stand in for them.
    auto const reseeded = TexturesMadeAlone(brushes, count, 100, size, 0.8, 0.3, 0.6f);
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> other;
    // The earlier sets are still alive, so their textures are there to be confused with these.
    // Only the seed differs, which means the jitter has to be part of what identifies a shared
    // texture.
    CreatePaintOperations<unsigned char>(*targets[0].colour, *targets[0].height, other, count, 100, size, 0.8,
                                         0.3, 0.6f, brushes);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(AllSamples(*other[static_cast<size_t>(i)]->texture), reseeded[static_cast<size_t>(i)])
            << "seed 100, operation " << i;
}

TEST(CreatePaintOperations, ABrushMadeAfterAnotherWasFreedGetsItsOwnTextures)
{
    // The second brush is likely to take the first one's memory: a texture kept for the first must
    // not be handed out for it.
    std::vector<std::vector<unsigned short>> first;
    {
        std::vector<Texture> const brushes = {RampBrush(24, 24, 1)};
        PaintTarget<unsigned short> target;
        std::vector<std::shared_ptr<ColorOperation<unsigned short>>> operations;
        CreatePaintOperations<unsigned short>(*target.colour, *target.height, operations, 3, 5, 31.0f, 1.0,
                                              0.5, 0.2f, brushes);
        for (auto const& op : operations)
            first.push_back(AllSamples(*op->texture));
    }
    std::vector<Texture> const brushes = {RampBrush(24, 24, 100)};
    PaintTarget<unsigned short> target;
    std::vector<std::shared_ptr<ColorOperation<unsigned short>>> operations;
    CreatePaintOperations<unsigned short>(*target.colour, *target.height, operations, 3, 5, 31.0f, 1.0, 0.5,
                                          0.2f, brushes);
    auto const expected = TexturesMadeAlone(brushes, 3, 5, 31.0f, 1.0, 0.5, 0.2f);
    for (size_t i = 0; i < operations.size(); ++i)
    {
        EXPECT_EQ(AllSamples(*operations[i]->texture), expected[i]);
        // Keeps the test meaningful: if both brushes gave equal samples, a stale texture would
        // pass the comparison above unnoticed.
        EXPECT_NE(expected[i], first[i]) << "the two brushes differ";
    }
}

TEST(SharedConvertedBrushTextures, MakeWhatConvertBrushTextureMakesOncePerRecipeAndLayout)
{
    // The same brush, side, opacity and grain as a paint texture, and in two layouts: the shelf
    // must hand each its own texture, made as ConvertBrushTexture makes it alone.
    Texture const brush = RampBrush(30, 26, 3);
    // Each recipe holds the brush, side, base, level, opacity and jitter. Base and level are 0
    // because the conversion makes no height, and the jitter field is passed on as the grain.
    std::vector<BrushTextureRecipe> const recipes = {{brush, 19, 0, 0, 0.9, 0.4},
                                                     {brush, 19, 0, 0, 0.6, 0.0}};
    PixelOrganization const alphaLast(ColorSpace::Gray, 1, true, false, true);
    PixelOrganization const alphaFirst(ColorSpace::Gray, 1, true, false, false);

    // Held until the end of the test, so that its address cannot be reused by a converted texture
    // and upset the pointer comparison in the loop.
    auto const paint = SharedBrushTextures({{brush, 19, 0, 0, 0.9, 0.4}});
    for (PixelOrganization const& layout : {alphaLast, alphaFirst})
    {
        SCOPED_TRACE(layout.alphaLast);
        auto const shared = SharedConvertedBrushTextures(recipes, layout);
        // Asked for while the first result is still held, which is the case in which the same
        // objects must come back.
        auto const again = SharedConvertedBrushTextures(recipes, layout);
        ASSERT_EQ(shared.size(), recipes.size());
        for (size_t i = 0; i < recipes.size(); ++i)
        {
            auto alone = MakeImage<unsigned short>(layout, IntRect(0, 0, 19, 19));
            ConvertBrushTexture(*brush, *alone, recipes[i].opacity, recipes[i].jitter);
            ASSERT_EQ(shared[i]->organization.alphaLast, layout.alphaLast);
            EXPECT_EQ(AllSamples(*shared[i]), AllSamples(*alone)) << i;
            EXPECT_EQ(again[i], shared[i]) << "made once, shared";
            EXPECT_NE(shared[i], paint[0]) << "not the paint texture of the same recipe";
        }
    }
    // Same recipe, different sample order: handing out one texture for both layouts would swap
    // shading and coverage for one of the users.
    EXPECT_NE(SharedConvertedBrushTextures(recipes, alphaLast)[0],
              SharedConvertedBrushTextures(recipes, alphaFirst)[0]);

    // Coverage is stored in the alpha channel, so a layout without one cannot be filled. A recipe
    // without a brush is refused with the same exception type.
    PixelOrganization const noAlpha(ColorSpace::Gray, 1, false);
    EXPECT_THROW(SharedConvertedBrushTextures(recipes, noAlpha), std::invalid_argument);
    EXPECT_THROW(SharedConvertedBrushTextures({{nullptr, 19, 0, 0, 1.0, 0.0}}, alphaLast),
                 std::invalid_argument);
}

} // namespace
