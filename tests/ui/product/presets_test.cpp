// The presets of the product's groups over real factory folders: each effect group lists the
// presets of its own "<word>-LayerEffect" folder, applies only the keys of its own controls,
// turns into the modified form of a factory preset when edited, and shows the default area's
// "error" reference as "Custom"; a Colors preset leaves the tone group alone.

#include "render/parameters/ParameterIds.h"
#include "tests/ui/controls/preset_support.h"
#include "tests/ui/product/PanelTestHost.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace paneltest;
using namespace ParamId;

// Adds to the preset fixture the product's own groups and a record of what each one reports, so a
// test can compare exactly which keys a preset touched.
class ProductPresets : public presettest::PresetGroupTest
{
protected:
    // The widgets go before the base fixture takes down what they were built on.
    void TearDown() override
    {
        root.reset();
        presettest::PresetGroupTest::TearDown();
    }

    // For Oil Paint this gives "Paint-LayerEffect" under the factory root. The medium must have an
    // effect group, as the pointer is followed unchecked.
    QString Folder(int medium) const { return factoryRoot + "/" + panels::EffectGroup(medium)->folder; }

    /// The ten effect groups, each beside a stand-in for the mask tool that keeps what the group
    /// and its controls report as the overrides of one selected area.
    void BuildEffectGroups()
    {
        root = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(root.get());
        for (int medium : panels::EffectGroupOrder())
        {
            PresetGroupbox* group = panels::CreateMaskEffectControls(host, medium, groups);
            layout->addWidget(group);
            // The medium is captured by value, so each connection keeps its own after the loop has
            // moved on. Writing through areas[medium] creates the entry at the first report, which
            // makes the size of areas the number of media that reported anything.
            auto store = [this, medium](int key, QVariant value) { areas[medium].insert(key, value); };
            // The group itself reports the preset reference and its controls report their own
            // values, so both are connected to the same record.
            QObject::connect(group, &PresetGroupbox::ValueChanged, &context, store);
            for (ParameterControl* control : group->Controls())
                QObject::connect(control, &ParameterControl::ValueChanged, &context, store);
        }
        root->show();
    }

    // Stops at the first control with the label; a missing label is recorded as a failure and
    // gives null.
    static SliderControl* SliderOf(PresetGroupbox* group, QString const& label)
    {
        for (ParameterControl* control : group->Controls())
            if (LabelOf(control) == label)
                return qobject_cast<SliderControl*>(control);
        ADD_FAILURE() << "no slider " << label.toStdString();
        return nullptr;
    }

    TestPanelHost host;
    panels::EffectGroupMap groups;
    std::unique_ptr<QWidget> root;
    // Reported overrides by medium. A medium that has reported nothing has no entry.
    QMap<int, ParameterMap> areas;
};

TEST_F(ProductPresets, EachEffectGroupListsThePresetsOfItsOwnFolder)
{
    for (int medium : panels::EffectGroupOrder())
    {
        ASSERT_TRUE(QDir().mkpath(Folder(medium)));
        QString const word = panels::EffectGroup(medium)->folder;
        // "Detail" goes into every folder under the same name, so finding it shows only that a
        // group has one. The second file carries its folder's word in its name and shows which
        // folder a group read.
        WritePreset(Folder(medium) + "/Detail.f1s", "Detail", {}, {{BEsi, -30}}, {}, word);
        WritePreset(Folder(medium) + "/Only " + word + ".f1s", "Only " + word, {}, {{BEsi, 5}}, {}, word);
    }
    // Built only once all the files are written, so no group can read its folder too early.
    BuildEffectGroups();
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
    {
        QString const word = panels::EffectGroup(it.key())->folder;
        SCOPED_TRACE(word.toStdString());
        EXPECT_NE(Find(it.value()->PresetMenu(), "Detail"), nullptr);
        for (int other : panels::EffectGroupOrder())
        {
            QString const otherWord = panels::EffectGroup(other)->folder;
            // True for exactly one of the ten names in each menu: a preset from another medium's
            // folder fails as well as a missing one of its own.
            EXPECT_EQ(Find(it.value()->PresetMenu(), "Only " + otherWord) != nullptr, other == it.key());
        }
    }
}

