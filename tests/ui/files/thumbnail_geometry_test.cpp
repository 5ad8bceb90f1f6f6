// The batch list's pure helpers: where a thumbnail's reduced copy and output lie, the drop
// shadow's pieces and how they are laid around a picture, and the touch strip's drag and fling
// arithmetic.

#include "render/parameters/ParameterMap.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/files/StripMotion.h"
#include "ui/files/ThumbnailGeometry.h"
#include "ui/files/ThumbnailShadow.h"

#include <QPainter>

namespace
{

struct GeometryCase
{
    char const* name;
    int width, height, size;
    IntRect output, source;
    double scale;
};

TEST(ThumbnailGeometry, FitsTheOutputAndNeverEnlargesTheReducedCopy)
{
    GeometryCase const cases[] = {
        {"a 12-megapixel photograph", 4000, 3000, 150, {0, 0, 135, 101}, {0, 0, 135, 101}, 0.03375},
        {"a small wide image keeps its size", 100, 50, 150, {0, 0, 135, 68}, {0, 0, 100, 50}, 1.0},
        {"a tall image", 3000, 4000, 150, {0, 0, 101, 135}, {0, 0, 101, 135}, 0.03375},
        {"exactly 90 % of the square", 135, 90, 150, {0, 0, 135, 90}, {0, 0, 135, 90}, 1.0},
        {"a tiny square uses at least 10 pixels", 4, 4, 5, {0, 0, 10, 10}, {0, 0, 4, 4}, 1.0},
        {"a thread of an image keeps one pixel", 2000, 1, 150, {0, 0, 135, 1}, {0, 0, 135, 1}, 0.0675},
    };
    for (GeometryCase const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ThumbnailGeometry const g =
            ComputeThumbnailGeometry(c.width, c.height, c.size, ParameterMap(), nullptr);
        EXPECT_EQ(g.outputRect, c.output);
        EXPECT_EQ(g.sourceRect, c.source);
        EXPECT_DOUBLE_EQ(g.scale, c.scale);
    }
    EXPECT_EQ(ComputeThumbnailGeometry(0, 10, 150, ParameterMap(), nullptr).sourceRect, IntRect());
}

TEST(ThumbnailGeometry, ACropOfTheParametersReducesLess)
{
    // Only the right half is used: the copy is made for that half to fill the square.
    ParameterMap crop;
    crop.insert(FourCharId("Sscl"), 0.5);
    ThumbnailGeometry const g = ComputeThumbnailGeometry(4000, 3000, 150, crop, nullptr);
    EXPECT_EQ(g.sourceRect, IntRect(0, 0, 180, 135));
    EXPECT_DOUBLE_EQ(g.scale, 0.045);
    EXPECT_EQ(g.outputRect, IntRect(0, 0, 135, 101));
}

TEST(ThumbnailGeometry, ScaleRectToFitRoundsEveryCoordinateHalfUp)
{
    double scale = 0;
    EXPECT_EQ(ScaleRectToFit(IntRect(10, 20, 210, 120), 100, scale), IntRect(5, 9, 95, 54));
    EXPECT_DOUBLE_EQ(scale, 0.45);
}

/// The pieces put back together as the 24 x 24 square they were cut from.
QImage Reassembled(ShadowPieces const& p)
{
    QImage square(24, 24, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, p.topLeft);
    painter.drawImage(12, 0, p.topRight);
    painter.drawImage(0, 12, p.bottomLeft);
    painter.drawImage(12, 12, p.bottomRight);
    return square;
}

TEST(ThumbnailShadow, PiecesAreABlurredBlackSquareCutAtItsCentre)
{
    ShadowPieces const p = MakeShadowPieces();
    struct Piece
    {
        char const* name;
        QImage const& image;
        QSize size;
    } const pieces[] = {
        {"top left", p.topLeft, {12, 12}},
        {"top right", p.topRight, {12, 12}},
        {"bottom left", p.bottomLeft, {12, 12}},
        {"bottom right", p.bottomRight, {12, 12}},
        {"left", p.left, {12, 1}},
        {"right", p.right, {12, 1}},
        {"top", p.top, {1, 12}},
        {"bottom", p.bottom, {1, 12}},
    };
    for (Piece const& piece : pieces)
    {
        SCOPED_TRACE(piece.name);
        EXPECT_EQ(piece.image.size(), piece.size);
        EXPECT_EQ(piece.image.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < piece.image.height(); ++y)
            for (int x = 0; x < piece.image.width(); ++x)
                ASSERT_EQ(piece.image.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
    }

    QImage const square = Reassembled(p);
    int total = 0;
    int peak = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
        {
            int const a = qAlpha(square.pixel(x, y));
            total += a;
            peak = std::max(peak, a);
            // Symmetric about both centre lines (the 6 x 6 square sits at 9..14).
            ASSERT_EQ(a, qAlpha(square.pixel(23 - x, y))) << x << "," << y;
            ASSERT_EQ(a, qAlpha(square.pixel(x, 23 - y))) << x << "," << y;
        }
    // Blurred, not merely copied: lower at the peak, spread to the pieces' far pixels.
    EXPECT_LT(peak, 64);
    EXPECT_GT(peak, 20);
    EXPECT_GT(qAlpha(square.pixel(6, 11)), 0);
    EXPECT_EQ(qAlpha(square.pixel(0, 0)), 0);
    // The Gaussian keeps the square's weight of 36 x 64 up to the rounding of 576 samples.
    EXPECT_NEAR(total, 36 * 64, 200);
    // The edges are the square's centre row and column.
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(p.left.pixel(i, 0), square.pixel(i, 12)) << i;
        EXPECT_EQ(p.right.pixel(i, 0), square.pixel(12 + i, 12)) << i;
        EXPECT_EQ(p.top.pixel(0, i), square.pixel(12, i)) << i;
        EXPECT_EQ(p.bottom.pixel(0, i), square.pixel(12, 12 + i)) << i;
    }
}

TEST(ThumbnailShadow, SurroundsThePictureAndLeavesItsInsideAlone)
{
    ShadowPieces const p = MakeShadowPieces();
    QImage canvas(100, 80, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QRect const picture(30, 20, 40, 30);
    {
        QPainter painter(&canvas);
        DrawDropShadow(painter, p, picture);
    }
    for (int y = picture.top(); y <= picture.bottom(); ++y)
        for (int x = picture.left(); x <= picture.right(); ++x)
            ASSERT_EQ(canvas.pixel(x, y), 0u) << x << "," << y;
    // Corners land outside the picture's corners, edges run along its sides.
    EXPECT_EQ(canvas.pixel(30 - 12 + 11, 20 - 12 + 11), p.topLeft.pixel(11, 11));
    EXPECT_EQ(canvas.pixel(70, 50), p.bottomRight.pixel(0, 0));
    EXPECT_EQ(canvas.pixel(70 + 2, 35), p.right.pixel(2, 0));
    EXPECT_EQ(canvas.pixel(45, 20 - 1), p.top.pixel(0, 11));
    EXPECT_GT(qAlpha(canvas.pixel(29, 35)), 0);
    EXPECT_GT(qAlpha(canvas.pixel(50, 50)), 0);
    // Nothing beyond the pieces' reach.
    EXPECT_EQ(canvas.pixel(5, 5), 0u);
}

TEST(StripMotion, AQuickDragFlingsFromItsFirstSample)
{
    // Press at x 500; moves to 480, 440 and 400 at 10, 20 and 30 ms; release at 35 ms.
    StripSamples const samples{{500, 0}, {480, 10}, {440, 20}, {400, 30}};
    float const v = FlingVelocity(samples, 35);
    EXPECT_FLOAT_EQ(v, -100.0f / 30.0f);
    EXPECT_EQ(FlingDistance(v, 500), -417);
    EXPECT_EQ(FlingDistance(FlingVelocity(samples, 130), 500), -417);
    // A release more than 100 ms after the last move does not fling.
    EXPECT_EQ(FlingVelocity(samples, 131), 0.0f);
    // A drag that slowed down is measured over its last stretch.
    EXPECT_FLOAT_EQ(FlingVelocity({{500, 0}, {400, 10}, {390, 60}}, 70), -10.0f / 50.0f);
    EXPECT_EQ(FlingVelocity({{500, 0}}, 1), 0.0f);
    EXPECT_EQ(FlingVelocity({{500, 5}, {480, 5}}, 6), 0.0f);
    EXPECT_EQ(FlingDistance(1.0f, 500), 125);
}

TEST(StripMotion, PastAnEndTheStripMovesAtAThird)
{
    struct Case
    {
        int position, expected;
    } const cases[] = {{50, 50},   {0, 0},     {-30, -10}, {-31, -10}, {-32, -10},
                       {-33, -11}, {400, 400}, {430, 410}, {401, 400}};
    for (Case const& c : cases)
        EXPECT_EQ(ResistBeyondBounds(c.position, 0, 400), c.expected) << c.position;
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
