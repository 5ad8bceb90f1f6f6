/*
 * Tests the image classes from the raw buffer upwards: row padding, absolute addressing and size
 * limits first, then wrapped storage and views, copies between channel layouts, fills, and single
 * pixels. The copy tests mark samples by position and role with Tag and TagImage, so that a sample
 * landing in the wrong place or channel shows up as a wrong number. Destinations are filled
 * beforehand with a value the tags cannot take, which also exposes writes outside the expected
 * area. Rectangles are half-open throughout: x1 and y1 lie just outside.
 */
#include "imaging/core/Image.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{

PixelOrganization Rgb()
{
    return PixelOrganization(ColorSpace::RGB, 3, false);
}
// The constructor takes straight before alphaLast, so Rgba(false) is alpha first with straight
// alpha, and Rgba(true, false) is alpha last, premultiplied.
PixelOrganization Rgba(bool alphaLast = true, bool straight = true)
{
    return PixelOrganization(ColorSpace::RGB, 3, true, straight, alphaLast);
}

// Sample value that identifies its pixel and role, so a misplaced sample shows up.
template <class T> T Tag(int x, int y, int role)
{
    // The result lies between 1 and 97: it fits every sample type used here and can equal neither
    // 0 nor the fill value 200. For pixel (2, 2), role 0 gives 14 + 26 + 1 = 41 and the alpha role
    // 9 gives 68.
    return static_cast<T>((x * 7 + y * 13 + role * 3) % 97 + 1);
}

// Fills every pixel with tagged samples by role: colour c gets role c, alpha role 9.
template <class T> void TagImage(Image<T>& img)
{
    PixelOrganization const& o = img.organization;
    for (int y = img.bounds().y0; y < img.bounds().y1; ++y)
        for (int x = img.bounds().x0; x < img.bounds().x1; ++x)
        {
            T* p = img.PixelAddress(x, y);
            // Indices go through ColorStart and AlphaIndex, so the same role gets the same tag
            // whether alpha is stored first or last.
            for (int c = 0; c < o.colorChannels; ++c)
                p[o.ColorStart() + c] = Tag<T>(x, y, c);
            if (o.hasAlpha)
                p[o.AlphaIndex()] = Tag<T>(x, y, 9);
        }
}

TEST(ImageBufferTest, RowsArePaddedToFourBytes)
{
    struct Case
    {
        char const* name;
        int width;
        int bytesPerChannel;
        int channels;
        // In bytes, rounded up to a multiple of four: three 8-bit RGB pixels take 9 bytes and get
        // 12.
        int rowBytes;
        // The same distance counted in samples, that is rowBytes / bytesPerChannel: a 16-bit mask
        // 3 wide needs 6 bytes, is padded to 8, and so steps 4 samples.
        int rowStep;
    };
    Case const cases[] = {
        {"8-bit RGB, 3 wide", 3, 1, 3, 12, 12},  {"8-bit RGB, 1 wide", 1, 1, 3, 4, 4},
        {"16-bit mask, 3 wide", 3, 2, 1, 8, 4},  {"8-bit mask, 5 wide", 5, 1, 1, 8, 8},
        {"float RGBA, 3 wide", 3, 4, 4, 48, 12}, {"double mask, 3 wide", 3, 8, 1, 24, 3},
        {"16-bit RGB, 1 wide", 1, 2, 3, 8, 4},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        JzImageBuffer b(IntRect(10, 20, 10 + c.width, 22), c.bytesPerChannel, c.channels);
        EXPECT_EQ(b.rowBytes, c.rowBytes);
        EXPECT_EQ(b.rowStep, c.rowStep);
        EXPECT_EQ(b.bytesPerPixel, c.bytesPerChannel * c.channels);
        EXPECT_EQ(b.pixelStep, c.channels);
        // One step down and one pixel to the right in a single addition; for 8-bit RGB, 3 wide,
        // that is 12 + 3 = 15 samples.
        EXPECT_EQ(b.rowPixelStep, c.rowStep + c.channels);
        EXPECT_TRUE(b.ownsData);
    }
}

