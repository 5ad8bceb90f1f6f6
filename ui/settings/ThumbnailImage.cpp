/*
 * Turns pixel buffers into 32-bit ARGB pictures for thumbnails, by one of two routes:
 * ThumbnailImage reads the samples itself, while DisplayPicture first has a host correct the
 * colours for the display. Both can return a null picture, so callers must check for one.
 */
#include "ui/settings/ThumbnailImage.h"

#include "imaging/core/JzImageBuffer.h"
#include "render/host/IHostAdapter.h"

#include <cstring>

QImage ThumbnailImage(JzImageBuffer const& buffer, PixelOrganization const& layout)
{
    int const w = buffer.bounds.Width();
    int const h = buffer.bounds.Height();
    int const depth = buffer.bytesPerChannel;
    if (!buffer.data || w <= 0 || h <= 0 || (depth != 1 && depth != 2) ||
        buffer.channels < layout.totalChannels || layout.colorChannels < 1)
        return QImage();
    QImage picture(w, h, QImage::Format_ARGB32);
    if (picture.isNull())
        return picture;
    int const c = layout.ColorStart();
    // With one or two colour channels the first is spread over red, green and blue.
    int const grey = layout.colorChannels >= 3 ? 0 : 1;
    auto sample = [depth](unsigned char const* pixel, int index) -> int
    {
        if (depth == 1)
            return pixel[index];
        // Copied bytewise because the sample may not be aligned. The low byte is cut off, not
        // rounded: 0x12FF gives 0x12.
        uint16_t value = 0;
        std::memcpy(&value, pixel + 2 * index, 2);
        return value >> 8;
    };
    for (int y = 0; y < h; ++y)
    {
        unsigned char const* row = buffer.data + static_cast<ptrdiff_t>(y) * buffer.rowBytes;
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x)
        {
            unsigned char const* p = row + static_cast<ptrdiff_t>(x) * buffer.bytesPerPixel;
            int const alpha = layout.hasAlpha ? sample(p, layout.AlphaIndex()) : 255;
            int const r = sample(p, c);
            out[x] = grey ? qRgba(r, r, r, alpha) : qRgba(r, sample(p, c + 1), sample(p, c + 2), alpha);
        }
    }
    return picture;
}

QImage DisplayPicture(Image<unsigned char>& image, IHostAdapter* host, Vector2<int> position)
{
    PixelOrganization const& layout = image.organization;
    if (host && (layout.hasAlpha || layout.space == ColorSpace::Gray))
    {
        QImage picture(image.width(), image.height(), QImage::Format_ARGB32);
        if (picture.isNull())
            return picture;
        // A new QImage holds undefined pixels; clearing makes those the host leaves alone
        // transparent.
        picture.fill(0);
        host->ColorCorrectForDisplay(image, position, picture.bits());
        return picture;
    }
    // This must run before the conversion below, which reads the corrected pixels from the same
    // buffer.
    if (host)
        host->ColorCorrectForDisplay(image, position, nullptr);
    return ThumbnailImage(image.buffer, layout);
}
