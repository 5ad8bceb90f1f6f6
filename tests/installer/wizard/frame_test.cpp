// The wizard's frame: the state machine's transitions, the indicators and captions, Back on the
// agreement, the finish and the help page, and the agreement step that guards Forward.
#include "installer/defaults/BundleUserDefaults.h"
#include "installer/wizard/InstallStateController.h"
#include "installer/wizard/StepIndicator.h"
#include "installer/wizard/WizardMain.h"
#include "tests/installer/wizard/WizardFixture.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>

namespace installer
{
namespace
{

// Stands in for the browser when the help page is opened; the URL handler finds the slot by the
// name "open".
class PageCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(QUrl const& url) { opened << url; }
};

/// A step that answers canProceed as told.
class AnsweringStep : public StepController
{
public:
    // Starts as true so that the same step can first carry the state machine to its starting point
    // and then refuse.
    bool answer = true;
    void didEnter(StepModel*, QWidget*, SetupController*, int) override {}
    void didProceed(int) override {}
    bool canProceed(int) override { return answer; }
    bool enableForward() const override { return true; }
    bool enableBackward() const override { return true; }
};

// Drives the state machine without a window. Each case walks to its starting state, makes one move
// and checks both the new state and the announcement.
TEST(InstallStateController, MovesByOneExceptBackFromTheAgreementAndFromTheFinish)
{
    struct Case
    {
        char const* name;
        int from;
        bool forward;
        bool allowed;
        int to;
    };
    // The moves that are not by one step are the point here: Back from 4 lands on 1, passing over
    // the copy and the running hosts. Back from 0 gives -1 and Forward from 5 gives 6, so the
    // state machine sets no limits of its own and its users must handle values outside the steps 0
    // to 4.
    for (Case const c :
         {Case{"forward from the agreement", 0, true, true, 1},
          Case{"forward from the finish ends", 4, true, true, 5},
          Case{"forward beyond the end is not bounded", 5, true, true, 6},
          Case{"back from the agreement quits", 0, false, true, -1},
          Case{"back from running hosts", 2, false, true, 1}, Case{"back from the copy", 3, false, true, 2},
          Case{"back from the finish goes to the hosts", 4, false, true, 1},
          Case{"a refused forward stays", 2, true, false, 2},
          Case{"a refused back stays", 4, false, false, 4}})
    {
        SCOPED_TRACE(c.name);
        InstallStateController states(0);
        AnsweringStep step;
        states.gotoStartingState(nullptr);
        // Starting at 0, c.from accepted moves reach the wanted state, so 4 moves reach the
        // finish.
        for (int i = 0; i < c.from; ++i)
            states.advanceStateWithStepController(&step, nullptr);
        std::vector<int> announced;
        // Connected after the walk, so only the move under test is recorded.
        QObject::connect(&states, &InstallStateController::stateDidChange,
                         [&](int old) { announced.push_back(old); });
        // Set only now, because a refusing step would have blocked the walk above.
        step.answer = c.allowed;
        c.forward ? states.advanceStateWithStepController(&step, nullptr)
                  : states.retreatStateWithStepController(&step, nullptr);
        EXPECT_EQ(states.currentState(), c.to);
        // The signal carries the state that was left, not the new one: Back from the finish
        // announces 4 while the current state is already 1. A refused move announces nothing.
        EXPECT_EQ(announced, c.allowed ? std::vector<int>{c.from} : std::vector<int>{});
    }
}

TEST(InstallerCommandLine, OnlyQuietAsTheFirstArgumentInstallsWithoutTheWindow)
{
    struct Case
    {
        std::vector<char const*> arguments;
        bool window;
    };
    // The match is exact and looks at the first argument alone. Other case, a second dash, a
    // trailing space or a later position all open the window.
    for (Case const& c :
         {Case{{"installer"}, true}, Case{{"installer", "-quiet"}, false},
          Case{{"installer", "-quiet", "--root", "/r"}, false},
          Case{{"installer", "--root", "/r", "-quiet"}, true}, Case{{"installer", "-QUIET"}, true},
          Case{{"installer", "--quiet"}, true}, Case{{"installer", "-quiet "}, true}})
    {
        // The first entry is the program name, so the size is checked before the argument after it
        // is read.
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "none");
        EXPECT_EQ(OpensWizard(static_cast<int>(c.arguments.size()), c.arguments.data()), c.window);
    }
}

TEST_F(WizardFixture, StartsOnTheAgreementWithTheIndicatorsStackedInStepOrder)
{
    SetupController& wizard = Start();
    EXPECT_EQ(wizard.currentState(), 0);
    EXPECT_EQ(wizard.forwardButton()->text(), "Continue");
    EXPECT_EQ(wizard.backwardButton()->text(), "Quit");
    EXPECT_EQ(wizard.mainWindow()->windowTitle(), "Brushfold 4 Installer");
    QStringList const labels{"Licence", "Host Selection", "Applications", "Install", "Finish"};
    // Below the first indicator's position of 0, so that the strict comparison in the loop holds
    // for step 0 as well.
    int previousTop = -1;
    for (int step = 0; step < 5; ++step)
    {
        SCOPED_TRACE(step);
        StepIndicator const* indicator = wizard.getIndicatorForStep(step);
        ASSERT_NE(indicator, nullptr);
        EXPECT_EQ(indicator->text(), labels[step]);
        EXPECT_EQ(indicator->isCurrentStep(), step == 0);
        EXPECT_GT(indicator->y(), previousTop);
        previousTop = indicator->y();
    }
    EXPECT_EQ(wizard.getIndicatorForStep(0)->y(), 0);
    // There are steps 0 to 4 only; asking beyond them gives null, so callers have to check.
    EXPECT_EQ(wizard.getIndicatorForStep(5), nullptr);
}

