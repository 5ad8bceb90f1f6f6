// The product window as a user meets it, driven by keys and clicks: Escape over an open list,
// where the keyboard focus starts, the navigator's zoom entries, the panes at the smallest
// window, the panel's labels shown whole, and the raised tool buttons' pictures under the pointer.

#include "app/application/BaseGraphicsApplication.h"
#include "media/MediaCatalog.h"
#include "render/parameters/ParameterIds.h"
#include "tests/ui/window/flow_support.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/product/BrushfoldDialog.h"
#include "ui/product/DialogFactory.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/ShownSetting.h"
#include "ui/window/WindowWidgets.h"
#include "ui/window/ZoomController.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

namespace
{

using namespace ParamId;

/// Runs the event loop until the condition holds; generous, as the machine may be loaded.
bool WaitFor(std::function<bool()> const& condition)
{
    return QTest::qWaitFor(condition, 10000);
}

/// Counts the requests to close the watched window, granted or not.
class CloseRequests : public QObject
{
public:
    explicit CloseRequests(QObject* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            ++count;
        return false;
    }
};

class WindowTest : public flowtest::FacadeFixture
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(RegisterAllMedia());
        InitBrushfoldDialogResources();
    }
    void SetUp() override
    {
        FacadeFixture::SetUp();
        // The program's own style sheet: its paddings decide what fits.
        QFile style(QStringLiteral(":styles/gray.txt"));
        ASSERT_TRUE(style.open(QIODevice::ReadOnly | QIODevice::Text));
        QTextStream in(&style);
        qApp->setStyleSheet(BaseGraphicsApplication::StyleSheetFromText(in.readAll()));
    }
    void TearDown() override
    {
        dialog.reset();
        qApp->setStyleSheet(QString());
        FacadeFixture::TearDown();
    }

    /// The window over that many saved images, shown at that size and active.
    BrushfoldDialog& Open(QSize const& size, int imageCount = 1)
    {
        host.kind = 1;
        ParameterMap saved = Current();
        SetParameter(saved, FUsC, false);
        for (int i = 0; i < imageCount; ++i)
            host.AddImage(10 + i, QStringLiteral("image%1.jpg").arg(i), saved);
        dialog = std::make_unique<BrushfoldDialog>();
        dialog->InitializeUI();
        dialog->resize(size);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // The images reach the batch list through a zero-time shot.
        QCoreApplication::processEvents();
        closed = std::make_unique<QSignalSpy>(dialog.get(), &FilterWindow::mainWindowClosed);
        return *dialog;
    }

    QComboBox* StyleList() const
    {
        QList<ParameterControl*> const controls = dialog->ControlsForKey(FiMO);
        auto* selector = controls.size() == 1 ? qobject_cast<ListBoxControl*>(controls.front()) : nullptr;
        return selector ? selector->ComboBox() : nullptr;
    }
    QComboBox* SplitList() const
    {
        for (auto* combo : dialog->findChildren<QComboBox*>())
            if (combo->toolTip() == QStringLiteral("Selects split mode for the preview"))
                return combo;
        return nullptr;
    }

    std::unique_ptr<BrushfoldDialog> dialog;
    std::unique_ptr<QSignalSpy> closed;
};

TEST_F(WindowTest, EscapeOverAnOpenListClosesOnlyTheListAndOtherwiseEndsTheWindow)
{
    Open(QSize(1600, 1000));
    CloseRequests closeRequests(dialog.get());
    struct Case
    {
        char const* name;
        QComboBox* list;
    };
    for (Case const& c : {Case{"Artistic Style:", StyleList()}, Case{"split view", SplitList()}})
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.list, nullptr);
        c.list->showPopup();
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        // The window system hands the key to the window that has the input focus (the main
        // window: the list only grabs the keyboard).
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        // Cancel asks the window to close at once (the close itself may wait for the preview).
        EXPECT_EQ(closeRequests.count, 0);
        EXPECT_TRUE(closed->isEmpty());
        EXPECT_TRUE(dialog->isVisible());
    }

    // Escape with no list open still cancels. (The offscreen platform leaves no window active
    // once a pop-up has closed; a window system gives the activation back.)
    // While the preview still renders the window retries its close every few milliseconds, so a
    // busy machine may see more than one close request for the one key.
    QApplication::setActiveWindow(dialog.get());
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    EXPECT_GE(closeRequests.count, 1);
    EXPECT_TRUE(WaitFor([&] { return !closed->isEmpty(); }));
}

TEST_F(WindowTest, EnterInAnOpenListPicksTheEntryAndNothingElse)
{
    Open(QSize(1600, 1000));
    auto services = std::make_unique<flowtest::FakeServices>();
    flowtest::FakeServices const& fake = *services;
    dialog->SetFlowServices(std::move(services));
    QComboBox* styles = StyleList();
    ASSERT_NE(styles, nullptr);
    ASSERT_GT(styles->count(), 1);
    int const wanted = (styles->currentIndex() + 1) % styles->count();
    styles->showPopup();
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    // The window system hands the keys to the main window; the open list grabs them.
    QTest::keyClick(dialog->windowHandle(), wanted == 0 ? Qt::Key_Home : Qt::Key_Down);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(styles->currentIndex(), wanted);
    EXPECT_TRUE(fake.saveDialogRuns.isEmpty()) << "the key that picked also started Save";
    EXPECT_TRUE(closed->isEmpty());

    // With no list open, Return is the window's OK: the save dialog is asked for.
    QApplication::setActiveWindow(dialog.get());
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(fake.saveDialogRuns.size(), 1);
}

