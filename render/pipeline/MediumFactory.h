#pragma once

#include <memory>

template <class T> class BrushfoldPipelineData;
template <class T> class BrushfoldRenderPipeline;
template <class T> class RenderStage;

// The media register here how their pipeline data and stages are made, keyed by their medium
// id ('FiOP', 'FiIM', ...), so that the product pipeline builds a medium without knowing its
// classes. Media register once at start-up, before any pipeline is configured; registering an
// id again replaces its entry.

/// How one medium is built for one sample type. Every function must be set.
template <class T> struct MediumFactory
{
    std::shared_ptr<BrushfoldPipelineData<T>> (*createPipelineData)() = nullptr;
    std::shared_ptr<RenderStage<T>> (*createSetupStage)(BrushfoldRenderPipeline<T>* pipeline) = nullptr;
    std::shared_ptr<RenderStage<T>> (*createMaskingStage)(BrushfoldRenderPipeline<T>* pipeline) = nullptr;
    std::shared_ptr<RenderStage<T>> (*createRenderStage)(BrushfoldRenderPipeline<T>* pipeline) = nullptr;

    bool IsComplete() const
    {
        return createPipelineData && createSetupStage && createMaskingStage && createRenderStage;
    }
};

/// Registers both sample types of a medium. Answers false, registering nothing, when either
/// factory lacks a function or the id is 0.
bool RegisterMedium(int mediumId, MediumFactory<unsigned char> const& factory8,
                    MediumFactory<unsigned short> const& factory16);
/// Removes a medium; answers whether it was registered.
bool UnregisterMedium(int mediumId);
bool IsMediumRegistered(int mediumId);
/// The medium's factory for sample type T; false (out unchanged) for an unregistered id.
template <class T> bool FindMediumFactory(int mediumId, MediumFactory<T>& out);

/// Registers a medium from its class templates: Data<T> is default-constructed, each stage is
/// made with the pipeline's address as its only argument.
template <template <class> class Data, template <class> class Setup, template <class> class Masking,
          template <class> class Render>
bool RegisterMediumClasses(int mediumId)
{
    auto factory = [](auto sample)
    {
        using T = decltype(sample);
        MediumFactory<T> f;
        f.createPipelineData = []() -> std::shared_ptr<BrushfoldPipelineData<T>>
        { return std::make_shared<Data<T>>(); };
        f.createSetupStage = [](BrushfoldRenderPipeline<T>* p) -> std::shared_ptr<RenderStage<T>>
        { return std::make_shared<Setup<T>>(p); };
        f.createMaskingStage = [](BrushfoldRenderPipeline<T>* p) -> std::shared_ptr<RenderStage<T>>
        { return std::make_shared<Masking<T>>(p); };
        f.createRenderStage = [](BrushfoldRenderPipeline<T>* p) -> std::shared_ptr<RenderStage<T>>
        { return std::make_shared<Render<T>>(p); };
        return f;
    };
    return RegisterMedium(mediumId, factory((unsigned char)0), factory((unsigned short)0));
}
