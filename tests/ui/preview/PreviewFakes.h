#pragma once

// Stand-ins for the preview engine's tests: a Qt Gui application with private settings, a host
// whose pixels follow a formula, services with settable answers, and a small 8-bit pipeline whose
// stages fill, add, throw or wait on command. The tests play the scene: they call the tile's and
// the scheduler's operations and listen to their signals.

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "render/pipeline/PipelineFilter.h"
#include "render/pipeline/RenderPipeline.h"
#include "render/pipeline/RenderStageTask.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/TestApplication.h"
#include "ui/preview/PreviewServices.h"
#include "ui/preview/PreviewTile.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace previewtest
{

/// A Qt Gui application (offscreen in ctest) whose settings go to the tests' private store.
inline void EnsureGuiApplication()
{
    static QGuiApplication* app = nullptr;
    if (app)
        return;
    static int argc = 1;
    static char name[] = "brushfold-preview-tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication::setOrganizationName(QStringLiteral("BrushfoldTests"));
    QCoreApplication::setApplicationName(QStringLiteral("PreviewTests"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       testapp::SettingsFolder().path() + "/user");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       testapp::SettingsFolder().path() + "/system");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QGuiApplication(argc, argv);
    // Tests that hold several tasks waiting at once need that many pool threads, whatever the
    // machine's core count.
    if (QThreadPool::globalInstance()->maxThreadCount() < 8)
        QThreadPool::globalInstance()->setMaxThreadCount(8);
}

/// Empties the private settings store (testapp::ClearSettings would make a second, non-Gui
/// application object).
inline void ClearSettings()
{
    EnsureGuiApplication();
    QSettings settings;
    settings.clear();
    settings.sync();
}

/// Sample c of the host image at (x, y) when the whole image is read at its own size.
inline unsigned char PatternSample(int x, int y, int c)
{
    return static_cast<unsigned char>((x * 7 + y * 13 + c * 50) & 255);
}

/// A host whose image (of layerRect's size) reads at any scale as PatternSample of the scaled
/// coordinates, so every read is predictable without a resampler.
class PreviewHost : public testhost::FakeHostAdapter
{
public:
    PixelOrganization organisation{ColorSpace::RGB, 3, false};
    IntRect selection;
    bool hostMask = false;
    int hostKind = 1;
    /// Reads from this number on (counted from 1) fail with readFailure; 0: none fail.
    int failFromRead = 0;
    int readFailure = -108;
    int reads = 0;
    std::shared_ptr<JzImageBuffer> maskBuffer;
    std::vector<IntRect> scaledMaskReads;

    struct Correction
    {
        IntRect bounds;
        Vector2<int> position;
        bool toOutput;
    };
    std::vector<Correction> corrections;

    PreviewHost() { layerRect = IntRect(0, 0, 1200, 800); }

    IntRect GetSelectionRect() override
    {
        return selection.IsEmpty() && !selectionSet ? layerRect : selection;
    }
    void SetSelection(IntRect const& r)
    {
        selection = r;
        selectionSet = true;
    }
    PixelOrganization GetPixelOrganization(std::shared_ptr<JzImageBuffer> const&) override
    {
        return organisation;
    }
    int GetHostKind() override { return hostKind; }
    bool HasHostMask() override { return hostMask; }
    std::shared_ptr<JzImageBuffer> GetMaskBuffer() override { return maskBuffer; }
    int GetCurrentImageID() override { return 7; }
    int GetImageRandomSeed(int id) override { return id == 7 ? 4242 : 0; }

    int ReadScaledSourcePixelsCached(Image<unsigned char>& target, Vector2<int> const&, bool) override
    {
        return Fill(target.buffer);
    }
    int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const&) override { return Fill(target); }
    int ReadScaledMaskPixels(Image<unsigned char>& mask, Vector2<int> const&) override
    {
        scaledMaskReads.push_back(mask.bounds());
        mask.Fill(static_cast<unsigned char>(255), mask.bounds());
        return 0;
    }
    /// In place: every sample becomes 255 - v. Into out: blue, green, red, 255 of the
    /// inverted pixel (grey repeated).
    void ColorCorrectForDisplay(Image<unsigned char>& image, Vector2<int> offset, void* out) override
    {
        corrections.push_back({image.bounds(), offset, out != nullptr});
        IntRect const b = image.bounds();
        auto* bytes = static_cast<unsigned char*>(out);
        int const colours = image.organization.colorChannels;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
            {
                unsigned char* p = image.PixelAddress(x, y);
                if (!bytes)
                {
                    for (int c = 0; c < image.channels(); ++c)
                        p[c] = static_cast<unsigned char>(255 - p[c]);
                    continue;
                }
                unsigned char* q = bytes + (static_cast<size_t>(y - b.y0) * b.Width() + (x - b.x0)) * 4;
                q[0] = static_cast<unsigned char>(255 - p[colours >= 3 ? 2 : 0]);
                q[1] = static_cast<unsigned char>(255 - p[colours >= 3 ? 1 : 0]);
                q[2] = static_cast<unsigned char>(255 - p[0]);
                q[3] = 255;
            }
    }

private:
    int Fill(JzImageBuffer& target)
    {
        ++reads;
        if (failFromRead > 0 && reads >= failFromRead)
            return readFailure;
        for (int y = target.bounds.y0; y < target.bounds.y1; ++y)
            for (int x = target.bounds.x0; x < target.bounds.x1; ++x)
                for (int c = 0; c < target.channels; ++c)
                    target.PixelAddress(x, y)[c] = PatternSample(x, y, c);
        return 0;
    }
    bool selectionSet = false;
};