TEST_F(WindowTest, ABurstOfNextSettingKeysEndsWithEveryPartShowingTheLastKeysSetting)
{
    Open(QSize(1600, 1000));
    SettingsWidget* browser = dialog->SettingsBrowser();
    ASSERT_NE(browser, nullptr);
    QStringList const keys = browser->Scene()->KeysInDisplayOrder();
    int const presses = 64;
    ASSERT_GT(keys.size(), 8) << "the factory settings are missing";
    int const from = keys.indexOf(browser->Scene()->SelectedKey());
    // The next setting after the last is the first again (nothing selected: the first).
    QString const expected = keys.value((from + presses) % keys.size());
    dialog->View()->setFocus();
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Period, Qt::NoModifier);
    QStringList disagreements;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            disagreements = ShownSettingDisagreements(*dialog, *browser->Manager(), expected);
            return disagreements.isEmpty();
        }))
        << disagreements.join(QStringLiteral("; ")).toStdString();
}

TEST_F(WindowTest, TheFocusStartsOnThePreviewSoSpaceAndZActAtOnce)
{
    Open(QSize(1600, 1000));
    EXPECT_EQ(QApplication::focusWidget(), dialog->View());
    QLineEdit* search = dialog->SettingsBrowser()->SearchField();
    ASSERT_NE(search, nullptr);

    // Space held shows the unprocessed picture; nothing is typed anywhere.
    QWindow* window = QGuiApplication::focusWindow();
    ASSERT_NE(window, nullptr);
    QTest::keyPress(window, Qt::Key_Space);
    EXPECT_TRUE(BaseGraphicsApplication::IsBeforeKeyHeld() || dialog->PreviewScene()->isShowOriginal());
    QTest::keyRelease(window, Qt::Key_Space);
    EXPECT_FALSE(dialog->PreviewScene()->isShowOriginal());

    // Z leaves Fit for the other zoom.
    auto const checkedText = [&]
    {
        for (QToolButton* button : dialog->findChildren<QToolButton*>(QStringLiteral("NavigatorZoomButton")))
            if (button->defaultAction() && button->defaultAction()->isChecked())
                return button->defaultAction()->text();
        return QString();
    };
    EXPECT_EQ(checkedText(), QStringLiteral("Fit"));
    QTest::keyClick(window, Qt::Key_Z);
    EXPECT_NE(checkedText(), QStringLiteral("Fit"));
    QTest::keyClick(window, Qt::Key_Z);
    EXPECT_EQ(checkedText(), QStringLiteral("Fit"));
    EXPECT_TRUE(search->text().isEmpty());
}

TEST_F(WindowTest, EveryNavigatorEntryIsReachableAtThePanesWidth)
{
    for (QSize const size : {QSize(1000, 650), QSize(1600, 1000)})
    {
        SCOPED_TRACE(size.width());
        Open(size);
        QList<QToolButton*> buttons =
            dialog->findChildren<QToolButton*>(QStringLiteral("NavigatorZoomButton"));
        QToolButton* dropDown = dialog->findChild<QToolButton*>(QStringLiteral("NavigatorZoomDropdown"));
        ASSERT_NE(dropDown, nullptr);
        buttons << dropDown;
        ASSERT_EQ(buttons.size(), 4);
        for (QToolButton* button : buttons)
        {
            EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
            QRect const inWindow(button->mapTo(dialog.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(dialog->rect().contains(inWindow)) << button->text().toStdString();
        }
        // The tool bar's overflow, whose menu a title row cannot open, is not needed.
        for (QWidget* extension : dialog->findChildren<QWidget*>(QStringLiteral("qt_toolbar_ext_button")))
            EXPECT_FALSE(extension->isVisible());

        // The drop-down opens the zoom menu (its press runs the menu until it closes); the
        // entry chosen there moves to the button and zooms.
        QMenu* menu = dialog->ZoomMenu();
        QAction* twoToOne = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("2:1"))
                twoToOne = action;
        ASSERT_NE(twoToOne, nullptr);
        bool menuShown = false;
        QTimer::singleShot(0, menu,
                           [&]
                           {
                               menuShown = WaitFor([&] { return QApplication::activePopupWidget() == menu; });
                               if (menuShown)
                                   QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                                     menu->actionGeometry(twoToOne).center());
                               else
                                   menu->close();
                           });
        QTest::mouseClick(dropDown, Qt::LeftButton);
        EXPECT_TRUE(menuShown);
        EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        QAction* choice = dialog->Zoom().ChoiceButton()->defaultAction();
        EXPECT_EQ(choice->text(), QStringLiteral("2:1"));
        EXPECT_TRUE(choice->isChecked());
        dialog.reset();
        host.Reset(1);
    }
}

