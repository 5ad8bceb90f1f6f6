// The blurred photograph that the photorealism step of the stroke media pulls toward is made tile
// by tile, from the tile grown by the blur's margin. Each tile's pixels must be those of the blur
// of the whole picture, bit for bit: the tiles follow the task count, and a render depends on the
// setting, the photograph and the seed only. A rounding that follows the tile's edges shows in a
// few pixels of a large picture only, so the fixture is noise, whose every pixel is near an edge
// of some tile in one of the splits. A tile can also carry the blurred colours in its own colour
// channels, its alpha kept, made at once or band by band of its rows, or, for a photograph without
// alpha, read from the photograph straight into the tile.

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/PixelOrganization.h"
#include "media/family/StrokeRenderShared.h"
#include "render/pipeline/StageContracts.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{

template <class T>
Image<T> NoisePhoto(IntRect const& bounds, uint32_t seed,
                    PixelOrganization const& layout = PixelOrganization(ColorSpace::RGB, 3, false))
{
    Image<T> photo(layout, bounds);
    uint32_t state = seed;
    int const channels = photo.organization.totalChannels;
    // The media's 16-bit samples run from 0 to 32768.
    uint32_t const top = sizeof(T) == 1 ? 255u : 32768u;
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
            for (int c = 0; c < channels; ++c)
            {
                state = state * 1664525u + 1013904223u;
                photo.PixelAddress(x, y)[c] = static_cast<T>((state >> 8) % (top + 1));
            }
    return photo;
}

template <class T> class PhotoBlurTiles : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(PhotoBlurTiles, SampleTypes);

TYPED_TEST(PhotoBlurTiles, EveryTileOfEverySplitHoldsTheWholePicturesBlur)
{
    using T = TypeParam;
    IntRect const bounds(0, 0, 150, 131);
    Image<T> const photo = NoisePhoto<T>(bounds, 82);
    // No decimation, decimation by 2 (3.098... is the impasto palette knife's sigma on a 24 MP
    // photograph), by 4 and by 8.
    for (float const sigma : {1.5f, 3.09825015f, 4.0f, 6.5f, 12.0f})
    {
        std::unique_ptr<Image<T>> const whole =
            BlurredPhoto(photo, bounds, sigma, NeverAborted(), NoProgress());
        for (int const tasks : {2, 3, 4, 9, 12, 15})
            for (IntRect const& tile : DivideIntoTaskTiles(bounds, tasks))
            {
                SCOPED_TRACE(::testing::Message()
                             << "sigma " << sigma << ", " << tasks << " tasks, tile " << tile.x0 << ","
                             << tile.y0 << " to " << tile.x1 << "," << tile.y1);
                std::unique_ptr<Image<T>> const part =
                    BlurredPhoto(photo, tile, sigma, NeverAborted(), NoProgress());
                long long differing = 0;
                for (int y = tile.y0; y < tile.y1; ++y)
                    for (int x = tile.x0; x < tile.x1; ++x)
                        for (int c = 0; c < photo.organization.totalChannels; ++c)
                            differing += part->PixelAddress(x, y)[c] != whole->PixelAddress(x, y)[c] ? 1 : 0;
                EXPECT_EQ(differing, 0);
            }
    }
}