/// A stage's behaviour, shared by the test and the stage's tasks.
struct StagePlan
{
    enum Kind
    {
        /// Output = stage source + amount over the task's strip.
        CopySource,
        /// Output += amount.
        Add,
        /// Task i throws failures[i] (0 nothing, 1 abort, 2 out of memory, 3 other).
        Throw,
        /// Tasks set their progress to progress[i], then wait until released (or aborted, when
        /// honourAbort).
        Wait,
    };
    Kind kind = Add;
    int amount = 0;
    std::vector<int> failures;
    std::vector<double> progress;
    double weight = 1.0;
    bool honourAbort = true;
    std::atomic<bool> released{false};
    std::atomic<int> waiting{0};
    std::atomic<int> finishedTasks{0};
    std::atomic<int> createCalls{0};
    /// maskPass of each CreateTasks call (1 low-resolution pass, 2 full one).
    std::vector<int> passes;
    std::mutex passesMutex;
};

class PlanTask : public RenderStageTask<unsigned char>
{
public:
    PlanTask(RenderStage<unsigned char>* stage_, RenderParameters<unsigned char> const* p, StagePlan& plan_,
             IntRect strip_, int index_)
        : RenderStageTask<unsigned char>(stage_, p), plan(plan_), strip(strip_), index(index_)
    {
    }
    void Run() override
    {
        struct Done
        {
            StagePlan& plan;
            ~Done() { ++plan.finishedTasks; }
        } done{plan};
        Image<unsigned char>& out = *parameters->outputImage;
        switch (plan.kind)
        {
        case StagePlan::CopySource:
            for (int y = strip.y0; y < strip.y1; ++y)
                for (int x = strip.x0; x < strip.x1; ++x)
                    for (int c = 0; c < out.channels(); ++c)
                        out.PixelAddress(x, y)[c] = static_cast<unsigned char>(
                            parameters->sourceImage->PixelAddress(x, y)[c] + plan.amount);
            break;
        case StagePlan::Add:
            for (int y = strip.y0; y < strip.y1; ++y)
                for (int x = strip.x0; x < strip.x1; ++x)
                    for (int c = 0; c < out.channels(); ++c)
                        out.PixelAddress(x, y)[c] =
                            static_cast<unsigned char>(out.PixelAddress(x, y)[c] + plan.amount);
            break;
        case StagePlan::Throw:
        {
            int const what = index < static_cast<int>(plan.failures.size()) ? plan.failures[index] : 0;
            if (what == 1)
                throw RenderAbortException();
            if (what == 2)
                throw std::bad_alloc();
            if (what == 3)
                throw std::runtime_error("task failure");
            break;
        }
        case StagePlan::Wait:
            if (progressSink && index < static_cast<int>(plan.progress.size()))
                progressSink->SetProgress(plan.progress[index]);
            ++plan.waiting;
            while (!plan.released.load())
            {
                if (plan.honourAbort)
                    parameters->abortTester->ThrowIfAborted();
                QThread::usleep(200);
            }
            parameters->abortTester->ThrowIfAborted();
            break;
        }
    }
    StagePlan& plan;
    IntRect strip;
    int index;
};

class PlanStage : public RenderStage<unsigned char>
{
public:
    PlanStage(RenderPipeline<unsigned char>* p, StagePlan& plan_) : RenderStage<unsigned char>(p), plan(plan_)
    {
    }

