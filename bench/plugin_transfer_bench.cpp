// A whole RGBA layer between the host and the render application, the way a filter run moves it:
// the application asks for the layer block by block (16) and writes the result back block by block
// (20, each acknowledged with 21). The plug-in's handlers run inside the simulated host; the
// application's side is the fake application, started as the plug-in starts the real one. Only the
// serving is timed, not the launch.

#include "BenchMachine.h"
#include "BenchSize.h"
#include "plugins/photoshop/FilterGlobals.h"
#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"
#include "tests/support/simhost/SimulatedHost.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

/// One filter run's serving: a fresh application with the script, the image attributes, then the
/// render wait until the application reports the end. Returns the seconds of the wait.
double ServeOneRun(std::string const& command, std::string const& scriptPath)
{
    {
        std::ofstream script(scriptPath);
        script << "wait 3\n" << command << "\nfinish 0\n";
    }
    FilterGlobals globals;
    globals.connect();
    IntRect const layer = JzPhotoshopUtil::LayerArea();
    globals.SendImage(layer, JzPhotoshopUtil::DocumentArea(), msgBase::kSendOneImage);
    auto const start = std::chrono::steady_clock::now();
    globals.serveCallbacksUntilDone();
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    globals.disconnect();
    if (RemoteResult != 0)
        throw std::runtime_error("the run did not end with success");
    return seconds;
}

void BM_PluginLayerTransfer(benchmark::State& state)
{
#ifndef BRUSHFOLD_FAKE_APPLICATION
    state.SkipWithError("the fake application is built with the tests");
    return;
#else
    bool const write = state.range(0) != 0;
    int16_t const depth = static_cast<int16_t>(state.range(1));
    IntRect const photo = BenchPhoto();
    simhost::SimulatedHost host(
        simhost::Document::Make(photo.Width(), photo.Height(), depth, hostapi::kModeRGBColor, true));
    gFilterRecord = &host.Record();
    s_SPBasic = host.Record().sSPBasic;
    JzPhotoshopUtil::ForgetCachesForTesting();
    std::string const scriptPath = "/tmp/plugin-transfer-bench-" + std::to_string(::getpid());
    ::setenv("BRUSHFOLD_SERVER_PROGRAM", BRUSHFOLD_FAKE_APPLICATION, 1);
    ::setenv("BRUSHFOLD_FAKE_SCRIPT", scriptPath.c_str(), 1);
    ::unsetenv("BRUSHFOLD_FAKE_LOG");
    double const load = LoadAverage();
    for (auto _ : state)
    {
        try
        {
            state.SetIterationTime(ServeOneRun(write ? "writeall" : "readall", scriptPath));
        }
        catch (std::exception const& e)
        {
            state.SkipWithError(e.what());
            break;
        }
    }
    std::remove(scriptPath.c_str());
    ::unsetenv("BRUSHFOLD_SERVER_PROGRAM");
    ::unsetenv("BRUSHFOLD_FAKE_SCRIPT");
    gFilterRecord = nullptr;
    s_SPBasic = nullptr;
    state.counters["load"] = load;
    state.counters["MPixel/s"] =
        benchmark::Counter(double(photo.Width()) * photo.Height() / 1e6 * double(state.iterations()),
                           benchmark::Counter::kIsRate);
#endif
}

} // namespace

// Arguments: direction (0 in, 1 out) and bits per sample.
BENCHMARK(BM_PluginLayerTransfer)
    ->Args({0, 8})
    ->Args({1, 8})
    ->Args({0, 16})
    ->Args({1, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
