// The window's frame: the panes and grid cells of each host kind, the widths, the tool bar, the
// navigator's zoom menu, the preview's context menu, the shortcuts and the factory.

#include "app/application/MainWindowInterface.h"
#include "render/application/PreferenceKeys.h"
#include "tests/ui/window/flow_support.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/PaneAutoHide.h"
#include "ui/window/WindowFactory.h"
#include "ui/window/WindowPanes.h"
#include "ui/window/WindowWidgets.h"
#include "ui/window/ZoomController.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace
{

/// A product-like window with a narrower parameter pane.
class NarrowWindow : public FilterWindow
{
public:
    // This one override is enough to move the derived widths: 290 gives controls of 287, a total
    // of 203 and a navigator section of 305, against 347, 245 and 365 for a pane of 350.
    int ParameterPaneWidth() override { return 290; }
};

// SetUp makes no window. A test first stores its settings and then calls Build, because the host
// kind, the images and the stored choices have to be there when the window is made.
class FrameTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        // No consent question pops up 200 ms after a window is made.
        QSettings settings;
        settings.setValue(QStringLiteral("FilterDialog/AnalyticsEnabled"), false);
    }

    // Sets the host kind, adds the images and only then builds the window and its interface.
    // Build(2, 3) adds the ids 10, 11 and 12 as image0.jpg to image2.jpg. Images are added to
    // those already in the host, so a test that builds again clears host.ids first. The window is
    // returned without being shown.
    template <class Window = FilterWindow> std::unique_ptr<Window> Build(int kind, int images)
    {
        host.kind = kind;
        for (int i = 0; i < images; ++i)
            host.AddImage(10 + i, QStringLiteral("image%1.jpg").arg(i));
        auto window = std::make_unique<Window>();
        window->InitializeUI();
        return window;
    }
};

TEST_F(FrameTest, EveryHostKindGetsItsPanesWithTheWindowsWidgetsInThem)
{
    for (int kind : {1, 2, 3})
    {
        SCOPED_TRACE(kind);
        // Build starts its ids at 10 on every round, so the images of the round before have to go
        // first.
        host.ids.clear();
        auto window = Build(kind, 2);
        EXPECT_EQ(window->objectName(), QStringLiteral("FilterWindow"));
        EXPECT_TRUE(window->acceptDrops());
        WindowPanes* panes = window->Panes();
        ASSERT_NE(panes, nullptr);
        EXPECT_EQ(window->centralWidget()->layout(), panes->Grid());
        // The left and bottom panes hold exactly these widgets as their payload. For the right
        // pane it is enough that the widgets are somewhere inside it.
        EXPECT_EQ(panes->LeftPane()->Payload(), window->SettingsBrowser());
        EXPECT_EQ(panes->BottomPane()->Payload(), window->BatchList());
        EXPECT_TRUE(panes->RightPane()->isAncestorOf(window->SettingsPane()));
        EXPECT_TRUE(panes->RightPane()->isAncestorOf(window->Navigator()));
        // findChild searches the whole tree below the window, so this pins the object names but
        // not the places where the widgets sit.
        for (char const* name :
             {"PreviewView", "OriginalButton", "Thumbnail", "NavigatorZoomDropdown", "toolbarHelpButton"})
            EXPECT_NE(window->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
        EXPECT_TRUE(panes->OkButton()->isDefault());
    }
}

TEST_F(FrameTest, TheBottomPaneAndMenuBarFollowTheHostKindAndTheImages)
{
    {
        SCOPED_TRACE("render server");
        auto window = Build(3, 3);
        EXPECT_EQ(window->Panes()->NextButton(), nullptr);
        EXPECT_EQ(window->Panes()->CancelButton()->text(), QStringLiteral("Cancel"));
        // isHidden reports whether the widget itself was hidden, even in a window that was never
        // shown. isVisible would be false for the whole window here and prove nothing.
        EXPECT_TRUE(window->Panes()->BottomPane()->isHidden());
        EXPECT_TRUE(window->menuBar()->isHidden());
        // Delivers the events queued while the window was built. The pane is checked before and
        // after, because a late notice about the images could show it again.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->Panes()->BottomPane()->isHidden()) << "the images arriving do not show it";
    }
    host.ids.clear();
    {
        SCOPED_TRACE("photo library editor");
        auto window = Build(2, 3);
        ASSERT_NE(window->Panes()->NextButton(), nullptr);
        EXPECT_EQ(window->Panes()->AddButton(), nullptr);
        // The same three images as for the render server, but here the pane is shown, so the host
        // kind decides and not the image count alone.
        EXPECT_FALSE(window->Panes()->BottomPane()->isHidden());
        EXPECT_TRUE(window->menuBar()->isHidden());
    }
    host.ids.clear();
    {
        SCOPED_TRACE("standalone with one image");
        auto window = Build(1, 1);
        ASSERT_NE(window->Panes()->AddButton(), nullptr);
        EXPECT_EQ(window->Panes()->CancelButton()->text(), QStringLiteral("Quit"));
        // A single image leaves the pane hidden in the standalone program, yet the batch list
        // inside it exists and holds that image.
        EXPECT_TRUE(window->Panes()->BottomPane()->isHidden());
        EXPECT_FALSE(window->menuBar()->isHidden());
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->Panes()->BottomPane()->isHidden());
        ASSERT_NE(window->BatchList(), nullptr);
        EXPECT_EQ(window->BatchList()->count(), 1);
    }
}

