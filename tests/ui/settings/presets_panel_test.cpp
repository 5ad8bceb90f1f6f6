// The presets panel over an empty catalogue of its own: its size hint and remembered width, the
// grip's drag limits, the columns button, the delete button that gives way without moving its
// neighbours, the reset button, the filter buttons that follow the scene's view mode, the
// hidden medium combo and the collapse button that folds every group. Each test starts with empty
// preferences and usage counts.

#include "app/analytics/UsageRecords.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingsManager.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/settings/GroupTestSupport.h"
#include "ui/settings/CategoryObject.h"
#include "ui/settings/LineEditWithButton.h"
#include "ui/settings/ResizeHandler.h"
#include "ui/settings/SettingsCategoryHelper.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <optional>

namespace
{

// The tests write these preference keys before building a panel and read them back afterwards, so
// they must match the panel's own spelling exactly.
QString const kWidthKey = QStringLiteral("FilterDialog/SettingsWidgetWidth");
QString const kColumnsKey = QStringLiteral("FilterDialog/PresetNumberColumns");
// The tooltip names the count a click would switch to, not the one in use: with two columns shown
// it reads kThree.
QString const kThree = QStringLiteral("Show thumbnails in three columns");
QString const kTwo = QStringLiteral("Show thumbnails in two columns");

class PresetsPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controltest::ClearPreferences();
        UIUsageCounts().clear();
    }
    // The test body's panels are already destroyed here, and each stored its width on the way out.
    // Clearing now removes that entry before another test can see it.
    void TearDown() override
    {
        UIUsageCounts().clear();
        controltest::ClearPreferences();
    }

    std::unique_ptr<SettingsWidget> MakePanel(QWidget* parent = nullptr)
    {
        // The panel gets a plain pointer to the fixture's manager, which outlives any panel local
        // to a test. If a parent is given, the returned pointer must be released before the parent
        // is destroyed, or both would delete the panel.
        return std::make_unique<SettingsWidget>(parent, &manager);
    }

    /// The names of the checked filter buttons.
    static QStringList Checked(SettingsWidget const& panel)
    {
        // Names follow the fixed order All, Favorites, User, Recent. The list is empty when no
        // button is checked, as happens while a single medium is shown.
        QStringList names;
        for (QPushButton* button :
             {panel.allButton, panel.favoritesButton, panel.userButton, panel.recentButton})
            if (button->isChecked())
                names << button->text();
        return names;
    }

    QTemporaryDir factory;
    QTemporaryDir user;
    // Declared after the two folders because its callbacks read them through `this`: members are
    // built in order and destroyed in reverse, so the folders exist for the manager's whole life.
    SettingsManager manager{[this] { return factory.path(); }, [this] { return user.path(); }};
};

TEST_F(PresetsPanel, TheSizeHintIsTheStoredWidthAtLeast100AndAQuarterOfTheFirstScreen)
{
    struct Case
    {
        char const* name;
        std::optional<int> stored;
        int width;
    };
    // With nothing stored the width is 400. A stored width is used as it is from 100 upwards, so
    // 60 becomes 100 while 730 has no upper limit here.
    Case const cases[] = {
        {"nothing stored", std::nullopt, 400},
        {"a width under 100", 60, 100},
        {"exactly 100", 100, 100},
        {"a wide panel", 730, 730},
    };
    QScreen const* screen = QGuiApplication::screens().value(0);
    ASSERT_NE(screen, nullptr);
    // The height comes from the screen's width, not its height: a screen 1920 wide gives 480.
    int const height = screen->geometry().width() / 4;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The previous case's panel stored its own width when it was destroyed, which would
        // otherwise count as a stored value in this case.
        controltest::ClearPreferences();
        if (c.stored)
            QSettings().setValue(kWidthKey, *c.stored);
        auto panel = MakePanel();
        EXPECT_EQ(panel->sizeHint(), QSize(c.width, height));
        EXPECT_EQ(panel->minimumWidth(), 100);
    }
}

