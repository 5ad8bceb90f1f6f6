// Install locations under temporary roots: every operation, the user folder the application's
// preferences name, and the texts the names come from.
#include "installer/locations/InstallerTexts.h"
#include "installer/locations/PlugInFilesModel.h"
#include "platform/resources/StringTables.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace installer
{
namespace
{

// Checks the paths PlugInFilesModel builds from a set of install roots and the user's data folder,
// its listing of bundle files, and its name and locale helpers. SetUp points the data folder, the
// settings and the roots into one temporary folder before a test makes its model, so the real home
// is not consulted. A test can then plant a preference or files and ask the same model again.
class PlugInFilesModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary_.isValid());
        platform::RegisterBundle(kInstallerBundle, BRUSHFOLD_TEST_DATA_DIR "/../../installer/resources");
        dataHome_ = temporary_.filePath("data-home");
        ASSERT_TRUE(QDir().mkpath(dataHome_));
        // The last argument makes setenv replace a value inherited from the developer's session.
        setenv("XDG_DATA_HOME", QFile::encodeName(dataHome_).constData(), 1);
        // setPath only affects QSettings objects created afterwards, so it has to run before the
        // preference is written or read.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temporary_.filePath("config-home"));
        // The root ends in a slash on purpose: the expected paths have none there, so the model
        // must not produce a doubled or trailing one.
        roots_.installRoot = temporary_.filePath("opt/quillmoor") + "/";
        roots_.hostRoot = temporary_.filePath("hosts");
        roots_.bundleSharedSupport = temporary_.filePath("bundle/SharedSupport");
        roots_.bundleResources = temporary_.filePath("bundle/Resources");
    }

    // The environment belongs to the whole process and would otherwise keep naming a deleted
    // folder after the fixture is gone.
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    void SetUserFolder(QString const& folder)
    {
        // Organization and application name pick the settings file, so they must match the ones
        // under which the model looks up the preference.
        QSettings application(QSettings::NativeFormat, QSettings::UserScope, "Quillmoor", "brushfold4");
        application.setValue("User Folder", folder);
        // Writes the value out at once, before the model is asked for it.
        application.sync();
    }

    QTemporaryDir temporary_;
    QString dataHome_;
    InstallRoots roots_;
};

TEST_F(PlugInFilesModelTest, EveryLocationUnderTheRoots)
{
    PlugInFilesModel const model(roots_);
    QString const r = temporary_.filePath("opt/quillmoor");
    QString const s = roots_.bundleSharedSupport;
    struct Case
    {
        char const* name;
        QString actual;
        QString expected;
    };
    // System-wide places lie below the install root and personal ones below the data folder. The
    // product's folder is share/brushfold4 in the first but the display name, Brushfold 4, in the
    // second.
    for (Case const& c : {
             // The suffix is appended as it stands, with its own slashes: "/x/" gives
             // SharedSupport/x/.
             Case{"shared support", model.getSharedSupportPathInBundleWithSuffix("/x/"), s + "/x/"},
             Case{"plug-ins", model.getPlugInDirInBundle(), s + "/PlugIn"},
             Case{"auto layer", model.getAutoLayerDirInBundle(), s + "/AutoLayer"},
             Case{"standalone", model.getStandAloneAppsDirInBundle(), s + "/Standalone"},
             Case{"company", model.companyAppSupportPath(), r},
             Case{"product", model.productAppSupportPath(), r + "/share/brushfold4"},
             Case{"settings", model.settingsInstallPath(), r + "/share/brushfold4"},
             Case{"other product", model.appSupportPathForProduct("Glowmark X"), r + "/Glowmark X"},
             Case{"user product", model.userAppSupportPathForProduct("Glowmark X"),
                  dataHome_ + "/Quillmoor/Glowmark X"},
             Case{"user", model.productUserAppSupportPath(), dataHome_ + "/Quillmoor/Brushfold 4"},
             Case{"applications", model.standAloneAppsInstallPath(), r + "/bin"},
             Case{"log", model.installerLogPath(), r + "/Brushfold 4 Installer.log"},
             Case{"presets", model.lightRoomPresetDir(),
                  dataHome_ + "/Adobe/Lightroom/External Editor Presets"},
         })
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST_F(PlugInFilesModelTest, UserSettingsPathFollowsTheApplicationsUserFolderOnlyWhenItsFolderExists)
{
    // One model answers all three questions, so the path must be worked out at each call and not
    // remembered.
    PlugInFilesModel const model(roots_);
    QString const fallback = dataHome_ + "/Quillmoor/Brushfold 4";
    EXPECT_EQ(model.userSettingsPath(), fallback); // no "User Folder" at all

    QString const chosen = temporary_.filePath("Documents/Art");
    SetUserFolder(chosen);
    EXPECT_EQ(model.userSettingsPath(), fallback); // its product folder is missing

    // Creating this folder is the only change since the previous check, so its existence alone
    // decides between the chosen folder and the fallback.
    ASSERT_TRUE(QDir().mkpath(chosen + "/Quillmoor/Brushfold 4"));
    EXPECT_EQ(model.userSettingsPath(), chosen + "/Quillmoor/Brushfold 4");
}

TEST_F(PlugInFilesModelTest, ListsTheBundlesFilesOneLevelDeep)
{
    PlugInFilesModel const model(roots_);
    EXPECT_TRUE(model.getFullPathsOfPlugInsInBundle().isEmpty()); // no such folder
    QString const plugIns = model.getPlugInDirInBundle();
    // mkpath also makes the plug-in folder itself; "inner" is there to show that the listing does
    // not descend.
    ASSERT_TRUE(QDir().mkpath(plugIns + "/brushfold4.photoshop/inner"));
    for (char const* name : {"/brushfold4.photoshop.plugin", "/.hidden"})
    {
        QFile file(plugIns + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The order of the listing is not part of the contract, so it is sorted before comparing.
    // Folders and dot files count as entries too.
    QStringList listed = model.getFullPathsOfPlugInsInBundle();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{plugIns + "/.hidden", plugIns + "/brushfold4.photoshop",
                                   plugIns + "/brushfold4.photoshop.plugin"}));
    // Asking for the contents of a plain file gives an empty list, just as a missing folder does.
    EXPECT_TRUE(model.getFullPathsOfFilesInBundle(plugIns + "/brushfold4.photoshop.plugin").isEmpty());
}

TEST_F(PlugInFilesModelTest, TextsAndLocale)
{
    EXPECT_EQ(PlugInFilesModel::ProductName(), "Brushfold 4");
    EXPECT_EQ(PlugInFilesModel::CompanyName(), "Quillmoor");
    // An unknown key comes back as its own text, so a missing string shows up by name instead of
    // as a blank.
    EXPECT_EQ(InstallerText("no_such_key", "installer"), "no_such_key");
    // Case is ignored, but only the first preferred language counts and it must match whole: "de"
    // in second place fails, and so does "en" against "en-US". An empty list matches nothing.
    EXPECT_TRUE(PlugInFilesModel::IsCurrentLocale("EN", {"en", "de"}));
    EXPECT_FALSE(PlugInFilesModel::IsCurrentLocale("de", {"en", "de"}));
    EXPECT_FALSE(PlugInFilesModel::IsCurrentLocale("en", {"en-US"}));
    EXPECT_FALSE(PlugInFilesModel::IsCurrentLocale("en", {}));
}

} // namespace
} // namespace installer
