/*
 * Checks what the window saves and brings back between runs: screens and geometry, split mode, the
 * first setting and the minimum size. The tests put state into the settings directly or let one
 * window save it, then create another window and look at what it took over. A window without its
 * interface serves where only geometry or parameters matter; one with it restores its state while
 * being built. The settings and usage counts outlive a window, so tests that loop over cases clear
 * the preferences first.
 */
#include "app/analytics/UsageRecords.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "tests/ui/window/flow_support.h"
#include "ui/controls/ComboBox.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/PaneAutoHide.h"
#include "ui/window/WindowPanes.h"
#include "ui/window/WindowWidgets.h"

#include <QApplication>
#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QtEndian>

using flowtest::FakeControl;
using flowtest::FlowWindow;

namespace
{

/// A medium whose parameter panel is wider than the default window leaves room for.
class WidePanelWindow : public FlowWindow
{
public:
    explicit WidePanelWindow(int width) : paneWidth(width) {}
    int ParameterPaneWidth() override { return paneWidth; }
    // Set by the constructor, so it is ready before InitializeUI builds the panes.
    int paneWidth;
};

class WindowStateTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        host.AddImage(1, QStringLiteral("a.jpg"));
        // Gives the catalogue the neutral setting that a first run loads; the rescan follows so
        // that the catalogue takes in the written file.
        ASSERT_TRUE(catalogue.Write(GetDefaultSettingName(), GetFactoryDefaultSettingName(), Current()));
        catalogue.Rescan();
    }

    /// A window over the test catalogue; with ui its whole interface is built and restored, as
    /// at a start of the program.
    std::unique_ptr<FlowWindow> MakeWindow(bool ui, int paneWidth = 0)
    {
        // A width of 0 means FlowWindow's own pane width; a positive one picks the subclass that
        // reports it.
        auto window =
            paneWidth > 0 ? std::make_unique<WidePanelWindow>(paneWidth) : std::make_unique<FlowWindow>();
        // Must come before InitializeUI, so that the interface is built over the test's catalogue.
        window->services->catalogue = &catalogue.manager;
        if (ui)
            window->InitializeUI();
        return window;
    }

    // Builds the stored screens value. The count is separate from the rectangles so that the two
    // can disagree: Screens({}, 1) is 4 bytes that promise a screen but hold none, while
    // Screens({screen}, 1) is a complete 20 bytes.
    static QByteArray Screens(QList<QRect> const& rects, int count)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // QDataStream writes big-endian by default, and a QRect as four 32-bit ints: left, top,
        // right, bottom.
        stream << qint32(count);
        for (QRect const& rect : rects)
            stream << rect;
        return bytes;
    }
    static QRect FirstScreen() { return QGuiApplication::screens().first()->geometry(); }

    flowtest::TestCatalogue catalogue;
};

TEST_F(WindowStateTest, ScreensAreABigEndianCountAndFourIntsPerScreen)
{
    auto window = MakeWindow(false);
    window->SaveScreensAndGeometry();
    QByteArray const bytes = QSettings().value(QStringLiteral("FilterDialog/screens")).toByteArray();
    QList<QScreen*> const screens = QGuiApplication::screens();
    // 4 bytes of count and 16 for each screen: 20 for one screen, 36 for two.
    ASSERT_EQ(bytes.size(), 4 + 16 * screens.size());
    // The index counts ints, not bytes. Screen i starts at int 1 + 4 * i, so the second one's left
    // edge is int 5, at byte 20.
    auto const at = [&](int index) { return qFromBigEndian<qint32>(bytes.constData() + 4 * index); };
    EXPECT_EQ(at(0), screens.size());
    for (int i = 0; i < screens.size(); ++i)
    {
        QRect const g = screens.at(i)->geometry();
        // QRect's right and bottom are the last pixels inside: a screen 1920 wide at 0 stores
        // 1919, not its width.
        EXPECT_EQ((QList<int>{at(1 + 4 * i), at(2 + 4 * i), at(3 + 4 * i), at(4 + 4 * i)}),
                  (QList<int>{g.left(), g.top(), g.right(), g.bottom()}));
    }
    EXPECT_FALSE(QSettings().value(QStringLiteral("FilterDialog/geometry")).toByteArray().isEmpty());
}