TEST_F(PresetsPanel, TheWidthIsStoredWhenThePanelGoes)
{
    // A different width is stored first, so reading 333 afterwards proves that the old value was
    // overwritten.
    QSettings().setValue(kWidthKey, 500);
    {
        // The inner block destroys the panel before the preference is read; the width is written
        // at that point.
        auto panel = MakePanel();
        panel->resize(333, 600);
    }
    EXPECT_EQ(QSettings().value(kWidthKey).toInt(), 333);
}

TEST_F(PresetsPanel, DraggingTheGripKeepsTheWidthBetween400AndTheWindowsMaximum)
{
    struct Case
    {
        char const* name;
        int start;
        int dx;
        // The value returned by the maximum-width provider; without one, no provider is installed
        // at all.
        std::optional<int> windowMaximum;
        int width;
    };
    // The new width is the start plus dx, held within limits. 450 - 100 = 350 is raised to 400,
    // and 450 + 400 = 850 is cut to 700. With no provider the current width is the upper limit, so
    // 450 + 120 stays 450 while 600 - 100 = 500 goes through.
    Case const cases[] = {
        {"450 dragged left by 100 stops at 400", 450, -100, 1000, 400},
        {"600 dragged left by 150", 600, -150, 1000, 450},
        {"dragged right within the maximum", 450, 120, 1000, 570},
        {"dragged right beyond the maximum", 450, 400, 700, 700},
        {"without a window it cannot grow", 450, 120, std::nullopt, 450},
        {"without a window it still narrows", 600, -100, std::nullopt, 500},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        controltest::ClearPreferences();
        // A plain parent without a layout: the panel's own geometry is what the drag sets.
        QWidget window;
        window.resize(1400, 800);
        auto panel = MakePanel(&window);
        if (c.windowMaximum)
        {
            int const maximum = *c.windowMaximum;
            panel->SetMaxWidthProvider([maximum] { return maximum; });
        }
        // The left edge is set to 10, not 0, so the later check can show that a drag moves only
        // the right edge.
        panel->setGeometry(10, 0, c.start, 700);
        window.show();
        // The grip's visibility and its mapping to global positions are only meaningful once the
        // window is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ResizeHandler* grip = panel->resizeHandle;
        ASSERT_TRUE(grip->isVisible());
        EXPECT_EQ(grip->minimumWidth(), 7);
        EXPECT_EQ(grip->cursor().shape(), Qt::SizeHorCursor);

        // Sent straight to the grip: a test's cursor moves do not reach widgets on every platform.
        QPoint const press = grip->mapToGlobal(grip->rect().center());
        QPoint const to = press + QPoint(c.dx, 0);
        auto send = [grip](QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
        {
            // The local position is worked out anew for each event, because the grip may have
            // moved with the panel's edge since the last one; the global position stays the
            // reference.
            QMouseEvent event(type, grip->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(grip, &event);
        };
        // Preferences were just cleared, so the hint starts at 400 whatever width setGeometry
        // gave. A drag that leaves the width alone, such as 450 staying 450, must leave this hint
        // alone too.
        int const hintBefore = panel->sizeHint().width();
        send(QEvent::MouseButtonPress, press, Qt::LeftButton);
        // Mouse tracking serves as the visible sign of a drag in progress: on from press to
        // release, off otherwise.
        EXPECT_TRUE(grip->hasMouseTracking()) << "a press starts the drag";
        send(QEvent::MouseMove, to, Qt::LeftButton);
        EXPECT_EQ(panel->width(), c.width);
        EXPECT_EQ(panel->geometry().left(), 10);
        // The hint follows a drag that changed the width, so a layout keeps what was dragged.
        EXPECT_EQ(panel->sizeHint().width(), c.width == c.start ? hintBefore : c.width);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        EXPECT_FALSE(grip->hasMouseTracking()) << "the release ends the drag";
        // A move after the drag changes nothing.
        send(QEvent::MouseMove, to + QPoint(c.dx, 0), Qt::NoButton);
        EXPECT_EQ(panel->width(), c.width);
        // The panel is both owned here and a child of the window. Destroying it first takes it off
        // the window's list of children, so the window does not delete it again.
        panel.reset();
    }
}

TEST_F(PresetsPanel, TheColumnsButtonAlternatesAndStartUpIsNoUse)
{
    struct Case
    {
        char const* name;
        std::optional<int> stored;
        int columns;
    };
    // Any stored count but 3 starts as 2.
    Case const cases[] = {
        {"nothing stored", std::nullopt, 2},
        {"three stored", 3, 3},
        {"two stored", 2, 2},
        {"five stored", 5, 2},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        controltest::ClearPreferences();
        // The click count is compared exactly below, so clicks from the previous case must not
        // carry over.
        UIUsageCounts().clear();
        if (c.stored)
            QSettings().setValue(kColumnsKey, *c.stored);
        auto panel = MakePanel();
        // Setting up the stored column count at start must not pass through the counted path, or
        // opening the panel would look like a click.
        EXPECT_FALSE(UIUsageCounts().contains(QStringLiteral("ToggleNumberColumns")));
        EXPECT_EQ(panel->Scene()->ColumnCount(), c.columns);
        // The count in use is written back at start: a stored 5 is replaced by 2 in the
        // preferences too, not only on screen.
        EXPECT_EQ(QSettings().value(kColumnsKey).toInt(), c.columns);
        EXPECT_EQ(panel->columnsButton->toolTip(), c.columns == 2 ? kThree : kTwo);
        EXPECT_FALSE(panel->columnsButton->icon().isNull());

        // Each click offers the other count and stores the one now shown.
        int columns = c.columns;
        // Starting from 2 the clicks give 3, 2, 3; starting from 3 they give 2, 3, 2. Three clicks
        // show that the button goes both ways.
        for (int click = 1; click <= 3; ++click)
        {
            QTest::mouseClick(panel->columnsButton, Qt::LeftButton);
            columns = columns == 2 ? 3 : 2;
            EXPECT_EQ(QSettings().value(kColumnsKey).toInt(), columns);
            EXPECT_EQ(panel->columnsButton->toolTip(), columns == 2 ? kThree : kTwo);
            EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ToggleNumberColumns")), click);
        }
    }
}

TEST_F(PresetsPanel, AFactorySelectionHidesTheDeleteButtonAndTheOthersKeepTheirPlaces)
{
    auto panel = MakePanel();
    SettingsScene* scene = panel->Scene();
    scene->AddSetting(QStringLiteral(">/Portraits__Soft.f1s"), QStringLiteral("Portraits"),
                      QStringLiteral("Soft"), QString());
    scene->AddSetting(QStringLiteral("</Mine__Night.f1s"), QStringLiteral("Mine"), QStringLiteral("Night"),
                      QString());
    // Night plays the user preset in this test and Soft the factory one: selecting each must emit
    // the matching signal of the two spied on below.
    scene->SetSettingData(QStringLiteral("</Mine__Night.f1s"), ParamId::SEus, true);
    panel->resize(420, 700);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    ASSERT_TRUE(panel->deleteButton->isVisible()) << "shown until a selection says otherwise";
    // Both places are taken while the delete button is still visible and serve as the reference
    // for every later state.
    QRect const newPlace = panel->newButton->geometry();
    QRect const resetPlace = panel->resetButton->geometry();
    QSignalSpy userSelected(scene, &SettingsScene::userSettingSelected);
    QSignalSpy factorySelected(scene, &SettingsScene::factorySettingSelected);

    // Hiding a button or changing the header row only schedules a new layout. Forcing it and
    // running the pending events makes the geometry read afterwards current.
    auto settle = [&]
    {
        panel->layout()->activate();
        QCoreApplication::processEvents();
    };
    scene->SelectItem(QStringLiteral(">/Portraits__Soft.f1s"));
    settle();
    EXPECT_EQ(factorySelected.count(), 1);
    EXPECT_FALSE(panel->deleteButton->isVisible());
    // A spacer takes the delete button's room in the header row, so its neighbours do not slide
    // over when it goes.
    EXPECT_EQ(panel->newButton->geometry(), newPlace);
    EXPECT_EQ(panel->resetButton->geometry(), resetPlace);
    // Selecting a factory preset is counted as a use; this is read before the second selection
    // below.
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("FactorySettingsTried")), 1);

    // A second factory selection adds no second spacer.
    scene->ClearSelection();
    scene->SelectItem(QStringLiteral(">/Portraits__Soft.f1s"));
    settle();
    // A second spacer in the row would push this button away from its reference place.
    EXPECT_EQ(panel->newButton->geometry(), newPlace);

    scene->SelectItem(QStringLiteral("</Mine__Night.f1s"));
    settle();
    EXPECT_EQ(userSelected.count(), 1);
    EXPECT_TRUE(panel->deleteButton->isVisible());
    // indexOf() counts spacer items as well as widgets, so a spacer left in front of the button
    // would give a higher index.
    EXPECT_EQ(panel->headerRow->indexOf(panel->deleteButton), 2) << "its spacer is gone";
    EXPECT_EQ(panel->newButton->geometry(), newPlace);
    EXPECT_EQ(panel->resetButton->geometry(), resetPlace);

    // No selection, no delete button.
    panel->ClearSelection();
    settle();
    EXPECT_FALSE(panel->deleteButton->isVisible());
    // With nothing selected the row behaves as it does for a factory preset: the button is hidden
    // and its room is kept.
    EXPECT_EQ(panel->newButton->geometry(), newPlace);
}

