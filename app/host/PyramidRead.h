#pragma once

#include "imaging/core/Vector2.h"

#include <functional>

class ImagePyramid;
template <class T> class Image;

/// The preview's scaled read of the source that both host adapters answer the same way: from the
/// pyramid's nearest finished level once a level is finished and the caller allows it, otherwise
/// by `readDirect` (the adapter's own scaled read). An empty target reads nothing and succeeds; a
/// failed allocation gives -108, the host's out-of-memory code.
int ReadScaledFromPyramid(ImagePyramid const& pyramid, Image<unsigned char>& target,
                          Vector2<int> const& scaledSize, bool usePyramid,
                          std::function<int()> const& readDirect);
