// Closing the window: postponed while work runs, the warning about unsaved images answered
// unseen, the state saved as accepted only after OK, the usage values, and the refused close
// while a modal step of the window runs.

#include "app/analytics/UsageRecords.h"
#include "render/application/ApplicationServices.h"
#include "render/application/PreferenceKeys.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "tests/ui/window/flow_support.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/settings/ThumbnailFactory.h"
#include "ui/window/CloseGuard.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace
{

/// What the close guard asked of the window, in order.
class FakeCloseWindow : public CloseGuard::Window
{
public:
    // Holds the call names in the order they were made, so a test compares one list to check both
    // what was asked and when. IsProcessing, ModalStepRunning and MustAskAboutUnsavedImages leave
    // no entry.
    QStringList calls;
    bool modal = false;
    int busyAnswers = 0; // reports busy for this many more questions
    bool unsaved = false;
    /// The button the warning's answer clicks; none leaves it unanswered.
    QString answer;
    QString text;
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
    std::function<void()> onCloseAgain;

    bool ModalStepRunning() override { return modal; }
    void AnnounceClosing() override { calls << QStringLiteral("announce"); }
    // Short-circuiting keeps the count from dropping below zero: with 2 it answers true, true,
    // then false for good. Each question uses up one answer, so an extra question in the guard
    // would shift the expected call lists.
    bool IsProcessing() override { return busyAnswers > 0 && busyAnswers--; }
    void StopWork() override { calls << QStringLiteral("stop"); }
    void ResumeWork() override { calls << QStringLiteral("resume"); }
    bool MustAskAboutUnsavedImages() override { return unsaved; }
    // Stands in for a modal run without showing the box. It returns 0 whatever was clicked, so the
    // guard can learn the answer only from the button clicked on the box itself.
    int ExecDialog(QDialog& dialog) override
    {
        calls << QStringLiteral("ask");
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (!box)
            return 0;
        text = box->text();
        // Cleared on each run, so the list describes the last warning only and does not grow over
        // the cases of a table.
        buttons.clear();
        for (QAbstractButton* button : box->buttons())
        {
            buttons << button->text();
            // An empty answer matches no captioned button, which is how a test leaves the warning
            // unanswered.
            if (button->text() == answer)
                button->click();
        }
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
        return 0;
    }
    // Records the call before running the hook, because the hook may ask MayClose again and add
    // its own entries; "again" therefore precedes the "announce" it causes.
    void CloseAgain() override
    {
        calls << QStringLiteral("again");
        if (onCloseAgain)
            onCloseAgain();
    }
};

class CloseGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The raw pointer is taken before the move, since the guard owns the fake afterwards. It
        // stays usable only as long as the guard lives.
        auto fake = std::make_unique<FakeCloseWindow>();
        window = fake.get();
        guard = std::make_unique<CloseGuard>(std::move(fake), nullptr);
    }

    FakeCloseWindow* window = nullptr;
    std::unique_ptr<CloseGuard> guard;
};

// Runs the guard through a table without any busy work, so each answer comes at once and no retry
// may be pending afterwards.
TEST_F(CloseGuardTest, WhatAClosingWindowIsAskedAndWhetherItCloses)
{
    struct Case
    {
        char const* name;
        bool modal;
        bool unsaved;
        // Caption of the button to click, compared as exact text; an empty string clicks none.
        char const* answer;
        bool closes;
        QStringList calls;
    };
    // The modal row also has unsaved images and a discard answer, yet expects no calls: the modal
    // check comes before everything else, even the announcement. In the other rows "resume"
    // appears exactly when the warning was shown and the close refused.
    Case const cases[] = {
        {"nothing in the way", false, false, "", true, {"announce"}},
        {"a modal step runs", true, true, "Discard Changes", false, {}},
        {"unsaved images kept", false, true, "Continue Working", false, {"announce", "ask", "resume"}},
        {"the warning left unanswered", false, true, "", false, {"announce", "ask", "resume"}},
        {"unsaved images discarded", false, true, "Discard Changes", true, {"announce", "ask"}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        window->calls.clear();
        window->modal = c.modal;
        window->unsaved = c.unsaved;
        window->answer = QString::fromLatin1(c.answer);
        EXPECT_EQ(guard->MayClose(), c.closes);
        EXPECT_EQ(window->calls, c.calls);
        EXPECT_FALSE(guard->RetryTimer().isActive());
    }
    // Continue Working is what Enter and Escape pick.
    window->buttons.sort(); // in the order of the platform's button layout
    // These values remain from the last row that showed the warning, as the loop resets only the
    // call list and the inputs.
    EXPECT_EQ(window->buttons, (QStringList{"Continue Working", "Discard Changes"}));
    EXPECT_EQ(window->defaultButton, QStringLiteral("Continue Working"));
    EXPECT_EQ(window->escapeButton, QStringLiteral("Continue Working"));
    EXPECT_TRUE(window->text.startsWith(QStringLiteral("There are unsaved changes.")));
}

// Follows the retry chain with counted busy answers: a busy close announces, stops the work and
// starts the timer, and the timer asks the window to close again.
TEST_F(CloseGuardTest, BusyWorkIsStoppedAndTheCloseRetriedUntilNothingRuns)
{
    window->busyAnswers = 2;
    int closed = 0;
    // Plays the part of a window whose repeated close asks the guard once more. It captures locals
    // by reference, which holds because the retries fire inside the wait below, before the test
    // returns.
    window->onCloseAgain = [&]
    {
        if (guard->MayClose())
            ++closed;
    };
    EXPECT_FALSE(guard->MayClose());
    EXPECT_EQ(window->calls, (QStringList{"announce", "stop"}));
    ASSERT_TRUE(guard->RetryTimer().isActive());
    EXPECT_TRUE(guard->RetryTimer().isSingleShot());
    EXPECT_EQ(guard->RetryTimer().interval(), 5);

    // A second close asked meanwhile does not start a second retry; the work stops at the
    // second retry.
    window->busyAnswers = 2;
    // Uses one of the two busy answers, leaving one for the first retry. The second retry then
    // finds no work and closes.
    EXPECT_FALSE(guard->MayClose());
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 10000));
    // Two closes by hand, then two retries, the last without "stop". A second timer started by the
    // second close would show up as an additional "again".
    EXPECT_EQ(window->calls, (QStringList{"announce", "stop", "announce", "stop", "again", "announce", "stop",
                                          "again", "announce"}));
    EXPECT_FALSE(guard->RetryTimer().isActive());
}