TEST(ImageBufferTest, AbsoluteAddressing)
{
    Image<unsigned char> img(Rgb(), IntRect(100, 50, 110, 60));
    EXPECT_EQ(img.PixelAddress(100, 50), img.data());
    EXPECT_EQ(reinterpret_cast<unsigned char*>(img.PixelAddress(100, 50)), img.buffer.data);
    // Coordinates are absolute, so the bounds' origin is subtracted first: (103, 52) is 3 pixels
    // and 2 rows in. Ten RGB pixels take 30 bytes, padded to 32, which gives offset 2 x 32 + 9 =
    // 73.
    EXPECT_EQ(img.PixelAddress(103, 52), img.data() + 2 * img.rowStep + 3 * img.pixelStep);
    EXPECT_EQ(img.buffer.PixelAddress(103, 52), img.buffer.data + 2 * img.buffer.rowBytes + 9);
    EXPECT_EQ(img.width(), 10);
    EXPECT_EQ(img.height(), 10);
    EXPECT_EQ(img.rowPixelStep, img.rowStep + img.pixelStep);
}

// Sizes that come from outside (file headers) must be refused before any allocation,
// never wrapped into a small buffer that later writes overrun.
TEST(ImageBufferTest, OversizedGeometryIsRefusedAsOutOfMemory)
{
    struct Case
    {
        char const* name;
        IntRect bounds;
        int bytesPerChannel;
        int channels;
    };
    // Each row crosses a different limit. A width from INT_MIN to INT_MAX is 2^32 - 1, which wraps
    // to -1 in 32 bits and would pass for an empty image. 65536 x 16384 pixels of 4 bytes have
    // rows of only 256 KB but 2^32 bytes in total, and the float case has 3 x 2^30 samples, more
    // than an int offset can reach. In the last one a single pixel already takes 2^32 bytes.
    Case const cases[] = {
        {"row bytes overflow 32 bits", IntRect(0, 0, 1 << 30, 1), 4, 4},
        {"width wraps when computed in 32 bits", IntRect(INT_MIN, 0, INT_MAX, 1), 1, 1},
        {"height wraps when computed in 32 bits", IntRect(0, INT_MIN, 1, INT_MAX), 1, 1},
        {"total size beyond addressable memory", IntRect(0, 0, 1 << 28, 1 << 30), 1, 4},
        {"sample offsets beyond 32 bits", IntRect(0, 0, 1 << 16, 1 << 14), 1, 4},
        {"float offsets beyond 32 bits", IntRect(0, 0, 1 << 16, 1 << 14), 4, 3},
        {"huge pixel record", IntRect(0, 0, 2, 2), 1 << 20, 1 << 12},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(JzImageBuffer(c.bounds, c.bytesPerChannel, c.channels), std::bad_alloc);
    }
    // The typed images must pass the refusal on: 2^28 RGBA float pixels of 16 bytes, like 2^29
    // doubles below, make a row of 2^32 bytes.
    EXPECT_THROW(Image<float>(Rgba(), IntRect(0, 0, 1 << 28, 1)), std::bad_alloc);
    EXPECT_THROW(SingleChannelImage<double>(IntRect(0, 0, 1 << 29, 1)), std::bad_alloc);
    // Harmless bounds with no channels are a caller's mistake rather than a lack of memory, hence
    // the other exception type.
    EXPECT_THROW(JzImageBuffer(IntRect(0, 0, 2, 2), 1, 0), std::invalid_argument);
}

TEST(ImageBufferTest, SizeChecksAcceptTheLargestFittingRow)
{
    // 536870910 x 4 = 2147483640 bytes: below INT_MAX and already a multiple of four, so padding
    // adds nothing.
    EXPECT_EQ(JzImageBuffer::PaddedRowBytes(INT_MAX / 4 - 1, 4), INT_MAX / 4 * 4 - 4);
    // 1073741824 x 2 is 2^31, one more than an int can hold.
    EXPECT_THROW(JzImageBuffer::PaddedRowBytes(INT_MAX / 2 + 1, 2), std::bad_alloc);
    EXPECT_THROW(JzImageBuffer::PaddedRowBytes(INT_MAX, 1), std::bad_alloc); // padding pushes it over
    // A zero row size is a valid count of zero bytes, not an error, even with 1000 rows.
    EXPECT_EQ(JzImageBuffer::CheckedByteCount(0, 1000), 0u);
    EXPECT_EQ(JzImageBuffer::CheckedByteCount(4000, 24000), size_t(96000000));
}

