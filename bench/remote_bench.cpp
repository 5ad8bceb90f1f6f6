// The render server's side of the link to the host plug-in: fetching a whole layer through the
// remote host adapter (blocks of 500 x 500 through a shared buffer, one call each), and the round
// trip of one call. The plug-in's side runs on a thread of its own, serving from memory, so the
// figures are those of the link and the copies, not of a host.

#include "app/host/RemoteHostAdapter.h"
#include "bench/BenchMachine.h"
#include "bench/BenchSize.h"
#include "imaging/core/JzImageBuffer.h"
#include "ipc/memory/IPCMemoryBuffer.h"
#include "tests/support/ChildProcesses.h"

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "brushfold-remote-bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
}

/// The plug-in: its channel under the stand-in's process id, answering pixel reads with a layer
/// held in memory.
class LayerPlugin : public ProxyBase
{
public:
    LayerPlugin(std::string const& session, int pid, int bytesPerChannel, IntRect const& layer)
        : bytesPerChannel_(bytesPerChannel), layer_(layer)
    {
        setSession(session);
        createOwnChannel(pid);
        // A row pattern, so that every block copies real bytes.
        row_.resize(static_cast<std::size_t>(layer.Width()) * 4 * bytesPerChannel);
        for (std::size_t i = 0; i < row_.size(); ++i)
            row_[i] = static_cast<unsigned char>(i * 7);
    }
    ~LayerPlugin() override { Stop(); }

    void Serve()
    {
        openRemoteChannel(::getpid());
        thread_ = std::thread(
            [this]
            {
                unsigned char slot[kMessageSlotBytes];
                while (!stop_)
                {
                    if (!remoteChannel()->timedReceiveRequest(slot, sizeof slot, 20))
                        continue;
                    auto const* request = reinterpret_cast<msgReadScaledInputPixels const*>(slot);
                    if (request->base.selector != msgBase::kReadScaledInputPixels)
                        continue;
                    // The buffer stays the same for every block of a fetch: mapped once.
                    std::string const name = ReadMessageName(request->fileName);
                    if (!shared_ || shared_->GetFileName() != name)
                    {
                        shared_ = std::make_unique<IPCMemoryBuffer>(false);
                        shared_->OpenExisting(name);
                    }
                    auto* to = static_cast<unsigned char*>(shared_->GetAddress());
                    std::size_t const length =
                        static_cast<std::size_t>(request->area.right - request->area.left) * 4 *
                        bytesPerChannel_;
                    for (int y = request->area.top; y < request->area.bottom; ++y, to += request->bytesPerRow)
                        std::memcpy(to, row_.data(), length);
                    msgReadScaledInputPixelsResponse reply;
                    sendResponse(&reply.base, sizeof reply);
                }
            });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    msgSendOneImage Image(int id) const
    {
        msgSendOneImage image;
        image.imageId = id;
        image.bytesPerChannel = static_cast<uint8_t>(bytesPerChannel_);
        image.layerArea = RectToWire(layer_);
        image.documentArea = image.layerArea;
        image.selectionBounds = image.layerArea;
        image.colorChannels = 3;
        image.hasAlpha = 1;
        return image;
    }

private:
    int bytesPerChannel_;
    IntRect layer_;
    std::vector<unsigned char> row_;
    std::unique_ptr<IPCMemoryBuffer> shared_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string SessionName()
{
    static int next = 0;
    return "bench" + std::to_string(::getpid() % 100000) + "x" + std::to_string(next++);
}

/// Fetches the whole RGBA layer of a 6000 x 4000 document (8 or 16 bits) into a buffer of the
/// layer: every iteration makes another image current, so that the layer crosses the link again.
void BM_RemoteFetchLayer(benchmark::State& state)
{
    EnsureApplication();
    int const bytesPerChannel = static_cast<int>(state.range(0));
    IntRect const layer = BenchPhoto();
    std::string const session = SessionName();
    testproc::WaitingChild process;
    LayerPlugin plugin(session, process.pid(), bytesPerChannel, layer);
    RemoteHostAdapter::Services services;
    RemoteHostAdapter adapter(QString::fromStdString(session), process.pid(), services);
    for (int id : {1, 2})
    {
        plugin.sendMessage(plugin.Image(id));
        adapter.processClientMessage();
    }
    plugin.Serve();
    JzImageBuffer target(layer, bytesPerChannel, 4);
    // The caller's buffer is already in use: its first touch is not the fetch's.
    std::memset(target.data, 0, static_cast<std::size_t>(target.rowBytes) * target.Height());
    double const load = LoadAverage();
    int id = 1;
    for (auto _ : state)
    {
        id = 3 - id;
        adapter.SelectImage(id, false);
        if (adapter.ReadSourcePixels(target) != 0)
        {
            state.SkipWithError("the fetch failed");
            break;
        }
        benchmark::DoNotOptimize(target.data);
    }
    plugin.Stop();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(target.rowBytes) * layer.Height());
    state.counters["load"] = load;
}
BENCHMARK(BM_RemoteFetchLayer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

/// One call of the plug-in to the server and its answer (a ping), through the proxies: the server
/// serves on a thread that waits for requests as its poll does.
void BM_RemotePingRoundTrip(benchmark::State& state)
{
    std::string const session = SessionName();
    testproc::WaitingChild process;
    ProxyBase plugin;
    plugin.setSession(session);
    plugin.createOwnChannel(process.pid());
    std::atomic<bool> stop{false};
    std::thread server;
    {
        auto application = std::make_shared<ClientProxy>(session, process.pid());
        server = std::thread(
            [application, &stop]
            {
                while (!stop)
                    application->CheckAndServeOneRequest(20);
            });
        plugin.setRemoteProcessId(::getpid());
        std::vector<double> roundTrips;
        double const load = LoadAverage();
        for (auto _ : state)
        {
            auto const start = std::chrono::steady_clock::now();
            plugin.callRemoteFunction(msgPing(), 10000, false);
            roundTrips.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        stop = true;
        server.join();
        std::sort(roundTrips.begin(), roundTrips.end());
        if (!roundTrips.empty())
        {
            state.counters["median_us"] = roundTrips[roundTrips.size() / 2];
            state.counters["p90_us"] = roundTrips[roundTrips.size() * 9 / 10];
        }
        state.counters["load"] = load;
    }
}
BENCHMARK(BM_RemotePingRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
