// The installation run into temporary roots with the fake privileged layer: what is installed
// where, with which owner and modes, what the log says, and how refused rights, failed privileged
// operations and copies that never appear end the run. Then the post-install configuration: the
// client id, the photo editor's external-editor list and the user's stale manifests.
#include "installer/hosts/HostsModel.h"
#include "installer/install/InstallFilesController.h"
#include "installer/install/SilentInstall.h"
#include "installer/locations/InstallerTexts.h"
#include "platform/alert/NativeAlert.h"
#include "platform/resources/StringTables.h"
#include "tests/installer/FakePrivilegedRunner.h"
#include "tests/installer/InstallerTestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace installer
{
namespace
{

// The frame's side of a run in the wizard: the hosts found and the announcements made.
class RecordingFrame : public InstallFrame
{
public:
    HostList hosts;
    QStringList announced;

    HostList foundHosts() const override { return hosts; }
    void willChangeValueForKey(QString const& key) override { announced << "will " + key; }
    void didChangeValueForKey(QString const& key) override { announced << "did " + key; }
};

class InstallFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary_.isValid());
        platform::RegisterBundle(kInstallerBundle, BRUSHFOLD_TEST_DATA_DIR "/../../installer/resources");
        roots_.installRoot = temporary_.filePath("opt/quillmoor");
        roots_.bundleResources = temporary_.filePath("bundle/Resources");
        roots_.bundleSharedSupport = temporary_.filePath("bundle/SharedSupport");
        hostRoot_ = temporary_.filePath("host");
        dataHome_ = temporary_.filePath("data");
        setenv("XDG_DATA_HOME", QFile::encodeName(dataHome_).constData(), 1);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(temporary_.filePath("config")).constData(), 1);

        // The bundle: the install root's tree, a file lying directly in it, and the plug-ins.
        QString const hd = roots_.bundleResources + "/files/HD";
        Write(hd + "/bin/brushfold4", "program", 0700);
        Write(hd + "/share/brushfold4/Brushfold/Default__Factory Default.f1s", "setting");
        Write(hd + "/share/brushfold4/styles/gray.txt", "style");
        Write(hd + "/README", "not installed");
        QString const plugins = roots_.bundleResources + "/files/PHOTOSHOP_PLUGINS";
        Write(plugins + "/brushfold4.photoshop.so", "filter", 0755);
        Write(plugins + "/brushfold4.photoshop.plugin", "description");
        Write(plugins + "/autolayer-resources/Localizable.strings", "texts");
        ASSERT_TRUE(QDir().mkpath(roots_.bundleResources + "/files/PHOTOSHOP"));

        platform::SetAlertPresenter(
            [this](platform::AlertRequest const& alert)
            {
                alerts_ << QString::fromStdString(alert.header + " | " + alert.message + " | " +
                                                  (alert.buttons.empty() ? std::string() : alert.buttons[0]));
                return 0;
            });
    }

    void TearDown() override
    {
        platform::SetAlertPresenter({});
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    static void Write(QString const& path, QByteArray const& bytes, int mode = 0600)
    {
        installertest::WriteFile(path, bytes, mode);
    }

    static void SetModified(QString const& path, QDateTime const& when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    static QByteArray Read(QString const& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    static int ModeOf(QString const& path)
    {
        struct stat status
        {
        };
        return stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    }

    std::unique_ptr<InstallFilesController> Controller()
    {
        auto controller = std::make_unique<InstallFilesController>(roots_, hostRoot_, runner_);
        controller->setLog([this](QString const& line) { log_ << line; });
        return controller;
    }

    std::shared_ptr<UnknownHostModel> CustomHost(QString const& folder)
    {
        return std::make_shared<UnknownHostModel>(folder.isEmpty() ? folder : temporary_.filePath(folder));
    }

    QString R(QString const& path) const { return roots_.installRoot + path; }
    QString LogPath() const { return R("/Brushfold 4 Installer.log"); }
    QString InCustom(char const* path) const { return temporary_.filePath("custom") + path; }

    QTemporaryDir temporary_;
    InstallRoots roots_;
    QString hostRoot_;
    QString dataHome_;
    FakePrivilegedRunner runner_{InstallFilesController::PrivilegedRoots(InstallRoots(), "/")};
    QStringList log_;
    QStringList alerts_;
};

// The fake is made with the fixture's roots once they are known.
class InstallRun : public InstallFixture
{
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        runner_ = FakePrivilegedRunner(InstallFilesController::PrivilegedRoots(roots_, hostRoot_));
    }
};

TEST_F(InstallRun, InstallsEachItemOnceAsRootsAndLogsItInOrder)
{
    // Items in the way are replaced whatever their dates.
    Write(R("/bin/brushfold4"), "an older program", 0777);
    Write(InCustom("/brushfold4.photoshop.so"), "an older filter");
    SetModified(R("/bin/brushfold4"), QDateTime::currentDateTime().addDays(30));

    auto controller = Controller();
    controller->install({CustomHost("custom")}, false);
    controller->finishRun();
    EXPECT_TRUE(controller->successfulInstall());
    EXPECT_FALSE(controller->copyInProgress());
    EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('\n').toStdString();

    QStringList const installed{R("/bin/brushfold4"),
                                R("/share/brushfold4"),
                                InCustom("/autolayer-resources/Localizable.strings"),
                                InCustom("/brushfold4.photoshop.plugin"),
                                InCustom("/brushfold4.photoshop.so"),
                                InCustom("/brushfold4.photoshop.program")};
    EXPECT_EQ(controller->installedPaths(), installed);
    EXPECT_EQ(Read(LogPath()), (installed.join('\n') + '\n').toUtf8());
    EXPECT_FALSE(QFileInfo::exists(R("/README")));
    EXPECT_EQ(Read(R("/bin/brushfold4")), "program");
    EXPECT_EQ(Read(InCustom("/brushfold4.photoshop.so")), "filter");
    EXPECT_EQ(Read(R("/share/brushfold4/styles/gray.txt")), "style");
    // Beside the plug-ins, the program of this root, which they start.
    EXPECT_EQ(Read(InCustom("/brushfold4.photoshop.program")), (R("/bin/brushfold4") + '\n').toUtf8());

    // Root's code and data: programs and folders 0755, data and the log 0644 (the tests run as
    // root, so the fake's requests show the owner asked for).
    struct Mode
    {
        char const* path;
        int mode;
    };
    for (Mode const& m : {Mode{"/bin", 0755}, Mode{"/bin/brushfold4", 0755}, Mode{"/share/brushfold4", 0755},
                          Mode{"/share/brushfold4/Brushfold", 0755},
                          Mode{"/share/brushfold4/Brushfold/Default__Factory Default.f1s", 0644},
                          Mode{"/share/brushfold4/styles/gray.txt", 0644}, Mode{"/EntityResolver.guid", 0644},
                          Mode{"/Brushfold 4 Installer.log", 0644}})
        EXPECT_EQ(ModeOf(R(m.path)), m.mode) << m.path;
    int ownerships = 0;
    for (PrivilegedRequest const& request : runner_.Performed())
    {
        // Nothing of the user's folders goes through the privileged side.
        EXPECT_TRUE(request.destination.startsWith(roots_.installRoot)) << request.destination.toStdString();
        if (request.operation == PrivilegedOperation::SetOwnerAndMode)
        {
            EXPECT_EQ(request.owner, "root:root");
            ++ownerships;
        }
    }
    EXPECT_EQ(ownerships, 2);
    // Per-user items stay the user's, with the modes they came with.
    EXPECT_EQ(ModeOf(InCustom("/brushfold4.photoshop.so")), 0755);

    // The client id: 37 bytes, upper-case, not logged; a second installation keeps it and
    // rewrites the log with the paths of both runs.
    QByteArray const id = Read(R("/EntityResolver.guid"));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\n$")
                    .match(QString::fromLatin1(id))
                    .hasMatch())
        << id.toStdString();
    controller->install({}, false);
    controller->finishRun();
    EXPECT_EQ(Read(R("/EntityResolver.guid")), id);
    EXPECT_EQ(Read(LogPath()),
              (installed.join('\n') + '\n' + installed.mid(0, 2).join('\n') + '\n').toUtf8());
    Controller()->install({}, false);
    EXPECT_EQ(Read(R("/EntityResolver.guid")), id);
}