TEST_F(FrameTest, TheWidthsFollowTheParameterPaneWidth)
{
    struct Case
    {
        // In both cases below the control is the pane less 3, the minimum is 70 percent of the
        // pane (350 gives 245) and the navigator section is the pane plus 15.
        int pane, control, minimum, navigator;
    };
    // A failed ASSERT inside the lambda returns from the lambda only, and the test goes on after
    // the call.
    auto check = [](FilterWindow& window, Case const& c)
    {
        EXPECT_EQ(window.ParameterPaneWidth(), c.pane);
        EXPECT_EQ(window.ParameterControlWidth(), c.control);
        EXPECT_EQ(window.ParameterPaneTotalWidth(), c.minimum);
        EXPECT_EQ(window.Panes()->ButtonsArea()->minimumWidth(), c.pane);
        EXPECT_EQ(window.SettingsPane()->minimumWidth(), c.pane);
        // Without a name findChild returns the first section it meets, so this relies on the
        // navigator's being the only one in the fresh pane, or the first.
        auto* navigatorSection = window.SettingsPane()->findChild<JzRollUpControl*>();
        ASSERT_NE(navigatorSection, nullptr);
        EXPECT_EQ(navigatorSection->minimumWidth(), c.navigator);
        EXPECT_EQ(navigatorSection->maximumWidth(), c.navigator);
        EXPECT_EQ(window.Navigator()->width(), c.control);
    };
    {
        auto window = Build(1, 1);
        check(*window, Case{350, 347, 245, 365});
    }
    {
        auto window = Build<NarrowWindow>(1, 1);
        check(*window, Case{290, 287, 203, 305});
        // The settings browser may take what the pane, the preview and 150 pixels leave.
        window->View()->setMinimumWidth(0);
        window->showNormal();
        window->resize(1000, 650);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        // The 560 holds only for this width, so the test stops here if the window system gave the
        // window another one.
        ASSERT_EQ(window->width(), 1000);
        EXPECT_EQ(window->MaxSettingsPanelWidth(), 560);
        EXPECT_EQ(window->SettingsBrowser()->maximumWidth(), 560);
        // Compared with the real height rather than the 650 asked for; the cast drops the
        // fraction.
        EXPECT_EQ(window->BatchList()->maximumHeight(), static_cast<int>(window->height() * 0.66));
    }
}

