// The program as render server, end to end: the test peer starts it, hands it a document and
// asks for a render; the pixels that come back must be those of the same render done in-process.

#include "app/render/RenderDelegates.h"
#include "imaging/core/JzImageBuffer.h"
#include "ipc/parameters/ParameterMap.h"
#include "media/MediaCatalog.h"
#include "render/filter/GeneralFilter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/InProcessDocumentHost.h"
#include "tests/ipc/IpcTestSupport.h"
#include "tests/support/SyntheticPhotos.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

namespace
{

// ReadPam sizes its buffer from these two constants, not from the PAM header, and the thresholds
// at the end of the test are worked out from them. The expected single block fetch also rests on
// this size.
constexpr int kWidth = 120;
constexpr int kHeight = 90;
// Goes to the server through its environment and to the in-process renderer through SetTaskCount.
// The two must agree for the pixels to be comparable.
constexpr int kTasks = 2;
// Left, top, right, bottom, with right and bottom exclusive: 60 x 50 pixels lying wholly inside
// the document.
IntRect const kSelection(30, 20, 90, 70);

/// The plug-in's document in the test's own process; the whole image counts as selected exactly when
/// there is no mask, as the peer tells the server.
class DocumentHost : public apptest::InProcessDocumentHost
{
public:
    bool IsWholeImageSelected() override { return mask == nullptr; }
};

// A deep copy with the same bounds, depth and channels, so that rendering into the output leaves
// the document intact for the later before and after comparison.
std::shared_ptr<JzImageBuffer> Copy(JzImageBuffer const& source)
{
    auto copy = std::make_shared<JzImageBuffer>(source.bounds, source.bytesPerChannel, source.channels);
    copy->CopyFrom(source.bounds, source);
    return copy;
}

/// A soft-edged ellipse over the selection, at the document's depth (full scale 255 or 32768).
std::shared_ptr<JzImageBuffer> EllipseMask(int bytesPerChannel)
{
    // The buffer covers only the selection rectangle, not the document, so callers must test a
    // point against kSelection before sampling it.
    auto mask = std::make_shared<JzImageBuffer>(kSelection, bytesPerChannel, 1);
    double const full = bytesPerChannel == 1 ? 255.0 : 32768.0;
    double const cx = (kSelection.x0 + kSelection.x1) / 2.0;
    double const cy = (kSelection.y0 + kSelection.y1) / 2.0;
    for (int y = kSelection.y0; y < kSelection.y1; ++y)
        for (int x = kSelection.x0; x < kSelection.x1; ++x)
        {
            // The half pixel measures from pixel centres and keeps the ellipse symmetric: the
            // first column gives -29.5/30 and the last 29.5/30.
            double const dx = (x + 0.5 - cx) / (kSelection.Width() / 2.0);
            double const dy = (y + 0.5 - cy) / (kSelection.Height() / 2.0);
            // The mask is full up to three quarters of the radius, then falls linearly to zero at
            // the edge. At radius 0.9 it is (1 - 0.9) * 4 = 0.4, stored as 102 at 8 bits or 13107
            // at 16 bits.
            double const v = std::clamp((1.0 - std::sqrt(dx * dx + dy * dy)) * 4.0, 0.0, 1.0);
            long const sample = std::lround(v * full);
            if (bytesPerChannel == 1)
                mask->PixelAddress(x, y)[0] = static_cast<unsigned char>(sample);
            else
                reinterpret_cast<uint16_t*>(mask->PixelAddress(x, y))[0] = static_cast<uint16_t>(sample);
        }
    return mask;
}

/// PAM files as the peer reads and writes them (16-bit samples big-endian).
bool WritePam(QString const& path, JzImageBuffer const& image)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    // MAXVAL only tells the reader to expect two-byte samples. The values go out unscaled, so a
    // 16-bit full scale of 32768 stays 32768 in the file.
    out << "P7\nWIDTH " << image.Width() << "\nHEIGHT " << image.Height() << "\nDEPTH " << image.channels
        << "\nMAXVAL " << (image.bytesPerChannel == 1 ? 255 : 65535) << "\nENDHDR\n";
    std::size_t const row = static_cast<std::size_t>(image.Width()) * image.bytesPerPixel;
    for (int y = image.bounds.y0; y < image.bounds.y1; ++y)
    {
        // Each row is addressed afresh, so any padding between rows in the buffer stays out of the
        // file.
        unsigned char const* p = image.PixelAddress(image.bounds.x0, y);
        for (std::size_t i = 0; i < row; i += image.bytesPerChannel)
        {
            // Samples lie low byte first in memory, so the pair is swapped: 0x1234, held as 34 12,
            // is written as 12 34.
            if (image.bytesPerChannel == 2)
                out.put(static_cast<char>(p[i + 1])).put(static_cast<char>(p[i]));
            else
                out.put(static_cast<char>(p[i]));
        }
    }
    return static_cast<bool>(out);
}