TEST_F(InstallRun, CustomHostsWithoutFolderOrPlugInBoxReceiveNothing)
{
    auto empty = CustomHost(QString());
    auto cleared = CustomHost("cleared");
    cleared->setShouldInstallPlugIns(false);
    auto controller = Controller();
    controller->install({empty, cleared}, false);
    controller->finishRun();
    EXPECT_TRUE(controller->successfulInstall());
    EXPECT_EQ(controller->installedPaths(), (QStringList{R("/bin/brushfold4"), R("/share/brushfold4")}));
    EXPECT_FALSE(QFileInfo::exists(temporary_.filePath("cleared")));
}

TEST_F(InstallRun, PhotoshopAndPhotoLibraryHostsGetTheirFiles)
{
    HostEnvironment environment;
    environment.hostRoot = hostRoot_;
    environment.installRoots = roots_;
    ASSERT_TRUE(QDir().mkpath(hostRoot_ + "/Applications/PS CS6/Photoshop.app"));
    ASSERT_TRUE(QDir().mkpath(hostRoot_ + "/Applications/Adobe Photoshop CC 2019/Photoshop.app"));
    Write(temporary_.filePath("config/Adobe Photoshop CS6 Paths"),
          QByteArray("/Applications/PS CS6") + '\0' + "/Plug");
    ASSERT_TRUE(QDir().mkpath(temporary_.filePath("config/Adobe Photoshop CC 2019 Settings")));
    ASSERT_TRUE(QDir().mkpath(dataHome_ + "/Adobe/Lightroom/External Editor Presets"));
    HostsModel const model(environment);
    ASSERT_EQ(model.foundHosts().size(), 3u);

    auto controller = Controller();
    controller->install(model.foundHosts(), false);
    controller->finishRun();
    EXPECT_TRUE(controller->successfulInstall()) << controller->failureReason().toStdString();
    // CS6's folder comes from its paths file and is written as the user; the year-numbered
    // versions share the maker's fixed folder, written with rights.
    QString const fixed = hostRoot_ + "/Library/Application Support/Adobe/Plug-Ins/CC";
    EXPECT_EQ(Read(hostRoot_ + "/Plug/brushfold4.photoshop.so"), "filter");
    EXPECT_EQ(Read(fixed + "/autolayer-resources/Localizable.strings"), "texts");
    EXPECT_EQ(ModeOf(fixed + "/brushfold4.photoshop.plugin"), 0644);
    // Both plug-in folders name this root's program, the fixed one as root's data.
    for (QString const& folder : {hostRoot_ + "/Plug", fixed})
        EXPECT_EQ(Read(folder + "/brushfold4.photoshop.program"), (R("/bin/brushfold4") + '\n').toUtf8());
    EXPECT_EQ(ModeOf(fixed + "/brushfold4.photoshop.program"), 0644);
    // The preset hands photos to the program under this run's root, as the user's file.
    QString const preset = dataHome_ + "/Adobe/Lightroom/External Editor Presets/Brushfold 4.lrtemplate";
    EXPECT_TRUE(
        Read(preset).contains(("externalEditorFullPath  = \"" + R("/bin/brushfold4") + "\",\n").toUtf8()))
        << Read(preset).toStdString();
    EXPECT_TRUE(controller->installedPaths().contains(preset));
    for (PrivilegedRequest const& request : runner_.Performed())
        EXPECT_FALSE(request.destination.startsWith(hostRoot_ + "/Plug") ||
                     request.destination.startsWith(dataHome_))
            << request.destination.toStdString();
}

