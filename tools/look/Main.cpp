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

#include "imaging/core/JzImageBuffer.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/MediumFactory.h"
#include "tests/support/MediumHarness.h"
#include "tools/look/LookRender.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    QString error;
    if (!Parse(app.arguments(), o, error))
        return Fail(error);

    PixelOrganization org;
    std::shared_ptr<JzImageBuffer> source = look::LoadPicture(o.input, org, error);
    if (!source)
        return Fail(error);
    source = look::ToDepth(source, org, o.depth == 16 ? 2 : 1);
    if (o.longSide > 0)
    {
        source = look::Resample(source, org, o.longSide);
        if (!source)
            return Fail(QStringLiteral("cannot resample the picture"));
    }

    if (!look::RegisterMedia() || !IsMediumRegistered(o.medium))
        return Fail(QStringLiteral("the medium is not registered"));
    look::Render render;
    render.source = source;
    render.organization = org;
    render.parameters = harness::DefaultParameters(o.medium);
    if (o.seed >= 0)
        SetParameter(render.parameters, ParamId::RndS, o.seed);
    for (auto const& s : o.settings)
        SetParameter(render.parameters, s.first, s.second);
    render.tasks = o.tasks > 0 ? o.tasks : QThread::idealThreadCount();
    render.memoryMiB = static_cast<std::uint64_t>(o.memoryMiB);

    int const code = render.Run();
    if (code != 0)
        return Fail(QStringLiteral("the render failed (%1)").arg(code));

    IntRect rect = o.crop.IsEmpty() ? render.output->bounds : o.crop;
    rect.Intersect(render.output->bounds);
    if (rect.IsEmpty())
        return Fail(QStringLiteral("the crop lies outside the picture"));
    if (!look::ToPicture(*render.output, org, rect).save(o.output, "PNG"))
        return Fail(QStringLiteral("cannot write %1").arg(o.output));
    std::printf("%s: %d x %d, %d-bit, %d tasks, %d blocks, %lld ms\n", o.output.toLocal8Bit().constData(),
                source->Width(), source->Height(), o.depth, render.tasks, render.blocks,
                static_cast<long long>(render.milliseconds));
    return 0;
}
