// The key router: keys as the window system delivers them (first to the native window, then to
// the focus widget and its parents), each acted on once and never in a text field, copy and
// paste of parameters, Escape over an open list, tool tips; and in the window: the Before view
// and the application's flag, the Z key, comma and period, wheels, quit requests and undo.

#include "app/application/BaseGraphicsApplication.h"
#include "render/parameters/ParameterIds.h"
#include "tests/ui/window/flow_support.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/KeyRouter.h"
#include "ui/window/ZoomController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

using flowtest::BuiltWindow;

/// Counts the key presses and wheel turns that reach the watched widget.
class Arrivals : public QObject
{
public:
    // The filter is installed without taking over the watched widget, and Qt forgets a filter
    // object once it is destroyed, so a counter local to one loop pass may go before its widget.
    // Qt runs filters on the application ahead of those on the receiver, so a key swallowed there
    // is not counted here.
    explicit Arrivals(QObject* watched) { watched->installEventFilter(this); }
    int keys = 0;
    int toolTips = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Releases are left out, so a press with its release counts as one; an auto-repeated press
        // counts again.
        if (event->type() == QEvent::KeyPress)
            ++keys;
        if (event->type() == QEvent::ToolTip)
            ++toolTips;
        // Returning false passes the event on to the widget, so that counting does not change the
        // behaviour under test.
        return false;
    }
};

/// What the key router asked of the window, in order (the Before view's release on every key
/// left out).
class FakeKeyWindow : public KeyRouter::Window
{
public:
    // Tests compare the whole list, so a doubled or extra call fails just as a missing one does.
    QStringList calls;
    QWidget* view = nullptr;
    QWidget* batch = nullptr;
    bool toolTips = true;
    ParameterMap current;
    // The paste call adds only a word to the list above; the parameters that came with it are kept
    // here as copies, so their values can be checked afterwards.
    QList<ParameterMap> pasted;

    QWidget* View() override { return view; }
    QWidget* BatchList() override { return batch; }
    bool ToolTipsEnabled() override { return toolTips; }
    void BeforeKeyPressed() override { calls << QStringLiteral("before"); }
    void BeforeKeyReleased() override { calls << QStringLiteral("after"); }
    void ReleaseBeforeButton() override {}
    // Not recorded either, so an expected list such as a single "zoom" holds whether or not the
    // router ends a Before view on the way.
    void EndBeforeView() override {}
    void ToggleZoom() override { calls << QStringLiteral("zoom"); }
    void Undo() override { calls << QStringLiteral("undo"); }
    void StepSetting(bool next) override
    {
        calls << (next ? QStringLiteral("next") : QStringLiteral("previous"));
    }
    void SelectImages(bool all) override
    {
        calls << (all ? QStringLiteral("all") : QStringLiteral("current"));
    }
    // Returned by value: whoever asks gets a snapshot, which later changes to the field do not
    // touch.
    ParameterMap CurrentParameters() override { return current; }
    void ApplyToSelection(ParameterMap const& parameters) override
    {
        calls << QStringLiteral("paste");
        pasted << parameters;
    }
    void Cancel() override { calls << QStringLiteral("cancel"); }
};

/// The key router on a plain top-level widget with a button, a text field, a batch list and a
/// view that records the keys reaching it; no window.
class KeyRouterTest : public ::testing::Test
{
protected:
    // Ends with a shown, active and exposed window, which the helpers below depend on: the native
    // handle that keys are sent to exists only once the widget is shown, and Qt reports a focus
    // widget only within the active window.
    void SetUp() override
    {
        auto fake = std::make_unique<FakeKeyWindow>();
        // The plain pointer is taken before ownership moves into the router; it is good for as
        // long as the router lives.
        window = fake.get();
        top.resize(400, 300);
        plain = new QToolButton(&top);
        field = new QLineEdit(&top);
        batch = new QListWidget(&top);
        view = new controltest::RecordingPanel;
        view->setParent(&top);
        view->setFocusPolicy(Qt::StrongFocus);
        // The widgets are filled in before the router is built, so it can't meet a null one,
        // however early it asks.
        window->view = view;
        window->batch = batch;
        router = std::make_unique<KeyRouter>(std::move(fake), nullptr);
        top.show();
        QApplication::setActiveWindow(&top);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    }
    // The flag is static in the application class and outlives the router, so a test that leaves
    // it set would carry it into the next one.
    void TearDown() override { BaseGraphicsApplication::SetBeforeKeyHeld(false); }