TEST_F(InstallRun, RefusedRightsEndTheRunAndKeepWhatWasInstalledBefore)
{
    for (int answer : {kAuthorizationCanceled, kAuthorizationDenied})
    {
        SCOPED_TRACE(answer);
        runner_ = FakePrivilegedRunner(InstallFilesController::PrivilegedRoots(roots_, hostRoot_));
        runner_.AnswerAuthorization(answer);
        Write(dataHome_ + "/Quillmoor/Brushfold 4/manifest.xml", "stale");
        auto controller = Controller();
        controller->install({CustomHost("custom")}, true);
        controller->finishRun();
        EXPECT_TRUE(controller->authDenied());
        EXPECT_FALSE(controller->successfulInstall());
        EXPECT_TRUE(controller->failureReason().contains("refused"))
            << controller->failureReason().toStdString();
        // The question came once; nothing reached the machine, the host loop installed nothing and
        // with nothing installed there is no log. The user's own clean-up still ran.
        EXPECT_EQ(runner_.Authorizations(), 1);
        EXPECT_EQ(runner_.Performed().size(), 0u);
        EXPECT_TRUE(controller->installedPaths().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(R("")));
        EXPECT_FALSE(QFileInfo::exists(InCustom("")));
        EXPECT_FALSE(QFileInfo::exists(dataHome_ + "/Quillmoor/Brushfold 4/manifest.xml"));
        EXPECT_TRUE(alerts_.isEmpty());
    }

    // Refused in a later run of the same installer: what the earlier run installed stays, and so
    // does its log; the host gets nothing.
    runner_ = FakePrivilegedRunner(InstallFilesController::PrivilegedRoots(roots_, hostRoot_));
    auto controller = Controller();
    controller->install({}, false);
    controller->finishRun();
    ASSERT_TRUE(controller->successfulInstall());
    QByteArray const log = Read(LogPath());
    runner_.AnswerAuthorization(kAuthorizationCanceled);
    controller->install({CustomHost("custom")}, false);
    controller->finishRun();
    EXPECT_FALSE(controller->successfulInstall());
    EXPECT_EQ(Read(LogPath()), log);
    EXPECT_EQ(log, (R("/bin/brushfold4") + '\n' + R("/share/brushfold4") + '\n').toUtf8());
    EXPECT_EQ(Read(R("/bin/brushfold4")), "program");
    EXPECT_FALSE(QFileInfo::exists(InCustom("")));
}

