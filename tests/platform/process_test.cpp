#include "platform/process/Process.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

/// Waits until the child has ended, without reaping it.
void WaitUntilEnded(pid_t child)
{
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
}

TEST(Process, CurrentProcessIdIsOurs)
{
    EXPECT_EQ(platform::CurrentProcessId(), static_cast<int>(::getpid()));
    EXPECT_TRUE(platform::IsProcessRunning(platform::CurrentProcessId()));
}

TEST(Process, NoProcessForImpossibleIds)
{
    for (int pid : {0, -1, -700, 0x7fffffff})
    {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(platform::IsProcessRunning(pid));
    }
}

TEST(Process, ChildIsRunningThenZombieThenGone)
{
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        char byte = 0;
        ::close(gate[1]);
        // Ends when the parent writes or closes its end.
        (void)::read(gate[0], &byte, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    EXPECT_TRUE(platform::IsProcessRunning(child));

    ::close(gate[1]);
    WaitUntilEnded(child);
    // Unreaped: a signal probe would still find it.
    EXPECT_EQ(::kill(child, 0), 0);
    EXPECT_FALSE(platform::IsProcessRunning(child));

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(platform::IsProcessRunning(child));
}

} // namespace
