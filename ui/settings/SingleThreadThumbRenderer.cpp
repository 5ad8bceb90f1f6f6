#include "ui/settings/SingleThreadThumbRenderer.h"

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/core/JzResult.h"
#include "imaging/resample/ResampleImage.h"
#include "render/filter/Brushfold.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/PipelineFilter.h"
#include "render/pipeline/RenderPipeline.h"
#include "render/pipeline/RenderStageTask.h"

#include <new>
#include <thread>

namespace
{

std::shared_ptr<PipelineFilter> ProductFilter()
{
    int const code = GeneralFilterInstance && GeneralFilterInstance->filter
                         ? GeneralFilterInstance->filter->GetProductCode()
                         : 0;
    return CreateBrushfoldFilter(code);
}

} // namespace

SingleThreadThumbRenderer::SingleThreadThumbRenderer(QObject* parent)
    : SingleThreadThumbRenderer(ProductFilter(), parent)
{
}

SingleThreadThumbRenderer::SingleThreadThumbRenderer(std::shared_ptr<PipelineFilter> filter, QObject* parent)
    : QObject(parent), filter_(std::move(filter))
{
    // The owner keeps the renderer and starts it again for the next render.
    setAutoDelete(false);
}

SingleThreadThumbRenderer::~SingleThreadThumbRenderer() = default;

void SingleThreadThumbRenderer::Prepare(QString const& key, QVariant const& userData, int imageId,
                                        std::shared_ptr<RenderParameters<unsigned char>> const& request,
                                        ParameterMap const* current, IHostAdapter* host)
{
    running_.store(true);
    key_ = key;
    userData_ = userData;
    imageId_ = imageId;
    request_ = request;
    // The facade's map is edited on the GUI thread, so the pool thread renders a copy taken here.
    snapshot_.clear();
    if (request_ && !request_->parameters)
    {
        if (current)
            snapshot_ = *current;
        else if (GeneralFilterInstance)
            snapshot_ = GeneralFilterInstance->currentParameters;
        if (!key_.isEmpty() && readSetting_)
            readSetting_(key_, snapshot_);
    }
    host_ = host ? host : (GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr);
}

void SingleThreadThumbRenderer::ThrowIfAborted() const
{
    if (aborted_.load())
        throw RenderAbortException();
}

void SingleThreadThumbRenderer::Start(QThreadPool& pool, int priority)
{
    busy_ = true;
    StartOnPool(pool, poolMarks_, this, priority);
}

void SingleThreadThumbRenderer::TakeBack()
{
    // The pool thread is still returning from the emission of finished: what Qt allocated there
    // is freed on this thread once the notice has been delivered.
    while (running_.load())
        std::this_thread::yield();
    busy_ = false;
    poolMarks_.Joined();
}

void SingleThreadThumbRenderer::run()
{
    poolMarks_.Entered();
    aborted_.store(false);
    int result = 0;
    bool ownMap = false;
    try
    {
        if (!request_ || !filter_)
            throw RenderException();
        ownMap = request_->parameters == nullptr;
        if (ownMap)
            request_->parameters = &snapshot_;
        RenderStages(*request_->parameters);
    }
    catch (RenderAbortException const&)
    {
        result = 1;
    }
    catch (std::bad_alloc const&)
    {
        result = -108;
    }
    catch (...)
    {
        result = -1;
    }
    if (ownMap)
        request_->parameters = nullptr;
    result_ = result;
    poolMarks_.Left();
    emit finished();
    // Last: once it is clear the owner may destroy the renderer.
    running_.store(false);
}

void SingleThreadThumbRenderer::RenderStages(ParameterMap const& parameters)
{
    RenderPipeline<unsigned char>* pipeline = filter_->GetPipeline8();
    if (!pipeline)
        throw RenderException();
    pipeline->Reset(true);
    JzResult(pipeline->Configure(ParameterMap(parameters))).ThrowIfNotSucceeded();
    auto const stages = pipeline->stages;

    RenderParameters<unsigned char>& request = *request_;
    request.isPreview = true;
    request.maskPass = 0;
    request.randomSeed = parameters.value(ParamId::RndS).toInt();
    request.blockIndex = 0;
    request.blockCount = 1;
    request.abortTester = this;

    for (auto const& stage : stages)
    {
        ThrowIfAborted();
        if (!stage)
            continue;
        // The analysis image is filled before the tasks are made, as every driver does.
        PixelOrganization const layout = request.sourceImage ? request.sourceImage->organization
                                                             : PixelOrganization(ColorSpace::RGB, 3, false);
        if (JzImageBuffer* analysis = stage->PrepareAnalysisImage(layout, request))
        {
            // One call that reads only while the image is still current: asking for the id first
            // and then for the pixels could mix the next image into this one's thumbnail.
            int const read =
                host_ ? host_->ReadScaledSourcePixelsOfImage(imageId_, *analysis, analysis->bounds.Size())
                      : IHostAdapter::kImageUnavailable;
            if (read != IHostAdapter::kImageUnavailable)
                JzResult(read).ThrowIfNotSucceeded();
            else
            {
                // The host has moved on to another image, or cannot serve it from this thread:
                // reduce the record's own source instead. The buffer is viewed in the source's
                // layout, so it must have that layout.
                if (!request.sourceImage || analysis->bytesPerChannel != 1 ||
                    analysis->channels != layout.totalChannels)
                    throw RenderException();
                Image<unsigned char> target(layout, analysis->bounds, analysis->data, analysis->rowBytes);
                ResampleImage(target, *request.sourceImage, request.sourceImage->bounds(), analysis->bounds,
                              kResampleTent);
            }
        }
        auto tasks = stage->CreateTasks(1, request);
        if (tasks.empty() || !tasks.front())
            continue;
        tasks.front()->SetProgressSink(std::make_shared<RenderStageTaskProgressSingle>());
        tasks.front()->Run();
    }
}