TEST_F(FrameTest, TheZoomMenuHoldsTenFactorsAndTheStoredChoiceNamesTheButton)
{
    struct Case
    {
        QVariant stored;
        char const* shown;
    };
    // 3.0 and 0.0625 are factors of the menu and name the button directly. 0.3 is not, and it
    // gives 1:2 just as a missing value does, although 1:4 would be nearer.
    for (Case const& c : {Case{3.0, "3:1"}, Case{0.3, "1:2"}, Case{QVariant(), "1:2"}, Case{0.0625, "1:16"}})
    {
        SCOPED_TRACE(c.shown);
        // Stored before Build, because the button already has to show the choice when the window
        // is ready. An invalid QVariant stands for no stored value, and the key is then removed so
        // that the last round's value cannot stay behind.
        QSettings settings;
        if (c.stored.isValid())
            settings.setValue(QStringLiteral("FilterDialog/zoom_choice"), c.stored);
        else
            settings.remove(QStringLiteral("FilterDialog/zoom_choice"));
        host.ids.clear();
        auto window = Build(1, 1);
        // The menu has no 1:1 entry: the list goes from 1:2 straight to 2:1. The preview's context
        // menu offers 1:1 instead.
        QList<QAction*> const entries = window->ZoomMenu()->actions();
        QStringList texts;
        QList<double> factors;
        for (QAction* action : entries)
        {
            texts << action->text();
            factors << action->data().toDouble();
            EXPECT_TRUE(action->isCheckable());
        }
        EXPECT_EQ(texts,
                  QStringList({"1:16", "1:8", "1:4", "1:2", "2:1", "3:1", "4:1", "8:1", "11:1", "16:1"}));
        EXPECT_EQ(factors, QList<double>({0.0625, 0.125, 0.25, 0.5, 2.0, 3.0, 4.0, 8.0, 11.0, 16.0}));
        QAction* choice = window->Zoom().ChoiceButton()->defaultAction();
        EXPECT_EQ(choice->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(window->Zoom().ChoiceButton()->objectName(), QStringLiteral("NavigatorZoomButton"));
        // Wide enough for every entry it can show.
        QFontMetrics const metrics(window->Zoom().ChoiceButton()->font());
        for (QString const& text : texts)
            EXPECT_GT(window->Zoom().ChoiceButton()->width(), metrics.horizontalAdvance(text))
                << text.toStdString();
    }
}

TEST_F(FrameTest, ChoosingAZoomEntryZoomsStoresItAndMovesTheButton)
{
    auto window = Build(1, 1);
    // Entry 6 of the list checked above is 4:1, with the factor 4.0.
    QAction* fourToOne = window->ZoomMenu()->actions().at(6);
    // Emits the menu's signal by hand instead of triggering the action. Qt therefore does not
    // toggle the action by itself, and the check mark tested below has to come from the window's
    // handler.
    window->ZoomMenu()->triggered(fourToOne);
    EXPECT_EQ(window->Zoom().ChoiceButton()->defaultAction()->text(), QStringLiteral("4:1"));
    EXPECT_TRUE(window->Zoom().ChoiceButton()->defaultAction()->isChecked());
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/zoom_choice")).toDouble(), 4.0);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ZoomLevelChanged")), 1);
}

TEST_F(FrameTest, ThePreviewContextMenuOffersFiveGreysAndChecksTheCurrentOne)
{
    struct Case
    {
        QString background;
        // The index of the checked entry: nothing stored gives 2, medium grey, and a colour
        // outside the five gives -1, so none is checked.
        int checked;
    };
    for (Case const& c :
         {Case{QString(), 2}, Case{QStringLiteral("#b4b4b4"), 1}, Case{QStringLiteral("#123456"), -1}})
    {
        SCOPED_TRACE(c.background.toStdString());
        QSettings settings;
        if (c.background.isEmpty())
            settings.remove(QStringLiteral("FilterDialog/PreviewBackground"));
        else
            settings.setValue(QStringLiteral("FilterDialog/PreviewBackground"), c.background);
        host.ids.clear();
        auto window = Build(1, 1);
        QList<QAction*> const actions = window->PreviewContextMenu()->actions();
        // Ends the test before the fixed indexes up to 9 could run past the end of the list.
        ASSERT_GE(actions.size(), 10);
        QStringList const texts = {"White Background", "Light Gray Background", "Medium Gray Background",
                                   "Dark Gray Background", "Black Background"};
        QStringList const colours = {"#ffffff", "#b4b4b4", "#8c8c8c", "#646464", "#000000"};
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(actions[i]->text(), texts[i]);
            EXPECT_EQ(actions[i]->data().toString(), colours[i]);
            EXPECT_EQ(actions[i]->isChecked(), i == c.checked) << i;
        }
        // The separator carries a text, so it works as the heading of the zoom entries that follow
        // it.
        EXPECT_TRUE(actions[5]->isSeparator());
        EXPECT_EQ(actions[5]->text(), QStringLiteral("Zoom"));
        EXPECT_EQ(actions[6]->text(), QStringLiteral("Fit"));
        EXPECT_EQ(actions[7]->text(), QStringLiteral("1:1"));
        EXPECT_EQ(actions[8]->text(), QStringLiteral("Zoom In"));
        EXPECT_EQ(actions[9]->text(), QStringLiteral("Zoom Out"));
    }
    // Choosing a grey colours the scene; the zoom entries leave the colour alone.
    host.ids.clear();
    // The last round left #123456 stored, so this window starts with none of the five colours
    // checked.
    auto window = Build(1, 1);
    QList<QAction*> const actions = window->PreviewContextMenu()->actions();
    // Entry 3 is dark grey, #646464. Hexadecimal 64 is 100, which gives the colour expected below.
    actions[3]->trigger();
    EXPECT_EQ(window->PreviewScene()->backgroundColor(), QColor(100, 100, 100));
    // Colours and zoom entries share one menu, so the handler gets Fit as well and must not take
    // it for a background.
    window->PreviewContextMenu()->triggered(actions[6]);
    EXPECT_EQ(window->PreviewScene()->backgroundColor(), QColor(100, 100, 100));
}

