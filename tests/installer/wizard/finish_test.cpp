// The copy step inside the wizard and the finish step: one Forward from the host list installs and
// arrives at the finish, which shows success or failure; the buttons are unusable while copying.
#include "installer/wizard/RegisterStep.h"
#include "installer/wizard/StepIndicator.h"
#include "installer/wizard/WizardResources.h"
#include "tests/installer/wizard/WizardFixture.h"

#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>
#include <QUrl>

namespace installer
{
namespace
{

// Receives the addresses the wizard would open in a browser. QDesktopServices calls the slot by
// its name, which is why the class needs Q_OBJECT and the moc include at the end.
class PageCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(QUrl const& url) { opened << url; }
};

class FinishFixture : public WizardFixture
{
protected:
    // On the host list with one Photoshop, recording the buttons whenever the copy's state changes.
    SetupController& StartOnTheHostList()
    {
        AddPhotoshop("Adobe Photoshop CS6");
        SetupController& wizard = Start();
        // Connected before the first Forward so that no change is missed. The lambda uses the
        // fixture, which is sound because TearDown destroys the sender first.
        QObject::connect(&wizard, &SetupController::valueChanged,
                         [this](QString const& key)
                         {
                             // The value is tested as well as the key, so the change back to false
                             // records nothing. An entry is true when at least one button was
                             // usable.
                             if (key == "copyInProgress" && wizard_->copyInProgress())
                                 buttonsWhileCopying_ << (wizard_->forwardButton()->isEnabled() ||
                                                          wizard_->backwardButton()->isEnabled());
                         });
        Forward();
        // An EXPECT, because ASSERT needs a function that returns void.
        EXPECT_EQ(wizard.currentState(), 1);
        return wizard;
    }

    // Takes the first label that has a picture, skipping the plain text labels; without one the
    // null image fails the comparison.
    QImage ShownImage() const
    {
        for (QLabel const* label : wizard_->getViewForStep(4)->findChildren<QLabel*>())
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                return label->pixmap(Qt::ReturnByValue).toImage();
        return {};
    }

    QString ShownText() const
    {
        return wizard_->getViewForStep(4)->findChild<QTextBrowser*>()->toPlainText();
    }

    // Holds one entry for each time the copy was seen starting.
    QList<bool> buttonsWhileCopying_;
};

TEST_F(FinishFixture, OneForwardFromTheHostListInstallsAndShowsTheCompletion)
{
    SetupController& wizard = StartOnTheHostList();
    Forward();
    // The state is read straight after the click, with no event loop turn between, so the test
    // relies on the running-host step and the copy both completing inside that click: 1 to 4 in
    // one go.
    ASSERT_EQ(wizard.currentState(), 4);
    EXPECT_FALSE(wizard.getViewForStep(2)->isVisible());
    EXPECT_FALSE(wizard.getViewForStep(3)->isVisible());
    EXPECT_TRUE(wizard.getViewForStep(4)->isVisible());
    EXPECT_TRUE(wizard.successfulInstall());
    EXPECT_TRUE(QFileInfo::exists(environment_.hosts.installRoots.installRoot + "/bin/brushfold4"));
    EXPECT_TRUE(QFileInfo::exists(environment_.hosts.hostRoot +
                                  "/Applications/Adobe Photoshop CS6/Plug-ins/brushfold4.photoshop.so"));
    // Needed beside the next check: an empty list contains no true either, so that check alone
    // would pass if the signal never came.
    EXPECT_FALSE(buttonsWhileCopying_.isEmpty());
    EXPECT_FALSE(buttonsWhileCopying_.contains(true));
    EXPECT_EQ(wizard.mainLabelText(), "Installation finished");
    EXPECT_TRUE(ShownText().startsWith("Brushfold 4 has been installed.")) << ShownText().toStdString();
    // Compared as images, which compares the pixels rather than the identity of two pixmaps.
    EXPECT_EQ(ShownImage(), WizardImage("checkmark").toImage());
    EXPECT_EQ(wizard.forwardButton()->text(), "Finish");
    EXPECT_TRUE(wizard.getIndicatorForStep(4)->isCurrentStep());
    EXPECT_FALSE(wizard.getIndicatorForStep(1)->isCurrentStep());
}

TEST_F(FinishFixture, RefusedRightsShowTheFailureWithTheCompanyName)
{
    // Both passes share the temporary folder; Start replaces the wizard each time.
    for (int refusal : {kAuthorizationDenied, kAuthorizationCanceled})
    {
        SCOPED_TRACE(refusal);
        // Set before the wizard runs, since the authorization is asked for during the Forward that
        // starts the copy.
        runner_->AnswerAuthorization(refusal);
        SetupController& wizard = StartOnTheHostList();
        Forward();
        ASSERT_EQ(wizard.currentState(), 4);
        EXPECT_FALSE(wizard.successfulInstall());
        EXPECT_EQ(ShownText(),
                  "The installation did not complete. Please run the installer again; if it fails "
                  "again, contact Quillmoor support.");
        EXPECT_EQ(ShownImage(), WizardImage("Installer_Error").toImage());
        // The finish step is reached in this case too, so only the success flag, the page and the
        // absent program tell a refusal from an installation.
        EXPECT_FALSE(QFileInfo::exists(environment_.hosts.installRoots.installRoot + "/bin/brushfold4"));
    }
}

TEST_F(FinishFixture, TheFinishButtonOpensTheRegisterPage)
{
    PageCatcher pages;
    // Takes over https addresses for the whole process, so no browser opens. It is removed below
    // before pages goes out of scope.
    QDesktopServices::setUrlHandler("https", &pages, "open");
    SetupController& wizard = StartOnTheHostList();
    Forward();
    ASSERT_EQ(wizard.currentState(), 4);
    wizard.getViewForStep(4)->findChild<QPushButton*>("registerNowButton")->click();
    QDesktopServices::unsetUrlHandler("https");
    // Comparing the whole list also catches a page that is opened twice.
    EXPECT_EQ(pages.opened, QList<QUrl>{QUrl("https://www.quillmoor.com/register/")});
    EXPECT_EQ(wizard.currentState(), 4);
}

} // namespace
} // namespace installer

#include "finish_test.moc"