TEST(ImageBufferTest, EmptyAndInvertedBoundsAllocateNothing)
{
    // Four rows high but zero wide: one empty side is enough to make the whole buffer empty.
    JzImageBuffer empty(IntRect(5, 5, 5, 9), 1, 3);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.Width(), 0);
    // x1 lies left of x0, a width of -5; it has to be treated as empty and must not leave a
    // negative row size behind.
    JzImageBuffer inverted(IntRect(7, 3, 2, 8), 2, 1);
    EXPECT_EQ(inverted.data, nullptr);
    EXPECT_EQ(inverted.rowBytes, 0);
}

TEST(ImageBufferTest, RawCopyClipsToBothBuffers)
{
    JzImageBuffer src(IntRect(0, 0, 4, 4), 1, 2);
    JzImageBuffer dst(IntRect(2, 2, 6, 6), 1, 2);
    // Rows are 8 bytes long, so the source holds 0 to 31, and the 0xEE put into the destination
    // cannot be mistaken for a copied byte.
    for (int i = 0; i < 4 * src.rowBytes; ++i)
        src.data[i] = static_cast<unsigned char>(i);
    std::memset(dst.data, 0xEE, 4 * size_t(dst.rowBytes));
    // The rectangle reaches beyond both buffers; what remains is their overlap (2, 2, 4, 4), a
    // quarter of the destination.
    dst.CopyFrom(IntRect(-10, -10, 10, 10), src);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            for (int c = 0; c < 2; ++c)
            {
                unsigned char const expected = (x < 4 && y < 4) ? src.PixelAddress(x, y)[c] : 0xEE;
                EXPECT_EQ(dst.PixelAddress(x, y)[c], expected) << x << "," << y;
            }
    JzImageBuffer wide(IntRect(0, 0, 4, 4), 1, 3);
    // Three bytes per pixel against two: a raw copy has no notion of channels to convert with, so
    // it must refuse.
    EXPECT_THROW(wide.CopyFrom(IntRect(0, 0, 4, 4), src), std::invalid_argument);
}

TEST(ImageBufferTest, WrappingBufferDoesNotOwnAndChecksRowBytes)
{
    std::vector<unsigned char> storage(64, 0);
    {
        // Two RGB pixels need 6 bytes, but the caller's row distance of 16 is kept as it is, and
        // with one-byte samples rowStep is 16 too.
        Image<unsigned char> wrapped(Rgb(), IntRect(0, 0, 2, 4), storage.data(), 16);
        EXPECT_FALSE(wrapped.buffer.ownsData);
        wrapped.PixelAddress(1, 2)[0] = 42;
        EXPECT_EQ(wrapped.rowStep, 16);
    }
    // Read after the wrapper is gone: the storage still belongs to the vector. Pixel (1, 2) starts
    // at byte 2 x 16 + 3 = 35.
    EXPECT_EQ(storage[2 * 16 + 3], 42);
    // Six RGB pixels take 18 bytes and would run over a 16-byte row.
    EXPECT_THROW(Image<unsigned char>(Rgb(), IntRect(0, 0, 6, 4), storage.data(), 16), std::invalid_argument);
    std::vector<unsigned short> shorts(32);
    // Seven bytes are not a whole number of two-byte samples, so the row distance could not be
    // expressed in samples.
    EXPECT_THROW(Image<unsigned short>(PixelOrganization(), IntRect(0, 0, 2, 2), shorts.data(), 7),
                 std::invalid_argument);
}