TEST_F(InstallRun, TheSilentInstallSaysWhyItFailed)
{
    // A custom plug-in folder is the wizard's; the silent install takes the hosts it finds.
    ASSERT_TRUE(QDir().mkpath(dataHome_ + "/Adobe/Lightroom/External Editor Presets"));
    QString reason;
    EXPECT_EQ(RunSilentInstall(roots_, hostRoot_, runner_, {}, &reason), 0);
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_TRUE(
        QFileInfo::exists(dataHome_ + "/Adobe/Lightroom/External Editor Presets/Brushfold 4.lrtemplate"));

    struct Case
    {
        char const* what;
        int answer;
        bool dropProgram;
        char const* reason;
    };
    for (Case const& c : {
             Case{"dismissed", kAuthorizationCanceled, false,
                  "Administrator rights were refused (status 5530)"},
             Case{"refused", kAuthorizationDenied, false, "Administrator rights were refused (status 5531)"},
             Case{"a copy that never appears", 0, true, "Could not install file: "},
         })
    {
        SCOPED_TRACE(c.what);
        runner_ = FakePrivilegedRunner(InstallFilesController::PrivilegedRoots(roots_, hostRoot_));
        runner_.AnswerAuthorization(c.answer);
        if (c.dropProgram)
            runner_.DropCopiesNamed("bin/brushfold4");
        reason.clear();
        EXPECT_EQ(RunSilentInstall(roots_, hostRoot_, runner_, {}, &reason), 1);
        EXPECT_TRUE(reason.startsWith(c.reason)) << reason.toStdString();
    }
}

