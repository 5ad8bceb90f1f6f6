// The grip at the settings browser's edge: a black strip with two-pixel grey bars every four rows
// across the middle twenty rows of its height, inset two pixels on both sides. The expected picture
// is worked out here pixel by pixel from that rule, so a bar that moves by a row, a wrong inset or
// a missing bar at either end of the range shows.

#include "ui/settings/ResizeHandler.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace
{

/// Whether row y of a grip of the given height lies on one of its bars.
bool OnBar(int y, int height)
{
    double const middle = height / 2.0;
    for (int top = static_cast<int>(middle - 10); top <= middle + 10; top += 4)
    {
        if (y == top || y == top + 1)
            return true;
    }
    return false;
}

struct GripCase
{
    char const* name;
    int width;
    int height;
};

TEST(ResizeHandler, PaintsGreyBarsInTheMiddleOfABlackStrip)
{
    GripCase const cases[] = {
        {"the panel's strip, even height", 7, 100},
        {"odd height: the bars start below the half row", 7, 103},
        {"a wide strip keeps the two-pixel inset", 16, 60},
        {"barely taller than the grip: the last bar is cut", 9, 21},
    };
    for (GripCase const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResizeHandler grip;
        grip.resize(c.width, c.height);
        QImage const shot = grip.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), QSize(c.width, c.height));
        int bars = 0;
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
        {
            bool const barRow = OnBar(y, c.height);
            bars += barRow && OnBar(y + 1, c.height) && !OnBar(y - 1, c.height) ? 1 : 0;
            for (int x = 0; x < c.width; ++x)
            {
                bool const grey = barRow && x >= 2 && x <= c.width - 3;
                QRgb const expected = QColor(grey ? Qt::darkGray : Qt::black).rgb();
                if (shot.pixel(x, y) != expected && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << shot.pixel(x, y)
                                  << ", expected " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        // About six bars whatever the height, as long as the strip holds them.
        EXPECT_GE(bars, 5);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
