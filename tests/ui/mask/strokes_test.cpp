// The mask tool's brush and strokes on their own, over a canvas given as numbers: the stroke
// template made from the brush settings, the throttled dab, a stroke from its begin to its end,
// and the brush cursor.

#include "render/masks/MaskRasterizer.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/mask/ManualClock.h"
#include "ui/mask/MaskStrokes.h"

#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace
{

using masktest::ManualClock;

class FakeCanvas : public MaskBrushCanvas
{
public:
    QRectF canvas{0, 0, 800, 600};
    QRectF DabCanvas() const override { return canvas; }
    QColor BrushColour() const override { return QColor(255, 0, 0); }
};

class StrokesTest : public ::testing::Test
{
protected:
    /// An 800 x 600 overlay target at 1:1, transparent.
    void MakeTarget()
    {
        target.image = &image;
        target.SetRects(QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600));
        image.fill(Qt::transparent);
    }
    bool Covered(QPointF const& p) const { return qAlpha(image.pixel(p.toPoint())) > 0; }

    FakeCanvas canvas;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MaskStrokes strokes{canvas, clock};
    QImage image;
    MaskPaintTarget target;
};

TEST_F(StrokesTest, TheTemplateFollowsTheBrushSettings)
{
    struct Case
    {
        char const* name;
        int size, feather, amount;
        bool erase;
        float strokeSize, strokeFeather, flow;
    };
    for (Case const& c :
         {Case{"defaults", 40, 50, 100, false, 0.4f, 0.5f, 1.0f},
          Case{"erasing negates the flow", 40, 50, 70, true, 0.4f, 0.5f, -0.7f},
          Case{"amount 0 adds nothing", 4, 0, 0, false, 0.04f, 0.0f, 0.0f},
          Case{"a size beyond the slider is limited", 150, 100, 100, false, 1.0f, 1.0f, 1.0f}})
    {
        SCOPED_TRACE(c.name);
        strokes.SetEraseMode(c.erase);
        strokes.SetBrushSize(c.size);
        strokes.SetFeather(c.feather);
        strokes.SetAmount(c.amount);
        MaskBrushStroke const& stroke = *strokes.CurrentStroke();
        EXPECT_FLOAT_EQ(stroke.size, c.strokeSize);
        EXPECT_FLOAT_EQ(stroke.feather, c.strokeFeather);
        EXPECT_FLOAT_EQ(stroke.flow, c.flow);
    }

    // The mode alone and stored settings wait for the next template.
    strokes.SetEraseMode(false);
    strokes.SetAmount(100);
    std::shared_ptr<MaskBrushStroke> const before = strokes.CurrentStroke();
    strokes.SetEraseMode(true);
    strokes.LoadSettings(60, 20, 50);
    EXPECT_EQ(strokes.CurrentStroke(), before);
    EXPECT_EQ(strokes.BrushSize(), 60);
    strokes.MakeCurrentStroke();
    EXPECT_FLOAT_EQ(strokes.CurrentStroke()->size, 0.6f);
    EXPECT_FLOAT_EQ(strokes.CurrentStroke()->flow, -0.5f);
}

TEST_F(StrokesTest, TheDabIsRemadeAtMostEvery200Ms)
{
    QSignalSpy changed(&strokes, &MaskStrokes::changed);
    strokes.UpdateBrush();
    ASSERT_TRUE(strokes.HasDab());
    std::shared_ptr<QImage> const first = strokes.DabImage();
    EXPECT_EQ(changed.count(), 1);

    strokes.SetBrushSize(80);
    strokes.UpdateBrush(); // too early: one deferred call
    strokes.UpdateBrush();
    EXPECT_EQ(strokes.DabImage(), first);
    clock->Advance(190);
    EXPECT_EQ(strokes.DabImage(), first);
    clock->Advance(20);
    ASSERT_NE(strokes.DabImage(), first);
    EXPECT_GT(strokes.DabImage()->width(), first->width());
    EXPECT_EQ(changed.count(), 2);

    // Without a canvas (no image shown yet) no dab is made; it comes once there is one.
    MaskStrokes later(canvas, clock);
    canvas.canvas = QRectF();
    later.UpdateBrush();
    EXPECT_FALSE(later.HasDab());
    canvas.canvas = QRectF(0, 0, 800, 600);
    clock->Advance(210);
    EXPECT_TRUE(later.HasDab());
}

