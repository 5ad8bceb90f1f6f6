#pragma once

// The benchmarks' photograph in the standalone adapter: the first of the shared sample photographs
// (or BRUSHFOLD_PREVIEW_PHOTO, or a synthetic one when neither is there) scaled to BenchPhoto() and
// opened as the current image of a filter facade, once its image pyramid is built.

#include "app/host/StandaloneHostAdapter.h"
#include "bench/BenchSize.h"
#include "render/filter/GeneralFilter.h"
#include "tests/support/SyntheticPhotos.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

namespace benchphoto
{

/// The photograph scaled to the benchmark's size, written once as a JPEG file for the adapter.
inline QString BenchPhotoFile()
{
    static QTemporaryDir folder;
    static QString path;
    if (!path.isEmpty())
        return path;
    IntRect const size = BenchPhoto();
    QString source = qEnvironmentVariable("BRUSHFOLD_PREVIEW_PHOTO");
    if (source.isEmpty())
        source = QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                 QStringLiteral("/../../shared/photos/coffee.jpg");
    QImage photo(source);
    if (photo.isNull())
    {
        auto const synthetic = harness::MakePhoto8(size.Width(), size.Height());
        photo = QImage(synthetic->data, synthetic->Width(), synthetic->Height(), synthetic->rowBytes,
                       synthetic->channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
                    .copy();
    }
    photo = photo.convertToFormat(QImage::Format_RGB888)
                .scaled(size.Width(), size.Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    path = folder.path() + QStringLiteral("/photo.jpg");
    if (!photo.save(path, "JPEG", 95))
        path.clear();
    return path;
}

/// Serves events until done() holds or ten minutes pass.
template <class Done> bool ServeUntil(Done const& done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done())
    {
        if (limit.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

/// The photograph opened in the standalone adapter (or one derived from it), the current image of
/// a new filter facade.
template <class Adapter = StandaloneHostAdapter> struct StandalonePhoto
{
    Adapter adapter;
    IGeneralFilter* facade = nullptr;

    bool Open()
    {
        QString const path = BenchPhotoFile();
        if (path.isEmpty())
            return false;
        facade = CreateGeneralFilter(&adapter, 0);
        if (!facade)
            return false;
        bool pyramidDone = false;
        QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, [&] { pyramidDone = true; });
        adapter.AddFiles({path});
        if (adapter.GetImageIDs().isEmpty() || !adapter.SelectImage(adapter.GetImageIDs().front(), true))
            return false;
        return ServeUntil([&] { return pyramidDone; });
    }
    ~StandalonePhoto()
    {
        if (facade)
            DestroyGeneralFilter(facade);
    }
};

} // namespace benchphoto
