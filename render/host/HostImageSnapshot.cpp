/*
 * Answers pixel reads from one image snapshot without changing it. A read at the layer's own size
 * is copied or converted straight into the target; any other size goes through the tiled scaler,
 * fed with 8-bit pixels when the target is narrower than the source. Unsupported combinations are
 * refused before the target is touched.
 */
#include "render/host/HostImageSnapshot.h"

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/resample/ResampleImage.h"
#include "render/pyramid/ImageResize.h"

#include <new>

namespace
{

template <class T> Image<T> ViewOf(JzImageBuffer const& buffer, PixelOrganization organisation)
{
    // The buffer decides the channel count, whatever the image's organisation says; the parameter
    // is a copy, so the caller's stays as it was.
    organisation.totalChannels = buffer.channels;
    return Image<T>(organisation, buffer.bounds, reinterpret_cast<T*>(buffer.data), buffer.rowBytes);
}

/// An 8-bit copy of the 16-bit source over its bounds.
std::shared_ptr<JzImageBuffer const> ByteCopy(JzImageBuffer const& source,
                                              PixelOrganization const& organisation)
{
    auto bytes = std::make_shared<JzImageBuffer>(source.bounds, 1, source.channels);
    Image<unsigned char> to = ViewOf<unsigned char>(*bytes, organisation);
    JzImageUtils::CopyRegionToByte(ViewOf<unsigned short>(source, organisation), to, source.bounds);
    return bytes;
}

} // namespace

int ReadSnapshotPixels(HostImageSnapshot const& image, JzImageBuffer& target, Vector2<int> const& scaledSize,
                       int jobCount)
{
    std::shared_ptr<JzImageBuffer const> const& pixels = image.pixels;
    if (!pixels || target.channels != pixels->channels)
        return -1;
    bool const narrowing = target.bytesPerChannel == 1 && pixels->bytesPerChannel == 2;
    if (target.bytesPerChannel != pixels->bytesPerChannel && !narrowing)
        return -1;
    try
    {
        if (scaledSize == image.layerRect.Size())
        {
            // Only the target's bounds are converted here, with no buffer in between.
            if (narrowing && !image.bytePixels)
            {
                Image<unsigned char> to = ViewOf<unsigned char>(target, image.organisation);
                JzImageUtils::CopyRegionToByte(ViewOf<unsigned short>(*pixels, image.organisation), to,
                                               target.bounds);
                return 0;
            }
            target.CopyFrom(target.bounds, narrowing ? *image.bytePixels : *pixels);
            return 0;
        }
        std::shared_ptr<JzImageBuffer const> chosen = pixels;
        // The scaler is given one depth for its source, so narrowing comes first. Without a ready
        // 8-bit copy the whole layer is converted on each call, and chosen keeps the result alive
        // until scaling returns.
        if (narrowing)
            chosen = image.bytePixels ? image.bytePixels : ByteCopy(*pixels, image.organisation);
        PixelOrganization organisation = image.organisation;
        organisation.totalChannels = chosen->channels;
        return ImageResize::ScaleImageTiled(target, *chosen, chosen->bytesPerChannel, organisation,
                                            chosen->bounds, IntRect(0, 0, scaledSize.x, scaledSize.y),
                                            kResampleTent, jobCount);
    }
    catch (std::bad_alloc const&)
    {
        return -108;
    }
}
