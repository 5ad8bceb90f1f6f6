/*
 * Blurs one small square, cuts it into corners and one-pixel edge strips, and lays these around a
 * picture of whatever size. The blur happens in MakeShadowPieces, so DrawDropShadow only paints
 * ready images and can reuse one set for many pictures. It places the pieces by their own widths
 * and heights, not by the constants used to cut them.
 */
#include "ui/files/ThumbnailShadow.h"

#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/operations/Alpha.h"
#include "imaging/operations/Fills.h"

#include <QPainter>
#include <utility>

namespace
{

constexpr int kSquare = 24;
constexpr int kHalf = kSquare / 2;

} // namespace

ShadowPieces MakeShadowPieces()
{
    PixelOrganization const layout(ColorSpace::RGB, 3, true, true, true);
    Image<unsigned char> square(layout, IntRect(0, 0, kSquare, kSquare));
    square.Fill(static_cast<unsigned char>(0), square.bounds());
    JzImageUtils::FillOpacity<unsigned char>(square, 64, IntRect(9, 9, 15, 15));
    PremultiplyAlpha(square);
    // 0.6 x 3 in double arithmetic, the double just below 1.8: the shadow's softness as it has
    // always been drawn.
    double const sigma = 0.6 * 3;
    RecursiveGaussianBlur(square, NeverAborted(), false, NoProgress(), sigma, 0.0, 1.0);

    // QImage's 32-bit formats keep blue first in memory on this byte order.
    for (int y = 0; y < kSquare; ++y)
    {
        unsigned char* pixel = square.PixelAddress(0, y);
        for (int x = 0; x < kSquare; ++x, pixel += 4)
            std::swap(pixel[0], pixel[2]);
    }
    // The view borrows the pixels of `square`; the copies cut from it below own theirs, so the
    // returned pieces outlive this function.
    QImage const view(square.data(), kSquare, kSquare, square.buffer.rowBytes,
                      QImage::Format_ARGB32_Premultiplied);

    // A QRect made from two points counts both as inside, so the last column and row are passed: 0
    // to 11 is 12 pixels.
    auto piece = [&view](int x0, int y0, int x1, int y1)
    { return view.copy(QRect(QPoint(x0, y0), QPoint(x1, y1))); };
    ShadowPieces pieces;
    pieces.topLeft = piece(0, 0, kHalf - 1, kHalf - 1);
    pieces.topRight = piece(kHalf, 0, kSquare - 1, kHalf - 1);
    pieces.bottomLeft = piece(0, kHalf, kHalf - 1, kSquare - 1);
    pieces.bottomRight = piece(kHalf, kHalf, kSquare - 1, kSquare - 1);
    pieces.left = piece(0, kHalf, kHalf - 1, kHalf);
    pieces.top = piece(kHalf, 0, kHalf, kHalf - 1);
    pieces.right = piece(kHalf, kHalf, kSquare - 1, kHalf);
    pieces.bottom = piece(kHalf, kHalf, kHalf, kSquare - 1);
    return pieces;
}

// The pieces do not overlap, so no pixel is darkened twice. For a picture 100 x 80 at (50, 40),
// the top left corner goes to (38, 28), the right edge to x = 150 and the bottom edge to y = 120.
void DrawDropShadow(QPainter& painter, ShadowPieces const& pieces, QRect const& picture)
{
    int const x = picture.x();
    int const y = picture.y();
    int const w = picture.width();
    int const h = picture.height();
    painter.drawImage(x - pieces.topLeft.width(), y - pieces.topLeft.height(), pieces.topLeft);
    painter.drawImage(x + w, y - pieces.topRight.height(), pieces.topRight);
    painter.drawImage(x - pieces.bottomLeft.width(), y + h, pieces.bottomLeft);
    painter.drawImage(x + w, y + h, pieces.bottomRight);
    for (int i = y; i < y + h; ++i)
    {
        painter.drawImage(x - pieces.left.width(), i, pieces.left);
        painter.drawImage(x + w, i, pieces.right);
    }
    for (int j = x; j < x + w; ++j)
    {
        painter.drawImage(j, y - pieces.top.height(), pieces.top);
        painter.drawImage(j, y + h, pieces.bottom);
    }
}
