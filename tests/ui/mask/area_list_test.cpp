// The mask tool's areas on their own: the default area, the area commands, which areas have a
// mask, and the texts the renderers rebuild the areas from. No widget, view or window.

#include "render/parameters/ParameterIds.h"
#include "ui/mask/MaskAreas.h"

#include <gtest/gtest.h>

namespace
{

using namespace ParamId;

class AreaListTest : public ::testing::Test
{
protected:
    AreaListTest() { areas.SetEffectKeys({BEse, BEsi, BEpr}, {FiCO, FiST}); }

    /// A stroke text of one short stroke (strokes differ by where they start).
    static std::shared_ptr<MaskBrushStroke> StrokeAt(double x)
    {
        auto stroke = std::make_shared<MaskBrushStroke>(0.2f, 0.5f, 1.0f);
        stroke->points = {QPointF(x, 0.5), QPointF(x + 0.1, 0.5)};
        return stroke;
    }
    /// Areas 0 to n - 1 in use, each with one stroke and the size value 10 (i + 1).
    void Paint(int n)
    {
        areas.MakeDefault();
        for (int i = 0; i < n; ++i)
        {
            if (i > 0)
            {
                ASSERT_TRUE(areas.SelectOrAddEmpty());
            }
            areas.AddStroke(areas.SelectedInUse(), StrokeAt(0.1 * (i + 1)));
            areas.SetEffect(areas.SelectedInUse(), BEsi, 10 * (i + 1));
        }
        ASSERT_EQ(areas.Count(), n);
    }
    QString SizeOf(int area) const { return areas.Layers().Parameters(area)->values.value(BEsi).toString(); }
    QString Published(int key) const
    {
        for (auto const& [k, text] : areas.PublishedTexts())
            if (k == key)
                return text;
        return QStringLiteral("<none>");
    }

    bool hostSelection = false;
    MaskAreas areas{PBco, {PBm1, PBm2, PBm3}, [this] { return hostSelection; }};
};

TEST_F(AreaListTest, TheDefaultAreaHasTheNeutralValueOfEveryEffectKey)
{
    EXPECT_EQ(areas.Keys(), (QVector<int>{PBco, PBm1, PBm2, PBm3}));
    areas.MakeDefault();
    ASSERT_EQ(areas.Count(), 1);
    EXPECT_EQ(areas.Selected(), 0);
    ParameterMap const& values = areas.Layers().Parameters(0)->values;
    for (int key : {BEse, BEsi, BEpr})
        EXPECT_EQ(values.value(key).toString(), "0") << ParameterIdToText(key).toStdString();
    // A key that is also a medium code (none of the product's) reads as the box's Custom entry.
    areas.SetEffectKeys({BEse, FiCO}, {FiCO});
    areas.MakeDefault();
    EXPECT_EQ(areas.Layers().Parameters(0)->values.value(FiCO).toString(), "Custom: Custom");
    EXPECT_EQ(areas.Layers().Parameters(0)->values.value(BEse).toString(), "0");
}

TEST_F(AreaListTest, PublishedTextsAreWhatTheRenderersRebuild)
{
    Paint(2);
    QVector<QPair<int, QString>> const texts = areas.PublishedTexts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0].first, PBco);
    EXPECT_EQ(texts[3], qMakePair(PBm3, QStringLiteral("-1")));
    ParameterMap parameters;
    for (auto const& [key, text] : texts)
        parameters.insert(key, text);
    MaskLayers rebuilt;
    ASSERT_TRUE(rebuilt.FromParameters(parameters));
    ASSERT_EQ(rebuilt.Count(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(rebuilt.Strokes(i)->ToText(), areas.Layers().Strokes(i)->ToText());
        EXPECT_EQ(rebuilt.Parameters(i)->values.value(BEsi).toInt(), 10 * (i + 1));
    }

    // Read back as the window pushes them: the list (keeping the effect keys only), then each
    // area's strokes.
    MaskAreas pushed(PBco, {PBm1, PBm2, PBm3}, nullptr);
    pushed.SetEffectKeys({BEse, BEsi, BEpr}, {});
    pushed.ReadList(Published(PBco));
    for (int i = 0; i < 3; ++i)
        pushed.ReadStrokes(pushed.AreaOfMaskKey(texts[i + 1].first), texts[i + 1].second);
    QVector<QPair<int, QString>> const again = pushed.PublishedTexts();
    ASSERT_EQ(again.size(), texts.size());
    for (int i = 1; i < texts.size(); ++i)
        EXPECT_EQ(again[i].second.toStdString(), texts[i].second.toStdString());
    ASSERT_EQ(pushed.Count(), 2);
    EXPECT_EQ(pushed.Layers().Parameters(1)->values.value(BEsi).toInt(), 20);
    EXPECT_EQ(pushed.Layers().Parameters(1)->values.size(), 3);
    EXPECT_EQ(pushed.AreaOfMaskKey(PBco), -1);
}

