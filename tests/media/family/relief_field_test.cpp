// The relief field over a rectangle of the caller's choice must hold, at every position, what the
// field over the whole work rectangle holds there: inside the work, on its mirrored outer ring, and
// where the photograph's alpha scales the paint.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/TileFinishing.h"
#include "tests/support/OperationImages.h"

#include <gtest/gtest.h>

namespace
{

template <class T> void ExpectTheWholeFieldsValues(IntRect const& over)
{
    IntRect const work(10, 20, 17, 26);
    PixelOrganization const rgba(ColorSpace::RGB, 3, true, false, true);
    Image<T> tile(rgba, IntRect(12, 21, 15, 24));
    PaintTile<T> paint(tile, work);
    paint.ClearCanvas(NeverAborted());
    for (int y = work.y0; y < work.y1; ++y)
        for (int x = work.x0; x < work.x1; ++x)
        {
            *paint.paper.PixelAddress(x, y) = static_cast<T>(3 * x + 7 * y);
            paint.height.PixelAddress(x, y)[0] = static_cast<unsigned short>(100 * x + 13 * y);
        }
    // The source misses the work's last column and has one half-transparent pixel.
    auto source = testimg::MakeImage<T>(rgba, IntRect(10, 20, 16, 26), SampleTraits<T>::kFull);
    source->PixelAddress(11, 22)[3] = static_cast<T>(SampleTraits<T>::kFull / 2);
    float const dc = 0.5f, dp = 0.375f;
    scratch::ImageBlock wholeBytes, partBytes;
    SingleChannelImage<float> const whole =
        PaintReliefField(paint, *source, dc, dp, NeverAborted(), NoProgress(), wholeBytes);
    SingleChannelImage<float> const part =
        PaintReliefField(paint, *source, dc, dp, NeverAborted(), NoProgress(), partBytes, over);
    ASSERT_EQ(part.bounds(), over);
    for (int y = over.y0; y < over.y1; ++y)
        for (int x = over.x0; x < over.x1; ++x)
            ASSERT_EQ(*part.PixelAddress(x, y), *whole.PixelAddress(x, y)) << x << ", " << y;
}

TEST(ReliefField, APartHoldsTheWholeFieldsValues)
{
    // The tile grown by 1, a corner of the mirrored ring, and the whole ring.
    for (IntRect const& over : {IntRect(11, 20, 16, 25), IntRect(9, 19, 12, 23), IntRect(9, 19, 18, 27)})
    {
        SCOPED_TRACE(testing::Message() << over.x0 << ", " << over.y0 << " - " << over.x1 << ", " << over.y1);
        ExpectTheWholeFieldsValues<unsigned char>(over);
        ExpectTheWholeFieldsValues<unsigned short>(over);
    }
}

} // namespace
