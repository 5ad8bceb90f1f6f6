// The import of the previous version's settings and group presets: which files it reads, where it
// writes them, what its report says in either wording, and that a second run leaves everything
// as the first one wrote it.

#include "app/analytics/UsageRecords.h"
#include "render/application/ApplicationServices.h"
#include "render/application/PreferenceKeys.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingFileXml.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/preferences/PreferencesDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

namespace
{

QString Header(QString const& folder)
{
    return QString("<p style=\"font-size : large;\">Results for folder \"%1\":</p>").arg(folder);
}

QString NothingNew(QString const& folder)
{
    return Header(folder) + "<p style=\"font-size : large;\">No new settings were found.</p>";
}

// The failure and success sections of one folder in the manual or the automatic wording.
QString Results(QString const& folder, QString const& failed, QString const& succeeded, bool manual)
{
    QString const failure = manual ? "The following settings could not be upgraded:"
                                   : "The automated settings upgrader failed on the following settings:";
    QString const success = manual ? "The following settings were upgraded successfully:"
                                   : "The following settings were automatically upgraded:";
    return Header(folder) + "<p style=\"font-size : large;\">" + failure + "</p><br>" + failed + "<br>" +
           Header(folder) + "<p style=\"font-size : large;\">" + success + "</p><br>" + succeeded + "<br>";
}

// Accepts every modal window that opens while it lives and keeps the report it showed, so that a
// report shown where none is expected is seen instead of blocking the test.
class ModalWatcher
{
public:
    ModalWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this]
                         {
                             auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                             if (!dialog)
                                 return;
                             auto* text = dialog->findChild<QTextEdit*>();
                             auto* ok = dialog->findChild<QPushButton*>("OKButton");
                             shown << (text ? text->toHtml() : QString());
                             titles << dialog->windowTitle();
                             minimumWidth = text ? text->minimumWidth() : -1;
                             if (ok)
                                 ok->click();
                             else
                                 dialog->reject();
                         });
        timer_.start();
    }
    QStringList shown;
    QStringList titles;
    int minimumWidth = 0;

private:
    QTimer timer_;
};

class SettingsImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataHome.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        InitProductResources();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        controltest::ClearPreferences();
        UIUsageCounts().clear();
        facade = CreateGeneralFilter(&host, 0);
        ASSERT_NE(facade, nullptr);
        userSettings = GeneralFilterInstance->GetUserSettingsFolder();
    }
    void TearDown() override
    {
        DestroyGeneralFilter(facade);
        controltest::ClearPreferences();
    }

    static void SetImported(bool imported)
    {
        QSettings().setValue(QString(preferences::kFilterDialog) + "/" + preferences::kUserSettingsImported,
                             imported);
    }
    static bool Imported()
    {
        return QSettings()
            .value(QString(preferences::kFilterDialog) + "/" + preferences::kUserSettingsImported)
            .toBool();
    }

    // The previous version's folder of a settings folder name or a preset category.
    QString Previous(QString const& name) const { return dataHome.path() + "/Quillmoor/Brushfold 3/" + name; }

    // A whole setting of the previous version with its name and category in the current language.
    void WriteSetting(QString const& file, QString const& name, QString const& category) const
    {
        ParameterMap setting;
        GeneralFilterInstance->filter->SetDefaultParameters(setting);
        setting.insert(ParamId::SEls, QVariantMap{{"en-us", name}});
        setting.insert(ParamId::SElc, QVariantMap{{"en-us", category}});
        ASSERT_TRUE(SettingFileXml::WriteToFile(Previous("Brushfold") + "/" + file, setting, "Brushfold"));
    }
    // A group preset of the previous version: a few parameters, filed under its category.
    void WritePreset(QString const& category, QString const& file) const
    {
        ParameterMap preset;
        preset.insert(ParamId::SEls, QVariantMap{{"en-us", QFileInfo(file).baseName()}});
        preset.insert(ParamId::SElc, QVariantMap{{"en-us", "Rough"}});
        ASSERT_TRUE(SettingFileXml::WriteToFile(Previous(category) + "/" + file, preset, category));
    }
    static void WriteText(QString const& path, QByteArray const& text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Every file below the user settings folder, relative to it.
    QStringList UserFiles() const
    {
        QStringList files;
        QDir const root(userSettings);
        for (QString const& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (QString const& name : QDir(root.filePath(folder)).entryList(QDir::Files | QDir::Hidden))
                files << folder + "/" + name;
        return files;
    }

    // The preset categories in the order the import reports them (the filter's tests hold the
    // list itself).
    static QStringList Categories() { return GeneralFilterInstance->filter->GetPresetCategories(); }

    QTemporaryDir dataHome;
    testhost::FakeHostAdapter host;
    IGeneralFilter* facade = nullptr;
    QString userSettings;
};

TEST_F(SettingsImport, WithoutAPreviousVersionOnlyTheManualRunReports)
{
    struct Case
    {
        bool alreadyImported;
        QString expected;
    };
    QString everyFolderEmpty = NothingNew("Brushfold");
    for (QString const& category : Categories())
        everyFolderEmpty += NothingNew(category);
    Case const cases[] = {{true, everyFolderEmpty}, {false, QString()}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.alreadyImported ? "manual" : "automatic");
        SetImported(c.alreadyImported);
        ModalWatcher watcher;
        PreferencesDialog dialog;
        QSignalSpy added(&dialog, &PreferencesDialog::newUserSettingsAdded);
        dialog.doUpdate();
        EXPECT_EQ(dialog.LastImportReport(), c.expected);
        // The report is shown exactly when there is one.
        ASSERT_EQ(watcher.shown.size(), c.expected.isEmpty() ? 0 : 1);
        if (!c.expected.isEmpty())
        {
            EXPECT_EQ(watcher.titles[0], GetProductName());
            EXPECT_EQ(watcher.minimumWidth, 450);
            EXPECT_TRUE(watcher.shown[0].contains("No new settings were found."));
        }
        EXPECT_EQ(added.count(), 0);
        EXPECT_TRUE(Imported());
        EXPECT_EQ(UserFiles(), QStringList());
        EXPECT_EQ(UIUsageCounts().value("ImportedSettings"), 0);
    }
}