TEST_F(WindowTest, AtItsMinimumSizeTheWindowHoldsEveryPaneAtItsMinimumSize)
{
    // A pane's own minimum where it sets one, else what its layout needs.
    auto const wanted = [](QWidget const* pane)
    {
        QSize const hint = pane->minimumSizeHint();
        QSize const set = pane->minimumSize();
        return QSize(set.width() > 0 ? set.width() : hint.width(),
                     set.height() > 0 ? set.height() : hint.height());
    };
    for (int const images : {1, 2})
    {
        SCOPED_TRACE(testing::Message() << images << " images");
        Open(QSize(1000, 650), images);
        dialog->showNormal();
        dialog->resize(1, 1); // as small as the window allows
        QSize const minimum = dialog->minimumSize();
        EXPECT_GE(minimum.width(), 1000);
        EXPECT_GE(minimum.height(), 650);
        EXPECT_TRUE(WaitFor([&] { return dialog->size() == minimum; }))
            << dialog->width() << "x" << dialog->height() << " for " << minimum.width() << "x"
            << minimum.height();
        QCoreApplication::processEvents();
        QList<QWidget*> panes;
        panes << dialog->SettingsBrowser() << dialog->View() << dialog->SettingsPane() << dialog->Navigator();
        for (char const* name : {"leftPane", "rightPane", "bottomPane"})
            panes << dialog->findChild<QWidget*>(QLatin1String(name));
        for (QWidget* pane : panes)
        {
            ASSERT_NE(pane, nullptr);
            SCOPED_TRACE(pane->objectName().toStdString() + " " + pane->metaObject()->className());
            if (!pane->isVisible())
                continue;
            QRect const inWindow(pane->mapTo(dialog.get(), QPoint(0, 0)), pane->size());
            EXPECT_TRUE(dialog->rect().contains(inWindow))
                << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height();
            QSize const least = wanted(pane);
            EXPECT_GE(pane->width(), least.width());
            EXPECT_GE(pane->height(), least.height());
        }
        if (images == 2)
        {
            EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("bottomPane"))->isVisible());
        }
        dialog.reset();
        host.Reset(1);
    }
}

TEST_F(WindowTest, EveryMediumShowsItsListLabelsWhole)
{
    Open(QSize(1000, 650));
    QComboBox* styles = StyleList();
    ASSERT_NE(styles, nullptr);
    int checked = 0;
    for (int medium = 0; medium < styles->count(); ++medium)
    {
        SCOPED_TRACE(styles->itemText(medium).toStdString());
        styles->setCurrentIndex(medium);
        QCoreApplication::processEvents();
        for (ListBoxControl* list : dialog->findChildren<ListBoxControl*>())
        {
            if (!list->isVisible())
                continue;
            for (QLabel* label : list->findChildren<QLabel*>())
            {
                if (label->text().isEmpty())
                    continue;
                ++checked;
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                    << label->text().toStdString();
            }
        }
    }
    // The selector itself and the media's own lists were looked at.
    EXPECT_GT(checked, styles->count());
}

TEST_F(WindowTest, ARaisedToolButtonUnderThePointerStillShowsItsPicture)
{
    Open(QSize(1600, 1000));
    // The darkest and lightest grey over the middle of the button, where its picture lies.
    auto contrast = [this](QToolButton* button)
    {
        QImage const shown =
            dialog->grab(QRect(button->mapTo(dialog.get(), QPoint(0, 0)), button->size())).toImage();
        QRect area(QPoint(0, 0), button->iconSize().boundedTo(shown.size() - QSize(6, 6)));
        area.moveCenter(shown.rect().center());
        int darkest = 255;
        int lightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
            {
                int const grey = qGray(shown.pixel(x, y));
                darkest = std::min(darkest, grey);
                lightest = std::max(lightest, grey);
            }
        return lightest - darkest;
    };
    int checked = 0;
    for (QToolButton* button : dialog->findChildren<QToolButton*>())
    {
        // Raised buttons with a picture that are shown whole (not scrolled out of their pane).
        if (!button->isVisible() || !button->isEnabled() || !button->autoRaise() || button->icon().isNull() ||
            button->visibleRegion().boundingRect() != button->rect())
            continue;
        SCOPED_TRACE(button->toolTip().toStdString());
        // Only where the picture stands out in the middle away from the pointer (a small arrow
        // at the side of its button is not looked at).
        if (contrast(button) <= 100)
            continue;
        ++checked;
        // Under the pointer the icon's active picture is drawn, light for the dark window.
        button->setAttribute(Qt::WA_UnderMouse, true);
        EXPECT_GT(contrast(button), 100) << button->objectName().toStdString() << " in "
                                         << button->parentWidget()->metaObject()->className();
        button->setAttribute(Qt::WA_UnderMouse, false);
    }
    // The presets panel's new, reset, collapse and columns buttons at least.
    EXPECT_GE(checked, 4);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