TEST_F(InstallRun, FailedPrivilegedOperationsAreFileErrors)
{
    struct Case
    {
        char const* what;
        PrivilegedOperation operation;
        char const* name;
        QStringList installedBeforeHosts;
    };
    for (Case const& c : {
             Case{"the program's copy", PrivilegedOperation::Copy, "bin/brushfold4", {"/share/brushfold4"}},
             Case{"the data's owner",
                  PrivilegedOperation::SetOwnerAndMode,
                  "share/brushfold4",
                  {"/bin/brushfold4"}},
             Case{
                 "the folder for the program", PrivilegedOperation::MakeFolder, "bin", {"/share/brushfold4"}},
         })
    {
        SCOPED_TRACE(c.what);
        QDir(roots_.installRoot).removeRecursively();
        runner_ = FakePrivilegedRunner(InstallFilesController::PrivilegedRoots(roots_, hostRoot_));
        runner_.FailOperation(c.operation, c.name, 5); // EIO: a tool that exits non-zero
        auto controller = Controller();
        controller->install({CustomHost("custom")}, false);
        controller->finishRun();
        EXPECT_TRUE(controller->fileOpErrorOccurred());
        EXPECT_FALSE(controller->authDenied());
        EXPECT_FALSE(controller->successfulInstall());
        EXPECT_TRUE(controller->failureReason().contains("planted failure"))
            << controller->failureReason().toStdString();
        // The item that failed is not listed; the others are, and the hosts get nothing.
        QStringList expected;
        for (QString const& path : c.installedBeforeHosts)
            expected << R(path);
        EXPECT_EQ(controller->installedPaths(), expected);
        EXPECT_FALSE(QFileInfo::exists(InCustom("")));
    }
}

TEST_F(InstallRun, ACopyThatNeverAppearsIsReportedAndTheRunGoesOn)
{
    runner_.DropCopiesNamed("bin/brushfold4");
    auto controller = Controller();
    controller->install({CustomHost("custom")}, false);
    controller->finishRun();
    EXPECT_TRUE(controller->fileOpErrorOccurred());
    EXPECT_FALSE(controller->successfulInstall());
    ASSERT_EQ(alerts_.size(), 1);
    EXPECT_EQ(alerts_[0], "Installation Problem | The item " + R("/bin/brushfold4") +
                              " could not be installed. | Continue");
    EXPECT_TRUE(log_.contains("Could not install file: " + R("/bin/brushfold4")));
    EXPECT_EQ(controller->failureReason(), "Could not install file: " + R("/bin/brushfold4"));
    // The next item is still installed and logged; the host loop stops before the host.
    EXPECT_EQ(controller->installedPaths(), QStringList{R("/share/brushfold4")});
    EXPECT_EQ(Read(LogPath()), (R("/share/brushfold4") + '\n').toUtf8());
    EXPECT_FALSE(QFileInfo::exists(InCustom("")));
}

TEST_F(InstallRun, AHostFolderReachedThroughALinkIsNotWritten)
{
    QString const elsewhere = temporary_.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(InCustom("")));
    ASSERT_TRUE(QFile::link(elsewhere, InCustom("/autolayer-resources")));
    auto controller = Controller();
    controller->install({CustomHost("custom")}, false);
    EXPECT_TRUE(controller->fileOpErrorOccurred());
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(InstallRules, VersionsAndFatalCodes)
{
    struct Version
    {
        char const* text;
        std::uint64_t value;
    };
    for (Version const& v : {Version{"4.0.2", 400000002}, Version{"4.1", 40001}, Version{"4", 4},
                             Version{"4.x.12", 400000012}, Version{"10.0.0", 1000000000}})
        EXPECT_EQ(InstallFilesController::versionFromBundle(v.text), v.value) << v.text;
    for (std::uint32_t code : {5530u, 5531u, 5535u, 5540u})
        EXPECT_TRUE(InstallFilesController::isFatalAuthCode(code)) << code;
    for (std::uint32_t code : {0u, 5529u, 5541u, 0xFFFFFFFFu, 126u, 127u})
        EXPECT_FALSE(InstallFilesController::isFatalAuthCode(code)) << code;
}

