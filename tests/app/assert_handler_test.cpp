/*
 * Raises assertion failures through DebugUtil and compares what the application's handler prints
 * to stderr with what it puts into its message box. The fixture installs a box runner that notes
 * the box's content and returns a preset answer, so no box waits for a user. The answer No has an
 * effect beyond one report, which is why the suppression is reset around each test. Reports from a
 * worker thread are answered on the GUI thread, so main creates one application object for all
 * tests and the worker test pumps its events.
 */
#include "app/diagnostics/ApplicationAssertHandler.h"
#include "imaging/diagnostics/DebugUtil.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// The application object's slot, as the real application offers it.
class AssertApplication : public QApplication
{
    Q_OBJECT
public:
    using QApplication::QApplication;
public slots:
    // A null result means that no caller wants the answer; otherwise it is the address that
    // receives the chosen button.
    void JzAssertFailed(QString file, unsigned int line, QString function, void* result)
    {
        DeliverAssertToHandler(file, line, function, result);
    }
};

struct BoxLog
{
    QStringList texts;
    QStringList informative;
    QStringList titles;
    // Holds the value of the last box only, while the lists above grow by one entry per box.
    int buttonCount = 0;
    Qt::HANDLE thread = nullptr;
};

class ApplicationAssertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A No from an earlier test would otherwise keep every box of this one from appearing.
        diagnostics_testing::ResetApplicationAssertSuppression();
        DebugUtil::Instance().setAssertHandler(&ApplicationAssertHandler);
        SetAssertBoxRunner(
            [this](QMessageBox& box)
            {
                log.texts << box.text();
                log.informative << box.informativeText();
                log.titles << box.windowTitle();
                log.buttonCount = box.buttons().size();
                log.thread = QThread::currentThreadId();
                // Read when the box is run, so a test can change the answer after SetUp.
                return answer;
            });
    }
    void TearDown() override
    {
        // The runner captures the fixture and has to be removed before the fixture is destroyed.
        SetAssertBoxRunner(nullptr);
        DebugUtil::Instance().setAssertHandler(&BasicAssert);
        diagnostics_testing::ResetApplicationAssertSuppression();
    }

    BoxLog log;
    int answer = QMessageBox::Yes;
};

TEST_F(ApplicationAssertTest, GuiThreadShowsTheBoxAndWritesTheConsoleLine)
{
    testing::internal::CaptureStderr();
    DebugUtil::Instance().assertFailed("pipeline.cpp", 120, "RunStage", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Assertion failed on line 120 in file pipeline.cpp (function RunStage).\n");
    ASSERT_EQ(log.texts.size(), 1);
    EXPECT_EQ(log.texts[0], "Assertion failed on line 120 in file pipeline.cpp (function RunStage).");
    EXPECT_EQ(log.informative[0], "Continue viewing failed assertions?");
    EXPECT_EQ(log.titles[0], QCoreApplication::applicationName());
    EXPECT_EQ(log.buttonCount, 2); // Yes and No; no debugger is attached
}

TEST_F(ApplicationAssertTest, NoStopsTheBoxesButNotTheConsoleLines)
{
    answer = QMessageBox::No;
    // This first report shows its box and receives the No; only the second one is captured and
    // compared.
    DebugUtil::Instance().assertFailed("a.cpp", 1, "f", nullptr);
    testing::internal::CaptureStderr();
    DebugUtil::Instance().assertFailed("a.cpp", 2, "f", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Assertion failed on line 2 in file a.cpp (function f).\n");
    EXPECT_EQ(log.texts.size(), 1);
}

TEST_F(ApplicationAssertTest, ResultPointerReceivesTheAnswerInsteadOfActingOnIt)
{
    answer = QMessageBox::No;
    int result = 0;
    DebugUtil::Instance().assertFailed("a.cpp", 3, "f", &result);
    EXPECT_EQ(result, QMessageBox::No);
    // The caller decides; the box is still shown next time.
    DebugUtil::Instance().assertFailed("a.cpp", 4, "f", nullptr);
    // Two boxes despite the No: with a result pointer the answer is handed over and suppresses
    // nothing.
    EXPECT_EQ(log.texts.size(), 2);
}

TEST_F(ApplicationAssertTest, WorkerThreadBlocksUntilTheGuiThreadAnswered)
{
    answer = QMessageBox::No;
    const Qt::HANDLE guiThread = QThread::currentThreadId();
    std::atomic<bool> workerDone{false};
    std::thread worker(
        [&]
        {
            DebugUtil::Instance().assertFailed("worker.cpp", 7, "Task", nullptr);
            // The box was answered before assertFailed returned.
            EXPECT_EQ(log.texts.size(), 1);
            // No was answered: later reports of any thread show nothing.
            DebugUtil::Instance().assertFailed("worker.cpp", 8, "Task", nullptr);
            workerDone = true;
        });
    // The worker is blocked until this thread handles its report. Joining it without processing
    // events first would leave both threads waiting for each other.
    while (!workerDone)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    ASSERT_EQ(log.texts.size(), 1);
    EXPECT_EQ(log.texts[0], "Assertion failed on line 7 in file worker.cpp (function Task).");
    // The box ran on the GUI thread although the failure came from the worker.
    EXPECT_EQ(log.thread, guiThread);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which chooses its platform while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    AssertApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "assert_handler_test.moc"
