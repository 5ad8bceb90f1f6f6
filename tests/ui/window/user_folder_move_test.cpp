// Moving the user folder end to end in the window with its whole interface: Ctrl+K opens the
// preferences, another folder is chosen and copied to, and the settings browser then lists the
// user presets from the new folder.

#include "media/MediaCatalog.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/settings/SettingsManager.h"
#include "tests/ui/window/flow_support.h"
#include "tests/ui/window/modal_support.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace
{

// The user's answers: the new folder in the chooser and "Copy" to the first question.
class MoveAnswers : public UserFolderPrompts
{
public:
    explicit MoveAnswers(QString folder) : folder_(std::move(folder)) {}
    int Ask(QMessageBox::Icon, QString const& text, Buttons const& buttons) override
    {
        asked << text;
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i].first == "Copy")
                return i;
        return -1;
    }
    QString ChooseFolder(QWidget*, QString const&, QString const&) override { return folder_; }
    QStringList asked;

private:
    QString folder_;
};

class UserFolderMove : public flowtest::FacadeFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(RegisterAllMedia()); }
    void SetUp() override
    {
        FacadeFixture::SetUp();
        // The import of the previous version's settings would ask once the window is up.
        Preferences().Write(preferences::userSettingsImported, true);
    }
    void TearDown() override
    {
        PreferencesDialog::SetPrompts(nullptr);
        FacadeFixture::TearDown();
    }

    // A user preset of that name below the product folder of a user folder.
    static void WritePreset(QString const& root, QString const& name)
    {
        QString const filterName = GeneralFilterInstance->GetFilterName();
        ParameterMap map;
        GeneralFilterInstance->filter->SetDefaultParameters(map);
        SetParameter(map, FourCharId("SEca"), QString("Mine"));
        SetParameter(map, FourCharId("SEna"), name);
        SetParameter(map, FourCharId("SEls"), QVariantMap{{GetLocaleName(), name}, {"en-us", name}});
        SetParameter(map, FourCharId("SElc"), QVariantMap{{GetLocaleName(), "Mine"}, {"en-us", "Mine"}});
        QString const path = SettingsManager::SettingFilePath(
            "Mine", name, GeneralFilter::MakeUserSettingsFolder(root), filterName, QString(), false);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(SettingFileXml::WriteToFile(path, map, filterName)) << path.toStdString();
    }
};

TEST_F(UserFolderMove, CtrlKCopyToANewFolderShowsItsPresetsInTheBrowser)
{
    QTemporaryDir newRoot;
    ASSERT_TRUE(newRoot.isValid());
    WritePreset(userRoot.path(), "Carried Over");
    WritePreset(newRoot.path(), "Waiting There");
    auto answers = std::make_shared<MoveAnswers>(newRoot.path());
    PreferencesDialog::SetPrompts(answers);
    // The process-wide catalogue reads this test's folders.
    QFile::remove(SettingsManager::Instance().ManifestPath());
    SettingsManager::Instance().Init();

    flowtest::FlowWindow window;
    window.InitializeUI();
    window.show();
    SettingsScene* scene = window.SettingsBrowser()->Scene();
    scene->showUser();
    SettingsManager& catalogue = SettingsManager::Instance();
    ASSERT_FALSE(catalogue.FindSettingKey("Mine", "Carried Over", true).isEmpty())
        << catalogue.Keys().join(",").toStdString() << " in " << catalogue.UserFolder().toStdString();
    EXPECT_TRUE(catalogue.FindSettingKey("Mine", "Waiting There", true).isEmpty());

    QAction* preferencesAction = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->shortcut() == QKeySequence("Ctrl+K"))
            preferencesAction = action;
    ASSERT_NE(preferencesAction, nullptr);

    // The dialog runs modally: answer it from inside its own event loop, giving up (and closing
    // it) only after many seconds.
    bool answered = false;
    flowtest::AnswerModal<PreferencesDialog>(
        [&] { preferencesAction->trigger(); },
        [&](PreferencesDialog& dialog)
        {
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                if (button->text() == "Change...")
                    button->click();
            answered = dialog.userFolderField->text() == QDir::toNativeSeparators(newRoot.path());
            if (answered)
                dialog.OnOk();
        });

    ASSERT_TRUE(answered);
    EXPECT_EQ(answers->asked, QStringList{"User folder location changed. Copy contents to new location?"});
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), newRoot.path());
    QString const carried = catalogue.FindSettingKey("Mine", "Carried Over", true);
    QString const waiting = catalogue.FindSettingKey("Mine", "Waiting There", true);
    ASSERT_FALSE(carried.isEmpty());
    ASSERT_FALSE(waiting.isEmpty());
    EXPECT_TRUE(catalogue.FilePathForKey(carried).startsWith(newRoot.path()));
    EXPECT_TRUE(catalogue.FilePathForKey(waiting).startsWith(newRoot.path()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene->IsShown(carried) && scene->IsShown(waiting); }, 30000));
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
