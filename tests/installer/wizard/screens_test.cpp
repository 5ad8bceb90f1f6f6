// Every screen of the wizard as it is drawn offscreen: the heading, the current indicator and the
// buttons of each. With BRUSHFOLD_WIZARD_SCREENSHOTS naming a folder the screens are written there
// as PNG files, to be looked at.
#include "installer/wizard/StepIndicator.h"
#include "tests/installer/wizard/WizardFixture.h"

#include <QPixmap>

namespace installer
{
namespace
{

// Walks the wizard through one successful installation and one with authorization denied, checking
// and grabbing each screen on the way. Shoot records the name of each grabbed screen in shots_,
// which both keeps the copy screen from being taken twice and lets the test count the screens at
// its end.
class ScreensFixture : public WizardFixture
{
protected:
    void Shoot(QString const& name, int step, QString const& heading)
    {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(wizard_->mainLabelText(), heading);
        // A step without an indicator skips this check and is still drawn.
        if (StepIndicator const* indicator = wizard_->getIndicatorForStep(step))
        {
            EXPECT_TRUE(indicator->isCurrentStep());
        }
        QPixmap const shot = wizard_->mainWindow()->grab();
        // A null grab leaves only Shoot, not the test; its name is then missing from the final
        // count.
        ASSERT_FALSE(shot.isNull());
        shots_ << name;
        QString const folder = qEnvironmentVariable("BRUSHFOLD_WIZARD_SCREENSHOTS");
        if (!folder.isEmpty())
        {
            // The folder must already exist, as save does not create it.
            EXPECT_TRUE(shot.save(folder + "/" + name + ".png"));
        }
    }

    QStringList shots_;
};

TEST_F(ScreensFixture, EveryStepIsDrawnWithItsHeading)
{
    AddPhotoshop("Adobe Photoshop CS6");
    ASSERT_TRUE(QDir().mkpath(environment_.hosts.applicationSupportFolder +
                              "/Adobe/Lightroom/External Editor Presets"));
    running_ = QStringList{"Photoshop CS6"};
    SetupController& wizard = Start();
    // One Forward runs from step 2 through the copy to step 4, so step 3 can only be caught from a
    // signal in between. Connect before that Forward.
    QObject::connect(&wizard, &SetupController::valueChanged,
                     [&](QString const& key)
                     {
                         if (key == "informativeText" && wizard.copyInProgress() &&
                             !shots_.contains("3-copy"))
                             Shoot("3-copy", 3, "Installing Quillmoor Software");
                     });
    Shoot("0-agreement", 0, "Please read the licence agreement");
    Forward();
    Shoot("1-hosts", 1, "Select the applications to install into");
    wizard.getViewForStep(1)->findChild<QPushButton*>("customInstallButton")->click();
    chosenFolder_ = temporary_.filePath("plug-ins");
    wizard.mainWindow()->findChild<QPushButton*>("browseButton")->click();
    Shoot("1-custom", 1, "Select the applications to install into");
    // A single Forward must then reach step 2, so Back leaves the custom choice, not step 1.
    Back();
    Forward();
    ASSERT_EQ(wizard.currentState(), 2);
    Shoot("2-running", 2, "Please quit the running applications");
    // Clear the list before firing the timer: the step stays 2 and only its heading changes.
    running_.clear();
    timer_->Fire();
    Shoot("2-thank-you", 2, "Thank you");
    Forward();
    ASSERT_EQ(wizard.currentState(), 4);
    Shoot("4-finish", 4, "Installation finished");

    runner_->AnswerAuthorization(kAuthorizationDenied);
    // With nothing running, two Forwards lead from step 0 past step 1 straight to 4.
    running_ = QStringList{};
    Start();
    Forward();
    Forward();
    ASSERT_EQ(wizard_->currentState(), 4);
    Shoot("4-failed", 4, "Installation finished");
    // Seven from the first run, 3-copy included, and one from the second.
    EXPECT_EQ(shots_.size(), 8);
}

} // namespace
} // namespace installer
