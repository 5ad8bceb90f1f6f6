/*
 * Tests StandaloneHostAdapter from its list of images down to the pixels it serves. The fixture
 * replaces some of the adapter's services, so chosen file names fail to load in a set way, and
 * warnings, quits and signals land in one Recorder. Tests that need pixels write TIFF files with a
 * repeatable pattern, add their paths, select an image and compare the reads with buffers computed
 * through the imaging functions. Adding a path needs no readable file. Selecting with preparation
 * also makes the display image and starts the pyramid, which may finish later and has to be waited
 * for.
 */
#include "app/host/StandaloneHostAdapter.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/resample/ResampleImage.h"
#include "platform/codecs/ImageCodec.h"
#include "render/files/ImageIO.h"
#include "render/files/ImageIOException.h"
#include "render/filter/GeneralFilter.h"
#include "render/pyramid/ImageResize.h"
#include "tests/support/TestApplication.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{

PixelOrganization const kRGB(ColorSpace::RGB, 3, false);

/// Writes a width x height RGB file with a fixed pattern; 16-bit samples on the file's 0..65535.
void WriteImage(QString const& path, int width, int height, int bits, std::vector<std::uint8_t> icc = {})
{
    // The encoder asks for one row at a time through the callback and gets a pointer into the row
    // buffer of the chosen depth. The buffers and the properties are locals here, so they stay
    // valid until EncodeImage returns; the next call overwrites the row.
    platform::codecs::EncodeRequest request;
    request.format = platform::codecs::ImageFormat::Tiff;
    request.width = width;
    request.height = height;
    request.bitsPerComponent = bits;
    request.colorSpace.iccProfile = std::move(icc);
    platform::codecs::ImageProperties properties;
    request.properties = &properties;
    std::vector<unsigned char> row8(static_cast<size_t>(width) * 3);
    std::vector<unsigned short> row16(static_cast<size_t>(width) * 3);
    platform::codecs::EncodeImage(
        path.toStdString(), request,
        [&](int y) -> void const*
        {
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    // The value mixes column, row and channel, so shifted rows or swapped channels
                    // change the bytes. At x = 1, y = 0, c = 0 it is 13, and the 16-bit sample is
                    // 13 x 257 + 60 = 3401; the added part gives low bytes that a widened 8-bit
                    // value would not have.
                    unsigned const v = (x * 13u + y * 7u + c * 50u + ((x * y) & 15u) * 5u) % 256u;
                    row8[x * 3 + c] = static_cast<unsigned char>(v);
                    row16[x * 3 + c] = static_cast<unsigned short>(v * 257u + (x & 3u) * 60u);
                }
            return bits == 8 ? static_cast<void const*>(row8.data()) : static_cast<void const*>(row16.data());
        });
}

bool SameBytes(JzImageBuffer const& a, JzImageBuffer const& b)
{
    // Works row by row, as the two buffers may have different row strides; bytes past the width
    // are not looked at. Different bounds or pixel sizes answer false before memory is read.
    if (a.bounds != b.bounds || a.bytesPerPixel != b.bytesPerPixel)
        return false;
    for (int y = a.bounds.y0; y < a.bounds.y1; ++y)
        if (std::memcmp(a.PixelAddress(a.bounds.x0, y), b.PixelAddress(b.bounds.x0, y),
                        static_cast<size_t>(a.Width()) * a.bytesPerPixel))
            return false;
    return true;
}

struct Recorder
{
    QList<QList<int>> added;
    QList<QList<int>> removed;
    QList<QList<int>> render;
    QStringList warnings;
    int quits = 0;
};

class StandaloneHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testapp::EnsureApplication();
        ASSERT_TRUE(folder.isValid());
    }

    /// An adapter whose warnings and quits are recorded; readFile fails for paths in `failures`.
    std::unique_ptr<StandaloneHostAdapter> MakeAdapter(int kind = 1)
    {
        StandaloneHostAdapter::Services services = StandaloneHostAdapter::DefaultServices();
        // The original reader is taken out before the replacement and captured by value, so the
        // new function can pass the other paths on to it after services has gone.
        auto defaultRead = services.readFile;
        services.readFile = [this, defaultRead](QString const& path) -> std::shared_ptr<ImageIO>
        {
            if (path.endsWith("imageio.tif"))
                throw ImageIOException(QString("The file is damaged."));
            if (path.endsWith("memory.tif"))
                throw std::bad_alloc();
            if (path.endsWith("other.tif"))
                throw std::runtime_error("other");
            return defaultRead(path);
        };
        services.showWarning = [this](QString const& text) { recorder.warnings << text; };
        services.quitApplication = [this] { ++recorder.quits; };
        // Kind 1 has no launching process, and the adapter then runs on its own; for the other
        // kind there is one, which makes it the external editor of a host.
        services.launchingHost.parentProcess = [kind]
        {
            return kind == 1 ? std::optional<LaunchingProcessInfo>()
                             : std::optional<LaunchingProcessInfo>({"com.apple.Aperture", "/x", 5});
        };
        services.launchingHost.hostNameForProcess = [](int) { return QString("Aperture 3.6"); };
        auto adapter = std::make_unique<StandaloneHostAdapter>(services);
        // Connected before the adapter is handed out, so the first AddFiles is recorded too. The
        // lambdas hold the fixture, which outlives the adapters, as these are locals of the tests.
        QObject::connect(adapter.get(), &IHostAdapter::FilesAdded,
                         [this](QList<int> ids) { recorder.added << ids; });
        QObject::connect(adapter.get(), &IHostAdapter::FilesRemoved,
                         [this](QList<int> ids) { recorder.removed << ids; });
        QObject::connect(adapter.get(), &IHostAdapter::RenderFiles,
                         [this](QList<int> ids) { recorder.render << ids; });
        return adapter;
    }

    QString Path(QString const& name) const { return folder.filePath(name); }

    // Returns at once when the build counter has reached the level count. Otherwise it runs a
    // local event loop until ImagePyramidDone arrives or 30 seconds pass; a timeout is not
    // reported here, so the callers check the level count next.
    static void WaitForPyramid(StandaloneHostAdapter& adapter)
    {
        if (adapter.Pyramid().BuildCounter() == adapter.Pyramid().LevelCount())
            return;
        QEventLoop loop;
        QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QTemporaryDir folder;
    Recorder recorder;
};