    void Focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        // Checked at once, because a key sent later goes to whatever has the focus, and the
        // failure would then seem to lie with the router.
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }
    /// A key as the window system hands it over: to the native window first.
    void Send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, QString const& text = QString(),
              bool repeat = false)
    {
        // The event is handled before this call returns, so tests can look at the result on the
        // next line without running the event loop.
        qt_handleKeyEvent(top.windowHandle(), type, key, modifiers, text, repeat, 1);
    }
    void Click(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString const& text = QString())
    {
        Send(QEvent::KeyPress, key, modifiers, text);
        Send(QEvent::KeyRelease, key, modifiers, text);
    }

    QWidget top;
    QToolButton* plain = nullptr;
    QLineEdit* field = nullptr;
    QListWidget* batch = nullptr;
    controltest::RecordingPanel* view = nullptr;
    // Borrowed: the router owns it.
    FakeKeyWindow* window = nullptr;
    // Declared last and so destroyed first, while the widgets that its window points to still
    // exist.
    std::unique_ptr<KeyRouter> router;
};

TEST_F(KeyRouterTest, EachWindowKeyActsOnceAndNeverInATextField)
{
    struct Case
    {
        char const* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // The characters that the press carries, which a line edit inserts; the Control rows carry
        // none.
        char const* text;
        QStringList calls; // outside text fields
    };
    // Rows with an empty list are keys that must do nothing here: Control+V because the button is
    // not the batch list, the plain letters because the window has no use for them. The X row has
    // to stay last, since the closing check looks for its letter.
    Case const cases[] = {
        {"Z", Qt::Key_Z, Qt::NoModifier, "z", {"zoom"}},
        {"Control+Z", Qt::Key_Z, Qt::ControlModifier, "", {"undo"}},
        {"period", Qt::Key_Period, Qt::NoModifier, ".", {"next"}},
        {"comma", Qt::Key_Comma, Qt::NoModifier, ",", {"previous"}},
        {"Control+A", Qt::Key_A, Qt::ControlModifier, "", {"all"}},
        {"Control+D", Qt::Key_D, Qt::ControlModifier, "", {"current"}},
        {"Control+V outside the batch list", Qt::Key_V, Qt::ControlModifier, "", {}},
        {"H", Qt::Key_H, Qt::NoModifier, "h", {}},
        {"X", Qt::Key_X, Qt::NoModifier, "x", {}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Focus(plain);
        // Each row is run twice, first on the button and then in the text field, and the record is
        // emptied before each run so that only this key's calls are compared.
        window->calls.clear();
        Click(c.key, c.modifiers, QString::fromLatin1(c.text));
        EXPECT_EQ(window->calls, c.calls);

        Focus(field);
        // Emptied for each row, so after the loop the field holds only what the last row typed.
        field->clear();
        window->calls.clear();
        Click(c.key, c.modifiers, QString::fromLatin1(c.text));
        // This covers the Control rows too: a line edit has its own undo and select-all on those
        // keys, and the window must not act on top of it.
        EXPECT_TRUE(window->calls.isEmpty()) << window->calls.join(',').toStdString();
    }
    // The typed keys went into the field.
    EXPECT_EQ(field->text(), QStringLiteral("x"));
}

TEST_F(KeyRouterTest, ControlCCopiesTheCurrentParametersWhichControlVPastesOnlyInTheBatchList)
{
    // 33 is copied, 44 then becomes current, and the paste must still deliver 33; a router that
    // read the current map only when pasting would deliver 44.
    SetParameter(window->current, ParamId::Brgh, 33);
    Focus(plain);
    Click(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(GetIntParameter(router->Clipboard(), ParamId::Brgh), 33);
    // What is current later is not what was copied.
    SetParameter(window->current, ParamId::Brgh, 44);
    Click(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(window->pasted.isEmpty());

    Focus(batch);
    Click(Qt::Key_V, Qt::ControlModifier);
    // Asserted rather than expected, because taking the first element of an empty list is not
    // allowed.
    ASSERT_EQ(window->pasted.size(), 1);
    EXPECT_EQ(GetIntParameter(window->pasted.first(), ParamId::Brgh), 33);
}

TEST_F(KeyRouterTest, ControlAndAltReachTheViewOnceWhereverTheFocusIs)
{
    // The second pass is the delicate one: with the focus on the view, ordinary delivery already
    // brings the key there, and forwarding it as well would make four presses instead of two.
    for (QWidget* focus : {static_cast<QWidget*>(plain), static_cast<QWidget*>(view)})
    {
        SCOPED_TRACE(focus == view ? "the view has the focus" : "elsewhere");
        Focus(focus);
        // Created after the focus change and anew in each pass, so the count starts from zero.
        Arrivals arrivals(view);
        Send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        // On release the modifier is already gone from the state, whereas the press above reports
        // it as held.
        Send(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
        Send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        Send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        // One press of Alt and one of Control; the releases are not counted.
        EXPECT_EQ(arrivals.keys, 2);
    }
}

TEST_F(KeyRouterTest, EscapeClosesAnOpenListFirstAndOtherwiseCancels)
{
    QMenu list;
    list.addAction(QStringLiteral("one"));
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    list.popup(top.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000));
    router->Escape();
    EXPECT_FALSE(list.isVisible());
    // Closing the list uses up this Escape. Were it also to cancel, a user who only wanted to
    // leave a menu would lose the window.
    EXPECT_TRUE(window->calls.isEmpty());

    // With no list open any more, the same call now reaches the window.
    router->Escape();
    EXPECT_EQ(window->calls, QStringList{"cancel"});
}

TEST_F(KeyRouterTest, NoToolTipsWhileTheyAreTurnedOff)
{
    Arrivals arrivals(plain);
    QHelpEvent shown(QEvent::ToolTip, QPoint(2, 2), plain->mapToGlobal(QPoint(2, 2)));
    // The first event shows that tool tips do arrive while they are on; without it, the check
    // after turning them off could pass for the wrong reason.
    QCoreApplication::sendEvent(plain, &shown);
    EXPECT_EQ(arrivals.toolTips, 1);

    window->toolTips = false;
    QHelpEvent suppressed(QEvent::ToolTip, QPoint(2, 2), plain->mapToGlobal(QPoint(2, 2)));
    // A true result together with an unchanged count means that the event was consumed before it
    // reached the button.
    EXPECT_TRUE(QCoreApplication::sendEvent(plain, &suppressed));
    EXPECT_EQ(arrivals.toolTips, 1);
}

// Sends keys through a built window instead of the recording one, so tests see their effect on
// images, zoom, undo and settings. Each test starts with the focus on a plain button, which is
// neither a text field nor the batch list.
class KeysTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        host.kind = 1;
        // A copy, so that switching the parameter off for the two images leaves the current map as
        // it was.
        ParameterMap saved = Current();
        SetParameter(saved, ParamId::FUsC, false);
        // The ids 10 and 11 are the keys under which the paste test later looks up each image's
        // parameters in the host.
        host.AddImage(10, QStringLiteral("a.jpg"), saved);
        host.AddImage(11, QStringLiteral("b.jpg"), saved);
        window = std::make_unique<BuiltWindow>();
        window->resize(1000, 650);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The images reach the batch list through a zero-time shot.
        QCoreApplication::processEvents();
        plain = new QToolButton(window.get());
        Focus(plain);
    }
    void TearDown() override
    {
        // The window goes first, while the facade set up before it still stands. The flag is
        // static and would survive both, so it is cleared by hand.
        window.reset();
        BaseGraphicsApplication::SetBeforeKeyHeld(false);
        FacadeFixture::TearDown();
    }

    void Focus(QWidget* widget)
    {
        // A child created after its window was shown stays hidden until it is shown itself, and a
        // hidden widget does not get the focus.
        widget->show();
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }
    /// A key as the window system hands it over: shortcuts first, then the native window.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString const& text = QString(),
               bool repeat = false)
    {
        // Kept apart from the release so that a test can hold a key down; the repeat flag marks
        // the events the system sends meanwhile.
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyPress, key, modifiers, text, repeat, 1);
    }
    void Release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString const& text = QString(),
                 bool repeat = false)
    {
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyRelease, key, modifiers, text, repeat, 1);
    }
    void Click(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString const& text = QString())
    {
        Press(key, modifiers, text);
        Release(key, modifiers, text);
    }
    bool Before() const { return BaseGraphicsApplication::IsBeforeKeyHeld(); }
    // Asks the preview itself, whereas the function above reads the application's flag. The tests
    // check both, because either one could be left behind when the Before view ends.
    bool ShowsOriginal() const { return window->PreviewScene()->isShowOriginal(); }
    int Brightness() { return GetIntParameter(Current(), ParamId::Brgh); }

    std::unique_ptr<BuiltWindow> window;
    QToolButton* plain = nullptr;
};

