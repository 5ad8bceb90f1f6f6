#include "app/host/PyramidRead.h"

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/resample/ResampleImage.h"
#include "render/pyramid/ImagePyramid.h"
#include "render/pyramid/ImageResize.h"

#include <QThread>
#include <new>

int ReadScaledFromPyramid(ImagePyramid const& pyramid, Image<unsigned char>& target,
                          Vector2<int> const& scaledSize, bool usePyramid,
                          std::function<int()> const& readDirect)
{
    if (target.bounds().IsEmpty())
        return 0;
    if (pyramid.BuildCounter() < 1 || !usePyramid)
        return readDirect();
    IntRect const request(0, 0, scaledSize.x, scaledSize.y);
    std::shared_ptr<Image<unsigned char>> const level = pyramid.GetLevelForRect(request);
    // A pyramid reset between the counter and the level leaves no level to scale from.
    if (!level)
        return readDirect();
    try
    {
        return ImageResize::ScaleImageTiled(target.buffer, level->buffer, 1, level->organization,
                                            level->bounds(), request, kResampleTent,
                                            QThread::idealThreadCount());
    }
    catch (std::bad_alloc const&)
    {
        return -108;
    }
}
