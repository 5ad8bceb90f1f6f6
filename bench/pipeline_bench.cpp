#include "platform/memory/PhysicalMemory.h"
#include "render/final/FinalRenderer.h"
#include "tests/support/FakeMedium.h"
#include "tests/support/TestApplication.h"

#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

// The full-resolution driver running the three-stage fake medium over a 24-megapixel photograph
// with 1, 2 and all of the machine's threads: the scaling of the pipeline itself (set-up, tile
// division, the parallel map and the GUI thread's polling), apart from any medium's own cost.

namespace
{

IntRect const kPhoto(0, 0, 6000, 4000); // 24 megapixels

// A 16 GiB machine, so that every run splits the photograph into the same two blocks.
std::uint64_t SixteenGiB()
{
    return 16384;
}

void BM_FinalRenderFakeMedium(benchmark::State& state)
{
    testapp::EnsureApplication();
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

    for (auto _ : state)
    {
        if (RunFinalRender(r).code != 0)
        {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * int64_t(kPhoto.Width()) * kPhoto.Height());

    pool->setMaxThreadCount(poolSize);
    platform::SetPhysicalMemorySource(nullptr);
}

// 0 stands for all of the machine's threads.
BENCHMARK(BM_FinalRenderFakeMedium)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
