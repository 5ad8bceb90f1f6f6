// The built panels in the parameter flow: the medium switch, values shared by several panels
// through one registry of controls, the lists whose values are not their positions, the
// posterization range, and the colour and tone groups' shared keys and grey conversion.

#include "render/parameters/ParameterIds.h"
#include "render/parameters/ProductParameters.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/product/PanelTestHost.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/RotationControl.h"
#include "ui/controls/SliderEditBox.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace paneltest;
using namespace ParamId;

/// The ten panels in a Background section, the ten effect groups in a box of their own, the
/// colour and tone groups in a Colors section and two stand-ins for the mode selectors, all in
/// one shown window over the product's registered defaults.
class PanelFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before any section or group is built, so nothing an earlier test stored can
        // reach them.
        controltest::ClearPreferences();
        facade = std::make_unique<GeneralFilter>(&adapter, 0);
        root = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(root.get());
        background = new JzRollUpControl("Background", "Background", 17, true, root.get());
        layout->addWidget(background);
        for (int medium : panels::PanelMediumOrder())
        {
            // The selector goes into the section ahead of its medium's own panel. The other media
            // have none, so looking up their selectors gives an empty list.
            if (medium == FiCO || medium == FiST)
            {
                auto* selector = new QWidget;
                background->AddWidget(selector);
                host.switched.selectors.insert(medium, selector);
            }
            // Enters the widgets it makes under the medium. One medium may own several, which is
            // why the tests read them with values() and not value().
            panels::CreateMediumControls(host, medium, background, host.switched.panels);
        }
        auto* effects = new QWidget(root.get());
        auto* effectLayout = new QVBoxLayout(effects);
        for (int medium : panels::EffectGroupOrder())
            effectLayout->addWidget(
                panels::CreateMaskEffectControls(host, medium, host.switched.effectGroups));
        layout->addWidget(effects);
        colors = new JzRollUpControl("Colors", "Colors", 17, true, root.get());
        layout->addWidget(colors);
        host.switched.colorTone = panels::CreateColorToneControls(host, colors);
        // The tests use isVisible(), which is true only when every ancestor is shown as well, so
        // the window has to be shown for real.
        root->show();
    }

    // Deletes the widgets through their root before the facade goes.
    void TearDown() override
    {
        root.reset();
        facade.reset();
    }

    /// The window's first push after the panel is built: the registered defaults, and the
    /// default masked area's overrides for the effect controls.
    void PushDefaults()
    {
        // Works on a copy, so adding the area's overrides leaves the facade's own parameters as
        // they were.
        ParameterMap map = facade->currentParameters;
        ParameterMap const area = DefaultMaskAreaOverrides();
        for (auto it = area.cbegin(); it != area.cend(); ++it)
            map.insert(it.key(), it.value());
        host.PushAll(map);
    }

    /// The control of a medium's panel (the pen group's included) with that label.
    ParameterControl* Control(int medium, QString const& label) const
    {
        // A medium's widgets are either single controls or groups of them. Both are flattened into
        // one list, and the first control with the label wins. The same label may stand for
        // different parameters in different media, hence the medium argument.
        QList<ParameterControl*> candidates;
        for (QWidget* widget : host.switched.panels.values(medium))
        {
            if (auto* control = qobject_cast<ParameterControl*>(widget))
                candidates << control;
            else if (auto* group = qobject_cast<PresetGroupbox*>(widget))
                candidates += group->Controls();
        }
        for (ParameterControl* control : candidates)
            if (LabelOf(control) == label)
                return control;
        ADD_FAILURE() << "no control " << label.toStdString();
        return nullptr;
    }

    // The medium needs an effect group; value() gives a null pointer for one without, and it is
    // followed at once.
    ParameterControl* EffectControl(int medium, QString const& label) const
    {
        for (ParameterControl* control : host.switched.effectGroups.value(medium)->Controls())
            if (LabelOf(control) == label)
                return control;
        ADD_FAILURE() << "no effect control " << label.toStdString();
        return nullptr;
    }

    // Null when the control is of another kind, so it is meant for labels known to belong to
    // sliders.
    static SliderControl* Slider(ParameterControl* control) { return qobject_cast<SliderControl*>(control); }
    static QComboBox* Combo(ParameterControl* control) { return control->findChild<QComboBox*>(); }
    // Changing the index makes the combo box signal as a user's choice does. Choosing the entry
    // that is already current changes nothing and signals nothing. A text that is not in the list
    // gives index -1, which clears the selection.
    static void Choose(ParameterControl* list, QString const& text)
    {
        QComboBox* combo = Combo(list);
        combo->setCurrentIndex(combo->findText(text));
    }

    // Switches as the window would, by pushing the medium's parameter; no selector is clicked.
    void SwitchTo(int medium) { host.Push(FiMO, medium); }

    // Declared before the facade, which is given its address, so it outlives it.
    testhost::FakeHostAdapter adapter;
    std::unique_ptr<GeneralFilter> facade;
    TestPanelHost host;
    std::unique_ptr<QWidget> root;
    // Both sections are children of root and are deleted with it; these pointers own nothing.
    JzRollUpControl* background = nullptr;
    JzRollUpControl* colors = nullptr;
};