TEST_F(FrameTest, TheToolBarHoldsItsItemsInOrderAndTheBackgroundStyleStaysOff)
{
    // Stored before the window is built, so that the combo box opens on entry 2, which is checked
    // further down.
    QSettings().setValue(QStringLiteral("FilterDialog/Preview Matte"), 2);
    auto window = Build(1, 1);
    QToolBar* toolBar = nullptr;
    // Found by its title, because a search by type can return other tool bars of the window too.
    for (QToolBar* candidate : window->findChildren<QToolBar*>())
        if (candidate->windowTitle() == QStringLiteral("ToolBar"))
            toolBar = candidate;
    ASSERT_NE(toolBar, nullptr);
    QList<QWidget*> items;
    int separators = 0;
    for (QAction* action : toolBar->actions())
    {
        if (action->isSeparator())
            ++separators;
        else if (QWidget* widget = toolBar->widgetForAction(action))
            items << widget;
    }
    EXPECT_EQ(separators, 1) << "after Before; the background style's stays out with its combo box";
    // The filter has an in-preview tool: its button, split mode, spacer, Before, upload, help.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("RightTabTool"));
    EXPECT_EQ(items[0]->toolTip(), window->InPreviewToolTip());
    EXPECT_EQ(items[0]->focusPolicy(), Qt::NoFocus);
    // Drops the tool button so that the indexes below start at the split mode: 0 split, 1 spacer,
    // 2 Before, 3 upload, 4 help.
    items.removeFirst();
    auto* split = qobject_cast<QComboBox*>(items[0]);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->count(), 5);
    EXPECT_EQ(split->iconSize(), QSize(24, 24));
    EXPECT_EQ(split->toolTip(), QStringLiteral("Selects split mode for the preview"));
    EXPECT_EQ(items[1]->minimumWidth(), 2);
    EXPECT_EQ(items[2]->objectName(), QStringLiteral("OriginalButton"));
    EXPECT_EQ(items[3]->toolTip(),
              QStringLiteral("Upload the image to Flickr with the current setting applied"));
    EXPECT_EQ(items[4]->objectName(), QStringLiteral("toolbarHelpButton"));
    auto* help = qobject_cast<QToolButton*>(items[4]);
    ASSERT_NE(help->menu(), nullptr);
    EXPECT_EQ(help->menu()->actions().size(), 3);

    QComboBox* style = window->BackgroundStyleCombo();
    ASSERT_NE(style, nullptr);
    // The combo box exists and keeps its stored value, but it is not among the items of the tool
    // bar.
    EXPECT_FALSE(items.contains(style));
    EXPECT_EQ(style->count(), 4);
    EXPECT_EQ(style->itemText(0), QStringLiteral("Grid"));
    EXPECT_EQ(style->itemText(3), QStringLiteral("White"));
    EXPECT_EQ(style->currentIndex(), 2);
    // A change of the style is stored.
    style->setCurrentIndex(3);
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/Preview Matte")).toInt(), 3);
}