TEST_F(SettingsImport, GoodAndUnreadableFilesInEitherWording)
{
    // Name order: the unreadable one first, then the good one, then a second setting with the
    // same name and category, which finds the first one's file and is skipped.
    WriteText(Previous("Brushfold") + "/bad<i>.f1s", "<setting><param keyid=\"x\">1</param>");
    WriteSetting("good.v2.F1S", "Old Name", "Mine");
    WriteSetting("good_same.f1s", "Old Name", "Mine");
    // Neither hidden files, nor other extensions, nor sub-folders are read.
    WriteSetting(".hidden.f1s", "Hidden", "Mine");
    WriteSetting("notes.txt", "Notes", "Mine");
    WriteSetting("sub/deep.f1s", "Deep", "Mine");
    WritePreset("Canvas", "Rough.Paper.f1s");
    WriteText(Previous("Canvas") + "/torn.f1s", "not a setting");
    WritePreset("Watercolor-LayerEffect", "Bleed.F1S");

    struct Case
    {
        bool manual;
    };
    for (Case const c : {Case{false}, Case{true}})
    {
        SCOPED_TRACE(c.manual ? "manual" : "automatic");
        QDir(userSettings).removeRecursively();
        QDir().mkpath(userSettings);
        UIUsageCounts().clear();
        SetImported(c.manual);

        ModalWatcher watcher;
        PreferencesDialog dialog;
        QSignalSpy added(&dialog, &PreferencesDialog::newUserSettingsAdded);
        dialog.doUpdate();

        QString expected = Results("Brushfold", " bad&lt;i&gt;<br>", " good<br>", c.manual);
        for (QString const& category : Categories())
        {
            if (category == "Canvas")
                expected += Results(category, " torn<br>", " Rough<br>", c.manual);
            else if (category == "Watercolor-LayerEffect")
                expected += Header(category) +
                            (c.manual ? "<p style=\"font-size : large;\">The following settings were "
                                        "upgraded successfully:</p><br> Bleed<br><br>"
                                      : "<p style=\"font-size : large;\">The following settings were "
                                        "automatically upgraded:</p><br> Bleed<br><br>");
            else if (c.manual)
                expected += NothingNew(category);
        }
        EXPECT_EQ(dialog.LastImportReport(), expected);
        EXPECT_EQ(watcher.shown.size(), 1);
        EXPECT_EQ(added.count(), 1);
        EXPECT_TRUE(Imported());
        // The read failure counts, the skipped duplicate does not, presets never do.
        EXPECT_EQ(UIUsageCounts().value("ImportedSettings"), 2);

        QStringList const written = {"Brushfold/Mine - Upgraded__Old Name.f1s", "Canvas/Rough.Paper.f1s",
                                     "Watercolor-LayerEffect/Bleed.F1S"};
        QStringList files = UserFiles();
        files.sort();
        EXPECT_EQ(files, written);
        QString name, category, description;
        EXPECT_TRUE(SettingFileXml::ReadInfoFromFile(userSettings + "/" + written[0], "Brushfold", name,
                                                     category, description));
        EXPECT_EQ(name, "Old Name");
        EXPECT_EQ(category, "Mine - Upgraded");
        EXPECT_TRUE(SettingFileXml::ReadInfoFromFile(userSettings + "/" + written[1], "Canvas", name,
                                                     category, description));
        EXPECT_FALSE(SettingFileXml::ReadInfoFromFile(userSettings + "/" + written[1], "Brushfold", name,
                                                      category, description));

        // A second run skips what the first wrote: nothing new, nothing counted, nothing emitted.
        QFile::remove(Previous("Brushfold") + "/bad<i>.f1s");
        QFile::remove(Previous("Canvas") + "/torn.f1s");
        QByteArray const before = [&]
        {
            QFile file(userSettings + "/" + written[0]);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        WriteSetting("good.v2.F1S", "Old Name", "Changed Meanwhile");
        dialog.doUpdate();
        QString everyFolderEmpty = NothingNew("Brushfold");
        for (QString const& category : Categories())
            everyFolderEmpty += NothingNew(category);
        // The changed setting is new: it is the only one written.
        EXPECT_EQ(dialog.LastImportReport(),
                  Header("Brushfold") +
                      "<p style=\"font-size : large;\">The following settings were upgraded "
                      "successfully:</p><br> good<br><br>" +
                      everyFolderEmpty.mid(NothingNew("Brushfold").size()));
        EXPECT_EQ(UIUsageCounts().value("ImportedSettings"), 3);
        EXPECT_EQ(added.count(), 2);
        QFile kept(userSettings + "/" + written[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), before);

        dialog.doUpdate();
        EXPECT_EQ(dialog.LastImportReport(), everyFolderEmpty);
        EXPECT_EQ(UIUsageCounts().value("ImportedSettings"), 3);
        EXPECT_EQ(added.count(), 2);

        // Back to the fixtures of the next case.
        WriteText(Previous("Brushfold") + "/bad<i>.f1s", "<setting><param keyid=\"x\">1</param>");
        WriteText(Previous("Canvas") + "/torn.f1s", "not a setting");
        QFile::remove(Previous("Brushfold") + "/good.v2.F1S");
        WriteSetting("good.v2.F1S", "Old Name", "Mine");
    }
}

TEST_F(SettingsImport, SettingsWithoutTheCurrentLanguageKeepTheirNames)
{
    // The settings carry en-us texts only: in any other language the import must still file each
    // under the name and category the user sees, not all under one empty name.
    WriteSetting("first.f1s", "Old Name", "Mine");
    WriteSetting("second.f1s", "Other Name", "Theirs");
    struct Case
    {
        char const* description;
        QLocale locale;
    };
    Case const cases[] = {{"en-us", QLocale(QLocale::English, QLocale::UnitedStates)},
                          {"C", QLocale::c()},
                          {"de_DE", QLocale(QLocale::German, QLocale::Germany)}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.description);
        QLocale::setDefault(c.locale);
        QDir(userSettings).removeRecursively();
        QDir().mkpath(userSettings);
        SetImported(true);
        ModalWatcher watcher;
        PreferencesDialog dialog;
        dialog.doUpdate();

        QStringList const written = {"Brushfold/Mine - Upgraded__Old Name.f1s",
                                     "Brushfold/Theirs - Upgraded__Other Name.f1s"};
        QStringList files = UserFiles();
        files.sort();
        EXPECT_EQ(files, written);
        EXPECT_TRUE(dialog.LastImportReport().startsWith(
            Header("Brushfold") + "<p style=\"font-size : large;\">The following settings were upgraded "
                                  "successfully:</p><br> first<br> second<br><br>"))
            << dialog.LastImportReport().toStdString();
        // Read back in the same language, each shows its own name under the marked category.
        QString const names[] = {"Old Name", "Other Name"};
        QString const categories[] = {"Mine - Upgraded", "Theirs - Upgraded"};
        for (int i = 0; i < written.size(); ++i)
        {
            QString name, category, description;
            EXPECT_TRUE(SettingFileXml::ReadInfoFromFile(userSettings + "/" + written[i], "Brushfold", name,
                                                         category, description));
            EXPECT_EQ(name, names[i]);
            EXPECT_EQ(category, categories[i]);
        }
    }
}

