#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/PixelOrganization.h"
#include "imaging/core/Vector2.h"
#include "render/parameters/ParameterMap.h"

#include <memory>

class FinishedRows;
class HostPixelAccess;
class JzImageBuffer;
class PipelineFilter;
class ProgressAbortDelegate;
template <class T> class RenderPipeline;

/// The request of one full-resolution render, filled by the caller. It holds a host or a source
/// buffer; without a host it also holds an output buffer, and a mask buffer whenever it holds a
/// scaled mask buffer.
///
/// The render runs on the GUI thread: while the tasks of a stage run on the global thread pool,
/// the GUI thread keeps processing its events, so windows repaint and the inter-process channel
/// stays served. Other code must not use this render's pipeline, filter or record meanwhile, and
/// only one full-resolution render runs at a time: a second one asked for from inside those
/// events (or from another thread) is refused with -1 and leaves the running one alone.
class FinalRenderer
{
public:
    /// Source, mask and output of the render; null when the render works on the held buffers.
    HostPixelAccess* hostAdapter = nullptr;
    /// Receives progress and is asked for aborts; may be null.
    ProgressAbortDelegate* progressDelegate = nullptr;
    std::shared_ptr<PipelineFilter> filter;
    /// Output pixels per source pixel.
    double scale = 1.0;
    /// Use threadCount tasks per stage; otherwise 1.
    bool multiThreaded = true;
    /// Tasks per stage when multiThreaded; 0 asks for one per usable processor.
    int threadCount = 0;
    bool maskFromTransparency = false;
    /// Passed to RenderPipeline::Reset before the render (true: fresh pipeline data).
    bool resetPipeline = true;
    ParameterMap parameters;
    /// Layout of the source image and of the output blocks.
    PixelOrganization pixelOrganization;
    /// Full resolution.
    IntRect layerRect;
    IntRect selectionRect;
    IntRect imageRect;
    /// At render scale; when empty, derived from the full-resolution rectangle.
    IntRect scaledLayerRect;
    IntRect scaledSelectionRect;
    int randomSeed = 0;
    /// 0 for full-resolution renders.
    int maskPass = 0;
    bool applyInNewLayer = false;
    /// The whole source image, used without a host.
    std::shared_ptr<JzImageBuffer> sourceBuffer;
    /// Receives the blocks without a host; when held, its bounds give the output size. When it
    /// has the source's depth and layout and shares no byte with an input, the blocks are
    /// rendered straight into it instead of into storage of their own.
    std::shared_ptr<JzImageBuffer> outputBuffer;
    /// The selection mask at render scale; when held the render's scaled mask is copied from it,
    /// and without a host its presence tells that the image has a mask.
    std::shared_ptr<JzImageBuffer> scaledMaskBuffer;
    /// The selection mask at full resolution, used without a host.
    std::shared_ptr<JzImageBuffer> maskBuffer;
    /// When held (without a host), told how far down the output buffer's rows are final while the
    /// render goes on: as blocks end, and as the tiles of the last stage of a block rendered
    /// straight into the output buffer return (they are handed out from the top).
    /// Ended by RunFinalRender whatever its result.
    std::shared_ptr<FinishedRows> finishedRows;

    /// The driver for one sample type; see RunFinalRender.
    template <class T> static JzResult Render(FinalRenderer& r, RenderPipeline<T>& pipeline);

    /// Fills the destination's bounds with the whole source image resampled (tent filter) to
    /// imageSize, or copied when the source already has that size, converting 16-bit samples to
    /// 8 bits for an 8-bit destination. -1 without a source, for a depth that does not fit, or
    /// for a channel count other than the source's.
    int ReadSourceBlock(JzImageBuffer& destination, Vector2<int> const& imageSize);

    // Between the host and the held buffers.
    int GetBytesPerChannel() const;
    bool HasMask() const;
    /// The host's mask, or a copy from the mask buffer (where it does not cover rect the mask
    /// reads 0); -1 without one or when the depths differ.
    int ReadMask(IntRect const& rect, JzImageBuffer& mask);
    /// To the host, or a copy into the output buffer; -1 without one or when the layouts differ.
    int WriteOutputBlock(JzImageBuffer const& block);
    void ReportProgress(double fraction);
    bool IsAborted();
};

/// Renders the record's image with the filter's pipeline of the image's depth (8 or 16 bits),
/// block by block, handing every block to the host or the output buffer. Answers 0, 1 when the
/// delegate asked to abort, -108 when memory ran out, or -1 (or the host's code) on failure.
/// Blocks already written stay written; a host never receives part of a block, while an output
/// buffer rendered into directly may hold part of the block a failed or aborted render was
/// working on. On success the filter's parameters become the record's. The record's finished rows,
/// when held, are ended: complete on success only.
JzResult RunFinalRender(FinalRenderer& r);

/// The reduce step of a stage's parallel map: the worst result wins, out of memory over failure
/// over abort over success.
void ReduceRenderResult(JzResult& accumulated, JzResult const& taskResult);
