#include "bench/BenchMachine.h"
#include "bench/BenchSize.h"
#include "platform/process/ProcessorCount.h"
#include "render/parameters/ParameterMap.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Every registered medium over a photograph-like 6000 x 4000 picture with the product's
// defaults, through the full-resolution driver with one task per usable processor, at 8 and 16 bits: wall
// time per render and the process's peak resident memory during the renders. The same render with
// one task ("/1thread") gives the medium's scaling: its time over the all-cores time. Beside it the
// medium's set-up stage alone (on a fresh pipeline data each time, as every full-resolution
// render starts), which runs on one thread while the cores wait. The textures are the program's
// own, from the build's data folder.
//
// Counters: peak_rss_MiB is the high-water mark of resident memory, reset before the first
// render of the benchmark (so it includes the source and output images, 24 megapixels each);
// cores is the processors the benchmark may use (its affinity mask) and load1 its one-minute load when the
// benchmark began.

namespace
{

void Prepare()
{
    testapp::EnsureApplication();
    harness::RegisterMedia();
    // As the program sizes the shared pool at start-up: under taskset the parallel loops inside a
    // task then split as the program's would.
    platform::FitThreadPoolToUsableProcessors();
}

void BM_MediumFinalRender(benchmark::State& state, int medium, int bytesPerChannel, int threads)
{
    Prepare();
    double const load = LoadAverage();
    IntRect const photo = BenchPhoto();
    harness::FinalRender render;
    render.source = harness::MakePhoto(photo.Width(), photo.Height(), bytesPerChannel);
    render.organization = harness::PhotoLayout().Organization();
    render.parameters = harness::DefaultParameters(medium);
    render.threads = threads;
    render.memoryMiB = 0; // the machine's own blocks
    ResetPeakResidentMemory();
    for (auto _ : state)
    {
        if (render.Run().code != 0)
        {
            state.SkipWithError("the render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
    state.counters["cores"] = platform::UsableProcessorCount();
    state.counters["tasks"] = threads;
    state.counters["load1"] = load;
    state.counters["blocks"] = render.BlockCount();
    state.SetItemsProcessed(state.iterations() * int64_t(photo.Width()) * photo.Height());
}

template <class T> void BM_MediumSetup(benchmark::State& state, int medium)
{
    Prepare();
    IntRect const photo = BenchPhoto();
    harness::PhotoLayout const layout;
    harness::BlockRunner<T> runner(harness::MakePhoto(photo.Width(), photo.Height(), sizeof(T), layout),
                                   layout.Organization());
    runner.parameters = harness::DefaultParameters(medium);
    runner.stagesToRun = 1;
    ResetPeakResidentMemory();
    for (auto _ : state)
    {
        runner.Reset();
        if (runner.Run().code != 0)
        {
            state.SkipWithError("the set-up failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

/// Registers the benchmarks of every medium registered when the program starts.
int RegisterMediumBenchmarks()
{
    harness::RegisterMedia();
    for (int medium : harness::RegisteredMedia())
    {
        std::string const id = ParameterIdToText(medium).toStdString();
        for (int bytes : {1, 2})
        {
            std::string const depth = bytes == 1 ? "/8bit" : "/16bit";
            // On one processor the all-cores render is the one-task render: it is registered once.
            int const cores = platform::UsableProcessorCount();
            for (int threads : cores > 1 ? std::vector<int>{cores, 1} : std::vector<int>{1})
                benchmark::RegisterBenchmark(
                    ("BM_MediumFinalRender/" + id + depth + (threads == 1 ? "/1thread" : "")).c_str(),
                    BM_MediumFinalRender, medium, bytes, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(BenchSmokeRun() ? 1 : 3);
            auto* setup = bytes == 1 ? benchmark::RegisterBenchmark(("BM_MediumSetup/" + id + depth).c_str(),
                                                                    BM_MediumSetup<unsigned char>, medium)
                                     : benchmark::RegisterBenchmark(("BM_MediumSetup/" + id + depth).c_str(),
                                                                    BM_MediumSetup<unsigned short>, medium);
            setup->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchSmokeRun() ? 1 : 3);
        }
    }
    return 0;
}

[[maybe_unused]] int const registered = RegisterMediumBenchmarks();

} // namespace
