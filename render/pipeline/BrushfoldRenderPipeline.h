#pragma once

#include "render/pipeline/BrushfoldPipelineData.h"
#include "render/pipeline/RenderPipeline.h"

#include <cstdint>
#include <memory>
#include <vector>

class PipelineFilter;

/// The product's pipeline: the pipeline data and the set-up, masking and render stage of the
/// medium that 'FiMO' selects, built from the medium table (MediumFactory.h). The pipeline data
/// survives configurations of the same medium, which is what lets a medium's set-up work and
/// the detail-mask cache carry over from one preview pass to the next. Its stages keep a back
/// pointer to it: the pipeline outlives its stages and their tasks.
template <class T> class BrushfoldRenderPipeline : public RenderPipeline<T>
{
public:
    /// filter: the owner, not owned; it names the preferences group of the canvas switch and
    /// may be null (a pipeline without a filter reads the product's group).
    explicit BrushfoldRenderPipeline(PipelineFilter* filter);
    ~BrushfoldRenderPipeline() override;

    /// Builds the medium's pipeline data and stages when the medium changed or after a reset,
    /// then records the canvas switch. A medium id that no medium registered answers -1 and
    /// leaves the pipeline empty (no pipeline data, no stages, medium id 0), so nothing of
    /// another medium is run by mistake.
    JzResult Configure(ParameterMap const& parameters) override;
    /// With dropData, releases the pipeline data and sets the medium id to 0; the stages stay
    /// until the next configuration rebuilds both.
    void Reset(bool dropData) override;
    /// Blocks whose edge follows the machine's memory and the user's speed preference.
    std::vector<IntRect> GetRenderBlocks(IntRect const& area) override;

    /// Makes the pipeline data of the map's medium, replacing the held one, and stores the
    /// medium id. -1 (nothing changed) for an unregistered medium.
    JzResult CreatePipelineData(ParameterMap const& parameters);

    void SetMediumId(int id) { mediumId_ = id; }
    int GetMediumId() const { return mediumId_; }
    /// The current medium's pipeline data; null before the first configuration and after a
    /// reset with dropData.
    std::shared_ptr<BrushfoldPipelineData<T>> const& GetPipelineData() const { return pipelineData_; }
    PipelineFilter* GetFilter() const { return filter_; }

private:
    PipelineFilter* filter_;
    std::shared_ptr<BrushfoldPipelineData<T>> pipelineData_;
    int mediumId_ = 0;
};

/// Block edge in pixels, all in single precision: a block of reference x reference pixels per
/// referenceMiB of memory, scaled by the share that speed (0..1) picks between shareAtSpeed0 and
/// shareAtSpeed1, so that the block area grows linearly with memory. Rounded up to a multiple
/// of 16 and never below 512.
int ComputeTileSize(int referenceEdge, int referenceMiB, float speed, float shareAtSpeed0,
                    float shareAtSpeed1);

/// The machine's physical memory in bytes (the platform's whole MiB times 1048576).
std::uint64_t GetPhysicalMemorySize();