TEST_F(KeysTest, ASpaceInATextFieldIsTypedAndShowsNoUnprocessedImage)
{
    auto* field = new QLineEdit(window.get());
    Focus(field);
    Press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Held: the repeats are typed too.
    Press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    Release(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Two spaces: one from the press, one from the repeat, none from the release.
    EXPECT_EQ(field->text(), QStringLiteral("  "));
    EXPECT_FALSE(Before());
    EXPECT_FALSE(ShowsOriginal());

    // An editable combo box is a text field as well.
    auto* combo = new QComboBox(window.get());
    combo->setEditable(true);
    // The focus widget is then the combo box itself and not the line edit inside it, so a router
    // that looked only for line edits would take the space for the Before view.
    Focus(combo);
    Click(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(combo->currentText(), QStringLiteral(" "));
    EXPECT_FALSE(Before());
}

TEST_F(KeysTest, HoldingSpaceShowsTheUnprocessedImageAndSwallowsTheRepeats)
{
    for (int key : {int(Qt::Key_Space), int(Qt::Key_Backslash)})
    {
        SCOPED_TRACE(key);
        Arrivals arrivals(plain);
        // Read before the press, because the count keeps growing: the second key's pass starts
        // from the value that the first one raised.
        int const pressed = UIUsageCounts().value(QStringLiteral("OriginalPressed"));
        Press(key);
        EXPECT_TRUE(Before());
        EXPECT_TRUE(ShowsOriginal());
        EXPECT_EQ(window->View()->Mode(), 1); // the view pans meanwhile
        EXPECT_EQ(UIUsageCounts().value(QStringLiteral("OriginalPressed")), pressed + 1);
        for (int i = 0; i < 3; ++i)
        {
            // A held key may arrive as pairs of release and press, both marked as repeats. Taking
            // them for real ones would end and restart the Before view each time, and three pairs
            // would leave the count at pressed + 4 instead of pressed + 1.
            Release(key, Qt::NoModifier, QString(), true);
            Press(key, Qt::NoModifier, QString(), true);
        }
        // Not even the first press may reach the focused button, since space would press it.
        EXPECT_EQ(arrivals.keys, 0);
        EXPECT_TRUE(Before());
        EXPECT_TRUE(ShowsOriginal());
        EXPECT_EQ(UIUsageCounts().value(QStringLiteral("OriginalPressed")), pressed + 1);

        // Without the repeat flag this is the real release, the one that ends the view.
        Release(key);
        EXPECT_FALSE(Before());
        EXPECT_FALSE(ShowsOriginal());
        // Compared with the selected tool rather than a fixed number: panning is only borrowed,
        // and the user's own tool has to come back.
        EXPECT_EQ(window->View()->Mode(), window->View()->SelectedTool());
    }
}

TEST_F(KeysTest, AnotherKeyOrLeavingTheApplicationEndsTheBeforeView)
{
    // Another key while space is held.
    Press(Qt::Key_Space);
    ASSERT_TRUE(ShowsOriginal());
    // Space is still down here; the other key alone has to end the view.
    Click(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_FALSE(Before());
    EXPECT_FALSE(ShowsOriginal());
    // Space comes up after the view has already ended, which keeps presses and releases paired for
    // the steps that follow.
    Release(Qt::Key_Space);

    // Another key while the Before button is held down with the mouse.
    auto* beforeButton = window->findChild<QToolButton*>(QStringLiteral("OriginalButton"));
    ASSERT_NE(beforeButton, nullptr);
    // A press without its release keeps the button down while the key arrives.
    QTest::mousePress(beforeButton, Qt::LeftButton);
    ASSERT_TRUE(beforeButton->isDown());
    ASSERT_TRUE(ShowsOriginal());
    Click(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // The button must come up although the mouse still holds it, otherwise it would look pressed
    // with the processed image showing.
    EXPECT_FALSE(beforeButton->isDown());
    EXPECT_FALSE(ShowsOriginal());
    QTest::mouseRelease(beforeButton, Qt::LeftButton);

    // The application losing activation while space is held.
    Press(Qt::Key_Space);
    ASSERT_TRUE(Before());
    QEvent deactivate(QEvent::ApplicationDeactivate);
    // No release of space follows on purpose: once another application is active, the release may
    // go there, so the deactivation has to end the view by itself.
    QCoreApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(Before());
    EXPECT_FALSE(ShowsOriginal());
    EXPECT_EQ(window->View()->Mode(), window->View()->SelectedTool());
}

TEST_F(KeysTest, AltAndControlReachTheViewWhereverTheFocusIs)
{
    PreviewView* view = window->View();
    // The focus is still on the button from the set-up, so the mode can change only if the key is
    // passed on to the view. The tool is remembered to show that each release restores it.
    int const tool = view->SelectedTool();
    ASSERT_EQ(view->Mode(), tool);
    Press(Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(view->Mode(), 3); // the zoom-out cursor
    Release(Qt::Key_Alt);
    EXPECT_EQ(view->Mode(), tool);
    Press(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(view->Mode(), 2);
    Release(Qt::Key_Control);
    EXPECT_EQ(view->Mode(), tool);
}

TEST_F(KeysTest, ZTogglesBetweenFitAndTheLastOfOneToOneAndTheMenuFactor)
{
    PreviewView* view = window->View();
    // The starting point matters: from the fitted view the first Z goes to 1:1, the factor in use
    // until another is chosen from the menu.
    ASSERT_TRUE(window->Zoom().ZoomedToFit());
    Click(Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 1.0);
    // The menu has to follow the key: the checked action is compared as well as the zoom itself.
    EXPECT_TRUE(window->Zoom().OneToOneAction()->isChecked());
    EXPECT_FALSE(window->Zoom().ZoomedToFit());

    Click(Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    EXPECT_TRUE(view->IsFitted());
    EXPECT_TRUE(window->Zoom().FitAction()->isChecked());
    EXPECT_TRUE(window->Zoom().ZoomedToFit());

    // "2:1" chosen from the menu becomes what Z returns to.
    QAction* twoToOne = nullptr;
    for (QAction* action : window->ZoomMenu()->actions())
        if (action->text() == QStringLiteral("2:1"))
            twoToOne = action;
    ASSERT_NE(twoToOne, nullptr);
    twoToOne->trigger();
    // Fitted through the view and not with Z, so the next Z has to rely on the remembered factor,
    // giving 2.0 and not 1.0.
    view->ZoomFit();
    Click(Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 2.0);
    EXPECT_TRUE(window->Zoom().ChoiceButton()->defaultAction()->isChecked());
    Click(Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    EXPECT_TRUE(view->IsFitted());

    // 1:1 chosen in the view afterwards wins again.
    view->ZoomOneToOne();
    EXPECT_EQ(window->Zoom().ChoiceMode(), 0);
    Click(Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 1.0);
}

TEST_F(KeysTest, CommaAndPeriodStepThroughSettingsButNotThroughAFocusedComboOrSpinBox)
{
    flowtest::TestCatalogue catalogue;
    ASSERT_TRUE(catalogue.Write(QStringLiteral("Portraits"), QStringLiteral("Soft"), Current()));
    ASSERT_TRUE(catalogue.Write(QStringLiteral("Portraits"), QStringLiteral("Strong"), Current()));
    // The two files were written behind the manager's back, so it has to look again before a
    // browser is built on it.
    catalogue.Rescan();
    auto* browser = new SettingsWidget(window.get(), &catalogue.manager);
    window->SetSettingsBrowser(browser);
    // The signal serves as the sign that a setting has been loaded: one count per step.
    QSignalSpy loads(browser, &SettingsWidget::AddUndoStep);

    Click(Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    // Loading finishes later in the event loop, so each step waits for its own count before the
    // next key; otherwise two steps could overlap and the selected key would be read too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 1; }, 10000));
    QString const first = browser->Scene()->SelectedKey();
    EXPECT_FALSE(first.isEmpty());
    Click(Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads.count() == 2; }, 10000));
    EXPECT_NE(browser->Scene()->SelectedKey(), first);
    // Period, period, comma visits first, second, first, so the key seen after the first step must
    // return.
    Click(Qt::Key_Comma, Qt::NoModifier, QStringLiteral(","));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads.count() == 3; }, 10000));
    EXPECT_EQ(browser->Scene()->SelectedKey(), first);

    auto* combo = new QComboBox(window.get());
    combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
    auto* spin = new QSpinBox(window.get());
    // The combo box is not editable here, so it is no text field; it and the spin box must keep
    // these keys all the same, as both can use typed characters themselves.
    for (QWidget* widget : {static_cast<QWidget*>(combo), static_cast<QWidget*>(spin)})
    {
        SCOPED_TRACE(widget->metaObject()->className());
        Focus(widget);
        Arrivals arrivals(widget);
        Click(Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
        Click(Qt::Key_Comma, Qt::NoModifier, QStringLiteral(","));
        EXPECT_EQ(arrivals.keys, 2);
        // Gives a wrongly started load the chance to show up before the count is compared with the
        // three from above.
        QCoreApplication::processEvents();
        EXPECT_EQ(loads.count(), 3);
    }
    // The browser goes before its catalogue.
    window->SetSettingsBrowser(nullptr);
    // Detached from the window before it is deleted, so the window is not left pointing to it.
    delete browser;
}

TEST_F(KeysTest, CopyWorksOutsideTextFieldsAndPasteOnlyInTheBatchList)
{
    MultipleThumbnailsWidget* list = window->BatchList();
    // Relies on the events processed during set-up, which put both images in the list.
    ASSERT_EQ(list->count(), 2);
    // Both images are selected so that the paste at the end has to reach each of them.
    list->SetAllSelected(true);
    SetParameter(Current(), ParamId::Brgh, 33);
    Click(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(GetIntParameter(window->Keys().Clipboard(), ParamId::Brgh), 33);

    // Copying in a text field copies text, not parameters.
    SetParameter(Current(), ParamId::Brgh, 44);
    auto* field = new QLineEdit(window.get());
    Focus(field);
    Click(Qt::Key_C, Qt::ControlModifier);
    // Still 33: had the router taken the key in the field, 44 would be here.
    EXPECT_EQ(GetIntParameter(window->Keys().Clipboard(), ParamId::Brgh), 33);

    // Pasting elsewhere than in the batch list changes nothing.
    SetParameter(Current(), ParamId::Brgh, 50);
    // The value set just above differs from both 33 and 44, so reading it back shows that the
    // paste left the parameters alone.
    Focus(plain);
    Click(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Brightness(), 50);

    Focus(list);
    Click(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Brightness(), 33);
    for (int id : {10, 11})
        EXPECT_EQ(GetIntParameter(host.parameters.value(id), ParamId::Brgh), 33) << id;
}

TEST_F(KeysTest, OneControlZUndoesOnceWhereverTheFocusIs)
{
    // Each value is followed by a step, so the stack ends at 40 and every single undo goes down by
    // ten.
    for (int value : {10, 20, 30, 40})
    {
        SetParameter(Current(), ParamId::Brgh, value);
        window->AddStepToUndoStack();
    }
    ASSERT_EQ(Brightness(), 40);

    // Inside the window the shortcut has it; in a spin box (which claims the key for its own
    // text) the filter has it; in another top-level widget only the filter sees it.
    auto* spin = new QSpinBox(window.get());
    QWidget other;
    auto* outside = new QToolButton(&other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    struct Case
    {
        char const* where;
        QWidget* focus;
        int expected;
    };
    // The rows build on one another and can't be reordered: 40 becomes 30, then 20, then 10. If
    // the shortcut and the filter both acted on one key, the first row would already show 20.
    for (Case const& c :
         {Case{"window", plain, 30}, Case{"spin box", spin, 20}, Case{"elsewhere", outside, 10}})
    {
        SCOPED_TRACE(c.where);
        // Qt's focus widget follows the active window, so the right top level has to be active
        // before the focus is set and checked.
        QApplication::setActiveWindow(c.focus->window());
        Focus(c.focus);
        if (c.focus->window() == window.get())
            Click(Qt::Key_Z, Qt::ControlModifier);
        else
        {
            // The key has to enter through the native window that has the focus, and the helpers
            // send only to the main one.
            qt_handleKeyEvent(other.windowHandle(), QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier,
                              QString(), false, 1);
            qt_handleKeyEvent(other.windowHandle(), QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier,
                              QString(), false, 1);
        }
        EXPECT_EQ(Brightness(), c.expected);
    }
}

TEST_F(KeysTest, TheWheelScrollsThePaneOverComboBoxesAndMovesSliders)
{
    // A top level of its own, so the wheel handling is shown to work outside the main window too.
    QScrollArea pane;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    // The middle one of three entries, so a turn in either direction would show as a change.
    combo->setCurrentIndex(1);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    layout->addWidget(combo);
    layout->addWidget(slider);
    // Makes the content much taller than the pane, as the bar can only move if there is something
    // to scroll.
    layout->addSpacing(2000);
    pane.setWidget(content);
    pane.resize(300, 200);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    QScrollBar* bar = pane.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    controltest::SendWheel(combo, -120);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_GT(bar->value(), 0);

    bar->setValue(0);
    controltest::SendWheel(slider, 120);
    // Only that the slider moved is checked, since how far one turn takes it depends on settings
    // of Qt and the platform.
    EXPECT_NE(slider->value(), 50);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(KeysTest, AQuitRequestActsAsCancel)
{
    QSettings().setValue(QStringLiteral("FilterDialog/UnavedWarningEnabled"), false);
    QSignalSpy closed(window.get(), &FilterWindow::mainWindowClosed);
    QCloseEvent quit;
    // An event starts out accepted, so finding it not accepted afterwards means that the request
    // was turned down and the window closes in its own way.
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_FALSE(quit.isAccepted());
    EXPECT_TRUE(closed.isEmpty()); // Cancel comes from the event loop
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closed.isEmpty(); }, 10000));
    // The wait ends with the first signal; the count then shows that the request did not cancel
    // twice.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(window->CloseResult(), 1);
    EXPECT_FALSE(window->isVisible());
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, whose constructor picks the platform plugin;
    // offscreen lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Sends every default-constructed QSettings to ini files in the test folder, so the tests
    // neither read nor change the settings of the person running them.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       testapp::SettingsFolder().path() + "/user");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       testapp::SettingsFolder().path() + "/system");
    // The program's own application object: the key filter sets its Before flag.
    BaseGraphicsApplication app(argc, argv);
    // A QSettings made without arguments takes its location from these two names, so they are set
    // before any test runs.
    QCoreApplication::setOrganizationName(QStringLiteral("BrushfoldTests"));
    QCoreApplication::setApplicationName(QStringLiteral("KeysTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