TEST(ImageViewTest, SharesStorageOverASubRectangle)
{
    auto img = std::make_shared<Image<unsigned short>>(Rgba(), IntRect(0, 0, 8, 8));
    img->Fill(static_cast<unsigned short>(0), img->bounds());
    // The view keeps the parent's absolute coordinates and points into its memory, so the parent
    // has to outlive it.
    Image<unsigned short> view(*img, IntRect(2, 3, 5, 6));
    EXPECT_FALSE(view.buffer.ownsData);
    EXPECT_EQ(view.bounds(), IntRect(2, 3, 5, 6));
    EXPECT_EQ(view.PixelAddress(2, 3), img->PixelAddress(2, 3));
    view.Fill(static_cast<unsigned short>(7), view.bounds());
    // Reads the alpha sample through the parent: a plain value fill sets it like any other
    // channel, and pixels next to the view in the same rows must stay 0.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(img->PixelAddress(x, y)[3], (x >= 2 && x < 5 && y >= 3 && y < 6) ? 7 : 0)
                << x << "," << y;
    // Reaches x = 8 in an image that ends there. A view is refused rather than clipped, unlike the
    // rectangle of a fill or a copy.
    EXPECT_THROW(Image<unsigned short>(*img, IntRect(6, 6, 9, 8)), std::invalid_argument);
}

// ---- CopyFrom across organisations --------------------------------------------------

struct CopyCase
{
    char const* name;
    PixelOrganization src;
    PixelOrganization dst;
};

// Empty, but needed: TYPED_TEST instantiates this fixture once for each type in SampleTypes.
template <class T> class CopyFromTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short, float>;
TYPED_TEST_SUITE(CopyFromTest, SampleTypes);

// For each role both images have: the destination colour c equals the source colour c, the
// destination alpha equals the source alpha when the copy carries alpha, else it keeps its
// old value; pixels outside the clipped rectangle are untouched.
TYPED_TEST(CopyFromTest, EverySampleEndsAtItsRole)
{
    using T = TypeParam;
    PixelOrganization const gray(ColorSpace::Gray, 1, false);
    PixelOrganization const mask = PixelOrganization::SingleChannel();
    PixelOrganization const cmyk(ColorSpace::CMYK, 4, false);
    PixelOrganization const cmyka(ColorSpace::CMYK, 4, true, true, false);
    PixelOrganization const rgbNone(ColorSpace::None, 3, false);
    CopyCase const cases[] = {
        {"same layout RGBA", Rgba(), Rgba()},
        {"alpha first into alpha last", Rgba(false), Rgba(true)},
        {"alpha last into alpha first", Rgba(true), Rgba(false)},
        {"straight into premultiplied keeps destination alpha", Rgba(true, true), Rgba(true, false)},
        {"premultiplied alpha first into straight alpha last", Rgba(false, false), Rgba(true, true)},
        {"666 mask into gray copies rows", mask, gray},
        {"gray into 666 mask", gray, mask},
        {"666 three channels into RGB", rgbNone, Rgb()},
        {"RGB into RGBA keeps destination alpha", Rgb(), Rgba()},
        {"RGBA into RGB drops alpha", Rgba(false), Rgb()},
        {"CMYK into RGB copies three of four", cmyk, Rgb()},
        {"RGB into CMYK with alpha first copies three", Rgb(), cmyka},
        {"gray into RGBA copies one", gray, Rgba(false)},
        {"RGBA alpha first into gray copies one", Rgba(false), gray},
    };
    IntRect const srcBounds(0, 0, 7, 5);
    IntRect const dstBounds(2, 1, 9, 4);
    IntRect const rect(-5, 2, 20, 20); // clipped to (2, 2, 7, 4)
    // Worked out here independently of CopyFrom: the source cuts the rectangle to (0, 2, 7, 5),
    // then the destination cuts it to (2, 2, 7, 4).
    IntRect const clipped = rect.Intersection(srcBounds).Intersection(dstBounds);
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image<T> src(c.src, srcBounds);
        Image<T> dst(c.dst, dstBounds);
        TagImage(src);
        // 200 is outside the tag range and fits in eight bits, so an untouched sample is
        // recognisable in every type.
        dst.Fill(static_cast<T>(200), dst.bounds());
        dst.CopyFrom(src, rect);
        // Colours are matched by position, without conversion: from CMYK into RGB the first three
        // are copied, from gray into RGBA only the first.
        int const n = std::min(c.src.colorChannels, c.dst.colorChannels);
        // Alpha travels only between images that agree on its meaning: both have it, both straight
        // or both premultiplied, with equal colour counts and the same space. ColorSpace::None on
        // either side matches any space. RGB into RGBA therefore leaves the destination alpha at
        // 200.
        bool const carriesAlpha = c.src.hasAlpha && c.dst.hasAlpha &&
                                  c.src.straightAlpha == c.dst.straightAlpha &&
                                  c.src.colorChannels == c.dst.colorChannels &&
                                  (c.src.space == c.dst.space || c.src.space == ColorSpace::None ||
                                   c.dst.space == ColorSpace::None);
        for (int y = dstBounds.y0; y < dstBounds.y1; ++y)
            for (int x = dstBounds.x0; x < dstBounds.x1; ++x)
            {
                T const* d = dst.PixelAddress(x, y);
                bool const in = clipped.Contains(x, y);
                for (int k = 0; k < c.dst.colorChannels; ++k)
                {
                    // Colours beyond n keep the fill value even inside the rectangle, such as the
                    // fourth colour when RGB goes into CMYK.
                    T const expected = (in && k < n) ? Tag<T>(x, y, k) : static_cast<T>(200);
                    ASSERT_EQ(d[c.dst.ColorStart() + k], expected)
                        << "colour " << k << " at " << x << "," << y;
                }
                if (c.dst.hasAlpha)
                {
                    T const expected = (in && carriesAlpha) ? Tag<T>(x, y, 9) : static_cast<T>(200);
                    ASSERT_EQ(d[c.dst.AlphaIndex()], expected) << "alpha at " << x << "," << y;
                }
            }
    }
}