    std::vector<std::shared_ptr<RenderStageTask<unsigned char>>>
    CreateTasks(int count, RenderParameters<unsigned char> const& parameters) override
    {
        ++plan.createCalls;
        {
            std::lock_guard<std::mutex> lock(plan.passesMutex);
            plan.passes.push_back(parameters.maskPass);
        }
        if (plan.kind == StagePlan::Throw)
            count = static_cast<int>(plan.failures.size());
        if (plan.kind == StagePlan::Wait && !plan.progress.empty())
            count = static_cast<int>(plan.progress.size());
        std::vector<std::shared_ptr<RenderStageTask<unsigned char>>> tasks;
        IntRect const block = parameters.outputImage->bounds();
        for (int i = 0; i < count; ++i)
        {
            IntRect strip = block;
            strip.y0 = block.y0 + static_cast<int>(static_cast<long long>(block.Height()) * i / count);
            strip.y1 = block.y0 + static_cast<int>(static_cast<long long>(block.Height()) * (i + 1) / count);
            tasks.push_back(std::make_shared<PlanTask>(this, &parameters, plan, strip, i));
        }
        return tasks;
    }
    void GetSourceRect(IntRect const& block, IntRect const&, RenderParameters<unsigned char> const&,
                       Vector2<int> const&, IntRect& result) override
    {
        result = plan.kind == StagePlan::CopySource ? block : IntRect();
    }
    double GetProgressWeight(IntRect const&) override { return plan.weight; }

    StagePlan& plan;
};

class PlanPipeline : public RenderPipeline<unsigned char>
{
public:
    /// The stages, in order; each plan must outlive the pipeline.
    void SetPlans(std::vector<StagePlan*> const& plans)
    {
        stages.clear();
        for (StagePlan* plan : plans)
            stages.push_back(std::make_shared<PlanStage>(this, *plan));
    }
    JzResult Configure(ParameterMap const&) override
    {
        ++configureCalls;
        return configureResult;
    }
    int configureCalls = 0;
    JzResult configureResult = 0;
};

/// The filter of the fake pipeline; its input area is everything, as the product's.
class PlanFilter : public PipelineFilter
{
public:
    QString GetFilterName() const override { return QStringLiteral("PreviewTestFilter"); }
    RenderPipeline<unsigned char>* GetPipeline8() override { return &pipeline; }
    RenderPipeline<unsigned short>* GetPipeline16() override { return nullptr; }
    void GetInputRect(IntRect const& area, IntRect const&, ParameterMap const&, IntRect& input,
                      double) const override
    {
        input = area.Expanded(1000000);
    }
    void GetOutputSize(int, ParameterMap const&, QSize const& inputSize, QSize& outputSize) const override
    {
        outputSize = inputSize;
    }
    ParameterMap* GetParameters() override { return &parameters; }

    PlanPipeline pipeline;
    ParameterMap parameters;
};

/// Answers set by the test.
class TestServices : public PreviewServices
{
public:
    PreviewHost* host = nullptr;
    PipelineFilter* filter = nullptr;
    ParameterMap parameters;
    float dpr = 1.0f;
    bool highDpi = false;
    QList<QRect> screens;

    IHostAdapter* Host() override { return host; }
    PipelineFilter* Filter() override { return filter; }
    bool RendersVisibleAreaOnly() override { return false; }
    ParameterMap CurrentParameters() override { return parameters; }
    QSize OutputImageSize() override
    {
        return host ? QSize(host->layerRect.Width(), host->layerRect.Height()) : QSize();
    }
    float DevicePixelRatio() override { return dpr; }
    bool IsHighDpiDisplay() override { return highDpi; }
    QList<QRect> ScreenGeometries() override { return screens; }
    QString FilterName() override { return filter ? filter->GetFilterName() : QString(); }
};

/// A fake host, pipeline filter and services for tests of single tiles.
class TileFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        services.host = &host;
        services.filter = &filter;
    }

    /// The whole image shown at zoom in a view that holds it.
    void ShowWhole(PreviewTile& tile, double zoom)
    {
        int const w = static_cast<int>(std::floor(host.layerRect.Width() * zoom + 0.5));
        int const h = static_cast<int>(std::floor(host.layerRect.Height() * zoom + 0.5));
        tile.SetRegion(zoom, Vector2<int>(w, h),
                       QRectF(0, 0, host.layerRect.Width(), host.layerRect.Height()), QRectF(0, 0, w, h));
    }

    /// Serves events until the tile has stopped, then once more for the signals it posted.
    static void Settle(PreviewTile& tile)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tile.IsRunning(); }, 10000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    PreviewHost host;
    PlanFilter filter;
    TestServices services;
};

} // namespace previewtest
