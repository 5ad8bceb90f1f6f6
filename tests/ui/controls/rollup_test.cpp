// The roll-up section: where its open state is kept, who shares it, defaults, toggling from the
// saved state, the title style and sections that cannot be collapsed.

#include "app/analytics/UsageRecords.h"
#include "render/application/PreferenceKeys.h"
#include "render/product/ProductIdentity.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/JzRollUpControl.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

class RollUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controltest::ClearPreferences();
        // The usage counts and states outlive a single test, so they are emptied here; otherwise
        // clicks from an earlier test would be added to the numbers checked.
        UIUsageCounts().clear();
        UIStateValues().clear();
    }

    static QVariant Stored(QString const& title)
    {
        // Reads the preferences directly instead of asking the section, which checks the key
        // itself: for "Canvas" it is the product name followed by "::Canvas::visible". A state
        // that was never stored gives an invalid value, which differs from a stored false.
        QSettings settings;
        settings.beginGroup(preferences::kFilterDialog);
        return settings.value(GetProductName() + "::" + title + "::visible");
    }
    static bool ShowsOpen(JzRollUpControl const& section)
    {
        bool const open = section.IsOpenOnScreen();
        if (section.SeparatorLine())
        {
            // Hidden is asked rather than visible because the sections are never shown on screen,
            // and Qt calls a widget in an unshown window not visible. Sections that cannot
            // collapse have no line and skip this check.
            EXPECT_EQ(section.SeparatorLine()->isHidden(), open) << "the line stands in for a closed body";
        }
        return open;
    }
};

TEST_F(RollUp, TheOpenStateIsKeptUnderTheProductAndTheTitle)
{
    JzRollUpControl section("Canvas", "Canvas", 17, true);
    EXPECT_TRUE(ShowsOpen(section));
    // Building a section stores nothing, so a title that was never toggled can still follow its
    // default.
    EXPECT_FALSE(Stored("Canvas").isValid());
    QSignalSpy toggled(&section, &JzRollUpControl::VisibilityToggled);

    // The three clicks in this test go closed, open, closed, which accounts for the final counts
    // of one "shown" and two "hidden".
    section.ArrowButton()->click();
    EXPECT_FALSE(ShowsOpen(section));
    EXPECT_EQ(Stored("Canvas"), QVariant(false));
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0][0].toBool(), false);
    EXPECT_EQ(UIUsageCounts().value("Canvas RollUp hidden"), 1);

    // The whole title row toggles: title and the space after it.
    section.TitleButton()->click();
    EXPECT_TRUE(ShowsOpen(section));
    section.FillerButton()->click();
    EXPECT_FALSE(ShowsOpen(section));
    EXPECT_EQ(UIUsageCounts().value("Canvas RollUp shown"), 1);
    EXPECT_EQ(UIUsageCounts().value("Canvas RollUp hidden"), 2);

    // The next run starts closed, whatever its default.
    JzRollUpControl nextRun("Canvas", "Canvas", 17, true, nullptr, false, true);
    EXPECT_FALSE(ShowsOpen(nextRun));
    EXPECT_EQ(UIStateValues().value("Canvas RollUp state"), "Off");
}

TEST_F(RollUp, SectionsOfTheSameTitleShareTheirState)
{
    // The first two sections agree in the first argument and differ in the second, so the shared
    // state must hang on the first.
    JzRollUpControl first("Lighting", "Lighting A", 17, true);
    JzRollUpControl second("Lighting", "Lighting B", 17, true);
    JzRollUpControl other("Vignette", "Vignette", 17, true);
    first.TitleButton()->click();
    // The click on the first section is read back through the second. The section titled
    // "Vignette" keeps its own state.
    EXPECT_FALSE(second.LoadOpenState());
    EXPECT_TRUE(other.LoadOpenState());
    // Shared in the preferences, not on the screen: the other section shows it when toggled.
    second.TitleButton()->click();
    EXPECT_TRUE(ShowsOpen(second));
    EXPECT_TRUE(first.LoadOpenState());
}

TEST_F(RollUp, ANeverToggledSectionFollowsItsDefault)
{
    // Here the last argument is false, so with nothing stored the section starts closed.
    JzRollUpControl closedByDefault("Tone", "Tone", 17, true, nullptr, false, false);
    EXPECT_FALSE(ShowsOpen(closedByDefault));
    EXPECT_EQ(UIStateValues().value("Tone RollUp state"), "Off");
    // Adding the controls keeps a section built closed closed.
    closedByDefault.AddWidget(new QLabel("control"));
    EXPECT_FALSE(ShowsOpen(closedByDefault));
    // As long as no state is saved, a new default takes effect on the screen at once.
    closedByDefault.SetDefaultOpen(true);
    EXPECT_TRUE(ShowsOpen(closedByDefault));

    // Once toggled, the default no longer matters.
    closedByDefault.TitleButton()->click();
    closedByDefault.SetDefaultOpen(true);
    EXPECT_FALSE(ShowsOpen(closedByDefault));
    EXPECT_TRUE(closedByDefault.HasSavedOpenState());
}

