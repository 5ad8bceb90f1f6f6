/*
 * Tests the delegates that a Renderer run calls to name, load and save its images, and the helpers
 * for output names, reduced sizes, usage logging and the error dialog. The fixture writes pictures
 * into a temporary folder, adds them to a StandaloneHostAdapter and passes their ids to the
 * Renderer. A recording delegate notes the calls while the real saving goes on, and the tests
 * compare results, error texts and file bytes. The filter facade must exist before images are
 * added, because their parameters come from it.
 */
#include "app/host/StandaloneHostAdapter.h"
#include "app/render/RenderDelegates.h"
#include "imaging/core/JzImageBuffer.h"
#include "media/MediaCatalog.h"
#include "platform/codecs/ImageCodec.h"
#include "render/files/ImageIO.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/FakeHostAdapter.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace
{

/// The file delegate with every call the driver makes written down.
class RecordingDelegate : public RenderAndSaveToDiskDelegate
{
public:
    using RenderAndSaveToDiskDelegate::RenderAndSaveToDiskDelegate;

    QStringList beganWith;
    QList<int> begunImages;
    // The result codes in the order of the SaveImage calls; an image that could not be loaded adds
    // no entry.
    QList<int> savedResults;
    QList<QSize> savedSizes;
    QStringList shownErrors;
    int maxOutputSize = 0;
    /// The run is aborted once this image has begun (-1: never).
    int abortAtImage = -1;

    // Tied to begunImages, so the abort starts with the BeginImage of that index and holds for the
    // rest of the run; images before it finish normally. The default -1 fails the first test and
    // no run is aborted.
    bool IsAborted() override { return abortAtImage >= 0 && begunImages.contains(abortAtImage); }
    bool BeginRendering(QStringList const& names) override
    {
        beganWith = names;
        return RenderAndSaveToDiskDelegate::BeginRendering(names);
    }
    void BeginImage(int index, QString const& name, ParameterMap const& parameters) override
    {
        begunImages.append(index);
        RenderAndSaveToDiskDelegate::BeginImage(index, name, parameters);
    }
    int GetMaxOutputSize() override { return maxOutputSize; }
    void SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result, QString& errors) override
    {
        // Recorded ahead of the base class, which may decline to write: savedResults counts
        // attempts, SavedCount the files that were written.
        savedResults.append(result);
        savedSizes.append(output ? QSize(output->Width(), output->Height()) : QSize());
        RenderAndSaveToDiskDelegate::SaveImage(output, result, errors);
    }
    // Does not call the base class: the text is collected for the test. The list also records
    // empty texts, which shows that the call was made.
    void ShowErrors(QString const& errors) override { shownErrors.append(errors); }
};

