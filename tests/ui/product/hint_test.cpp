// The masking hint belongs to the process: the first opening of "Detail Masking" shows it, no
// later opening does, not even in another window. Its own program, so that no other test has
// opened the section before.

#include "media/MediaCatalog.h"
#include "tests/ui/window/flow_support.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/preferences/NotificationPanel.h"
#include "ui/product/BrushfoldDialog.h"
#include "ui/product/DialogFactory.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace
{

class HintTest : public flowtest::FacadeFixture
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(RegisterAllMedia());
        InitBrushfoldDialogResources();
    }

    std::unique_ptr<BrushfoldDialog> Build()
    {
        host.Reset(1);
        host.AddImage(10, QStringLiteral("image0.jpg"));
        auto dialog = std::make_unique<BrushfoldDialog>();
        dialog->InitializeUI();
        dialog->show();
        QCoreApplication::processEvents();
        return dialog;
    }

    static NotificationPanel* Panel(BrushfoldDialog& dialog)
    {
        return dialog.findChild<NotificationPanel*>();
    }
    static bool Shown(BrushfoldDialog& dialog) { return Panel(dialog)->isVisibleTo(&dialog); }
};

TEST_F(HintTest, TheFirstOpeningOfDetailMaskingInTheProcessShowsTheHintOnce)
{
    auto dialog = Build();
    ASSERT_NE(Panel(*dialog), nullptr);
    ASSERT_FALSE(dialog->MaskingSection()->LoadOpenState());
    EXPECT_FALSE(BrushfoldDialog::MaskingHintShown());
    EXPECT_FALSE(Shown(*dialog));

    dialog->MaskingSection()->ShowHideChildren();
    ASSERT_TRUE(Shown(*dialog));
    NotificationPanel* panel = Panel(*dialog);
    EXPECT_EQ(panel->messageLabel->text(),
              "The masking tool allows you to add or remove detail from a specific section of the image. "
              "Paint an area with the tool and then adjust the level of detail in the Detail Masking panel.");
    EXPECT_EQ(panel->Kind(), 0);
    EXPECT_TRUE(panel->learnMoreButton->isVisibleTo(panel));
    EXPECT_TRUE(panel->InfoUrl().endsWith("#detail-masking")) << panel->InfoUrl().toStdString();
    EXPECT_TRUE(BrushfoldDialog::MaskingHintShown());

    // Closing and opening again shows no second hint.
    panel->HideNotification();
    dialog->MaskingSection()->ShowHideChildren();
    ASSERT_FALSE(dialog->MaskingSection()->LoadOpenState());
    dialog->MaskingSection()->ShowHideChildren();
    ASSERT_TRUE(dialog->MaskingSection()->LoadOpenState());
    EXPECT_EQ(dialog->CurrentTool(), 1);
    EXPECT_FALSE(Shown(*dialog));

    // Nor does a later window, whether it starts with the section open or opens it.
    dialog.reset();
    auto opened = Build();
    EXPECT_EQ(opened->CurrentTool(), 1);
    EXPECT_FALSE(Shown(*opened));
    opened->MaskingSection()->ShowHideChildren();
    opened->MaskingSection()->ShowHideChildren();
    EXPECT_TRUE(opened->MaskingSection()->LoadOpenState());
    EXPECT_FALSE(Shown(*opened));
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
