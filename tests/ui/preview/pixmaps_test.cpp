// The preview tile's display pixmaps: pixel format by the host's layout, device pixel ratio, stale
// results, and the plug-in's colour correction in pieces no larger than the smallest screen.

#include "tests/ui/preview/PreviewFakes.h"
#include "ui/preview/PreviewTile.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace previewtest;

namespace
{

using PixmapTest = TileFixture;

// Each case changes only the layout the host reports. The fake host fills pixels by formula and
// its correction inverts them, so format, correction mode and colour can all be checked exactly.
TEST_F(PixmapTest, RgbWithoutAlphaIs24BitAndGreyOrAlphaIs32Bit)
{
    struct Case
    {
        char const* name;
        PixelOrganization organisation;
        QImage::Format format;
    };
    Case const cases[] = {
        {"RGB", PixelOrganization(ColorSpace::RGB, 3, false), QImage::Format_RGB888},
        {"grey", PixelOrganization(ColorSpace::Gray, 1, false), QImage::Format_ARGB32},
        {"RGB with alpha", PixelOrganization(ColorSpace::RGB, 3, true), QImage::Format_ARGB32},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.organisation = c.organisation;
        // The host outlives each case's tile, so corrections left from the previous layout would
        // break the count of one below.
        host.corrections.clear();
        PreviewTile tile(1.0, 5, services);
        ShowWhole(tile, 0.25);
        tile.UpdateSourcePixmap();
        QImage const shown = tile.MakeDisplayImage(*tile.SourceImage(), tile.SourceRect(), QPoint(17, 9));
        ASSERT_EQ(shown.format(), c.format);
        EXPECT_EQ(shown.size(), QSize(300, 200));
        // One correction for the whole visible part, at the image's screen position.
        ASSERT_EQ(host.corrections.size(), 1u);
        EXPECT_EQ(host.corrections[0].position, Vector2<int>(17, 9));
        // RGB888 is corrected in place, so the host gets no output pointer; both ARGB32 cases have
        // the host write into a separate 32-bit buffer.
        EXPECT_EQ(host.corrections[0].toOutput, c.format == QImage::Format_ARGB32);
        // At this zoom the source maps one to one; the fake correction inverts.
        int const green = c.organisation.colorChannels == 3 ? 1 : 0;
        int const blue = c.organisation.colorChannels == 3 ? 2 : 0;
        // For RGB the samples at (3, 2) are 47, 97 and 147, so the shown pixel is (208, 158, 108).
        // Grey reads channel 0 three times and gives 208 throughout.
        QRgb const expected = qRgb(255 - PatternSample(3, 2, 0), 255 - PatternSample(3, 2, green),
                                   255 - PatternSample(3, 2, blue));
        EXPECT_EQ(shown.pixel(3, 2), expected);
    }
}

// Zoom 0.5 at ratio 2 gives a 600 x 400 view backed by 1200 x 800 pixels, so the pixmap carries
// ratio 2. At zoom 1.0 the pixmap stays at 1200 x 800 instead of growing to 2400 x 1600, and its
// ratio stays 1.
TEST_F(PixmapTest, DevicePixelRatioIsSetOnlyForDevicePixelImages)
{
    struct Case
    {
        double zoom;
        float dpr;
        qreal ratio;
        QSize size;
    };
    for (Case const& c : {Case{0.5, 2.0f, 2.0, QSize(1200, 800)}, Case{1.0, 2.0f, 1.0, QSize(1200, 800)},
                          Case{0.5, 1.0f, 1.0, QSize(600, 400)}})
    {
        SCOPED_TRACE(c.zoom);
        services.dpr = c.dpr;
        PreviewTile tile(1.0, 5, services);
        ShowWhole(tile, c.zoom);
        QPixmap* pixmap = tile.sourcePixmap(QPoint());
        ASSERT_NE(pixmap, nullptr);
        EXPECT_EQ(pixmap->devicePixelRatio(), c.ratio);
        EXPECT_EQ(pixmap->size(), c.size);
    }
}

TEST_F(PixmapTest, StaleResultGivesNoPixmapAndAnEmptyRegionNone)
{
    StagePlan add;
    add.amount = 3;
    filter.pipeline.SetPlans({&add});
    PreviewTile tile(1.0, 5, services);
    // Neither a region nor a result exists yet, and the getter must answer null.
    EXPECT_EQ(tile.resultPixmap(QPoint()), nullptr);
    ShowWhole(tile, 0.25);
    tile.UpdateSourcePixmap();
    ASSERT_TRUE(tile.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tile.IsRunning(); }, 10000));
    QPixmap* result = tile.resultPixmap(QPoint());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->size(), QSize(300, 200));
    // The region is unchanged and the finished result would still fit it, so only the stale mark
    // can make the next call return null.
    tile.SetResultStale();
    EXPECT_EQ(tile.resultPixmap(QPoint()), nullptr);

    // A region that misses the view leaves nothing to show.
    tile.SetRegion(0.25, Vector2<int>(300, 200), QRectF(0, 0, 1200, 800), QRectF(500, 500, 40, 40));
    EXPECT_EQ(tile.resultPixmap(QPoint()), nullptr);
    // The source was read before the region moved, so null here comes from the empty visible part:
    // the exposed rectangle starts at (500, 500), outside the 300 x 200 view.
    EXPECT_EQ(tile.sourcePixmap(QPoint()), nullptr);
}