TEST_F(ProductPresets, DetailAppliesOnlyTheGroupsKeysAndAnEditMakesItCustomFactory)
{
    ASSERT_TRUE(QDir().mkpath(Folder(FiOP)));
    // Besides Oil Paint's own keys the file holds overrides that only other media's groups show.
    WritePreset(Folder(FiOP) + "/Detail.f1s", "Detail", {},
                {{BEsi, -40}, {BEpr, 60}, {BEbt, 12}, {BEcu, 55}, {BEsd, 30}, {BEps, 2}, {BEco, 9}}, {},
                "Paint-LayerEffect");
    BuildEffectGroups();
    PresetGroupbox* oil = groups.value(FiOP);
    QAction* detail = Find(oil->PresetMenu(), "Detail");
    ASSERT_NE(detail, nullptr);
    oil->PresetSelected(detail);

    // Of the seven values in the file three remain, plus the reference under BEse. BEcu, BEsd,
    // BEps and BEco belong to no control of this group and are dropped. Comparing whole maps also
    // catches any extra key.
    ParameterMap const expected = {{BEsi, -40}, {BEpr, 60}, {BEbt, 12}, {BEse, "Factory: Detail"}};
    EXPECT_EQ(areas.value(FiOP), expected);
    EXPECT_EQ(areas.size(), 1) << "no other group reported anything";
    EXPECT_EQ(SliderOf(oil, "Brush Size")->Value(), -40);
    EXPECT_EQ(SliderOf(oil, "Paint Thickness")->Value(), 12);
    // Impasto's curvature and coverage, Stylize's pen style: untouched.
    EXPECT_EQ(SliderOf(groups.value(FiIM), "Stroke Curvature")->Value(), 0);
    EXPECT_EQ(SliderOf(groups.value(FiWA), "Coverage")->Value(), 0);

    // BEbl is not in the file, so the edit adds a key and turns the reference into the custom
    // form.
    SliderOf(oil, "Stroke Length")->EmitValue(15);
    EXPECT_EQ(GetIntParameter(areas.value(FiOP), BEbl), 15);
    EXPECT_EQ(GetStringParameter(areas.value(FiOP), BEse), "Custom_Factory: Detail");
    // The star after the name is how the box marks a preset that has been edited.
    EXPECT_EQ(oil->ComboBox()->itemText(0), "Detail*");
}

TEST_F(ProductPresets, TheDefaultAreasErrorReferenceShowsAsCustom)
{
    ASSERT_TRUE(QDir().mkpath(Folder(FiPA)));
    WritePreset(Folder(FiPA) + "/Detail.f1s", "Detail", {}, {{BEsi, -30}}, {}, "Pastel-LayerEffect");
    BuildEffectGroups();
    PresetGroupbox* pastel = groups.value(FiPA);
    // Starts from a reference that resolves to a real file, so the "Custom" seen afterwards must
    // come from "error" and not from the group's first state.
    pastel->SetValueWithKey(BEse, "Factory: Detail");
    EXPECT_EQ(pastel->ComboBox()->itemText(0), "Detail");
    pastel->SetValueWithKey(BEse, "error");
    EXPECT_EQ(pastel->ComboBox()->itemText(0), "Custom");
    EXPECT_EQ(pastel->CurrentEntry().kind, PresetEntry::Custom);
    // The custom entry stands first in the menu, ticked; no file lies behind it.
    QAction* first = pastel->PresetMenu()->actions().value(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isChecked());
}

