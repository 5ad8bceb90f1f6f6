// The recent history end to end in the standalone window with its whole interface: OK after a
// render records one recent setting, which the settings browser's recent view lists; Cancel
// records none.

#include "media/MediaCatalog.h"
#include "render/application/PreferenceKeys.h"
#include "render/application/Preferences.h"
#include "render/settings/SettingsManager.h"
#include "tests/app/AppTestSupport.h"
#include "tests/ui/window/flow_support.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace
{

class RecentHistoryTest : public flowtest::FacadeFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(RegisterAllMedia()); }

    void SetUp() override
    {
        FacadeFixture::SetUp();
        // The import of the previous version's settings would ask once the window is up.
        Preferences().Write(preferences::userSettingsImported, true);
    }

    /// The recent settings of the catalogue that the window's browser and its OK share.
    static QStringList RecentKeys()
    {
        SettingsManager const& catalogue = SettingsManager::Instance();
        QStringList keys;
        for (QString const& key : catalogue.Keys())
        {
            if (catalogue.Entry(key)->recent)
                keys << key;
        }
        return keys;
    }
};

TEST_F(RecentHistoryTest, OkAfterARenderRecordsOneRecentSettingTheBrowserListsAndCancelNone)
{
    QTemporaryDir sources;
    QTemporaryDir output;
    ASSERT_TRUE(sources.isValid() && output.isValid());
    QString const picture = sources.path() + "/a.jpg";
    apptest::WritePicture(picture, 40, 30, 8, true);
    host.AddImage(10, picture, Current());
    // The process-wide catalogue follows this test's user folder.
    SettingsManager::Instance().ReloadUserSettings();
    ASSERT_TRUE(RecentKeys().isEmpty());

    {
        flowtest::FlowWindow window;
        window.InitializeUI();
        window.show();
        window.OnCancel();
        QCoreApplication::processEvents();
        EXPECT_EQ(window.CloseResult(), 1);
    }
    EXPECT_TRUE(RecentKeys().isEmpty());
    EXPECT_FALSE(HasRecentSetting());

    flowtest::FlowWindow window;
    window.InitializeUI();
    window.services->saveChoice.accepted = true;
    window.services->saveChoice.folder = output.path();
    window.services->saveChoice.suffix = QStringLiteral("-painted");
    window.services->saveChoice.allImages = true;
    window.show();
    window.OnOk();

    ASSERT_TRUE(window.services->renderErrors.isEmpty())
        << window.services->renderErrors.join("\n").toStdString();
    ASSERT_EQ(QDir(output.path()).entryList(QDir::Files), QStringList{"a-painted.jpg"});
    QStringList const recent = RecentKeys();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_TRUE(
        SettingsManager::Instance().Entry(recent[0])->description.contains("\n\nUsed on file: " + picture))
        << SettingsManager::Instance().Entry(recent[0])->description.toStdString();
    EXPECT_TRUE(QFileInfo::exists(SettingsManager::Instance().FilePathForKey(recent[0])));

    SettingsScene* scene = window.SettingsBrowser()->Scene();
    scene->showRecent();
    QStringList shown;
    for (QString const& key : scene->KeysInDisplayOrder())
    {
        if (scene->IsShown(key))
            shown << key;
    }
    EXPECT_EQ(shown, recent);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
