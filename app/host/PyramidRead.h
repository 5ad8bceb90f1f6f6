#pragma once

#include "imaging/core/Vector2.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ImagePyramid;
class JzImageBuffer;
template <class T> class Image;

/// The preview's scaled read of the source that both host adapters answer the same way: from the
/// pyramid's nearest finished level once a level is finished and the caller allows it, otherwise
/// by `readDirect` (the adapter's own scaled read). An empty target reads nothing and succeeds; a
/// failed allocation gives -108, the host's out-of-memory code.
int ReadScaledFromPyramid(ImagePyramid const& pyramid, Image<unsigned char>& target,
                          Vector2<int> const& scaledSize, bool usePyramid,
                          std::function<int()> const& readDirect);

/// The levels of a finished pyramid, kept for the thumbnail renderers' reads of the whole image:
/// those run off the GUI thread, where the pyramid itself may not be asked. The GUI thread
/// publishes and clears them; any thread reads. Reducing the full-size image for every thumbnail
/// costs far more than the rendering of it.
class FinishedPyramidLevels
{
public:
    /// The pyramid's levels as the levels of image imageId; called when the pyramid completes.
    void Publish(ImagePyramid const& pyramid, int imageId);
    /// No levels: an image that is being replaced, or a pyramid that is being rebuilt.
    void Clear();
    /// The whole of image imageId resampled to scaledSize into the 8-bit target (tent filter, in
    /// jobs tiles), from the smallest published level at least as large; `readDirect` answers
    /// when no level of that image serves (not yet finished, another image, a wider target).
    int ReadScaled(int imageId, JzImageBuffer& target, Vector2<int> const& scaledSize, int jobs,
                   std::function<int()> const& readDirect) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Image<unsigned char>>> levels_;
    int imageId_ = -1;
};
