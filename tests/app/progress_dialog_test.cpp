/*
 * Drives the stand-alone progress dialog directly, without a render, and reads the result back
 * from its child widgets and its abort flag. The tests build their dialogs on the stack, so they
 * share nothing but the widgets application. Dialogs are made with or without an image counter,
 * fed progress, and shown where the outcome depends on visibility.
 */
#include "app/render/StandAloneProgressAbort.h"
#include "render/application/ApplicationServices.h"
#include "tests/app/AppTestSupport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

class ProgressDialogTest : public ::testing::Test
{
protected:
    // Qt ends the process when a widget is built before the application object exists.
    static void SetUpTestSuite() { apptest::EnsureWidgetsApplication(); }
};

TEST_F(ProgressDialogTest, ImageCounterMovesUntilTheLastImage)
{
    StandAloneProgressAbort dialog(true, nullptr);
    ASSERT_NE(dialog.ImageBar(), nullptr);
    ASSERT_NE(dialog.ImageLabel(), nullptr);
    // The index counts from 0 and the label from 1. The bar shows the images already done: index 1
    // of 3 gives 100 / 3, cut to 33.
    dialog.SetImageProgress(0, 3);
    EXPECT_EQ(dialog.ImageLabel()->text(), "Image 1 of 3");
    EXPECT_EQ(dialog.ImageBar()->value(), 0);
    dialog.SetImageProgress(1, 3);
    EXPECT_EQ(dialog.ImageLabel()->text(), "Image 2 of 3");
    EXPECT_EQ(dialog.ImageBar()->value(), 33);
    // An index equal to the count is past the last image, so the label and bar keep their earlier
    // state.
    dialog.SetImageProgress(2, 2);
    EXPECT_EQ(dialog.ImageLabel()->text(), "Image 2 of 3");
    EXPECT_EQ(dialog.ImageBar()->value(), 33);
    // A count of 0 changes nothing instead of dividing by zero.
    dialog.SetImageProgress(1, 0);
    EXPECT_EQ(dialog.ImageLabel()->text(), "Image 2 of 3");
    EXPECT_EQ(dialog.ImageLabel()->styleSheet(), FontSizeStyleSheet("QLabel", 12, QString()));
}

TEST_F(ProgressDialogTest, WithoutTheCounterImageProgressChangesNothing)
{
    StandAloneProgressAbort dialog(false, nullptr);
    EXPECT_EQ(dialog.ImageBar(), nullptr);
    EXPECT_EQ(dialog.ImageLabel(), nullptr);
    dialog.SetImageProgress(0, 3);
    // The one bar and one label left belong to the progress of the current picture.
    EXPECT_EQ(dialog.findChildren<QProgressBar*>().size(), 1);
    EXPECT_EQ(dialog.findChildren<QLabel*>().size(), 1);
}

TEST_F(ProgressDialogTest, ProgressTruncatesAndElidesOnTheLeft)
{
    StandAloneProgressAbort dialog(false, nullptr);
    dialog.resize(300, 100);
    dialog.show();
    // 99.9 percent is cut to 99, not rounded to 100.
    dialog.SetProgress("short.jpg", 0.999);
    EXPECT_EQ(dialog.ProgressBar()->value(), 99);
    EXPECT_EQ(dialog.ProgressLabel()->text(), "short.jpg");
    // 20 x 17 + 12 = 352 characters, far too wide for 300 pixels. Cutting on the left keeps the
    // file name readable.
    QString const path = QString("/very/long/folder").repeated(20) + "/picture.jpg";
    dialog.SetProgress(path, 0.5);
    EXPECT_EQ(dialog.ProgressBar()->value(), 50);
    QString const shown = dialog.ProgressLabel()->text();
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/picture.jpg"));
    EXPECT_LT(shown.size(), path.size());
}

TEST_F(ProgressDialogTest, AHiddenDialogShowsItsTextOnceItIsShown)
{
    // A render from the command line reports to a dialog nobody sees.
    StandAloneProgressAbort dialog(false, nullptr);
    dialog.resize(300, 100);
    QString const path = QString("/very/long/folder").repeated(20) + "/picture.jpg";
    dialog.SetProgress(path, 0.25);
    EXPECT_EQ(dialog.ProgressBar()->value(), 25);
    // While hidden, the bar moves but the label stays empty; show() then fills in the shortened
    // text without another SetProgress call.
    EXPECT_TRUE(dialog.ProgressLabel()->text().isEmpty());
    dialog.show();
    QString const shown = dialog.ProgressLabel()->text();
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/picture.jpg"));
    dialog.SetProgress("short.jpg", 0.5);
    EXPECT_EQ(dialog.ProgressLabel()->text(), "short.jpg");
}

TEST_F(ProgressDialogTest, CancelAndEscapeAbortWithoutClosing)
{
    StandAloneProgressAbort byButton(false, nullptr);
    EXPECT_FALSE(byButton.IsAborted());
    QPushButton* cancel = byButton.findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    byButton.show();
    // click() runs the connected slots before it returns, so the flag can be read at once.
    cancel->click();
    EXPECT_TRUE(byButton.IsAborted());
    EXPECT_TRUE(byButton.isVisible());

    StandAloneProgressAbort byEscape(false, nullptr);
    byEscape.show();
    // Escape sets the same flag as the button but also hides the dialog, whereas Cancel leaves it
    // visible.
    QTest::keyClick(&byEscape, Qt::Key_Escape);
    EXPECT_TRUE(byEscape.IsAborted());
    EXPECT_FALSE(byEscape.isVisible());
    EXPECT_TRUE(byEscape.isModal());
    EXPECT_GE(byEscape.minimumWidth(), 250);
    EXPECT_GE(byEscape.minimumHeight(), 50);
}

} // namespace
