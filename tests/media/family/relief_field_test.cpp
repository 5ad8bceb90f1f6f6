// The relief field over a rectangle of the caller's choice must hold, at every position, what the
// field over the whole work rectangle holds there: inside the work, on its mirrored outer ring, and
// where the photograph's alpha scales the paint. A tile lit by the field's rows, made as the light
// reaches them, must come out as one lit by the whole field.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/TileFinishing.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/OperationImages.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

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

/// Lights a tile over a ring of paper and paint once by the whole field and once by its rows, and
/// expects the same samples. The work either holds the tile grown by 1 or is the tile itself, so
/// that the rows along the edges read mirrored positions.
template <class T> void ExpectRowsLightAsTheField(IntRect const& work, bool highlightOnly)
{
    PixelOrganization const rgba(ColorSpace::RGB, 3, true, false, true);
    IntRect const tileRect(12, 21, 17, 25);
    auto tile = testimg::MakeImage<T>(rgba, tileRect, T(0));
    T const full = static_cast<T>(SampleTraits<T>::kFull);
    for (int y = tileRect.y0; y < tileRect.y1; ++y)
        for (int x = tileRect.x0; x < tileRect.x1; ++x)
            tile->PixelAddress(x, y)[3] = (x + y) % 3 == 0 ? static_cast<T>(full / 3) : full;
    auto source = testimg::MakeImage<T>(rgba, IntRect(10, 20, 18, 26), full);
    source->PixelAddress(13, 22)[3] = static_cast<T>(full / 2);
    PaintTile<T> paint(*tile, work);
    paint.ClearCanvas(NeverAborted());
    for (int y = work.y0; y < work.y1; ++y)
        for (int x = work.x0; x < work.x1; ++x)
        {
            *paint.paper.PixelAddress(x, y) = static_cast<T>((31 * x + 17 * y) % 200);
            paint.height.PixelAddress(x, y)[0] = static_cast<unsigned short>((977 * x + 4099 * y) % 30000);
            T* c = paint.canvas.PixelAddress(x, y);
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<T>((40 * x + 70 * y + 90 * k) % 250);
            c[3] = full;
        }
    ParameterMap map;
    SetParameter(map, ParamId::INcl, 40);
    SetParameter(map, ParamId::Brgh, 40);
    float const dc = 0.75f, dp = 0.0625f;
    Image<T> byField(rgba, tileRect);
    byField.CopyFrom(*tile, tileRect);
    {
        PaintTile<T> lit(byField, work);
        lit.canvas.CopyFrom(paint.canvas, work);
        lit.height.CopyFrom(paint.height, work);
        lit.paper.CopyFrom(paint.paper, work);
        scratch::ImageBlock bytes;
        SingleChannelImage<float> const field =
            PaintReliefField(lit, *source, dc, dp, NeverAborted(), NoProgress(), bytes);
        lit.LightRelief(map, field, 1.1, NeverAborted(), NoProgress(), highlightOnly);
    }
    PaintReliefRows<T> const rows(paint, *source, dc, dp, tileRect.x0 - 1, tileRect.x1 + 1);
    paint.LightRelief(map, rows, 1.1, NeverAborted(), NoProgress(), highlightOnly);
    EXPECT_EQ(testimg::AllSamples(*tile), testimg::AllSamples(byField));
    EXPECT_NE(testimg::AllSamples(*tile), testimg::AllSamples(*source)) << "the light changed the tile";

    PaintReliefRows<T> const narrow(paint, *source, dc, dp, tileRect.x0, tileRect.x1 + 1);
    EXPECT_THROW(paint.LightRelief(map, narrow, 1.1, NeverAborted(), NoProgress()), std::invalid_argument);
}

TEST(ReliefField, RowsLightTheTileAsTheWholeField)
{
    for (IntRect const& work : {IntRect(10, 20, 18, 26), IntRect(12, 21, 17, 25)})
        for (bool const highlightOnly : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "work " << work.x0 << ", " << work.y0 << " - " << work.x1
                                            << ", " << work.y1 << (highlightOnly ? ", highlight only" : ""));
            ExpectRowsLightAsTheField<unsigned char>(work, highlightOnly);
            ExpectRowsLightAsTheField<unsigned short>(work, highlightOnly);
        }
}

} // namespace
