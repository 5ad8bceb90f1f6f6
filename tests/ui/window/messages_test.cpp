// What the window says besides its work: the notification strip (the critical message about a
// user folder that cannot be reached names the folder as it is, markup and all, and the window
// hides the strip again).

#include "render/application/Preferences.h"
#include "tests/ui/window/flow_support.h"
#include "ui/preferences/NotificationPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

namespace
{

class WindowMessages : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        Preferences().Write(preferences::userSettingsImported, true);
    }
};

TEST_F(WindowMessages, AnUnreachableUserFolderIsNamedAsItIsAndTheStripHides)
{
    // A user folder below a plain file can never be made.
    QString const blocker = userRoot.filePath("<b>bold<i> & more");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QSettings().setValue(QLatin1String(preferences::kUserFolder), blocker);
    QString const folder = GeneralFilterInstance->GetUserSettingsFolder();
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
    EXPECT_TRUE(panel->dismissButton->isHidden());

    QTextDocument shown;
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

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
