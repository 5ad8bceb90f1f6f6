#include "render/pipeline/BrushfoldRenderPipeline.h"

#include "platform/memory/PhysicalMemory.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/MediumFactory.h"
#include "render/pipeline/PipelineFilter.h"
#include "render/pipeline/PipelinePreferences.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace
{

// The reference machine: a 2000 x 2000 block per 400 MiB; at speed 0 a block takes a tenth of
// what that rule allows, at speed 1 three tenths.
constexpr int kReferenceEdge = 2000;
constexpr int kReferenceMiB = 400;
constexpr float kShareAtSpeed0 = 0.1f;
constexpr float kShareAtSpeed1 = 0.3f;

constexpr int kMinimumBlockEdge = 512;
// Far beyond any machine (an edge of 2^24 needs petabytes), it only keeps the float-to-int
// conversion defined.
constexpr float kLargestBlockEdge = 1 << 24;

QString FilterNameOf(PipelineFilter const* filter)
{
    return filter ? filter->GetFilterName() : QStringLiteral("Brushfold");
}

} // namespace

int ComputeTileSize(int referenceEdge, int referenceMiB, float speed, float shareAtSpeed0,
                    float shareAtSpeed1)
{
    float const a = static_cast<float>(referenceEdge);
    float const ratio = a * a / (static_cast<float>(referenceMiB) * 1024.0f * 1024.0f);
    float const memory = static_cast<float>(GetPhysicalMemorySize());
    float const share = shareAtSpeed0 + (shareAtSpeed1 - shareAtSpeed0) * speed;
    float const root = std::sqrt(ratio * share * memory);
    // NaN (a negative share) and nonsense sizes fall back to the smallest block rather than
    // reaching an undefined conversion.
    if (!(root >= static_cast<float>(kMinimumBlockEdge)))
        return kMinimumBlockEdge;
    int edge = static_cast<int>(std::min(root, kLargestBlockEdge));
    edge = (edge + 15) / 16 * 16;
    return edge;
}

std::uint64_t GetPhysicalMemorySize()
{
    return platform::PhysicalMemoryMiB() * 1048576u;
}

template <class T>
BrushfoldRenderPipeline<T>::BrushfoldRenderPipeline(PipelineFilter* filter) : filter_(filter)
{
}

template <class T> BrushfoldRenderPipeline<T>::~BrushfoldRenderPipeline()
{
    // Stages before the data: a stage's destructor may still look at the data through its back
    // pointer.
    this->stages.clear();
    pipelineData_.reset();
}

template <class T> JzResult BrushfoldRenderPipeline<T>::CreatePipelineData(ParameterMap const& parameters)
{
    int const medium = GetIntParameter(parameters, ParamId::FiMO);
    MediumFactory<T> factory;
    if (!FindMediumFactory<T>(medium, factory))
        return JzResult::kFailed;
    auto data = factory.createPipelineData();
    if (!data)
        return JzResult::kFailed;
    pipelineData_ = std::move(data);
    mediumId_ = medium;
    return JzResult::kSuccess;
}

template <class T> JzResult BrushfoldRenderPipeline<T>::Configure(ParameterMap const& parameters)
{
    int const medium = GetIntParameter(parameters, ParamId::FiMO);
    if (!pipelineData_ || medium != mediumId_)
    {
        // The old medium's stages go first: they must not outlive the data they were made for.
        this->stages.clear();
        MediumFactory<T> factory;
        if (!FindMediumFactory<T>(medium, factory) || CreatePipelineData(parameters) != JzResult::kSuccess)
        {
            Reset(true);
            return JzResult::kFailed;
        }
        this->stages.push_back(factory.createSetupStage(this));
        this->stages.push_back(factory.createMaskingStage(this));
        this->stages.push_back(factory.createRenderStage(this));
        for (auto const& stage : this->stages)
        {
            if (!stage)
            {
                this->stages.clear();
                Reset(true);
                return JzResult::kFailed;
            }
        }
    }
    pipelineData_->SetCanvasEnabled(!ReadCanvasDisabled(FilterNameOf(filter_)));
    return JzResult::kSuccess;
}

template <class T> void BrushfoldRenderPipeline<T>::Reset(bool dropData)
{
    if (!dropData)
        return;
    pipelineData_.reset();
    mediumId_ = 0;
}

template <class T> std::vector<IntRect> BrushfoldRenderPipeline<T>::GetRenderBlocks(IntRect const& area)
{
    float const speed = ReadFavorSpeed();
    int const edge = ComputeTileSize(kReferenceEdge, kReferenceMiB, speed, kShareAtSpeed0, kShareAtSpeed1);
    return area.DivideIntoBlocks(edge);
}

template class BrushfoldRenderPipeline<unsigned char>;
template class BrushfoldRenderPipeline<unsigned short>;
