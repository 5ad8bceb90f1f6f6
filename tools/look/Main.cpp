// brushfold-look: renders a picture with one medium through the full-resolution render and
// writes the result as PNG, so that a person can look at what a medium makes of a photograph.
//
//   brushfold-look INPUT OUTPUT.png [--medium FiOP] [--depth 8|16] [--seed N] [--long-side N]
//                  [--tasks N] [--memory MiB] [--set ID=INT ...] [--crop X,Y,W,H]
//
// INPUT is JPEG, PNG or TIFF (8 or 16 bits). --long-side resamples the picture before the
// render so that its longer side has N pixels (larger or smaller), as a photograph of that size
// would be. --tasks pins the tasks per stage (default: one per core), --memory the memory the
// block size follows (default: the machine's), so that renders split differently can be compared
// byte for byte. --crop writes only that rectangle of the rendered picture. The brush and paper
// textures are the program's data folder's (BRUSHFOLD_APP_DATA overrides it).

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "render/files/ImageIO.h"
#include "render/final/FinalRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{

struct Options
{
    QString input;
    QString output;
    int medium = ParamId::FiOP;
    int depth = 8;
    int seed = -1;
    int longSide = 0;
    int tasks = 0;
    int memoryMiB = 0;
    QList<QPair<int, int>> settings;
    IntRect crop;
};

int Fail(QString const& message)
{
    std::fprintf(stderr, "brushfold-look: %s\n", message.toLocal8Bit().constData());
    return 1;
}

