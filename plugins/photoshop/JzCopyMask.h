#pragma once

// The whole-image mask of a filter run: which part of the document the filter may change, in the
// document's own sample type (uint8 full at 255, uint16 at 32768, float at 1.0). A null mask
// means the whole image is open to the filter.

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/core/JzResult.h"

#include <memory>

class JzCopyMask
{
public:
    /// Builds the mask from the layer's transparency (when useOpacity and the layer has no
    /// selection), else from the host's selection, else from the filter rectangle; no mask when the
    /// area is the whole layer. Host failures come back unchanged, -1 for an unknown sample size, -108
    /// without memory.
    static JzResult CopyWholeMask(std::unique_ptr<JzImageBuffer>& mask, bool useOpacity, bool& fromOpacity,
                                  bool& uniform);

    static JzResult WholeMaskFromOpacityChannel(std::unique_ptr<JzImageBuffer>& mask, bool& uniform,
                                                bool& fromOpacity);
    static JzResult WholeMaskFromExplicitSelection(std::unique_ptr<JzImageBuffer>& mask, bool& uniform);
    static JzResult WholeMaskFromImplicitSelection(std::unique_ptr<JzImageBuffer>& mask);

    template <class T>
    static JzResult WholeMaskImageFromInputOpacityChannel(std::unique_ptr<JzImageBuffer>& mask,
                                                          SingleChannelImage<T> const& opacity, bool& uniform,
                                                          bool& fromOpacity);
    template <class T>
    static JzResult WholeMaskImageFromHostMaskData(std::unique_ptr<JzImageBuffer>& mask,
                                                   SingleChannelImage<unsigned char> const& hostMask,
                                                   bool& uniform);
    template <class T>
    static JzResult WholeMaskImageFromConstantArea(std::unique_ptr<JzImageBuffer>& mask, IntRect const& area,
                                                   T const& value);
};