/// A standalone adapter and the filter facade over it, with image files in a private folder.
class RenderDelegatesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        apptest::EnsureWidgetsApplication();
        ASSERT_TRUE(RegisterAllMedia());
    }

    void SetUp() override
    {
        StandaloneHostAdapter::Services services = StandaloneHostAdapter::DefaultServices();
        services.showWarning = [this](QString const& text) { warnings << text; };
        adapter = std::make_unique<StandaloneHostAdapter>(services);
        // Created here because Add reads GeneralFilterInstance for the parameters of new images.
        facade = CreateGeneralFilter(adapter.get(), 0);
        ASSERT_NE(facade, nullptr);
    }
    void TearDown() override
    {
        // The facade was built on the adapter, so it goes first; the adapter is a member and is
        // destroyed after TearDown.
        DestroyGeneralFilter(facade);
        // Lifts the write limit even when a failed ASSERT left a test before its own reset, so the
        // next test can write its pictures.
        platform::codecs::SetWriteFailureAfterBytesForTesting(SIZE_MAX);
    }

    /// Starts a run of the one source and loads it as the render would.
    static std::shared_ptr<JzImageBuffer> LoadTheOnlyImage(RenderAndSaveToDiskDelegate& delegate,
                                                           QString const& source, QString& errors,
                                                           IntRect* layerOut = nullptr)
    {
        // The same order as in a run: BeginRendering sets the names, BeginImage picks the current
        // one, and LoadImage then takes no index and works on that image.
        delegate.BeginRendering({source});
        delegate.BeginImage(0, source, ParameterMap());
        PixelOrganization org;
        IntRect layer, document, selection;
        std::shared_ptr<JzImageBuffer> pixels = delegate.LoadImage(errors, org, layer, document, selection);
        if (layerOut)
            *layerOut = layer;
        return pixels;
    }

    QString Picture(QString const& name, int width = 40, int height = 30, int bits = 8)
    {
        QString const path = folder.path() + "/" + name;
        apptest::WritePicture(path, width, height, bits, name.endsWith(".jpg"));
        return path;
    }
    QList<int> Add(QStringList const& paths)
    {
        // The new ids are those absent from the list taken before AddFiles. A path the adapter
        // already knows gets no new id and is missing from the result.
        QList<int> const before = adapter->GetImageIDs();
        adapter->AddFiles(paths);
        QList<int> added;
        for (int id : adapter->GetImageIDs())
            if (!before.contains(id))
            {
                adapter->SetImageParameters(id, GeneralFilterInstance->currentParameters);
                added.append(id);
            }
        return added;
    }

    QTemporaryDir folder;
    // Declared before the adapter and therefore destroyed after it: the adapter's warning callback
    // appends to this list.
    QStringList warnings;
    std::unique_ptr<StandaloneHostAdapter> adapter;
    IGeneralFilter* facade = nullptr;
};

