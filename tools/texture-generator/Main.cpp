// Writes the brush and paper textures that the renderers load, or a contact sheet of them.
//
//   texture-generator --output <data folder> [--stamp <file>] [--jobs <n>]
//   texture-generator --contact-sheet <file.png> [--only <family or file prefix>] [--thumbnail <side>]
//                     [--zoom <n>] [--jobs <n>]
//   texture-generator --list
//
// The pictures depend only on the table and the recipes, never on the number of jobs.

#include "tools/texture-generator/ContactSheet.h"
#include "tools/texture-generator/TextureTable.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using texgen::TextureSpec;

// Returns 2, so a bad command line can be told apart from the 1 that the failure paths return. The
// callers end with "return Usage()".
int Usage()
{
    std::fprintf(stderr, "usage: texture-generator --output <data folder> [--stamp <file>] [--jobs <n>]\n"
                         "       texture-generator --contact-sheet <file.png> [--only <family>] [--thumbnail "
                         "<side>] [--zoom <n>]\n"
                         "                         [--jobs <n>]\n"
                         "       texture-generator --list\n");
    return 2;
}

// Runs work(i) for every i in [0, count) on `jobs` threads. Each index is one texture, drawn
// whole by one thread, so the result does not depend on the thread count.
template <class Work> void ForEachParallel(size_t count, unsigned jobs, Work work)
{
    // The only state the workers share: each increment hands out one index, so no two threads draw
    // the same texture.
    std::atomic<size_t> next{0};
    auto worker = [&]
    {
        // Every worker takes one index past the end before it stops. With count 3 and 2 jobs, 0, 1
        // and 2 are drawn, and 3 and 4 end the two loops.
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works too: 4 jobs start 3 threads, 1 job starts none.
    for (unsigned t = 1; t < jobs; ++t)
        threads.emplace_back(worker);
    worker();
    // The workers hold references to the counter and to work, so they must all end before this
    // function returns.
    for (std::thread& t : threads)
        t.join();
}

// QSaveFile writes to a temporary file and puts it in place of path on commit, so a failed save
// leaves an earlier picture as it was. error must not be null and is set only when the result is
// false.
bool SaveAtomically(QImage const& image, QString const& path, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
    {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!image.save(&file, "PNG"))
    {
        file.cancelWriting();
        *error = QStringLiteral("cannot encode %1").arg(path);
        return false;
    }
    if (!file.commit())
    {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

int WriteAll(QString const& output, QString const& stamp, unsigned jobs)
{
    auto const& table = texgen::TextureTable();
    // Both folders are made before any thread starts, since the workers open their files without
    // creating folders. mkpath also succeeds when the folder already exists.
    for (auto kind : {texgen::TextureKind::Brush, texgen::TextureKind::Paper})
    {
        QString const folder = output + QLatin1Char('/') + texgen::FolderName(kind);
        if (!QDir().mkpath(folder))
        {
            std::fprintf(stderr, "texture-generator: cannot create %s\n", qPrintable(folder));
            return 1;
        }
    }
    std::mutex mutex;
    std::vector<QString> errors;
    // A texture that fails does not stop the others, so one run reports every failure. Their order
    // depends on the threads' timing.
    ForEachParallel(table.size(), jobs,
                    [&](size_t i)
                    {
                        TextureSpec const& spec = table[i];
                        QString const path = output + QLatin1Char('/') + texgen::FolderName(spec.kind) +
                                             QLatin1Char('/') + QString::fromStdString(spec.file);
                        // Each index has its own message, so the lock is needed only to append it
                        // to the shared list, not while drawing or saving.
                        QString error;
                        if (!SaveAtomically(texgen::RenderTexture(spec), path, &error))
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            errors.push_back(error);
                        }
                    });
    for (QString const& e : errors)
        std::fprintf(stderr, "texture-generator: %s\n", qPrintable(e));
    if (!errors.empty())
        return 1;
    // The stamp comes last: it is written only once every texture has been saved, and an earlier
    // failure leaves an existing stamp untouched.
    if (!stamp.isEmpty())
    {
        QSaveFile file(stamp);
        QByteArray text = QByteArray::number(static_cast<qulonglong>(table.size())) + " textures\n";
        // The order matters: commit is reached only after the whole text was accepted, otherwise
        // the temporary file is dropped.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        {
            std::fprintf(stderr, "texture-generator: cannot write %s\n", qPrintable(stamp));
            return 1;
        }
    }
    return 0;
}

int WriteContactSheet(int argc, char** argv, QString const& path, std::string const& only, int thumbnail,
                      int zoom, unsigned jobs)
{
    // The labels need fonts, hence an application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt reads the platform variable while this object is constructed, so it has to be set above.
    // A value the user has set is kept.
    QGuiApplication app(argc, argv);
    std::vector<TextureSpec const*> specs;
    // The family must match in full, the file name only from its start. "Pencil" takes the family
    // Pencil, but ColorPencil only where a file name begins with "Pencil".
    for (TextureSpec const& spec : texgen::TextureTable())
        if (only.empty() || spec.family == only || spec.file.rfind(only, 0) == 0)
            specs.push_back(&spec);
    if (specs.empty())
    {
        std::fprintf(stderr, "texture-generator: no texture matches \"%s\"\n", only.c_str());
        return 1;
    }
    // Sized up front so that each thread assigns its own element without a lock. images[i] must
    // stay the picture of specs[i], because the sheet pairs them by index.
    std::vector<QImage> images(specs.size());
    ForEachParallel(specs.size(), jobs, [&](size_t i) { images[i] = texgen::RenderTexture(*specs[i]); });
    QString error;
    if (!SaveAtomically(texgen::MakeContactSheet(specs, images, thumbnail, zoom), path, &error))
    {
        std::fprintf(stderr, "texture-generator: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

} // namespace

// Options are all parsed before anything runs. --list wins over --contact-sheet, which wins over
// --output; a repeated option keeps its last value.
int main(int argc, char** argv)
{
    QString output;
    QString stamp;
    QString sheet;
    std::string only;
    bool list = false;
    int thumbnail = 128;
    int zoom = 1;
    // hardware_concurrency may return 0 when the count is unknown.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i)
    {
        // Returns the argument after a matching option and moves i onto it, so the loop's own step
        // passes both: "--zoom" at 1 and "4" at 2 continue at 3. An option without its value gives
        // null, matches no later branch and ends in the usage text.
        auto value = [&](char const* name) -> char const*
        {
            if (std::strcmp(argv[i], name) != 0)
                return nullptr;
            if (i + 1 >= argc)
                return nullptr;
            return argv[++i];
        };
        if (char const* v = value("--output"))
        {
            output = QString::fromLocal8Bit(v);
        }
        else if (char const* v = value("--stamp"))
        {
            stamp = QString::fromLocal8Bit(v);
        }
        else if (char const* v = value("--contact-sheet"))
        {
            sheet = QString::fromLocal8Bit(v);
        }
        else if (char const* v = value("--only"))
        {
            only = v;
        }
        else if (char const* v = value("--thumbnail"))
        {
            // atoi turns text without a leading number into 0, which the range check rejects; the
            // same holds for --zoom and --jobs.
            thumbnail = std::atoi(v);
            if (thumbnail < 16 || thumbnail > 1024)
                return Usage();
        }
        else if (char const* v = value("--zoom"))
        {
            zoom = std::atoi(v);
            if (zoom < 1 || zoom > 64)
                return Usage();
        }
        else if (char const* v = value("--jobs"))
        {
            int const n = std::atoi(v);
            if (n <= 0)
                return Usage();
            jobs = static_cast<unsigned>(n);
        }
        else if (std::strcmp(argv[i], "--list") == 0)
        {
            list = true;
        }
        else
        {
            return Usage();
        }
    }
    if (list)
    {
        for (TextureSpec const& spec : texgen::TextureTable())
            std::printf("%s/%s\n", qPrintable(texgen::FolderName(spec.kind)), spec.file.c_str());
        return 0;
    }
    if (!sheet.isEmpty())
        return WriteContactSheet(argc, argv, sheet, only, thumbnail, zoom, jobs);
    if (!output.isEmpty())
        return WriteAll(output, stamp, jobs);
    return Usage();
}