TEST_F(PresetsPanel, RemovingTheSelectedSettingWithNothingToTakeItsPlaceHidesTheDeleteButton)
{
    auto panel = MakePanel();
    SettingsScene* scene = panel->Scene();
    QString const mine = QStringLiteral("</Mine__Night.f1s");
    // The factory preset stays in the catalogue throughout, but the User view does not show it, so
    // it cannot take over the selection.
    scene->AddSetting(QStringLiteral(">/Portraits__Soft.f1s"), QStringLiteral("Portraits"),
                      QStringLiteral("Soft"), QString());
    scene->AddSetting(mine, QStringLiteral("Mine"), QStringLiteral("Night"), QString());
    scene->SetSettingData(mine, ParamId::SEus, true);
    panel->resize(420, 700);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    // In the User view the deleted user preset was the only one shown: nothing follows it.
    scene->showUser();
    scene->SelectItem(mine);
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->deleteButton->isVisible());

    // No other preset gets selected after this removal, so the panel has to react to the selection
    // becoming empty rather than to a new one.
    scene->RemoveSetting(mine, true);
    panel->layout()->activate();
    QCoreApplication::processEvents();
    EXPECT_TRUE(scene->SelectedKey().isEmpty());
    EXPECT_FALSE(panel->deleteButton->isVisible()) << "nothing is selected, so nothing can be deleted";
}

