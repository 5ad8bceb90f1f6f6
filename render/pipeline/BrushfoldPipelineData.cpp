/*
 * Holds the slot bookkeeping of the mask cache, turning area and pass into one index shared by
 * images and texts.
 */
#include "render/pipeline/BrushfoldPipelineData.h"

#include "imaging/core/Image.h"

template <class T>
BrushfoldPipelineData<T>::BrushfoldPipelineData()
    : maskImages(kSlotCount), maskTexts(kSlotCount), maskPaintingTexts(kSlotCount)
{
}

template <class T> BrushfoldPipelineData<T>::~BrushfoldPipelineData() = default;

template <class T>
std::shared_ptr<SingleChannelImage<T>> BrushfoldPipelineData<T>::GetMaskImage(int area, int maskPass) const
{
    // Must precede the index: area 3 would give slot 6 or 7, past the six entries.
    if (!IsArea(area))
        return {};
    return maskImages[static_cast<size_t>(MaskSlotIndex(area, maskPass))];
}

template <class T> void BrushfoldPipelineData<T>::SetMaskText(int area, int maskPass, QString const& text)
{
    if (!IsArea(area))
        return;
    // Record only after painting: UpdateMaskTile skips tiles whose recorded text matches, unless
    // the host selection applies.
    maskTexts[static_cast<size_t>(MaskSlotIndex(area, maskPass))] = text;
}

template <class T> QString BrushfoldPipelineData<T>::GetMaskText(int area, int maskPass) const
{
    if (!IsArea(area))
        return QString();
    return maskTexts[static_cast<size_t>(MaskSlotIndex(area, maskPass))];
}

// Members defined in DetailMaskCache.cpp are instantiated there.
template class BrushfoldPipelineData<unsigned char>;
template class BrushfoldPipelineData<unsigned short>;