// A source with fewer channels than the destination must not be read past its pixels:
// a one-pixel-wide gray image whose row is exactly one sample wide, in wrapped storage
// with no slack, is copied into a four-channel image.
TEST(CopyFromSafetyTest, FewerSourceChannelsAreNotReadPastTheSourcePixel)
{
    std::vector<unsigned char> storage(4 * 4); // 4 rows of 4 bytes: 4 gray pixels each
    for (size_t i = 0; i < storage.size(); ++i)
        storage[i] = static_cast<unsigned char>(10 + i);
    Image<unsigned char> src(PixelOrganization(ColorSpace::Gray, 1, false), IntRect(0, 0, 4, 4),
                             storage.data(), 4);
    Image<unsigned char> dst(PixelOrganization(ColorSpace::CMYK, 4, false), IntRect(0, 0, 4, 4));
    dst.Fill(static_cast<unsigned char>(0), dst.bounds());
    dst.CopyFrom(src, dst.bounds());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            unsigned char const* d = dst.PixelAddress(x, y);
            // Only the first of the four destination channels has a source: pixel (2, 1) takes
            // storage[6], which is 16. The others must stay 0 instead of picking up the
            // neighbouring gray pixels.
            EXPECT_EQ(d[0], storage[size_t(y) * 4 + x]);
            EXPECT_EQ(d[1], 0);
            EXPECT_EQ(d[2], 0);
            EXPECT_EQ(d[3], 0);
        }
}

