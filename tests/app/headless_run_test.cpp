// Runs the built program as a script would: no display, no platform chosen, a setting and files
// on the command line.

#include "imaging/core/JzImageBuffer.h"
#include "media/MediaCatalog.h"
#include "platform/xmp/XmpToolkit.h"
#include "render/files/ImageIO.h"
#include "render/filter/Brushfold.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ProductParameters.h"
#include "render/pipeline/MediumFactory.h"
#include "render/settings/SettingFileXml.h"
#include "tests/app/AppTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// What one run of the program left behind. The defaults describe a program that never started.
struct RunResult
{
    // Stays -1 when the program could not start, crashed or was killed, so it can't be mistaken
    // for a status the program returned itself.
    int exitCode = -1;
    // False when the time limit passed with the program still running, and also when it never
    // started. Tests of a start that should keep running expect false here.
    bool finished = false;
    QString out;
    QString err;
};

// Googletest builds a new fixture for each test, so pictures and the private home last for one
// test but are shared by the runs inside it.
class HeadlessRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it exists, so
        // these must outlive this function; hence static.
        static int argc = 1;
        static char name[] = "headless-run-test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, and another suite in the same binary may
        // have made it already.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    /// The program with a clean environment: no display, no platform, a private home.
    RunResult Run(QStringList const& arguments, int timeoutMs = 120000, QString const& platform = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed first, so that values from the developer's desktop can't reach the program.
        // QT_QPA_PLATFORM comes back below only when the caller names a platform.
        for (char const* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BRUSHFOLD_APP_DATA"})
            env.remove(name);
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        if (!platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", platform);
        QProcess process;
        process.setProcessEnvironment(env);
        // The arguments go to the program as a list, with no shell between, so the '|' and quote
        // characters in a setting arrive exactly as the test wrote them.
        process.start(BRUSHFOLD4_PROGRAM, arguments);
        RunResult result;
        if (!process.waitForStarted(10000))
            return result;
        result.finished = process.waitForFinished(timeoutMs);
        if (!result.finished)
        {
            // The second wait lets the killed process be reaped and its exit status recorded
            // before the status is read and the QProcess is destroyed.
            process.kill();
            process.waitForFinished(5000);
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    // Writes a test picture into the test's folder and returns its full path. The ending of the
    // name picks the format: ".jpg" asks for JPEG, as in "photo.jpg" against "photo16.tif". The
    // default size of 64 x 48 is the one ExpectRendered checks for.
    QString Picture(QString const& name, int bits = 8, int width = 64, int height = 48)
    {
        QString const path = folder.path() + "/" + name;
        apptest::WritePicture(path, width, height, bits, name.endsWith(".jpg"));
        return path;
    }

    // Holds the pictures. It is separate from the home, so a listing of this folder shows just the
    // pictures and what a save left beside them.
    QTemporaryDir folder;
    QTemporaryDir home;
};

// Reads the XMP CreatorTool property of a picture through the toolkit. The result is empty when
// the file can't be opened or has no such property, so a comparison with the program's name fails
// in both cases.
std::string CreatorTool(QString const& path)
{
    SXMPMeta::Initialize();
    TXMPFiles::Initialize();
    // Declared outside the inner block because meta and file must be destroyed before the toolkit
    // is terminated, while the text is still needed after that.
    std::string text;
    {
        SXMPMeta meta;
        TXMPFiles file;
        if (file.OpenFile(path.toStdString().c_str(), kXMP_UnknownFile,
                          kXMPFiles_OpenForRead | kXMPFiles_OpenUseSmartHandler))
        {
            file.GetXMP(&meta);
            file.CloseFile();
            meta.GetProperty(kXMP_NS_XMP, "CreatorTool", &text, nullptr);
        }
    }
    TXMPFiles::Terminate();
    SXMPMeta::Terminate();
    return text;
}

/// Checks that path was replaced by a render of the same format, size and depth.
void ExpectRendered(QString const& path, QByteArray const& before, int bytesPerChannel)
{
    // Names the file in each failure below, since one test may check several files. The ASSERT
    // that follows ends just this helper; the calling test goes on.
    SCOPED_TRACE(path.toStdString());
    QByteArray const after = apptest::FileBytes(path);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_NE(after, before);
    EXPECT_EQ(after.left(2), before.left(2)); // JPEG's FF D8 or TIFF's byte order
    ImageIO original;
    ImageIO rendered;
    rendered.Load(path);
    // Depth is counted in bytes: 1 for an 8-bit picture, 2 for a 16-bit one. A 16-bit TIFF saved
    // with 8 bits would fail here.
    EXPECT_EQ(rendered.GetSourceBuffer()->bytesPerChannel, bytesPerChannel);
    EXPECT_EQ(rendered.GetSourceBuffer()->bounds, IntRect(0, 0, 64, 48));
    EXPECT_EQ(CreatorTool(path), "Quillmoor Brushfold 4");
}

TEST_F(HeadlessRunTest, FactoryDefaultReplacesJpegAndTiffFiles)
{
    QString const jpeg = Picture("photo.jpg", 8);
    QString const tiff8 = Picture("photo8.tif", 8);
    QString const tiff16 = Picture("photo16.tif", 16);
    QByteArray const jpegBefore = apptest::FileBytes(jpeg);
    QByteArray const tiff8Before = apptest::FileBytes(tiff8);
    QByteArray const tiff16Before = apptest::FileBytes(tiff16);

    // One setting, written as kind|category|name, applies to all three files, so a single run
    // covers both formats and both depths.
    RunResult const run = Run({"-no-ui", "-s:Factory|Default|Factory Default", jpeg, tiff8, tiff16});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // A run without a window prints no progress.
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    ExpectRendered(jpeg, jpegBefore, 1);
    ExpectRendered(tiff8, tiff8Before, 1);
    ExpectRendered(tiff16, tiff16Before, 2);
}

// With no shell to strip them, the quotes are part of the argument, and the program itself has to
// remove them.
TEST_F(HeadlessRunTest, DoubleQuotedSettingTextIsAccepted)
{
    QString const jpeg = Picture("quoted.jpg");
    QByteArray const before = apptest::FileBytes(jpeg);
    RunResult const run = Run({"-no-ui", "-s:\"Factory|Default|Factory Default\"", jpeg});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ExpectRendered(jpeg, before, 1);
}

TEST_F(HeadlessRunTest, OneFactorySettingOfEveryRegisteredMedium)
{
    // Registers the media in the test process, which needs them to read the setting files; the
    // program started later is a process of its own.
    ASSERT_TRUE(RegisterAllMedia());
    // Setting files are read against the registered parameters.
    ASSERT_TRUE(CreateBrushfoldFilter(0));
    // The first factory setting of each registered medium, by its file's 'FiMO'.
    QMap<int, QString> settingOfMedium;
    QDir const settings(QStringLiteral(BRUSHFOLD_FACTORY_SETTINGS_DIR) + "/Brushfold");
    for (QString const& file : settings.entryList({"*.f1s"}, QDir::Files, QDir::Name))
    {
        ParameterMap parameters;
        if (!SettingFileXml::ReadParametersFromFile(settings.filePath(file), parameters))
            continue;
        int const medium = GetIntParameter(parameters, ParamId::FiMO);
        // Drops only the last suffix, so a setting name containing a dot stays whole.
        QString const base = QFileInfo(file).completeBaseName();
        // The listing is sorted by name and the first entry for a medium is kept, so the choice is
        // the same on each machine. A base name without "__" can't be split into category and name
        // and is passed over.
        if (IsMediumRegistered(medium) && !settingOfMedium.contains(medium) && base.contains("__"))
            settingOfMedium.insert(medium, base);
    }
    int registered = 0;
    for (int id : ProductMediumIds())
        registered += IsMediumRegistered(id) ? 1 : 0;
    // Fails when a registered medium has no usable factory setting; otherwise the loop below would
    // quietly leave that medium out.
    EXPECT_EQ(settingOfMedium.size(), registered);

    for (auto it = settingOfMedium.constBegin(); it != settingOfMedium.constEnd(); ++it)
    {
        // "Still Life__Classic Oil" gives the category "Still Life" and the name "Classic Oil".
        // The name takes everything after the first "__", including later ones.
        QString const category = it.value().section("__", 0, 0);
        QString const name = it.value().section("__", 1);
        QString const jpeg = Picture(QStringLiteral("medium-%1.jpg").arg(it.key()));
        QByteArray const before = apptest::FileBytes(jpeg);
        RunResult const run = Run({"-no-ui", QStringLiteral("-s:Factory|%1|%2").arg(category, name), jpeg});
        SCOPED_TRACE(it.value().toStdString());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        ExpectRendered(jpeg, before, 1);
    }
}

TEST_F(HeadlessRunTest, FailuresEndWithStatusOneAndSayWhy)
{
    QString const good = Picture("good.jpg");
    QString const corrupt = folder.path() + "/corrupt.jpg";
    {
        // The inner block closes the file, which writes out its buffer before the program reads
        // it. The content begins like a JPEG, so the failure comes from decoding and not from an
        // unknown format.
        QFile file(corrupt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xD8\xFF\xE0 not a picture at all");
    }
    QByteArray const goodBefore = apptest::FileBytes(good);
    QByteArray const corruptBefore = apptest::FileBytes(corrupt);

    // A setting that cannot be read changes no file.
    RunResult missing = Run({"-no-ui", "-s:Factory|Nowhere|No Such Setting", good});
    ASSERT_TRUE(missing.finished);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Factory|Nowhere|No Such Setting")) << missing.err.toStdString();
    EXPECT_EQ(apptest::FileBytes(good), goodBefore);

    // An unreadable file is reported; the readable one is still rendered.
    RunResult const mixed = Run({"-no-ui", "-s:Factory|Default|Factory Default", corrupt, good});
    ASSERT_TRUE(mixed.finished);
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_TRUE(mixed.err.contains(QStringLiteral("Unable to load '%1'").arg(corrupt)))
        << mixed.err.toStdString();
    EXPECT_EQ(apptest::FileBytes(corrupt), corruptBefore);
    EXPECT_NE(apptest::FileBytes(good), goodBefore);
}

TEST_F(HeadlessRunTest, WriteProtectedFileIsRefusedAndAKilledSavesLeftoverIsRemoved)
{
    QString const locked = Picture("locked.jpg");
    QString const open = Picture("open.tif", 16);
    // The folder stays writable, so replacing the file by a rename would be possible; the refusal
    // has to come from the program checking the file's own mode.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
    // An uncommon mode, unlikely to result from a usual umask, so finding it after the save shows
    // that it was carried over to the new file.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0604), 0);
    // What a save killed with SIGKILL leaves: its temporary file, named with its ended pid.
    pid_t const dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    QString const leftover = folder.path() + QStringLiteral("/.open.tif-%1-Ab12Cd.tif").arg(dead);
    {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a picture");
    }
    QByteArray const lockedBefore = apptest::FileBytes(locked);
    QByteArray const openBefore = apptest::FileBytes(open);

    RunResult const run = Run({"-no-ui", "-s:Factory|Default|Factory Default", locked, open});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("Unable to save '%1': The file is write-protected, so it was left as it is.")
            .arg(locked)))
        << run.err.toStdString();
    EXPECT_EQ(apptest::FileBytes(locked), lockedBefore);
    ExpectRendered(open, openBefore, 2);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(open).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    // Hidden entries are listed because the leftover's name starts with a dot. The exact list also
    // shows that this run left no temporary file of its own.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"locked.jpg", "open.tif"}));
}

// Status 2 stands for a command line that is refused, against status 1 for work that was accepted
// and then failed.
TEST_F(HeadlessRunTest, UnusableCommandLinesEndWithStatusTwo)
{
    QString const a = Picture("a.jpg");
    QString const b = Picture("b.jpg");
    QByteArray const aBefore = apptest::FileBytes(a);
    struct Case
    {
        QStringList arguments;
        // A fragment that the error output must contain.
        QString says;
    };
    // In order: a setting with two fields instead of three, two settings with two files, a file
    // that isn't there, and two settings with one file.
    QList<Case> const cases = {
        {{"-no-ui", "-s:Factory|Default", a}, "kind|category|name"},
        {{"-no-ui", "-s:Factory|Default|Factory Default", "-s:Factory|Default|Factory Default", a, b},
         "one setting"},
        {{"-no-ui", "-s:Factory|Default|Factory Default", folder.path() + "/missing.jpg"}, "does not exist"},
        {{"-no-ui", "-s:A|B|C", "-s:A|B|C", a}, "settings were given"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        RunResult const run = Run(c.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
    // Checked once after all cases, so a refused command line that still rendered this picture
    // would show here.
    EXPECT_EQ(apptest::FileBytes(a), aBefore);
}

TEST_F(HeadlessRunTest, ABadServerStartEndsWithStatusOneAndAPictureOpensTheWindow)
{
    // The offscreen platform lets the program start its user interface without a display.
    RunResult const server = Run({"-server:abc"}, 120000, "offscreen");
    ASSERT_TRUE(server.finished);
    EXPECT_EQ(server.exitCode, 1);
    EXPECT_TRUE(server.err.contains("render server")) << server.err.toStdString();

    // A start with a picture opens the window on it and keeps running until the user closes it.
    QString const a = Picture("window.jpg");
    // Still running after three seconds counts as success; Run then kills the program, so nothing
    // is left behind.
    RunResult const window = Run({a}, 3000, "offscreen");
    EXPECT_FALSE(window.finished) << window.err.toStdString();
}

TEST_F(HeadlessRunTest, SettingWithoutFilesEndsAtOnceAndBareNoUiIdles)
{
    RunResult const noFiles = Run({"-no-ui", "-s:Factory|Default|Factory Default"});
    ASSERT_TRUE(noFiles.finished);
    EXPECT_EQ(noFiles.exitCode, 0) << noFiles.err.toStdString();

    // Without a setting the program has no work to finish, so it is expected to outlast the 1.5
    // seconds and be killed by Run.
    RunResult const bare = Run({"-no-ui"}, 1500);
    EXPECT_FALSE(bare.finished);
}

} // namespace