// Nothing is pushed here, not even the defaults, because a push could already bring a medium.
TEST_F(PanelFlow, AllPanelsShowUntilTheFirstMediumArrives)
{
    for (QWidget* widget : host.switched.panels)
        EXPECT_TRUE(widget->isVisible());
}

TEST_F(PanelFlow, MediumSwitchShowsOnePanelAndOneEffectGroup)
{
    PushDefaults();
    // An id that belongs to no panel, to see what a switch to an unknown medium leaves on screen.
    int const unknown = FourCharId("FiXX");
    QVector<int> media = panels::PanelMediumOrder();
    // Oil Paint comes after the unknown id, so the test also covers the way back from a state with
    // no panel shown.
    media << unknown << FiOP;
    for (int medium : media)
    {
        SwitchTo(medium);
        SCOPED_TRACE(ParameterIdToText(medium).toStdString());
        int panelsShown = 0;
        for (int other : panels::PanelMediumOrder())
        {
            bool const current = other == medium;
            bool anyShown = false;
            for (QWidget* widget : host.switched.panels.values(other))
            {
                EXPECT_EQ(widget->isVisible(), current) << ParameterIdToText(other).toStdString();
                anyShown = anyShown || widget->isVisible();
            }
            // Counts media, not widgets: Stylize has its pen group among its widgets and still
            // adds only 1.
            panelsShown += anyShown ? 1 : 0;
            for (QWidget* selector : host.switched.selectors.values(other))
                EXPECT_EQ(selector->isVisible(), current);
            // Relies on each medium in the panel order having an effect group too.
            EXPECT_EQ(host.switched.effectGroups.value(other)->isVisible(), current);
        }
        // The unknown medium hides every panel instead of keeping the last one.
        EXPECT_EQ(panelsShown, medium == unknown ? 0 : 1);
        // Only these two media get the tone group. All the others, the unknown id included, get
        // the colour group, so exactly one of the two is visible at a time.
        bool const grey = medium == FiPS || medium == FiIN;
        EXPECT_EQ(host.switched.colorTone.tone->isVisible(), grey);
        EXPECT_EQ(host.switched.colorTone.colour->isVisible(), !grey);
    }
}

TEST_F(PanelFlow, PenGroupAndItsControlsOnlyWithStylize)
{
    PushDefaults();
    // values() lists the widget inserted last first, so first() is the one added last for Stylize.
    // The cast and the assertion below confirm that it is the pen group.
    auto* pen = qobject_cast<PresetGroupbox*>(host.switched.panels.values(FiST).first());
    ASSERT_NE(pen, nullptr);
    for (int medium : panels::PanelMediumOrder())
    {
        SwitchTo(medium);
        bool const stylize = medium == FiST;
        EXPECT_EQ(pen->isVisible(), stylize);
        // The controls are checked one by one, since a switch that set their visibility separately
        // could leave one out of step with the group.
        for (ParameterControl* control : pen->Controls())
            EXPECT_EQ(control->isVisible(), stylize) << LabelOf(control).toStdString();
    }
}