TEST_F(WindowStateTest, GeometryIsRestoredOnlyOnTheSameScreenArrangement)
{
    QByteArray geometry;
    {
        // A real window supplies the geometry bytes, so in the cases below only the screens or the
        // deliberate damage can cause a refusal.
        auto saved = MakeWindow(false);
        saved->setGeometry(20, 30, 1100, 700);
        geometry = saved->saveGeometry();
    }
    QRect const screen = FirstScreen();
    struct Case
    {
        char const* what;
        QByteArray screens; // empty: no key
        QByteArray geometry;
        bool maximised;
    };
    Case const cases[] = {
        {"no keys", {}, {}, true},
        {"a second screen that is gone", Screens({screen, screen.translated(screen.width(), 0)}, 2), geometry,
         true},
        {"a screen that shrank", Screens({screen.adjusted(0, 0, 100, 0)}, 1), geometry, true},
        {"a count without its rectangle", Screens({}, 1), geometry, true},
        {"a hostile count", Screens({}, -5), geometry, true},
        {"screens but no geometry", Screens({screen}, 1), {}, true},
        {"unreadable geometry", Screens({screen}, 1), QByteArray("junk"), true},
        {"the same screens", Screens({screen}, 1), geometry, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this, keys from the case before would remain, and the cases with a missing key
        // would test nothing.
        ClearPreferences();
        QSettings settings;
        if (!c.screens.isEmpty())
            settings.setValue(QStringLiteral("FilterDialog/screens"), c.screens);
        if (!c.geometry.isEmpty())
            settings.setValue(QStringLiteral("FilterDialog/geometry"), c.geometry);
        settings.sync();
        auto window = MakeWindow(false);
        window->RestoreScreensAndGeometry();
        // Whatever is missing, malformed or different, the window falls back to maximised; only
        // the matching case restores the stored geometry.
        EXPECT_EQ(window->isMaximized(), c.maximised);
        // The minimum applies whether or not a geometry was restored.
        EXPECT_EQ(window->minimumSize(), QSize(1000, 650));
    }
}

TEST_F(WindowStateTest, AStoredSplitModeOutsideTheSelectorLeavesThePreviewUnsplit)
{
    struct Case
    {
        int stored;
        // -1 is QComboBox's "nothing selected".
        int index;
        SPLITMODE mode;
        char const* counted;
    };
    Case const cases[] = {
        {2, 2, VERTICAL, "SplitMode-VERTICAL"},
        {7, -1, NO_SPLIT, nullptr},
        {-3, -1, NO_SPLIT, nullptr},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.stored);
        ClearPreferences();
        // The counts belong to the process, so they are cleared for the 1 expected below to come
        // from this window alone.
        UIUsageCounts().clear();
        // The key contains the filter's name, so each filter has its own split mode.
        QSettings().setValue("FilterDialog/" + facade->GetFilterName() + "/split mode", c.stored);
        auto window = MakeWindow(true);
        ASSERT_NE(window->SplitModeSelector(), nullptr);
        EXPECT_EQ(window->SplitModeSelector()->currentIndex(), c.index);
        EXPECT_EQ(window->PreviewScene()->SplitMode(), c.mode);
        // Only the valid mode names a count; for the two values outside the selector the counts
        // are not checked.
        if (c.counted)
        {
            EXPECT_EQ(UIUsageCounts().value(QLatin1String(c.counted)), 1);
        }
    }
}

TEST_F(WindowStateTest, AFirstRunStartsMaximisedUnsplitWithTheNeutralSetting)
{
    // A name that differs from the factory one, so that finding the factory name later proves the
    // neutral setting was loaded.
    SetParameter(Current(), ParamId::SEna, QStringLiteral("Something else"));
    // A first run has no answer to the usage-report question yet (the fixture stores a refusal).
    QSettings().remove(QLatin1String(preferences::kFilterDialog) + "/" + preferences::kAnalyticsEnabled);
    auto window = MakeWindow(true);
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->PreviewScene()->SplitMode(), NO_SPLIT);
    EXPECT_EQ(GetStringParameter(Current(), ParamId::SEna), GetFactoryDefaultSettingName());
    // Loading the neutral setting at the start makes a single history step.
    EXPECT_EQ(window->Flow().History().Snapshots().size(), 1);
    // The consent question follows the window's opening through the services, never as a modal
    // dialog of its own that nobody answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->services->consentQuestions == 1; }, 10000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(Preferences().Read(preferences::analyticsEnabled));
}

TEST_F(WindowStateTest, ParametersFromTheHostGiveOneSnapshotAndLocalNames)
{
    host.kind = 3;
    host.parameterBlock = true;
    // A copy, so the current map does not have these values until the restore brings them in.
    ParameterMap passed = Current();
    SetParameter(passed, ParamId::Brgh, 33);
    SetParameter(passed, ParamId::SEmo, true);
    SetParameter(passed, ParamId::SEna, QStringLiteral("Mine"));
    SetParameter(passed, ParamId::SEca, QStringLiteral("Kept"));
    // Keyed by image ID: 1 is the image that SetUp added.
    host.parameters[1] = passed;
    auto window = MakeWindow(false);
    FakeControl control({ParamId::Brgh});
    // Connected before the restore, so that the control is there to be shown the 33.
    window->ConnectParameterControl(&control, false);

    window->RestoreWindowState();
    EXPECT_EQ(GetIntParameter(Current(), ParamId::Brgh), 33);
    EXPECT_TRUE(control.shown.contains(qMakePair(int(ParamId::Brgh), QVariant(33))));
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo)) << "the mark stays as passed";
    EXPECT_EQ(window->Flow().History().Snapshots().size(), 1);
    // Name and category were set as plain text only; the restore has to enter them under the
    // user's locale as well.
    EXPECT_EQ(GetMapParameter(Current(), ParamId::SEls).value(GetLocaleName()), QVariant("Mine"));
    EXPECT_EQ(GetMapParameter(Current(), ParamId::SElc).value(GetLocaleName()), QVariant("Kept"));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
}