TYPED_TEST(PhotoBlurTiles, IntoTheTileTheBlurredColoursOverTheOwnAlpha)
{
    using T = TypeParam;
    PixelOrganization const straight(ColorSpace::RGB, 3, true, true, true);
    PixelOrganization const opaque(ColorSpace::RGB, 3, false);
    struct Case
    {
        char const* what;
        IntRect bounds;
        IntRect tile;
        float sigma;
        BlurWorkBytes work;
        PixelOrganization layout;
    };
    // The wide photograph's tile runs from its top to its bottom row, so that its first and last
    // bands lose their outer margins, and holds several bands of either sample type; decimation
    // by 2, 4 and 8 puts the bands' edges off the coarse grids. A photograph without alpha is
    // blurred from where it lies straight into the tile, without a working image, where the blur
    // decimates and the bytes may be pooled; a tile at the photograph's corner has its margin cut
    // on two sides.
    IntRect const small(0, 0, 64, 48);
    IntRect const wide(0, 0, 2100, 1100);
    IntRect const tall(30, 0, 2070, 1100);
    Case const cases[] = {
        {"pooled, inside", small, IntRect(20, 9, 47, 30), 3.09825015f, BlurWorkBytes::Pooled, straight},
        {"one band, inside", small, IntRect(20, 9, 47, 30), 3.09825015f, BlurWorkBytes::ReturnedBands,
         straight},
        {"one band, at the corner", small, IntRect(0, 0, 30, 25), 6.5f, BlurWorkBytes::ReturnedBands,
         straight},
        {"bands, by 2", wide, tall, 3.09825015f, BlurWorkBytes::ReturnedBands, straight},
        {"bands, by 4", wide, tall, 6.5f, BlurWorkBytes::ReturnedBands, straight},
        {"bands, by 8", wide, tall, 12.0f, BlurWorkBytes::ReturnedBands, straight},
        {"pooled, tall", wide, tall, 6.5f, BlurWorkBytes::Pooled, straight},
        {"opaque, inside, by 2", small, IntRect(20, 9, 47, 30), 3.09825015f, BlurWorkBytes::Pooled, opaque},
        {"opaque, at the corner, by 4", small, IntRect(0, 0, 30, 25), 6.5f, BlurWorkBytes::Pooled, opaque},
        {"opaque, at the far corner, by 8", small, IntRect(37, 21, 64, 48), 12.0f, BlurWorkBytes::Pooled,
         opaque},
        {"opaque, undecimated", small, IntRect(20, 9, 47, 30), 1.5f, BlurWorkBytes::Pooled, opaque},
        {"opaque, tall, by 4", wide, tall, 6.5f, BlurWorkBytes::Pooled, opaque},
        {"opaque, bands, by 4", wide, tall, 6.5f, BlurWorkBytes::ReturnedBands, opaque},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Image<T> const photo = NoisePhoto<T>(c.bounds, 83, c.layout);
        IntRect const& tileRect = c.tile;
        if (c.bounds == wide && c.work == BlurWorkBytes::ReturnedBands)
        {
            ASSERT_LT(2 * detail::BlurBandRows(tileRect.Width(), 4 * int64_t(sizeof(T)),
                                               GaussianBlurMargin(c.sigma)),
                      tileRect.Height())
                << "the fixture holds at least three bands";
        }
        std::unique_ptr<Image<T>> const blurred =
            BlurredPhoto(photo, tileRect, c.sigma, NeverAborted(), NoProgress());
        // The tile is a view into a picture holding the photograph, as a render's tiles are: the
        // pixels around it must keep the photograph's samples.
        Image<T> picture(c.layout, c.bounds);
        picture.CopyFrom(photo, c.bounds);
        Image<T> tile(picture, tileRect);
        BlurPhotoIntoTile(photo, tile, c.sigma, NeverAborted(), NoProgress(), c.work);
        int const channels = c.layout.totalChannels;
        long long differing = 0, blurredAway = 0, touchedAround = 0;
        for (int y = c.bounds.y0; y < c.bounds.y1; ++y)
            for (int x = c.bounds.x0; x < c.bounds.x1; ++x)
            {
                T const* const p = picture.PixelAddress(x, y);
                T const* const original = photo.PixelAddress(x, y);
                if (!tileRect.Contains(x, y))
                {
                    for (int k = 0; k < channels; ++k)
                        touchedAround += p[k] != original[k] ? 1 : 0;
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                    differing += p[k] != blurred->PixelAddress(x, y)[k] ? 1 : 0;
                if (c.layout.hasAlpha)
                    differing += p[3] != original[3] ? 1 : 0;
                blurredAway += p[0] != original[0] ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << "the blurred colours, the tile's own alpha";
        EXPECT_EQ(touchedAround, 0) << "pixels outside the tile";
        EXPECT_GT(blurredAway, int64_t(tileRect.Width()) * tileRect.Height() / 2);
    }

    Image<T> const photo = NoisePhoto<T>(small, 83, straight);
    Image<T> grey(PixelOrganization(ColorSpace::Gray, 1, true, true, true), IntRect(20, 9, 47, 30));
    for (BlurWorkBytes const work : {BlurWorkBytes::Pooled, BlurWorkBytes::ReturnedBands})
        EXPECT_THROW(BlurPhotoIntoTile(photo, grey, 3.09825015f, NeverAborted(), NoProgress(), work),
                     std::invalid_argument);
}

} // namespace