TEST_F(FrameTest, TheBeforeButtonShowsTheOriginalWhilePressed)
{
    auto window = Build(1, 1);
    auto* before = window->findChild<QToolButton*>(QStringLiteral("OriginalButton"));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->text(), QStringLiteral("Before"));
    // The signal is emitted directly, so the test needs neither a shown window nor a mouse event.
    // The press is checked by its usage count.
    emit before->pressed();
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("OriginalPressed")), 1);
}

/// A window without the in-preview tool's button (as the product's).
class NoToolButtonWindow : public FilterWindow
{
public:
    // Takes away the button only. The tool itself can still be selected, as the test for this
    // window shows.
    bool HasInPreviewTool() override { return false; }
};

TEST_F(FrameTest, TheFirstToolIsTheFiltersInPreviewToolWhenItHasAButton)
{
    auto window = Build(1, 1);
    auto* button = window->findChild<QToolButton*>(QStringLiteral("RightTabTool"));
    ASSERT_NE(button, nullptr);
    // The tool numbers, as these tests use them: 0 is the hand, 1 the in-preview tool and 2 the
    // zoom tool.
    EXPECT_EQ(window->CurrentTool(), 1);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("InPreviewModeSet")), 1);
    // The slot is called by name. In the same thread the call runs at once, so the result can be
    // read on the next line. A name that does not match changes nothing and fails the check on the
    // current tool.
    QMetaObject::invokeMethod(window.get(), "setHandDrag");
    EXPECT_EQ(window->CurrentTool(), 0);
    EXPECT_FALSE(button->isChecked());
    QMetaObject::invokeMethod(window.get(), "setZoomTool");
    EXPECT_EQ(window->CurrentTool(), 2);
    // A disabled button gives way to the hand.
    QMetaObject::invokeMethod(window.get(), "setInPreviewTool");
    // The in-preview tool is selected again just before this, because the test has to show that
    // disabling it moves the window from 1 to 0.
    QMetaObject::invokeMethod(window.get(), "setInPreviewEnabled", Q_ARG(bool, false));
    EXPECT_EQ(window->CurrentTool(), 0);
}

TEST_F(FrameTest, WithoutTheButtonTheFirstToolIsTheHandAndTheToolStillSwitches)
{
    auto window = Build<NoToolButtonWindow>(1, 1);
    EXPECT_EQ(window->findChild<QToolButton*>(QStringLiteral("RightTabTool")), nullptr);
    EXPECT_EQ(window->CurrentTool(), 0);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("HandDragSet")), 1);
    // Made after Build, so signals sent while the window was set up are not counted.
    QSignalSpy selected(window.get(), &FilterWindow::InPreviewToolSelected);
    QMetaObject::invokeMethod(window.get(), "setInPreviewTool");
    EXPECT_EQ(window->CurrentTool(), 1);
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(FrameTest, OnlyTheStandaloneProgramTakesDroppedFiles)
{
    for (int kind : {1, 2, 3})
    {
        SCOPED_TRACE(kind);
        host.ids.clear();
        auto window = Build(kind, 1);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/photo.jpg"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts as refused, so an accepted event can only be the work of the window's handler.
        enter.setAccepted(false);
        QApplication::sendEvent(window.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), kind == 1);
        QMimeData text;
        text.setText(QStringLiteral("no files"));
        QDragEnterEvent plain(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        plain.setAccepted(false);
        QApplication::sendEvent(window.get(), &plain);
        // Text without URLs is refused for each of the three kinds, the standalone program
        // included.
        EXPECT_FALSE(plain.isAccepted());
    }
}

struct ShortcutEntry
{
    // Key and context are kept together, since the same key reacts in different places under
    // another context.
    QKeySequence keys;
    Qt::ShortcutContext context;
};

QList<ShortcutEntry> ShortcutsOf(QWidget& window)
{
    QList<ShortcutEntry> entries;
    // The search goes through the whole tree, so shortcuts that belong to child widgets are listed
    // as well.
    for (QShortcut* shortcut : window.findChildren<QShortcut*>())
        entries << ShortcutEntry{shortcut->key(), shortcut->context()};
    return entries;
}

bool Has(QList<ShortcutEntry> const& entries, QKeySequence const& keys, Qt::ShortcutContext context)
{
    // Stops at the first entry where both parts match. The right key with the wrong context does
    // not count, and a duplicate goes unnoticed.
    for (ShortcutEntry const& entry : entries)
        if (entry.keys == keys && entry.context == context)
            return true;
    return false;
}

