// The standalone host adapter read from pool threads: settings thumbnails and the navigator render
// there while the main thread adds, switches and removes images, and every picture is the image
// it was started for, whole. tools/tsan.sh runs it under the thread sanitizer.

#include "app/host/StandaloneHostAdapter.h"
#include "platform/codecs/ImageCodec.h"
#include "render/parameters/ParameterIds.h"
#include "tests/ui/scene/SceneTestSupport.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SingleThreadThumbRenderer.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <array>
#include <optional>

using namespace previewtest;
using namespace scenetest;

namespace
{

using Colour = std::array<unsigned char, 3>;

/// Far apart in every channel, so no resampling slip turns one image into another.
Colour ColourOf(int index)
{
    return {static_cast<unsigned char>(20 + (index * 37) % 200),
            static_cast<unsigned char>(230 - (index * 53) % 200),
            static_cast<unsigned char>(40 + (index * 71) % 180)};
}

/// A one-colour RGB TIFF; 16-bit samples are v * 257, which narrow back to v exactly.
void WriteImage(QString const& path, int width, int height, int bits, Colour colour)
{
    platform::codecs::EncodeRequest request;
    request.format = platform::codecs::ImageFormat::Tiff;
    request.width = width;
    request.height = height;
    request.bitsPerComponent = bits;
    platform::codecs::ImageProperties properties;
    request.properties = &properties;
    std::vector<unsigned char> row8(static_cast<size_t>(width) * 3);
    std::vector<unsigned short> row16(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
        {
            row8[x * 3 + c] = colour[c];
            row16[x * 3 + c] = static_cast<unsigned short>(colour[c] * 257);
        }
    platform::codecs::EncodeImage(path.toStdString(), request,
                                  [&](int) -> void const* {
                                      return bits == 8 ? static_cast<void const*>(row8.data())
                                                       : static_cast<void const*>(row16.data());
                                  });
}

/// The one stage: its analysis image (which the renderer fills from the host on the pool thread)
/// goes to the output's upper half, the record's source to the lower half, so a picture that
/// mixes two images shows two colours.
class AnalysisStage : public RenderStage<unsigned char>
{
public:
    using RenderStage<unsigned char>::RenderStage;

    JzImageBuffer* PrepareAnalysisImage(PixelOrganization const& layout,
                                        RenderParameters<unsigned char> const& parameters) override
    {
        analysis_ = std::make_unique<JzImageBuffer>(parameters.scaledLayerRect, 1, layout.totalChannels);
        return analysis_.get();
    }
    std::vector<std::shared_ptr<RenderStageTask<unsigned char>>>
    CreateTasks(int, RenderParameters<unsigned char> const& parameters) override
    {
        return {std::make_shared<Task>(this, &parameters, *analysis_)};
    }
    void GetSourceRect(IntRect const& block, IntRect const&, RenderParameters<unsigned char> const&,
                       Vector2<int> const&, IntRect& result) override
    {
        result = block;
    }
    double GetProgressWeight(IntRect const&) override { return 1.0; }

private:
    class Task : public RenderStageTask<unsigned char>
    {
    public:
        Task(RenderStage<unsigned char>* stage, RenderParameters<unsigned char> const* p,
             JzImageBuffer& analysis)
            : RenderStageTask<unsigned char>(stage, p), analysis_(analysis)
        {
        }
        void Run() override
        {
            Image<unsigned char>& out = *parameters->outputImage;
            IntRect const b = out.bounds();
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                {
                    unsigned char const* from = y < (b.y0 + b.y1) / 2
                                                    ? analysis_.PixelAddress(x, y)
                                                    : parameters->sourceImage->PixelAddress(x, y);
                    std::copy_n(from, 3, out.PixelAddress(x, y));
                }
        }

    private:
        JzImageBuffer& analysis_;
    };

    std::unique_ptr<JzImageBuffer> analysis_;
};

std::shared_ptr<PlanFilter> MakeFilter()
{
    auto filter = std::make_shared<PlanFilter>();
    filter->pipeline.stages = {std::make_shared<AnalysisStage>(&filter->pipeline)};
    return filter;
}

/// Whether every pixel of the picture is colour.
bool AllOf(Image<unsigned char> const& picture, Colour colour)
{
    IntRect const b = picture.bounds();
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            if (!std::equal(colour.begin(), colour.end(), picture.PixelAddress(x, y)))
                return false;
    return !b.IsEmpty();
}

class AdapterServices : public PreviewServices
{
public:
    IHostAdapter* host = nullptr;
    PipelineFilter* filter = nullptr;
    ParameterMap parameters;
    IHostAdapter* Host() override { return host; }
    PipelineFilter* Filter() override { return filter; }
    bool RendersVisibleAreaOnly() override { return false; }
    ParameterMap CurrentParameters() override { return parameters; }
    QSize OutputImageSize() override { return QSize(); }
    float DevicePixelRatio() override { return 1.0f; }
    bool IsHighDpiDisplay() override { return false; }
    QList<QRect> ScreenGeometries() override { return {}; }
    QString FilterName() override { return QStringLiteral("HostThreads"); }
};

class HostThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsurePoolThreads();
        ClearPreferences();
        ASSERT_TRUE(folder.isValid());
        StandaloneHostAdapter::Services services = StandaloneHostAdapter::DefaultServices();
        services.showWarning = [](QString const&) {};
        services.quitApplication = [] {};
        services.launchingHost.parentProcess = [] { return std::optional<LaunchingProcessInfo>(); };
        host = std::make_unique<StandaloneHostAdapter>(services);
    }