TEST_F(PresetsPanel, ResetOnlyAsksForTheNeutralSetting)
{
    auto panel = MakePanel();
    // A filter and a search text are set first, so that the checks after the click can show that
    // reset touches neither.
    QTest::mouseClick(panel->userButton, Qt::LeftButton);
    panel->searchField->setText(QStringLiteral("oil"));
    QSignalSpy neutral(panel.get(), &SettingsWidget::LoadNeutralSetting);
    QSignalSpy undo(panel.get(), &SettingsWidget::AddUndoStep);

    QTest::mouseClick(panel->resetButton, Qt::LeftButton);
    EXPECT_EQ(neutral.count(), 1);
    EXPECT_EQ(Checked(*panel), QStringList{QStringLiteral("User")});
    EXPECT_EQ(panel->Scene()->viewMode, 3);
    EXPECT_EQ(panel->searchField->text(), QStringLiteral("oil"));
    // Pending events are run before counting, so an undo step that was queued instead of emitted
    // at once would also be caught.
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.count(), 0);

    // The scene's own request arrives the same way.
    emit panel->Scene()->pressHome();
    EXPECT_EQ(neutral.count(), 2);

    // What the window answers with: ShowAll keeps the search, ResetFilters empties it.
    panel->ShowAll();
    EXPECT_EQ(Checked(*panel), QStringList{QStringLiteral("All")});
    EXPECT_EQ(panel->searchField->text(), QStringLiteral("oil"));
    // ShowAll has already put the filter back to All; moving to Recent gives ResetFilters
    // something to undo.
    QTest::mouseClick(panel->recentButton, Qt::LeftButton);
    panel->ResetFilters();
    EXPECT_EQ(Checked(*panel), QStringList{QStringLiteral("All")});
    EXPECT_EQ(panel->Scene()->viewMode, 0);
    EXPECT_TRUE(panel->searchField->text().isEmpty());
}