TEST_F(AreaListTest, APushedListWithoutAreasGivesTheDefaultAndUnknownKeysAreDropped)
{
    Paint(2);
    areas.ReadList(QStringLiteral("0"));
    ASSERT_EQ(areas.Count(), 1);
    EXPECT_EQ(SizeOf(0), "0");

    // An area list written with another medium's keys keeps only this tool's keys.
    MaskAreas other(PBco, {PBm1, PBm2, PBm3}, nullptr);
    other.SetEffectKeys({BEse, BEsi, BEbs}, {});
    other.MakeDefault();
    other.SetEffect(0, BEbs, 1);
    areas.ReadList(other.Layers().ToText());
    ParameterMap const& values = areas.Layers().Parameters(0)->values;
    EXPECT_FALSE(values.contains(BEbs));
    EXPECT_TRUE(values.contains(BEpr));
}

TEST_F(AreaListTest, APushSettlesOnAnAreaOnlyWhenThereIsOneToShow)
{
    struct Case
    {
        char const* name;
        QString strokes1; // pushed for area 1 after area 0 got one stroke
        bool selection;
        int listCount; // 0: a pushed "-1" for area 0 leaves nothing in use
        bool settles;
        int selected;
    };
    BrushMask one;
    one.strokes.push_back(StrokeAt(0.3));
    for (Case const& c : {Case{"area 1 painted: the last area", one.ToText(), false, 2, true, 1},
                          Case{"area 1 empty: area 0", QStringLiteral("0"), false, 2, true, 0},
                          Case{"nothing in use", QString(), false, 0, false, -1},
                          Case{"nothing in use, host selection", QString(), true, 0, true, -1}})
    {
        SCOPED_TRACE(c.name);
        hostSelection = c.selection;
        areas.MakeDefault();
        areas.AddStroke(0, StrokeAt(0.1));
        if (c.listCount == 0)
            areas.ReadStrokes(0, QStringLiteral("-1"));
        else
            areas.ReadStrokes(1, c.strokes1);
        areas.Select(-1);
        EXPECT_EQ(areas.Count(), c.listCount);
        EXPECT_EQ(areas.SettleSelectionAfterPush(), c.settles);
        if (c.settles && c.listCount > 0)
        {
            EXPECT_EQ(areas.Selected(), c.selected);
        }
    }
}

TEST_F(AreaListTest, NewAreaFillsEmptyAreasFirstCopiesValuesAndStopsAtThree)
{
    areas.MakeDefault();
    areas.SetEffect(0, BEsi, 35);
    // Area 0 empty: selected again, nothing added.
    EXPECT_TRUE(areas.SelectOrAddEmpty());
    EXPECT_EQ(areas.Count(), 1);
    EXPECT_EQ(areas.Selected(), 0);

    areas.AddStroke(0, StrokeAt(0.1));
    EXPECT_TRUE(areas.SelectOrAddEmpty());
    EXPECT_EQ(areas.Count(), 2);
    EXPECT_EQ(areas.Selected(), 1);
    EXPECT_EQ(SizeOf(1), "35"); // a copy of the selected area's values
    areas.SetEffect(1, BEsi, 50);
    EXPECT_EQ(SizeOf(0), "35"); // its own record

    // An empty area in the middle is filled before one is added.
    areas.AddStroke(1, StrokeAt(0.2));
    ASSERT_TRUE(areas.SelectOrAddEmpty());
    areas.AddStroke(2, StrokeAt(0.3));
    areas.Select(1);
    areas.ClearSelected();
    EXPECT_TRUE(areas.SelectOrAddEmpty());
    EXPECT_EQ(areas.Selected(), 1);
    EXPECT_EQ(areas.Count(), 3);
    areas.AddStroke(1, StrokeAt(0.2));
    QString const before = areas.Layers().ToText();
    EXPECT_FALSE(areas.SelectOrAddEmpty());
    EXPECT_EQ(areas.Layers().ToText(), before);

    // With a host selection area 0 counts as masked and is never the empty one to fill.
    hostSelection = true;
    areas.MakeDefault();
    EXPECT_TRUE(areas.SelectOrAddEmpty());
    EXPECT_EQ(areas.Count(), 2);
    EXPECT_EQ(areas.Selected(), 1);
}

