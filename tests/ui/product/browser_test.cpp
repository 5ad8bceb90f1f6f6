// The presets browser of the real program, started as brushfold4 starts (the standalone
// application on a photograph, the product dialog as its main window) over the factory tree the
// build writes, in a private home. Driven with clicks and typing where a user would click and
// type: the browser lists every factory setting in its category; the thumbnails in view arrive
// rendered; the search field filters; a click on a thumbnail loads its setting into the controls
// with one undo step and the title follows; "Create a new preset" saves a user preset that the
// User view shows, and Delete removes it from disk and browser.

#include "app/application/StandaloneHostApplication.h"
#include "media/MediaCatalog.h"
#include "render/application/PreferenceKeys.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/CommandLine.h"
#include "tests/ui/settings/GroupTestSupport.h"
#include "tests/ui/window/modal_support.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/SliderControl.h"
#include "ui/product/BrushfoldDialog.h"
#include "ui/product/DialogFactory.h"
#include "ui/settings/CategoryObject.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/LineEditWithButton.h"
#include "ui/settings/SettingThumbnail.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/settings/ThumbnailFactory.h"
#include "ui/window/ParameterFlow.h"
#include "ui/window/ShownSetting.h"

#include <QApplication>
#include <QDirIterator>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

using namespace ParamId;

/// Generous: the first thumbnails wait for the preview's first pass of the real media.
constexpr int kWaitMs = 60000;

bool WaitFor(std::function<bool()> const& condition)
{
    return QTest::qWaitFor(condition, kWaitMs);
}

/// A factory setting as its file describes it.
struct FactoryFile
{
    QString category;
    QString name;
    QString description;
    int medium = 0;
};