/// A window whose background work the test holds running.
class CloseWindow : public flowtest::FlowWindow
{
public:
    bool busy = false;
    // Replaces the real check, so the window stays busy until the test clears the flag,
    // independent of any thumbnail job.
    bool IsProcessing() override { return busy; }
};

// Closes real windows over a fake host with two images, 10 and 11, and counts the closed signal of
// the current window.
class CloseTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        host.kind = 2;
        ParameterMap map = Current();
        // Both images start with this flag off, so the warning has no cause until MarkUnsaved
        // turns it on for one of them.
        SetParameter(map, ParamId::FUsC, false);
        host.AddImage(10, QStringLiteral("a.jpg"), map);
        host.AddImage(11, QStringLiteral("b.jpg"), map);
        NewWindow();
    }
    void TearDown() override
    {
        // The window goes first, while the factory and the base fixture it works with are still in
        // place.
        window.reset();
        // The factory is one shared instance and a close leaves it stopped; without this the stop
        // would carry over into the next test.
        ThumbnailFactory::Instance().ClearStop();
        FacadeFixture::TearDown();
    }

    // Replaces the window and its spy together, so the closed count starts at zero for each
    // window. Settings and host values meant for the new window have to be set before this call.
    void NewWindow()
    {
        window = std::make_unique<CloseWindow>();
        // The window is the list's Qt parent and deletes it, so the bare new does not leak.
        window->SetBatchList(new MultipleThumbnailsWidget(window.get(), 75, 1));
        window->show();
        closed = std::make_unique<QSignalSpy>(window.get(), &FilterWindow::mainWindowClosed);
    }
    void MarkUnsaved(int id) { SetParameter(host.parameters[id], ParamId::FUsC, true); }
    static void SetWarning(bool enabled)
    {
        QSettings().setValue(QStringLiteral("FilterDialog/UnavedWarningEnabled"), enabled);
    }
    // Gives an empty string when the key was never written, which is how the tests tell that a
    // close did not save the state as accepted.
    QString LastUsed()
    {
        return QSettings().value("FilterDialog/" + facade->GetFilterName() + "/last used").toString();
    }

    std::unique_ptr<CloseWindow> window;
    std::unique_ptr<QSignalSpy> closed;
};

TEST_F(CloseTest, AClosePostponedWhileWorkRunsRetriesEveryFiveMillisecondsThenCloses)
{
    // Emitted once for each attempt to close, so its count also tells how many retries have run.
    QSignalSpy aborts(window.get(), &FilterWindow::rerunFilterComingSoon);
    // Started here so that the check below can show that closing stops it.
    window->Redraw().Ticker().start(10);
    window->busy = true;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(closed->isEmpty());
    EXPECT_EQ(aborts.count(), 1);
    EXPECT_TRUE(ThumbnailFactory::Instance().IsStopped());
    EXPECT_TRUE(window->BatchList()->StopFlag());
    EXPECT_FALSE(window->Redraw().Ticker().isActive());
    ASSERT_TRUE(window->Closing().RetryTimer().isActive());
    EXPECT_TRUE(window->Closing().RetryTimer().isSingleShot());
    EXPECT_EQ(window->Closing().RetryTimer().interval(), 5);

    // Still busy at the retry: postponed again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return aborts.count() >= 2; }, 10000));
    // The second abort proves that a retry ran; an empty spy together with an active timer shows
    // that it postponed the close instead of finishing it.
    EXPECT_TRUE(closed->isEmpty());
    EXPECT_TRUE(window->Closing().RetryTimer().isActive());

    // The work has stopped: the next retry closes.
    window->busy = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closed->isEmpty(); }, 10000));
    // Exactly one signal, although the window was asked to close at least three times.
    EXPECT_EQ(closed->count(), 1);
    EXPECT_FALSE(window->isVisible());
}