TEST(CopyFromSafetyTest, RectangleOutsideEitherImageChangesNothing)
{
    Image<unsigned char> src(Rgba(), IntRect(0, 0, 4, 4));
    Image<unsigned char> dst(Rgba(), IntRect(10, 10, 14, 14));
    TagImage(src);
    dst.Fill(static_cast<unsigned char>(5), dst.bounds());
    // The rectangle covers both images, so clipping against only one of them would still leave
    // pixels to copy.
    dst.CopyFrom(src, IntRect(0, 0, 14, 14)); // the two bounds do not overlap
    dst.CopyFrom(src, IntRect(20, 20, 30, 30));
    for (int y = 10; y < 14; ++y)
        for (int x = 10; x < 14; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(dst.PixelAddress(x, y)[c], 5);
}

TEST(SingleChannelImageTest, CopyFromCopiesTheOverlapOnly)
{
    SingleChannelImage<unsigned short> a(IntRect(0, 0, 5, 5));
    SingleChannelImage<unsigned short> b(IntRect(3, 3, 8, 8));
    TagImage(a);
    b.Fill(static_cast<unsigned short>(999), b.bounds());
    // outsideValue belongs to the image rather than to its pixels, so CopyFrom must not take over
    // the source's.
    b.outsideValue = 17;
    b.CopyFrom(a);
    EXPECT_EQ(b.outsideValue, 17);
    // The images share only (3, 3) to (4, 4); the rest keeps 999, which no tag can equal.
    for (int y = 3; y < 8; ++y)
        for (int x = 3; x < 8; ++x)
            EXPECT_EQ(*b.PixelAddress(x, y), (x < 5 && y < 5) ? Tag<unsigned short>(x, y, 0) : 999);
    SingleChannelImage<unsigned short> far(IntRect(100, 100, 102, 102));
    far.Fill(static_cast<unsigned short>(1), far.bounds());
    far.CopyFrom(a);
    EXPECT_EQ(*far.PixelAddress(100, 100), 1);
}

TEST(SingleChannelImageTest, OrganisationAndOutsideValue)
{
    SingleChannelImage<float> f(IntRect(-2, -2, 2, 2));
    EXPECT_EQ(f.organization, PixelOrganization(ColorSpace::None, 1, false));
    EXPECT_EQ(f.organization.totalChannels, 1);
    EXPECT_EQ(f.outsideValue, 0.0f);
    f.Fill(0.5f, f.bounds());
    f.outsideValue = -1.0f;
    EXPECT_EQ(f.ValueAt(-2, 1), 0.5f);
    // x = 2 is the exclusive right edge, so the lookup gives outsideValue instead of reading past
    // the row.
    EXPECT_EQ(f.ValueAt(2, 0), -1.0f);
    SingleChannelImage<bool> flags(IntRect(0, 0, 3, 3));
    EXPECT_FALSE(flags.outsideValue);
    flags.Fill(true, flags.bounds());
    EXPECT_TRUE(*flags.PixelAddress(2, 2));
}

// ---- Fills ----------------------------------------------------------------------------

TEST(FillTest, ValueFillCoversTheRectangleOnly)
{
    Image<unsigned short> img(Rgba(), IntRect(0, 0, 6, 5));
    img.Fill(static_cast<unsigned short>(1), img.bounds());
    img.Fill(static_cast<unsigned short>(32768), IntRect(1, 1, 4, 3));
    // x0 equals x1, so nothing may be written although the rows run on to 9, below the image.
    img.Fill(static_cast<unsigned short>(9), IntRect(2, 2, 2, 9)); // empty: nothing
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(img.PixelAddress(x, y)[c], (x >= 1 && x < 4 && y >= 1 && y < 3) ? 32768 : 1);
}

TEST(FillTest, RectanglesReachingOutsideAreClippedToTheImage)
{
    // The buffer is wrapped with a guard row after it; a fill that is not clipped would hit it.
    std::vector<unsigned char> storage(4 * 3 + 4, 0x55);
    Image<unsigned char> img(PixelOrganization(), IntRect(0, 0, 4, 3), storage.data(), 4);
    img.Fill(static_cast<unsigned char>(1), IntRect(-3, -3, 10, 10));
    // Clipped to the last two pixels of the bottom row, the ones right before the guard bytes.
    img.FillBytes(std::vector<unsigned char>{2}.data(), IntRect(2, 2, 10, 10));
    Pixel<unsigned char> p;
    p.samples[0] = 3;
    // Clipped on the top and right to the single pixel (3, 0). The three fills overlap, so the
    // corners checked below show which one wrote last.
    img.Fill(p, IntRect(3, -1, 9, 1));
    // Bytes 12 to 15 follow the third and last row of the image.
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(storage[i], 0x55);
    EXPECT_EQ(*img.PixelAddress(0, 0), 1);
    EXPECT_EQ(*img.PixelAddress(3, 2), 2);
    EXPECT_EQ(*img.PixelAddress(3, 0), 3);
}

TEST(FillTest, PixelFillWritesRolesOfAnAlphaFirstImage)
{
    Image<unsigned short> img(Rgba(false), IntRect(0, 0, 3, 2));
    // The pixel has the same layout as the image, so samples[0] is alpha here and the colours
    // start at 1.
    Pixel<unsigned short> p(Rgba(false));
    p.samples[0] = 100; // alpha
    p.samples[1] = 1;
    p.samples[2] = 2;
    p.samples[3] = 3;
    img.Fill(p, img.bounds());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            unsigned short const* s = img.PixelAddress(x, y);
            EXPECT_EQ(s[0], 100);
            EXPECT_EQ(s[1], 1);
            EXPECT_EQ(s[2], 2);
            EXPECT_EQ(s[3], 3);
        }
    // A pixel without alpha leaves the image's alpha alone.
    Pixel<unsigned short> opaque(Rgb());
    opaque.samples[0] = 7;
    opaque.samples[1] = 8;
    opaque.samples[2] = 9;
    Image<unsigned short> last(Rgba(), IntRect(0, 0, 2, 2));
    // Gives alpha a known value, so the fill below can be seen to change the three colours and
    // nothing else.
    last.Fill(static_cast<unsigned short>(55), last.bounds());
    last.Fill(opaque, last.bounds());
    EXPECT_EQ(last.PixelAddress(1, 1)[0], 7);
    EXPECT_EQ(last.PixelAddress(1, 1)[2], 9);
    EXPECT_EQ(last.PixelAddress(1, 1)[3], 55);
}

