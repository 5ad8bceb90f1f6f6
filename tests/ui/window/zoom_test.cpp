// The zoom commands of the navigator and the view (the zoom controller over a view of its own),
// and in the window: the zoom tool, the preview's background colours and the background-style
// selector.

#include "app/analytics/UsageRecords.h"
#include "render/application/PreferenceKeys.h"
#include "tests/ui/scene/SceneTestSupport.h"
#include "tests/ui/window/flow_support.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/window/ZoomController.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>

namespace
{

using flowtest::BuiltWindow;

/// The zoom commands over a view of their own, without a window.
class ZoomControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scenetest::EnsurePoolThreads();
        // Cleared before the controller is made, so that it starts from its default choice of 0.5
        // and not from a factor stored by an earlier test. The usage counts are shared too and
        // start again from nothing.
        scenetest::ClearPreferences();
        UIUsageCounts().clear();
        // The layer is far larger than the view: 820 / 4000 is about 0.2, so a fitted view cannot
        // be mistaken for any of the factors used in the tests.
        host.layerRect = IntRect(0, 0, 4000, 3000);
        services.host = &host;
        services.filter = &filter;
        scene = std::make_unique<Preview>(services);
        view = std::make_unique<PreviewView>(*scene, services);
        scenetest::ShapeView(*view, 820, 625);
        zoom = new ZoomController(&owner);
        zoom->ConnectView(view.get());
        // The buttons are handed over without a parent being relied on; the owner widget takes
        // them and deletes them with itself.
        for (QToolButton* button : zoom->MakeNavigatorButtons())
            button->setParent(&owner);
    }

    // Finds an entry by its exact text and answers null if there is none.
    QAction* MenuEntry(QString const& text)
    {
        for (QAction* action : zoom->Menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // Asks the button for its default action at each call, so a choice made in between is seen.
    QAction* Choice() { return zoom->ChoiceButton()->defaultAction(); }
    static double StoredZoomChoice()
    {
        // No zoom factor is negative, so -1 tells a missing entry from a stored one.
        return QSettings().value(QStringLiteral("FilterDialog/zoom_choice"), -1.0).toDouble();
    }

    // The order matters on destruction, which runs backwards: the view goes before the scene it
    // shows, and both before the services and the host and filter these point to.
    scenetest::SceneHost host;
    previewtest::PlanFilter filter;
    previewtest::TestServices services;
    std::unique_ptr<Preview> scene;
    std::unique_ptr<PreviewView> view;
    QWidget owner;
    ZoomController* zoom = nullptr;
};

TEST_F(ZoomControllerTest, AMenuFactorZoomsTheViewAndBecomesTheZoomButtonsChoice)
{
    QAction* entry = MenuEntry(QStringLiteral("2:1"));
    ASSERT_NE(entry, nullptr);
    // One trigger has to reach the view, the choice button, the stored preference and the usage
    // count; the expectations below take them in turn.
    entry->trigger();
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 2.0);
    EXPECT_EQ(Choice()->text(), QStringLiteral("2:1"));
    EXPECT_DOUBLE_EQ(Choice()->data().toDouble(), 2.0);
    EXPECT_TRUE(Choice()->isChecked());
    EXPECT_FALSE(zoom->FitAction()->isChecked());
    EXPECT_DOUBLE_EQ(StoredZoomChoice(), 2.0);
    EXPECT_EQ(zoom->ChoiceMode(), 1);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ZoomLevelChanged")), 1);

    // The button applies its factor again after another zoom.
    view->ZoomOneToOne();
    // The mode is 0 for 1:1 and 1 for a chosen factor. Going to 1:1 leaves the button's own factor
    // alone, so triggering it returns to 2.0.
    EXPECT_EQ(zoom->ChoiceMode(), 0);
    EXPECT_TRUE(zoom->OneToOneAction()->isChecked());
    Choice()->trigger();
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 2.0);
    EXPECT_EQ(zoom->ChoiceMode(), 1);

    // Without an action there is nothing to choose.
    zoom->Choose(nullptr);
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 2.0);
}

TEST_F(ZoomControllerTest, AStepChecksOnlyTheControlMatchingTheNewZoomExactly)
{
    // The table below is built on this starting choice; with another one its rows for 0.5 would be
    // wrong.
    ASSERT_DOUBLE_EQ(Choice()->data().toDouble(), 0.5);
    struct Case
    {
        double zoom;
        bool oneToOne;
        bool choice;
    };
    // A deviation of 5e-8 still counts as equal and one of 2e-7 does not, so the tolerance lies
    // between them. The factor 3.0 matches neither control.
    Case const cases[] = {{1.0, true, false}, {1.0 + 5e-8, true, false}, {1.0 + 2e-7, false, false},
                          {0.5, false, true}, {0.5 - 5e-8, false, true}, {0.5 + 2e-7, false, false},
                          {3.0, false, false}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.zoom);
        // Checked anew for each case, so that there is something for the step to uncheck.
        zoom->FitAction()->setChecked(true);
        zoom->Stepped(c.zoom);
        EXPECT_FALSE(zoom->FitAction()->isChecked());
        EXPECT_EQ(zoom->OneToOneAction()->isChecked(), c.oneToOne);
        EXPECT_EQ(Choice()->isChecked(), c.choice);
        for (QAction* entry : zoom->Menu()->actions())
            EXPECT_FALSE(entry->isChecked()) << entry->text().toStdString();
    }

    // The view's wheel and area zooms arrive here.
    view->setZoomLevel(2.0);
    // One step out from 2.0 lands on 1.0. The test does not call Stepped here, so the checked 1:1
    // action shows that the view itself reports to the controller.
    view->ZoomOut();
    EXPECT_NEAR(view->NominalZoom(), 1.0, 1e-7);
    EXPECT_TRUE(zoom->OneToOneAction()->isChecked());
}