TEST_F(SettingsImport, TheReportOfOneFolder)
{
    struct Case
    {
        QString succeeded;
        QString failed;
        bool alreadyImported;
        QString expected;
    };
    QString const automaticSuccess = "<p style=\"font-size : large;\">The following settings were "
                                     "automatically upgraded:</p><br> a<br><br>";
    QString const manualFailure =
        "<p style=\"font-size : large;\">The following settings could not be upgraded:</p><br> b<br><br>";
    Case const cases[] = {
        {"", "", false, ""},
        {"", "", true, NothingNew("F")},
        {" a<br>", "", false, Header("F") + automaticSuccess},
        // Failures alone: a manual run still says that nothing new was found.
        {"", " b<br>", true, Header("F") + manualFailure + NothingNew("F")},
        {"", " b<br>", false,
         Header("F") +
             "<p style=\"font-size : large;\">The automated settings upgrader failed on the following "
             "settings:</p><br> b<br><br>"},
        {" a<br>", " b<br>", true, Results("F", " b<br>", " a<br>", true)},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE((c.succeeded + "|" + c.failed + "|" + (c.alreadyImported ? "manual" : "automatic"))
                         .toStdString());
        QString report = "before";
        PreferencesDialog::ImportReportHtml(report, "F", c.succeeded, c.failed, c.alreadyImported);
        EXPECT_EQ(report, "before" + c.expected);
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