class ProgramBrowser : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        home = new QTemporaryDir;
        ASSERT_TRUE(home->isValid());
        QDir const base(home->path());
        for (char const* sub : {"config", "data", "cache"})
            ASSERT_TRUE(base.mkpath(QLatin1String(sub)));
        // Nothing of the account's own settings, presets or caches is read or written.
        qputenv("HOME", QFile::encodeName(base.absolutePath()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base.absoluteFilePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(base.absoluteFilePath("data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(base.absoluteFilePath("cache")));
        qputenv("BRUSHFOLD_APP_DATA", BRUSHFOLD_FACTORY_SETTINGS_DIR);
        apptest::RedirectSettings();
        ASSERT_TRUE(QFileInfo(QStringLiteral(BRUSHFOLD_FACTORY_SETTINGS_DIR "/Brushfold")).isDir())
            << "the build writes the factory tree first";

        RegisterBrushfoldDialogFactory();
        ASSERT_TRUE(RegisterAllMedia());
        arguments = new testapp::CommandLine({QStringLiteral(BRUSHFOLD_TEST_DATA_DIR "/chelsea.jpg")});
        StandaloneHostApplication::Services services = StandaloneHostApplication::DefaultServices();
        // A message box of the program would wait for a click that never comes.
        services.criticalBox = [](QString const& text) { reports << text; };
        application = new StandaloneHostApplication(arguments->argc, arguments->argv(), services);
        // A first run asks about usage reports and an earlier version's settings: both answered.
        Preferences preferences;
        preferences.Write(preferences::analyticsEnabled, false);
        preferences.Write(preferences::userSettingsImported, true);

        ASSERT_TRUE(WaitFor([] { return qobject_cast<BrushfoldDialog*>(application->GetMainWindow()); }))
            << reports.join("; ").toStdString();
        window = qobject_cast<BrushfoldDialog*>(application->GetMainWindow());
        window->showNormal();
        window->resize(1600, 1000);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(WaitFor([] { return window->SettingsBrowser()->Scene()->Count() > 0; }));
    }

    static void TearDownTestSuite()
    {
        ThumbnailFactory::Instance().AbortAll();
        delete application;
        application = nullptr;
        window = nullptr;
        delete arguments;
        arguments = nullptr;
        delete home;
        home = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(window, nullptr);
        panel = window->SettingsBrowser();
        ASSERT_NE(panel, nullptr);
        scene = panel->Scene();
        catalogue = panel->Manager();
        view = panel->View();
        // Every test starts from all settings with no search, as a fresh start shows them, once
        // the groups that this opens or closes stand still.
        panel->ResetFilters();
        ASSERT_TRUE(WaitFor([this] { return Settled(); }));
    }

    void TearDown() override
    {
        EXPECT_TRUE(reports.isEmpty()) << reports.join("; ").toStdString();
        reports.clear();
    }

    /// The factory settings as the files of the tree describe them, by path.
    static QMap<QString, FactoryFile> FactoryFiles()
    {
        QMap<QString, FactoryFile> files;
        QDirIterator it(QStringLiteral(BRUSHFOLD_FACTORY_SETTINGS_DIR "/Brushfold"), {"*.f1s"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            QString const path = it.next();
            ParameterMap map;
            EXPECT_TRUE(SettingFileXml::ReadParametersFromFile(path, map)) << path.toStdString();
            FactoryFile file;
            file.category = GetStringParameter(map, SEca);
            file.name = GetStringParameter(map, SEna);
            file.description = GetStringParameter(map, SEde);
            file.medium = GetIntParameter(map, FiMO);
            files.insert(path, file);
        }
        return files;
    }

    static QString Key(FactoryFile const& file, bool user = false)
    {
        return window->SettingsBrowser()->Manager()->FindSettingKey(file.category, file.name, user);
    }

    CategoryObject* GroupOf(QString const& key) const { return scene->items.value(key).first; }

    /// No group opens or closes: the thumbnails stay where they are drawn.
    bool Settled() const
    {
        return std::all_of(scene->categories.begin(), scene->categories.end(),
                           [](CategoryObject const* group)
                           { return group->toggleDirection == 0 && !group->RunningAnimation(); });
    }

    /// A point of an item on the view's viewport once the groups stand still, scrolled into view
    /// first: where the user sees it.
    QPoint OnViewport(QGraphicsItem* item, QPointF const& inItem)
    {
        EXPECT_TRUE(WaitFor([this] { return Settled(); }));
        view->ensureVisible(item, 0, 0);
        QCoreApplication::processEvents();
        return view->mapFromScene(item->mapToScene(inItem));
    }

    /// The pointer over the point, then a left click there, as the window system delivers them.
    void ClickOnViewport(QPoint const& point)
    {
        QWidget* viewport = view->viewport();
        QTest::mouseMove(window->windowHandle(), viewport->mapTo(window, point));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
    }

    /// Opens a collapsed group with a click on its header and waits until it stands open.
    void ExpandByClick(CategoryObject* group)
    {
        ASSERT_TRUE(group->isCollapsed());
        QGraphicsItem* title = group->titleItem;
        ClickOnViewport(OnViewport(title, title->boundingRect().center()));
        ASSERT_TRUE(WaitFor([&] { return group->thumbScale() == 1.0 && Settled(); }))
            << group->name.toStdString();
    }

    /// The shown thumbnails of open groups that lie in the view's visible area.
    QList<SettingThumbnail*> ThumbnailsInView() const
    {
        QRectF const area = view->mapToScene(view->viewport()->rect()).boundingRect();
        QList<SettingThumbnail*> inView;
        for (QString const& key : scene->KeysInDisplayOrder())
        {
            SettingThumbnail* thumbnail = scene->ThumbnailItem(key);
            CategoryObject* group = GroupOf(key);
            if (thumbnail && group && thumbnail->isVisible() && group->thumbScale() == 1.0 &&
                area.intersects(thumbnail->sceneBoundingRect()))
                inView << thumbnail;
        }
        return inView;
    }

    static bool Rendered(SettingThumbnail const* thumbnail)
    {
        return !thumbnail->awaitingThumbnail && !thumbnail->spinner && !thumbnail->pixmap().isNull();
    }

    QSet<QString> ShownKeys() const { return settingstest::ShownKeys(*scene); }

    static QTemporaryDir* home;
    static testapp::CommandLine* arguments;
    static StandaloneHostApplication* application;
    static BrushfoldDialog* window;
    static QStringList reports;

    SettingsWidget* panel = nullptr;
    SettingsScene* scene = nullptr;
    SettingsManager* catalogue = nullptr;
    QGraphicsView* view = nullptr;
};

QTemporaryDir* ProgramBrowser::home = nullptr;
testapp::CommandLine* ProgramBrowser::arguments = nullptr;
StandaloneHostApplication* ProgramBrowser::application = nullptr;
BrushfoldDialog* ProgramBrowser::window = nullptr;
QStringList ProgramBrowser::reports;

TEST_F(ProgramBrowser, EveryFactorySettingHasOneThumbnailInItsCategory)
{
    QMap<QString, FactoryFile> const files = FactoryFiles();
    ASSERT_GT(files.size(), 8);
    QSet<QString> expectedKeys;
    QSet<QString> categories;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
    {
        SCOPED_TRACE(it.key().toStdString());
        QString const key = Key(it.value());
        ASSERT_TRUE(key.startsWith('>')) << key.toStdString();
        expectedKeys << key;
        categories << it.value().category;
        SettingThumbnail* thumbnail = scene->ThumbnailItem(key);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->name, it.value().name);
        ASSERT_NE(GroupOf(key), nullptr);
        EXPECT_EQ(GroupOf(key)->name, it.value().category);
        EXPECT_EQ(scene->SettingData(key, FiMO).toInt(), it.value().medium);
    }
    // Nothing else: a fresh home has no user or recent settings, and no file shows twice.
    QStringList const keys = scene->KeysInDisplayOrder();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), expectedKeys);
    EXPECT_EQ(keys.size(), files.size());
    QSet<QString> groups;
    for (CategoryObject* group : scene->categories)
        groups << group->name;
    EXPECT_EQ(groups, categories);
    EXPECT_TRUE(panel->allButton->isChecked());
}

