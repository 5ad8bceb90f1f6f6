// Runs brushfold-screenshot offscreen on a small photograph and looks at the picture it writes:
// the window's size, and a preview that shows a painting of the photograph, neither a uniform
// area nor the photograph itself.

#include "tests/app/AppTestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{

// One run of the tool as Shoot leaves it. The defaults describe a run that never started, so a
// failed start needs no error path of its own.
struct ShotRun
{
    bool finished = false;
    // Also -1 after a crash or a kill, which keeps such a run apart from the codes 0, 1 and 2 that
    // the tests expect.
    int exitCode = -1;
    QString err;
    /// "key: value" lines of the tool's output.
    QMap<QString, QString> report;
};

/// The mean absolute difference per sample between the window's area and the same area of the
/// photograph placed at the area's corner.
double MeanDifference(QImage const& shot, QRect const& area, QImage const& photo, QPoint photoCorner)
{
    double sum = 0.0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
        {
            QRgb const a = shot.pixel(area.x() + x, area.y() + y);
            QRgb const b = photo.pixel(photoCorner.x() + x, photoCorner.y() + y);
            sum +=
                std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    // Three samples a pixel, alpha left out: a single pixel that is off by 10, 20 and 30 gives 60
    // / 3 = 20. An empty area would divide zero by zero, so the tests assert the image's size
    // before they come here.
    return sum / (3.0 * area.width() * area.height());
}

/// The standard deviation of the grey values of an area.
double GreySpread(QImage const& shot, QRect const& area)
{
    // One pass is enough, as the variance is the mean of the squares less the square of the mean.
    // Greys 100 and 140 give sum 240 and squares 29600, so 14800 - 120 * 120 = 400 and a spread of
    // 20.
    double sum = 0.0;
    double squares = 0.0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
        {
            double const grey = qGray(shot.pixel(x, y));
            sum += grey;
            squares += grey * grey;
        }
    double const n = static_cast<double>(area.width()) * area.height();
    double const mean = sum / n;
    // For a uniform area rounding can leave the difference a hair below zero, and the root of that
    // would be NaN.
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

// Reads a rectangle reported as "x y width height". A key the tool did not report splits into a
// single part and gives a null rectangle, which the callers' checks on emptiness or size turn into
// a failure.
QRect RectOf(ShotRun const& run, QString const& key)
{
    QStringList const parts = run.report.value(key).split(QLatin1Char(' '));
    if (parts.size() != 4)
        return QRect();
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

// The tool runs as a process of its own, so the tests judge it by its exit code, its two output
// streams and the file it writes.
class ScreenshotToolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps referring to argc and argv for as long as it
        // lives, which is beyond this function.
        static int argc = 1;
        static char name[] = "screenshot-tool-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        photoPath = folder.filePath(QStringLiteral("photo.jpg"));
        apptest::WritePicture(photoPath, kPhotoWidth, kPhotoHeight, 8, true);
        // Loaded back from the file, so that the comparison starts from the pixels the file holds
        // and not from those that were drawn.
        ASSERT_TRUE(photo.load(photoPath));
        photo = photo.convertToFormat(QImage::Format_RGB32);
    }

    ShotRun Shoot(QStringList const& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With the display variables gone and the offscreen platform forced, the run does not
        // depend on the desktop of the machine.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        // Has to come before start(): a process takes its environment when it is launched.
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(BRUSHFOLD_SCREENSHOT_PROGRAM), arguments);
        ShotRun run;
        if (!process.waitForStarted(10000))
            return run;
        run.finished = process.waitForFinished(300000);
        if (!run.finished)
        {
            // The second wait lets the killed process end before its exit status and the output it
            // left are read.
            process.kill();
            process.waitForFinished(5000);
        }
        // exitCode() means something only after a normal exit.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        for (QString const& line :
             QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n')))
        {
            // "window: 1100 700" has its separator at 6, so the key is "window" and the value
            // starts at 8. Lines without a separator, or with nothing before it, are passed over;
            // a repeated key keeps its last value.
            int const colon = line.indexOf(QStringLiteral(": "));
            if (colon > 0)
                run.report.insert(line.left(colon), line.mid(colon + 2));
        }
        return run;
    }

    /// A shot that must succeed: the picture as RGB32, null when the run failed (recorded).
    QImage ShootPicture(QStringList const& arguments, QString const& output, ShotRun& run)
    {
        // The photograph and the output follow the options. They are appended to a copy, and the
        // caller's list stays as it was.
        run = Shoot(QStringList(arguments) << photoPath << output);
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The
        // caller has to check the picture for null.
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QImage const shot(output);
        return shot.isNull() ? shot : shot.convertToFormat(QImage::Format_RGB32);
    }

    static constexpr int kPhotoWidth = 240;
    static constexpr int kPhotoHeight = 180;
    // A new folder for each test, removed with the fixture, so no picture of another test can be
    // taken for this one's.
    QTemporaryDir folder;
    QString photoPath;
    QImage photo;
};