// The suffix goes before the last dot, so Photo.old.tif with -x becomes Photo.old-x.tif. An empty
// folder means the source's own folder, and a slash at the end of the folder makes no difference.
TEST(MakeOutputFileNameTest, FolderAndSuffixPlaceTheResult)
{
    struct Case
    {
        char const* source;
        char const* folder;
        char const* suffix;
        char const* expected;
    };
    Case const cases[] = {
        {"/a/b/Photo.jpg", "", "-x", "/a/b/Photo-x.jpg"},
        {"/a/b/Photo.old.tif", "/out", "-x", "/out/Photo.old-x.tif"},
        {"/a/b/Photo.jpg", "/out/", "", "/out/Photo.jpg"},
        {"/a/b/Photo.jpg", "/out", "", "/out/Photo.jpg"},
        // Without an extension the name stays, so the result replaces the source.
        {"/a/b/Photo", "", "-x", "/a/b/Photo"},
        {"/a/b/Photo.jpg", "", "", "/a/b/Photo.jpg"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(MakeOutputFileName(c.source, c.folder, c.suffix), QString(c.expected)) << c.source;
}

// The longer side is brought to the limit and the other follows in proportion: 4000 x 3000 at 1600
// is scaled by 0.4 to 1600 x 1200. A smaller image stays as it is unless the third argument is
// true; 200 x 100 at 320 then grows by 1.6 to 320 x 160. A limit of 0 leaves the size alone, and
// so does -1 even when enlarging is asked for.
TEST(ReducedBoundsTest, ReducesTheLongestSideAndEnlargesOnlyOnRequest)
{
    EXPECT_EQ(ReducedBounds(IntRect(0, 0, 4000, 3000), 1600), IntRect(0, 0, 1600, 1200));
    EXPECT_EQ(ReducedBounds(IntRect(0, 0, 3000, 4000), 1600), IntRect(0, 0, 1200, 1600));
    EXPECT_EQ(ReducedBounds(IntRect(0, 0, 1000, 800), 1600), IntRect(0, 0, 1000, 800));
    EXPECT_EQ(ReducedBounds(IntRect(0, 0, 4000, 3000), 0), IntRect(0, 0, 4000, 3000));
    // A delegate that asks for it gets a small image enlarged to the size.
    EXPECT_EQ(ReducedBounds(IntRect(0, 0, 200, 100), 320, true), IntRect(0, 0, 320, 160));
    EXPECT_EQ(ReducedBounds(IntRect(0, 0, 4000, 3000), 320, true), IntRect(0, 0, 320, 240));
    EXPECT_EQ(ReducedBounds(IntRect(0, 0, 200, 100), -1, true), IntRect(0, 0, 200, 100));
}

TEST_F(RenderDelegatesTest, ReductionRendersAtTheReducedSize)
{
    QList<int> const ids = Add({Picture("big.jpg", 80, 60)});
    RecordingDelegate delegate(nullptr, folder.path(), "-small");
    delegate.maxOutputSize = 40;
    Renderer renderer;
    renderer.SetTaskCount(2);
    EXPECT_EQ(renderer.RenderImagesWithDelegate(&delegate, ids), 0);
    ASSERT_EQ(delegate.savedSizes.size(), 1);
    EXPECT_EQ(delegate.savedSizes[0], QSize(40, 30));
    ImageIO written;
    written.Load(folder.path() + "/big-small.jpg");
    EXPECT_EQ(written.GetSourceBuffer()->bounds, IntRect(0, 0, 40, 30));
}

// An empty id list gives -1 but no message: ShowErrors is still called once, with an empty text.
TEST_F(RenderDelegatesTest, EmptyListBeginsWithNoNamesAndShowsNothing)
{
    RecordingDelegate delegate(nullptr, QString(), QString());
    Renderer renderer;
    EXPECT_EQ(renderer.RenderImagesWithDelegate(&delegate, {}), -1);
    EXPECT_TRUE(delegate.beganWith.isEmpty());
    ASSERT_EQ(delegate.shownErrors.size(), 1);
    EXPECT_TRUE(delegate.shownErrors[0].isEmpty());
}

// Image 0 is rendered and saved. Image 1 begins, which turns IsAborted on, so its render ends with
// 1 and SaveImage receives that code without replacing the file. Image 2 does not begin, and the
// run returns 1.
TEST_F(RenderDelegatesTest, AbortAtTheSecondOfThreeEndsTheRun)
{
    QList<int> const ids = Add({Picture("a.jpg"), Picture("b.jpg"), Picture("c.jpg")});
    // With no folder and no suffix the output name is the source name, so saving overwrites the
    // source; the bytes are kept to prove that b.jpg was left alone.
    QByteArray const secondBefore = apptest::FileBytes(folder.path() + "/b.jpg");
    RecordingDelegate delegate(nullptr, QString(), QString());
    delegate.abortAtImage = 1;
    Renderer renderer;
    renderer.SetTaskCount(2);
    EXPECT_EQ(renderer.RenderImagesWithDelegate(&delegate, ids), 1);
    EXPECT_EQ(delegate.begunImages, (QList<int>{0, 1}));
    EXPECT_EQ(delegate.savedResults, (QList<int>{0, 1}));
    EXPECT_EQ(delegate.SavedCount(), 1);
    EXPECT_EQ(apptest::FileBytes(folder.path() + "/b.jpg"), secondBefore);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"a.jpg", "b.jpg", "c.jpg"}))
        << "the save begun for the aborted render left nothing behind";
    ASSERT_EQ(delegate.shownErrors.size(), 1);
    EXPECT_TRUE(delegate.shownErrors[0].isEmpty());
}