TEST_F(ProgramBrowser, TheThumbnailsInViewArriveRenderedAndDifferFromThePlaceholderAndBetweenMedia)
{
    // The open category whose settings use the most media.
    QMap<QString, QSet<int>> mediaOfCategory;
    for (FactoryFile const& file : FactoryFiles())
        mediaOfCategory[file.category] << file.medium;
    QString category;
    for (auto it = mediaOfCategory.cbegin(); it != mediaOfCategory.cend(); ++it)
        if (category.isEmpty() || it.value().size() > mediaOfCategory.value(category).size())
            category = it.key();
    ASSERT_GE(mediaOfCategory.value(category).size(), 2);
    CategoryObject* group = scene->Category(category);
    ASSERT_NE(group, nullptr);
    if (group->isCollapsed())
        ExpandByClick(group);
    QList<SettingThumbnail*> inView;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            inView = ThumbnailsInView();
            return !inView.isEmpty() && std::all_of(inView.begin(), inView.end(), &Rendered);
        }))
        << inView.size() << " in view";

    QImage const placeholder = ThumbnailFactory::Instance().GetPlaceholder().toImage();
    ASSERT_FALSE(placeholder.isNull());
    QList<QPair<int, QImage>> pictures;
    for (SettingThumbnail* thumbnail : inView)
    {
        SCOPED_TRACE(thumbnail->name.toStdString());
        QImage const picture = thumbnail->pixmap().toImage().convertToFormat(placeholder.format());
        EXPECT_EQ(picture.size(), thumbnail->WantedPixelSize());
        EXPECT_TRUE(picture != placeholder) << "still the placeholder";
        pictures.append({thumbnail->data(FiMO).toInt(), picture});
    }
    int comparedMedia = 0;
    for (int i = 0; i < pictures.size(); ++i)
        for (int j = i + 1; j < pictures.size(); ++j)
            if (pictures[i].first != pictures[j].first)
            {
                ++comparedMedia;
                EXPECT_TRUE(pictures[i].second != pictures[j].second) << i << " and " << j << " look alike";
            }
    EXPECT_GT(comparedMedia, 0) << "the thumbnails in view were all of one medium";
}

