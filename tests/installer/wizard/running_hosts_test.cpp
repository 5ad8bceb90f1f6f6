// The running-host step: which running programs hold the copy back, the step waiting and polling
// while they run, and passing unseen when nothing runs; and the process list it reads.
#include "platform/process/ProcessList.h"
#include "tests/installer/wizard/WizardFixture.h"

#include <QTextBrowser>

namespace installer
{
namespace
{

TEST(RunningHostNames, ANameCountsWhenItHoldsTheSearchTextAndIsNoInstaller)
{
    struct Case
    {
        char const* name;
        char const* searchText;
        bool counts;
    };
    // Holding the search text is necessary but not enough. The installers are excluded in either
    // case of the word, and for "Photoshop" the name "Photoshop CS6" counts while "Adobe Photoshop
    // CS6" does not. The comparison is made for one pair of name and text at a time.
    for (Case const c :
         {Case{"Adobe Photoshop Elements 14", "Elements", true}, Case{"Elements Organizer", "Elements", true},
          Case{"Photoshop", "Photoshop", true}, Case{"Photoshop CS6", "Photoshop", true},
          Case{"Adobe Photoshop CS6", "Photoshop", false}, Case{"Photoshop Installer", "Photoshop", false},
          Case{"Lightroom", "Lightroom", true}, Case{"Adobe Lightroom Installer", "Lightroom", false},
          Case{"brushfold4", "brushfold4", true}, Case{"brushfold4-installer", "brushfold4", false},
          Case{"bash", "Lightroom", false}})
    {
        SCOPED_TRACE(std::string(c.name) + " for " + c.searchText);
        EXPECT_EQ(RunningHostViewController::NameCounts(c.name, c.searchText), c.counts);
    }
}

TEST_F(WizardFixture, EachKindOfHostIsLookedForByItsOwnName)
{
    AddPhotoshop("Adobe Photoshop Elements 14");
    AddPhotoshop("Adobe Photoshop CS6");
    HostEnvironment const& hosts = environment_.hosts;
    // Elements is itself a Photoshop host, but it is told apart by its name and gets its own
    // search text.
    EXPECT_EQ(RunningHostViewController::hostAppSearchString(
                  PhotoshopHostModel::FromHostName("Adobe Photoshop Elements 14", hosts)),
              "Elements");
    EXPECT_EQ(RunningHostViewController::hostAppSearchString(
                  PhotoshopHostModel::FromHostName("Adobe Photoshop CS6", hosts)),
              "Photoshop");
    EXPECT_EQ(RunningHostViewController::hostAppSearchString(LightRoomHostModel("Adobe Lightroom", hosts)),
              "Lightroom");
    // A bare folder names no application, so Photoshop is looked for.
    EXPECT_EQ(RunningHostViewController::hostAppSearchString(UnknownHostModel("/plug-ins")), "Photoshop");
    EXPECT_EQ(RunningHostViewController::hostAppSearchString(ApertureHostModel("Aperture", hosts)),
              "Aperture");
}

// Brings the wizard to the point where it has left the host list. Tests set running_ first,
// because that list decides whether the wizard stops at 2 or runs on to 4.
class RunningHostsFixture : public WizardFixture
{
protected:
    // The wizard on the running-host step with an Elements host chosen.
    SetupController& StartWithElements()
    {
        AddPhotoshop("Adobe Photoshop Elements 14");
        SetupController& wizard = Start();
        // Handed over directly and before the first Forward, so the tests do not depend on the
        // search finding this host.
        wizard.customHostAdded(std::make_shared<PhotoshopHostModel>(
            PhotoshopHostModel::FromHostName("Adobe Photoshop Elements 14", environment_.hosts)));
        Forward();
        EXPECT_EQ(wizard.currentState(), 1);
        // The resulting state is left for the caller to check, since it differs between the tests.
        Forward();
        return wizard;
    }

