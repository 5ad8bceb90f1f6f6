/*
 * Works out which area a filter run may change and builds it as a one-channel mask in the
 * document's sample type. CopyWholeMask picks the source: layer opacity, the host's selection or
 * the filter rectangle. The step for that source switches on the bytes per channel and calls the
 * matching template, which settles the area and has NewMask allocate and fill the buffer. Buffers
 * requested from the host live only until their step returns, so the mask is a copy of them.
 * gFilterRecord must be set before any of this runs.
 */
#include "plugins/photoshop/JzCopyMask.h"

#include "imaging/core/SampleTraits.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/operations/Statistics.h"
#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"

#include <memory>
#include <new>

namespace
{

template <class T> T FullValue()
{
    return FullScaleOf<T, T>();
}

// Wraps the buffer's memory without copying: drawing into the view changes the buffer, and the
// view is valid only while the buffer lives. T must match the buffer's sample size.
template <class T> SingleChannelImage<T> View(JzImageBuffer const& buffer)
{
    return SingleChannelImage<T>(buffer.bounds, reinterpret_cast<T*>(buffer.data), buffer.rowBytes);
}

// A mask of T over area, drawn by draw; no mask and -108 when memory runs out.
template <class T, class Draw>
JzResult NewMask(std::unique_ptr<JzImageBuffer>& mask, IntRect const& area, Draw const& draw)
{
    mask.reset();
    try
    {
        // Held locally until draw has finished, so that running out of memory in either step frees
        // the buffer and leaves mask null.
        auto made = std::make_unique<JzImageBuffer>(area, int(sizeof(T)), 1);
        SingleChannelImage<T> image = View<T>(*made);
        draw(image);
        mask = std::move(made);
        return JzResult::kSuccess;
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }
}

} // namespace

JzResult JzCopyMask::CopyWholeMask(std::unique_ptr<JzImageBuffer>& mask, bool useOpacity, bool& fromOpacity,
                                   bool& uniform)
{
    JzPhotoshopUtil::ClearImageRequests();
    fromOpacity = false;
    if (JzPhotoshopUtil::LayerWithoutSelection() && useOpacity)
    {
        // Set before the call, because the opacity step turns it back to false when the layer
        // proves fully transparent.
        fromOpacity = true;
        return WholeMaskFromOpacityChannel(mask, uniform, fromOpacity);
    }
    if (gFilterRecord->haveMask)
        return WholeMaskFromExplicitSelection(mask, uniform);
    // The rectangle is filled with the full value throughout, so it is uniform by construction and
    // the step below has no need to report it.
    uniform = true;
    mask.reset();
    return WholeMaskFromImplicitSelection(mask);
}

JzResult JzCopyMask::WholeMaskFromOpacityChannel(std::unique_ptr<JzImageBuffer>& mask, bool& uniform,
                                                 bool& fromOpacity)
{
    JzImageBuffer* view = nullptr;
    JzResult const requested =
        JzPhotoshopUtil::RequestInputOpacityChannel(view, JzPhotoshopUtil::LayerArea());
    // This return leaves mask and uniform as the caller had them, so the result must be checked
    // before either is used.
    if (!requested.Succeeded())
        return requested;
    // Takes ownership of the requested buffer, which has to outlive the typed view passed on
    // below.
    std::unique_ptr<JzImageBuffer> const owned(view);
    switch (JzPhotoshopUtil::BytesPerChannel())
    {
    case 4:
        return WholeMaskImageFromInputOpacityChannel<float>(mask, View<float>(*view), uniform, fromOpacity);
    case 2:
        return WholeMaskImageFromInputOpacityChannel<unsigned short>(mask, View<unsigned short>(*view),
                                                                     uniform, fromOpacity);
    case 1:
        return WholeMaskImageFromInputOpacityChannel<unsigned char>(mask, View<unsigned char>(*view), uniform,
                                                                    fromOpacity);
    default:
        return JzResult::kFailed;
    }
}

