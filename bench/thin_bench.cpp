#include "bench/BenchMachine.h"
#include "bench/BenchSize.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <QThread>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

// Pictures of at most a megapixel whose sides differ wildly, through the full-resolution driver
// with one task per core and the product's defaults. A medium's brush, and with it the stroke
// margin and the brush textures, follows the picture's mean side, so a long thin picture has a
// large brush over very few pixels; the square megapixel beside them is the yardstick. Counters
// as in media_bench.cpp: blocks of the render, the machine's cores and its one-minute load.

namespace
{

struct ThinPicture
{
    char const* name;
    int width;
    int height;
};

// Lengths from BenchSize, so that a smoke run stays small; a side of 1 or 2 stays at least 1.
ThinPicture const kPictures[] = {
    {"40000x1", 40000, 1},
    {"1x40000", 1, 40000},
    {"20000x2", 20000, 2},
    {"1000x1000", 1000, 1000},
};

void BM_ThinPictureRender(benchmark::State& state, int medium, ThinPicture picture)
{
    testapp::EnsureApplication();
    harness::RegisterMedia();
    double const load = LoadAverage();
    int const width = BenchSize(picture.width), height = BenchSize(picture.height);
    harness::FinalRender render;
    render.source = harness::MakePhoto(width, height, 1);
    render.organization = harness::PhotoLayout().Organization();
    render.parameters = harness::DefaultParameters(medium);
    render.threads = QThread::idealThreadCount();
    render.memoryMiB = 0; // the machine's own blocks
    for (auto _ : state)
    {
        if (render.Run().code != 0)
        {
            state.SkipWithError("the render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["cores"] = QThread::idealThreadCount();
    state.counters["load1"] = load;
    state.counters["blocks"] = render.BlockCount();
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

/// Oil paint and impasto show the margin and the brush textures; the paper media the margin past
/// the picture (their grain and lighting filled it) and, for the pencils, the stamps remade per tile.
/// Watercolour shows the brush textures converted per set-up; comics and stylize their layer ended
/// past the picture, and comics its ink, whose lines still read the blurred tone over the full
/// reach of their blur on every tile (the tone itself is blurred only near the picture).
int RegisterThinBenchmarks()
{
    harness::RegisterMedia();
    for (int medium : harness::RegisteredMedia())
    {
        std::string const id = ParameterIdToText(medium).toStdString();
        for (ThinPicture const& picture : kPictures)
            benchmark::RegisterBenchmark(("BM_ThinPictureRender/" + id + "/" + picture.name).c_str(),
                                         BM_ThinPictureRender, medium, picture)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(BenchSmokeRun() ? 1 : 3);
    }
    return 0;
}

[[maybe_unused]] int const registered = RegisterThinBenchmarks();

} // namespace
