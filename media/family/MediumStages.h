#pragma once

#include "imaging/core/JzImageBuffer.h"
#include "imaging/core/PixelOrganization.h"
#include "render/pipeline/BrushfoldRenderPipeline.h"
#include "render/pipeline/StageContracts.h"
#include "render/pipeline/TileTaskRenderStage.h"

#include <memory>
#include <stdexcept>
#include <vector>

// The three stages of a stroke medium. A medium describes itself by a traits class M with
//   static MediumConstants const& Constants();
//   template <class T> using Data = <its pipeline data>;
//   template <class T> using SetupTask = <its set-up task>;
//   template <class T> using RenderTask = <its tile render task>;
// and, when its marks reach by a rule other than MediumStrokeMargin of its constants,
//   template <class T> static float StrokeMargin(ParameterMap const&, RenderParameters<T> const&, bool);
// and enters the program through MediumRegistration.h. The members are defined in
// MediumStagesImpl.h, which the medium's registration file includes once.

/// The medium's pipeline data of the stage's pipeline; throws std::logic_error when the
/// pipeline is not the product's or holds another medium's data.
template <class M, class T>
std::shared_ptr<typename M::template Data<T>> MediumDataOf(RenderPipeline<T>* pipeline);

/// The map as the medium's stages and tasks read it (MediumParameterMap of the request's).
template <class T> ParameterMap AcceptedParameters(RenderParameters<T> const& request);

/// The medium's stroke margin for the request in render pixels, for GrowByStrokeMargin.
template <class M, class T>
float MediumMarginOf(RenderPipeline<T>* pipeline, RenderParameters<T> const& request);

template <class T, class M> class SetupMediumRenderStage : public RenderStage<T>
{
public:
    explicit SetupMediumRenderStage(RenderPipeline<T>* pipeline_) : RenderStage<T>(pipeline_) {}
    ~SetupMediumRenderStage() override = default;

    /// Exactly one set-up task, whatever the count.
    std::vector<std::shared_ptr<RenderStageTask<T>>>
    CreateTasks(int count, RenderParameters<T> const& parameters) override;
    void GetSourceRect(IntRect const& block, IntRect const& scaledSelectionRect,
                       RenderParameters<T> const& parameters, Vector2<int> const& imageSize,
                       IntRect& result) override;
    /// Allocates the 8-bit analysis source over the medium's analysis rectangle in the host's
    /// layout (also in 16-bit pipelines); null once the pipeline data holds one.
    JzImageBuffer* PrepareAnalysisImage(PixelOrganization const& sourceLayout,
                                        RenderParameters<T> const& parameters) override;
    double GetProgressWeight(IntRect const& area) override { return SetupStageProgressWeight(area); }
};

template <class T, class M> class MediumMaskingStage : public RenderStage<T>
{
public:
    explicit MediumMaskingStage(RenderPipeline<T>* pipeline_) : RenderStage<T>(pipeline_) {}
    ~MediumMaskingStage() override = default;

    /// One masking task per tile of the output block grown by the stroke margin.
    std::vector<std::shared_ptr<RenderStageTask<T>>>
    CreateTasks(int count, RenderParameters<T> const& parameters) override;
    void GetSourceRect(IntRect const& block, IntRect const& scaledSelectionRect,
                       RenderParameters<T> const& parameters, Vector2<int> const& imageSize,
                       IntRect& result) override;
    double GetProgressWeight(IntRect const&) override { return 0.0; }
};

template <class T, class M> class MediumRenderStage : public TileTaskRenderStage<T>
{
public:
    explicit MediumRenderStage(RenderPipeline<T>* pipeline_) : TileTaskRenderStage<T>(pipeline_) {}
    ~MediumRenderStage() override = default;

    /// One tile task per non-empty tile of the output block, each writing through a view.
    typename TileTaskRenderStage<T>::TaskList CreateTileTasks(int count,
                                                              RenderParameters<T> const& parameters) override;
    /// The block grown by the stroke margin.
    void GetSourceRect(IntRect const& block, IntRect const& scaledSelectionRect,
                       RenderParameters<T> const& parameters, Vector2<int> const& imageSize,
                       IntRect& result) override;
    double GetProgressWeight(IntRect const& area) override { return 1.0 - SetupStageProgressWeight(area); }
    /// Every medium's tile task starts its tile as the photograph before it paints (StrokeTileStart).
    bool TasksWriteTheirWholeTiles() const override { return true; }
};
