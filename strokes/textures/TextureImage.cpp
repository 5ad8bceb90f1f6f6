#include "strokes/textures/TextureImage.h"

#include <QImage>
#include <QString>
#include <exception>

namespace
{

// Luminance of a colour-table entry on the 32-level weights the texture decoder has always
// used; a grey entry (R = G = B) gives its own value back.
inline unsigned char TableLuminance(QRgb entry)
{
    return static_cast<unsigned char>((11 * qRed(entry) + 16 * qGreen(entry) + 5 * qBlue(entry)) >> 5);
}

// Fills the image from the decoded picture. The layout (grey or colour, alpha or not) is already
// the image's; the decoded format only decides where each sample comes from. Returns false for a
// format the decoder does not take.
bool FillFromPicture(Image<unsigned char>& image, QImage const& picture)
{
    QImage::Format const format = picture.format();
    bool const grey = image.organization.colorChannels == 1;
    bool const alpha = image.organization.hasAlpha;
    int const width = picture.width();
    int const height = picture.height();
    int const step = image.pixelStep;

    switch (format)
    {
    case QImage::Format_Indexed8:
    {
        QVector<QRgb> const table = picture.colorTable();
        int const entries = table.size();
        for (int y = 0; y < height; ++y)
        {
            uchar const* in = picture.constScanLine(y);
            unsigned char* out = image.PixelAddress(0, y);
            for (int x = 0; x < width; ++x, out += step)
            {
                // A damaged file may index past its table; nothing is read from outside it.
                if (in[x] >= entries)
                    return false;
                QRgb const entry = table[in[x]];
                if (grey)
                {
                    out[0] = TableLuminance(entry);
                    if (alpha)
                        out[1] = static_cast<unsigned char>(qAlpha(entry));
                }
                else
                {
                    out[0] = static_cast<unsigned char>(qRed(entry));
                    out[1] = static_cast<unsigned char>(qGreen(entry));
                    out[2] = static_cast<unsigned char>(qBlue(entry));
                    if (alpha)
                        out[3] = static_cast<unsigned char>(qAlpha(entry));
                }
            }
        }
        return true;
    }
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    {
        // For RGB32 hasAlphaChannel() is false, so the alpha is never read from its padding byte.
        for (int y = 0; y < height; ++y)
        {
            auto const* in = reinterpret_cast<QRgb const*>(picture.constScanLine(y));
            unsigned char* out = image.PixelAddress(0, y);
            for (int x = 0; x < width; ++x, out += step)
            {
                QRgb const p = in[x];
                if (grey)
                {
                    out[0] = static_cast<unsigned char>(qRed(p));
                    if (alpha)
                        out[1] = static_cast<unsigned char>(qAlpha(p));
                }
                else
                {
                    out[0] = static_cast<unsigned char>(qRed(p));
                    out[1] = static_cast<unsigned char>(qGreen(p));
                    out[2] = static_cast<unsigned char>(qBlue(p));
                    if (alpha)
                        out[3] = static_cast<unsigned char>(qAlpha(p));
                }
            }
        }
        return true;
    }
    case QImage::Format_Grayscale8:
    {
        if (!grey || alpha)
            return false; // Qt never reports these together; refuse rather than guess
        for (int y = 0; y < height; ++y)
        {
            uchar const* in = picture.constScanLine(y);
            unsigned char* out = image.PixelAddress(0, y);
            for (int x = 0; x < width; ++x, out += step)
                out[0] = in[x];
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

int LoadTextureImage(std::shared_ptr<Image<unsigned char>>& result, QString const& path)
{
    try
    {
        QImage picture;
        if (!picture.load(path))
            return -1;
        if (picture.isNull() || picture.sizeInBytes() <= 0)
            return -1;

        bool const grey = picture.isGrayscale();
        bool const alpha = picture.hasAlphaChannel();
        PixelOrganization const organization(grey ? ColorSpace::Gray : ColorSpace::RGB, grey ? 1 : 3, alpha,
                                             /*straightAlpha=*/true, /*alphaLast=*/true);
        result = std::make_shared<Image<unsigned char>>(organization,
                                                        IntRect(0, 0, picture.width(), picture.height()));
        return FillFromPicture(*result, picture) ? 0 : -1;
    }
    catch (std::exception const&)
    {
        // Out of memory for the picture or the image: a failure like any other.
        return -1;
    }
}
