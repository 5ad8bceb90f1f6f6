// The colour dialog's field (the plane of the two non-dominant components) and strip (the range
// of the dominant one).

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/ColorPicker.h"

#include <QImage>
#include <QList>

namespace
{

using controltest::SendMouse;

/// The dialog's sizes: a sunken panel around 300 x 300 content and a 30 x 300 strip.
class ColourField : public ::testing::Test
{
protected:
    void SetUp() override
    {
        field.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The frame takes one pixel on each side, which leaves 300 x 300 of content starting at
        // (1, 1).
        field.resize(302, 302);
        strip.resize(30, 300);
        QObject::connect(&field, &JzColorPicker::newNonDominantValues, &field,
                         [this](JzColorComponentValue a, JzColorComponentValue b)
                         { pairs << qMakePair(a, b); });
        QObject::connect(&strip, &JzColorLuminancePicker::newDominantValue, &strip,
                         [this](int v) { announced << v; });
        QObject::connect(&strip, &JzColorLuminancePicker::newColor, &strip,
                         [this](QColor const& c) { colours << c; });
    }
    void Press(QWidget* w, QPoint p)
    {
        SendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    }
    // Field and strip are not connected to each other in this fixture, so both have to be told, or
    // they would work with different components.
    void Dominate(DominantComponentId id)
    {
        field.setDominantColorComponent(id);
        strip.setDominantColorComponent(id);
    }