std::shared_ptr<JzImageBuffer> ReadPam(QString const& path, int bytesPerChannel, int channels)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::string line;
    // Skips the header without parsing it. A file that is missing or has no ENDHDR line leaves the
    // stream failed, and the result is null.
    while (std::getline(in, line) && line != "ENDHDR")
    {
    }
    if (!in)
        return nullptr;
    // Size and format come from the constants and the caller, so the file must really have them.
    // Too few bytes yield null below; a larger picture would be read with its rows misplaced.
    auto image = std::make_shared<JzImageBuffer>(IntRect(0, 0, kWidth, kHeight), bytesPerChannel, channels);
    std::size_t const row = static_cast<std::size_t>(kWidth) * image->bytesPerPixel;
    std::vector<char> bytes(row);
    for (int y = 0; y < kHeight; ++y)
    {
        if (!in.read(bytes.data(), static_cast<std::streamsize>(row)))
            return nullptr;
        unsigned char* p = image->PixelAddress(0, y);
        for (std::size_t i = 0; i < row; i += bytesPerChannel)
        {
            if (bytesPerChannel == 2)
            {
                p[i] = static_cast<unsigned char>(bytes[i + 1]);
                p[i + 1] = static_cast<unsigned char>(bytes[i]);
            }
            else
                p[i] = static_cast<unsigned char>(bytes[i]);
        }
    }
    return image;
}

// Widens one channel to int at either depth, so that callers can compare samples without caring
// about the pixel format.
int Sample(JzImageBuffer const& image, int x, int y, int c)
{
    unsigned char const* p = image.PixelAddress(x, y);
    return image.bytesPerChannel == 1 ? p[c] : reinterpret_cast<uint16_t const*>(p)[c];
}

/// Pixels of a that differ from b over rect.
int DifferingPixels(JzImageBuffer const& a, JzImageBuffer const& b, IntRect const& rect)
{
    // Counts a pixel once however many of its channels differ, comparing raw bytes. Both images
    // must therefore share depth and channel count, and both must cover rect.
    int differing = 0;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            differing += std::memcmp(a.PixelAddress(x, y), b.PixelAddress(x, y), a.bytesPerPixel) != 0;
    return differing;
}

// The parameter pair is the bytes per channel (1 or 2) and whether a mask is used. GoogleTest
// builds a new fixture for each pair, so the host and the temporary folder start out fresh.
class RemoteRender : public ::testing::TestWithParam<std::tuple<int, bool>>
{
protected:
    static void SetUpTestSuite()
    {
        apptest::EnsureWidgetsApplication();
        ASSERT_TRUE(RegisterAllMedia());
    }
    void SetUp() override
    {
        // The runtime folder is set up before the test body copies the environment for the peer,
        // and its path is kept so that the test can look for leftovers at the end.
        runtime = QString::fromStdString(ipctest::UsePrivateRuntimeFolder());
        facade = CreateGeneralFilter(&host, 0);
        ASSERT_NE(facade, nullptr);
    }
    void TearDown() override { DestroyGeneralFilter(facade); }

