// The batch list's thumbnails of 50 twelve-megapixel JPEGs (size 150), one after another as the
// list makes them: each file loaded through ImageIO, reduced with the windowed sinc, rendered
// with the product's pipeline on the list's one renderer, drawn over its shadow. The list's
// 50 ms pause between two thumbnails is left out (it is a wait, not work): the time is what each
// thumbnail costs. Counters: the time per image and the process's peak resident memory. A
// program of its own: the list needs a widget application. The files are written once into a
// temporary folder (4000 x 3000; 200 x 150 in a smoke run).

#include "bench/BenchSize.h"
#include "bench/WidgetBenchMain.h"
#include "imaging/core/JzImageBuffer.h"
#include "platform/memory/AllocatorTuning.h"
#include "render/files/ImageIO.h"
#include "render/filter/GeneralFilter.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/MediaRegistration.h"
#include "ui/files/MultipleThumbnailsWidget.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>

namespace
{

constexpr int kImages = 50;

/// Smooth shading with fine texture, so that the JPEG coder and the media work as on a photograph.
std::shared_ptr<JzImageBuffer> Photo(int width, int height, std::uint32_t seed)
{
    auto buffer = std::make_shared<JzImageBuffer>(IntRect(0, 0, width, height), 1, 3);
    std::uint32_t noise = seed;
    for (int y = 0; y < height; ++y)
    {
        unsigned char* row = buffer->PixelAddress(0, y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
            {
                noise = noise * 1664525u + 1013904223u;
                double const v = 0.5 + 0.3 * std::sin(x * 0.003 + c + seed) * std::cos(y * 0.004) +
                                 0.05 * std::sin(x * 0.2 + y * 0.13) + double(noise >> 24) / 255.0 * 0.06;
                row[x * 3 + c] = static_cast<unsigned char>(std::min(1.0, std::max(0.0, v)) * 255.0);
            }
    }
    return buffer;
}

/// The 50 JPEG files, written on first use.
struct Files
{
    Files()
    {
        for (int i = 0; i < kImages; ++i)
        {
            ImageIO io;
            auto photo = Photo(BenchSize(4000), BenchSize(3000), 12345u + static_cast<std::uint32_t>(i));
            paths << dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
            io.Save(paths.last(), {}, photo, 0.8f);
        }
    }
    QTemporaryDir dir;
    QStringList paths;
};

/// The standalone program's images as far as the list asks for them: loaded through ImageIO.
class FileHost : public testhost::FakeHostAdapter
{
public:
    explicit FileHost(QStringList paths) : paths_(std::move(paths)) {}
    int GetHostKind() override { return 1; }
    int GetImageCount() override { return paths_.size(); }
    bool HasMultipleImages() override { return paths_.size() > 1; }
    QMap<int, QVariant> GetImageParameters(int) override
    {
        return GeneralFilterInstance ? GeneralFilterInstance->currentParameters : QMap<int, QVariant>();
    }
    int GetImageRandomSeed(int id) override { return 17 + id; }
    std::shared_ptr<JzImageBuffer> LoadImage(int id, PixelOrganization& layout) override
    {
        ImageIO io;
        io.Load(paths_.value(id));
        layout = PixelOrganization(ColorSpace::RGB, 3, false);
        return io.GetSourceBuffer();
    }

private:
    QStringList paths_;
};

long PeakResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray const& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void BM_BatchThumbnails(benchmark::State& state)
{
    // As the program sets its allocator at start-up.
    platform::KeepFreedLargeBlocks();
    static Files const files;
    harness::RegisterMedia();
    FileHost host(files.paths);
    GeneralFilter facade(&host, 0);
    double seconds = 0;
    for (auto _ : state)
    {
        QWidget window;
        MultipleThumbnailsWidget list(&window, 75, 1);
        list.SetHost(&host);
        list.SetPreviewFinishedQuery([] { return true; });
        list.SetScheduler(
            [&list](int) {
                QTimer::singleShot(0, &list, [&list] { QMetaObject::invokeMethod(&list, "processOneItem"); });
            });
        QElapsedTimer clock;
        clock.start();
        for (int id = 0; id < kImages; ++id)
            list.AddImage(id, QImage(), files.paths.value(id), QString());
        while (list.IsProcessing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seconds += clock.nsecsElapsed() / 1e9;
        int rendered = 0;
        for (int row = 0; row < list.count(); ++row)
            rendered +=
                qAlpha(list.item(row)->icon().pixmap(150, 150).toImage().pixel(75, 75)) == 255 ? 1 : 0;
        if (rendered != kImages)
            state.SkipWithError("a thumbnail was not rendered");
    }
    state.counters["ms_per_image"] =
        benchmark::Counter(seconds * 1000.0 / kImages, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = static_cast<double>(PeakResidentKilobytes()) / 1024.0;
}
BENCHMARK(BM_BatchThumbnails)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return RunWidgetBenchmarks(argc, argv, QStringLiteral("BatchThumbnailBench"));
}