// Ids are not reused: a, b and c get 0 to 2, and after 2 is removed d gets 3. The path with
// backslashes is stored with slashes, so C:/p/e.jpg in the same call is a duplicate and just id 4
// is added. A call with known paths still emits FilesAdded, with an empty list.
TEST_F(StandaloneHostTest, IdsGrowAcrossRemovalsAndKnownPathsAreSkipped)
{
    auto adapter = MakeAdapter();
    EXPECT_EQ(adapter->GetCurrentImageID(), -1);
    adapter->AddFiles({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
    adapter->RemoveImages({2});
    adapter->AddFiles({"/p/d.jpg"});
    adapter->AddFiles({"C:\\p\\e.jpg", "/p/a.jpg", "C:/p/e.jpg"});
    adapter->AddFiles({"C:/p/e.jpg"});
    adapter->RemoveImages({7, 8});

    ASSERT_EQ(recorder.added.size(), 4);
    EXPECT_EQ(recorder.added[0], (QList<int>{0, 1, 2}));
    EXPECT_EQ(recorder.added[1], QList<int>{3});
    EXPECT_EQ(recorder.added[2], QList<int>{4});
    EXPECT_TRUE(recorder.added[3].isEmpty());
    EXPECT_EQ(recorder.removed, QList<QList<int>>{{2}}); // unknown ids emit nothing
    EXPECT_EQ(adapter->GetImageIDs(), (QList<int>{0, 1, 3, 4}));
    EXPECT_EQ(adapter->GetImageName(4), "C:/p/e.jpg");
    EXPECT_EQ(adapter->GetImageCount(), 4);
    EXPECT_TRUE(adapter->HasMultipleImages());

    adapter->SetImageParameters(1, {{7, 3}});
    adapter->SetImageParameters(99, {{7, 4}});
    EXPECT_EQ(adapter->GetImageParameters(1), (QMap<int, QVariant>{{7, 3}}));
    EXPECT_TRUE(adapter->GetImageParameters(0).isEmpty());

    adapter->RemoveImages({0, 1, 3, 4});
    EXPECT_EQ(recorder.removed.last(), (QList<int>{0, 1, 3, 4}));
    EXPECT_EQ(adapter->GetCurrentImageID(), -1);
    EXPECT_FALSE(adapter->HasMultipleImages());
}

// Seeds of known images lie between 1 and 2147483646, so the 0 returned for an unknown id cannot
// be taken for one. The other queries here answer an unknown id with empty, false or null values
// and raise no warning.
TEST_F(StandaloneHostTest, SeedsLieInTheGeneratorsRangeAndUnknownIdsAnswerNeutrally)
{
    auto adapter = MakeAdapter();
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << QString("/p/%1.jpg").arg(i);
    adapter->AddFiles(paths);
    for (int id : adapter->GetImageIDs())
    {
        int const seed = adapter->GetImageRandomSeed(id);
        EXPECT_GE(seed, 1);
        EXPECT_LE(seed, 2147483646);
    }
    EXPECT_NE(adapter->GetImageRandomSeed(0), adapter->GetImageRandomSeed(1));

    EXPECT_EQ(adapter->GetImageRandomSeed(1000), 0);
    EXPECT_TRUE(adapter->GetImageName(1000).isEmpty());
    EXPECT_FALSE(adapter->SelectImage(1000, true));
    EXPECT_TRUE(adapter->GetImageParameters(1000).isEmpty()); // no facade yet
    {
        // While a facade exists, an unknown id is answered with its current parameters instead of
        // an empty map; the scope ends it again before the next checks.
        GeneralFilter facade(adapter.get(), 0);
        facade.currentParameters.insert(12345, "current");
        EXPECT_EQ(adapter->GetImageParameters(1000), facade.currentParameters);
    }
    PixelOrganization organisation;
    EXPECT_EQ(adapter->LoadImage(1000, organisation), nullptr);
    EXPECT_TRUE(recorder.warnings.isEmpty());
}

TEST_F(StandaloneHostTest, ColoursMasksAndFixedAnswers)
{
    auto adapter = MakeAdapter();
    // From 0 to 4 the three inputs are averaged as signed numbers with 1 added to the sum: (10 +
    // 20 + 31 + 1) / 3 = 20, repeated in the four outputs. From 2 to 0 the rows fit a product with
    // the fourth input over 255, and the fourth output is 255. From 3 to 3 the values are copied.
    struct Row
    {
        int from;
        std::array<unsigned short, 4> in;
        int to;
        std::array<unsigned short, 4> out;
    } const rows[] = {
        {0, {10, 20, 31, 0}, 4, {20, 20, 20, 20}},
        {2, {255, 255, 255, 255}, 0, {255, 255, 255, 255}},
        {2, {0, 0, 0, 0}, 0, {0, 0, 0, 255}},
        {2, {255, 255, 255, 0}, 0, {0, 0, 0, 255}},
        {2, {0, 255, 255, 255}, 0, {0, 255, 255, 255}},
        {3, {1, 2, 3, 4}, 3, {1, 2, 3, 4}},
        {0, {65535, 65535, 65535, 0}, 4, {0, 0, 0, 0}}, // -1 each: (-3 + 1) / 3 = 0
        {3, {1, 2, 3, 4}, 0, {9, 9, 9, 9}},             // no formula: untouched
    };
    for (Row const& row : rows)
    {
        unsigned short out[4] = {9, 9, 9, 9};
        adapter->ConvertColor(row.from, row.in.data(), row.to, out);
        EXPECT_EQ(std::vector<unsigned short>(out, out + 4),
                  std::vector<unsigned short>(row.out.begin(), row.out.end()))
            << row.from << " -> " << row.to;
    }

    int space = 9;
    // The 7 in the fourth place must survive: the colour getters write three components.
    unsigned short colour[4] = {1, 1, 1, 7};
    adapter->GetForegroundColor(space, colour);
    EXPECT_EQ(space, 0);
    EXPECT_EQ(std::vector<unsigned short>(colour, colour + 4),
              (std::vector<unsigned short>{170, 170, 170, 7}));
    adapter->GetBackgroundColor(space, colour);
    EXPECT_EQ(std::vector<unsigned short>(colour, colour + 4), (std::vector<unsigned short>{85, 85, 85, 7}));

    // Without a host mask the answer is full coverage: 255 in 8 bits but 32768, not 65535, in 16
    // bits. A 32-bit mask is refused with -1.
    JzImageBuffer mask8(IntRect(3, 4, 9, 8), 1, 1);
    JzImageBuffer mask16(IntRect(0, 0, 5, 2), 2, 1);
    JzImageBuffer mask32(IntRect(0, 0, 5, 2), 4, 1);
    EXPECT_EQ(adapter->ReadMaskPixels(IntRect(), mask8), 0);
    EXPECT_EQ(adapter->ReadMaskPixels(IntRect(), mask16), 0);
    EXPECT_EQ(adapter->ReadMaskPixels(IntRect(), mask32), -1);
    EXPECT_EQ(*mask8.PixelAddress(8, 7), 255);
    EXPECT_EQ(*mask8.PixelAddress(3, 4), 255);
    EXPECT_EQ(*reinterpret_cast<unsigned short*>(mask16.PixelAddress(4, 1)), 32768);

    EXPECT_EQ(adapter->GetMaskBuffer(), nullptr);
    // The scaled read reports success yet leaves the target as it was, which the filled-in 7
    // shows.
    Image<unsigned char> scaledMask(PixelOrganization::SingleChannel(), IntRect(0, 0, 2, 2));
    scaledMask.Fill(7, scaledMask.bounds());
    EXPECT_EQ(adapter->ReadScaledMaskPixels(scaledMask, Vector2<int>(2, 2)), 0);
    EXPECT_EQ(*scaledMask.PixelAddress(1, 1), 7);
    EXPECT_EQ(adapter->GetImageRect(), IntRect());
    EXPECT_TRUE(adapter->GetCurrentImageName().isEmpty());
    EXPECT_EQ(adapter->GetHostKind(), 1);
    EXPECT_TRUE(adapter->GetHostName().isEmpty());
    EXPECT_TRUE(adapter->IsWholeImageSelected());
    EXPECT_FALSE(adapter->HasHostMask());
    EXPECT_FALSE(adapter->ImageHasAlpha(0));

    auto external = MakeAdapter(2);
    EXPECT_EQ(external->GetHostKind(), 2);
    EXPECT_EQ(external->GetHostName(), "Aperture 3.6");
}

TEST_F(StandaloneHostTest, SixteenBitFileReadsFullAndScaledAndConvertsToEightBits)
{
    WriteImage(Path("deep.tif"), 97, 64, 16);
    auto adapter = MakeAdapter();
    adapter->AddFiles({Path("deep.tif")});
    ASSERT_TRUE(adapter->SelectImage(0, true));
    EXPECT_EQ(adapter->GetCurrentImageID(), 0);
    EXPECT_EQ(adapter->GetBytesPerChannel(), 2);
    EXPECT_EQ(adapter->GetLayerRect(), IntRect(0, 0, 97, 64));
    EXPECT_EQ(adapter->GetCurrentImageName(), "deep.tif");
    std::shared_ptr<JzImageBuffer> const source = adapter->LoadedFile()->GetSourceBuffer();

    // The bounds of the target say which part of the layer is read, here x 5 to 39 and y 6 to 29,
    // and the reference is cut from the decoded file directly.
    JzImageBuffer full16(IntRect(5, 6, 40, 30), 2, 3);
    ASSERT_EQ(adapter->ReadSourcePixels(full16), 0);
    JzImageBuffer reference16(IntRect(5, 6, 40, 30), 2, 3);
    reference16.CopyFrom(reference16.bounds, *source);
    EXPECT_TRUE(SameBytes(full16, reference16));

    JzImageBuffer full8(IntRect(0, 0, 97, 64), 1, 3);
    ASSERT_EQ(adapter->ReadSourcePixels(full8), 0);
    // The 16-bit source is wrapped in an Image over its own memory and reduced to bytes by the
    // library function, giving what an 8-bit read must return.
    Image<unsigned char> reference8(kRGB, full8.bounds);
    JzImageUtils::CopyRegionToByte(Image<unsigned short>(kRGB, source->bounds,
                                                         reinterpret_cast<unsigned short*>(source->data),
                                                         source->rowBytes),
                                   reference8);
    EXPECT_TRUE(SameBytes(full8, reference8.buffer));

    // At the layer's own size a scaled read is the plain read.
    JzImageBuffer sameSize(IntRect(5, 6, 40, 30), 2, 3);
    ASSERT_EQ(adapter->ReadScaledSourcePixels(sameSize, Vector2<int>(97, 64)), 0);
    EXPECT_TRUE(SameBytes(sameSize, full16));

    // A quarter of the side, 16 bits and 16 -> 8 bits, equal to one untiled scale.
    JzImageBuffer quarter16(IntRect(0, 0, 24, 16), 2, 3);
    // The second argument is the size of the whole scaled layer, while the target's bounds pick a
    // part of it. 97 / 4 is cut to 24 and 64 / 4 is 16.
    ASSERT_EQ(adapter->ReadScaledSourcePixels(quarter16, Vector2<int>(24, 16)), 0);
    JzImageBuffer expected16(IntRect(0, 0, 24, 16), 2, 3);
    ASSERT_EQ(ImageResize::ScaleImageTiled(expected16, *source, 2, kRGB, source->bounds,
                                           IntRect(0, 0, 24, 16), kResampleTent, 1)
                  .code,
              0);
    EXPECT_TRUE(SameBytes(quarter16, expected16));
    JzImageBuffer quarter8(IntRect(0, 0, 24, 16), 1, 3);
    ASSERT_EQ(adapter->ReadScaledSourcePixels(quarter8, Vector2<int>(24, 16)), 0);
    // For an 8-bit target the expected image is scaled from the bytes, not scaled in 16 bits and
    // converted afterwards; the two orders can round differently.
    JzImageBuffer expected8(IntRect(0, 0, 24, 16), 1, 3);
    ASSERT_EQ(ImageResize::ScaleImageTiled(expected8, reference8.buffer, 1, kRGB, source->bounds,
                                           IntRect(0, 0, 24, 16), kResampleTent, 1)
                  .code,
              0);
    EXPECT_TRUE(SameBytes(quarter8, expected8));

    JzImageBuffer wide(IntRect(0, 0, 24, 16), 4, 3);
    EXPECT_EQ(adapter->ReadSourcePixels(wide), -1);
    EXPECT_EQ(adapter->ReadScaledSourcePixels(wide, Vector2<int>(24, 16)), -1);

    // The display image is a new 8-bit copy, and the pyramid is built from it.
    ASSERT_NE(adapter->DisplayImage(), nullptr);
    EXPECT_TRUE(SameBytes(adapter->DisplayImage()->buffer, reference8.buffer));
    WaitForPyramid(*adapter);
    EXPECT_EQ(adapter->Pyramid().LevelCount(), 2);
}

TEST_F(StandaloneHostTest, EightBitFileSharesItsPixelsAndRefusesWiderTargets)
{
    WriteImage(Path("flat.tif"), 130, 70, 8);
    auto adapter = MakeAdapter();
    adapter->AddFiles({Path("flat.tif")});
    ASSERT_TRUE(adapter->SelectImage(0, true));
    std::shared_ptr<JzImageBuffer> const source = adapter->LoadedFile()->GetSourceBuffer();
    EXPECT_EQ(adapter->DisplayImage()->data(), source->data); // a view, not a copy

    // An 8-bit source is narrower than a 16-bit target, and the adapter does not widen: both reads
    // return -1.
    JzImageBuffer target16(IntRect(0, 0, 10, 10), 2, 3);
    EXPECT_EQ(adapter->ReadSourcePixels(target16), -1);
    EXPECT_EQ(adapter->ReadScaledSourcePixels(target16, Vector2<int>(20, 20)), -1);

    // Cached reads: an empty target does nothing; otherwise from the chosen pyramid level.
    Image<unsigned char> empty(kRGB, IntRect(0, 0, 0, 0));
    EXPECT_EQ(adapter->ReadScaledSourcePixelsCached(empty, Vector2<int>(10, 10), true), 0);
    // The thumbnails' read of an image: from the full image until the pyramid is finished, then
    // from its smallest level that is at least as large; never of another image. The selection
    // has started the pyramid, and a small one may be finished by now: it is built again after
    // the read of the full image.
    int const id = adapter->GetCurrentImageID();
    adapter->DestroyImagePyramid();
    JzImageBuffer thumbnailBefore(IntRect(0, 0, 40, 21), 1, 3);
    ASSERT_EQ(adapter->ReadScaledSourcePixelsOfImage(id, thumbnailBefore, Vector2<int>(40, 21)), 0);
    JzImageBuffer directBefore(IntRect(0, 0, 40, 21), 1, 3);
    ASSERT_EQ(adapter->ReadScaledSourcePixels(directBefore, Vector2<int>(40, 21)), 0);
    EXPECT_TRUE(SameBytes(thumbnailBefore, directBefore));
    adapter->BuildImagePyramid();
    WaitForPyramid(*adapter);
    ASSERT_EQ(adapter->Pyramid().LevelCount(), 2);
    Image<unsigned char> fromPyramid(kRGB, IntRect(0, 0, 40, 21));
    ASSERT_EQ(adapter->ReadScaledSourcePixelsCached(fromPyramid, Vector2<int>(40, 21), true), 0);
    Image<unsigned char> expected(kRGB, IntRect(0, 0, 40, 21));
    // With the pyramid finished, the 40 x 21 result is resampled from Level(1), the smaller of the
    // two levels, because it still covers that size. The thumbnail read below must give the same
    // bytes.
    ResampleImage(expected, *adapter->Pyramid().Level(1), adapter->Pyramid().Level(1)->bounds(),
                  IntRect(0, 0, 40, 21), kResampleTent);
    EXPECT_TRUE(SameBytes(fromPyramid.buffer, expected.buffer));
    JzImageBuffer thumbnail(IntRect(0, 0, 40, 21), 1, 3);
    ASSERT_EQ(adapter->ReadScaledSourcePixelsOfImage(id, thumbnail, Vector2<int>(40, 21)), 0);
    EXPECT_TRUE(SameBytes(thumbnail, expected.buffer));
    // Asks for an id other than the selected one; the adapter says so with its own code instead of
    // giving pixels of the wrong image.
    EXPECT_EQ(adapter->ReadScaledSourcePixelsOfImage(id + 1, thumbnail, Vector2<int>(40, 21)),
              IHostAdapter::kImageUnavailable);
    Image<unsigned char> direct(kRGB, IntRect(0, 0, 40, 21));
    ASSERT_EQ(adapter->ReadScaledSourcePixelsCached(direct, Vector2<int>(40, 21), false), 0);
    JzImageBuffer scaled(IntRect(0, 0, 40, 21), 1, 3);
    ASSERT_EQ(adapter->ReadScaledSourcePixels(scaled, Vector2<int>(40, 21)), 0);
    EXPECT_TRUE(SameBytes(direct.buffer, scaled));
}

// When a load fails, SelectImage removes the image, emits FilesRemoved and falls back to another,
// so it returns true here. The kind of exception picks the warning text, and the warning depends
// on preparing: the last row fails like the first but stays silent.
TEST_F(StandaloneHostTest, AFailedLoadRemovesTheImageAndSpeaksOnlyWhenPreparing)
{
    WriteImage(Path("good.tif"), 40, 40, 8);
    for (char const* name : {"imageio.tif", "memory.tif", "other.tif"})
        WriteImage(Path(name), 8, 8, 8);
    auto adapter = MakeAdapter();
    // Ids follow the order of this list: good is 0 and missing is 4. The last path also ends in
    // imageio.tif, so it fails the same way without a file behind it.
    adapter->AddFiles({Path("good.tif"), Path("imageio.tif"), Path("memory.tif"), Path("other.tif"),
                       Path("missing.tif"), Path("imageio.tif") + ".2/imageio.tif"});

    struct Row
    {
        int id;
        bool prepare;
        QString warning;
    } const rows[] = {
        {1, true, "Unable to load '" + Path("imageio.tif") + "': The file is damaged."},
        {2, true, "Unable to load '" + Path("memory.tif") + "': Ran out of memory."},
        {3, true, "Unable to load '" + Path("other.tif") + "'. Please verify that it is a valid TIFF image."},
        {5, false, ""},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.id);
        recorder.warnings.clear();
        // The failed image goes; the good one is selected instead.
        EXPECT_TRUE(adapter->SelectImage(row.id, row.prepare));
        EXPECT_FALSE(adapter->GetImageIDs().contains(row.id));
        EXPECT_EQ(recorder.removed.last(), QList<int>{row.id});
        EXPECT_EQ(adapter->GetCurrentImageID(), 0);
        EXPECT_EQ(recorder.warnings, row.warning.isEmpty() ? QStringList() : QStringList{row.warning});
    }
    // A file that is not there at all comes through the real reader.
    recorder.warnings.clear();
    // No rule of the fixture matches this name, so the default reader fails by itself; the text
    // after the prefix is left open.
    EXPECT_TRUE(adapter->SelectImage(4, true));
    ASSERT_EQ(recorder.warnings.size(), 1);
    EXPECT_TRUE(recorder.warnings[0].startsWith("Unable to load '" + Path("missing.tif") + "': "));
    EXPECT_EQ(adapter->GetImageIDs(), QList<int>{0});
    EXPECT_EQ(recorder.quits, 0);
}

// With no image left to fall back on, SelectImage returns false and the current id is -1. The
// adapter launched by another process then quits the application; on its own it stays open with an
// empty list.
TEST_F(StandaloneHostTest, TheLastImageFailingQuitsOnlyTheExternalEditor)
{
    for (int kind : {1, 2})
    {
        SCOPED_TRACE(kind);
        recorder = Recorder();
        auto adapter = MakeAdapter(kind);
        adapter->AddFiles({Path("memory.tif")});
        EXPECT_FALSE(adapter->SelectImage(0, false));
        EXPECT_EQ(adapter->GetImageCount(), 0);
        EXPECT_EQ(adapter->GetCurrentImageID(), -1);
        EXPECT_EQ(recorder.quits, kind == 2 ? 1 : 0);
    }
}

TEST_F(StandaloneHostTest, LoadImageReadsAnyKnownImageWithoutMakingItCurrent)
{
    WriteImage(Path("one.tif"), 20, 10, 16);
    auto adapter = MakeAdapter();
    adapter->AddFiles({Path("one.tif")});
    // Starts with values unlike the file's, so the later comparison with kRGB proves that
    // LoadImage filled it in.
    PixelOrganization organisation(ColorSpace::Lab, 1, true);
    std::shared_ptr<JzImageBuffer> const pixels = adapter->LoadImage(0, organisation);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->bounds, IntRect(0, 0, 20, 10));
    EXPECT_EQ(pixels->bytesPerChannel, 2);
    EXPECT_EQ(organisation, kRGB);
    EXPECT_EQ(adapter->GetCurrentImageID(), -1);
    EXPECT_TRUE(recorder.warnings.isEmpty());
}

