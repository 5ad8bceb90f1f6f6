// The new-layer replay with the real application as the render server: the dialog run leaves the
// application waiting, and the replay's run of the filter attaches to that same process again and
// gets its render into the new layer.

#include "ipc/messages/Messages.h"
#include "ipc/proxy/Proxy.h"
#include "plugins/photoshop/ServerProxy.h"
#include "tests/plugins/ReplayFixture.h"
#include "tests/support/ChildProcesses.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace autolayer_test
{
namespace
{

using testproc::Within;

constexpr int kWidth = 120;
constexpr int kHeight = 90;
// The identifier the application reports for its filter, and so the event the replay plays.
constexpr char kApplicationFilterIdentifier[] = "Brushfold 4 Quillmoor ";

std::vector<int> ApplicationProcesses()
{
    std::vector<int> found;
    std::error_code ignored;
    for (testproc::ChildProcess const& child : testproc::Children())
        if (child.state != 'Z' && std::filesystem::equivalent(child.exe, BRUSHFOLD4_PROGRAM, ignored))
            found.push_back(child.pid);
    return found;
}

std::string SessionOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argument;
    while (std::getline(in, argument, '\0'))
        if (argument.rfind("-server:", 0) == 0)
            return argument.substr(8);
    return std::string();
}

/// CPU time the process used so far, in clock ticks.
long CpuTicks(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    std::size_t const close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    // utime and stime are the 12th and 13th fields after the name.
    for (int i = 0; i < 13 && fields >> field; ++i)
        if (i >= 11)
            ticks += std::atol(field.c_str());
    return ticks;
}

/// Plays the user in front of the application's window: once the window has fetched the layer it
/// shows, its OK goes out as the window's button sends it. Meanwhile it notes every application
/// process started, and ends them if the run hangs.
class User
{
public:
    explicit User(std::string runtime) : runtime_(std::move(runtime)), thread_([this] { Run(); }) {}
    ~User()
    {
        done_ = true;
        thread_.join();
    }
    std::set<int> Applications() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return applications_;
    }
    bool PressedOK() const { return pressed_; }

private:
    void Note()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int pid : ApplicationProcesses())
            applications_.insert(pid);
    }

    void Run()
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        int const watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(watch, runtime_.c_str(), IN_CREATE | IN_DELETE);
        bool fetching = false, fetched = false;
        auto fetchedAt = std::chrono::steady_clock::now();
        while (!done_)
        {
            Note();
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
            {
                alignas(inotify_event) char events[4096];
                ssize_t const n = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < n;)
                {
                    auto const* e = reinterpret_cast<inotify_event const*>(events + at);
                    // The window's layer comes through the application's "In" buffer.
                    if (e->len && std::string(e->name).rfind("In", 0) == 0)
                    {
                        if (e->mask & IN_CREATE)
                            fetching = true;
                        else if (fetching && !fetched)
                        {
                            fetched = true;
                            fetchedAt = std::chrono::steady_clock::now();
                        }
                    }
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
            // A user clicks once the window has settled: pressing while the application still asks
            // the plug-in for something (its thumbnails' colours) would leave both waiting.
            if (fetched && !pressed_ &&
                std::chrono::steady_clock::now() - fetchedAt > std::chrono::seconds(1))
            {
                auto const applications = ApplicationProcesses();
                long const ticks = applications.size() == 1 ? CpuTicks(applications[0]) : 0;
                auto const now = std::chrono::steady_clock::now();
                // Idle, it only polls its queue now and then.
                if (lastTicks_ < 0)
                {
                    lastTicks_ = ticks;
                    quietSince_ = now;
                }
                else if (now - quietSince_ > std::chrono::milliseconds(1500))
                {
                    if (ticks - lastTicks_ <= 5)
                        PressOK();
                    lastTicks_ = ticks;
                    quietSince_ = now;
                }
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                for (int pid : Applications())
                    ::kill(pid, SIGKILL);
                break;
            }
        }
        ::close(watch);
    }

    void PressOK()
    {
        auto const applications = ApplicationProcesses();
        if (applications.size() != 1)
            return;
        int const pid = applications[0];
        std::string const session = SessionOf(pid);
        try
        {
            // The application sends its requests on its own channel; the plug-in serves them.
            ProxyChannel channel("jzipcreq" + session + std::to_string(pid),
                                 "jzipcrsp" + session + std::to_string(pid), false);
            msgOnOK const ok;
            pressed_ = channel.timedSendRequest(&ok, sizeof ok, 5000);
        }
        catch (std::exception const&)
        {
        }
    }

    std::string runtime_;
    long lastTicks_ = -1;
    std::chrono::steady_clock::time_point quietSince_{};
    std::atomic<bool> done_{false};
    std::atomic<bool> pressed_{false};
    mutable std::mutex mutex_;
    std::set<int> applications_;
    std::thread thread_;
};

