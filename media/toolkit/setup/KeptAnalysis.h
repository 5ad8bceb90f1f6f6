#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

#include <memory>
#include <utility>

/// What a set-up's analysis images were built from. Each image reads only these inputs, so a
/// later set-up that would build from the same ones can keep the images: a kept image holds the
/// bytes a fresh build would write.
struct AnalysisInputs
{
    /// Held, not only compared: while the inputs are remembered no other source can be given the
    /// same address.
    std::shared_ptr<void const> source;
    IntRect rect;
    float sigma = 0.0f;
    float cannyFraction = 0.0f;
    /// Tells apart builds that differ in a step the medium chooses (which field is smoothed).
    int variant = 0;
};

/// The structure tensor of the unblurred source, which a field smoothed from the source starts
/// from. It reads only the source and the rectangle, so it outlives a change of the blur: the set-up
/// after a brush-size change copies it instead of computing it again. The same protocol as below.
class KeptSourceTensor
{
public:
    std::shared_ptr<SingleChannelImage<float>> gxy, gxx, gyy;

    bool Holds(std::shared_ptr<void const> const& source, IntRect const& rect) const
    {
        return kept_ && source && source == source_ && rect == rect_;
    }
    void Forget()
    {
        kept_ = false;
        source_.reset();
    }
    void Remember(std::shared_ptr<void const> source, IntRect const& rect)
    {
        source_ = std::move(source);
        rect_ = rect;
        kept_ = true;
    }

private:
    bool kept_ = false;
    std::shared_ptr<void const> source_;
    IntRect rect_;
};

/// The inputs of the analysis images a pipeline data holds, or nothing. Used only by the set-up
/// task, which runs alone: no lock. The protocol: Forget before the build writes its first image
/// and Remember after its last, so that a build which ends early (abort, failure) is never kept.
class KeptAnalysis
{
public:
    /// Not forgotten with the inputs: it reads fewer of them.
    KeptSourceTensor sourceTensor;

    /// True only when inputs are remembered and `inputs` equal them, the source by identity.
    bool Holds(AnalysisInputs const& inputs) const
    {
        return kept_ && inputs.source && inputs.source == inputs_.source && inputs.rect == inputs_.rect &&
               inputs.sigma == inputs_.sigma && inputs.cannyFraction == inputs_.cannyFraction &&
               inputs.variant == inputs_.variant;
    }
    void Forget()
    {
        kept_ = false;
        inputs_ = AnalysisInputs();
    }
    void Remember(AnalysisInputs inputs)
    {
        inputs_ = std::move(inputs);
        kept_ = true;
    }

private:
    bool kept_ = false;
    AnalysisInputs inputs_;
};
