/*
 * Drives LoadHiDpiPixmap through an application object whose pixel ratio each case sets, and tells
 * by the width of the result which file on disk was loaded. main creates that object and publishes
 * it through g_app before the tests run, since they write the ratio there.
 */
#include "imaging/qt/QtConversions.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Stands in for the application object, which offers its ratio by name.
class RatioApplication : public QGuiApplication
{
    Q_OBJECT
public:
    using QGuiApplication::QGuiApplication;
    // Q_INVOKABLE registers the method with the meta-object system, which is what makes a call by
    // name possible.
    Q_INVOKABLE float GetDevicePixelRatio() const { return ratio; }
    float ratio = 1.0f;
};

RatioApplication* g_app = nullptr;

void WriteImage(const QString& path, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    ASSERT_TRUE(image.save(path, "PNG"));
}

struct Case
{
    const char* description;
    float ratio;
    QString requested;
    int expectedWidth; // tells which file was loaded
    qreal expectedRatio;
};

TEST(LoadHiDpiPixmapTest, PicksTheDoubleResolutionVariantOnlyWhenItApplies)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + '/';
    WriteImage(d + "icon.png", 10);
    WriteImage(d + "icon@2x.png", 20);
    WriteImage(d + "a.b.png", 11);
    WriteImage(d + "a@2x.png", 22);
    WriteImage(d + "bare", 12);
    WriteImage(d + "bare@2x", 24);
    WriteImage(d + "only.png", 13);
    WriteImage(d + "big@2x.png", 26);
    // A decoy: a width of 52 would mean the suffix had been added a second time.
    WriteImage(d + "big@2x@2x.png", 52);

    const Case cases[] = {
        {"plain screen loads the named file", 1.0f, "icon.png", 10, 1.0},
        {"dense screen loads the @2x file", 2.0f, "icon.png", 20, 2.0},
        {"middle part of a dotted name is dropped", 2.0f, "a.b.png", 22, 2.0},
        {"a file without suffix gets no dot", 2.0f, "bare", 24, 2.0},
        {"no @2x file falls back to the named one", 2.0f, "only.png", 13, 1.0},
        {"a name already ending in @2x is kept", 2.0f, "big@2x.png", 26, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        g_app->ratio = c.ratio;
        const QPixmap pixmap = LoadHiDpiPixmap(d + c.requested);
        EXPECT_EQ(pixmap.width(), c.expectedWidth);
        EXPECT_EQ(pixmap.devicePixelRatio(), c.expectedRatio);
    }
    g_app->ratio = 1.0f;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, whose constructor picks the platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    RatioApplication app(argc, argv);
    g_app = &app;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "hidpi_test.moc"