TEST_F(ProgramBrowser, TypingInTheSearchFieldShowsOnlyTheMatchingSettings)
{
    QMap<QString, FactoryFile> const files = FactoryFiles();
    LineEditWithButton* search = panel->searchField;
    ASSERT_NE(search, nullptr);
    QTest::mouseClick(search, Qt::LeftButton);
    for (QString const& term : {QStringLiteral("Soft"), QStringLiteral("dots")})
    {
        SCOPED_TRACE(term.toStdString());
        search->selectAll();
        QTest::keyClicks(search, term);
        ASSERT_EQ(search->text(), term);
        // A word of the category, the name or the description begins with the term.
        QRegularExpression const word(QStringLiteral("(^|[^\\p{L}\\p{N}])") +
                                          QRegularExpression::escape(term),
                                      QRegularExpression::CaseInsensitiveOption);
        QSet<QString> expected;
        for (FactoryFile const& file : files)
            if (word.match(file.category + ' ' + file.name + ' ' + file.description).hasMatch())
                expected << Key(file);
        ASSERT_FALSE(expected.isEmpty());
        ASSERT_LT(expected.size(), files.size());
        EXPECT_EQ(ShownKeys(), expected);
        // The groups of the matches open; those without a match are gone.
        for (CategoryObject* group : scene->categories)
        {
            bool const matched = std::any_of(expected.begin(), expected.end(),
                                             [&](QString const& key) { return GroupOf(key) == group; });
            EXPECT_EQ(group->isVisible(), matched) << group->name.toStdString();
            if (matched)
            {
                EXPECT_TRUE(WaitFor([&] { return group->thumbScale() == 1.0; })) << group->name.toStdString();
            }
        }
    }
    // The search's own clear button brings every setting back.
    QTest::mouseClick(search->ClearButton(), Qt::LeftButton);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(ShownKeys().size(), files.size());
}

TEST_F(ProgramBrowser, ClickingAThumbnailLoadsItsSettingWithOneUndoStepAndTheTitleFollows)
{
    ParameterMap const before = GeneralFilterInstance->currentParameters;
    int const mediumBefore = GetIntParameter(before, FiMO);
    int const brightnessBefore = GetIntParameter(before, CObb);
    QString const titleBefore = window->windowTitle();
    // A factory setting of another medium and brightness than the current parameters.
    QString key;
    QMap<QString, FactoryFile> const files = FactoryFiles();
    ParameterMap setting;
    for (auto it = files.cbegin(); it != files.cend() && key.isEmpty(); ++it)
    {
        ParameterMap map;
        ASSERT_TRUE(SettingFileXml::ReadParametersFromFile(it.key(), map));
        if (it.value().medium != mediumBefore && map.contains(CObb) &&
            GetIntParameter(map, CObb) != brightnessBefore)
        {
            key = Key(it.value());
            setting = map;
        }
    }
    ASSERT_FALSE(key.isEmpty()) << "no factory setting differs from the current parameters";
    SettingThumbnail* thumbnail = scene->ThumbnailItem(key);
    ASSERT_NE(thumbnail, nullptr);
    CategoryObject* group = GroupOf(key);
    if (group->isCollapsed())
        ExpandByClick(group);
    int const stepsBefore = window->Flow().History().Snapshots().size();

    ClickOnViewport(OnViewport(thumbnail, thumbnail->boundingRect().center()));
    QStringList off;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            off = ShownSettingDisagreements(*window, *catalogue, key);
            return off.isEmpty();
        }))
        << off.join("; ").toStdString();
    EXPECT_NE(window->windowTitle(), titleBefore);
    EXPECT_TRUE(window->windowTitle().contains(thumbnail->name)) << window->windowTitle().toStdString();

    // The controls show the setting's values.
    ParameterMap const& current = GeneralFilterInstance->currentParameters;
    EXPECT_EQ(GetIntParameter(current, FiMO), GetIntParameter(setting, FiMO));
    QList<ParameterControl*> const brightness = window->ControlsForKey(CObb);
    ASSERT_FALSE(brightness.isEmpty());
    for (ParameterControl* control : brightness)
    {
        if (auto* slider = qobject_cast<SliderControl*>(control))
        {
            EXPECT_EQ(slider->Value(), GetIntParameter(setting, CObb));
        }
    }
    for (ParameterControl* control : window->ControlsForKey(FiMO))
    {
        if (auto* list = qobject_cast<ListBoxControl*>(control))
        {
            EXPECT_EQ(list->ComboBox()->currentData().toInt(), GetIntParameter(setting, FiMO));
        }
    }

    // One click, one undo step; undoing it brings the earlier values back.
    EXPECT_EQ(window->Flow().History().Snapshots().size(), stepsBefore + 1);
    window->Undo();
    EXPECT_EQ(GetIntParameter(GeneralFilterInstance->currentParameters, FiMO), mediumBefore);
    EXPECT_EQ(GetIntParameter(GeneralFilterInstance->currentParameters, CObb), brightnessBefore);
    for (ParameterControl* control : window->ControlsForKey(CObb))
    {
        if (auto* slider = qobject_cast<SliderControl*>(control))
        {
            EXPECT_EQ(slider->Value(), brightnessBefore);
        }
    }
}

