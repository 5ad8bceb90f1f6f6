// Round trips between two processes through a pair of shared-memory queues, the way a call of the
// render server to the host plug-in travels: a request into one queue, the answer back through the
// other. Every wait polls every 250 microseconds, so this measures the wake-up latency of the link.

#include "ipc/messages/Messages.h"
#include "ipc/queue/MessageQueue.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// The peer gives up when it has heard nothing for this long, so that it never outlives a failed run.
int const kPeerPatienceMs = 10000;

/// The peer: answers every ping with a ping response until it receives a quit.
int Echo(std::string const& requests, std::string const& responses)
{
    MessageQueue in(Open_Only(), requests);
    MessageQueue out(Open_Only(), responses);
    unsigned char slot[kMessageSlotBytes];
    while (in.timed_receive(slot, sizeof slot, kPeerPatienceMs))
    {
        msgBase received;
        std::memcpy(&received, slot, sizeof received);
        if (received.selector == msgBase::kQuit)
            return 0;
        msgPingResponse const reply;
        out.send(&reply, sizeof reply);
    }
    return 1;
}

void BM_IpcPingPong(benchmark::State& state)
{
    std::string const stamp = std::to_string(::getpid());
    std::string const requests = "benchreq" + stamp;
    std::string const responses = "benchrsp" + stamp;
    MessageQueue out(Create_Only(), requests, 10, static_cast<int>(kMessageSlotBytes));
    MessageQueue in(Create_Only(), responses, 10, static_cast<int>(kMessageSlotBytes));

    pid_t const peer = ::fork();
    if (peer == 0)
    {
        int code = 2;
        try
        {
            code = Echo(requests, responses);
        }
        catch (...)
        {
        }
        ::_exit(code);
    }
    if (peer < 0)
    {
        state.SkipWithError("fork failed");
        return;
    }

    std::vector<double> roundTrips;
    unsigned char slot[kMessageSlotBytes];
    msgPing const ping;
    // The first answer waits for the peer to start and open the queues; it is not a round trip.
    out.send(&ping, sizeof ping);
    if (!in.timed_receive(slot, sizeof slot, kPeerPatienceMs))
        state.SkipWithError("the peer did not start");
    for (auto _ : state)
    {
        if (state.error_occurred())
            break;
        auto const start = std::chrono::steady_clock::now();
        out.send(&ping, sizeof ping);
        if (!in.timed_receive(slot, sizeof slot, kPeerPatienceMs))
        {
            state.SkipWithError("the peer did not answer");
            break;
        }
        roundTrips.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    msgQuit const quit;
    out.send(&quit, sizeof quit);
    int status = 0;
    ::waitpid(peer, &status, 0);

    if (!roundTrips.empty())
    {
        std::sort(roundTrips.begin(), roundTrips.end());
        state.counters["median_us"] = roundTrips[roundTrips.size() / 2];
        state.counters["p90_us"] = roundTrips[roundTrips.size() * 9 / 10];
    }
}
BENCHMARK(BM_IpcPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
