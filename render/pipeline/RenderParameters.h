#pragma once

#include "imaging/core/IntRect.h"
#include "render/parameters/ParameterMap.h"

#include <memory>

class AbortTester;
template <class T> class Image;
template <class T> class SingleChannelImage;

/// The request record of one render (or one preview pass), handed to every stage and task.
/// Owned by the driver and outliving every task of the render; stages and tasks keep a plain
/// pointer to it and never copy it. While tasks run the record is read-only: the driver changes
/// sourceImage, outputImage and blockIndex only between stages.
template <class T> struct RenderParameters
{
    /// The current layer at full resolution.
    IntRect layerRect;
    /// Bounding box of the host selection at full resolution.
    IntRect selectionRect;
    /// The whole document at full resolution.
    IntRect imageRect;
    /// The layer as the host reports it; every driver sets it equal to layerRect.
    IntRect hostLayerRect;
    /// The layer at render scale; normalised detail-mask stroke points map onto it.
    IntRect scaledLayerRect;
    /// The output image at render scale.
    IntRect outputRect;
    IntRect scaledSelectionRect;
    /// Source pixels over the running stage's source rectangle; null while the stage reads none.
    std::shared_ptr<Image<T>> sourceImage;
    /// The output block being rendered; its bounds are the block.
    std::shared_ptr<Image<T>> outputImage;
    /// Host selection mask at render scale, kept alive by the driver; null without a mask.
    SingleChannelImage<T>* scaledMask = nullptr;
    /// Host selection mask at full resolution over selectionRect; null without a mask.
    SingleChannelImage<T>* fullMask = nullptr;
    /// Never null while tasks run.
    ParameterMap const* parameters = nullptr;
    /// Never null while tasks run.
    AbortTester const* abortTester = nullptr;
    /// Full-resolution pixels per render pixel.
    double pixelScale = 1.0;
    bool maskFromTransparency = false;
    bool isPreview = false;
    /// 0 full-resolution render and thumbnails, 1 reduced preview pass, 2 preview pass at tile
    /// factor 1; selects which cached detail mask of an area a stage uses.
    int maskPass = 0;
    int randomSeed = 0;
    int blockIndex = 0;
    int blockCount = 0;
    bool applyInNewLayer = false;
};
