// The import of the previous version's settings in the window with its whole interface: once by
// itself after the first start, and from the preferences dialog's "Import"; either way the
// settings browser lists what was imported.

#include "media/MediaCatalog.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingsManager.h"
#include "tests/ui/window/flow_support.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace
{

class WindowSettingsImport : public flowtest::FacadeFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(RegisterAllMedia()); }
    void SetUp() override
    {
        ASSERT_TRUE(dataHome.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        FacadeFixture::SetUp();
        // The process-wide catalogue reads this test's folders.
        QFile::remove(SettingsManager::Instance().ManifestPath());
        SettingsManager::Instance().Init();
    }

    // A whole setting of the previous version below the given base folder.
    static void WritePrevious(QString const& base, QString const& name)
    {
        ParameterMap setting;
        GeneralFilterInstance->filter->SetDefaultParameters(setting);
        setting.insert(ParamId::SEls, QVariantMap{{GetLocaleName(), name}});
        setting.insert(ParamId::SElc, QVariantMap{{GetLocaleName(), "Old"}});
        QString const path = base + "/Quillmoor/Brushfold 3/Brushfold/" + name + ".f1s";
        ASSERT_TRUE(SettingFileXml::WriteToFile(path, setting, "Brushfold")) << path.toStdString();
    }

    // Waits until the browser lists the setting among the user settings.
    static bool Listed(flowtest::FlowWindow& window, QString const& name)
    {
        SettingsScene* scene = window.SettingsBrowser()->Scene();
        return QTest::qWaitFor(
            [&]
            {
                QString const key = SettingsManager::Instance().FindSettingKey(
                    "Old - " + QCoreApplication::translate("QObject", "Upgraded"), name, true);
                return !key.isEmpty() && scene->IsShown(key);
            },
            30000);
    }

    QTemporaryDir dataHome;
};

// Answers the modal windows as they come: "Import" in the preferences dialog (once), OK in the
// report, and then closes the preferences dialog. Keeps each report's text.
class Answers
{
public:
    Answers()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }
    QStringList reports;

private:
    void Answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* preferences = qobject_cast<PreferencesDialog*>(modal))
        {
            if (!reports.isEmpty())
                return preferences->reject();
            if (importClicked_)
                return;
            for (QPushButton* button : preferences->findChildren<QPushButton*>())
                if (button->text() == "Import")
                {
                    // Not from this slot: the import's report runs an event loop of its own.
                    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
                    importClicked_ = true;
                }
            return;
        }
        auto* report = qobject_cast<QDialog*>(modal);
        if (!report)
            return;
        auto* text = report->findChild<QTextEdit*>();
        reports << (text ? text->toPlainText() : QString());
        report->accept();
    }

    QTimer timer_;
    bool importClicked_ = false;
};

TEST_F(WindowSettingsImport, TheFirstStartImportsByItselfFromBothFolders)
{
    WritePrevious(dataHome.path(), "From Home");
    WritePrevious(userRoot.path(), "From Folder");
    ASSERT_FALSE(Preferences().Read(preferences::userSettingsImported));

    Answers answers;
    flowtest::FlowWindow window;
    window.InitializeUI();
    window.show();
    window.SettingsBrowser()->Scene()->showUser();

    EXPECT_TRUE(Listed(window, "From Home"));
    EXPECT_TRUE(Listed(window, "From Folder"));
    ASSERT_EQ(answers.reports.size(), 1);
    EXPECT_TRUE(answers.reports[0].contains("The following settings were automatically upgraded:\n"))
        << answers.reports[0].toStdString();
    EXPECT_TRUE(answers.reports[0].contains("From Folder"));
    EXPECT_TRUE(answers.reports[0].contains("From Home"));
    EXPECT_TRUE(Preferences().Read(preferences::userSettingsImported));
    EXPECT_EQ(UIUsageCounts().value("ImportedSettings"), 2);
}

TEST_F(WindowSettingsImport, ImportInThePreferencesShowsTheSettingsInTheBrowser)
{
    Preferences().Write(preferences::userSettingsImported, true);
    flowtest::FlowWindow window;
    window.InitializeUI();
    window.show();
    window.SettingsBrowser()->Scene()->showUser();
    WritePrevious(dataHome.path(), "Asked For");

    QAction* preferencesAction = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->shortcut() == QKeySequence("Ctrl+K"))
            preferencesAction = action;
    ASSERT_NE(preferencesAction, nullptr);
    Answers answers;
    preferencesAction->trigger();

    ASSERT_EQ(answers.reports.size(), 1);
    EXPECT_TRUE(answers.reports[0].contains("The following settings were upgraded successfully:\n"))
        << answers.reports[0].toStdString();
    EXPECT_TRUE(Listed(window, "Asked For"));
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
