// The Before view alone: the unprocessed image while the button or a key is held, the usage
// count of the button, the view's panning with the key, and the ends of a view that nothing
// holds any more. The keys' way to it through the window is in keys_test.

#include "app/analytics/UsageRecords.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/window/BeforeView.h"

#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace
{

/// A preview that records what the Before view asked of it.
class FakePreview : public BeforeView::Window
{
public:
    bool hasPreview = true;
    bool original = false;
    QStringList calls;

    bool ShowOriginal(bool shown) override
    {
        calls << (shown ? QStringLiteral("original") : QStringLiteral("result"));
        if (hasPreview)
            original = shown;
        return hasPreview;
    }
    bool ShowsOriginal() override { return original; }
    void UpdateControlVisibility() override { calls << QStringLiteral("controls"); }
    void HoldPanKey(bool held) override
    {
        calls << (held ? QStringLiteral("pan") : QStringLiteral("no pan"));
    }
};

class BeforeViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UIUsageCounts().clear();
        auto fake = std::make_unique<FakePreview>();
        preview = fake.get();
        before = std::make_unique<BeforeView>(std::move(fake), nullptr);
    }
    int Presses() const { return UIUsageCounts().value(QStringLiteral("OriginalPressed")); }

    FakePreview* preview = nullptr;
    std::unique_ptr<BeforeView> before;
};

TEST_F(BeforeViewTest, TheButtonShowsTheUnprocessedImageWhileHeldAndCountsEachPress)
{
    QWidget parent;
    QToolButton* button = before->MakeButton(&parent);
    EXPECT_EQ(button, before->Button());
    EXPECT_EQ(button->objectName(), QStringLiteral("OriginalButton"));
    EXPECT_EQ(button->text(), QStringLiteral("Before"));

    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(preview->original);
    EXPECT_EQ(Presses(), 1);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_FALSE(preview->original);
    // The controls follow each change; the mouse pans nothing.
    EXPECT_EQ(preview->calls, (QStringList{"original", "controls", "result", "controls"}));

    // Without a preview nothing shows and nothing is counted, but the controls still follow.
    preview->hasPreview = false;
    preview->calls.clear();
    before->Press();
    EXPECT_EQ(Presses(), 1);
    EXPECT_EQ(preview->calls, (QStringList{"original", "controls"}));
}

TEST_F(BeforeViewTest, AKeyAlsoPansTheViewWhileHeldAndItsReleaseAlwaysShowsTheResult)
{
    before->KeyPressed();
    EXPECT_TRUE(preview->original);
    EXPECT_EQ(Presses(), 1);
    before->KeyReleased();
    EXPECT_FALSE(preview->original);
    EXPECT_EQ(preview->calls, (QStringList{"original", "controls", "pan", "result", "controls", "no pan"}));

    // A release whose press went elsewhere (the application lost the keyboard meanwhile) still
    // lets go of the view.
    preview->calls.clear();
    before->KeyReleased();
    EXPECT_EQ(preview->calls, (QStringList{"result", "controls", "no pan"}));
}

TEST_F(BeforeViewTest, AnUnheldViewEndsOnlyWhenTheUnprocessedImageShows)
{
    // Nothing shows: nothing to end, and the controls are left alone.
    before->End();
    EXPECT_TRUE(preview->calls.isEmpty());
    // No button yet: letting go of it is harmless.
    before->ReleaseButton();

    before->Press();
    preview->calls.clear();
    before->End();
    EXPECT_FALSE(preview->original);
    EXPECT_EQ(preview->calls, (QStringList{"result", "controls"}));

    // A button held down whose release went to another window comes up.
    QWidget parent;
    QToolButton* button = before->MakeButton(&parent);
    button->setDown(true);
    before->ReleaseButton();
    EXPECT_FALSE(button->isDown());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
