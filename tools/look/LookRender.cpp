/*
 * Reads a picture file into an interleaved pixel buffer, renders it at full resolution and
 * converts the result back into a QImage. A caller loads first, may then change depth and size,
 * fills a Render, calls Run and passes its output to ToPicture. The PixelOrganization that
 * LoadPicture sets has to travel with the buffer through the later steps, because the buffer
 * itself knows its channel count but not which channel is alpha.
 */
#include "tools/look/LookRender.h"

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "render/files/ImageIO.h"
#include "render/final/FinalRenderer.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace look
{

std::shared_ptr<JzImageBuffer> LoadPicture(QString const& path, PixelOrganization& org, QString& error)
{
    QString const suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "tif" || suffix == "tiff")
    {
        // The reader reports failure by throwing; the exception is turned into error text here, so
        // callers deal with a null result alone.
        try
        {
            ImageIO io;
            io.Load(path);
            org = PixelOrganization(ColorSpace::RGB, 3, false);
            return io.GetSourceBuffer();
        }
        catch (std::exception const& e)
        {
            error = QString::fromUtf8(e.what());
            return nullptr;
        }
    }
    QImage picture(path);
    if (picture.isNull())
    {
        error = QStringLiteral("cannot read %1").arg(path);
        return nullptr;
    }
    bool const alpha = picture.hasAlphaChannel();
    // Both target formats store one byte per channel in the order R, G, B and, with alpha, A,
    // which lets whole rows be copied below without touching single pixels.
    picture = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    org = PixelOrganization(ColorSpace::RGB, 3, alpha);
    auto buffer = std::make_shared<JzImageBuffer>(IntRect(0, 0, picture.width(), picture.height()), 1,
                                                  org.totalChannels);
    // Rows are copied one at a time because QImage pads its scan lines to four bytes: a row of 5
    // RGB pixels holds 15 bytes but occupies 16.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(buffer->PixelAddress(0, y), picture.constScanLine(y),
                    static_cast<size_t>(picture.width()) * org.totalChannels);
    return buffer;
}

std::shared_ptr<JzImageBuffer> ToDepth(std::shared_ptr<JzImageBuffer> const& source,
                                       PixelOrganization const& org, int bytesPerChannel)
{
    if (source->bytesPerChannel == bytesPerChannel)
        return source;
    auto out = std::make_shared<JzImageBuffer>(source->bounds, bytesPerChannel, source->channels);
    if (bytesPerChannel == 2)
    {
        Image<unsigned char> const from(org, source->bounds, source->data, source->rowBytes);
        Image<unsigned short> to(org, out->bounds, reinterpret_cast<unsigned short*>(out->data),
                                 out->rowBytes);
        JzImageUtils::CopyFromByteImage<unsigned short>(from, to);
    }
    else
    {
        // The source is read as 16-bit here whatever it holds, so this branch relies on 1 and 2
        // being the only depths in use.
        Image<unsigned short> const from(org, source->bounds, reinterpret_cast<unsigned short*>(source->data),
                                         source->rowBytes);
        Image<unsigned char> to(org, out->bounds, out->data, out->rowBytes);
        JzImageUtils::CopyRegionToByte<unsigned short>(from, to);
    }
    return out;
}

std::shared_ptr<JzImageBuffer> Resample(std::shared_ptr<JzImageBuffer> const& source,
                                        PixelOrganization const& org, int longSide)
{
    int const w = source->Width();
    int const h = source->Height();
    // With 6000 x 4000 and a long side of 1500, f is 0.25 and the size 1500 x 1000. The lower
    // limit of 1 matters for thin strips: 10000 x 3 brought to 1000 gives 0.3 + 0.5, which
    // truncates to 0.
    double const f = static_cast<double>(longSide) / std::max(w, h);
    Vector2<int> const size(std::max(1, static_cast<int>(w * f + 0.5)),
                            std::max(1, static_cast<int>(h * f + 0.5)));
    auto resized = std::make_shared<JzImageBuffer>(IntRect(Vector2<int>(0, 0), size), source->bytesPerChannel,
                                                   source->channels);
    // No render is run: the renderer serves as a reader that fills the buffer from the source
    // scaled to the given size.
    FinalRenderer reader;
    reader.sourceBuffer = source;
    reader.pixelOrganization = org;
    if (reader.ReadSourceBlock(*resized, size) != 0)
        return nullptr;
    return resized;
}

bool RegisterMedia()
{
    return harness::RegisterMedia();
}

int Render::Run()
{
    harness::FinalRender render;
    render.source = source;
    render.organization = organization;
    render.parameters = parameters;
    render.threads = tasks;
    render.memoryMiB = memoryMiB;
    QElapsedTimer timer;
    timer.start();
    JzResult const result = render.Run();
    milliseconds = timer.elapsed();
    // Output and block count are taken over even when the render failed, so callers must check the
    // returned code before using them.
    output = render.output;
    blocks = render.BlockCount();
    return result.code;
}

QImage ToPicture(JzImageBuffer const& b, PixelOrganization const& org, IntRect const& rect)
{
    // Coordinates are the buffer's own, so rect has to lie within its bounds; nothing is clipped
    // here.
    bool const wide = b.bytesPerChannel == 2;
    QImage picture(rect.Width(), rect.Height(), wide ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    int const alpha = org.hasAlpha ? org.AlphaIndex() : -1;
    int const start = org.ColorStart();
    for (int y = 0; y < rect.Height(); ++y)
    {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < rect.Width(); ++x)
        {
            unsigned char const* p = b.PixelAddress(rect.x0 + x, rect.y0 + y);
            for (int c = 0; c < 4; ++c)
            {
                // A channel of -1 means there is no alpha, and the pixel is then written as fully
                // opaque.
                int const channel = c < 3 ? start + c : alpha;
                if (wide)
                {
                    auto const* s = reinterpret_cast<unsigned short const*>(p);
                    unsigned const v = channel >= 0 ? s[channel] : 32768u;
                    // Full scale is 32768 in the buffer and 65535 in the picture. Adding 16384
                    // rounds: 16384 becomes 32768, and 32768 becomes 65535. The product fits in 32
                    // unsigned bits, but a value above 32768 would not fit the result.
                    reinterpret_cast<quint16*>(line)[x * 4 + c] =
                        static_cast<quint16>((v * 65535u + 16384u) >> 15);
                }
                else
                {
                    line[x * 4 + c] = channel >= 0 ? p[channel] : 255;
                }
            }
        }
    }
    return picture;
}

} // namespace look
