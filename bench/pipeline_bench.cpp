#include "bench/BenchSize.h"
#include "imaging/core/Image.h"
#include "imaging/core/PoolRun.h"
#include "platform/memory/AllocatorTuning.h"
#include "platform/memory/PhysicalMemory.h"
#include "render/final/FinalRenderer.h"
#include "tests/support/FakeMedium.h"
#include "tests/support/TestApplication.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// The full-resolution driver running the three-stage fake medium over a 24-megapixel photograph
// with 1, 2 and all of the machine's threads: the scaling of the pipeline itself (set-up, tile
// division, the parallel map and the GUI thread's polling), apart from any medium's own cost.
// The fake's render tasks run their rows in bands (RunTileRowBands), as a real medium's tile pass
// can, so a thread slowed by other work on a shared machine does not hold its stage up.
//
// Counters per render: stages_ms, the time the driver reports for its stages (its StageTime
// console lines), and driver_ms, the rest of the render's wall time: block buffers, source
// reads, the analysis image, the copies into and out of the blocks, and the waiting between
// stages. cold_driver_ms is driver_ms of the process's first render, which still touches the
// pages of its block buffers for the first time; the timed renders come after it and, with the
// allocator set as the program sets it, find those pages kept.

namespace
{

IntRect const kPhoto = BenchPhoto(); // 24 megapixels

// A 16 GiB machine, so that every run splits the photograph into the same two blocks.
std::uint64_t SixteenGiB()
{
    return 16384;
}

/// Sends the console lines (standard error) of its lifetime to a file and hands back what came.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        std::FILE* file = std::tmpfile();
        if (saved_ >= 0 && file)
        {
            file_ = file;
            dup2(fileno(file_), STDERR_FILENO);
        }
    }
    ~ConsoleCapture() { Finish(); }
    ConsoleCapture(ConsoleCapture const&) = delete;
    ConsoleCapture& operator=(ConsoleCapture const&) = delete;

    std::string Finish()
    {
        std::string text;
        if (!file_)
            return text;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::rewind(file_);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0)
            text.append(chunk, n);
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

/// Sum of the seconds of every "StageTime[i]: TimeTaken[<seconds>s], ..." line.
double StageSeconds(std::string const& console)
{
    double sum = 0.0;
    std::istringstream lines(console);
    std::string line;
    std::string const key = "TimeTaken[";
    while (std::getline(lines, line))
    {
        if (line.rfind("StageTime[", 0) != 0)
            continue;
        size_t const at = line.find(key);
        if (at != std::string::npos)
            sum += std::strtod(line.c_str() + at + key.size(), nullptr);
    }
    return sum;
}

/// Wall seconds of one render and the seconds its stages reported; negative seconds on failure.
std::pair<double, double> TimedRender(FinalRenderer& r)
{
    ConsoleCapture capture;
    auto const begin = std::chrono::steady_clock::now();
    int const code = RunFinalRender(r).code;
    double const wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    double const stages = StageSeconds(capture.Finish());
    return code == 0 ? std::make_pair(wall, stages) : std::make_pair(-1.0, 0.0);
}

void BM_FinalRenderFakeMedium(benchmark::State& state)
{
    testapp::EnsureApplication();
    // As the program sets its allocator at start-up.
    platform::KeepFreedLargeBlocks();
    fakemedium::Register();
    platform::SetPhysicalMemorySource(&SixteenGiB);
    int const threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : QThread::idealThreadCount();
    QThreadPool* pool = QThreadPool::globalInstance();
    int const poolSize = pool->maxThreadCount();
    pool->setMaxThreadCount(threads);

    auto filter = std::make_shared<fakemedium::FakeFilter>();
    FinalRenderer r;
    r.filter = filter;
    r.parameters = fakemedium::Parameters();
    r.pixelOrganization = PixelOrganization(ColorSpace::RGB, 3, true);
    r.layerRect = r.selectionRect = r.imageRect = kPhoto;
    r.threadCount = threads;
    r.sourceBuffer = std::make_shared<JzImageBuffer>(kPhoto, 1, 4);
    r.outputBuffer = std::make_shared<JzImageBuffer>(kPhoto, 1, 4);
    for (int y = kPhoto.y0; y < kPhoto.y1; ++y)
    {
        unsigned char* row = r.sourceBuffer->PixelAddress(0, y);
        for (int i = 0; i < kPhoto.Width() * 4; ++i)
            row[i] = static_cast<unsigned char>(i * 7 + y);
    }

    auto const [coldWall, coldStages] = TimedRender(r);
    if (coldWall < 0.0)
        state.SkipWithError("render failed");

    double wall = 0.0;
    double stages = 0.0;
    for (auto _ : state)
    {
        auto const [renderWall, renderStages] = TimedRender(r);
        if (renderWall < 0.0)
        {
            state.SkipWithError("render failed");
            break;
        }
        wall += renderWall;
        stages += renderStages;
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.counters["stages_ms"] = benchmark::Counter(stages * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["driver_ms"] =
        benchmark::Counter((wall - stages) * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["cold_driver_ms"] = (coldWall - coldStages) * 1000.0;
    state.SetItemsProcessed(state.iterations() * int64_t(kPhoto.Width()) * kPhoto.Height());

    pool->setMaxThreadCount(poolSize);
    platform::SetPhysicalMemorySource(nullptr);
}

// The fake medium's per-pixel work alone over the same photograph, in 32-row bands shared by
// 1, 2 or all threads through RunPieces, without the driver: what this machine's cores give for
// that work, against which the driver's scaling above is to be read. A shared virtual machine
// scales such dense integer work less than latency-bound work, and its memory copies stop
// gaining beyond two threads.
void BM_FakeMediumWorkAlone(benchmark::State& state)
{
    testapp::EnsureApplication();
    int const threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : QThread::idealThreadCount();
    QThreadPool* pool = QThreadPool::globalInstance();
    int const poolSize = pool->maxThreadCount();
    pool->setMaxThreadCount(threads);
    PixelOrganization const layout(ColorSpace::RGB, 3, true);
    Image<unsigned char> source(layout, kPhoto);
    Image<unsigned char> output(layout, kPhoto);
    for (int y = kPhoto.y0; y < kPhoto.y1; ++y)
    {
        unsigned char* row = source.PixelAddress(kPhoto.x0, y);
        for (int i = 0; i < kPhoto.Width() * 4; ++i)
            row[i] = static_cast<unsigned char>(i * 7 + y);
    }
    output.Fill(0, kPhoto);
    constexpr int kBandRows = 32;
    int const bands = (kPhoto.Height() + kBandRows - 1) / kBandRows;
    for (auto _ : state)
    {
        RunPieces(bands, threads,
                  [&](int band)
                  {
                      int const y0 = kPhoto.y0 + band * kBandRows;
                      fakemedium::RenderFakeRows(output, source, kPhoto.x0, kPhoto.x1, y0,
                                                 std::min(y0 + kBandRows, kPhoto.y1), NeverAborted());
                  });
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * int64_t(kPhoto.Width()) * kPhoto.Height());
    pool->setMaxThreadCount(poolSize);
}

// 1, 2 and all of the machine's threads (0).
void ThreadCounts(benchmark::internal::Benchmark* b)
{
    b->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FakeMediumWorkAlone)->Apply(ThreadCounts);
BENCHMARK(BM_FinalRenderFakeMedium)->Apply(ThreadCounts);

} // namespace