TEST_F(RollUp, AClickTogglesFromTheSavedStateNotFromTheScreen)
{
    // Each row names the saved state and the result of one click, with the section closed on
    // screen in both. In the second row the screen does not change: saved open turns into saved
    // closed, and the body was closed already.
    struct Case
    {
        char const* name;
        bool saved;
        bool afterClick;
    } const cases[] = {
        {"saved closed: opens", false, true},
        {"saved open: closes, though it was closed on screen", true, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        JzRollUpControl section("Detail Masking", "Detail Masking", 17, true);
        // Storing and showing are separate steps. SetOpen changes the screen only, which is how
        // the two are brought out of step here.
        section.StoreOpenState(c.saved);
        section.SetOpen(false);
        EXPECT_EQ(Stored("Detail Masking"), QVariant(c.saved)) << "SetOpen stored the state";
        section.ArrowButton()->click();
        EXPECT_EQ(ShowsOpen(section), c.afterClick);
        EXPECT_EQ(Stored("Detail Masking"), QVariant(c.afterClick));
    }
}

TEST_F(RollUp, GreyingTheTitleTwiceStillRestoresTheOriginalStyle)
{
    JzRollUpControl section("Colors", "Colors", 17, true);
    QString const original = section.TitleButton()->styleSheet();
    ASSERT_FALSE(original.isEmpty());
    section.SetTitleStyle(false); // nothing saved yet: nothing changes
    EXPECT_EQ(section.TitleButton()->styleSheet(), original);
    section.SetTitleStyle(true);
    QString const grey = section.TitleButton()->styleSheet();
    EXPECT_TRUE(grey.contains("color: gray"));
    // The second call finds the title already grey. If it saved that style as the original, the
    // title could never get its first style back.
    section.SetTitleStyle(true);
    EXPECT_EQ(section.TitleButton()->styleSheet(), grey);
    section.SetTitleStyle(false);
    EXPECT_EQ(section.TitleButton()->styleSheet(), original);
}

TEST_F(RollUp, ASectionThatCannotCollapseIgnoresClicks)
{
    JzRollUpControl section("Navigator", "Navigator", 17, false);
    EXPECT_EQ(section.ArrowButton(), nullptr);
    EXPECT_EQ(section.SeparatorLine(), nullptr);
    QSignalSpy toggled(&section, &JzRollUpControl::VisibilityToggled);
    // Both parts of the title row are still there and can be clicked, but a click neither sends
    // the signal nor stores a state.
    section.TitleButton()->click();
    section.FillerButton()->click();
    EXPECT_TRUE(ShowsOpen(section));
    EXPECT_EQ(toggled.size(), 0);
    EXPECT_FALSE(Stored("Navigator").isValid());
    // Not even an explicit close hides its body.
    section.SetOpen(false);
    EXPECT_TRUE(ShowsOpen(section));
}

TEST_F(RollUp, TheToolBarGrowsToItsLargestIconAndTheIndicatorComesAndGoes)
{
    JzRollUpControl section("Colors", "Colors", 17, true);
    QPixmap large(24, 20);
    large.fill(Qt::red);
    QAction small(QIcon(QPixmap(8, 8)), "small", nullptr);
    QAction wide(QIcon(large), "wide", nullptr);
    section.AddToolBarAction(&small);
    // The 8 by 8 icon must not shrink the tool bar, whose icon size does not go below 16 by 16
    // here.
    EXPECT_EQ(section.ToolBar()->iconSize(), QSize(16, 16));
    section.AddToolBarAction(&wide);
    // expandedTo takes the larger width and the larger height separately, so 24 by 20 against 16
    // by 16 gives 24 by 20.
    EXPECT_EQ(section.ToolBar()->iconSize(), QSize(24, 20).expandedTo(QSize(16, 16)));

    QLabel* indicator = section.findChild<QLabel*>();
    ASSERT_NE(indicator, nullptr);
    // Without a picture the indicator is held to a width of 1, so it takes almost no room in the
    // title row; setting a picture raises the limit to 50.
    EXPECT_EQ(indicator->maximumWidth(), 1);
    QPixmap mark(12, 12);
    mark.fill(Qt::blue);
    section.SetIndicatorPixmap(mark);
    EXPECT_EQ(indicator->maximumWidth(), 50);
    EXPECT_EQ(indicator->pixmap(Qt::ReturnByValue).size(), QSize(12, 12));
    // Hiding empties the label, but the section keeps the picture, so showing the indicator again
    // brings it back without setting it anew.
    section.ShowIndicator(false);
    EXPECT_TRUE(indicator->pixmap(Qt::ReturnByValue).isNull());
    section.ShowIndicator(true);
    EXPECT_EQ(indicator->pixmap(Qt::ReturnByValue).size(), QSize(12, 12));
}

TEST(RollUpFrame, TheFrameNamesItsInnerWidgetAndTakesTheLayout)
{
    // The layout is handed over to the frame's inner widget, which owns it from then on. Deleting
    // the frame deletes both, so the test holds only the frame.
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(9, 9, 9, 9);
    std::unique_ptr<QFrame> frame(MakeRollUpFrame("PaneFrame", layout));
    EXPECT_EQ(frame->objectName(), "PaneFrame");
    // The inner widget is named after the frame with "Widget" added, which lets it be found by
    // name.
    QWidget* inner = frame->findChild<QWidget*>("PaneFrameWidget");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->layout(), layout);
    // The layout's own margins of 9 are cleared and the spacing comes from the inner widget's
    // margins of 3. Were both kept, the content would be inset by 12.
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(inner->contentsMargins(), QMargins(3, 3, 3, 3));
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