// Each step edits one control and reads the others that share its parameter, then the parameter
// itself. The steps build on one another: the brush size of 71 set midway is what the last checks
// expect to find.
TEST_F(PanelFlow, SharedIdsKeepOneValueAcrossPanels)
{
    PushDefaults();
    SwitchTo(FiPA);
    // Pastel's "Coverage" is the paint thickness of Oil Paint, not Watercolor's coverage.
    Slider(Control(FiPA, "Coverage"))->EmitValue(63);
    EXPECT_EQ(Shown(Control(FiOP, "Paint Thickness")), "63");
    EXPECT_EQ(Shown(Control(FiPO, "Paint Thickness")), "63");
    EXPECT_EQ(Shown(Control(FiWA, "Coverage")), "50");
    // The two sliders labelled "Coverage" write different keys: Pastel's 63 goes to PTth, while
    // PTco, behind Watercolor's, stays at 50.
    EXPECT_EQ(GetIntParameter(host.Current(), PTth), 63);
    EXPECT_EQ(GetIntParameter(host.Current(), PTco), 50);

    // One brush style value, each panel's own text for it.
    Choose(Control(FiIM, "Brush Style"), "Texture");
    // The stored value is the number 3. Each list below looks up that same number among its own
    // entries, so the texts differ although the value is one.
    EXPECT_EQ(GetIntParameter(host.Current(), PTbp), 3);
    EXPECT_EQ(Shown(Control(FiOP, "Brush Style")), "Bristle Brush");
    EXPECT_EQ(Shown(Control(FiWA, "Brush Style")), "Wash");
    EXPECT_EQ(Shown(Control(FiPA, "Pastel Type")), "Wax Crayon");
    EXPECT_EQ(Shown(Control(FiCO, "Shading Pattern")), "Braided");

    // The three stroke direction dials set one parameter.
    auto* pencilDial = qobject_cast<RotationControl*>(Control(FiPS, "Stroke Direction"));
    // Calls the handler for the dial's number box directly, in place of typing 120.
    pencilDial->onSpinBoxChanged(120);
    EXPECT_EQ(GetIntParameter(host.Current(), PIsd), 120);
    for (int medium : {FiIN, FiCP})
        EXPECT_EQ(qobject_cast<RotationControl*>(Control(medium, "Stroke Direction"))->Dial()->Angle(), 120);

    // Comics' shading is Stylize's shadow threshold; the feature sizes are the brush size.
    Slider(Control(FiCO, "Shading"))->EmitValue(33);
    EXPECT_EQ(Shown(Control(FiST, "Shadow Threshold")), "33");
    Slider(Control(FiST, "Feature Size"))->EmitValue(71);
    EXPECT_EQ(Shown(Control(FiOP, "Brush Size")), "71");
    EXPECT_EQ(Shown(Control(FiCO, "Feature Size")), "71");
    EXPECT_EQ(Shown(Control(FiIN, "Pen Width")), "71");

    // The pen group's width is a parameter of its own, not Pen & Ink's brush size.
    ParameterControl* penWidth = nullptr;
    for (ParameterControl* control :
         qobject_cast<PresetGroupbox*>(host.switched.panels.values(FiST).first())->Controls())
        if (LabelOf(control) == "Pen Width")
            penWidth = control;
    ASSERT_NE(penWidth, nullptr);
    // Compares the whole key list, so the control must write STpw and nothing else.
    EXPECT_EQ(penWidth->GetKeys(), QVector<int>{STpw});
    Slider(penWidth)->EmitValue(12);
    EXPECT_EQ(GetIntParameter(host.Current(), STpw), 12);
    // Still the 71 that came from Stylize's feature size, so the pen width of 12 did not spill
    // into the brush size.
    EXPECT_EQ(GetIntParameter(host.Current(), PTbs), 71);
    EXPECT_EQ(Shown(Control(FiIN, "Pen Width")), "71");
}

// Pastel's slider is hidden while Oil Paint's is moved, so it has to take in values while hidden
// or catch up when its panel appears.
TEST_F(PanelFlow, AValueSetInOnePanelShowsAfterTheSwitch)
{
    PushDefaults();
    SwitchTo(FiOP);
    Slider(Control(FiOP, "Brush Size"))->EmitValue(42);
    SwitchTo(FiPA);
    SliderControl* pastel = Slider(Control(FiPA, "Brush Size"));
    EXPECT_TRUE(pastel->isVisible());
    EXPECT_EQ(pastel->Value(), 42);
}

// Position and value run opposite ways: "Dense" is at index 0 with value 1, "Sparse" at index 1
// with value 0. Code that took the index for the value would swap the two.
TEST_F(PanelFlow, PenAndInkListsPutDenseAboveSparseAndDefaultToSparse)
{
    PushDefaults();
    for (ParameterControl* list : {Control(FiIN, "Shading Pattern"), EffectControl(FiIN, "Shading Pattern")})
    {
        QComboBox* combo = Combo(list);
        EXPECT_EQ(combo->itemText(0), "Dense");
        EXPECT_EQ(combo->itemText(1), "Sparse");
        EXPECT_EQ(combo->currentText(), "Sparse");
        // Attached after the defaults have arrived, so it records only the two choices below.
        controltest::SignalLog log(qobject_cast<ListBoxControl*>(list));
        // "Dense" has to come first: "Sparse" is already current, and choosing it would report
        // nothing.
        Choose(list, "Dense");
        Choose(list, "Sparse");
        EXPECT_EQ(log.Text(), "int:1 int:0");
    }
    // Only the last choice counts: the panel's list ended on "Sparse", whose value is 0.
    EXPECT_EQ(GetIntParameter(host.Current(), PTbp), 0);
}