bool ParseId(QString const& text, int& id)
{
    if (text.size() != 4)
        return false;
    char chars[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        chars[i] = text[i].toLatin1();
    id = FourCharId(chars);
    return true;
}

bool Parse(QStringList const& args, Options& o, QString& error)
{
    QStringList positional;
    for (int i = 1; i < args.size(); ++i)
    {
        QString const& a = args[i];
        auto value = [&](QString& out)
        {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        auto number = [&](int& out)
        {
            QString text;
            bool ok = false;
            if (value(text))
                out = text.toInt(&ok);
            return ok;
        };
        QString text;
        bool ok = true;
        if (a == "--medium")
            ok = value(text) && ParseId(text, o.medium);
        else if (a == "--depth")
            ok = number(o.depth) && (o.depth == 8 || o.depth == 16);
        else if (a == "--seed")
            ok = number(o.seed);
        else if (a == "--long-side")
            ok = number(o.longSide) && o.longSide > 0 && o.longSide <= 30000;
        else if (a == "--tasks")
            ok = number(o.tasks) && o.tasks > 0;
        else if (a == "--memory")
            ok = number(o.memoryMiB) && o.memoryMiB > 0;
        else if (a == "--set")
        {
            int id = 0;
            ok = value(text) && text.size() > 5 && text[4] == '=' && ParseId(text.left(4), id);
            int v = 0;
            if (ok)
                v = text.mid(5).toInt(&ok);
            if (ok)
                o.settings.append({id, v});
        }
        else if (a == "--crop")
        {
            QStringList const parts = value(text) ? text.split(',') : QStringList();
            int c[4] = {0, 0, 0, 0};
            ok = parts.size() == 4;
            for (int k = 0; ok && k < 4; ++k)
                c[k] = parts[k].toInt(&ok);
            ok = ok && c[2] > 0 && c[3] > 0;
            o.crop = IntRect(c[0], c[1], c[0] + c[2], c[1] + c[3]);
        }
        else if (a.startsWith("--"))
            ok = false;
        else
            positional << a;
        if (!ok)
        {
            error = QStringLiteral("bad option %1").arg(a);
            return false;
        }
    }
    if (positional.size() != 2)
    {
        error =
            QStringLiteral("usage: brushfold-look INPUT OUTPUT.png [--medium ID] [--depth 8|16] [--seed N] "
                           "[--long-side N] [--tasks N] [--memory MiB] [--set ID=INT] [--crop X,Y,W,H]");
        return false;
    }
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

/// The picture as RGB or RGBA at its own depth: TIFF through the program's reader, the rest
/// through Qt's.
std::shared_ptr<JzImageBuffer> Load(QString const& path, PixelOrganization& org, QString& error)
{
    QString const suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "tif" || suffix == "tiff")
    {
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
    picture = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    org = PixelOrganization(ColorSpace::RGB, 3, alpha);
    auto buffer = std::make_shared<JzImageBuffer>(IntRect(0, 0, picture.width(), picture.height()), 1,
                                                  org.totalChannels);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(buffer->PixelAddress(0, y), picture.constScanLine(y),
                    static_cast<size_t>(picture.width()) * org.totalChannels);
    return buffer;
}

/// The buffer at the other depth, converted as the imaging core converts.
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
        Image<unsigned short> const from(org, source->bounds, reinterpret_cast<unsigned short*>(source->data),
                                         source->rowBytes);
        Image<unsigned char> to(org, out->bounds, out->data, out->rowBytes);
        JzImageUtils::CopyRegionToByte<unsigned short>(from, to);
    }
    return out;
}

/// The rectangle of the buffer as an 8-bit or 16-bit PNG picture.
QImage ToPicture(JzImageBuffer const& b, PixelOrganization const& org, IntRect const& rect)
{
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
                int const channel = c < 3 ? start + c : alpha;
                if (wide)
                {
                    auto const* s = reinterpret_cast<unsigned short const*>(p);
                    unsigned const v = channel >= 0 ? s[channel] : 32768u;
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    QString error;
    if (!Parse(app.arguments(), o, error))
        return Fail(error);

    PixelOrganization org;
    std::shared_ptr<JzImageBuffer> source = Load(o.input, org, error);
    if (!source)
        return Fail(error);
    int const bytes = o.depth == 16 ? 2 : 1;
    source = ToDepth(source, org, bytes);

    if (o.longSide > 0)
    {
        int const w = source->Width();
        int const h = source->Height();
        double const f = static_cast<double>(o.longSide) / std::max(w, h);
        Vector2<int> const size(std::max(1, static_cast<int>(w * f + 0.5)),
                                std::max(1, static_cast<int>(h * f + 0.5)));
        auto resized =
            std::make_shared<JzImageBuffer>(IntRect(Vector2<int>(0, 0), size), bytes, source->channels);
        FinalRenderer reader;
        reader.sourceBuffer = source;
        reader.pixelOrganization = org;
        if (reader.ReadSourceBlock(*resized, size) != 0)
            return Fail(QStringLiteral("cannot resample the picture"));
        source = resized;
    }

    if (!harness::RegisterMedia() || !IsMediumRegistered(o.medium))
        return Fail(QStringLiteral("the medium is not registered"));
    harness::FinalRender render;
    render.source = source;
    render.organization = org;
    render.parameters = harness::DefaultParameters(o.medium);
    if (o.seed >= 0)
        SetParameter(render.parameters, ParamId::RndS, o.seed);
    for (auto const& s : o.settings)
        SetParameter(render.parameters, s.first, s.second);
    render.threads = o.tasks > 0 ? o.tasks : QThread::idealThreadCount();
    render.memoryMiB = static_cast<std::uint64_t>(o.memoryMiB);

    QElapsedTimer timer;
    timer.start();
    JzResult const result = render.Run();
    qint64 const ms = timer.elapsed();
    if (result.code != 0)
        return Fail(QStringLiteral("the render failed (%1)").arg(result.code));

    IntRect rect = o.crop.IsEmpty() ? render.output->bounds : o.crop;
    rect.Intersect(render.output->bounds);
    if (rect.IsEmpty())
        return Fail(QStringLiteral("the crop lies outside the picture"));
    if (!ToPicture(*render.output, org, rect).save(o.output, "PNG"))
        return Fail(QStringLiteral("cannot write %1").arg(o.output));
    std::printf("%s: %d x %d, %d-bit, %d tasks, %d blocks, %lld ms\n", o.output.toLocal8Bit().constData(),
                source->Width(), source->Height(), o.depth, render.threads, render.BlockCount(),
                static_cast<long long>(ms));
    return 0;
}
