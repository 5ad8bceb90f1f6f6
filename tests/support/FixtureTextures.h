#pragma once

// A program data folder for renders in tests: simple stand-ins for every brush texture the
// textured media load (Paint, Impasto, Pastel, Pointillism, ColorPencil, PencilSketch, Ink,
// Watercolor, Comics) and for
// every paper texture, drawn when the fixture is made into a private temporary folder of the
// build tree. Goldens rendered with them do not change when the shipped textures are re-tuned.
// The fixture points BRUSHFOLD_APP_DATA at its folder while it lives; one file can be removed
// or corrupted and later restored, for tests of a medium whose data is incomplete.

#include "media/toolkit/finishing/PaperTexture.h"
#include "strokes/textures/BrushTextureCatalog.h"
#include "strokes/textures/TextureFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace harness
{

class FixtureTextures
{
public:
    /// Brush fixtures are kSide x kSide grey pictures with alpha, papers kSide x kSide grey.
    static constexpr int kSide = 64;

    /// Draws every texture into a new temporary folder below `parent` (created when missing)
    /// and points BRUSHFOLD_APP_DATA at it. Throws std::runtime_error when a file cannot be
    /// written.
    explicit FixtureTextures(QString const& parent = DefaultParent())
        : previous_(qgetenv("BRUSHFOLD_APP_DATA")),
          hadPrevious_(qEnvironmentVariableIsSet("BRUSHFOLD_APP_DATA"))
    {
        QDir().mkpath(parent);
        folder_ = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/appdata-XXXXXX"));
        if (!folder_->isValid())
            throw std::runtime_error("cannot make the fixture data folder");
        QDir root(folder_->path());
        root.mkpath(TextureFolder::BrushTextures());
        root.mkpath(TextureFolder::PaperTextures());
        for (QString const& file : Files())
            if (!Restore(file))
                throw std::runtime_error(("cannot write " + Path(file)).toStdString());
        qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(folder_->path()));
    }
    ~FixtureTextures()
    {
        if (hadPrevious_)
            qputenv("BRUSHFOLD_APP_DATA", previous_);
        else
            qunsetenv("BRUSHFOLD_APP_DATA");
    }
    FixtureTextures(FixtureTextures const&) = delete;
    FixtureTextures& operator=(FixtureTextures const&) = delete;

    /// Where fixtures go by default: the test output folder of the build tree when the test
    /// target defines one, else the system's temporary folder.
    static QString DefaultParent()
    {
#ifdef BRUSHFOLD_TEST_OUTPUT_DIR
        return QStringLiteral(BRUSHFOLD_TEST_OUTPUT_DIR);
#else
        return QDir::tempPath();
#endif
    }

    /// The program data folder.
    QString Folder() const
    {
        return folder_->path();
    }
    /// The absolute path of a file given as "BrushTextures/<name>" or "PaperTextures/<name>".
    QString Path(QString const& file) const
    {
        return folder_->path() + QLatin1Char('/') + file;
    }

    /// Every brush file of the textured media, once each, as "BrushTextures/<name>".
    static QStringList BrushFiles()
    {
        QStringList files;
        for (BrushTextureTable const* table :
             {&BrushTextureCatalog::Paint(), &BrushTextureCatalog::Impasto(), &BrushTextureCatalog::Pastel(),
              &BrushTextureCatalog::Pointillism(), &BrushTextureCatalog::ColorPencil(),
              &BrushTextureCatalog::PencilSketch(), &BrushTextureCatalog::Ink(),
              &BrushTextureCatalog::Watercolor(), &BrushTextureCatalog::Comics()})
            for (BrushTextureFile const& f : table->files)
            {
                QString const file =
                    TextureFolder::BrushTextures() + QLatin1Char('/') + QLatin1String(f.name);
                if (!files.contains(file))
                    files << file;
            }
        return files;
    }
    /// Every paper file, once each, as "PaperTextures/<name>".
    static QStringList PaperFiles()
    {
        QStringList files;
        for (PaperTextureEntry const& entry : PaperTextureTable())
        {
            if (!entry.file)
                continue;
            QString const file =
                TextureFolder::PaperTextures() + QLatin1Char('/') + QLatin1String(entry.file);
            if (!files.contains(file))
                files << file;
        }
        return files;
    }
    static QStringList Files()
    {
        return BrushFiles() + PaperFiles();
    }

    /// Deletes the file; answers whether it is gone.
    bool Remove(QString const& file) const
    {
        QFile::remove(Path(file));
        return !QFile::exists(Path(file));
    }
    /// Replaces the file by bytes that no picture decoder reads.
    bool Corrupt(QString const& file) const
    {
        QFile out(Path(file));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray const junk("\x89PNG\r\n\x1a\n-- not a picture any more --");
        return out.write(junk) == junk.size();
    }
    /// Draws the file again.
    bool Restore(QString const& file) const
    {
        return Draw(file).save(Path(file), "PNG");
    }

    /// The picture of a fixture file: a soft-edged horizontal dab with grey bristle stripes for
    /// brushes (equal red, green and blue with alpha, which the decoder reads as grey with
    /// alpha), a woven grey pattern for papers. Each name gets its own stripe phase.
    static QImage Draw(QString const& file)
    {
        uint32_t h = 2166136261u;
        for (QChar c : file)
            h = (h ^ c.unicode()) * 16777619u;
        double const phase = (h % 628) / 100.0;
        if (file.startsWith(TextureFolder::PaperTextures()))
        {
            QImage paper(kSide, kSide, QImage::Format_Grayscale8);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                {
                    double const weave = std::sin(x * 0.785398 + phase) * std::sin(y * 0.785398);
                    paper.scanLine(y)[x] = static_cast<uchar>(128 + std::lround(90 * weave));
                }
            return paper;
        }
        QImage brush(kSide, kSide, QImage::Format_ARGB32);
        double const c = (kSide - 1) / 2.0;
        for (int y = 0; y < kSide; ++y)
        {
            auto* row = reinterpret_cast<QRgb*>(brush.scanLine(y));
            for (int x = 0; x < kSide; ++x)
            {
                double const dx = (x - c) / (0.48 * kSide);
                double const dy = (y - c) / (0.30 * kSide);
                double const r = std::sqrt(dx * dx + dy * dy);
                int const alpha = static_cast<int>(std::lround(255 * std::clamp((1.0 - r) * 4.0, 0.0, 1.0)));
                int const grey = static_cast<int>(150 + std::lround(70 * std::sin(y * 1.3 + phase)));
                row[x] = qRgba(grey, grey, grey, alpha);
            }
        }
        return brush;
    }

private:
    std::unique_ptr<QTemporaryDir> folder_;
    QByteArray previous_;
    bool hadPrevious_;
};

} // namespace harness
