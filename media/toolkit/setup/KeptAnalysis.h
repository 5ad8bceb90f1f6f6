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
/// from. It reads only the source and the rectangle, so it outlives a change of the blur. It is
/// kept from the second build from the same source and rectangle on (a set-up that is built once,
/// as a final render's, pays nothing for it); later builds copy it instead of computing it again.
/// The same protocol as below: Forget before the images are written, Remember after.
class KeptSourceTensor
{
public:
    std::shared_ptr<SingleChannelImage<float>> gxy, gxx, gyy;

    /// The images hold the tensor of this source over this rectangle.
    bool Holds(std::shared_ptr<void const> const& source, IntRect const& rect) const
    {
        return kept_ && Saw(source, rect);
    }
    /// A build from this source over this rectangle was noted before.
    bool Saw(std::shared_ptr<void const> const& source, IntRect const& rect) const
    {
        return source && source == source_ && rect == rect_;
    }
    /// Notes a build from source over rect; the images no longer count unless they were made from
    /// the same.
    void Note(std::shared_ptr<void const> source, IntRect const& rect)
    {
        if (!Saw(source, rect))
            kept_ = false;
        source_ = std::move(source);
        rect_ = rect;
    }
    void Forget() { kept_ = false; }
    void Remember(std::shared_ptr<void const> source, IntRect const& rect)
    {
        Note(std::move(source), rect);
        kept_ = true;
    }

private:
    bool kept_ = false;
    std::shared_ptr<void const> source_;
    IntRect rect_;
};

/// The edge field the edge map is traced from where the field is smoothed again afterwards:
/// nothing reads it once the map is traced, so its images serve every later build over the same
/// rectangle, which traces the map beside the smoothing. A set-up built once (a final render's)
/// takes none and smooths the field the map was traced from in place.
class KeptTracedField
{
public:
    std::shared_ptr<SingleChannelImage<float>> strength, directionX, directionY;

    /// Whether this build over rect has images of its own for the field: from the second build
    /// over the same rectangle on, the images (made now if need be); false for a first build,
    /// which is noted.
    bool Take(IntRect const& rect)
    {
        bool const again = seen_ && rect == rect_;
        seen_ = true;
        rect_ = rect;
        if (!again)
        {
            strength.reset();
            directionX.reset();
            directionY.reset();
            return false;
        }
        if (!strength)
        {
            strength = std::make_shared<SingleChannelImage<float>>(rect);
            directionX = std::make_shared<SingleChannelImage<float>>(rect);
            directionY = std::make_shared<SingleChannelImage<float>>(rect);
        }
        return true;
    }

private:
    bool seen_ = false;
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
    /// Written by every build before it is read: nothing of it is kept but the images.
    KeptTracedField tracedField;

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
