// The tool choice alone: which tool each command selects, what the preview is told in which
// order, the in-preview tool's button, the first tool of a new window and a disabled button. The
// window's slots of the same names and its first tool at start are in frame_test.

#include "app/analytics/UsageRecords.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/window/ToolChoice.h"
#include "ui/window/WindowWidgets.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

/// A preview that records what the choice asked of it.
class FakePreview : public ToolChoice::Window
{
public:
    QStringList calls;

    void UpdateControlVisibility() override { calls << QStringLiteral("controls"); }
    void UseTool(ToolChoice::Tool tool) override { calls << QStringLiteral("tool %1").arg(tool); }
};

class ToolChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UIUsageCounts().clear();
        auto fake = std::make_unique<FakePreview>();
        preview = fake.get();
        tools = std::make_unique<ToolChoice>(std::move(fake), nullptr);
    }
    int Count(char const* name) const { return UIUsageCounts().value(QString::fromLatin1(name)); }

    FakePreview* preview = nullptr;
    std::unique_ptr<ToolChoice> tools;
};

TEST_F(ToolChoiceTest, EachCommandSelectsItsToolChecksTheButtonOnlyForTheInPreviewToolAndCountsItsUse)
{
    std::unique_ptr<CustomButton> button(tools->MakeButton(QStringLiteral("tip")));
    QSignalSpy selected(tools.get(), &ToolChoice::InPreviewToolSelected);
    struct Case
    {
        void (ToolChoice::*command)();
        ToolChoice::Tool tool;
        char const* usage;
        bool checked;
        int announced;
    };
    for (Case const& c :
         {Case{&ToolChoice::SelectInPreview, ToolChoice::InPreviewTool, "InPreviewModeSet", true, 1},
          Case{&ToolChoice::SelectZoom, ToolChoice::ZoomTool, "ZoomToolSet", false, 1},
          Case{&ToolChoice::SelectInPreview, ToolChoice::InPreviewTool, "InPreviewModeSet", true, 2},
          Case{&ToolChoice::SelectHand, ToolChoice::HandTool, "HandDragSet", false, 2}})
    {
        SCOPED_TRACE(c.usage);
        preview->calls.clear();
        int const uses = Count(c.usage);
        (tools.get()->*c.command)();
        EXPECT_EQ(tools->Current(), c.tool);
        EXPECT_EQ(button->isChecked(), c.checked);
        EXPECT_EQ(selected.count(), c.announced);
        EXPECT_EQ(Count(c.usage), uses + 1);
        // The controls follow the tool before the view takes it up.
        EXPECT_EQ(preview->calls, (QStringList{"controls", QStringLiteral("tool %1").arg(c.tool)}));
    }
}

TEST_F(ToolChoiceTest, TheButtonIsTheToolBarsCheckableInPreviewButtonAndAClickSelectsTheTool)
{
    EXPECT_EQ(tools->Button(), nullptr);
    std::unique_ptr<CustomButton> button(tools->MakeButton(QStringLiteral("Adjusts the controls")));
    EXPECT_EQ(tools->Button(), button.get());
    EXPECT_EQ(button->objectName(), QStringLiteral("RightTabTool"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Adjusts the controls"));
    EXPECT_TRUE(button->isCheckable());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);

    QSignalSpy selected(tools.get(), &ToolChoice::InPreviewToolSelected);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    EXPECT_EQ(tools->Current(), ToolChoice::InPreviewTool);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(selected.count(), 1);

    // A button that is gone leaves the choice working without one.
    button.reset();
    EXPECT_EQ(tools->Button(), nullptr);
    tools->SelectHand();
    EXPECT_EQ(tools->Current(), ToolChoice::HandTool);
}

TEST_F(ToolChoiceTest, WithoutAButtonTheInPreviewToolIsStillSelectedAndAnnounced)
{
    QSignalSpy selected(tools.get(), &ToolChoice::InPreviewToolSelected);
    tools->SelectInPreview();
    EXPECT_EQ(tools->Current(), ToolChoice::InPreviewTool);
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(ToolChoiceTest, TheFirstToolIsTheInPreviewToolOnlyWithTheFiltersToolAndAnEnabledButton)
{
    struct Case
    {
        bool filterHasTool;
        bool button;
        bool enabled;
        QStringList calls;
        char const* usage;
    };
    QStringList const hand{"controls", "tool 0"};
    QStringList const inPreview{"controls", "tool 1"};
    for (Case const& c :
         {Case{true, true, true, inPreview, "InPreviewModeSet"},
          // A disabled button: no tool is chosen at all.
          Case{true, true, false, {}, nullptr}, Case{true, false, true, hand, "HandDragSet"},
          Case{false, true, true, hand, "HandDragSet"}, Case{false, false, true, hand, "HandDragSet"}})
    {
        SCOPED_TRACE(testing::Message() << c.filterHasTool << c.button << c.enabled);
        SetUp();
        std::unique_ptr<CustomButton> button;
        if (c.button)
        {
            button.reset(tools->MakeButton(QString()));
            button->setEnabled(c.enabled);
        }
        tools->SelectFirst(c.filterHasTool);
        EXPECT_EQ(preview->calls, c.calls);
        EXPECT_EQ(UIUsageCounts().size(), c.usage ? 1 : 0);
        if (c.usage)
        {
            EXPECT_EQ(Count(c.usage), 1);
        }
    }
}

TEST_F(ToolChoiceTest, DisablingTheButtonGivesTheInPreviewToolWayToTheHandAndLeavesOtherToolsAlone)
{
    std::unique_ptr<CustomButton> button(tools->MakeButton(QString()));
    tools->SelectZoom();
    tools->SetInPreviewEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(tools->Current(), ToolChoice::ZoomTool);

    // Chosen while disabled (by the filter's own controls), the tool leaves the button unchecked.
    tools->SelectInPreview();
    EXPECT_EQ(tools->Current(), ToolChoice::InPreviewTool);
    EXPECT_FALSE(button->isChecked());

    tools->SetInPreviewEnabled(true);
    tools->SelectInPreview();
    EXPECT_TRUE(button->isChecked());
    tools->SetInPreviewEnabled(false);
    EXPECT_EQ(tools->Current(), ToolChoice::HandTool);
    EXPECT_FALSE(button->isChecked());
    // Without a button, disabling still ends the in-preview tool.
    button.reset();
    tools->SelectInPreview();
    tools->SetInPreviewEnabled(false);
    EXPECT_EQ(tools->Current(), ToolChoice::HandTool);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