// Unlike SelectImage, which drops the image for the same three failures, LoadImage removes it just
// for the ImageIOException. The std::bad_alloc passes through to the caller and the runtime_error
// gives null with a warning; in both cases the image stays listed with its parameters.
TEST_F(StandaloneHostTest, LoadImageRemovesAnImageOnlyWhenItsFileCannotBeRead)
{
    struct Case
    {
        char const* file;
        bool outOfMemory;
        bool removed;
        QString warning;
    };
    // Running out of memory says nothing here: the caller reports it (the batch list once).
    Case const cases[] = {
        {"imageio.tif", false, true, "Unable to load '%1': The file is damaged."},
        {"memory.tif", true, false, QString()},
        {"other.tif", false, false, "Unable to load '%1'"},
    };
    WriteImage(Path("one.tif"), 20, 10, 8);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.file);
        recorder = Recorder();
        auto adapter = MakeAdapter();
        adapter->AddFiles({Path("one.tif"), Path(c.file)});
        adapter->SetImageParameters(1, {{7, 3}});
        PixelOrganization organisation;
        if (c.outOfMemory)
            EXPECT_THROW(adapter->LoadImage(1, organisation), std::bad_alloc);
        else
            EXPECT_EQ(adapter->LoadImage(1, organisation), nullptr);
        EXPECT_EQ(adapter->GetImageIDs(), c.removed ? QList<int>{0} : (QList<int>{0, 1}));
        EXPECT_EQ(recorder.removed, c.removed ? (QList<QList<int>>{{1}}) : QList<QList<int>>());
        EXPECT_EQ(adapter->GetImageParameters(1),
                  (c.removed ? QMap<int, QVariant>() : QMap<int, QVariant>{{7, 3}}));
        EXPECT_EQ(recorder.warnings,
                  c.warning.isEmpty() ? QStringList() : QStringList{c.warning.arg(Path(c.file))});
        EXPECT_EQ(recorder.quits, 0);
    }
}