// The smallest screen, 1440 x 900, cuts the 2000 x 1500 image into columns of 1440 and 560 and
// rows of 900 and 600, hence four pieces.
TEST_F(PixmapTest, PlugInCorrectionOnHighDpiGoesInPiecesOfTheSmallestScreen)
{
    host.layerRect = IntRect(0, 0, 4000, 3000);
    host.hostKind = 3;
    services.dpr = 2.0f;
    services.highDpi = true;
    services.screens = {QRect(0, 0, 1440, 900), QRect(1440, 0, 2560, 1440)};
    for (bool grey : {false, true})
    {
        SCOPED_TRACE(grey ? "grey, into 32 bits" : "RGB, in place");
        host.organisation = grey ? PixelOrganization(ColorSpace::Gray, 1, false)
                                 : PixelOrganization(ColorSpace::RGB, 3, false);
        host.corrections.clear();
        PreviewTile tile(1.0, 5, services);
        // Zoom 0.25 at dpr 2: a 1000 x 750 view, 2000 x 1500 device pixels.
        ShowWhole(tile, 0.25);
        // The point lies on the second screen, which starts at x = 1440; the pieces are expected
        // to carry that screen's origin, not the point itself.
        QPixmap* pixmap = tile.sourcePixmap(QPoint(1500, 100));
        ASSERT_NE(pixmap, nullptr);
        ASSERT_EQ(host.corrections.size(), 4u);
        long long area = 0;
        for (auto const& piece : host.corrections)
        {
            EXPECT_LE(piece.bounds.Width(), 1440);
            EXPECT_LE(piece.bounds.Height(), 900);
            EXPECT_TRUE(piece.bounds.EnclosedBy(IntRect(0, 0, 2000, 1500)));
            // The position of the screen that shows the image.
            EXPECT_EQ(piece.position, Vector2<int>(1440, 0));
            EXPECT_EQ(piece.toOutput, grey);
            area += static_cast<long long>(piece.bounds.Width()) * piece.bounds.Height();
        }
        // The sum alone would miss an overlap that hides a gap of equal size; the corner bounds
        // and the pixel checks below narrow that down.
        EXPECT_EQ(area, 2000LL * 1500LL);
        EXPECT_EQ(host.corrections[0].bounds, IntRect(0, 0, 1440, 900));
        EXPECT_EQ(host.corrections[3].bounds, IntRect(1440, 900, 2000, 1500));
        // Every pixel converted once and put back at its place.
        QImage const shown = pixmap->toImage();
        // (1439, 899) is the last pixel of the first piece and (1440, 900) the first of the last
        // one, so a piece put back one pixel off shows up. Inverting twice would restore the
        // original sample, so a double correction fails too.
        for (QPoint p : {QPoint(5, 7), QPoint(1500, 1000), QPoint(1439, 899), QPoint(1440, 900)})
        {
            int const c1 = grey ? 0 : 1;
            int const c2 = grey ? 0 : 2;
            EXPECT_EQ(shown.pixel(p),
                      qRgb(255 - PatternSample(p.x(), p.y(), 0), 255 - PatternSample(p.x(), p.y(), c1),
                           255 - PatternSample(p.x(), p.y(), c2)));
        }
    }
    // The standalone program corrects the whole visible part at once.
    host.hostKind = 1;
    host.corrections.clear();
    PreviewTile tile(1.0, 5, services);
    ShowWhole(tile, 0.25);
    ASSERT_NE(tile.sourcePixmap(QPoint(1500, 100)), nullptr);
    ASSERT_EQ(host.corrections.size(), 1u);
    EXPECT_EQ(host.corrections[0].bounds, IntRect(0, 0, 2000, 1500));
    // Unlike the pieces above, the single correction gets the caller's point unchanged.
    EXPECT_EQ(host.corrections[0].position, Vector2<int>(1500, 100));
}

} // namespace