TEST_F(PresetsPanel, TheFilterButtonsFollowTheViewMode)
{
    auto panel = MakePanel();
    EXPECT_EQ(Checked(*panel), QStringList{QStringLiteral("All")}) << "the catalogue shows all at start";
    // The cases share one panel and run in order, each starting from the state the previous one
    // left. The second User click depends on that: it shows that a checked filter button cannot be
    // switched off by clicking it.
    struct Case
    {
        char const* name;
        std::function<void(SettingsWidget&)> act;
        // The expected view mode: 0 is All, 1 a single medium, 2 Favorites, 3 User and 4 Recent.
        // No button stands for mode 1, so none is checked then.
        int mode;
        QStringList checked;
    };
    Case const cases[] = {
        {"Favorites clicked",
         [](SettingsWidget& p) { QTest::mouseClick(p.favoritesButton, Qt::LeftButton); },
         2,
         {"Favorites"}},
        {"User clicked",
         [](SettingsWidget& p) { QTest::mouseClick(p.userButton, Qt::LeftButton); },
         3,
         {"User"}},
        {"User clicked again stays checked",
         [](SettingsWidget& p) { QTest::mouseClick(p.userButton, Qt::LeftButton); },
         3,
         {"User"}},
        {"Recent clicked",
         [](SettingsWidget& p) { QTest::mouseClick(p.recentButton, Qt::LeftButton); },
         4,
         {"Recent"}},
        {"a medium from the hidden combo", [](SettingsWidget& p) { p.categoryHelper->OnActivate(3); }, 1, {}},
        {"All clicked",
         [](SettingsWidget& p) { QTest::mouseClick(p.allButton, Qt::LeftButton); },
         0,
         {"All"}},
        {"the scene's own slot", [](SettingsWidget& p) { p.Scene()->showFavorite(); }, 2, {"Favorites"}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Some cases click a button and others go to the scene or the combo; the buttons must
        // agree either way, as they follow the scene's mode and not the click.
        c.act(*panel);
        EXPECT_EQ(panel->Scene()->viewMode, c.mode);
        EXPECT_EQ(Checked(*panel), c.checked);
    }
    // Row 3 of the combo is Oil Paint, activated earlier. The medium is remembered even though All
    // and Favorites have been chosen since.
    EXPECT_EQ(panel->Scene()->viewMedium, ParamId::FiOP);
}

TEST_F(PresetsPanel, TheHiddenMediumComboListsTheTenMediaWithTheirIds)
{
    auto panel = MakePanel();
    // The panel is shown so that the combo's isVisible() being false means it is itself hidden,
    // not merely inside a panel that is not on screen.
    panel->show();
    SettingsCategoryHelper* combo = panel->categoryHelper;
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isVisible());
    EXPECT_EQ(combo->parentWidget(), panel.get());
    struct Item
    {
        char const* text;
        int id;
    };
    // The order matters as well as the content, because the combo's signals identify a medium by
    // its row.
    Item const expected[] = {
        {"Color Pencil", ParamId::FiCP},  {"Comics", ParamId::FiCO},      {"Impasto", ParamId::FiIM},
        {"Oil Paint", ParamId::FiOP},     {"Pastel", ParamId::FiPA},      {"Pen & Ink", ParamId::FiIN},
        {"Pencil Sketch", ParamId::FiPS}, {"Pointillism", ParamId::FiPO}, {"Stylize", ParamId::FiST},
        {"Watercolor", ParamId::FiWA},
    };
    // Stops the test on a wrong count, since the loop below indexes both the combo and the table
    // up to row 9.
    ASSERT_EQ(combo->count(), 10);
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(combo->itemText(i), QString::fromUtf8(expected[i].text));
        EXPECT_EQ(combo->itemData(i, Qt::UserRole).toInt(), expected[i].id);
    }
    QSignalSpy changed(combo, &SettingsCategoryHelper::CategoryChanged);
    // The combo is hidden and cannot be picked from, so its signal is emitted by hand. Row 6 is
    // Pencil Sketch.
    emit combo->activated(6);
    ASSERT_EQ(changed.count(), 1);
    // The signal passes on the row's stored id, not its number, so row 6 must arrive as FiPS.
    EXPECT_EQ(changed.first().first().value<QVariant>().toInt(), ParamId::FiPS);
}