    JzColorPicker field;
    JzColorLuminancePicker strip;
    QList<QPair<JzColorComponentValue, JzColorComponentValue>> pairs;
    QList<int> announced;
    QList<QColor> colours;
};

TEST_F(ColourField, PressesMapToTheNonDominantValuesWithTheFrameClampedIntoTheContent)
{
    ASSERT_EQ(field.frameWidth(), 1);
    ASSERT_EQ(field.contentsRect(), QRect(1, 1, 300, 300));
    struct Case
    {
        char const* name;
        DominantComponentId dominant;
        QPoint press;
        float first, second;
    };
    // Content offsets run from 0 to 299. Offset 150 gives 150 x 360 / 299 = 180.6, cut to 180, on
    // the hue axis and 150 x 255 / 299 = 127.9, cut to 127, on a byte axis. The vertical axis
    // falls from 255 at the top, so the same offset reads 255 - 127 = 128 there.
    Case const cases[] = {
        {"frame above and left lands on (1, 1)", DominantValue, {0, 0}, 1, 255},
        {"bottom-right content pixel", DominantValue, {300, 300}, 360, 0},
        {"far outside on the right and above", DominantValue, {400, -50}, 360, 255},
        {"middle, hue axis", DominantSaturation, {151, 151}, 180, 128},
        {"middle, byte axis", DominantRed, {151, 151}, 127, 128},
        {"top-left content pixel, byte axis", DominantHue, {1, 1}, 0, 255},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Dominate(c.dominant);
        // Cleared after the component change, so that only what the press itself announces is
        // counted.
        pairs.clear();
        Press(&field, c.press);
        ASSERT_EQ(pairs.size(), 1);
        EXPECT_EQ(pairs[0].first.value, c.first);
        EXPECT_EQ(pairs[0].second.value, c.second);
        EXPECT_EQ(pairs[0].first.id, field.First().id);
        EXPECT_EQ(field.First().value, c.first);
        EXPECT_EQ(field.Second().value, c.second);
    }
    // A press that changes nothing is still announced.
    SendMouse(&field, QEvent::MouseMove, {1, 1}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(pairs.size(), 2);
}

TEST_F(ColourField, TheEndOfTheHueAxisReachesTheStripAsHueZero)
{
    // Joins the two widgets for this test only, so that a press on the field sets the strip's
    // other two components.
    QObject::connect(&field, &JzColorPicker::newNonDominantValues, &strip,
                     &JzColorLuminancePicker::setNonDominantComponentValues);
    Dominate(DominantValue);
    strip.setDominantValue(200);
    // The bottom right content pixel gives hue 360 and saturation 0, the ends of both axes.
    Press(&field, {300, 300});
    EXPECT_EQ(field.First().id, DominantHue);
    EXPECT_EQ(field.Second().id, DominantSaturation);
    EXPECT_EQ(field.First().value, 360.0f);
    // A single colour also shows that neither Dominate nor setDominantValue announced one before
    // the press.
    ASSERT_EQ(colours.size(), 1);
    // 360 wraps to 0; saturation 0 makes it a grey.
    EXPECT_EQ(colours[0].hsvHue(), 0);
    EXPECT_EQ(colours[0].rgb(), qRgb(200, 200, 200));

    colours.clear();
    // Row 1 is the first content row, where saturation is 255. With a saturated colour the wrapped
    // hue is a real red and no longer hidden by a grey.
    Press(&field, {300, 1}); // hue 360, full saturation
    ASSERT_EQ(colours.size(), 1);
    EXPECT_EQ(colours[0].hsvHue(), 0);
    EXPECT_EQ(colours[0].hsvSaturation(), 255);
}

TEST_F(ColourField, StripRowsMapToValuesAndAnnounceEveryPress)
{
    struct Case
    {
        char const* name;
        DominantComponentId dominant;
        int y;
        int stored, announcedValue;
    };
    // On a strip 300 high the active rows are 6 to 293, a span of 287. Row 150 is 144 rows in: 144
    // x 255 / 287 is 127.9, cut to 127, and 255 - 127 = 128. Hue is stored on the same 0 to 255
    // scale and converted only for the signal: 128 x 360 / 255 is 180.7, announced as 181.
    Case const cases[] = {
        {"above the active range", DominantValue, 2, 255, 255},
        {"first active row", DominantValue, 6, 255, 255},
        {"last active row", DominantValue, 293, 0, 0},
        {"below the range clamps at 0", DominantValue, 299, 0, 0},
        {"middle", DominantValue, 150, 128, 128},
        {"hue is announced in degrees", DominantHue, 2, 255, 360},
        {"hue in the middle", DominantHue, 150, 128, 181},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        strip.setDominantColorComponent(c.dominant);
        announced.clear();
        colours.clear();
        Press(&strip, {10, c.y});
        EXPECT_EQ(strip.StripValue(), c.stored);
        ASSERT_EQ(announced.size(), 1);
        EXPECT_EQ(announced[0], c.announcedValue);
        // The first two cases both end at 255 and the next two at 0, so a press that leaves the
        // value unchanged must still send its colour.
        EXPECT_EQ(colours.size(), 1);
    }
}

TEST_F(ColourField, DominantValueIsClampedOnTheStripOnly)
{
    strip.setDominantValue(300);
    field.setDominantValue(300);
    EXPECT_EQ(strip.StripValue(), 255);
    // The field keeps the number exactly as given, so code that compares the two widgets cannot
    // expect equal values outside 0 to 255.
    EXPECT_EQ(field.DominantValueNumber(), 300);
    strip.setDominantValue(-4);
    EXPECT_EQ(strip.StripValue(), 0);
}

TEST_F(ColourField, ComponentsComeFromTheCurrentColour)
{
    QColor const orange(255, 128, 0);
    struct Case
    {
        DominantComponentId id;
        int dominant, first, second, stripValue;
    };
    // The two remaining components keep their order within hue, saturation, brightness or red,
    // green, blue. The strip differs from the field only for hue, which it holds on the byte
    // scale: orange has hue 30, and 30 x 255 / 360 is 21.
    Case const cases[] = {
        {DominantHue, orange.hsvHue(), orange.hsvSaturation(), orange.value(), 21},
        {DominantSaturation, orange.hsvSaturation(), orange.hsvHue(), orange.value(), 255},
        {DominantValue, orange.value(), orange.hsvHue(), orange.hsvSaturation(), 255},
        {DominantRed, 255, 128, 0, 255},
        {DominantGreen, 128, 255, 0, 128},
        {DominantBlue, 0, 255, 128, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.id);
        Dominate(c.id);
        field.setCurrentColor(orange);
        strip.setCurrentColor(orange);
        EXPECT_EQ(field.DominantValueNumber(), c.dominant);
        EXPECT_EQ(field.First().value, c.first);
        EXPECT_EQ(field.Second().value, c.second);
        EXPECT_EQ(strip.StripValue(), c.stripValue);
        EXPECT_EQ(strip.First().value, c.first);
        EXPECT_EQ(strip.Second().value, c.second);
    }
}

TEST_F(ColourField, AGreyUnderHueDominanceGivesHueMinusOneAndOnlyGreys)
{
    Dominate(DominantHue);
    field.setCurrentColor(QColor(90, 90, 90));
    strip.setCurrentColor(QColor(90, 90, 90));
    // QColor gives -1 as the hue of a grey. The field passes it through, while the strip clamps it
    // to 0.
    EXPECT_EQ(field.DominantValueNumber(), -1);
    EXPECT_EQ(strip.StripValue(), 0);

    QImage const image = field.grab().toImage();
    QRect const content = field.contentsRect();
    int coloured = 0;
    // Every seventh pixel in both directions samples the whole plane without reading all 90,000
    // pixels.
    for (int y = content.top(); y <= content.bottom(); y += 7)
        for (int x = content.left(); x <= content.right(); x += 7)
        {
            QRgb const p = image.pixel(x, y);
            // The marker circles are black and white, greys as well.
            coloured += (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) ? 1 : 0;
        }
    EXPECT_EQ(coloured, 0);
    // The darkest corner is black, the top brightest.
    EXPECT_EQ(image.pixel(content.bottomRight()), qRgb(0, 0, 0));
    // Halfway along the top the saturation axis is at about 127, yet the pixel is pure white:
    // without a hue the saturation has no effect.
    EXPECT_EQ(image.pixel(content.left() + 150, content.top()), qRgb(255, 255, 255));
}

TEST_F(ColourField, FieldPixelsFollowTheirAxes)
{
    Dominate(DominantRed);
    field.setCurrentColor(QColor(40, 0, 0));
    QImage const image = field.grab().toImage();
    QRect const content = field.contentsRect();
    // x = 299 reaches 255 green, y = 0 is full blue; red is the dominant 40.
    EXPECT_EQ(image.pixel(content.right(), content.top()), qRgb(40, 255, 255));
    // 20 x 255 / 299 is 17.06, cut to 17 green; the bottom row has no blue.
    EXPECT_EQ(image.pixel(content.left() + 20, content.bottom()), qRgb(40, 17, 0));
    // The same numbers as a press in the middle, 127 across and 128 down, so what is painted under
    // the mouse is what a press selects.
    EXPECT_EQ(image.pixel(content.left() + 150, content.top() + 150), qRgb(40, 127, 128));
}

TEST_F(ColourField, AnUnknownDominantIdPaintsBlackAndKeepsTheNonDominantIds)
{
    // Red comes first so that the other two ids are known to be green and blue. The unknown id 7
    // then has to leave them alone.
    Dominate(DominantRed);
    Dominate(static_cast<DominantComponentId>(7));
    EXPECT_EQ(field.First().id, DominantGreen);
    EXPECT_EQ(field.Second().id, DominantBlue);
    EXPECT_EQ(strip.First().id, DominantGreen);
    // A bright colour is set on both widgets, so the black pixels below cannot simply be the
    // current colour.
    field.setCurrentColor(Qt::yellow);
    strip.setCurrentColor(Qt::yellow);

    QImage const fieldImage = field.grab().toImage();
    QRect const content = field.contentsRect();
    EXPECT_EQ(fieldImage.pixel(content.left() + 20, content.top() + 200), qRgb(0, 0, 0));
    EXPECT_EQ(fieldImage.pixel(content.right() - 20, content.bottom() - 20), qRgb(0, 0, 0));
    QImage const stripImage = strip.grab().toImage();
    EXPECT_EQ(stripImage.pixel(8, 20), qRgb(0, 0, 0));
    EXPECT_EQ(stripImage.pixel(8, 280), qRgb(0, 0, 0));
}

TEST_F(ColourField, StripPaintsTheDominantRangeAndHueFullySaturated)
{
    strip.setDominantColorComponent(DominantGreen);
    strip.setCurrentColor(QColor(10, 0, 20));
    QImage image = strip.grab().toImage();
    // The image row i (drawn at widget row i + 6) shows the value of widget row i.
    EXPECT_EQ(image.pixel(5, 6), qRgb(10, 255, 20));
    // Row 150 reads 128, as a press on that row does, with red 10 and blue 20 taken from the
    // current colour.
    EXPECT_EQ(image.pixel(5, 6 + 150), qRgb(10, 128, 20));

    strip.setDominantColorComponent(DominantHue);
    // The grey has saturation 0. Painted with that, every hue would look alike, so the strip has
    // to ignore the colour's own saturation and brightness.
    strip.setCurrentColor(QColor(60, 60, 60));
    image = strip.grab().toImage();
    QColor const top(image.pixel(5, 6 + 6));
    EXPECT_EQ(top.hsvSaturation(), 255);
    EXPECT_EQ(top.value(), 255);
}

TEST_F(ColourField, SqueezedWidgetsReadTheirEdgesInsteadOfDividingByZero)
{
    field.resize(3, 3); // one content pixel
    // With six rows kept free at each end, a height of 13 leaves one active row. The span to
    // divide by is then 0, as it is for the field's single content pixel.
    strip.resize(30, 13);
    Press(&field, {1, 1});
    ASSERT_EQ(pairs.size(), 1);
    EXPECT_EQ(pairs[0].first.value, 0);
    EXPECT_EQ(pairs[0].second.value, 255);
    // The last row would normally read 0. With no span left, the strip reads its upper edge, 255.
    Press(&strip, {5, 12});
    EXPECT_EQ(strip.StripValue(), 255);
    // Grabbing runs the paint code, which has to cope with the same empty spans as the mouse code.
    EXPECT_FALSE(field.grab().isNull());
    EXPECT_FALSE(strip.grab().isNull());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