TEST_F(PanelFlow, PosterizationAcceptsOnlyThreeToTwelve)
{
    PushDefaults();
    EXPECT_EQ(Slider(Control(FiCO, "Posterization"))->Value(), 8);
    EXPECT_EQ(Slider(Control(FiST, "Posterization"))->Value(), 8);
    for (int medium : {FiCO, FiST})
    {
        SCOPED_TRACE(ParameterIdToText(medium).toStdString());
        // Returns the value to 8 for each medium. The first round ends with the shared value shown
        // as 3, and from there moving the slider to its minimum would be no change and report
        // nothing.
        host.Push(STcl, 8);
        SliderControl* slider = Slider(Control(medium, "Posterization"));
        EXPECT_EQ(slider->EditRange(), qMakePair(3.0, 12.0));
        controltest::SignalLog log(slider);
        // Drives the inner slider to its two ends, which must come out as 3 and 12 whatever range
        // it uses itself.
        slider->Slider()->setValue(slider->Slider()->minimum());
        slider->Slider()->setValue(slider->Slider()->maximum());
        EXPECT_EQ(log.Text(), "int:3 int:12");
        // Pushed values are brought into the range as well: 40 shows as 12 and, below, 0 shows as
        // 3.
        host.Push(STcl, 40);
        EXPECT_EQ(slider->Value(), 12);
        host.Push(STcl, 0);
        EXPECT_EQ(slider->Value(), 3);
    }
}

TEST_F(PanelFlow, BrightnessOfTheToneGroupShowsInTheColourGroup)
{
    PushDefaults();
    SwitchTo(FiPS);
    PresetGroupbox* tone = host.switched.colorTone.tone;
    PresetGroupbox* colour = host.switched.colorTone.colour;
    // Controls are taken by position here. The label check further down confirms that position 0
    // of the colour group is the brightness.
    Slider(tone->Controls().at(0))->EmitValue(-35);
    Slider(tone->Controls().at(1))->EmitValue(22);
    SwitchTo(FiWA);
    EXPECT_TRUE(colour->isVisible());
    EXPECT_EQ(LabelOf(colour->Controls().at(0)), "Brightness");
    // The colour group was hidden while the tone group was edited, yet shows -35 and 22, as both
    // groups write the same keys.
    EXPECT_EQ(Slider(colour->Controls().at(0))->Value(), -35);
    EXPECT_EQ(Slider(colour->Controls().at(1))->Value(), 22);
    EXPECT_EQ(GetIntParameter(host.Current(), CObb), -35);
}

TEST_F(PanelFlow, AutomaticConversionGreysTheChannelSlidersKeepingTheirValues)
{
    PushDefaults();
    SwitchTo(FiIN);
    // The order in the group matters to this test: position 2 is the automatic switch, and 3 to 5
    // are the channel sliders.
    QList<ParameterControl*> const toneControls = host.switched.colorTone.tone->Controls();
    auto* automatic = qobject_cast<CheckboxControl*>(toneControls.at(2));
    ASSERT_NE(automatic, nullptr);
    QList<SliderControl*> const channels = {Slider(toneControls.at(3)), Slider(toneControls.at(4)),
                                            Slider(toneControls.at(5))};
    // The registered default: automatic conversion on, the channels greyed at 80, 45 and 20.
    EXPECT_TRUE(automatic->CheckBox()->isChecked());
    for (SliderControl* channel : channels)
        EXPECT_FALSE(channel->isEnabled());

    // A real click, which turns the checked box off and reports the change like a user's.
    automatic->CheckBox()->click();
    EXPECT_FALSE(GetBoolParameter(host.Current(), PSau));
    for (SliderControl* channel : channels)
        EXPECT_TRUE(channel->isEnabled());
    // The values were kept while the sliders were greyed, so switching off brings back 80, 45 and
    // 20, not zeros.
    EXPECT_EQ(channels[0]->Value(), 80);
    EXPECT_EQ(channels[1]->Value(), 45);
    EXPECT_EQ(channels[2]->Value(), 20);
    // Moves one channel off its default, so the checks after the push can tell a kept value from a
    // restored default: 64 against 80.
    channels[0]->EmitValue(64);

    // A loaded setting that turns it on again greys them as well; the values stay.
    host.Push(PSau, true);
    for (SliderControl* channel : channels)
        EXPECT_FALSE(channel->isEnabled());
    EXPECT_EQ(channels[0]->Value(), 64);
    // The parameter keeps 64 too, so greying the slider affects neither what it shows nor what is
    // stored.
    EXPECT_EQ(GetIntParameter(host.Current(), PSrc), 64);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