// Uses a real thumbnail job in place of the busy flag, so the stop request has to end the work for
// the close to go through.
TEST_F(CloseTest, AWindowWhoseBatchListMakesThumbnailsClosesOnceTheJobHasStopped)
{
    SetWarning(false);
    // Drops the fixture's window before the host kind changes, leaving the built window as the
    // only one in this test.
    window.reset();
    host.kind = 1;
    flowtest::BuiltWindow built;
    built.show();
    QSignalSpy builtClosed(&built, &FilterWindow::mainWindowClosed);
    // The images reach the batch list, whose thumbnail job starts a little later.
    QCoreApplication::processEvents();
    ASSERT_EQ(built.BatchList()->count(), 2);
    // An assertion that ends the test, because a job that is not yet running would let the close
    // succeed at once and prove nothing about postponing.
    ASSERT_TRUE(built.IsProcessing());

    EXPECT_FALSE(built.close());
    EXPECT_TRUE(builtClosed.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !builtClosed.isEmpty(); }, 10000));
    EXPECT_EQ(builtClosed.count(), 1);
    EXPECT_FALSE(built.IsProcessing());
    EXPECT_FALSE(built.isVisible());
}

TEST_F(CloseTest, TheWarningAboutUnsavedImagesLetsTheUserGoOnWorkingOrDiscard)
{
    SetWarning(true);
    MarkUnsaved(11);
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList rejectButtons;
    QStringList acceptButtons;
    QString escapeText;
    bool discard = false;
    // Answers in place of the modal run and notes what the user would see. It reads discard by
    // reference, so the same function serves both closes.
    window->services->answerDialog = [&](QDialog& dialog)
    {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (!box)
            return 0;
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        rejectButtons.clear();
        acceptButtons.clear();
        for (QAbstractButton* button : box->buttons())
        {
            if (box->buttonRole(button) == QMessageBox::RejectRole)
                rejectButtons << button->text();
            if (box->buttonRole(button) == QMessageBox::AcceptRole)
                acceptButtons << button->text();
            EXPECT_TRUE(button->styleSheet().startsWith(QStringLiteral("QPushButton { font-size:")))
                << button->styleSheet().toStdString();
        }
        escapeText = box->escapeButton() ? box->escapeButton()->text() : QString();
        // Clicks the button whose accept role agrees with discard: false picks Continue Working,
        // true picks Discard Changes. It is a loop of its own so that everything is recorded
        // before a click ends the dialog.
        for (QAbstractButton* button : box->buttons())
            if ((box->buttonRole(button) == QMessageBox::AcceptRole) == discard)
                button->click();
        return 0;
    };

    // Stopped beforehand, so finding it active after the refused close shows that resuming the
    // work started it.
    window->Redraw().Ticker().stop();
    EXPECT_FALSE(window->close());
    EXPECT_EQ(window->services->dialogRuns, 1);
    EXPECT_EQ(text, QStringLiteral(
                        "There are unsaved changes. Are you sure you want to exit? (You can turn off this "
                        "warning in the Preferences panel.)"));
    EXPECT_EQ(title, GetProductName());
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(rejectButtons, QStringList{QStringLiteral("Continue Working")});
    EXPECT_EQ(acceptButtons, QStringList{QStringLiteral("Discard Changes")});
    EXPECT_EQ(escapeText, QStringLiteral("Continue Working"));
    // Continue Working: the window stays and the work that closing stopped goes on.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(closed->isEmpty());
    EXPECT_FALSE(ThumbnailFactory::Instance().IsStopped());
    EXPECT_FALSE(window->BatchList()->StopFlag());
    EXPECT_TRUE(window->Redraw().Ticker().isActive());

    discard = true;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->services->dialogRuns, 2);
    EXPECT_EQ(closed->count(), 1);
}