TEST_F(PresetsPanel, CollapseAllFoldsEveryGroupWhateverItsStateAndIsCounted)
{
    auto panel = MakePanel();
    panel->resize(400, 600);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    SettingsScene* scene = panel->Scene();
    scene->SetThumbnailSize(80, 60);
    // Four groups of three presets each; a group comes into being with the first preset added
    // under its name.
    for (char const* group : {"Open", "Opening", "Closing", "Closed"})
        for (char const* name : {"a", "b", "c"})
            scene->AddSetting(QStringLiteral("%1/%2").arg(group, name), group, name, QString());
    CategoryObject* open = scene->Category("Open");
    CategoryObject* opening = scene->Category("Opening");
    CategoryObject* closing = scene->Category("Closing");
    CategoryObject* closed = scene->Category("Closed");
    // Closing is opened fully as well, because a group must be open before it can be caught
    // folding.
    for (CategoryObject* group : {open, closing})
    {
        group->expand();
        settingstest::FinishAnimation(group);
    }
    // These two animations are started and deliberately left unfinished, so that the click finds
    // one group on its way open and another on its way shut.
    opening->expand();
    closing->contract();
    // What each group is doing when the button is clicked.
    ASSERT_EQ(open->thumbScale(), 1.0);
    // toggleDirection is +1 while a group opens, -1 while it folds and 0 at rest. These checks
    // confirm the four starting states before the click, as the test would prove little without
    // them.
    ASSERT_EQ(opening->toggleDirection, +1);
    ASSERT_EQ(closing->toggleDirection, -1);
    ASSERT_TRUE(closed->isCollapsed());

    // A group counts as folded only when it is collapsed and also at rest, so one still moving
    // does not pass.
    auto allFolded = [&]
    {
        return std::all_of(scene->categories.begin(), scene->categories.end(),
                           [](CategoryObject const* group)
                           { return group->isCollapsed() && group->toggleDirection == 0; });
    };
    QTest::mouseClick(panel->collapseButton, Qt::LeftButton);
    // Folding is animated, so the test runs the event loop until all groups are at rest, for at
    // most ten seconds.
    EXPECT_TRUE(QTest::qWaitFor(allFolded, 10000));
    // One click is one use, however many groups it folds.
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("CollapseAll")), 1);

    // With every group folded a second click leaves them so and is counted too.
    QTest::mouseClick(panel->collapseButton, Qt::LeftButton);
    // Checked straight after the click, without waiting: a click that set any folded group moving
    // again would show here as a direction other than 0.
    EXPECT_TRUE(allFolded());
    EXPECT_TRUE(QTest::qWaitFor(allFolded, 10000));
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("CollapseAll")), 2);
    EXPECT_EQ(panel->collapseButton->toolTip(), QStringLiteral("Collapse all preset categories"));
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
