// What the window says and asks besides its work: the notification strip (the critical message
// about a user folder that cannot be reached names the folder as it is, markup and all, and the
// window hides the strip again), the about box and the beta feedback, which is logged only when
// given.

#include "app/analytics/Analytics.h"
#include "render/application/Preferences.h"
#include "tests/ui/window/flow_support.h"
#include "tests/ui/window/modal_support.h"
#include "ui/preferences/AboutBox.h"
#include "ui/preferences/BetaFeedbackDialog.h"
#include "ui/preferences/NotificationPanel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <functional>

namespace
{

// The tests call the window's slots by name, as a menu or button would trigger them, and then read
// what is shown or logged.
class WindowMessages : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        Preferences().Write(preferences::userSettingsImported, true);
    }

    // Runs the window's slot while answer() handles the modal dialog of type D it opens; false
    // when none opened within many seconds.
    template <typename D>
    static bool RunModal(FilterWindow& window, char const* slot, std::function<void(D&)> const& answer)
    {
        bool seen = false;
        bool invoked = false;
        flowtest::AnswerModal<D>([&] { invoked = QMetaObject::invokeMethod(&window, slot); },
                                 [&](D& dialog)
                                 {
                                     // The dialog has to belong to this window. One with another
                                     // parent is still answered, so it does not stay open, but the
                                     // result is then false.
                                     seen = dialog.parentWidget() == &window;
                                     answer(dialog);
                                 });
        // Both are needed: invokeMethod returns false when no slot has that name, and a slot that
        // opens no dialog leaves the other flag unset.
        return invoked && seen;
    }
};

TEST_F(WindowMessages, AnUnreachableUserFolderIsNamedAsItIsAndTheStripHides)
{
    // A user folder below a plain file can never be made.
    QString const blocker = userRoot.filePath("<b>bold<i> & more");
    {
        // The inner scope closes the file, leaving a plain file where a folder is wanted. Its name
        // holds tags and an ampersand, which a rich text label would swallow or alter if they were
        // not escaped.
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QSettings().setValue(QLatin1String(preferences::kUserFolder), blocker);
    QString const folder = GeneralFilterInstance->GetUserSettingsFolder();
    // Makes sure that the setting took effect; otherwise the window would find a usable folder and
    // have no message to show.
    ASSERT_TRUE(folder.startsWith(blocker)) << folder.toStdString();

    flowtest::FlowWindow window;
    window.InitializeUI();
    window.show();
    auto* panel = window.findChild<NotificationPanel*>();
    ASSERT_NE(panel, nullptr);
    QWidget* container = window.findChild<QWidget*>("notificationsWidget");
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(panel->Kind(), 2);
    // isHidden() tells that the button itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(panel->dismissButton->isHidden());

    QTextDocument shown;
    // Reading the label back through a document gives the text as the user sees it: an unescaped
    // tag would be missing here and the comparison would fail.
    shown.setHtml(panel->messageLabel->text());
    EXPECT_EQ(shown.toPlainText(),
              "Unable to access user folder '" + folder +
                  "'. No user content will be loaded. Check that the user folder can be accessed and "
                  "restart the program.");
    EXPECT_EQ(panel->messageLabel->textFormat(), Qt::RichText);

    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "HideNotifyPanel"));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(container->isVisible());
}

TEST_F(WindowMessages, OnlyFeedbackGivenWithOkIsLogged)
{
    flowtest::FlowWindow window;
    // The form expected in the log: name, two colons, message. The quotes, line break and tags
    // test the escaping.
    QString const given = "Ann::It said \"Upgraded\"\nand then <b>nothing</b>";
    QString const withdrawn = "Bo::never mind";
    // The analytics object is shared by the whole process, so the phrase has to be absent
    // beforehand for its absence at the end to mean anything.
    ASSERT_FALSE(Analytics::instance().BuildReportRecord().contains("never mind"));

    struct Case
    {
        QString name;
        QString message;
        QDialogButtonBox::StandardButton button;
    };
    // The cancelled dialog comes first, so its text would be in the record by the time that is
    // built after the loop.
    Case const cases[] = {
        {"Bo", "never mind", QDialogButtonBox::Cancel},
        {"Ann", "It said \"Upgraded\"\nand then <b>nothing</b>", QDialogButtonBox::Ok},
    };
    for (Case const& c : cases)
        ASSERT_TRUE(
            RunModal<BetaFeedbackDialog>(window, "mailFeedback",
                                         [&c](BetaFeedbackDialog& dialog)
                                         {
                                             dialog.nameField->setText(c.name);
                                             dialog.feedbackField->setPlainText(c.message);
                                             // Clicks the real button, so the dialog's own accept
                                             // and reject paths decide what is logged.
                                             dialog.findChild<QDialogButtonBox*>()->button(c.button)->click();
                                         }));

    QString const record = QString::fromUtf8(Analytics::instance().BuildReportRecord());
    EXPECT_TRUE(record.contains("\"Feedback\"")) << record.toStdString();
    // Compared in escaped form, since quotes and line breaks do not stand in the record as they
    // were typed.
    EXPECT_TRUE(record.contains(Analytics::JsonString(given))) << record.toStdString();
    EXPECT_FALSE(record.contains("never mind"));
}

TEST_F(WindowMessages, TheAboutBoxIsCountedAndClosesOnAClick)
{
    flowtest::FlowWindow window;
    for (int shown = 1; shown <= 2; ++shown)
    {
        ASSERT_TRUE(RunModal<AboutBox>(window, "OnHelpMenuAbout",
                                       [](AboutBox& box)
                                       { QTest::mouseClick(box.makerLogo, Qt::LeftButton); }));
        // The totals are absolute, 1 and then 2, so the count has to be zero when the test starts.
        EXPECT_EQ(UIUsageCounts().value("AboutBoxShown"), shown);
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