TEST_F(ProductPresets, AColorsPresetHoldingAChannelStrengthLeavesTheToneGroupAlone)
{
    // The file mixes two values of the colour group, COsb and CObb, with two of the tone group,
    // PSrc and PSau. Only the first two may be applied.
    WritePreset(FactoryFile("Vivid"), "Vivid", {}, {{COsb, 45}, {CObb, 10}, {PSrc, 5}, {PSau, false}});
    ASSERT_TRUE(QDir().mkpath(factoryRoot + "/Tone"));
    WritePreset(factoryRoot + "/Tone/Default.f1s", "Default", {}, {{PSrc, 80}}, {}, "Tone");
    root = std::make_unique<QWidget>();
    auto* section = new JzRollUpControl("Colors", "Colors", 17, true, root.get());
    panels::ColorToneGroups const built = panels::CreateColorToneControls(host, section);
    root->show();
    host.PushAll(facade->currentParameters);
    // Entry and reference are noted after the push and before the preset is chosen, so the later
    // comparison covers the effect of the preset alone.
    QString const toneEntry = built.tone->ComboBox()->itemText(0);
    QVariant const toneReference = facade->currentParameters.value(PRto);

    QAction* vivid = Find(built.colour->PresetMenu(), "Vivid");
    ASSERT_NE(vivid, nullptr);
    built.colour->PresetSelected(vivid);

    ParameterMap const& current = facade->currentParameters;
    EXPECT_EQ(GetIntParameter(current, COsb), 45);
    EXPECT_EQ(GetIntParameter(current, CObb), 10);
    EXPECT_EQ(GetStringParameter(current, PRco), "Factory: Vivid");
    // Stays 80 although the Colors file says 5, and automatic conversion stays on although the
    // file turns it off.
    EXPECT_EQ(GetIntParameter(current, PSrc), 80);
    EXPECT_TRUE(GetBoolParameter(current, PSau));
    EXPECT_EQ(current.value(PRto), toneReference);
    QList<ParameterControl*> const tone = built.tone->Controls();
    // The controls are checked besides the parameters, since a slider could move without its value
    // being stored.
    EXPECT_EQ(qobject_cast<SliderControl*>(tone.at(3))->Value(), 80);
    EXPECT_TRUE(qobject_cast<CheckboxControl*>(tone.at(2))->CheckBox()->isChecked());
    EXPECT_EQ(built.tone->ComboBox()->itemText(0), toneEntry);
    // Brightness is shown by both groups; the tone group's follows through the registry.
    EXPECT_EQ(qobject_cast<SliderControl*>(tone.at(0))->Value(), 10);
}

// The file holds values for both keys, so the test tells a preset limited to the pen group's own
// controls from one that applies everything it finds.
TEST_F(ProductPresets, APenPresetSetsThePenWidthNotTheBrushSize)
{
    ASSERT_TRUE(QDir().mkpath(factoryRoot + "/Stylize-Pen"));
    WritePreset(factoryRoot + "/Stylize-Pen/Fine Liner.f1s", "Fine Liner", {}, {{STpw, 30}, {PTbs, 90}}, {},
                "Stylize-Pen");
    root = std::make_unique<QWidget>();
    auto* section = new JzRollUpControl("Background", "Background", 17, true, root.get());
    panels::MediumWidgetMap widgets;
    panels::CreateMediumControls(host, FiST, section, widgets);
    root->show();
    host.PushAll(facade->currentParameters);
    // first() is the widget added last for Stylize, which the cast and the assertion confirm to be
    // the pen group.
    auto* pen = qobject_cast<PresetGroupbox*>(widgets.values(FiST).first());
    ASSERT_NE(pen, nullptr);
    QAction* liner = Find(pen->PresetMenu(), "Fine Liner");
    ASSERT_NE(liner, nullptr);
    pen->PresetSelected(liner);
    EXPECT_EQ(GetIntParameter(facade->currentParameters, STpw), 30);
    // Still 25, not the 90 in the file: the brush size is not among the pen group's keys.
    EXPECT_EQ(GetIntParameter(facade->currentParameters, PTbs), 25);
    // The pen group keeps its reference under BEpe, apart from the BEse of the effect groups and
    // the PRco of the colour group.
    EXPECT_EQ(GetStringParameter(facade->currentParameters, BEpe), "Factory: Fine Liner");
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