TEST_F(StandaloneHostTest, OutputPixelsGoIntoTheLoadedFilesOutputImage)
{
    WriteImage(Path("out.tif"), 30, 20, 8);
    auto adapter = MakeAdapter();
    JzImageBuffer block(IntRect(10, 5, 20, 15), 1, 3);
    std::memset(block.data, 77, static_cast<size_t>(block.rowBytes) * block.Height());
    EXPECT_EQ(adapter->WriteOutputPixels(block), -1); // nothing loaded

    adapter->AddFiles({Path("out.tif")});
    ASSERT_TRUE(adapter->SelectImage(0, false));
    EXPECT_EQ(adapter->DisplayImage(), nullptr);
    // The block covers 10 x 10 pixels, but the output image has the full 30 x 20 of the source,
    // with the block at its own bounds; (19, 14) is the block's last pixel.
    EXPECT_EQ(adapter->WriteOutputPixels(block), 0);
    std::shared_ptr<JzImageBuffer> output = adapter->LoadedFile()->GetOutputBuffer();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->bounds, IntRect(0, 0, 30, 20));
    EXPECT_EQ(*output->PixelAddress(19, 14), 77);

    adapter->PrepareOutputImage(Vector2<int>(0, 0)); // kept
    // Compares the pointers: a size of 0 x 0 keeps the same buffer, while 60 x 40 brings a new one
    // in the source's depth.
    EXPECT_EQ(adapter->LoadedFile()->GetOutputBuffer(), output);
    adapter->PrepareOutputImage(Vector2<int>(60, 40)); // replaced
    output = adapter->LoadedFile()->GetOutputBuffer();
    EXPECT_EQ(output->bounds, IntRect(0, 0, 60, 40));
    EXPECT_EQ(output->bytesPerChannel, 1);

    JzImageBuffer deep(IntRect(0, 0, 4, 4), 2, 3);
    EXPECT_EQ(adapter->WriteOutputPixels(deep), -1);
}