TEST_F(InstallFixture, ReplacementTestsByDateAndVersion)
{
    FakePrivilegedRunner runner({});
    InstallFilesController controller(roots_, hostRoot_, runner);
    QString const older = temporary_.filePath("older");
    QString const newer = temporary_.filePath("newer");
    Write(older, "a");
    Write(newer, "b");
    SetModified(older, QDateTime::currentDateTime().addDays(-1));
    EXPECT_TRUE(controller.isFileOkToInstallByModificationTime(newer, older));
    EXPECT_FALSE(controller.isFileOkToInstallByModificationTime(older, newer));
    EXPECT_TRUE(controller.isFileOkToInstallByModificationTime(older, temporary_.filePath("absent")));
    ASSERT_TRUE(QDir().mkpath(temporary_.filePath("empty")));
    EXPECT_TRUE(controller.isFileOkToInstallByModificationTime(older, temporary_.filePath("empty")));

    QString const offered = temporary_.filePath("offered");
    QString const there = temporary_.filePath("there");
    Write(offered + "/version", "4.0.2\n");
    Write(there + "/version", "4.1\n");
    EXPECT_TRUE(controller.isFileOkToInstallByBundleVersion(offered, there));
    EXPECT_FALSE(controller.isFileOkToInstallByBundleVersion(there, offered));
    EXPECT_FALSE(controller.isFileOkToInstallByBundleVersion(older, there)); // no bundle offered
    EXPECT_TRUE(controller.isFileOkToInstallByBundleVersion(there, older));  // no bundle there
}

TEST_F(InstallRun, TheExternalEditorListNamesTheNewestPhotoshopAndTheProgram)
{
    HostEnvironment environment;
    environment.hostRoot = hostRoot_;
    environment.installRoots = roots_;
    for (char const* app : {"/Applications/PS CS6", "/Applications/Adobe Photoshop CC 2019"})
        ASSERT_TRUE(QDir().mkpath(hostRoot_ + app + "/Photoshop.app"));
    Write(temporary_.filePath("config/Adobe Photoshop CS6 Paths"), QByteArray("/Applications/PS CS6\0", 21));
    ASSERT_TRUE(QDir().mkpath(temporary_.filePath("config/Adobe Photoshop CC 2019 Settings")));
    auto const cs6 = std::make_shared<PhotoshopHostModel>(PhotoshopHostModel::FromPathsFile(
        temporary_.filePath("config/Adobe Photoshop CS6 Paths"), environment));
    auto const cc2019 = std::make_shared<PhotoshopHostModel>(
        PhotoshopHostModel::FromHostName("Adobe Photoshop CC 2019", environment));
    ASSERT_TRUE(QDir().mkpath(hostRoot_ + "/Applications/PS 2019/Photoshop.app"));
    Write(temporary_.filePath("config/Adobe Photoshop CC 2019 Paths"),
          QByteArray("/Applications/PS 2019") + '\0');
    auto const secondCc2019 = std::make_shared<PhotoshopHostModel>(PhotoshopHostModel::FromPathsFile(
        temporary_.filePath("config/Adobe Photoshop CC 2019 Paths"), environment));
    auto const elements = std::make_shared<PhotoshopHostModel>(
        PhotoshopHostModel::FromHostName("Adobe Photoshop Elements 2030", environment));

    QString const list = R("/Glowmark X/ExternalEditors.csv");
    QString const programLine = R("/bin/brushfold4") + ",Brushfold 4,4,2,1003,100,ORIGINAL, \n";
    QString const cc2019Line = hostRoot_ +
                               "/Applications/Adobe Photoshop CC 2019/Adobe Photoshop CC 2019.app," +
                               "Adobe Photoshop CC 2019,9,2,1003,100,ORIGINAL, \n";
    struct Case
    {
        char const* what;
        bool program;
        bool frame;
        HostList hosts;
        QString expected;
    };
    for (Case const& c : {
             Case{"no host, no program", false, true, {}, QString()},
             Case{"the program, no host", true, true, {}, programLine},
             Case{"CS6 and CC 2019, unticked too",
                  true,
                  true,
                  {cs6, cc2019, elements},
                  cc2019Line + programLine},
             Case{"CS6 alone",
                  false,
                  true,
                  {cs6},
                  hostRoot_ +
                      "/Applications/PS CS6/PS CS6.app,Adobe Photoshop CS6,9,2,1003,100,ORIGINAL, \n"},
             Case{"the same version twice: the first",
                  false,
                  true,
                  {secondCc2019, cc2019},
                  hostRoot_ +
                      "/Applications/PS 2019/PS 2019.app,Adobe Photoshop CC 2019,9,2,1003,100,ORIGINAL, \n"},
             Case{"the silent install", true, false, {cs6, cc2019}, programLine},
         })
    {
        SCOPED_TRACE(c.what);
        QDir(roots_.installRoot).removeRecursively();
        // An earlier list goes in every case.
        Write(list, "an earlier list");
        if (c.program)
            Write(R("/bin/brushfold4"), "program", 0755);
        cc2019->setHostIsSelected(false);
        RecordingFrame frame;
        frame.hosts = c.hosts;
        auto controller = Controller();
        if (c.frame)
            controller->setMainController(&frame);
        controller->configureGlowmarkExternalEditors();
        if (c.expected.isEmpty())
        {
            EXPECT_FALSE(QFileInfo::exists(list));
            EXPECT_TRUE(controller->installedPaths().isEmpty());
            continue;
        }
        EXPECT_EQ(Read(list).toStdString(), c.expected.toStdString());
        EXPECT_EQ(controller->installedPaths(), QStringList{list});
        EXPECT_EQ(ModeOf(list), 0644);
    }
}

