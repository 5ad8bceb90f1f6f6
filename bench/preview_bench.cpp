#include "app/host/StandaloneHostAdapter.h"
#include "bench/BenchMachine.h"
#include "bench/BenchSize.h"
#include "bench/StandalonePhoto.h"
#include "platform/memory/AllocatorTuning.h"
#include "render/application/ApplicationServices.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"
#include "ui/preview/PreviewServices.h"
#include "ui/preview/TileRenderer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

// The interactive preview after a parameter change: a 24-megapixel photograph in the standalone
// adapter with its image pyramid, shown whole in a 1920 x 1080 viewport (fit zoom), one medium at a
// time with its default setting. Each iteration changes one parameter and measures, from the change
// to the end of each pass, the low-resolution pass and the full-resolution pass of the progressive
// preview, with the task count and the pool both held at the benchmark's thread count.
//
// 'PTbs' (brush size) reaches the medium's set-up; 'CObb' (brightness) should leave the set-up
// caches standing, so its passes show what a set-up-free change costs. The iteration time is the
// full-resolution pass; low_res_ms is the low-resolution pass. load1 is the one-minute load when the
// benchmark began: the machine is shared, read the figures beside it.
//
// BRUSHFOLD_PREVIEW_PHOTO names another photograph to scale up; by default the first of the
// shared sample photographs, or a synthetic one when they are not there.

namespace
{

void EnsureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "brushfold-preview-bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("BrushfoldBench"));
    QCoreApplication::setApplicationName(QStringLiteral("PreviewBench"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       testapp::SettingsFolder().path() + "/user");
    new QGuiApplication(argc, argv);
}

struct PreviewSession
{
    benchphoto::StandalonePhoto<> photo;
    HighDpiState highDpi{1.0f};
    std::unique_ptr<FacadePreviewServices> services;

    bool Open()
    {
        if (!photo.Open())
            return false;
        services = std::make_unique<FacadePreviewServices>(highDpi);
        return true;
    }
};

void BM_PreviewAfterChange(benchmark::State& state, int medium, int parameter)
{
    EnsureGuiApplication();
    // As the program sets its allocator at start-up.
    platform::KeepFreedLargeBlocks();
    harness::RegisterMedia();
    double const load = LoadAverage();
    int const threads = static_cast<int>(state.range(0));
    PreviewSession session;
    if (!session.Open())
    {
        state.SkipWithError("cannot open the photograph in the standalone adapter");
        return;
    }
    SetParameter(GeneralFilterInstance->currentParameters, ParamId::FiMO, medium);
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(threads);

    TileRenderer renderer(*session.services);
    renderer.SetTaskCount(threads);
    QRectF const scene(0, 0, BenchPhoto().Width(), BenchPhoto().Height());
    QRectF const viewport(0, 0, BenchSize(1920), BenchSize(1080));
    double const zoom = std::min(viewport.width() / scene.width(), viewport.height() / scene.height());
    renderer.Start(zoom, scene, scene, viewport);

    QElapsedTimer clock;
    qint64 lowEnd = -1, fullEnd = -1;
    bool failed = false;
    QObject::connect(&renderer.LowResTile(), &PreviewTile::processDone,
                     [&] { lowEnd = clock.nsecsElapsed(); });
    QObject::connect(&renderer, &TileRenderer::FullResCompleted, [&] { fullEnd = clock.nsecsElapsed(); });
    QObject::connect(&renderer, &TileRenderer::renderingError, [&](PreviewErrorException) { failed = true; });
    auto pass = [&]
    {
        lowEnd = fullEnd = -1;
        clock.start();
        renderer.Step1();
        return benchphoto::ServeUntil([&] { return fullEnd >= 0 || failed; }) && !failed;
    };
    // The first pass reads the tile sources and builds the pipeline data from nothing.
    if (!pass())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(pool);
        state.SkipWithError("the preview pass failed");
        return;
    }

    int const original = GetIntParameter(GeneralFilterInstance->currentParameters, parameter);
    double lowTotalMs = 0;
    int64_t toggles = 0;
    for (auto _ : state)
    {
        SetParameter(GeneralFilterInstance->currentParameters, parameter,
                     original + ((++toggles & 1) ? 1 : 0));
        if (!pass())
        {
            state.SkipWithError("the preview pass failed");
            break;
        }
        state.SetIterationTime(static_cast<double>(fullEnd) * 1e-9);
        lowTotalMs += lowEnd >= 0 ? static_cast<double>(lowEnd) * 1e-6 : 0.0;
    }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
    state.counters["low_res_ms"] =
        benchmark::Counter(toggles ? lowTotalMs / static_cast<double>(toggles) : 0.0);
    state.counters["threads"] = threads;
    state.counters["load1"] = load;
}

int RegisterPreviewBenchmarks()
{
    harness::RegisterMedia();
    for (int medium : harness::RegisteredMedia())
        for (int parameter : {ParamId::PTbs, ParamId::CObb})
            benchmark::RegisterBenchmark(("BM_PreviewAfterChange/" + ParameterIdToText(medium).toStdString() +
                                          "/" + ParameterIdToText(parameter).toStdString())
                                             .c_str(),
                                         BM_PreviewAfterChange, medium, parameter)
                ->Arg(8)
                ->Arg(2)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    return 0;
}

[[maybe_unused]] int const registered = RegisterPreviewBenchmarks();

} // namespace
