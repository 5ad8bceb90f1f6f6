// The settings browser's names and headers: a name gets the whole width of its column and is
// shortened only when it does not fit it, a shortened name sits as centred as a whole one, and a
// category header stands apart from the names in its own font with room above it.

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/settings/SettingsScene.h"

#include <QFontMetrics>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>

namespace
{

QString const kLong = QStringLiteral("An Extremely Long Setting Name That Fits No Column At All");

QMap<QString, QString> Names()
{
    return {{"a/noir", "Noir"},
            {"a/rough", "Rough Strokes"},
            {"a/factory", "Factory Default"},
            {"b/long", kLong},
            {"b/bright", "Bright Pencil"}};
}

/// A scene of two categories as the catalogue fills it.
void Fill(SettingsScene& scene)
{
    QMap<QString, QString> const names = Names();
    for (char const* key : {"a/noir", "a/rough", "a/factory", "b/long", "b/bright"})
        scene.AddSetting(key, key[0] == 'a' ? "Default" : "Landscapes", names.value(key), "");
}

QList<QGraphicsSimpleTextItem*> Headers(SettingsScene& scene)
{
    QList<QGraphicsSimpleTextItem*> headers;
    for (QGraphicsItem* item : scene.items(Qt::AscendingOrder))
    {
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item))
            headers << text;
    }
    std::sort(headers.begin(), headers.end(),
              [](QGraphicsSimpleTextItem* a, QGraphicsSimpleTextItem* b) { return a->y() < b->y(); });
    return headers;
}

