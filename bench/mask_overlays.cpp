// The mask tool's overlay rebuilds: the selected area's image (UpdateCurrentMask) and the three
// hover images (UpdateHoverMask) from 200 strokes, on a 1920 x 1080 image shown 1:1 in a view of
// that size. A program of its own: the tool needs a widget application, and the main benchmark
// program makes a plain one. Run it with QT_QPA_PLATFORM=offscreen; BRUSHFOLD_BENCH_SMOKE=1 makes
// everything a twentieth as large.

#include "bench/BenchSize.h"
#include "bench/WidgetBenchMain.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FakeHostAdapter.h"
#include "ui/mask/InPreviewPaintControl.h"
#include "ui/mask/MaskToolWindow.h"
#include "ui/preview/PreviewServices.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace
{

using namespace ParamId;

class ManualClock : public MaskToolClock
{
public:
    int64_t now = 100000;
    int64_t NowMs() override { return now; }
    void Later(int, QObject*, std::function<void()>) override {}
};

class BenchServices : public PreviewServices
{
public:
    testhost::FakeHostAdapter* host = nullptr;
    IHostAdapter* Host() override { return host; }
    PipelineFilter* Filter() override { return nullptr; }
    bool RendersVisibleAreaOnly() override { return false; }
    ParameterMap CurrentParameters() override { return {}; }
    QSize OutputImageSize() override { return QSize(host->layerRect.Width(), host->layerRect.Height()); }
    float DevicePixelRatio() override { return 1.0f; }
    bool IsHighDpiDisplay() override { return false; }
    QList<QRect> ScreenGeometries() override { return {}; }
    QString FilterName() override { return QStringLiteral("MaskBench"); }
};

class BenchWindow : public MaskToolWindow
{
public:
    QGraphicsView* view = nullptr;
    Preview* scene = nullptr;
    IHostAdapter* host = nullptr;
    QGraphicsView* MaskPreviewView() override { return view; }
    double MaskPreviewZoom() override { return scene->Zoom(); }
    IHostAdapter* MaskHost() override { return host; }
    void SetCurrentParameter(int, QVariant const&) override {}
    bool IsInPreviewToolCurrent() override { return true; }
    bool BeforeKeyHeld() override { return false; }
};

/// 200 strokes of 12 points each over the whole image, the same every run.
QString StrokeText()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    BrushMask mask;
    for (int i = 0; i < 200; ++i)
    {
        auto stroke = std::make_shared<MaskBrushStroke>(0.05f + 0.1f * unit(random), unit(random), 1.0f);
        QPointF p(unit(random), unit(random));
        for (int k = 0; k < 12; ++k)
        {
            stroke->points.push_back(p);
            p += QPointF(0.02 * (unit(random) - 0.5), 0.02 * (unit(random) - 0.5));
        }
        mask.strokes.push_back(stroke);
    }
    return mask.ToText();
}

/// The tool over a shown view of the image at zoom 1, with the strokes in area 0.
struct MaskBench
{
    testhost::FakeHostAdapter host;
    BenchServices services;
    BenchWindow window;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<Preview> scene;
    std::unique_ptr<PreviewView> view;
    std::unique_ptr<InPreviewPaintControl> control;

    MaskBench()
    {
        int const width = BenchSize(1920);
        int const height = BenchSize(1080);
        host.layerRect = IntRect(0, 0, width, height);
        services.host = &host;
        scene = std::make_unique<Preview>(services);
        view = std::make_unique<PreviewView>(*scene, services);
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->ResetForNewImage();
        view->resize(width, height);
        view->show();
        QCoreApplication::processEvents();
        view->setZoomLevel(1.0);
        window.view = view.get();
        window.scene = scene.get();
        window.host = &host;
        control = std::make_unique<InPreviewPaintControl>(PBco, QVector<int>{PBm1, PBm2, PBm3}, &window,
                                                          QMap<int, PresetGroupbox*>{}, clock);
        scene->addItem(control.get());
        control->SetValueWithKey(PBco, QStringLiteral("0"));
        control->SetValueWithKey(PBm1, StrokeText());
        control->RebuildBufferAndBrush(true);
        // As after the first hover over a marker: area rebuilds no longer force the hover ones.
        control->UpdateCursor(1);
    }
    ~MaskBench() { control.reset(); }
};

void BM_MaskUpdateCurrentMask(benchmark::State& state)
{
    MaskBench bench;
    for (auto _ : state)
    {
        bench.control->InvalidateOverlayTexts(true, false);
        bench.clock->now += 1000;
        bench.control->UpdateCurrentMask();
    }
    state.counters["strokes"] = static_cast<double>(bench.control->Areas().Strokes(0)->strokes.size());
    state.counters["overlay_px"] = static_cast<double>(bench.control->Overlays().AreaImage().width()) *
                                   bench.control->Overlays().AreaImage().height();
}
BENCHMARK(BM_MaskUpdateCurrentMask)->Unit(benchmark::kMillisecond);

void BM_MaskUpdateHoverMask(benchmark::State& state)
{
    MaskBench bench;
    for (auto _ : state)
    {
        bench.control->InvalidateOverlayTexts(false, true);
        bench.clock->now += 1000;
        bench.control->UpdateHoverMask(true);
    }
    state.counters["strokes"] = static_cast<double>(bench.control->Areas().Strokes(0)->strokes.size());
}
BENCHMARK(BM_MaskUpdateHoverMask)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWidgetBenchmarks(argc, argv, QStringLiteral("MaskBench"));
}