TEST(FillTest, FillBytesRepeatsOnePixel)
{
    Image<unsigned char> img(Rgba(), IntRect(5, 5, 8, 7));
    // Exactly one pixel in storage order; FillBytes gets no length, so the array must hold the
    // image's full pixel size.
    unsigned char const bytes[4] = {1, 2, 3, 4};
    img.FillBytes(bytes, img.bounds());
    for (int y = 5; y < 7; ++y)
        for (int x = 5; x < 8; ++x)
            EXPECT_EQ(std::memcmp(img.PixelAddress(x, y), bytes, 4), 0);
}

// ---- Pixels -----------------------------------------------------------------------------

TEST(PixelTest, LuminanceByColourSpace)
{
    struct Case
    {
        char const* name;
        PixelOrganization org;
        std::vector<int> samples;
        int expected8;
    };
    // RGB weighs the channels by 0.299, 0.587 and 0.114: 255 x 0.299 = 76.2 gives 76, and 255 x
    // 0.587 = 149.7 gives 150. CMYK weighs its first three samples the same way and scales the
    // result by K, so K 0 gives 0 and K 128 brings white down to 128. The remaining spaces return
    // one stored sample or, for None, 0.
    Case const cases[] = {
        {"white RGB", Rgb(), {255, 255, 255}, 255},
        {"red RGB", Rgb(), {255, 0, 0}, 76},
        {"green RGB", Rgb(), {0, 255, 0}, 150},
        {"RGB with alpha first skips alpha", Rgba(false), {0, 255, 0, 0}, 76},
        {"HSB gives brightness", PixelOrganization(ColorSpace::HSB, 3, false), {10, 20, 30}, 30},
        {"CMYK with K 0 is 0", PixelOrganization(ColorSpace::CMYK, 4, false), {255, 255, 255, 0}, 0},
        {"CMYK with K 255", PixelOrganization(ColorSpace::CMYK, 4, false), {255, 0, 0, 255}, 76},
        {"CMYK with K 128 truncates",
         PixelOrganization(ColorSpace::CMYK, 4, false),
         {255, 255, 255, 128},
         128},
        {"Lab gives L", PixelOrganization(ColorSpace::Lab, 3, false), {77, 1, 2}, 77},
        {"gray alpha first gives grey not alpha",
         PixelOrganization(ColorSpace::Gray, 1, true, true, false),
         {200, 33},
         33},
        {"duotone gives the tone", PixelOrganization(ColorSpace::Duotone, 2, false), {12, 99}, 12},
        {"666 gives 0", PixelOrganization(ColorSpace::None, 3, false), {255, 255, 255}, 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pixel<unsigned char> p(c.org);
        // Samples are set in storage order, so in the alpha-first rows the first number is the
        // alpha.
        for (size_t i = 0; i < c.samples.size(); ++i)
            p.samples[i] = static_cast<unsigned char>(c.samples[i]);
        EXPECT_EQ(p.Luminance(), c.expected8);
    }
    Pixel<unsigned short> w(Rgb());
    // 32768 is the full scale of 16-bit samples, not 65535.
    w[0] = w[1] = w[2] = 32768;
    EXPECT_EQ(w.Luminance(), 32768);
    Pixel<unsigned short> k(PixelOrganization(ColorSpace::CMYK, 4, false));
    k[0] = 32768;
    k[1] = 32768;
    k[2] = 32768;
    // Half of full scale, so white drops to 32768 x 16384 / 32768 = 16384.
    k[3] = 16384;
    EXPECT_EQ(k.Luminance(), 16384);
    Pixel<float> f(Rgb());
    f[0] = 1.0f;
    f[1] = 0.5f;
    f[2] = 0.25f;
    // Compared exactly, so the expected value repeats the weighted sum in float, term by term; a
    // different order of operations could round differently.
    EXPECT_EQ(f.Luminance(), 0.299f * 1.0f + 0.587f * 0.5f + 0.114f * 0.25f);
    Pixel<float> fc(PixelOrganization(ColorSpace::CMYK, 4, false));
    fc[0] = 1.0f;
    fc[1] = 1.0f;
    fc[2] = 1.0f;
    fc[3] = 0.5f;
    EXPECT_EQ(fc.Luminance(), (0.299f + 0.587f + 0.114f) * 0.5f);
}

// The weights add up to 32768, so luminance never exceeds the full scale of any sample type.
TEST(PixelTest, LuminanceStaysInRange)
{
    Pixel<unsigned char> p(Rgb());
    // 255 is 17 x 15, so steps of 15 hit both ends of the range as well as the grays where r, g
    // and b are equal.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15)
            {
                p[0] = static_cast<unsigned char>(r);
                p[1] = static_cast<unsigned char>(g);
                p[2] = static_cast<unsigned char>(b);
                int const l = p.Luminance();
                // A weighted mean lies between its smallest and largest input. For a gray both
                // limits coincide, so weights adding up to too little or too much would fail here.
                ASSERT_GE(l, std::min({r, g, b}));
                ASSERT_LE(l, std::max({r, g, b}));
            }
}

TEST(PixelTest, CopyIsASnapshotAndAssignmentWritesThrough)
{
    Image<unsigned char> img(Rgb(), IntRect(0, 0, 2, 1));
    img.Fill(static_cast<unsigned char>(9), img.bounds());
    Pixel<unsigned char> view(Rgb());
    // Redirects the pixel from its own values to the image's memory; from here on, reading or
    // writing it means the second image pixel.
    view.samples = img.PixelAddress(1, 0);
    Pixel<unsigned char> snapshot(view);
    // The copy must point at its own values. Had it taken over the pointer, the change to the
    // image below would show through.
    EXPECT_EQ(snapshot.samples, snapshot.values);
    EXPECT_EQ(snapshot[2], 9);
    img.PixelAddress(1, 0)[2] = 4;
    EXPECT_EQ(snapshot[2], 9);
    Pixel<unsigned char> red(Rgb());
    red[0] = 255;
    // Assignment copies samples to where view points and leaves the pointer alone, so the image
    // itself turns red.
    view = red;
    EXPECT_EQ(img.PixelAddress(1, 0)[0], 255);
    // Was 4 before the assignment; red never set this sample, so the check also relies on a new
    // pixel starting at zero.
    EXPECT_EQ(img.PixelAddress(1, 0)[2], 0);
    EXPECT_EQ(img.PixelAddress(0, 0)[0], 9);
}

} // namespace