TEST_F(InstallRun, CleanManifestsDeletesTheUsersManifestFilesOnly)
{
    QString const product = dataHome_ + "/Quillmoor/Brushfold 4";
    for (char const* file : {"/manifest.xml", "/Paint/manifest.xml", "/Paint/Deep/er/manifest.xml"})
        Write(product + file, "stale");
    Write(product + "/Paint/setting.f1s", "kept");
    Write(product + "/Paint/manifest.xml.bak", "kept");
    Write(dataHome_ + "/Quillmoor/Other/manifest.xml", "kept");
    ASSERT_TRUE(QDir().mkpath(product + "/Folder/manifest.xml"));

    Controller()->cleanManifests();
    for (char const* file : {"/manifest.xml", "/Paint/manifest.xml", "/Paint/Deep/er/manifest.xml"})
        EXPECT_FALSE(QFileInfo::exists(product + file)) << file;
    EXPECT_TRUE(QFileInfo(product + "/Folder/manifest.xml").isDir());
    EXPECT_EQ(Read(product + "/Paint/setting.f1s"), "kept");
    EXPECT_EQ(Read(product + "/Paint/manifest.xml.bak"), "kept");
    EXPECT_EQ(Read(dataHome_ + "/Quillmoor/Other/manifest.xml"), "kept");
    EXPECT_TRUE(runner_.Performed().empty());
}

TEST_F(InstallRun, TheStepAnnouncesItsStateToTheFrame)
{
    RecordingFrame frame;
    InstallFilesModel model;
    EXPECT_EQ(model.mainLabelText(), "Installing Quillmoor Software");
    auto controller = Controller();
    controller->setMainController(&frame);
    controller->setModel(&model);
    controller->install({}, false);
    EXPECT_TRUE(controller->copyInProgress());
    EXPECT_FALSE(controller->enableForward());
    EXPECT_EQ(model.informativeText(), "Installing brushfold4"); // the last item's
    controller->finishRun();
    EXPECT_EQ(model.informativeText(), "Done.");
    EXPECT_TRUE(controller->enableForward());
    EXPECT_EQ(frame.announced.first(), "will enableForward");
    EXPECT_EQ(frame.announced.last(), "did successfulInstall");
}

} // namespace
} // namespace installer