TEST_F(WindowStateTest, GeometryAndSplitModeSurviveARestart)
{
    QRect geometry;
    {
        auto first = MakeWindow(true);
        // With no stored geometry the window starts maximised, so it has to leave that state
        // before it is given a size.
        first->showNormal();
        first->setGeometry(FirstScreen().left() + 10, FirstScreen().top() + 20, 1200, 760);
        first->SplitModeSelector()->setCurrentIndex(3);
        // Read back rather than assumed, as the window may not get exactly the size it asked for.
        geometry = first->geometry();
        first->SaveWindowState(false);
    }
    auto second = MakeWindow(true);
    EXPECT_FALSE(second->isMaximized());
    // The first window is gone by now, so the geometry can only have come from the settings.
    EXPECT_EQ(second->geometry(), geometry);
    EXPECT_EQ(second->SplitModeSelector()->currentIndex(), 3);
    EXPECT_EQ(second->PreviewScene()->SplitMode(), HORIZONTAL_BA);
}

TEST_F(WindowStateTest, AtTheMinimumSizeEveryPaneKeepsItsMinimumWidthInsideTheWindow)
{
    struct Case
    {
        int images;
        int paneWidth; // 0: the product's
    };
    // One image, two images, and two images with a parameter pane 850 wide, which leaves little of
    // the 1000 minimum for the other panes.
    for (Case const c : {Case{1, 0}, Case{2, 0}, Case{2, 850}})
    {
        SCOPED_TRACE(testing::Message() << c.images << " images, pane " << c.paneWidth);
        ClearPreferences();
        // The host lives through all the cases and clearing the preferences does not affect it, so
        // the second image is added once and found again in the third case.
        if (c.images == 2 && !host.GetImageIDs().contains(2))
            host.AddImage(2, QStringLiteral("b.jpg"));
        auto window = MakeWindow(true, c.paneWidth);
        window->showNormal();
        window->resize(1, 1); // as small as the window allows
        // Read after the interface is built, since its panes can raise the minimum above 1000 x
        // 650.
        QSize const minimum = window->minimumSize();
        EXPECT_GE(minimum.width(), 1000);
        EXPECT_GE(minimum.height(), 650);
        // The window system may apply the new size later, so the test waits for it instead of
        // measuring at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == minimum; }, 10000))
            << window->size().width() << "x" << window->size().height();
        // Lets pending layout events run before the panes are measured.
        QCoreApplication::processEvents();
        QWidget* const panes[] = {window->Panes()->LeftPane(), window->SettingsBrowser(), window->View(),
                                  window->Panes()->RightPane(), window->SettingsPane()};
        for (QWidget* pane : panes)
        {
            ASSERT_NE(pane, nullptr);
            SCOPED_TRACE(pane->objectName().toStdString() + " " + pane->metaObject()->className());
            // A hidden pane takes no room, and its geometry may be out of date.
            if (!pane->isVisible())
                continue;
            // The pane's position is mapped through its parents, so that panes at different depths
            // can all be compared with the window's own rectangle.
            QRect const inWindow(pane->mapTo(window.get(), QPoint(0, 0)), pane->size());
            EXPECT_TRUE(window->rect().contains(inWindow))
                << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height();
            // A minimum the window sets wins over the layout's.
            int const wanted =
                pane->minimumWidth() > 0 ? pane->minimumWidth() : pane->minimumSizeHint().width();
            EXPECT_GE(pane->width(), wanted);
        }

        // A geometry stored at the old 1000 x 650 comes back at least at the minimum.
        {
            // Without its interface the window is not held to the larger minimum, so it can store
            // a geometry smaller than the full window allows.
            auto bare = MakeWindow(false);
            bare->setGeometry(FirstScreen().left() + 10, FirstScreen().top() + 20, 1000, 650);
            bare->SaveScreensAndGeometry();
        }
        // The old window goes before the new one is built, as in a real restart.
        window.reset();
        auto restarted = MakeWindow(true, c.paneWidth);
        // Not being maximised shows that the stored geometry was accepted and then enlarged, not
        // refused.
        EXPECT_FALSE(restarted->isMaximized());
        EXPECT_EQ(restarted->minimumSize(), minimum);
        EXPECT_GE(restarted->width(), minimum.width());
        EXPECT_GE(restarted->height(), minimum.height());
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
