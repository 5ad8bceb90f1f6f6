/*
 * Carries a running stage's progress out to the renderer and abort requests in, on the thread that
 * waits for the tasks. RunStageTasks gives a poll to the proxy of its sample type and calls
 * update() by timer, or directly without an event loop. Each update runs one Poll.
 */
#include "render/final/detail/FinalRenderProxies.h"

#include "imaging/core/ProgressUpdateSink.h"
#include "render/final/FinalRenderer.h"
#include "render/final/FinalRenderingAbort.h"
#include "render/final/FinalRenderingProgress.h"
#include "render/pipeline/RenderStageTask.h"
#include "render/pipeline/RenderStageTaskProgress.h"

#include <algorithm>

template <class T>
StageProgressPoll<T>::StageProgressPoll(FinalRenderingAbort& abort, FinalRenderer& renderer,
                                        std::vector<std::shared_ptr<RenderStageTask<T>>> tasks,
                                        std::shared_ptr<ProgressRange> range,
                                        FinalRenderingProgress& progress)
    : abort_(abort), renderer_(renderer), tasks_(std::move(tasks)), range_(std::move(range)),
      progress_(progress)
{
}

template <class T> void StageProgressPoll<T>::Poll() noexcept
{
    try
    {
        if (!abort_.IsAborted())
        {
            // The request does not end this poll; the progress below is still moved and reported.
            if (renderer_.progressDelegate && renderer_.IsAborted())
                FinalRenderingAbort::RequestAbort();
            // The stage is as far as its slowest task.
            double m = 1.0;
            for (auto const& task : tasks_)
            {
                // Null tasks and sinks of another type leave m alone: sinks at 0.5 and 0.8 give
                // 0.5, none at all gives 1.0.
                if (!task)
                    continue;
                auto const sink = task->GetProgressSink();
                if (auto const* own = dynamic_cast<RenderStageTaskProgress const*>(sink.get()))
                    m = std::min(m, own->GetProgress());
            }
            if (range_)
                range_->SetProgress(m);
            if (renderer_.progressDelegate)
                renderer_.ReportProgress(progress_.GetHighest() / static_cast<double>(progress_.GetScale()));
        }
    }
    catch (...)
    {
        // An exception leaving this noexcept function would terminate the program, so it becomes
        // an abort request.
        FinalRenderingAbort::RequestAbort();
    }
}

// The template's bodies are defined here, so both sample types are instantiated for other files to
// link against.
template class StageProgressPoll<unsigned char>;
template class StageProgressPoll<unsigned short>;

Uint8Proxy::Uint8Proxy(StageProgressPoll<unsigned char> poll, QObject* parent)
    : QObject(parent), poll_(std::move(poll))
{
}

void Uint8Proxy::update()
{
    poll_.Poll();
}

Uint16Proxy::Uint16Proxy(StageProgressPoll<unsigned short> poll, QObject* parent)
    : QObject(parent), poll_(std::move(poll))
{
}

void Uint16Proxy::update()
{
    poll_.Poll();
}
