// The settings browser's names and group titles: a name gets the whole width of its column and
// is shortened in the middle only when it does not fit it, a shortened name sits as centred as a
// whole one, and a group title is in the interface family and shortened in the middle to the
// group's width.

#include "render/application/ApplicationServices.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/settings/GroupTestSupport.h"
#include "ui/settings/SettingThumbnail.h"
#include "ui/settings/SettingsScene.h"

#include <QFontMetrics>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>

namespace
{

using settingstest::LabelRect;

QString const kLong = QStringLiteral("An Extremely Long Setting Name That Fits No Column At All");

QMap<QString, QString> Names()
{
    return {{"a/noir", "Noir"},
            {"a/rough", "Rough Strokes"},
            {"a/factory", "Factory Default"},
            {"b/long", kLong},
            {"b/bright", "Bright Pencil"}};
}

/// A scene of two open categories as the catalogue fills it, laid out for a 4:3 image.
void Fill(SettingsScene& scene, int width, int columns = 2)
{
    QMap<QString, QString> const names = Names();
    scene.columns = columns;
    scene.SetThumbnailSize(4000, 3000);
    scene.SetViewWidth(width);
    for (char const* key : {"a/noir", "a/rough", "a/factory", "b/long", "b/bright"})
        scene.AddSetting(key, key[0] == 'a' ? "Default" : "Landscapes", names.value(key), "");
    settingstest::ExpandAll(scene);
}

QString Shown(SettingsScene& scene, QString const& key)
{
    return scene.ThumbnailItem(key)->nameItem->ShownText(scene.font());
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
    for (Case const c : {Case{300, 2}, Case{300, 3}, Case{420, 2}})
    {
        SCOPED_TRACE(c.viewWidth * 10 + c.columns);
        SettingsScene scene;
        Fill(scene, c.viewWidth, c.columns);
        // The column's width: the thumbnail's cell at the grid's scale.
        double const column = 80 * scene.thumbnailScale;
        QFontMetrics const metrics(scene.font());
        QRectF previous;
        for (QString const& key : scene.KeysInDisplayOrder())
        {
            QRectF const label = LabelRect(scene.ThumbnailItem(key));
            EXPECT_NEAR(label.width(), column, 1e-3) << key.toStdString();
            // Neighbouring names never run into each other.
            if (!previous.isNull() && qFuzzyCompare(previous.top(), label.top()))
            {
                EXPECT_LE(previous.right(), label.left());
            }
            previous = label;

            QString const shown = Shown(scene, key);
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
}

TEST(BrowserLabels, ShortenedAndWholeNamesAreCentredAlike)
{
    SettingsScene scene;
    Fill(scene, 300);
    ASSERT_NE(Shown(scene, "b/long"), kLong);
    for (char const* key : {"a/noir", "a/factory", "b/long"})
    {
        SCOPED_TRACE(key);
        QRectF const label = LabelRect(scene.ThumbnailItem(key));
        auto const [left, right] = InkColumns(scene, label);
        ASSERT_GE(left, 0) << "the name is drawn";
        // Inside its label, and the free room the same on both sides.
        EXPECT_GE(left, 1);
        EXPECT_LE(right, label.width() - 2);
        double const inkCentre = (left + right + 1) / 2.0;
        EXPECT_NEAR(inkCentre, label.width() / 2.0, 2.5);
    }
    // The ink is the shortened text as measured, drawn whole (nothing of it cut off), and a
    // short name leaves room on both sides.
    QRectF const longLabel = LabelRect(scene.ThumbnailItem("b/long"));
    auto const [longLeft, longRight] = InkColumns(scene, longLabel);
    auto const [noirLeft, noirRight] = InkColumns(scene, LabelRect(scene.ThumbnailItem("a/noir")));
    QFontMetrics const metrics(scene.font());
    EXPECT_NEAR(longRight - longLeft + 1, metrics.horizontalAdvance(Shown(scene, "b/long")), 3);
    EXPECT_LT(noirRight - noirLeft, longLabel.width() / 2);
}

TEST(BrowserLabels, GroupTitlesAreInTheInterfaceFamilyAndShortenedInTheMiddleToTheGroup)
{
    SettingsScene scene;
    Fill(scene, 300);
    QString const longName = "A Category Whose Name Is Much Too Long For Any Narrow Browser";
    scene.AddSetting("c/x", longName, "X", "");
    QFont expected;
    SetUIFontFamily(expected, 14);
    for (CategoryObject* group : scene.categories)
    {
        SCOPED_TRACE(group->name.toStdString());
        EXPECT_EQ(group->titleItem->font().family(), expected.family());
        EXPECT_EQ(group->titleItem->font().pointSize(), 14);
        EXPECT_EQ(group->titleItem->brush().color(), QColor(Qt::white));
        QFontMetrics const metrics(group->titleItem->font());
        EXPECT_LE(metrics.horizontalAdvance(group->titleItem->text()), 300);
        if (metrics.horizontalAdvance(group->name) <= 300)
        {
            EXPECT_EQ(group->titleItem->text(), group->name);
        }
        else
        {
            QString const shown = group->titleItem->text();
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(group->name.left(2)));
            EXPECT_TRUE(shown.endsWith(group->name.right(2)));
        }
    }
    // A narrower browser shortens the title again.
    QString const before = scene.Category(longName)->titleItem->text();
    scene.SetViewWidth(200);
    EXPECT_LT(scene.Category(longName)->titleItem->text().size(), before.size());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