    QString ShownText() const
    {
        return wizard_->getViewForStep(2)->findChild<QTextBrowser*>()->toPlainText();
    }
};

TEST_F(RunningHostsFixture, ARunningHostHoldsTheStepUntilEveryWatchedProgramHasQuit)
{
    // Two of the three hold the step: the editor contains "Elements", and brushfold4 is the
    // program being replaced. Nothing watches for bash.
    running_ = QStringList{"bash", "Adobe Photoshop Elements Editor", "brushfold4"};
    SetupController& wizard = StartWithElements();
    ASSERT_EQ(wizard.currentState(), 2);
    EXPECT_TRUE(wizard.getViewForStep(2)->isVisible());
    EXPECT_FALSE(wizard.forwardButton()->isEnabled());
    EXPECT_TRUE(wizard.backwardButton()->isEnabled());
    EXPECT_EQ(wizard.mainLabelText(), "Please quit the running applications");
    // The text shows the search name and not the full name of the process, and it names one
    // program at a time.
    EXPECT_TRUE(ShownText().startsWith("Elements is running.")) << ShownText().toStdString();
    ASSERT_NE(timer_, nullptr);
    EXPECT_TRUE(timer_->isActive());
    // In milliseconds, so one poll each second.
    EXPECT_EQ(timer_->interval, 1000);

    // A poll while both still run changes nothing; Forward cannot be forced.
    timer_->Fire();
    Forward();
    // The click on the disabled button has no effect, and the poll before it found both programs
    // still there.
    EXPECT_EQ(wizard.currentState(), 2);

    // With the editor gone, the next program in the way takes its place in the text.
    running_ = QStringList{"bash", "brushfold4"};
    timer_->Fire();
    EXPECT_EQ(wizard.currentState(), 2);
    EXPECT_FALSE(wizard.forwardButton()->isEnabled());
    EXPECT_TRUE(ShownText().startsWith("brushfold4 is running.")) << ShownText().toStdString();

    // The installer's own process contains "brushfold4" too; if it counted, the step would wait
    // for itself for ever.
    running_ = QStringList{"bash", "brushfold4-installer"};
    timer_->Fire();
    // The poll that finds nothing left only enables Forward and stops the timer. The user still
    // has to click, and until then nothing is copied, as the missing program shows.
    EXPECT_EQ(wizard.currentState(), 2);
    EXPECT_TRUE(wizard.forwardButton()->isEnabled());
    EXPECT_EQ(wizard.mainLabelText(), "Thank you");
    EXPECT_TRUE(ShownText().startsWith("Nothing stands in the way of installing Brushfold 4."));
    EXPECT_FALSE(timer_->isActive());
    QString const program = environment_.hosts.installRoots.installRoot + "/bin/brushfold4";
    EXPECT_FALSE(QFileInfo::exists(program));

    Forward();
    EXPECT_EQ(wizard.currentState(), 4);
    EXPECT_TRUE(QFileInfo::exists(program));
}

TEST_F(RunningHostsFixture, BackWhileWaitingStopsWatching)
{
    running_ = QStringList{"Adobe Photoshop Elements Editor"};
    SetupController& wizard = StartWithElements();
    ASSERT_EQ(wizard.currentState(), 2);
    Back();
    EXPECT_EQ(wizard.currentState(), 1);
    // The timer is stopped but still exists; timer_ would dangle if leaving the step destroyed it.
    EXPECT_FALSE(timer_->isActive());
    EXPECT_FALSE(wizard.getViewForStep(2)->isVisible());
}

TEST_F(RunningHostsFixture, NothingRunningPassesTheStepUnseen)
{
    // Neither counts for an Elements host: the first lacks the word, the second has it but is an
    // installer.
    running_ = QStringList{"Adobe Photoshop CS6", "Elements Installer"};
    SetupController& wizard = StartWithElements();
    EXPECT_EQ(wizard.currentState(), 4);
    // The timer exists although the step was passed without waiting; it is merely not active.
    EXPECT_FALSE(timer_->isActive());
    EXPECT_FALSE(wizard.getViewForStep(2)->isVisible());
}

TEST(ProcessList, NamesEachProcessByItsProgramOrElseByItsKernelName)
{
    // Plays the part of /proc: one folder per process number, with the files cmdline and comm.
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    auto write = [&](QString const& path, QByteArray const& bytes)
    {
        // Creates the process folder first. The assertions leave only this lambda.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(proc.filePath(path)).path()));
        QFile file(proc.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The length is given because the text contains NUL bytes, at which a plain conversion would
    // stop. 29 bytes of path, a NUL, 6 of option, a NUL and the literal's own terminator make 38.
    // The expected name is the last part of the first argument.
    write("12/cmdline", QByteArray("/opt/quillmoor/bin/brushfold4\0-no-ui\0", 38));
    write("12/comm", "brushfold4\n");
    // An empty command line, as kernel threads have, leads to comm without its line end. The slash
    // in that name stays, so it must not be cut like a path.
    write("40/cmdline", "");
    write("40/comm", "kworker/0:1\n");
    // The short name lacks the full word "Elements", so a search for it succeeds only because
    // cmdline is preferred.
    write("77/comm", "Photoshop Elem\n");
    write("77/cmdline", QByteArray("Photoshop Elements Editor\0", 26));
    // Not a number, so it is no process folder and must not appear.
    write("self/cmdline", QByteArray("ignored\0", 8));
    // A process folder with neither file adds no entry at all, not an empty one.
    ASSERT_TRUE(QDir().mkpath(proc.filePath("99")));
    QStringList names = platform::RunningProcessNames(proc.path());
    // The order of the folders is not fixed. Sorting is by character code, which puts the capital
    // P before the small letters.
    names.sort();
    EXPECT_EQ(names, QStringList({"Photoshop Elements Editor", "brushfold4", "kworker/0:1"}));
    // Without an argument the real process list is read, and this test program must be in it under
    // its own file name.
    EXPECT_TRUE(platform::RunningProcessNames().contains(
        QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
}

} // namespace
} // namespace installer
