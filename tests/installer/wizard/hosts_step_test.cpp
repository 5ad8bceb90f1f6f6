// The host selection step: when it is skipped, the custom screen with the remembered folder, the
// Forward test on it, Back to the host list, the folder dialog's filter and the remembered folder.
#include "installer/defaults/BundleUserDefaults.h"
#include "installer/wizard/HostsController.h"
#include "tests/installer/wizard/WizardFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QTest>

namespace installer
{
namespace
{

// Adds access to the host step and to the custom path it keeps in the settings between runs.
class HostsStepFixture : public WizardFixture
{
protected:
    // An unchecked cast that depends on step 1 being the HostsController, and usable only after
    // Start.
    HostsController& Step() const { return *static_cast<HostsController*>(wizard_->getControllerForStep(1)); }

    // Searched by object name below the window. It is null when the screen was not created, which
    // the tests use to tell a passed step from one that opened it.
    QWidget* CustomScreen() const { return wizard_->mainWindow()->findChild<QWidget*>("customInstallView"); }

    // To be called before the wizard enters the host step. The assertion leaves only this helper,
    // so a failed write is reported while the test continues.
    static void StoreCustomPath(QString const& path)
    {
        BundleUserDefaults defaults("com.quillmoor.installer");
        defaults.setObject(path, "customPath");
        ASSERT_TRUE(defaults.synchronize());
    }