    /// Writes image file index (8 and 16 bits in turn, of two sizes) and adds it.
    void AddImage(int index)
    {
        QString const path = folder.filePath(QStringLiteral("image%1.tif").arg(index));
        WriteImage(path, index % 3 == 0 ? 96 : 80, 60, index % 2 == 0 ? 8 : 16, ColourOf(index));
        QList<int> added;
        auto connection =
            QObject::connect(host.get(), &IHostAdapter::FilesAdded, [&](QList<int> ids) { added = ids; });
        host->AddFiles({path});
        QObject::disconnect(connection);
        ASSERT_EQ(added.size(), 1);
        colourOfId[added.front()] = ColourOf(index);
    }

    QTemporaryDir folder;
    std::unique_ptr<StandaloneHostAdapter> host;
    /// Main thread only.
    QMap<int, Colour> colourOfId;
};

/// One settings thumbnail renderer that starts again, on the image current then, each time it ends.
struct Thumbnailer
{
    std::shared_ptr<PlanFilter> filter = MakeFilter();
    std::unique_ptr<SingleThreadThumbRenderer> renderer = std::make_unique<SingleThreadThumbRenderer>(filter);
    Colour startedColour{};
};

TEST_F(HostThreadsTest, ThumbnailsAndTheNavigatorShowWholeImagesWhileImagesComeGoAndSwitch)
{
    int next = 0;
    for (; next < 4; ++next)
        AddImage(next);
    ASSERT_TRUE(host->SelectImage(colourOfId.firstKey(), true));

    int served = 0, fromRecord = 0, torn = 0, failed = 0;
    // A result counts as the host's when its upper half is the image itself, as the record's own
    // source (a slightly different colour) when the host had moved on; anything else is torn.
    auto judge = [&](Image<unsigned char>& picture, Colour colour, Colour recordColour)
    {
        IntRect const b = picture.bounds();
        Image<unsigned char> upper(picture, IntRect(b.x0, b.y0, b.x1, (b.y0 + b.y1) / 2));
        Image<unsigned char> lower(picture, IntRect(b.x0, (b.y0 + b.y1) / 2, b.x1, b.y1));
        if (!AllOf(lower, recordColour))
            ++torn;
        else if (AllOf(upper, colour))
            ++served;
        else if (AllOf(upper, recordColour))
            ++fromRecord;
        else
            ++torn;
    };

    // The record's source stands for the small copy an owner makes on the main thread; it differs
    // from the host's pixels by one step of blue, so the two ways of filling the analysis differ.
    auto recordColourOf = [](Colour c)
    {
        c[2] = static_cast<unsigned char>(c[2] + 1);
        return c;
    };
    auto start = [&](Thumbnailer& t)
    {
        int const id = host->GetCurrentImageID();
        t.startedColour = colourOfId.value(id);
        auto request = std::make_shared<RenderParameters<unsigned char>>();
        PixelOrganization const rgb(ColorSpace::RGB, 3, false);
        IntRect const area(0, 0, 24, 18);
        request->layerRect = request->selectionRect = request->imageRect = request->hostLayerRect =
            host->GetLayerRect();
        request->scaledLayerRect = request->outputRect = area;
        request->sourceImage = std::make_shared<Image<unsigned char>>(rgb, area);
        Colour const record = recordColourOf(t.startedColour);
        for (int y = area.y0; y < area.y1; ++y)
            for (int x = area.x0; x < area.x1; ++x)
                std::copy(record.begin(), record.end(), request->sourceImage->PixelAddress(x, y));
        request->outputImage = std::make_shared<Image<unsigned char>>(rgb, area);
        ParameterMap const current{{ParamId::RndS, id}};
        t.renderer->Prepare(QString(), QVariant(), id, request, &current, host.get());
        t.renderer->Start(*QThreadPool::globalInstance());
    };

    bool stopping = false;
    std::array<Thumbnailer, 4> thumbnailers;
    int thumbnails = 0;
    for (Thumbnailer& t : thumbnailers)
    {
        QObject::connect(
            t.renderer.get(), &SingleThreadThumbRenderer::finished, t.renderer.get(),
            [&, pt = &t]
            {
                pt->renderer->TakeBack();
                int const result = pt->renderer->Result();
                if (stopping)
                    return;
                ++thumbnails;
                if (result != 0)
                    ++failed;
                else
                    judge(*pt->renderer->Request()->outputImage, pt->startedColour,
                          recordColourOf(pt->startedColour));
                start(*pt);
            },
            Qt::QueuedConnection);
        start(t);
    }

    // The navigator's renders are judged as they end, including those of renderers it has
    // already replaced for a newer image. Its record's source is the host's own reduced copy.
    AdapterServices services;
    services.host = host.get();
    auto navigatorFilter = MakeFilter();
    services.filter = navigatorFilter.get();
    ThumbnailWidget navigator(services, 120);
    int navigatorRenders = 0;
    navigator.SetRendererFactory(
        [&]
        {
            auto renderer = std::make_shared<SingleThreadThumbRenderer>(MakeFilter());
            QObject::connect(
                renderer.get(), &SingleThreadThumbRenderer::finished, renderer.get(),
                [&, r = renderer.get()]
                {
                    // Before the navigator's own slot, which takes it back too.
                    r->TakeBack();
                    ++navigatorRenders;
                    if (r->Result() != 0)
                    {
                        ++failed;
                        return;
                    }
                    Colour const colour = colourOfId.value(r->ImageId());
                    judge(*r->Request()->outputImage, colour, colour);
                },
                Qt::QueuedConnection);
            return renderer;
        });
    navigator.show();

    QRandomGenerator random(20261217);
    int rounds = 0;
    auto step = [&]
    {
        ++rounds;
        if (rounds % 5 == 0 && next < 40)
            AddImage(next++);
        QList<int> const ids = host->GetImageIDs();
        if (rounds % 7 == 0 && ids.size() > 2)
            host->RemoveImages({ids[random.bounded(ids.size())]});
        QList<int> const left = host->GetImageIDs();
        host->SelectImage(left[random.bounded(left.size())], rounds % 2 == 0);
        navigator.NewImage();
        services.parameters[ParamId::RndS] = rounds;
        navigator.PreviewRenderingDone();
        QCoreApplication::processEvents();
    };
    // The main thread switches as fast as it can while the pool threads render all along. A
    // switch lands between a renderer's look at the current image and its read only now and then,
    // so the run goes on until many renders have overlapped the switching, or for at most two
    // minutes where everything runs many times slower (the thread sanitizer's build); even there
    // far more than the minimum below has overlapped by then.
    auto plenty = [&]
    { return rounds >= 800 && thumbnails >= 600 && navigatorRenders >= 50 && served >= 200; };
    QDeadlineTimer const limit(120000);
    while (!plenty() && !limit.hasExpired())
        step();
    EXPECT_TRUE(rounds >= 50 && thumbnails >= 100 && navigatorRenders >= 20 && served >= 50)
        << rounds << " rounds, " << thumbnails << " thumbnails, " << navigatorRenders
        << " navigator renders, " << served << " read from the host";

    stopping = true;
    EXPECT_TRUE(QTest::qWaitFor(
        [&]
        {
            return std::none_of(thumbnailers.begin(), thumbnailers.end(),
                                [](Thumbnailer const& t)
                                { return t.renderer->IsBusy() || t.renderer->IsRunning(); });
        },
        30000));
    EXPECT_EQ(torn, 0) << served << " from the host, " << fromRecord << " from the record";
    EXPECT_EQ(failed, 0);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
