// The unprivileged tool runner: what a tool writes, how it ends and how a failure reaches the caller.
#include "installer/runner/OneLineTasksWithOutput.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace installer
{
namespace
{

// Runs small real tools through OneLineTasksWithOutput and compares the output and the TaskError
// with a table of expected results. The tests are parameterized by whether SetUp makes sure that a
// Qt application exists. Output and error are separate results: a tool that fails after writing
// still returns what it wrote.
struct RunCase
{
    char const* name;
    QString path;
    QStringList arguments;
    // No value means that the tool did not start or did not end normally; an empty string means it
    // ran and wrote nothing.
    std::optional<QString> output;
    int code; // 0: no error
    QString standardError;
    // The tool's own exit status, kept even when the code reports writing to standard error.
    int exitStatus;
};

class ToolRunnerTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // With an application the runner serves its event loop while it waits; without one it
        // blocks. Both must collect the same.
        if (GetParam() && !QCoreApplication::instance())
        {
            // QCoreApplication keeps referring to argc and argv for as long as it lives, so they
            // are static like the application itself.
            static int argc = 1;
            static char name[] = "installer-tool-runner";
            static char* argv[] = {name, nullptr};
            static QCoreApplication application(argc, argv);
        }
    }
};

TEST_P(ToolRunnerTest, ReportsOutputAndEveryFailure)
{
    QString const sh = QStringLiteral("/bin/sh");
    // Writing to standard error decides the code before the exit status does: status 4 with "bad"
    // is reported as the former and keeps 4 beside it. A tool killed by a signal is reported like
    // one that never started. The 200000 bytes exceed a usual 64 KiB pipe, so the runner must read
    // while the tool runs, or both would wait forever.
    std::vector<RunCase> const cases = {
        {"output", sh, {"-c", "printf 'one\\ntwo'"}, QString("one\ntwo"), 0, {}, 0},
        {"arguments reach the tool unchanged, no shell between",
         "/bin/echo",
         {"a b", "$HOME", ";", "*"},
         QString("a b $HOME ; *\n"),
         0,
         {},
         0},
        {"no arguments", "/bin/true", {}, QString(""), 0, {}, 0},
        {"missing tool", "/nonexistent/tool", {}, std::nullopt, kToolRunnerLaunchFailed, {}, 0},
        {"only standard error",
         sh,
         {"-c", "printf 'bad' >&2"},
         QString(""),
         kToolRunnerWroteToStandardError,
         "bad",
         0},
        {"standard error and a status",
         sh,
         {"-c", "printf 'out'; printf 'bad' >&2; exit 4"},
         QString("out"),
         kToolRunnerWroteToStandardError,
         "bad",
         4},
        {"silent non-zero exit",
         sh,
         {"-c", "printf 'partial'; exit 3"},
         QString("partial"),
         kToolRunnerExitedWithError,
         {},
         3},
        {"killed by a signal", sh, {"-c", "kill -9 $$"}, std::nullopt, kToolRunnerLaunchFailed, {}, 0},
        {"output larger than a pipe holds",
         sh,
         {"-c", "head -c 200000 /dev/zero | tr '\\0' x"},
         QString(200000, QLatin1Char('x')),
         0,
         {},
         0},
    };
    for (RunCase const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Old values in every field: a success must clear them and a failure must overwrite them
        // all.
        std::optional<TaskError> error = TaskError{99, "stale", "stale", 99};
        std::optional<QString> const output =
            OneLineTasksWithOutput::stringByLaunchingPath(c.path, c.arguments, &error);
        EXPECT_EQ(output, c.output);
        if (c.code == 0)
        {
            EXPECT_FALSE(error.has_value()) << error->description.toStdString();
            continue;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->standardError, c.standardError);
        EXPECT_EQ(error->exitStatus, c.exitStatus);
        EXPECT_FALSE(error->description.isEmpty());
    }
}

TEST_P(ToolRunnerTest, LeavesAnErrorTheCallerDidNotAskForUnwritten)
{
    // No out-parameter: the run must neither crash nor lose the output.
    EXPECT_EQ(
        OneLineTasksWithOutput::stringByLaunchingPath("/bin/sh", {"-c", "printf x; printf y >&2; exit 2"}),
        QString("x"));
    // With no error to fill, the missing value is the only sign that the tool did not run.
    EXPECT_EQ(OneLineTasksWithOutput::stringByLaunchingPath("/nonexistent/tool", {}), std::nullopt);
}

// The suffix puts the waiting mode in the test's name, so a failure tells which one it was.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutEventLoop, ToolRunnerTest, ::testing::Values(false, true),
                         [](::testing::TestParamInfo<bool> const& info)
                         { return info.param ? std::string("EventLoop") : std::string("Blocking"); });

} // namespace
} // namespace installer
