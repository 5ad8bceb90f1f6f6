#pragma once

// The preview widgets' tests (whose main is the controls' tests' one: a widget application,
// offscreen, with private preferences): the preview engine's fake host, pipeline and services,
// and a plain view that shows a scene at a known viewport size so that the painted pixels can
// be probed.

#include "tests/support/TestApplication.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/preview/PreviewFakes.h"

#include <QApplication>
#include <QGraphicsView>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace scenetest
{

using controltest::ClearPreferences;

/// Tests that hold several tasks waiting at once need that many pool threads, whatever the
/// machine's core count.
inline void EnsurePoolThreads()
{
    if (QThreadPool::globalInstance()->maxThreadCount() < 8)
        QThreadPool::globalInstance()->setMaxThreadCount(8);
}

/// The preview fakes' host with one current image (or none) and a document name.
class SceneHost : public previewtest::PreviewHost
{
public:
    int imageCount = 1;
    int currentId = 7;
    QString name;
    int GetImageCount() override { return imageCount; }
    int GetCurrentImageID() override { return currentId; }
    QString GetCurrentImageName() override { return name; }
};

/// A frameless view without scroll bars whose viewport is exactly width x height.
inline void ShapeView(QGraphicsView& view, int width, int height)
{
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(width, height);
    view.show();
    QCoreApplication::processEvents();
}

/// What the viewport shows now.
inline QImage Grab(QGraphicsView& view)
{
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor At(QImage const& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

} // namespace scenetest