JzResult JzCopyMask::WholeMaskFromExplicitSelection(std::unique_ptr<JzImageBuffer>& mask, bool& uniform)
{
    JzImageBuffer* view = nullptr;
    JzResult const requested = JzPhotoshopUtil::RequestMask(view, JzPhotoshopUtil::GetFilterRect());
    if (!requested.Succeeded())
        return requested;
    std::unique_ptr<JzImageBuffer> const owned(view);
    // The selection is read as bytes at every document depth; only the mask made from it has the
    // document's sample type.
    SingleChannelImage<unsigned char> const host = View<unsigned char>(*view);
    switch (JzPhotoshopUtil::BytesPerChannel())
    {
    case 4:
        return WholeMaskImageFromHostMaskData<float>(mask, host, uniform);
    case 2:
        return WholeMaskImageFromHostMaskData<unsigned short>(mask, host, uniform);
    case 1:
        return WholeMaskImageFromHostMaskData<unsigned char>(mask, host, uniform);
    default:
        return JzResult::kFailed;
    }
}

// Needs no data from the host beyond the rectangle. Success can come with a null mask, when that
// rectangle is the whole layer.
JzResult JzCopyMask::WholeMaskFromImplicitSelection(std::unique_ptr<JzImageBuffer>& mask)
{
    IntRect const area = JzPhotoshopUtil::GetFilterRect();
    switch (JzPhotoshopUtil::BytesPerChannel())
    {
    case 1:
        return WholeMaskImageFromConstantArea<unsigned char>(mask, area, 255);
    case 2:
        return WholeMaskImageFromConstantArea<unsigned short>(mask, area, 32768);
    case 4:
        return WholeMaskImageFromConstantArea<float>(mask, area, 1.0f);
    default:
        return JzResult::kFailed;
    }
}

template <class T>
JzResult JzCopyMask::WholeMaskImageFromInputOpacityChannel(std::unique_ptr<JzImageBuffer>& mask,
                                                           SingleChannelImage<T> const& opacity,
                                                           bool& uniform, bool& fromOpacity)
{
    // The mask covers just this area, so its bounds can be smaller than the layer's.
    IntRect const area = JzImageUtils::NonzeroArea(opacity);
    if (area.IsEmpty())
    {
        // A fully transparent layer: the filter rectangle as if nothing were known.
        fromOpacity = false;
        uniform = true;
        return WholeMaskImageFromConstantArea<T>(mask, JzPhotoshopUtil::GetFilterRect(), FullValue<T>());
    }
    return NewMask<T>(mask, area,
                      [&](SingleChannelImage<T>& image)
                      {
                          image.CopyFrom(opacity);
                          // Judged inside the cropped area only: a layer with clear margins around
                          // a fully opaque rectangle still counts as uniform.
                          uniform = image.IsUniform(FullValue<T>());
                      });
}

template <class T>
JzResult JzCopyMask::WholeMaskImageFromHostMaskData(std::unique_ptr<JzImageBuffer>& mask,
                                                    SingleChannelImage<unsigned char> const& hostMask,
                                                    bool& uniform)
{
    IntRect area = hostMask.bounds();
    // A selection delivered at the size of the layer is cut down to its nonzero part; one with any
    // other bounds keeps them as they came.
    if (area == JzPhotoshopUtil::LayerArea())
        area = JzImageUtils::NonzeroArea(hostMask);
    return NewMask<T>(mask, area,
                      [&](SingleChannelImage<T>& image)
                      {
                          JzImageUtils::CopyFromByteImage<T>(hostMask, image);
                          uniform = image.IsUniform(FullValue<T>());
                      });
}

template <class T>
JzResult JzCopyMask::WholeMaskImageFromConstantArea(std::unique_ptr<JzImageBuffer>& mask, IntRect const& area,
                                                    T const& value)
{
    // A null mask stands for a fully open layer, so no buffer is needed here. The value is not
    // looked at in this case, which is right only as long as callers pass the full value.
    if (area == JzPhotoshopUtil::LayerArea())
    {
        mask.reset();
        return JzResult::kSuccess;
    }
    return NewMask<T>(mask, area, [&](SingleChannelImage<T>& image) { image.Fill(value, area); });
}
