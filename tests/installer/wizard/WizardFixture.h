/*
 * Builds a complete wizard for a test and lets the test drive it by button clicks. SetUp fills
 * environment_ with paths below one temporary folder and with callbacks that read fixture members,
 * so a test steers the wizard by changing those members and reads what was recorded in others.
 * Start creates the controller from environment_, so changes to environment_ itself belong before
 * it, while running_, chosenFolder_ and alertAnswer_ may change at any time. Because main is
 * defined here and is not inline, only one source file of a test program can include this header.
 */
#pragma once

// The wizard offscreen over temporary roots: the fake privileged side, fixture hosts built below a
// host root, a process list and a polling timer the test drives, and alert and folder-dialog
// answers given without a person.
#include "installer/locations/InstallerTexts.h"
#include "installer/wizard/RunningHostStep.h"
#include "installer/wizard/SetupController.h"
#include "platform/alert/NativeAlert.h"
#include "platform/resources/StringTables.h"
#include "tests/installer/FakePrivilegedRunner.h"
#include "tests/installer/InstallerTestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

/// Texts read as texts in the failures.
inline void PrintTo(QString const& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace installer
{

/// A timer that fires only when the test says so.
class ManualPollTimer : public PollTimer
{
public:
    // Hands the test a raw pointer to a timer that somebody else owns. A timer made later
    // overwrites the slot, so it names the newest one, and it dangles once that timer is
    // destroyed.
    explicit ManualPollTimer(ManualPollTimer** self) { *self = this; }
    void start(int intervalMs, std::function<void()> onTimeout) override
    {
        interval = intervalMs;
        callback = std::move(onTimeout);
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void Fire()
    {
        // In a void method this assertion leaves Fire only: a stopped timer fails the test and its
        // callback is not run, but the test body goes on.
        ASSERT_TRUE(active);
        callback();
    }

    int interval = 0;
    bool active = false;
    std::function<void()> callback;
};

class WizardFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body; TearDown still runs.
        ASSERT_TRUE(temporary_.isValid());
        platform::RegisterBundle(kInstallerBundle, BRUSHFOLD_TEST_DATA_DIR "/../../installer/resources");
        // Applies only to QSettings objects created afterwards, so it has to come before the
        // wizard or a test opens any settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temporary_.filePath("settings"));
        environment_.hosts.hostRoot = temporary_.filePath("host");
        environment_.hosts.preferencesFolder = temporary_.filePath("config");
        environment_.hosts.applicationSupportFolder = temporary_.filePath("data");
        // Returns at once, so waits that go through this hook cost the tests no time.
        environment_.hosts.pause = [](std::chrono::milliseconds) {};
        environment_.hosts.log = [this](QString const& line) { log_ << line; };
        // A reference, so the assignments below fill environment_ itself.
        InstallRoots& roots = environment_.hosts.installRoots;
        roots.installRoot = temporary_.filePath("opt/quillmoor");
        roots.hostRoot = environment_.hosts.hostRoot;
        roots.bundleResources = temporary_.filePath("bundle/Resources");
        roots.bundleSharedSupport = temporary_.filePath("bundle/SharedSupport");
        // The variables are process-wide and replace existing values. They point code that asks
        // the system for its folders at the same places as environment_.
        setenv("XDG_DATA_HOME", QFile::encodeName(environment_.hosts.applicationSupportFolder).constData(),
               1);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(environment_.hosts.preferencesFolder).constData(), 1);
        for (QString const& folder : {environment_.hosts.hostRoot, environment_.hosts.preferencesFolder,
                                      environment_.hosts.applicationSupportFolder + "/Adobe"})
            ASSERT_TRUE(QDir().mkpath(folder));

        // The payload to install. The finish tests recognise a completed copy by bin/brushfold4
        // and the plug-in file, so renaming either here means changing them too.
        QString const hd = roots.bundleResources + "/files/HD";
        Write(hd + "/bin/brushfold4", "program", 0700);
        Write(hd + "/share/brushfold4/styles/gray.txt", "style");
        Write(roots.bundleResources + "/files/PHOTOSHOP_PLUGINS/brushfold4.photoshop.so", "filter", 0755);
        ASSERT_TRUE(QDir().mkpath(roots.bundleResources + "/files/PHOTOSHOP"));

        // Must follow the root assignments above, because the privileged roots are derived from
        // their values at this moment.
        runner_ = std::make_unique<FakePrivilegedRunner>(
            InstallFilesController::PrivilegedRoots(roots, environment_.hosts.hostRoot));
        // A borrowed pointer; runner_ keeps the ownership and has to outlive its use by the
        // wizard.
        environment_.runner = runner_.get();
        // Reads running_ anew on each call, which lets a test end a program between two polls.
        environment_.processNames = [this] { return running_; };
        environment_.makeTimer = [this] { return std::make_unique<ManualPollTimer>(&timer_); };
        // An empty chosenFolder_, the initial value, plays the part of a cancelled dialog.
        environment_.chooseFolder = [this](QString const& start)
        {
            chooserStarts_ << start;
            return chosenFolder_;
        };
        // Records the header and answers at once. On the licence question 0 agrees and 1 declines.
        platform::SetAlertPresenter(
            [this](platform::AlertRequest const& alert)
            {
                alerts_ << QString::fromStdString(alert.header);
                return alertAnswer_;
            });
    }

    void TearDown() override
    {
        // The wizard goes first, while the presenter, the runner and the callbacks it may use
        // still exist.
        wizard_.reset();
        // The presenter captured this fixture, so leaving it installed would let a later alert
        // call into a destroyed object.
        platform::SetAlertPresenter({});
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    static void Write(QString const& path, QByteArray const& bytes, int mode = 0600)
    {
        installertest::WriteFile(path, bytes, mode);
    }

    /// A Photoshop whose paths file names its application and plug-in folders on the host.
    void AddPhotoshop(QString const& name)
    {
        QString const app = "/Applications/" + name;
        ASSERT_TRUE(QDir().mkpath(environment_.hosts.hostRoot + app + "/" + name + ".app"));
        ASSERT_TRUE(QDir().mkpath(environment_.hosts.hostRoot + app + "/Plug-ins"));
        // Two paths, each ended by a NUL byte and given without the host root: /Applications/X,
        // then /Applications/X/Plug-ins for a name X. Appending '\0' as a character keeps the byte
        // in the array.
        QByteArray bytes = app.toUtf8() + '\0' + (app + "/Plug-ins").toUtf8() + '\0';
        Write(environment_.hosts.preferencesFolder + "/" + name + " Paths", bytes);
    }

    SetupController& Start()
    {
        // A second call builds the new controller before the old one is destroyed, and references
        // from the earlier call are then invalid.
        wizard_ = std::make_unique<SetupController>(environment_);
        wizard_->mainWindow()->show();
        return *wizard_;
    }

    void Forward() { wizard_->forwardButton()->click(); }
    void Back() { wizard_->backwardButton()->click(); }

    // Declared first and so destroyed last: the folder is removed only after the members that work
    // in it are gone.
    QTemporaryDir temporary_;
    WizardEnvironment environment_;
    std::unique_ptr<FakePrivilegedRunner> runner_;
    std::unique_ptr<SetupController> wizard_;
    QStringList running_;
    ManualPollTimer* timer_ = nullptr;
    QString chosenFolder_;
    QStringList chooserStarts_;
    QStringList alerts_;
    int alertAnswer_ = 0;
    QStringList log_;
};

} // namespace installer

/// The widgets need an application object for the whole test program.
int main(int argc, char** argv)
{
    // Comes before GoogleTest so that Qt takes its own options, such as the platform choice, out
    // of argc and argv first.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