TEST_F(AreaListTest, ButtonsFollowTheAreasThatHaveAMask)
{
    struct Case
    {
        char const* name;
        int painted; // areas 0 to n - 1 painted
        int cleared; // -1, or an area whose strokes are cleared again
        bool selection;
        bool canAdd;
        bool canDelete;
        bool hasMasks;
    };
    for (Case const& c :
         {Case{"one empty area", 0, -1, false, true, false, false},
          Case{"one painted area", 1, -1, false, true, true, true},
          Case{"three painted areas", 3, -1, false, false, true, true},
          Case{"host selection, area 0 empty, 1 and 2 painted", 3, 0, true, false, true, true},
          Case{"host selection, nothing painted", 0, -1, true, true, false, true},
          Case{"three areas, the last cleared", 3, 2, false, true, true, true}})
    {
        SCOPED_TRACE(c.name);
        hostSelection = false;
        Paint(std::max(1, c.painted));
        if (c.painted == 0)
            areas.ClearSelected();
        if (c.cleared >= 0)
        {
            areas.Select(c.cleared);
            areas.ClearSelected();
        }
        hostSelection = c.selection;
        EXPECT_EQ(areas.CanAdd(), c.canAdd);
        EXPECT_EQ(areas.CanDelete(), c.canDelete);
        EXPECT_EQ(areas.HasMasks(), c.hasMasks);
        EXPECT_EQ(areas.HasMask(0), c.selection || (c.painted > 0 && c.cleared != 0));
    }
}

TEST_F(AreaListTest, DeleteRemovesTheSelectedAreaOrClearsTheOnlyOne)
{
    Paint(3);
    QString const second = areas.Layers().Strokes(1)->ToText();
    QString const third = areas.Layers().Strokes(2)->ToText();
    areas.Select(0);
    EXPECT_TRUE(areas.DeleteSelected());
    ASSERT_EQ(areas.Count(), 2);
    EXPECT_EQ(areas.Layers().Strokes(0)->ToText(), second);
    EXPECT_EQ(areas.Layers().Strokes(1)->ToText(), third);
    EXPECT_EQ(SizeOf(0), "20");
    EXPECT_EQ(SizeOf(1), "30");
    EXPECT_EQ(Published(PBm3), "-1");

    // The selection follows the removed last area down.
    areas.Select(1);
    EXPECT_TRUE(areas.DeleteSelected());
    EXPECT_EQ(areas.Selected(), 0);

    // The only area loses its strokes and keeps its values.
    EXPECT_FALSE(areas.DeleteSelected());
    EXPECT_EQ(areas.Count(), 1);
    EXPECT_FALSE(areas.HasStrokes(0));
    EXPECT_EQ(SizeOf(0), "20");
}

TEST_F(AreaListTest, ResetLeavesAreaZeroEmptyWithItsValues)
{
    Paint(3);
    areas.ResetToFirst();
    EXPECT_EQ(areas.Count(), 1);
    EXPECT_EQ(areas.Selected(), 0);
    EXPECT_FALSE(areas.HasStrokes(0));
    EXPECT_EQ(SizeOf(0), "10");
    EXPECT_EQ(Published(PBm2), "-1");

    // From nothing in use, the default area.
    areas.ReadStrokes(0, QStringLiteral("-1"));
    ASSERT_EQ(areas.Count(), 0);
    EXPECT_EQ(areas.SelectedInUse(), -1);
    areas.ResetToFirst();
    EXPECT_EQ(areas.Count(), 1);
    EXPECT_EQ(SizeOf(0), "0");
}

TEST_F(AreaListTest, AnEffectValueChangesOnlyItsArea)
{
    Paint(3);
    // After a removal two slots share one record: an edit in place would change both.
    areas.Select(0);
    areas.DeleteSelected();
    ASSERT_EQ(areas.Layers().Parameters(1), areas.Layers().Parameters(2));
    areas.SetEffect(1, BEsi, 99);
    EXPECT_EQ(SizeOf(1), "99");
    EXPECT_EQ(SizeOf(2), "30");
    EXPECT_EQ(SizeOf(0), "20");
}

} // namespace