// Covers output that reaches the disk while the render is still going on. The destination is the
// source itself, so a failed write or an abort must leave the old bytes in place and no extra file
// in the folder. A write failure surfaces as an error text with result 0; an abort gives result 1
// and no text.
TEST_F(RenderDelegatesTest, AFileWrittenWhileItRendersIsKeptUnlessEverythingSucceeded)
{
    struct Case
    {
        char const* name;
        /// Writes fail once this many bytes went out.
        std::size_t failAfter;
        /// The run is aborted once the image has begun.
        bool abort;
    } const cases[] = {
        {"full.jpg", 4000, false}, // past the headers
        {"full.tif", 4000, false},
        {"aborted.jpg", SIZE_MAX, true},
        {"aborted.tif", SIZE_MAX, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Large enough to be written while it renders.
        QString const source = Picture(c.name, 1200, 900);
        QByteArray const before = apptest::FileBytes(source);
        QStringList const files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QList<int> const ids = Add({source});
        RecordingDelegate delegate(nullptr, QString(), QString());
        delegate.abortAtImage = c.abort ? 0 : -1;
        Renderer renderer;
        renderer.SetTaskCount(2);
        // Set after the source was written and lifted before the checks, so it hits the render's
        // output alone.
        platform::codecs::SetWriteFailureAfterBytesForTesting(c.failAfter);
        EXPECT_EQ(renderer.RenderImagesWithDelegate(&delegate, ids), c.abort ? 1 : 0)
            << "only an abort fails the render itself";
        platform::codecs::SetWriteFailureAfterBytesForTesting(SIZE_MAX);
        EXPECT_EQ(delegate.SavedCount(), 0);
        ASSERT_EQ(delegate.shownErrors.size(), 1);
        QString const& text = delegate.shownErrors[0];
        if (c.abort)
        {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        }
        else
        {
            EXPECT_TRUE(text.startsWith(QStringLiteral("Unable to save '%1': ").arg(source)))
                << text.toStdString();
            EXPECT_TRUE(text.endsWith("No space left on device). The original file is unchanged.\n"))
                << text.toStdString();
        }
        EXPECT_EQ(apptest::FileBytes(source), before);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), files);
    }
}

TEST_F(RenderDelegatesTest, UnreadableFilesAreReportedAndSkipped)
{
    QString const corrupt = folder.path() + "/corrupt.jpg";
    {
        QFile file(corrupt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xD8\xFF\xE0 this is not a picture");
    }
    // 64 x 64 pixels of 3 bytes need 12288 bytes, one more than the limit of 12287 set below; the
    // good picture needs 40 x 30 x 3 = 3600 and fits.
    QString const huge = Picture("huge.jpg", 64, 64);
    QList<int> const ids = Add({Picture("good.jpg"), corrupt, huge});
    RecordingDelegate delegate(nullptr, QString(), QString());
    Renderer renderer;
    renderer.SetTaskCount(2);
    platform::codecs::SetDecodeMemoryLimit(64 * 64 * 3 - 1);
    int const result = renderer.RenderImagesWithDelegate(&delegate, ids);
    // Lifted before the first check: TearDown resets the write limit but not this one.
    platform::codecs::SetDecodeMemoryLimit(SIZE_MAX);
    // The good image was decoded under the limit too: only it is smaller than the limit.
    EXPECT_EQ(result, 0);
    // Images that fail to load are skipped without a SaveImage call, and they leave the run's
    // result at 0.
    EXPECT_EQ(delegate.savedResults, (QList<int>{0}));
    ASSERT_EQ(delegate.shownErrors.size(), 1);
    QStringList const lines = delegate.shownErrors[0].split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << delegate.shownErrors[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Unable to load '%1': ").arg(corrupt)))
        << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), QStringLiteral("Unable to load '%1': ").arg(corrupt).size());
    EXPECT_EQ(lines[1], QStringLiteral("Unable to load '%1': Ran out of memory.").arg(huge));
    EXPECT_TRUE(delegate.shownErrors[0].endsWith('\n'));
}

