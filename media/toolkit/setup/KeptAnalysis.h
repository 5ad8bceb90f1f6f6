#pragma once

#include "imaging/core/IntRect.h"

#include <memory>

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

/// The inputs of the analysis images a pipeline data holds, or nothing. Used only by the set-up
/// task, which runs alone: no lock. The protocol: Forget before the build writes its first image
/// and Remember after its last, so that a build which ends early (abort, failure) is never kept.
class KeptAnalysis
{
public:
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