TEST_F(WizardFixture, BackOnTheAgreementClosesWithoutInstalling)
{
    SetupController& wizard = Start();
    Back();
    // The same -1 that the state machine reaches when Back leaves state 0; here the window must
    // close with it.
    EXPECT_EQ(wizard.currentState(), -1);
    EXPECT_FALSE(wizard.mainWindow()->isVisible());
    // Leaving backwards asks no licence question, and below, no rights are requested.
    EXPECT_TRUE(alerts_.isEmpty());
    EXPECT_EQ(runner_->Authorizations(), 0);
    EXPECT_FALSE(QFileInfo::exists(environment_.hosts.installRoots.installRoot + "/bin/brushfold4"));
}

TEST_F(WizardFixture, TheAgreementIsAskedUntilGivenAndThenNeverAgain)
{
    // With a host present the wizard stops at state 1. Without one it would run on, and Back could
    // not return to the agreement.
    AddPhotoshop("Adobe Photoshop CS6");
    SetupController& wizard = Start();
    alertAnswer_ = 1;
    Forward();
    EXPECT_EQ(wizard.currentState(), 0);
    ASSERT_EQ(alerts_.size(), 1);
    EXPECT_EQ(alerts_[0], "Do you agree to the terms of the licence agreement?");
    alertAnswer_ = 0;
    Forward();
    EXPECT_EQ(alerts_.size(), 2);
    EXPECT_EQ(wizard.currentState(), 1);
    EXPECT_EQ(wizard.backwardButton()->text(), "Go Back");
    Back();
    EXPECT_EQ(wizard.currentState(), 0);
    // Set to decline on purpose: if the question came up again, the wizard would stay at 0 and a
    // third alert would be counted.
    alertAnswer_ = 1;
    Forward();
    EXPECT_EQ(alerts_.size(), 2);
    EXPECT_EQ(wizard.currentState(), 1);
}

TEST_F(WizardFixture, ReturnInTheLicenceActsAsForwardAndChangesNoText)
{
    SetupController& wizard = Start();
    QString const licence = wizard.licenseTextView()->toPlainText();
    EXPECT_TRUE(licence.startsWith("BRUSHFOLD 4 END-USER LICENCE AGREEMENT"));
    // Declining keeps the wizard on the agreement, so the licence view can take the next keys.
    alertAnswer_ = 1;
    QTest::keyClick(wizard.licenseTextView(), Qt::Key_Return);
    EXPECT_EQ(alerts_.size(), 1);
    EXPECT_EQ(wizard.currentState(), 0);
    QTest::keyClicks(wizard.licenseTextView(), "x");
    alertAnswer_ = 0;
    // The keypad's Enter is a different key code from Return, so both need handling. This time the
    // answer agrees, making it the second question.
    QTest::keyClick(wizard.licenseTextView(), Qt::Key_Enter);
    EXPECT_EQ(alerts_.size(), 2);
    // Checked once at the end, which covers the line breaks from both keys and the typed letter.
    EXPECT_EQ(wizard.licenseTextView()->toPlainText(), licence);
}

TEST_F(WizardFixture, AnUnreadableLicenceShowsNilAndIsStillAskedFor)
{
    // Has to be set before Start. The folder is never created, so no licence text can be read from
    // it.
    environment_.textFolder = temporary_.filePath("no-texts");
    SetupController& wizard = Start();
    // The word is shown literally as the text; the view is not left empty.
    EXPECT_EQ(wizard.licenseTextView()->toPlainText(), "nil");
    alertAnswer_ = 1;
    Forward();
    EXPECT_EQ(alerts_.size(), 1);
    EXPECT_EQ(wizard.currentState(), 0);
}

TEST_F(WizardFixture, FinishingClosesTheWindowAndOpensTheHelpPageOnlyWhenChosen)
{
    struct Case
    {
        char const* name;
        // An invalid QVariant means that no value is stored, which differs from a stored false.
        QVariant stored;
        bool opens;
    };
    for (Case const& c : {Case{"nothing stored opens it", QVariant(), true}, Case{"YES opens it", true, true},
                          Case{"NO keeps it closed", false, false}})
    {
        SCOPED_TRACE(c.name);
        {
            // The inner scope ends the defaults object, after an explicit synchronize, before the
            // wizard starts and reads the setting.
            BundleUserDefaults defaults("com.quillmoor.installer");
            // The cases share one settings folder, so the missing value is produced by removing
            // the key and not by assuming a clean start.
            c.stored.isValid() ? defaults.setObject(c.stored, "launch_help_url")
                               : defaults.removeObjectForKey("launch_help_url");
            ASSERT_TRUE(defaults.synchronize());
        }
        PageCatcher pages;
        QDesktopServices::setUrlHandler("https", &pages, "open");
        SetupController& wizard = Start();
        // No host and nothing running: the agreement leads straight through the copy.
        Forward();
        ASSERT_EQ(wizard.currentState(), 4);
        EXPECT_EQ(wizard.forwardButton()->text(), "Finish");
        // The state machine would allow Back from 4 to 1, as the first test shows; in the window
        // the disabled button prevents it.
        EXPECT_FALSE(wizard.backwardButton()->isEnabled());
        Forward();
        // One past the last step: at 5 there is no view to show, and the window closes.
        EXPECT_EQ(wizard.currentState(), 5);
        EXPECT_FALSE(wizard.mainWindow()->isVisible());
        // Removed at the end of each pass because pages is destroyed with it.
        QDesktopServices::unsetUrlHandler("https");
        EXPECT_EQ(pages.opened,
                  c.opens ? QList<QUrl>{QUrl("https://www.quillmoor.com/help/brushfold4/")} : QList<QUrl>{});
    }
}

} // namespace
} // namespace installer

#include "frame_test.moc"
