// The display pixmaps of a preview tile: the visible part of its source or result, resampled to
// display size and corrected for the screen that shows it.

#include "imaging/core/Image.h"
#include "imaging/resample/ResampleImage.h"
#include "render/host/IHostAdapter.h"
#include "ui/preview/PreviewServices.h"
#include "ui/preview/PreviewTile.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Both pixmaps go through this one function and share displayImage_, so the pixels of one call
// last until the next. The returned QImage owns nothing: it lies over displayImage_ or over
// pixels32, and the caller must keep pixels32 alive and unchanged while using it.
QImage PreviewTile::BuildDisplayImage(Image<unsigned char> const& image, IntRect const& imageRect,
                                      QPoint globalPos, std::vector<unsigned char>& pixels32)
{
    IHostAdapter* host = services_.Host();
    // Both edges are truncated separately rather than the width: x 10.6 with width 5.6 gives
    // columns 10 to 16, since 16.2 is cut to 16.
    IntRect display(static_cast<int>(savedViewRegion_.x()), static_cast<int>(savedViewRegion_.y()),
                    static_cast<int>(savedViewRegion_.x() + savedViewRegion_.width()),
                    static_cast<int>(savedViewRegion_.y() + savedViewRegion_.height()));
    display.Intersect(viewRect_);
    // An empty intersection makes AllocateBuffer drop the image, which the next test turns into a
    // null QImage.
    AllocateBuffer(displayImage_, image.organization, display);
    if (!displayImage_ || !host)
        return QImage();
    // Only the display image's own (visible) pixels are computed.
    ResampleImage(*displayImage_, image, imageRect, viewRect_, displayFilter_);

    PixelOrganization const hostOrganisation = host->GetPixelOrganization(nullptr);
    float const dpr = services_.DevicePixelRatio();
    // The plug-in's colour correction takes one screen's worth of pixels at a time.
    bool const inPieces = host->GetHostKind() == 3 && services_.IsHighDpiDisplay() && zoom_ <= 1.0 / dpr;
    Vector2<int> const position(globalPos.x(), globalPos.y());
    Image<unsigned char>& shown = *displayImage_;
    int const width = shown.width();
    int const height = shown.height();
    ColorSpace const space = shown.organization.space;
    // Three channels without alpha fit RGB888 directly, so the correction runs in place and no
    // second buffer is needed. Every other case needs the host to write four bytes per pixel into
    // pixels32.
    if (!hostOrganisation.hasAlpha && space != ColorSpace::CMYK && space != ColorSpace::Gray &&
        shown.organization.totalChannels == 3)
    {
        if (inPieces)
            ConvertForDisplay(shown, globalPos, nullptr);
        else
            host->ColorCorrectForDisplay(shown, position, nullptr);
        // The row stride comes from the buffer, since its rows need not be exactly width x 3 bytes
        // long.
        return QImage(shown.buffer.data, width, height, shown.buffer.rowBytes, QImage::Format_RGB888);
    }
    // The casts come before the products so that a large image cannot overflow int. A 100 x 50
    // image takes 20000 bytes in rows of 400, the stride given to the QImage below.
    pixels32.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0);
    if (inPieces)
        ConvertForDisplay(shown, globalPos, pixels32.data());
    else
        host->ColorCorrectForDisplay(shown, position, pixels32.data());
    return QImage(pixels32.data(), width, height, width * 4, QImage::Format_ARGB32);
}

QImage PreviewTile::MakeDisplayImage(Image<unsigned char> const& image, IntRect const& imageRect,
                                     QPoint globalPos)
{
    std::vector<unsigned char> pixels32;
    // The QImage lies over memory that the next call reuses: the caller gets its own copy.
    return BuildDisplayImage(image, imageRect, globalPos, pixels32).copy();
}

void PreviewTile::MakePixmap(Image<unsigned char> const& image, IntRect const& imageRect, QPixmap& pixmap,
                             QPoint globalPos)
{
    // The pixmap copies the pixels, so the QImage over the work memory lives only until then.
    std::vector<unsigned char> pixels32;
    QImage const shown = BuildDisplayImage(image, imageRect, globalPos, pixels32);
    // A null image clears the pixmap as well, so the accessors below return null and try to build
    // it again on their next call.
    pixmap = shown.isNull() ? QPixmap() : QPixmap::fromImage(shown);
    float const dpr = services_.DevicePixelRatio();
    // At this zoom the tile works in device pixels. With a ratio of 2, a pixmap 800 pixels wide
    // must be drawn 400 view pixels wide, which the ratio set here tells Qt.
    if (!pixmap.isNull() && zoom_ <= 1.0 / dpr)
        pixmap.setDevicePixelRatio(dpr);
}