TEST_F(ProgramBrowser, ANewPresetIsSavedShownInTheUserViewAndDeletedFromDiskAndBrowser)
{
    QString const category = QStringLiteral("Cats");
    QString const name = QStringLiteral("Whiskers");
    ASSERT_TRUE(Key({category, name, {}, 0}, true).isEmpty());
    ASSERT_EQ(panel->newButton->toolTip(), QStringLiteral("Create a new preset"));

    // The properties dialog, filled in as a user does: a new category, the name typed over the
    // proposal, then OK.
    int dialogs = 0;
    flowtest::AnswerModal<EditSettingsDlg>([&] { QTest::mouseClick(panel->newButton, Qt::LeftButton); },
                                           [&](EditSettingsDlg& dialog)
                                           {
                                               ++dialogs;
                                               QTest::mouseClick(dialog.newRadio, Qt::LeftButton);
                                               dialog.newCategoryEdit->selectAll();
                                               QTest::keyClicks(dialog.newCategoryEdit, category);
                                               dialog.nameEdit->selectAll();
                                               QTest::keyClicks(dialog.nameEdit, name);
                                               QTest::mouseClick(dialog.findChild<QPushButton*>("OKButton"),
                                                                 Qt::LeftButton);
                                           });
    EXPECT_EQ(dialogs, 1);
    QString const key = Key({category, name, {}, 0}, true);
    ASSERT_TRUE(key.startsWith('<')) << key.toStdString();
    QString const path = catalogue->FilePathForKey(key);
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(path.startsWith(QDir(home->path()).absolutePath())) << path.toStdString();
    ParameterMap saved;
    ASSERT_TRUE(SettingFileXml::ReadParametersFromFile(path, saved));
    EXPECT_EQ(GetStringParameter(saved, SEna), name);
    EXPECT_EQ(GetStringParameter(saved, SEca), category);

    // The User view shows it, and only user settings.
    QTest::mouseClick(panel->userButton, Qt::LeftButton);
    EXPECT_TRUE(panel->userButton->isChecked());
    EXPECT_EQ(ShownKeys(), QSet<QString>{key});
    SettingThumbnail* thumbnail = scene->ThumbnailItem(key);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(GroupOf(key)->name, category);

    // Selected, a user preset can be deleted: the question answered Yes.
    if (scene->SelectedKey() != key)
    {
        ClickOnViewport(OnViewport(thumbnail, thumbnail->boundingRect().center()));
        ASSERT_TRUE(WaitFor([&] { return scene->SelectedKey() == key; }));
    }
    ASSERT_TRUE(WaitFor([&] { return panel->deleteButton->isVisible(); }));
    QString question;
    flowtest::AnswerModal<QMessageBox>([&] { QTest::mouseClick(panel->deleteButton, Qt::LeftButton); },
                                       [&](QMessageBox& box)
                                       {
                                           question = box.text();
                                           QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton);
                                       });
    EXPECT_TRUE(question.contains(name)) << question.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !QFileInfo::exists(path); })) << path.toStdString();
    EXPECT_TRUE(WaitFor([&] { return scene->ThumbnailItem(key) == nullptr; }));
    EXPECT_FALSE(scene->KeysInDisplayOrder().contains(key));
    EXPECT_EQ(catalogue->Entry(key), nullptr);
    EXPECT_TRUE(ShownKeys().isEmpty());
}

} // namespace
