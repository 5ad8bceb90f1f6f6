#include "bench/BenchMachine.h"
#include "bench/BenchSize.h"
#include "imaging/core/JzImageBuffer.h"
#include "media/MediaCatalog.h"
#include "platform/codecs/ImageCodec.h"
#include "platform/folders/ProgramFolders.h"
#include "platform/memory/AllocatorTuning.h"
#include "render/files/ImageIO.h"
#include "render/filter/Brushfold.h"
#include "render/filter/GeneralFilter.h"
#include "render/final/FinalRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "render/parameters/ProductParameters.h"
#include "render/pipeline/MediumFactory.h"
#include "render/settings/SettingFileXml.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// What a command-line render costs per file: decoding a 24-megapixel JPEG, the full-resolution
// render with a factory setting on every core, and encoding the result as JPEG, as the program
// does for each file of "-no-ui -s:...". One benchmark for "Default | Factory Default" and one
// for the first factory setting of each registered medium. The target is 3 s per image on 8 cores.
//
// Counters: peak_rss_MiB is the high-water mark of resident memory, reset before the first
// iteration; decode_ms, render_ms and encode_ms split the wall time of the last iteration; cores
// and load1 describe the machine when the benchmark began.

namespace
{

/// The photograph as a JPEG file, written once per process.
QString PhotoFile()
{
    static QTemporaryDir folder;
    static QString const path = [&]
    {
        IntRect const photo = BenchPhoto();
        std::shared_ptr<JzImageBuffer> const pixels = harness::MakePhoto(photo.Width(), photo.Height(), 1);
        platform::codecs::EncodeRequest request;
        request.format = platform::codecs::ImageFormat::Jpeg;
        request.width = photo.Width();
        request.height = photo.Height();
        request.bitsPerComponent = 8;
        platform::codecs::ImageProperties properties;
        properties.lossyCompressionQuality = 0.8f;
        request.properties = &properties;
        // The synthetic photograph may carry alpha; the file holds the three colours.
        std::vector<unsigned char> row(static_cast<size_t>(photo.Width()) * 3);
        QString const file = folder.path() + "/photo.jpg";
        platform::codecs::EncodeImage(file.toStdString(), request,
                                      [&](int y) -> void const*
                                      {
                                          for (int x = 0; x < photo.Width(); ++x)
                                          {
                                              unsigned char const* p = pixels->PixelAddress(x, y);
                                              for (int c = 0; c < 3; ++c)
                                                  row[x * 3 + c] = p[c];
                                          }
                                          return row.data();
                                      });
        return file;
    }();
    return path;
}

/// The stored name ("<category>__<name>") of the first factory setting of a medium; empty when
/// none; "Default__Factory Default" for 0.
QString FactorySettingOf(int medium)
{
    if (medium == 0)
        return QStringLiteral("Default__Factory Default");
    QDir const settings(QString::fromStdString(platform::ProgramDataFolder()) + "/Brushfold");
    for (QString const& file : settings.entryList({"*.f1s"}, QDir::Files, QDir::Name))
    {
        ParameterMap parameters;
        if (SettingFileXml::ReadParametersFromFile(settings.filePath(file), parameters) &&
            GetIntParameter(parameters, ParamId::FiMO) == medium)
            return QFileInfo(file).completeBaseName();
    }
    return QString();
}

void BM_HeadlessFileRender(benchmark::State& state, int medium)
{
    testapp::EnsureApplication();
    // As the program sets its allocator at start-up.
    platform::KeepFreedLargeBlocks();
    double const load = LoadAverage();
    harness::HostSession session;
    QString const stored = FactorySettingOf(medium);
    if (stored.isEmpty() || GeneralFilterInstance->LoadNamedSetting(true, stored.section("__", 0, 0),
                                                                    stored.section("__", 1)) != 0)
    {
        state.SkipWithError("no factory setting could be read");
        return;
    }
    ParameterMap const parameters = GeneralFilterInstance->currentParameters;
    std::shared_ptr<Filter> const filter = CreateBrushfoldFilter(0);
    QString const source = PhotoFile();
    QString const output = QFileInfo(source).absolutePath() + "/result.jpg";

    double decodeMs = 0, renderMs = 0, encodeMs = 0;
    ResetPeakResidentMemory();
    for (auto _ : state)
    {
        QElapsedTimer timer;
        timer.start();
        ImageIO file;
        file.Load(source);
        std::shared_ptr<JzImageBuffer> const pixels = file.GetSourceBuffer();
        decodeMs = timer.nsecsElapsed() / 1e6;

        timer.restart();
        auto result = std::make_shared<JzImageBuffer>(IntRect(0, 0, pixels->Width(), pixels->Height()),
                                                      pixels->bytesPerChannel, pixels->channels);
        FinalRenderer r;
        r.filter = filter;
        r.multiThreaded = true;
        r.threadCount = 0;
        r.parameters = parameters;
        r.pixelOrganization = PixelOrganization(ColorSpace::RGB, 3, pixels->channels == 4);
        r.layerRect = r.selectionRect = r.imageRect = pixels->bounds;
        r.randomSeed = 12345;
        r.sourceBuffer = pixels;
        r.outputBuffer = result;
        if (RunFinalRender(r).code != 0)
        {
            state.SkipWithError("the render failed");
            break;
        }
        renderMs = timer.nsecsElapsed() / 1e6;

        timer.restart();
        file.Save(output, parameters, result, 0.8f);
        encodeMs = timer.nsecsElapsed() / 1e6;
        benchmark::ClobberMemory();
    }
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
    state.counters["decode_ms"] = decodeMs;
    state.counters["render_ms"] = renderMs;
    state.counters["encode_ms"] = encodeMs;
    state.counters["cores"] = QThread::idealThreadCount();
    state.counters["load1"] = load;
}

int RegisterHeadlessBenchmarks()
{
    RegisterAllMedia();
    std::vector<int> media{0};
    for (int id : ProductMediumIds())
        if (IsMediumRegistered(id))
            media.push_back(id);
    for (int medium : media)
    {
        std::string const name =
            medium == 0 ? std::string("Default") : ParameterIdToText(medium).toStdString();
        benchmark::RegisterBenchmark(("BM_HeadlessFileRender/" + name).c_str(), BM_HeadlessFileRender, medium)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(BenchSmokeRun() ? 1 : 2);
    }
    return 0;
}

[[maybe_unused]] int const registered = RegisterHeadlessBenchmarks();

} // namespace