/// The left and right edges of the light pixels the scene draws in a rectangle (the names are
/// white on the browser's dark ground), in the rectangle's own coordinates; (-1, -1) when nothing
/// is drawn there.
std::pair<int, int> InkColumns(SettingsScene& scene, QRectF const& source)
{
    QImage image(source.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        scene.render(&painter, QRectF(QPointF(0, 0), source.size()), source);
    }
    int left = -1;
    int right = -1;
    for (int x = 0; x < image.width(); ++x)
    {
        for (int y = 0; y < image.height(); ++y)
        {
            if (qGray(image.pixel(x, y)) >= 128)
            {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
        }
    }
    return {left, right};
}

TEST(BrowserLabels, NamesUseTheWholeColumnAndAreShortenedOnlyWhenTooWide)
{
    struct Case
    {
        int viewWidth;
        int columns;
    };
    for (Case const c : {Case{200, 1}, Case{260, 2}, Case{420, 4}})
    {
        SCOPED_TRACE(c.viewWidth);
        SettingsScene scene;
        Fill(scene);
        scene.SetViewWidth(c.viewWidth);
        ASSERT_EQ(scene.Columns(), c.columns);
        // The room left over goes to the columns, and the row still fits the view.
        EXPECT_GE(scene.CellWidth(), SettingsScene::kThumbnailSize);
        // 5 units on either side stay free for the selection frame.
        int const used = c.columns * scene.CellWidth() + (c.columns - 1) * 8;
        EXPECT_LE(used, c.viewWidth - 10);
        EXPECT_GT(used, c.viewWidth - 10 - c.columns);
        EXPECT_LE(scene.sceneRect().width(), c.viewWidth);

        QFontMetrics const metrics(scene.LabelFont());
        QRectF previous;
        for (QString const& key : scene.KeysInDisplayOrder())
        {
            QRectF const label = scene.LabelRect(key);
            EXPECT_DOUBLE_EQ(label.width(), scene.CellWidth()) << key.toStdString();
            // Neighbouring names never run into each other.
            if (!previous.isNull() && qFuzzyCompare(previous.top(), label.top()))
            {
                EXPECT_LE(previous.right(), label.left());
            }
            previous = label;

            QString const shown = scene.LabelText(key);
            QString const name = Names().value(key);
            int const room = static_cast<int>(label.width()) - 6;
            if (metrics.horizontalAdvance(name) <= room)
            {
                EXPECT_EQ(shown, name);
            }
            else
            {
                EXPECT_NE(shown, name);
                EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
                EXPECT_LE(metrics.horizontalAdvance(shown), room);
                // Shortened in the middle: both ends of the name stay readable.
                EXPECT_TRUE(shown.startsWith(name.left(2))) << shown.toStdString();
                EXPECT_TRUE(shown.endsWith(name.right(2))) << shown.toStdString();
            }
        }
    }

    // The names the narrow browser used to cut fit a column of 200 whole.
    SettingsScene scene;
    Fill(scene);
    scene.SetViewWidth(200);
    EXPECT_EQ(scene.LabelText("a/rough"), "Rough Strokes");
    EXPECT_EQ(scene.LabelText("a/factory"), "Factory Default");
    EXPECT_NE(scene.LabelText("b/long"), kLong);
}

TEST(BrowserLabels, ShortenedAndWholeNamesAreCentredAlike)
{
    SettingsScene scene;
    Fill(scene);
    scene.SetViewWidth(260);
    ASSERT_NE(scene.LabelText("b/long"), kLong);
    for (char const* key : {"a/noir", "a/factory", "b/long"})
    {
        SCOPED_TRACE(key);
        QRectF const label = scene.LabelRect(key);
        auto const [left, right] = InkColumns(scene, label);
        ASSERT_GE(left, 0) << "the name is drawn";
        // Inside its label, and the free room the same on both sides.
        EXPECT_GE(left, 1);
        EXPECT_LE(right, label.width() - 2);
        double const inkCentre = (left + right + 1) / 2.0;
        EXPECT_NEAR(inkCentre, label.width() / 2.0, 2.5);
    }
    // A short name leaves room on both sides.
    auto const [longLeft, longRight] = InkColumns(scene, scene.LabelRect("b/long"));
    auto const [noirLeft, noirRight] = InkColumns(scene, scene.LabelRect("a/noir"));
    // The ink is the shortened text as measured, drawn whole (nothing of it cut off).
    QFontMetrics const metrics(scene.LabelFont());
    EXPECT_NEAR(longRight - longLeft + 1, metrics.horizontalAdvance(scene.LabelText("b/long")), 3);
    EXPECT_LT(noirRight - noirLeft, scene.CellWidth() / 2);
}

TEST(BrowserLabels, HeadersStandApartFromTheNames)
{
    SettingsScene scene;
    Fill(scene);
    scene.SetViewWidth(200);
    QList<QGraphicsSimpleTextItem*> const headers = Headers(scene);
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers[0]->text(), "Default");
    EXPECT_EQ(headers[1]->text(), "Landscapes");

    QFont const label = scene.LabelFont();
    for (QGraphicsSimpleTextItem* header : headers)
    {
        EXPECT_TRUE(header->font().bold());
        EXPECT_FALSE(label.bold());
        EXPECT_GT(QFontMetrics(header->font()).height(), QFontMetrics(label).height());
    }

    // Each header stands above its own first row, and a gap parts the second header from the
    // names of the group before it.
    EXPECT_LT(headers[0]->sceneBoundingRect().bottom(), scene.LabelRect("a/noir").top() - 90);
    QRectF const lastName = scene.LabelRect("a/factory");
    EXPECT_GE(headers[1]->sceneBoundingRect().top() - lastName.bottom(), 12);
    EXPECT_LE(headers[1]->sceneBoundingRect().bottom(), scene.LabelRect("b/bright").top() - 90);

    // A category wider than the browser is shortened in the middle, not run past the edge.
    scene.AddSetting("c/x", "A Category Whose Name Is Much Too Long For Any Narrow Browser", "X", "");
    QList<QGraphicsSimpleTextItem*> const more = Headers(scene);
    ASSERT_EQ(more.size(), 3);
    EXPECT_TRUE(more[2]->text().contains(QChar(0x2026)));
    EXPECT_LE(more[2]->boundingRect().width(), scene.sceneRect().width());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