// Builds an RGB profile in memory whose primaries and gamma of 1.8 differ from sRGB, so a
// conversion changes the pixels.
std::vector<std::uint8_t> WideGamutProfile()
{
    cmsCIExyY const white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE const primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // With a null buffer Little CMS just reports the size needed; the second call fills the vector
    // of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    // The three channels point to one curve, so it is freed once, after the profile is closed.
    cmsFreeToneCurve(gamma);
    return bytes;
}

// ColorCorrectForDisplay has two modes. With an out buffer it writes four bytes per pixel in the
// order blue, green, red, 255 and leaves the image alone; with null it converts the image in
// place. Without a profile to convert from, the colour values stay as they are.
TEST_F(StandaloneHostTest, DisplayCorrectionConvertsFromTheEmbeddedProfileAndAlwaysFillsOut)
{
    auto adapter = MakeAdapter();
    Image<unsigned char> pixels(kRGB, IntRect(2, 3, 7, 5));
    for (int y = 3; y < 5; ++y)
        for (int x = 2; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                pixels.PixelAddress(x, y)[c] = static_cast<unsigned char>(x * 40 + y * 9 + c * 70);
    Image<unsigned char> original(kRGB, pixels.bounds());
    original.CopyFrom(pixels, pixels.bounds());

    // Nothing loaded: in place nothing changes, and out gets the pixels as they are.
    std::vector<unsigned char> out(5 * 2 * 4, 0);
    adapter->ColorCorrectForDisplay(pixels, Vector2<int>(0, 0), out.data());
    for (int i = 0; i < 10; ++i)
    {
        // Index i walks the 5 x 2 image row by row from its corner (2, 3): i = 7 gives x = 2 + 2 =
        // 4 and y = 3 + 1 = 4.
        int const x = 2 + i % 5, y = 3 + i / 5;
        EXPECT_EQ(out[i * 4 + 0], original.PixelAddress(x, y)[2]);
        EXPECT_EQ(out[i * 4 + 1], original.PixelAddress(x, y)[1]);
        EXPECT_EQ(out[i * 4 + 2], original.PixelAddress(x, y)[0]);
        EXPECT_EQ(out[i * 4 + 3], 255);
    }
    adapter->ColorCorrectForDisplay(pixels, Vector2<int>(0, 0), nullptr);
    EXPECT_TRUE(SameBytes(pixels.buffer, original.buffer));

    // A file without a profile: the same.
    WriteImage(Path("plain.tif"), 8, 8, 8);
    WriteImage(Path("wide.tif"), 8, 8, 8, WideGamutProfile());
    adapter->AddFiles({Path("plain.tif"), Path("wide.tif")});
    ASSERT_TRUE(adapter->SelectImage(0, false));
    std::vector<unsigned char> plainOut(out.size(), 0);
    adapter->ColorCorrectForDisplay(pixels, Vector2<int>(0, 0), plainOut.data());
    EXPECT_EQ(plainOut, out);

    // With the embedded profile, the pixels become those Little CMS gives for sRGB.
    ASSERT_TRUE(adapter->SelectImage(1, false));
    // The profile must have survived the trip through the file; without it there would be no
    // conversion to compare below.
    ASSERT_FALSE(adapter->LoadedFile()->GetProperties()->colorSpace.iccProfile.empty());
    std::vector<std::uint8_t> const icc = WideGamutProfile();
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<unsigned char> expected(5 * 2 * 3);
    for (int i = 0; i < 10; ++i)
        std::memcpy(&expected[i * 3], original.PixelAddress(2 + i % 5, 3 + i / 5), 3);
    cmsDoTransform(transform, expected.data(), expected.data(), 10);
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);

    std::vector<unsigned char> converted(out.size(), 0);
    adapter->ColorCorrectForDisplay(pixels, Vector2<int>(0, 0), converted.data());
    EXPECT_NE(converted, out);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(converted[i * 4 + 0], expected[i * 3 + 2]);
        EXPECT_EQ(converted[i * 4 + 2], expected[i * 3 + 0]);
        EXPECT_EQ(converted[i * 4 + 3], 255);
    }
    EXPECT_TRUE(SameBytes(pixels.buffer, original.buffer)); // out given: the image is kept
    // The in-place conversion comes last, since it overwrites the pixels that the earlier calls
    // start from.
    adapter->ColorCorrectForDisplay(pixels, Vector2<int>(0, 0), nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0, std::memcmp(pixels.PixelAddress(2 + i % 5, 3 + i / 5), &expected[i * 3], 3)) << i;
}

// On its own the adapter emits no RenderFiles from onOK; launched by a host it emits one signal
// with the ids in list order. The paths need no files behind them, as adding does not read them.
TEST_F(StandaloneHostTest, OkRendersEveryImageOnlyForTheExternalEditor)
{
    auto standalone = MakeAdapter(1);
    standalone->AddFiles({"/a.jpg", "/b.jpg"});
    standalone->onOK();
    EXPECT_TRUE(recorder.render.isEmpty());

    auto external = MakeAdapter(2);
    external->AddFiles({"/a.jpg", "/b.jpg"});
    external->onOK();
    EXPECT_EQ(recorder.render, QList<QList<int>>{(QList<int>{0, 1})});
}

} // namespace