TEST_F(FrameTest, TheShortcutsAreThoseOfTheTableAndOpenAndRemoveOnlyStandalone)
{
    for (int kind : {1, 2, 3})
    {
        SCOPED_TRACE(kind);
        host.ids.clear();
        auto window = Build(kind, 1);
        QList<ShortcutEntry> const entries = ShortcutsOf(*window);
        struct Row
        {
            QKeySequence keys;
            Qt::ShortcutContext context;
        };
        for (Row const& row :
             {Row{QKeySequence("Ctrl+/"), Qt::WindowShortcut},
              Row{QKeySequence("Ctrl+Z"), Qt::WidgetWithChildrenShortcut},
              Row{QKeySequence("Ctrl+Y"), Qt::WidgetWithChildrenShortcut},
              Row{QKeySequence("Ctrl+R"), Qt::WindowShortcut},
              Row{QKeySequence(Qt::Key_Home), Qt::WindowShortcut},
              Row{QKeySequence("Ctrl+L"), Qt::WindowShortcut},
              Row{QKeySequence("Ctrl+S"), Qt::WindowShortcut},
              Row{QKeySequence("Ctrl+0"), Qt::ApplicationShortcut},
              Row{QKeySequence("Ctrl+Alt+0"), Qt::ApplicationShortcut},
              Row{QKeySequence(Qt::CTRL + Qt::Key_Equal), Qt::WindowShortcut},
              Row{QKeySequence(QKeySequence::ZoomIn), Qt::WindowShortcut},
              Row{QKeySequence(QKeySequence::ZoomOut), Qt::WindowShortcut},
              Row{QKeySequence("Escape"), Qt::WindowShortcut}, Row{QKeySequence("Enter"), Qt::WindowShortcut},
              Row{QKeySequence("Return"), Qt::WindowShortcut}})
            EXPECT_TRUE(Has(entries, row.keys, row.context)) << row.keys.toString().toStdString();
        // Comparing with kind == 1 checks both directions: the keys must be there in the
        // standalone program and must be absent for the other two kinds.
        EXPECT_EQ(Has(entries, QKeySequence("Ctrl+O"), Qt::WidgetWithChildrenShortcut), kind == 1);
        EXPECT_EQ(Has(entries, QKeySequence("Ctrl+W"), Qt::WidgetWithChildrenShortcut), kind == 1);
        // The accessor has to lead to the shortcut with this key; the dialog test below spies on
        // it.
        EXPECT_EQ(window->LoadNeutralShortcut()->key(), QKeySequence("Ctrl+R"));

        // These keys belong to actions added to the window and not to QShortcut objects, so
        // ShortcutsOf does not list them and they are read from the actions.
        QStringList actionKeys;
        for (QAction* action : window->actions())
            actionKeys << action->shortcut().toString();
        EXPECT_TRUE(actionKeys.contains(QKeySequence(QKeySequence::HelpContents).toString()));
        EXPECT_TRUE(actionKeys.contains(QStringLiteral("Ctrl+K")));
    }
}