class ApplicationReplay : public FilterReplayTest
{
protected:
    void SetUp() override
    {
        FilterReplayTest::SetUp();
        char pattern[] = "/tmp/brushfold-autolayer-app-XXXXXX";
        home = ::mkdtemp(pattern);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("BRUSHFOLD_RENDER_TASKS", "2", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv(kServerProgramVariable, BRUSHFOLD4_PROGRAM, 1);

        Prepare(BRUSHFOLD_PLUGIN_MODULE, kWidth, kHeight);
        // The replay plays the event the description records; it must be the one the application reports.
        ASSERT_EQ(filter.Description().event, kApplicationFilterIdentifier);
    }
    void TearDown() override
    {
        FilterReplayTest::TearDown();
        ::unsetenv(kServerProgramVariable);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    std::string home;
};

TEST_F(ApplicationReplay, TheWaitingApplicationRendersTheReplayIntoTheNewLayer)
{
    std::set<int> applications;
    int result = -1;
    bool pressed = false;
    {
        User user(runtime);
        result = player->RunFromMenu(true);
        pressed = user.PressedOK();
        EXPECT_TRUE(Within(10000, [] { return ApplicationProcesses().empty(); })) << "the application ended";
        applications = user.Applications();
    }
    ASSERT_TRUE(pressed) << "the application's window never showed the layer";
    ASSERT_EQ(result, 0);
    EXPECT_EQ(applications.size(), 1u) << "the replay attached to the process the dialog run left waiting";

    // The recorded event was replayed in one history, the filter's play inside it.
    EXPECT_EQ(host.histories, std::vector<std::string>{"Apply Filter in New Layer"});
    EXPECT_EQ(host.historyResults, std::vector<hostapi::SPErr>{0});
    ASSERT_EQ(player->replays.size(), 1u);
    simhost::FilterEventPlayer::Replay const& replay = player->replays[0];
    EXPECT_EQ(replay.result, 0);
    EXPECT_TRUE(replay.playingAction);

    // The render went into the layer the replay made; the user's layer is as it was.
    ASSERT_LT(replay.layer, host.layers.size());
    EXPECT_NE(replay.layer, 1u);
    simhost::SimLayer const& made = host.layers[replay.layer];
    ASSERT_EQ(made.pixels.size(), original.size());
    int changed = 0;
    std::size_t const pixel = original.size() / (std::size_t(kWidth) * kHeight);
    for (std::size_t i = 0; i < original.size(); i += pixel)
        changed +=
            std::equal(original.begin() + std::ptrdiff_t(i), original.begin() + std::ptrdiff_t(i + pixel),
                       made.pixels.begin() + std::ptrdiff_t(i))
                ? 0
                : 1;
    EXPECT_GT(changed, kWidth * kHeight / 4);
    simhost::SimLayer const* user = UserLayer();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->pixels, original);

    EXPECT_TRUE(Within(5000, [&] { return ipctest::FilesIn(runtime).empty(); })) << "no IPC file left";
}

} // namespace
} // namespace autolayer_test