TEST_F(ScreenshotToolTest, AShotShowsThePaintedPhotographInAWindowOfTheAskedSize)
{
    ShotRun run;
    QImage const shot =
        ShootPicture({QStringLiteral("--medium"), QStringLiteral("Oil Paint"), QStringLiteral("--size"),
                      QStringLiteral("1100x700"), QStringLiteral("--tasks"), QStringLiteral("2")},
                     folder.filePath(QStringLiteral("oil.png")), run);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1100, 700));
    EXPECT_EQ(run.report.value(QStringLiteral("window")), QStringLiteral("1100 700"));
    EXPECT_EQ(run.report.value(QStringLiteral("medium")), QStringLiteral("Oil Paint"));

    // A photograph smaller than the preview is shown whole at 1:1, inside the preview.
    QRect const preview = RectOf(run, QStringLiteral("preview"));
    QRect const image = RectOf(run, QStringLiteral("image"));
    ASSERT_FALSE(preview.isEmpty());
    EXPECT_TRUE(preview.contains(image));
    // MeanDifference walks the whole area in both pictures, so an area larger than the photograph
    // would read beyond its edge.
    ASSERT_EQ(image.size(), QSize(kPhotoWidth, kPhotoHeight));
    EXPECT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(preview));

    // Both measures are needed: a flat grey area would differ from the photograph too, and the
    // spread alone would not tell a painting from the photograph.
    EXPECT_GT(GreySpread(shot, image), 20.0) << "the preview is (nearly) uniform";
    // The unprocessed photograph differs by under 2 (the split view's test); oil paint on this
    // smooth picture by about 10.
    EXPECT_GT(MeanDifference(shot, image, photo, QPoint(0, 0)), 5.0) << "the preview shows the photograph";
}

TEST_F(ScreenshotToolTest, TheSplitViewShowsThePhotographBesideThePainting)
{
    // "vertical": the left half unprocessed.
    ShotRun run;
    QImage const shot =
        ShootPicture({QStringLiteral("--medium"), QStringLiteral("pen-ink"), QStringLiteral("--split"),
                      QStringLiteral("vertical"), QStringLiteral("--size"), QStringLiteral("1100x700"),
                      QStringLiteral("--tasks"), QStringLiteral("2")},
                     folder.filePath(QStringLiteral("split.png")), run);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1100, 700));
    EXPECT_EQ(run.report.value(QStringLiteral("split")), QStringLiteral("2"));
    QRect const image = RectOf(run, QStringLiteral("image"));
    ASSERT_EQ(image.size(), QSize(kPhotoWidth, kPhotoHeight));

    // Two pixels clear of the dividing line on either side.
    int const half = kPhotoWidth / 2;
    // With half = 120 the left area covers the photograph's columns 0 to 117 and the right one 122
    // to 239; columns 118 to 121 are left out.
    QRect const left(image.x(), image.y(), half - 2, image.height());
    QRect const right(image.x() + half + 2, image.y(), kPhotoWidth - half - 2, image.height());
    EXPECT_LT(MeanDifference(shot, left, photo, QPoint(0, 0)), 2.0)
        << "the unprocessed half is not the photograph";
    // The photograph's corner moves along with the area, to column 122. Compared from column 0,
    // even an unpainted half would differ, and the check would prove nothing.
    EXPECT_GT(MeanDifference(shot, right, photo, QPoint(half + 2, 0)), 8.0)
        << "the painted half is the photograph";
}

TEST_F(ScreenshotToolTest, WhatCannotBeShotEndsWithAReason)
{
    struct Case
    {
        char const* name;
        QStringList arguments;
        int exitCode;
        // A part of the error text, found anywhere in it, so that paths and other details around
        // it may vary.
        char const* reason;
    };
    // Shared by all the cases: a file written by one of them would make the later ones fail as
    // well.
    QString const output = folder.filePath(QStringLiteral("never.png"));
    QString const notAPicture = folder.filePath(QStringLiteral("text.jpg"));
    {
        // The inner block closes the file, and so writes it out, before the tool reads it. As it
        // exists, it gets past the "is no file" check and fails at loading.
        QFile text(notAPicture);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
    }
    Case const cases[] = {
        {"no output named", {photoPath}, 2, "Give a photograph and the PNG to write."},
        {"an unknown medium",
         {QStringLiteral("--medium"), QStringLiteral("Fresco"), photoPath, output},
         2,
         "'Fresco' is none of the ten media."},
        {"a missing photograph", {folder.filePath(QStringLiteral("none.jpg")), output}, 2, "is no file."},
        {"a photograph the program cannot read", {notAPicture, output}, 1, "Unable to load"},
        {"a factory setting that does not exist",
         {QStringLiteral("--setting"), QStringLiteral("Nowhere/Nothing"), photoPath, output},
         1,
         "There is no factory setting 'Nothing' in category 'Nowhere'."},
        {"a zoom the window does not offer",
         {QStringLiteral("--zoom"), QStringLiteral("5:7"), photoPath, output},
         1,
         "The zoom '5:7' is none of"},
        {"a window smaller than its smallest size",
         {QStringLiteral("--size"), QStringLiteral("800x600"), photoPath, output},
         1,
         "not the 800x600 asked for"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShotRun const run = Shoot(c.arguments);
        // Stops the whole table at a run that hangs, as each further one could take five minutes
        // more.
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(output));
    }
}

} // namespace