TEST_F(FrameTest, FitAndOneToOneKeysActWhileADialogHasTheFocus)
{
    auto window = Build(1, 1);
    window->resize(1000, 650);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QDialog dialog(window.get());
    auto* field = new QLineEdit(&dialog);
    dialog.show();
    dialog.activateWindow();
    field->setFocus();
    // Qt matches shortcuts against the active window, so the keys may be sent only once the dialog
    // really has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QCoreApplication::processEvents();
    // Both spies are made after the waiting events are handled, so a fit done while the window was
    // being shown is not counted.
    QSignalSpy fitted(window->View(), &PreviewView::ZoomWasFit);
    QSignalSpy oneToOne(window->View(), &PreviewView::ZoomWasSetToOneToOne);
    // Ctrl+Alt+0 goes first, while the fit count is still 0, to show that it is not also taken for
    // Ctrl+0.
    QTest::keyClick(field, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(oneToOne.count(), 1);
    EXPECT_EQ(fitted.count(), 0);
    QTest::keyClick(field, Qt::Key_0, Qt::ControlModifier);
    // At least one, because fitting may be signalled more than once; the 1:1 count has to stay as
    // it was.
    EXPECT_GE(fitted.count(), 1);
    EXPECT_EQ(oneToOne.count(), 1);
    // A key of the window alone does not reach it from the dialog.
    QSignalSpy neutral(window->LoadNeutralShortcut(), &QShortcut::activated);
    // Ctrl+R has the window context. The dialog is a window of its own and is the active one, so
    // the key stays without effect here, unlike the two with the application context.
    QTest::keyClick(field, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(neutral.count(), 0);
}

TEST_F(FrameTest, TheFactoryMakesAFilterWindowBehindTheApplicationsInterface)
{
    // The factory is kept outside the fixture, so the test takes it out again at its end and later
    // tests do not find it.
    RegisterFilterWindowFactory();
    ASSERT_TRUE(HasMainWindowFactory());
    std::shared_ptr<MainWindowInterface> made = MakeMainWindow(nullptr, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(qobject_cast<FilterWindow*>(made->Widget()), nullptr);
    EXPECT_EQ(made->Widget()->objectName(), QStringLiteral("FilterWindow"));
    // The value a window reports before anything has closed it.
    EXPECT_EQ(made->CloseResult(), 1);
    EXPECT_FALSE(made->IsBusy());
    made->SetBusy(true);
    EXPECT_TRUE(made->IsBusy());
    made->SetBusy(false);
    // The image lists reach the window through queued connections as well.
    EXPECT_TRUE(QMetaObject::invokeMethod(made->Widget(), "filesAdded", Qt::QueuedConnection,
                                          Q_ARG(QList<int>, QList<int>())));
    EXPECT_TRUE(QMetaObject::invokeMethod(made->Widget(), "urlsDropped", Qt::QueuedConnection,
                                          Q_ARG(QList<QUrl>, QList<QUrl>())));
    // Runs the two queued calls now, while the window still exists.
    QCoreApplication::processEvents();
    // The pictures and the style sheet are compiled in.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/RightArrow_Normal")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/U-Arrow-Side-Hover")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/magnifying_glass_zoom_in_24_active.png")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":styles/gray.txt")));
    SetMainWindowFactory({});
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
namespace
{

// The unnamed namespace is reopened, so FrameTest is the same class as above. The test registers
// itself during static initialisation and therefore runs although it stands below the main macro.
TEST_F(FrameTest, UnderTheGreyStyleTheNavigatorsTitleBarShowsEveryButton)
{
    // The style sheet is read before a window is built here, so the compiled-in resources are set
    // up explicitly first.
    InitWindowResources();
    QFile style(QStringLiteral(":styles/gray.txt"));
    ASSERT_TRUE(style.open(QIODevice::ReadOnly | QIODevice::Text));
    QString const sheet = QString::fromUtf8(style.readAll());
    EXPECT_TRUE(sheet.contains(QStringLiteral("#mainOKButton")));
    // Set on the whole application and before Build, so the widgets are laid out with the style's
    // sizes and the named font from the start.
    qApp->setStyleSheet(sheet + QStringLiteral("* { font-family: Lucida Grande; } "));
    auto window = Build(1, 1);
    window->resize(1000, 650);
    window->show();
    // isVisible is true only if the widgets above are shown too, so the buttons can be checked
    // only in a window that is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    auto* section = window->SettingsPane()->findChild<JzRollUpControl*>();
    ASSERT_NE(section, nullptr);
    int buttons = 0;
    for (QToolButton* button : section->findChildren<QToolButton*>())
    {
        // The section may hold other tool buttons, such as Qt's own overflow button, which is
        // expected to be hidden. Only those with this name prefix have to be visible.
        if (!button->objectName().startsWith(QStringLiteral("NavigatorZoom")))
            continue;
        ++buttons;
        EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
    }
    // Without the count the loop would also pass if it found no button.
    EXPECT_EQ(buttons, 4);
    // The overflow button of a title bar that is too narrow stays hidden.
    for (QWidget* extension : section->findChildren<QWidget*>(QStringLiteral("qt_toolbar_ext_button")))
        EXPECT_FALSE(extension->isVisible());
    // The sheet belongs to the application and not to the window, so it is taken off again for the
    // tests that follow.
    qApp->setStyleSheet(QString());
}

} // namespace