// Sends the keys to the dialog and not to a button, so Qt's own handling of the default and escape
// buttons decides. All three passes use the same window, as none may close it.
TEST_F(CloseTest, EnterInTheWarningKeepsTheWindowAndEscapeToo)
{
    SetWarning(true);
    MarkUnsaved(10);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
    {
        SCOPED_TRACE(key);
        QString defaultText;
        window->services->answerDialog = [&](QDialog& dialog)
        {
            // Shown as exec shows it, so that the dialog picks its default button itself.
            dialog.show();
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            defaultText = box && box->defaultButton() ? box->defaultButton()->text() : QString();
            QTest::keyClick(&dialog, key);
            return dialog.result();
        };
        EXPECT_FALSE(window->close());
        EXPECT_EQ(defaultText, QStringLiteral("Continue Working"));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(closed->isEmpty());
    }
}

// Takes away one condition at a time: first unsaved images with the warning off, then the warning
// on with the flag cleared again.
TEST_F(CloseTest, NoWarningWhenTurnedOffOrNothingIsUnsaved)
{
    SetWarning(false);
    MarkUnsaved(10);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closed->count(), 1);

    SetWarning(true);
    SetParameter(host.parameters[10], ParamId::FUsC, false);
    NewWindow();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closed->count(), 1);
    EXPECT_EQ(window->services->dialogRuns, 0);
}

TEST_F(CloseTest, TheStateIsSavedAsAcceptedOnlyAfterOk)
{
    SetWarning(false);
    QSettings settings;
    // Removed first, so that finding the key later proves that this test's OK wrote it.
    settings.remove(QStringLiteral("FilterDialog/Last Mode"));
    window->OnCancel();
    EXPECT_EQ(closed->count(), 1);
    // The result is 1 for cancel and 0 for OK, the reverse of QDialog's Rejected and Accepted
    // codes.
    EXPECT_EQ(window->CloseResult(), 1);
    EXPECT_TRUE(LastUsed().isEmpty());
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Last Mode")));
    // Written on cancel too, unlike the last used state and the last mode, which need OK.
    EXPECT_TRUE(settings.contains(QStringLiteral("FilterDialog/screens")));

    NewWindow();
    window->OnOk(); // the editor's OK closes the window
    EXPECT_EQ(closed->count(), 1);
    EXPECT_EQ(window->CloseResult(), 0);
    EXPECT_FALSE(LastUsed().isEmpty());
    EXPECT_TRUE(settings.contains(QStringLiteral("FilterDialog/Last Mode")));
}

TEST_F(CloseTest, TheStandaloneWindowCountsAsCancelledOnceClosed)
{
    SetWarning(false);
    host.kind = 1;
    NewWindow();
    // OK in the standalone program saves but leaves the window open; closing it afterwards
    // saves the state as accepted.
    window->Finishing().SetResult(0);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closed->count(), 1);
    EXPECT_FALSE(LastUsed().isEmpty());
    // The result was 0 when the close began, so the state was saved as accepted; by the end of the
    // close it has turned to 1.
    EXPECT_EQ(window->CloseResult(), 1);
}

TEST_F(CloseTest, TheUsageValuesOfAClose)
{
    SetWarning(false);
    // Three different values give three separate undo steps, the count expected after the close.
    for (int value : {1, 2, 3})
    {
        SetParameter(Current(), ParamId::Brgh, value);
        window->AddStepToUndoStack();
    }
    // Seeded with a wrong value: 3 afterwards shows that the close sets the count, where adding
    // would give 102.
    UIUsageCounts()[QStringLiteral("UndoStackSize")] = 99;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("UndoStackSize")), 3);

    struct Case
    {
        QString folder;
        char const* kind;
    };
    // The service names match in any letter case and anywhere in the path, the user's own default
    // folder gives Default, and a path with neither gives Changed.
    Case const cases[] = {{GetUserApplicationSupportFolder(), "Default"},
                          {QStringLiteral("/home/someone/Dropbox/Brushfold"), "Dropbox"},
                          {QStringLiteral("/home/someone/dropbox"), "Dropbox"},
                          {QStringLiteral("/home/someone/GOOGLE DRIVE/art"), "Google Drive"},
                          {QStringLiteral("/home/someone/Pictures"), "Changed"}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.kind);
        QSettings().setValue(QLatin1String(preferences::kUserFolder), c.folder);
        // The previous window has already closed, so each folder needs a new one, created after
        // the setting is written.
        NewWindow();
        EXPECT_TRUE(window->close());
        EXPECT_EQ(UIStateValues().value(QStringLiteral("UserFolder")), QString::fromLatin1(c.kind));
    }
}

// Unlike busy work, a modal step refuses the close outright: no retry is scheduled, and the window
// closes only when asked again after the step.
TEST_F(CloseTest, ACloseWhileAModalStepRunsIsRefusedAndTheNextOneCloses)
{
    SetWarning(false);
    window->SetBusy(true);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(closed->isEmpty());
    EXPECT_FALSE(window->Closing().RetryTimer().isActive());

    window->SetBusy(false);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closed->count(), 1);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