    QString runtime;
    DocumentHost host;
    IGeneralFilter* facade = nullptr;
    QTemporaryDir folder;
};

TEST_P(RemoteRender, ServerRenderEqualsTheInProcessRender)
{
    auto const [bytesPerChannel, selected] = GetParam();
    ASSERT_EQ(facade->LoadNamedSetting(true, QStringLiteral("Landscapes"), QStringLiteral("Poster")), 0);
    // The parameters travel as a block, and the server renders with what it unpacked.
    std::vector<char> const block = FlattenParameters(GeneralFilterInstance->currentParameters);
    // The in-process side also takes its parameters from the block, not from the filter directly,
    // so both renders start from the same unpacked values.
    host.parameters = UnflattenParameters(block);
    host.document = harness::MakePhoto(kWidth, kHeight, bytesPerChannel);
    host.mask = selected ? EllipseMask(bytesPerChannel) : nullptr;
    host.output = Copy(*host.document);

    QString const documentPath = folder.filePath("document.pam");
    QString const maskPath = folder.filePath("mask.pam");
    QString const blockPath = folder.filePath("block.bin");
    QString const outputPath = folder.filePath("output.pam");
    QString const recordPath = folder.filePath("record.txt");
    ASSERT_TRUE(WritePam(documentPath, *host.document));
    if (selected)
    {
        ASSERT_TRUE(WritePam(maskPath, *host.mask));
    }
    {
        // The inner scope closes the file, and so flushes it, before the peer is started and reads
        // it.
        QFile file(blockPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(block.data(), static_cast<qint64>(block.size()));
    }

    QStringList arguments = {"--program",    BRUSHFOLD4_PROGRAM, "--document", documentPath,
                             "--parameters", blockPath,          "--output",   outputPath,
                             "--record",     recordPath,         "--wait",     "120"};
    if (selected)
        arguments << "--mask" << maskPath << "--selection"
                  << QStringLiteral("%1,%2,%3,%4")
                         .arg(kSelection.x0)
                         .arg(kSelection.y0)
                         .arg(kSelection.x1)
                         .arg(kSelection.y1);
    // The bare words after the options are the steps for the peer, in order. Quit comes last, so
    // the program's exit status is in the record by the time it is checked.
    arguments << "ping"
              << "environment"
              << "image"
              << "parameters"
              << "render"
              << "quit";
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home and configuration point into the temporary folder so that the user's own settings can't
    // affect the render. The offscreen platform lets it run without a display.
    env.insert("HOME", folder.path());
    env.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("BRUSHFOLD_RENDER_TASKS", QString::number(kTasks));
    env.remove("BRUSHFOLD_APP_DATA");
    peer.setProcessEnvironment(env);
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(BRUSHFOLD_IPC_TEST_PEER, arguments);
    // False if the peer never started or is still running after three minutes. The assertion then
    // leaves the test, and QProcess kills a running peer on destruction.
    ASSERT_TRUE(peer.waitForFinished(180000));
    QFile recordFile(recordPath);
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    // Read before the exit code is checked, so that a failure can print what happened up to that
    // point.
    QString const record = QString::fromUtf8(recordFile.readAll());
    // Every step went through, the application ended with 0 on quit.
    ASSERT_EQ(peer.exitCode(), 0) << record.toStdString();
    EXPECT_TRUE(record.contains("recv 24 image=1 result=0")) << record.toStdString();
    EXPECT_TRUE(record.contains("exit 0"));
    EXPECT_EQ(record.count("recv 16 "), 1); // 120 x 90 is one block, fetched once
    // The mask is asked for once when there is one, and not at all for a whole-image render. The
    // blank after the number keeps longer message numbers from matching.
    EXPECT_EQ(record.count("recv 18 "), selected ? 1 : 0);
    EXPECT_FALSE(record.contains("refused"));

    // The same render in this process: same parameters, seed, task count and document.
    RemoteRenderDelegate delegate(nullptr, QString(), QString());
    Renderer renderer;
    renderer.SetTaskCount(kTasks);
    ASSERT_EQ(renderer.RenderHostImagesWithDelegate(&delegate, {1}), 0);

    std::shared_ptr<JzImageBuffer> const served = ReadPam(outputPath, bytesPerChannel, 4);
    ASSERT_NE(served, nullptr);
    IntRect const all(0, 0, kWidth, kHeight);
    if (!selected)
    {
        EXPECT_EQ(DifferingPixels(*served, *host.output, all), 0);
        // Guards against both sides agreeing only because neither did anything: more than 2700 of
        // the 10800 pixels must differ from the document.
        EXPECT_GT(DifferingPixels(*served, *host.document, all), kWidth * kHeight / 4);
    }
    else
    {
        // The peer, as a host, takes the render's pixels through its selection: where it is full
        // they are the render's, where it is empty (and outside it) the picture is unchanged, and
        // in between each sample lies between the two.
        int full = 0, empty = 0, between = 0, wrong = 0, changed = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                // The bounds test has to come first, as the mask has no pixels outside the
                // selection. Points out there count as empty.
                int const m = kSelection.Contains(x, y) ? Sample(*host.mask, x, y, 0) : 0;
                int const top = bytesPerChannel == 1 ? 255 : 32768;
                bool const isFull = m == top;
                bool const isEmpty = m == 0;
                // These three count pixels, while wrong and changed below count samples, up to
                // four for each pixel.
                full += isFull;
                empty += isEmpty;
                between += !isFull && !isEmpty;
                for (int c = 0; c < 4; ++c)
                {
                    int const v = Sample(*served, x, y, c);
                    int const before = Sample(*host.document, x, y, c);
                    int const after = Sample(*host.output, x, y, c);
                    if (isFull)
                        wrong += v != after;
                    else if (isEmpty)
                        wrong += v != before;
                    else
                        wrong += v < std::min(before, after) || v > std::max(before, after);
                    // Proves that the render had an effect where the mask is full; otherwise an
                    // untouched picture would pass the comparisons.
                    changed += isFull && v != before;
                }
            }
        EXPECT_EQ(wrong, 0);
        // With three quarters of the radii 30 and 25, the full core is about 1325 pixels, and the
        // soft rim has roughly a thousand.
        EXPECT_GT(full, 1000);
        EXPECT_GT(between, 50);
        // Outside the selection lie exactly 10800 - 3000 = 7800 pixels, so going above that takes
        // empty ones in the corners around the ellipse too.
        EXPECT_GT(empty, kWidth * kHeight - kSelection.Width() * kSelection.Height());
        EXPECT_GT(changed, full / 2);
    }

    // Nothing of the session is left: files in the runtime folder, semaphores.
    QString const session = record.section("session ", 1, 1).section('\n', 0, 0);
    // The name is the rest of the line after the first "session " in the record. It must not be
    // empty, or the pattern below would match every file in the folder.
    ASSERT_FALSE(session.isEmpty());
    EXPECT_TRUE(QDir(runtime).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
        << QDir(runtime).entryList(QDir::Files).join(' ').toStdString();
    // Linux keeps named semaphores as files here with a prefix of its own, hence the wildcard on
    // both sides of the name.
    QStringList const semaphores = QDir("/dev/shm").entryList({"*" + session + "*"}, QDir::Files);
    EXPECT_TRUE(semaphores.isEmpty()) << semaphores.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(DepthsAndSelection, RemoteRender,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Bool()),
                         [](auto const& info)
                         {
                             // Gives the four cases readable, distinct names such as Bits8Whole
                             // and Bits16Selected. GoogleTest requires them to be unique.
                             return std::string(std::get<0>(info.param) == 1 ? "Bits8" : "Bits16") +
                                    (std::get<1>(info.param) ? "Selected" : "Whole");
                         });

} // namespace