    static QString StoredCustomPath()
    {
        // Opens the defaults afresh, so the result comes from the stored settings and not from an
        // object the test still holds.
        return BundleUserDefaults("com.quillmoor.installer").stringForKey("customPath");
    }
};

TEST_F(HostsStepFixture, WithoutHostsOrCustomInstallTheStepIsPassedInBothDirections)
{
    // Something must be running, or the wizard would not stop at 2 but go on through the copy to
    // 4. brushfold4 is watched even when no host is selected.
    running_ = QStringList{"brushfold4"};
    SetupController& wizard = Start();
    Forward();
    ASSERT_EQ(wizard.currentState(), 2);
    EXPECT_FALSE(wizard.getViewForStep(1)->isVisible());
    // Back enters the host selection from behind; it passes on forward again at once.
    Back();
    // The click goes from 2 to 1 and at once to 2 again, so from outside nothing seems to move.
    EXPECT_EQ(wizard.currentState(), 2);
    EXPECT_FALSE(wizard.getViewForStep(1)->isVisible());
    EXPECT_EQ(CustomScreen(), nullptr);
}

TEST_F(HostsStepFixture, ARecommendedCustomInstallOpensOnTheRememberedFolder)
{
    QString const folder = temporary_.filePath("my plug-ins");
    ASSERT_TRUE(QDir().mkpath(folder));
    StoreCustomPath(folder);
    SetupController& wizard = Start();
    // Set before Forward, because entering the step decides between passing on, the list and the
    // custom screen.
    wizard.setCustomInstallRecommended(true);
    Forward();
    ASSERT_EQ(wizard.currentState(), 1);
    ASSERT_NE(CustomScreen(), nullptr);
    EXPECT_TRUE(CustomScreen()->isVisible());
    // The custom screen replaces the list's view, although the state is 1 for both.
    EXPECT_FALSE(wizard.getViewForStep(1)->isVisible());
    EXPECT_EQ(CustomScreen()->findChild<QLineEdit*>()->text(), folder);
    EXPECT_TRUE(wizard.forwardButton()->isEnabled());
    EXPECT_TRUE(wizard.isCustomInstallChosen());
    // On the custom screen the selection is a single host whose plug-in path is the folder shown.
    // The assertion guards the index below.
    ASSERT_EQ(wizard.selectedHosts().size(), 1u);
    EXPECT_EQ(wizard.selectedHosts()[0]->plugInPath(), folder);

    // Leaving installs the plug-in into that folder and remembers it.
    Forward();
    // Nothing is running, so this one click passes 2 and 3 as well.
    EXPECT_EQ(wizard.currentState(), 4);
    // The plug-in lands in the given folder itself, whereas a found Photoshop's plug-in path is
    // taken below the host root.
    EXPECT_TRUE(QFileInfo::exists(folder + "/brushfold4.photoshop.so"));
    EXPECT_EQ(StoredCustomPath(), folder);
}

TEST_F(HostsStepFixture, TheMenuAllowsACustomInstallWithoutHosts)
{
    SetupController& wizard = Start();
    // Unlike the recommendation in the test before, this is the user's own choice; both keep the
    // step from being skipped when no host is found.
    wizard.mainWindow()->findChild<QAction*>("customInstallMenu")->trigger();
    EXPECT_TRUE(wizard.isCustomInstallAllowed());
    Forward();
    ASSERT_EQ(wizard.currentState(), 1);
    ASSERT_NE(CustomScreen(), nullptr);
    EXPECT_TRUE(CustomScreen()->isVisible());
    // No path was stored, so the field starts empty.
    EXPECT_EQ(CustomScreen()->findChild<QLineEdit*>()->text(), "");
}

TEST_F(HostsStepFixture, AFoundHostThatIsTheCustomHostOpensTheCustomScreen)
{
    SetupController& wizard = Start();
    // The folder is not created, so the screen opens for a host whose path does not exist.
    wizard.customHostAdded(std::make_shared<UnknownHostModel>(temporary_.filePath("elsewhere")));
    Forward();
    ASSERT_EQ(wizard.currentState(), 1);
    ASSERT_NE(CustomScreen(), nullptr);
    EXPECT_TRUE(CustomScreen()->isVisible());
}

TEST_F(HostsStepFixture, ForwardWaitsForAFolderWhileThePlugInIsToBeInstalled)
{
    SetupController& wizard = Start();
    wizard.setCustomInstallRecommended(true);
    Forward();
    ASSERT_TRUE(Step().onCustomScreen());
    // No folder is remembered in this test, and the plug-in is still ticked for installation.
    EXPECT_FALSE(wizard.forwardButton()->isEnabled());

    // Cancelling the dialog changes nothing; it starts in the home folder.
    CustomScreen()->findChild<QPushButton*>("browseButton")->click();
    EXPECT_EQ(chooserStarts_, QStringList{QDir::homePath()});
    EXPECT_FALSE(wizard.forwardButton()->isEnabled());

    // Only a path, never created on disk: a folder name in the field is enough to enable Forward.
    chosenFolder_ = temporary_.filePath("chosen");
    CustomScreen()->findChild<QPushButton*>("browseButton")->click();
    EXPECT_EQ(CustomScreen()->findChild<QLineEdit*>()->text(), chosenFolder_);
    EXPECT_TRUE(wizard.forwardButton()->isEnabled());
    CustomScreen()->findChild<QPushButton*>("browseButton")->click();
    // Once a folder has been chosen, the dialog starts there instead of in the home folder.
    EXPECT_EQ(chooserStarts_.last(), chosenFolder_);

    // Nothing to install at all: no Forward either.
    CustomScreen()->findChild<QCheckBox*>()->click();
    // The folder is still filled in, so the cleared tick alone accounts for the disabled button.
    EXPECT_FALSE(Step().installPluginForCustomInstall());
    EXPECT_FALSE(wizard.forwardButton()->isEnabled());
}

TEST_F(HostsStepFixture, BackOnTheCustomScreenReturnsToTheListWithEveryHostTicked)
{
    AddPhotoshop("Adobe Photoshop CS6");
    // This folder is what makes Lightroom count as found, giving the list its second entry.
    ASSERT_TRUE(QDir().mkpath(environment_.hosts.applicationSupportFolder +
                              "/Adobe/Lightroom/External Editor Presets"));
    SetupController& wizard = Start();
    Forward();
    ASSERT_EQ(wizard.currentState(), 1);
    auto* list = wizard.getViewForStep(1)->findChild<QListWidget*>();
    ASSERT_EQ(list->count(), 2);
    // Unticked so that the return from the custom screen can be seen to tick it again.
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(wizard.selectedHosts().size(), 1u);

    wizard.getViewForStep(1)->findChild<QPushButton*>("customInstallButton")->click();
    ASSERT_TRUE(Step().onCustomScreen());
    // The custom host joins the 2 found ones, making 3, and becomes the only selected one.
    EXPECT_EQ(wizard.foundHosts().size(), 3u);
    ASSERT_EQ(wizard.selectedHosts().size(), 1u);
    EXPECT_NE(dynamic_cast<UnknownHostModel*>(wizard.selectedHosts()[0].get()), nullptr);

    Back();
    // The custom screen is part of the same step, so this Back does not lead to the agreement at
    // 0.
    EXPECT_EQ(wizard.currentState(), 1);
    EXPECT_FALSE(Step().onCustomScreen());
    EXPECT_TRUE(wizard.getViewForStep(1)->isVisible());
    EXPECT_FALSE(wizard.isCustomInstallChosen());
    // The custom host is taken out again; left in, it would stay among the hosts and send the step
    // back to the custom screen.
    EXPECT_EQ(wizard.foundHosts().size(), 2u);
    EXPECT_EQ(wizard.selectedHosts().size(), 2u);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
}

TEST_F(HostsStepFixture, TheFolderDialogOffersFoldersThatAreNoBundles)
{
    QString const root = temporary_.filePath("choice");
    Write(root + "/file.txt", "text");
    Write(root + "/Host.app/Contents/Info.plist", "bundle");
    // An entry named Contents marks a bundle whether it is a folder, as in Host.app, or a plain
    // file as here. The suffix of the name is not needed for it.
    Write(root + "/Odd/Contents", "a file named Contents");
    ASSERT_TRUE(QDir().mkpath(root + "/Plug-ins/Filters"));
    struct Case
    {
        char const* name;
        bool offered;
    };
    for (Case const c : {Case{"Plug-ins", true}, Case{"Plug-ins/Filters", true}, Case{"file.txt", false},
                         Case{"Host.app", false}, Case{"Odd", false}, Case{"missing", false}})
    {
        SCOPED_TRACE(c.name);
        // Existing folders at any depth are offered; files, bundles and missing paths are not.
        EXPECT_EQ(HostsController::panelShouldShowFilename(root + "/" + c.name), c.offered);
    }
}

TEST_F(HostsStepFixture, TheFolderDialogListsOnlyWhatItOffers)
{
    QString const root = temporary_.filePath("listed");
    Write(root + "/file.txt", "text");
    Write(root + "/Host.app/Contents/Info.plist", "bundle");
    ASSERT_TRUE(QDir().mkpath(root + "/Plug-ins"));
    // Created without a parent, so the unique_ptr is its only owner.
    std::unique_ptr<QFileDialog> const dialog = MakeCustomFolderDialog(nullptr, root);
    dialog->show();
    // The name Qt gives the list inside its own dialog. A dialog drawn by the system has no such
    // child, so this also requires Qt's version.
    auto* view = dialog->findChild<QListView*>("listView");
    ASSERT_NE(view, nullptr);
    // Reads the rows through the view's model, so the result is what a filter in between has left
    // over.
    auto listed = [&]
    {
        QStringList names;
        QModelIndex const folder = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(folder); ++row)
            names << view->model()->index(row, 0, folder).data().toString();
        return names;
    };
    // The dialog reads the folder in the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed().isEmpty(); }, 10000));
    // The whole list is compared, so a file or bundle that slips through fails the test as well.
    EXPECT_EQ(listed(), QStringList{"Plug-ins"});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->reject();
}

} // namespace
} // namespace installer