TEST_F(RenderDelegatesTest, SaveAndRenderFailuresAddTheirTexts)
{
    QString const source = Picture("s.jpg");
    RenderAndSaveToDiskDelegate delegate(nullptr, QString(), QString());
    QString errors;
    IntRect layer;
    std::shared_ptr<JzImageBuffer> const pixels = LoadTheOnlyImage(delegate, source, errors, &layer);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(layer, IntRect(0, 0, 40, 30));

    // SaveImage turns the render result into text: -1 gives the plain message, -108 adds the
    // memory reason, and 1, an abort, adds nothing. The texts pile up in errors, one line per
    // failure.
    delegate.SaveImage(pixels, -1, errors);
    delegate.SaveImage(pixels, -108, errors);
    delegate.SaveImage(pixels, 1, errors);
    EXPECT_EQ(
        errors,
        QStringLiteral("Unable to render '%1'.\nUnable to render '%1': Ran out of memory.\n").arg(source));

    errors.clear();
    QByteArray const before = apptest::FileBytes(source);
    platform::codecs::SetWriteFailureAfterBytesForTesting(10);
    delegate.SaveImage(pixels, 0, errors);
    platform::codecs::SetWriteFailureAfterBytesForTesting(SIZE_MAX);
    EXPECT_TRUE(errors.startsWith(QStringLiteral("Unable to save '%1': ").arg(source)))
        << errors.toStdString();
    EXPECT_TRUE(errors.endsWith('\n'));
    EXPECT_EQ(apptest::FileBytes(source), before);
    EXPECT_EQ(delegate.SavedCount(), 0);
}