TEST_F(ZoomControllerTest, TheToggleGoesBetweenFitAndTheLastExplicitZoom)
{
    ASSERT_TRUE(zoom->ZoomedToFit());
    ASSERT_TRUE(zoom->FitAction()->isChecked());
    // The first explicit zoom is 1:1 until a factor is chosen.
    zoom->Toggle();
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 1.0);
    EXPECT_TRUE(zoom->OneToOneAction()->isChecked());
    EXPECT_FALSE(zoom->ZoomedToFit());
    // The second call goes back to fit because the view is no longer fitted; the toggle decides by
    // the present state.
    zoom->Toggle();
    EXPECT_TRUE(view->IsFitted());
    EXPECT_TRUE(zoom->FitAction()->isChecked());
    EXPECT_TRUE(zoom->ZoomedToFit());

    // A factor chosen while fitted is where the toggle goes next, and it counts as chosen again.
    MenuEntry(QStringLiteral("4:1"))->trigger();
    view->ZoomFit();
    // The view was fitted directly, not through the controller's command, so the fit action is
    // checked by hand to match it.
    zoom->FitAction()->setChecked(true);
    zoom->Toggle();
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 4.0);
    EXPECT_TRUE(Choice()->isChecked());
    // The menu entry counts once and the toggle back to 4:1 once more. The earlier toggles to 1:1
    // and to fit add nothing.
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ZoomLevelChanged")), 2);
}

class ZoomTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        // The host is prepared first because the window is built from it in the last line.
        host.kind = 1;
        host.AddImage(10, QStringLiteral("a.jpg"));
        window = std::make_unique<BuiltWindow>();
    }

    std::unique_ptr<BuiltWindow> window;
};

TEST_F(ZoomTest, TheZoomToolTakesThePreview)
{
    // The slot is called by name through the meta-object system, which answers false if no such
    // slot exists; renaming it would break this at run time, not at compile time.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "setZoomTool"));
    // The window and its view must agree on the tool's number.
    EXPECT_EQ(window->CurrentTool(), 2);
    EXPECT_EQ(window->View()->SelectedTool(), 2);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ZoomToolSet")), 1);
}

TEST_F(ZoomTest, BackgroundColoursComeOnlyFromActionsThatCarryOne)
{
    Preview* scene = window->PreviewScene();
    QColor const before = scene->backgroundColor();
    // The menu's colour entries are those that carry a colour.
    QList<QAction*> greys;
    for (QAction* action : window->PreviewContextMenu()->actions())
        if (!action->data().toString().isEmpty())
            greys << action;
    // Asserted because the fourth entry is taken by index below.
    ASSERT_EQ(greys.size(), 5);

    // Entries of the context menu without colour data (the zoom commands), and data that names
    // no colour, change nothing.
    QAction bare(QStringLiteral("bare"), nullptr);
    QAction nonsense(QStringLiteral("nonsense"), nullptr);
    nonsense.setData(QStringLiteral("not a colour"));
    // Three ways of carrying no colour: no data at all, text that is no colour name, and a real
    // command from the same menu.
    for (QAction* action : {&bare, &nonsense, window->Zoom().FitAction()})
    {
        window->changePreviewBackgroundColorFromAction(action);
        EXPECT_EQ(scene->backgroundColor(), before) << action->text().toStdString();
    }

    QAction* dark = greys.at(3);
    ASSERT_EQ(dark->text(), QStringLiteral("Dark Gray Background"));
    // Emitting the menu's signal also tests its connection to the window, which calling the slot
    // directly would leave out.
    emit window->PreviewContextMenu()->triggered(dark);
    EXPECT_EQ(scene->backgroundColor(), QColor(100, 100, 100));
    window->changePreviewBackgroundColor(QColor(1, 2, 3));
    EXPECT_EQ(scene->backgroundColor(), QColor(1, 2, 3));
}

TEST_F(ZoomTest, AChangedMatteIsStoredAndRedrawnOnce)
{
    EXPECT_EQ(FilterWindow::ReadPreviewMatteSetting(), 0);
    QComboBox* selector = window->BackgroundStyleCombo();
    ASSERT_EQ(selector->count(), 4);
    // The preview has been drawn once.
    window->TriggerRedraw(RedrawViewChanged);
    // The clock is moved by hand, 100 steps of 10, so pending redraws run to their end without
    // real waiting. The spies are made only afterwards and do not count this first drawing.
    for (int tick = 0; tick < 100; ++tick)
    {
        window->services->now += 10;
        window->Tick();
    }
    QSignalSpy firstSteps(window.get(), &FilterWindow::FilterStep1);
    QSignalSpy secondSteps(window.get(), &FilterWindow::FilterStep2);

    selector->setCurrentIndex(2);
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/Preview Matte")).toInt(), 2);
    EXPECT_EQ(FilterWindow::ReadPreviewMatteSetting(), 2);
    // The change must start the redraw by itself; no TriggerRedraw is called here.
    EXPECT_TRUE(window->Redraw().Ticker().isActive());
    for (int tick = 0; tick < 100; ++tick)
    {
        window->services->now += 10;
        window->Tick();
    }
    // Over a hundred ticks each step is asked for exactly once, so one change of the matte must
    // not lead to repeated drawing.
    EXPECT_EQ(firstSteps.count(), 1);
    EXPECT_EQ(secondSteps.count(), 1);

    // An emptied selector names no matte: the stored one stays.
    selector->clear();
    EXPECT_EQ(FilterWindow::ReadPreviewMatteSetting(), 2);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
