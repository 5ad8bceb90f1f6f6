// The settings browser's thumbnails for a new image: 40 settings of the factory tree, four of each
// medium (the first again where the tree holds three), rendered by the thumbnail factory as 172 x 129
// pictures of a 24-megapixel photograph in the standalone adapter with its image pyramid. Each iteration
// drops the factory's source as a new image does, makes the new source (the whole photograph read at the
// thumbnail size from the pyramid: read_ms) and renders all 40 settings to the last delivery (render_ms). The
// iteration time is the two together; read_share is the reading's part of it. The factory has as many
// renderers as the benchmark's thread count and the pool as many threads. load1 is the one-minute
// load when the benchmark began: the machine is shared, read the figures beside it.
//
// A program of its own (not a *_bench.cpp) as the thumbnails are pixmaps of a widget application.

#include "bench/BenchMachine.h"
#include "bench/BenchSize.h"
#include "bench/StandalonePhoto.h"
#include "bench/WidgetBenchMain.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/MediaRegistration.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QElapsedTimer>
#include <QMap>
#include <QThreadPool>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{

/// The standalone adapter, timing the scaled reads that the renders make from their threads.
class TimedAdapter : public StandaloneHostAdapter
{
public:
    int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const& scaledSize) override
    {
        QElapsedTimer clock;
        clock.start();
        int const result = StandaloneHostAdapter::ReadScaledSourcePixels(target, scaledSize);
        readNs += clock.nsecsElapsed();
        return result;
    }
    int ReadScaledSourcePixelsOfImage(int imageID, JzImageBuffer& target,
                                      Vector2<int> const& scaledSize) override
    {
        QElapsedTimer clock;
        clock.start();
        int const result = StandaloneHostAdapter::ReadScaledSourcePixelsOfImage(imageID, target, scaledSize);
        readNs += clock.nsecsElapsed();
        return result;
    }
    int ReadScaledSourcePixelsCached(Image<unsigned char>& target, Vector2<int> const& scaledSize,
                                     bool pyramid) override
    {
        QElapsedTimer clock;
        clock.start();
        int const result = StandaloneHostAdapter::ReadScaledSourcePixelsCached(target, scaledSize, pyramid);
        readNs += clock.nsecsElapsed();
        return result;
    }

    std::atomic<qint64> readNs{0};
};

/// User and system processor time of the process so far, in milliseconds.
double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](timeval const& t)
    { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

/// Counts the pictures it is given.
class CountingClient : public FactoryClient
{
public:
    CountingClient(ThumbnailFactory* factory, int& delivered) : FactoryClient(factory), delivered_(delivered)
    {
    }
    void SetThumbnail(QString const&, QImage const&) override { ++delivered_; }

private:
    int& delivered_;
};

/// Four settings of each medium in the catalogue's order. The factory tree holds three of most
/// media: their first comes again as the fourth (another client renders it again).
QStringList FourPerMedium(SettingsManager& manager)
{
    QMap<int, QStringList> byMedium;
    for (QString const& key : manager.Keys())
    {
        std::shared_ptr<SettingEntry const> const entry = manager.Entry(key);
        if (entry && !entry->user && !entry->recent)
            byMedium[entry->filterMode] << key;
    }
    QStringList keys;
    for (QStringList const& settings : byMedium)
        for (int i = 0; i < 4; ++i)
            keys << settings[i % settings.size()];
    return keys;
}

void BM_ThumbnailsOfANewImage(benchmark::State& state)
{
    harness::RegisterMedia();
    double const load = LoadAverage();
    int const threads = static_cast<int>(state.range(0));
    qputenv("BRUSHFOLD_APP_DATA", BRUSHFOLD_FACTORY_SETTINGS_DIR);
    benchphoto::StandalonePhoto<TimedAdapter> photo;
    if (!photo.Open())
    {
        state.SkipWithError("cannot open the photograph in the standalone adapter");
        return;
    }
    SettingsManager manager(&SettingsManager::FacadeFactoryFolder, &SettingsManager::FacadeUserFolder);
    QStringList const keys = FourPerMedium(manager);
    if (keys.size() != 40)
    {
        state.SkipWithError("the factory tree does not hold settings of all ten media");
        return;
    }
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    {
        ThumbnailFactory factory(threads);
        factory.SetHost(&photo.adapter);
        factory.SetManager(&manager);
        int delivered = 0;
        std::vector<std::unique_ptr<CountingClient>> clients;
        for (int i = 0; i < keys.size(); ++i)
            clients.push_back(std::make_unique<CountingClient>(&factory, delivered));
        // The factory renders at exactly the size it is given.
        QSize const size(BenchSize(172), BenchSize(129));
        QElapsedTimer clock;
        double readMs = 0;
        double renderMs = 0;
        double analysisMs = 0;
        double cpuMs = 0;
        int finished = 0;
        QObject::connect(&factory, &ThumbnailFactory::thumbnailFinished, [&] { ++finished; });
        qint64 read = 0;
        // A new image's round: the factory makes its source, then every client asks.
        auto round = [&]
        {
            factory.ResetForNewImage();
            delivered = 0;
            finished = 0;
            clock.start();
            factory.SetThumbnailSize(size);
            read = clock.nsecsElapsed();
            for (int i = 0; i < keys.size(); ++i)
                factory.GetThumbnail(clients[static_cast<size_t>(i)].get(), keys[i], size);
            return benchphoto::ServeUntil([&] { return finished == keys.size(); }) &&
                   delivered == keys.size();
        };
        // The first round makes the renderers and their filters and reads the media's textures.
        if (!round())
            state.SkipWithError("not every thumbnail was delivered");
        for (auto _ : state)
        {
            photo.adapter.readNs = 0;
            double const cpuBefore = ProcessCpuMs();
            if (!round())
            {
                state.SkipWithError("not every thumbnail was delivered");
                break;
            }
            qint64 const all = clock.nsecsElapsed();
            state.SetIterationTime(static_cast<double>(all) * 1e-9);
            readMs += static_cast<double>(read) * 1e-6;
            renderMs += static_cast<double>(all - read) * 1e-6;
            analysisMs += static_cast<double>(photo.adapter.readNs.load()) * 1e-6;
            cpuMs += ProcessCpuMs() - cpuBefore;
        }
        double const n = std::max<double>(1, static_cast<double>(state.iterations()));
        state.counters["read_ms"] = readMs / n;
        state.counters["render_ms"] = renderMs / n;
        state.counters["analysis_ms"] = analysisMs / n;
        state.counters["cpu_ms"] = cpuMs / n;
        state.counters["analysis_share"] = renderMs > 0 ? analysisMs / (threads * renderMs) : 0.0;
    }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
    state.counters["threads"] = threads;
    state.counters["load1"] = load;
}

BENCHMARK(BM_ThumbnailsOfANewImage)->Arg(8)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWidgetBenchmarks(argc, argv, QStringLiteral("ThumbnailBench"));
}