TEST_F(RenderDelegatesTest, AFolderThatIsNotThereIsNamedAsTheReasonWithTheFileThatWasToBeWritten)
{
    // Not the codec's guess that the photograph is open elsewhere: the folder is the reason.
    QString const source = Picture("s.jpg");
    QString const missing = folder.path() + "/Desktop";
    // The output name would be s-out.jpg inside the missing folder; the message names that full
    // path, and the folder is not created.
    RenderAndSaveToDiskDelegate delegate(nullptr, missing, "-out");
    QString errors;
    std::shared_ptr<JzImageBuffer> const pixels = LoadTheOnlyImage(delegate, source, errors);
    ASSERT_TRUE(pixels);
    delegate.SaveImage(pixels, 0, errors);
    EXPECT_EQ(
        errors,
        QStringLiteral("Unable to save '%1/s-out.jpg': The folder '%1' does not exist.\n").arg(missing));
    EXPECT_EQ(delegate.SavedCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(RenderDelegatesTest, TheWorstResultWinsNotTheLast)
{
    QList<int> const ids = Add({Picture("first.jpg"), Picture("second.jpg")});
    ParameterMap broken = GeneralFilterInstance->currentParameters;
    // This value makes the first image's render fail with -1 while the second keeps valid
    // parameters and gives 0. The run returns -1 although the last image succeeded, so one failure
    // neither stops the run nor gets lost.
    SetParameter(broken, ParamId::FiMO, FourCharId("XXXX"));
    adapter->SetImageParameters(ids[0], broken);
    RecordingDelegate delegate(nullptr, QString(), "-out");
    Renderer renderer;
    renderer.SetTaskCount(2);
    EXPECT_EQ(renderer.RenderImagesWithDelegate(&delegate, ids), -1);
    EXPECT_EQ(delegate.savedResults, (QList<int>{-1, 0}));
    ASSERT_EQ(delegate.shownErrors.size(), 1);
    EXPECT_EQ(delegate.shownErrors[0],
              QStringLiteral("Unable to render '%1'.\n").arg(folder.path() + "/first.jpg"));
    EXPECT_FALSE(QFile::exists(folder.path() + "/first-out.jpg"));
    EXPECT_TRUE(QFile::exists(folder.path() + "/second-out.jpg"));
}

TEST_F(RenderDelegatesTest, RenderingTwiceGivesIdenticalFiles)
{
    for (int bits : {8, 16})
    {
        QString const name = bits == 8 ? "twice.jpg" : "twice.tif";
        QList<int> const ids = Add({Picture(name, 48, 36, bits)});
        QStringList outputs;
        for (QString suffix : {"-a", "-b"})
        {
            RenderAndSaveToDiskDelegate delegate(nullptr, QString(), suffix);
            Renderer renderer;
            renderer.SetTaskCount(3);
            ASSERT_EQ(renderer.RenderImagesWithDelegate(&delegate, ids), 0);
            outputs << MakeOutputFileName(folder.path() + "/" + name, QString(), suffix);
        }
        QByteArray const first = apptest::FileBytes(outputs[0]);
        EXPECT_FALSE(first.isEmpty());
        EXPECT_EQ(first, apptest::FileBytes(outputs[1])) << name.toStdString();
        // Guards against two equal copies of the source, which would pass the comparison above
        // without a render.
        EXPECT_NE(first, apptest::FileBytes(folder.path() + "/" + name));
    }
}

/// A host that serves its documents' pixels itself, as the render server's adapter does, and is
/// the progress sink of the run.
class ServingHost : public testhost::FakeHostAdapter, public ProgressAbortDelegate
{
public:
    ServingHost()
    {
        layerRect = IntRect(0, 0, 48, 32);
        identityColors = true;
    }
    int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const&) override
    {
        // The value depends on the position alone, so repeated reads agree; the requested size is
        // ignored. The mask keeps it in a byte: at x = 47, y = 31 the sum is 235 + 93 = 328,
        // stored as 72.
        for (int y = target.bounds.y0; y < target.bounds.y1; ++y)
            for (int x = target.bounds.x0; x < target.bounds.x1; ++x)
                std::memset(target.PixelAddress(x, y), (x * 5 + y * 3) & 0xff, target.bytesPerPixel);
        return 0;
    }
    int WriteOutputPixels(JzImageBuffer const& pixels) override
    {
        // Adds up across calls, so output delivered in several pieces still gives the full pixel
        // count.
        written += pixels.Width() * pixels.Height();
        return 0;
    }
    QMap<int, QVariant> GetImageParameters(int) override { return GeneralFilterInstance->currentParameters; }
    QString GetImageName(int id) override { return QStringLiteral("document %1").arg(id); }
    int GetImageRandomSeed(int id) override { return id; }

    bool IsAborted() override { return aborted; }
    void SetProgress(QString const&, double) override {}
    void SetImageProgress(int index, int count) override { imageProgress << QPoint(index, count); }

    long written = 0;
    bool aborted = false;
    QList<QPoint> imageProgress;
};

// Two documents of 48 x 32 pixels give 3072 written pixels. Each scope ends its delegate and
// renderer before the host's counters are reused and before the facade is destroyed.
TEST(RemoteRenderDelegateTest, HostImagesRenderThroughTheHostAndSaveNothing)
{
    apptest::EnsureWidgetsApplication();
    ASSERT_TRUE(RegisterAllMedia());
    ServingHost host;
    IGeneralFilter* facade = CreateGeneralFilter(&host, 0);
    ASSERT_NE(facade, nullptr);
    {
        RemoteRenderDelegate delegate(&host, QString(), QString());
        Renderer renderer;
        renderer.SetTaskCount(2);
        EXPECT_EQ(renderer.RenderHostImagesWithDelegate(&delegate, {7, 9}), 0);
        // Every pixel of both documents went back to the host.
        EXPECT_EQ(host.written, 2L * 48 * 32);
        // The counter moves once per image; the server's run never learns the image count.
        EXPECT_EQ(host.imageProgress, (QList<QPoint>{QPoint(1, 0), QPoint(2, 0)}));
        EXPECT_EQ(delegate.SavedCount(), 0);
    }
    {
        host.written = 0;
        host.imageProgress.clear();
        // Aborted before the run starts: the first image still counts as progress, the second does
        // not begin, and the run returns 1.
        host.aborted = true;
        RemoteRenderDelegate delegate(&host, QString(), QString());
        Renderer renderer;
        renderer.SetTaskCount(2);
        EXPECT_EQ(renderer.RenderHostImagesWithDelegate(&delegate, {7, 9}), 1);
        EXPECT_EQ(host.imageProgress, (QList<QPoint>{QPoint(1, 0)}));
    }
    DestroyGeneralFilter(facade);
}

// A render with result 0 logs twelve events between two reports; a failed one logs just its result
// between them.
TEST(RecordFinalRenderUsageTest, LogsTheFinalRenderKeysInOrder)
{
    ParameterMap parameters;
    // The en-us texts of SElc and SEls take precedence over SEca and SEna unless they are empty:
    // the category becomes Faces: Close, with its colon replaced by -2- in the log, while the
    // setting falls back to Soft.
    SetParameter(parameters, ParamId::SEca, QStringLiteral("Portraits"));
    SetParameter(parameters, ParamId::SElc, QVariantMap{{"en-us", "Faces: Close"}});
    SetParameter(parameters, ParamId::SEna, QStringLiteral("Soft"));
    SetParameter(parameters, ParamId::SEls, QVariantMap{{"en-us", ""}});
    SetParameter(parameters, ParamId::SEmo, true);
    SetParameter(parameters, ParamId::SEus, false);
    // 30 x 20 with 2 bytes per channel is logged as area 30x20 and colour depth 16.
    auto image = std::make_shared<JzImageBuffer>(IntRect(0, 0, 30, 20), 2, 3);

    QStringList events;
    int reports = 0;
    FinalRenderUsageSink sink;
    // Both callbacks write to the same list, so the place of the reports among the events is
    // checked as well.
    sink.writeReport = [&]
    {
        events << QStringLiteral("<report>");
        ++reports;
    };
    sink.logEvent = [&](QString const& category, QString const& key, QString const& value)
    { events << category + "/" + key + "=" + value; };

    RecordFinalRenderUsage(0, QDateTime::currentDateTime(), image, parameters, sink);
    ASSERT_EQ(events.size(), 14) << events.join(", ").toStdString();
    QStringList keys;
    for (QString const& e : events)
        keys << e.section('=', 0, 0);
    EXPECT_EQ(keys, (QStringList{"<report>", "FinalRender/Result", "FinalRender/Category",
                                 "FinalRender/Setting", "FinalRender/SettingModified",
                                 "FinalRender/SettingType", "FinalRender/FilterUsed", "FinalRender/TimeTaken",
                                 "FinalRender/HasMask", "FinalRender/SettingType", "FinalRender/Area",
                                 "FinalRender/ColorDepth", "FinalRender/OutputInNewLayer", "<report>"}));
    EXPECT_EQ(events[1], "FinalRender/Result=0");
    EXPECT_EQ(events[2], "FinalRender/Category=Faces-2- Close");
    EXPECT_EQ(events[3], "FinalRender/Setting=Soft");
    EXPECT_EQ(events[4], "FinalRender/SettingModified=YES");
    EXPECT_EQ(events[5], "FinalRender/SettingType=FactorySetting");
    EXPECT_EQ(events[10], "FinalRender/Area=30x20");
    EXPECT_EQ(events[11], "FinalRender/ColorDepth=16");
    EXPECT_EQ(events[12], "FinalRender/OutputInNewLayer=1");
    EXPECT_EQ(reports, 2);

    events.clear();
    RecordFinalRenderUsage(-108, QDateTime::currentDateTime(), image, parameters, sink);
    EXPECT_EQ(events, (QStringList{"<report>", "FinalRender/Result=-108", "<report>"}));
}

TEST(RenderErrorDialogTest, HoldsTheButtonAboveTheWholeText)
{
    apptest::EnsureWidgetsApplication();
    // Without a parent the dialog belongs to the unique_ptr. It is not shown: click() emits the
    // signal directly, and the result is read without an event loop.
    std::unique_ptr<QDialog> const dialog = MakeRenderErrorDialog("one\ntwo\n", nullptr);
    EXPECT_EQ(dialog->windowTitle(), GetProductName());
    EXPECT_TRUE(dialog->isModal());
    auto* ok = dialog->findChild<QPushButton*>("OKButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    auto* text = dialog->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->toPlainText(), "one\ntwo\n");
    EXPECT_GE(text->minimumWidth(), 450);
    ok->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

} // namespace