TEST_F(StrokesTest, AStrokeRecordsItsPointsAndStampsTheTarget)
{
    MakeTarget();
    QRect const imageRect(0, 0, 800, 600);
    // No dab yet: a press paints nothing.
    strokes.MakeCurrentStroke();
    strokes.Begin({200, 150}, target, imageRect);
    EXPECT_FALSE(strokes.Painting());
    strokes.Extend({260, 150}, target, imageRect);
    EXPECT_FALSE(Covered({200, 150}));

    strokes.UpdateBrush();
    strokes.Begin({200, 150}, target, imageRect);
    ASSERT_TRUE(strokes.Painting());
    strokes.Extend({260, 150}, target, imageRect);
    strokes.Extend({320, 180}, target, imageRect);
    for (QPointF const& p : {QPointF(200, 150), QPointF(230, 150), QPointF(320, 180)})
        EXPECT_TRUE(Covered(p)) << p.x();
    std::shared_ptr<MaskBrushStroke> const stroke = strokes.Finish();
    EXPECT_FALSE(strokes.Painting());
    ASSERT_TRUE(stroke);
    ASSERT_GE(stroke->points.size(), 2u);
    EXPECT_NEAR(stroke->points.front().x(), 200.0 / 800, 1e-5);
    EXPECT_NEAR(stroke->points.front().y(), 150.0 / 600, 1e-5);
    EXPECT_NEAR(stroke->points.back().x(), 320.0 / 800, 1e-5);
    EXPECT_NEAR(stroke->points.back().y(), 180.0 / 600, 1e-5);
    // A move after the release paints nothing.
    size_t const points = stroke->points.size();
    strokes.Extend({600, 450}, target, imageRect);
    EXPECT_FALSE(Covered({600, 450}));
    EXPECT_EQ(stroke->points.size(), points);

    // An abandoned stroke leaves a new template and no dab.
    strokes.Begin({400, 300}, target, imageRect);
    ASSERT_TRUE(strokes.Painting());
    std::shared_ptr<MaskBrushStroke> const dropped = strokes.CurrentStroke();
    strokes.Abandon();
    EXPECT_FALSE(strokes.Painting());
    EXPECT_FALSE(strokes.HasDab());
    EXPECT_NE(strokes.CurrentStroke(), dropped);
    EXPECT_TRUE(strokes.CurrentStroke()->points.empty());
}

TEST_F(StrokesTest, TheCursorShowsAPlusOrAMinusTheBrushOutlineAndTheFirstMarker)
{
    struct Case
    {
        char const* name;
        bool erase;
        bool areaHasStrokes;
        bool verticalArm;
        bool marker;
    };
    MaskToolPens const pens = MaskToolPens::Build();
    for (Case const& c : {Case{"adding to an empty area", false, false, true, true},
                          Case{"adding to a painted area", false, true, true, false},
                          Case{"erasing", true, false, false, false}})
    {
        SCOPED_TRACE(c.name);
        strokes.SetEraseMode(c.erase);
        strokes.MakeCurrentStroke(); // size 40: an outline of radius 37 on the 800 x 600 image
        strokes.MoveCursor({200, 200});
        QImage picture(400, 400, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            strokes.DrawCursor(painter, QRect(0, 0, 800, 600), 1.0f, QRect(0, 0, 800, 600), c.areaHasStrokes,
                               pens);
        }
        auto drawn = [&](int x, int y) { return picture.pixelColor(x, y) != QColor(Qt::white); };
        EXPECT_TRUE(drawn(197, 200)); // the horizontal arm
        EXPECT_EQ(drawn(200, 197), c.verticalArm);
        EXPECT_EQ(drawn(205, 205), c.marker); // inside the 8-pixel marker, off the arms
        EXPECT_TRUE(drawn(237, 200));         // the outline
        EXPECT_FALSE(drawn(220, 220));        // between the marker and the outline
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
