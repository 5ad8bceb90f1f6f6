// factory-settings: writes the factory settings tree, or draws a contact sheet of it.
//
//   factory-settings --output DIR [--stamp FILE]
//   factory-settings --contact-sheet SHEET.png --photo IMAGE [--medium WORD] [--presets]
//                    [--long-side N] [--cell N] [--tasks N]
//
// The first form is what the build runs (data/CMakeLists.txt): the complete settings go to
// DIR/Brushfold/, each preset group's presets to DIR/<group>/; the stamp is touched afterwards.
// The second renders every complete setting on the photograph, reduced to N pixels on its longer
// side (480), one row per medium, with --presets also every group preset over the neutral
// setting. Renders read the build's textures (BRUSHFOLD_APP_DATA overrides the data folder).

#include "render/filter/Brushfold.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "tools/factory-settings/ContactSheet.h"
#include "tools/factory-settings/FactoryTree.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>
#include <cstring>

namespace
{

int Usage()
{
    std::fprintf(stderr, "usage: factory-settings --output DIR [--stamp FILE]\n"
                         "       factory-settings --contact-sheet SHEET.png --photo IMAGE [--medium WORD] "
                         "[--presets] [--long-side N] [--cell N] [--tasks N]\n");
    return 2;
}

int Fail(QString const& message)
{
    std::fprintf(stderr, "factory-settings: %s\n", qPrintable(message));
    return 1;
}

int WriteAll(QString const& output, QString const& stamp)
{
    CreateBrushfoldFilter(0); // registers the product's parameters
    QVector<factory::TreeFile> files;
    QString error;
    if (!factory::BuildTree(ParameterRegistry::Instance(), files, error) ||
        !factory::WriteTree(output, files, error))
        return Fail(error);
    if (!stamp.isEmpty())
    {
        QSaveFile file(stamp);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(files.size()) + '\n') < 0 ||
            !file.commit())
            return Fail(QStringLiteral("cannot write %1").arg(stamp));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QString output;
    QString stamp;
    QString sheet;
    factory::ContactSheetOptions options;
    for (int i = 1; i < argc; ++i)
    {
        auto value = [&](char const* name) -> char const*
        {
            if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc)
                return nullptr;
            return argv[++i];
        };
        auto number = [](char const* text, int low, int high, int& out)
        {
            bool ok = false;
            int const n = QString::fromLocal8Bit(text).toInt(&ok);
            if (!ok || n < low || n > high)
                return false;
            out = n;
            return true;
        };
        if (char const* v = value("--output"))
            output = QString::fromLocal8Bit(v);
        else if (char const* v = value("--stamp"))
            stamp = QString::fromLocal8Bit(v);
        else if (char const* v = value("--contact-sheet"))
            sheet = QString::fromLocal8Bit(v);
        else if (char const* v = value("--photo"))
            options.photo = QString::fromLocal8Bit(v);
        else if (char const* v = value("--medium"))
            options.medium = QString::fromLocal8Bit(v);
        else if (std::strcmp(argv[i], "--presets") == 0)
            options.presets = true;
        else if (char const* v = value("--long-side"))
        {
            if (!number(v, 16, 4000, options.longSide))
                return Usage();
        }
        else if (char const* v = value("--cell"))
        {
            if (!number(v, 32, 2000, options.cellSize))
                return Usage();
        }
        else if (char const* v = value("--tasks"))
        {
            if (!number(v, 1, 64, options.tasks))
                return Usage();
        }
        else
            return Usage();
    }
    if (!output.isEmpty() && sheet.isEmpty())
        return WriteAll(output, stamp);
    if (sheet.isEmpty() || options.photo.isEmpty() || !output.isEmpty())
        return Usage();

    // The labels need fonts, hence an application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!options.medium.isEmpty())
    {
        bool known = false;
        for (int medium : ProductMediumIds())
            known = known || factory::MediumWord(medium) == options.medium;
        if (!known)
            return Fail(QStringLiteral("no medium \"%1\"").arg(options.medium));
    }
    QString error;
    QStringList notes;
    QImage const picture = factory::MakeContactSheet(options, error, notes);
    if (picture.isNull())
        return Fail(error);
    for (QString const& note : notes)
        std::printf("%s\n", qPrintable(note));
    QSaveFile file(sheet);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit())
        return Fail(QStringLiteral("cannot write %1").arg(sheet));
    return 0;
}