// Walks the image in rows of pieces, has the host correct a copy of each piece, and puts the
// result back into the image or into output. Without a host neither is touched. A given output
// must hold width x height x 4 bytes.
void PreviewTile::ConvertForDisplay(Image<unsigned char>& image, QPoint globalPos, unsigned char* output)
{
    IHostAdapter* host = services_.Host();
    if (!host)
        return;
    QList<QRect> const screens = services_.ScreenGeometries();
    Vector2<int> screenPosition(0, 0);
    // The first screen containing the position supplies the origin handed to the host for every
    // piece; if no screen contains it, the origin stays at 0, 0.
    for (QRect const& screen : screens)
        if (screen.contains(globalPos))
        {
            screenPosition = Vector2<int>(screen.left(), screen.top());
            break;
        }
    IntRect const rect = image.bounds();
    int pieceWidth = rect.Width();
    int pieceHeight = rect.Height();
    if (!screens.isEmpty())
    {
        // Width and height are minimised independently, so a piece fits every screen: 1920 x 1080
        // beside 1080 x 1920 gives pieces of 1080 x 1080. Without screens the whole image is one
        // piece.
        pieceWidth = screens.front().width();
        pieceHeight = screens.front().height();
        for (QRect const& screen : screens)
        {
            pieceWidth = std::min(pieceWidth, screen.width());
            pieceHeight = std::min(pieceHeight, screen.height());
        }
    }
    // A screen without area would never advance the walk.
    pieceWidth = std::max(pieceWidth, 1);
    pieceHeight = std::max(pieceHeight, 1);
    size_t const outputRowBytes = static_cast<size_t>(rect.Width()) * 4u;
    std::vector<unsigned char> pieceOutput;
    for (int y = rect.y0; y < rect.y1; y += pieceHeight)
        for (int x = rect.x0; x < rect.x1; x += pieceWidth)
        {
            // The last piece of a row or column is clipped to the image: 2500 columns with a piece
            // width of 1920 give pieces of 1920 and 580.
            IntRect const piece(x, y, std::min(x + pieceWidth, rect.x1), std::min(y + pieceHeight, rect.y1));
            Image<unsigned char> pieceImage(image.organization, piece);
            pieceImage.CopyFrom(image, piece);
            if (!output)
            {
                host->ColorCorrectForDisplay(pieceImage, screenPosition, nullptr);
                // The host corrected a copy, so the piece has to be written back over the same
                // rectangle.
                image.CopyFrom(pieceImage, piece);
                continue;
            }
            size_t const pieceRowBytes = static_cast<size_t>(piece.Width()) * 4u;
            pieceOutput.assign(pieceRowBytes * static_cast<size_t>(piece.Height()), 0);
            host->ColorCorrectForDisplay(pieceImage, screenPosition, pieceOutput.data());
            // Piece rows are packed to the piece's own width while output rows span the whole
            // image, hence the copy row by row. Subtracting the image's origin turns piece
            // coordinates into output offsets: a piece starting 1920 columns in lands 7680 bytes
            // into each row.
            for (int row = 0; row < piece.Height(); ++row)
                std::memcpy(output + static_cast<size_t>(y - rect.y0 + row) * outputRowBytes +
                                static_cast<size_t>(x - rect.x0) * 4u,
                            pieceOutput.data() + static_cast<size_t>(row) * pieceRowBytes, pieceRowBytes);
        }
}

QPixmap* PreviewTile::resultPixmap(QPoint globalPos)
{
    if (resultStale_ || !resultImage_)
        return nullptr;
    // The position matters just when the pixmap is built; a cached one is returned whatever
    // globalPos is passed later.
    if (resultPixmap_.isNull())
        MakePixmap(*resultImage_, renderRect_, resultPixmap_, globalPos);
    return resultPixmap_.isNull() ? nullptr : &resultPixmap_;
}

QPixmap* PreviewTile::sourcePixmap(QPoint globalPos)
{
    // The read has to come first, because the tests below look at the image it leaves behind. A
    // host failure leaves through here before the cached pixmap is considered.
    UpdateSourcePixmap();
    if (!sourceImage_)
        return nullptr;
    if (sourcePixmap_.isNull())
        MakePixmap(*sourceImage_, sourceRect_, sourcePixmap_, globalPos);
    return sourcePixmap_.isNull() ? nullptr : &sourcePixmap_;
}
