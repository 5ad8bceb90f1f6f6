// The ten built effect groups under the real mask tool: enabled only while an area holds
// strokes, shown one medium at a time, zero for an override an area lacks, and the selected
// area's preset reference turned into the modified form of a factory preset by an edit.

#include "render/filter/GeneralFilter.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/mask/MaskTestSupport.h"
#include "tests/ui/product/PanelTestHost.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

using namespace masktest;

/// The mask tool over a real scene, holding the product's ten effect groups, with factory and
/// user settings roots behind a real filter facade for the groups' presets.
class ProductEffects : public MaskFixture
{
protected:
    // The root variable and the user folder are both set before the facade is constructed, so
    // anything it reads from them already points into the temporary directory.
    void SetUp() override
    {
        MaskFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        factoryRoot = dir.filePath("factory");
        // The environment belongs to the whole process, so the former value is kept for TearDown
        // to put back.
        previousAppData = qgetenv("BRUSHFOLD_APP_DATA");
        qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(factoryRoot));
        QSettings().setValue("User Folder", dir.filePath("user"));
        facade = std::make_unique<GeneralFilter>(&facadeHost, 0);
    }

    // The base fixture goes first, while the facade and the redirected root still stand; the
    // variable is restored last.
    void TearDown() override
    {
        MaskFixture::TearDown();
        facade.reset();
        qputenv("BRUSHFOLD_APP_DATA", previousAppData);
    }

    /// The fixture's tool, built with the product's effect groups in place of its own.
    void MakeProduct()
    {
        scene = std::make_unique<Preview>(services);
        view = std::make_unique<PreviewView>(*scene, services);
        view->ResetForNewImage();
        scenetest::ShapeView(*view, 900, 700);
        view->setZoomLevel(1.0);
        view->useInPreviewTool();
        window.view = view.get();
        window.scene = scene.get();
        // Each call below also enters its group in boxes. The tool's constructor takes that map,
        // so the groups have to exist before the tool does.
        QVector<QWidget*> dependent;
        for (int medium : panels::EffectGroupOrder())
            dependent << panels::CreateMaskEffectControls(panelHost, medium, boxes);
        control = std::make_unique<InPreviewPaintControl>(PBco, QVector<int>{PBm1, PBm2, PBm3}, &window,
                                                          boxes, clock);
        control->SetMaskDependentWidgets(dependent);
        control->SetFilterMode(FiOP);
        scene->addItem(control.get());
        // Keeps the latest value reported under each key. The tests read this map as what the
        // window was told, as opposed to what the tool holds itself.
        QObject::connect(control.get(), &ParameterControl::ValueChanged,
                         [this](int key, QVariant value) { window.parameters.insert(key, value); });
        log = std::make_unique<controltest::SignalLog>(control.get());
        control->SetValueWithKey(PBco, QStringLiteral("0"));
        control->UpdateMaskDependentWidgets();
        Settle();
    }

    // Compares the whole text and looks at the menu's own actions only, not inside submenus.
    // Without a match the result is null, which the caller has to check.
    static QAction* Find(QMenu* menu, QString const& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // Finds the slider by its visible label. The medium must have a group in boxes, because
    // value() gives a null pointer for one that has none.
    SliderControl* EffectSlider(int medium, QString const& label) const
    {
        for (ParameterControl* c : boxes.value(medium)->Controls())
            if (paneltest::LabelOf(c) == label)
                return qobject_cast<SliderControl*>(c);
        ADD_FAILURE() << "no slider " << label.toStdString();
        return nullptr;
    }

    // Returns a copy, so a test may change it without touching the tool. An area must be selected,
    // since the pointer from Parameters() is followed unchecked; the tests paint first.
    ParameterMap SelectedOverrides() const
    {
        return control->Areas().Parameters(control->Areas().Selected())->values;
    }

    // Declared before the facade and the groups, so it is destroyed after them and the folder
    // outlives whatever may read it.
    QTemporaryDir dir;
    QString factoryRoot;
    QByteArray previousAppData;
    testhost::FakeHostAdapter facadeHost;
    std::unique_ptr<GeneralFilter> facade;
    paneltest::TestPanelHost panelHost;
    // Effect groups by medium, filled in MakeProduct and shared with the tool.
    panels::EffectGroupMap boxes;
};

// Follows the groups through three states: no strokes, one painted stroke, and the strokes cleared
// again.
TEST_F(ProductEffects, GroupsAreEnabledOnlyWhileAnAreaHoldsStrokes)
{
    MakeProduct();
    // Without this count an empty map would let the loops below pass with nothing checked.
    ASSERT_EQ(boxes.size(), 10);
    for (PresetGroupbox* box : boxes)
        EXPECT_FALSE(box->isEnabled());
    PaintAt(QPointF(300, 300));
    for (PresetGroupbox* box : boxes)
        EXPECT_TRUE(box->isEnabled());
    control->ClearCurrentMask();
    Settle();
    for (PresetGroupbox* box : boxes)
        EXPECT_FALSE(box->isEnabled());
}

// Every medium is checked against every group, so a group left over from the previous medium fails
// as surely as a missing one.
TEST_F(ProductEffects, TheToolShowsTheCurrentMediumsGroupOnly)
{
    MakeProduct();
    for (int medium : panels::EffectGroupOrder())
    {
        control->SetFilterMode(medium);
        // isVisibleTo asks whether the group would show if the tool did, so the answer does not
        // depend on the tool being on screen.
        for (auto it = boxes.cbegin(); it != boxes.cend(); ++it)
            EXPECT_EQ(it.value()->isVisibleTo(control.get()), it.key() == medium)
                << ParameterIdToText(medium).toStdString() << " / "
                << ParameterIdToText(it.key()).toStdString();
    }
}

TEST_F(ProductEffects, AnOverrideTheAreaLacksShowsZeroAndIsWrittenAsZero)
{
    MakeProduct();
    PaintAt(QPointF(300, 300));
    // An area list whose selected area names no stroke length and no colour variation.
    ParameterMap lacking = SelectedOverrides();
    for (int key : {BEbl, BEcv})
        lacking.remove(key);
    // The altered list is built on a copy of the areas and returned to the tool as text, the form
    // in which PBco carries it.
    control->SetValueWithKey(PBco,
                             [&]
                             {
                                 MaskLayers areas = control->Areas();
                                 areas.ReplaceParameters(areas.Selected(), lacking);
                                 return areas.ToText();
                             }());
    // The sliders still show other values when the area is selected.
    for (ParameterControl* c : boxes.value(FiOP)->Controls())
        c->SetValueWithKey(c->GetKeys().first(), 3);
    // Emptied after the sliders were set to 3, so whatever it holds below was reported by
    // SelectLayer.
    window.parameters.clear();
    control->SelectLayer(control->Areas().Selected());
    for (int key : {BEbl, BEcv})
    {
        SCOPED_TRACE(ParameterIdToText(key).toStdString());
        EXPECT_EQ(window.parameters.value(key).toInt(), 0);
        // Needed beside the check for 0: value() of an absent key also converts to 0, so only this
        // shows that the zero was written.
        EXPECT_TRUE(window.parameters.contains(key));
    }
    // The slider stood at 3 before the selection, so 0 shows that the missing override replaced
    // the old position.
    EXPECT_EQ(EffectSlider(FiOP, "Stroke Length")->Value(), 0);
    EXPECT_EQ(EffectSlider(FiOP, "Color Variation")->Value(), 0);
}

TEST_F(ProductEffects, AnEditAfterDetailMakesTheAreasReferenceCustomFactory)
{
    QString const folder = factoryRoot + "/Paint-LayerEffect";
    ASSERT_TRUE(QDir().mkpath(folder));
    ParameterMap preset = {{BEsi, -20}, {BEpr, 50}};
    preset.insert(SEls, QVariantMap{{"en-us", "Detail"}});
    // Written before the groups are built, so the file is there whenever they read the folder.
    ASSERT_TRUE(SettingFileXml::WriteToFile(folder + "/Detail.f1s", preset, "Paint-LayerEffect"));
    MakeProduct();
    PaintAt(QPointF(300, 300));
    PresetGroupbox* oil = boxes.value(FiOP);
    QAction* detail = Find(oil->PresetMenu(), "Detail");
    ASSERT_NE(detail, nullptr);
    oil->PresetSelected(detail);
    // Choosing the preset stores two things in the area: the preset's values and, under BEse, the
    // reference to it.
    EXPECT_EQ(GetStringParameter(SelectedOverrides(), BEse), "Factory: Detail");
    EXPECT_EQ(GetIntParameter(SelectedOverrides(), BEsi), -20);

    // Stroke length is not among the preset's values, yet editing it still changes the reference
    // from "Factory: Detail" to "Custom_Factory: Detail".
    EffectSlider(FiOP, "Stroke Length")->EmitValue(12);
    EXPECT_EQ(GetIntParameter(SelectedOverrides(), BEbl), 12);
    EXPECT_EQ(GetStringParameter(SelectedOverrides(), BEse), "Custom_Factory: Detail");
    // What the renderers read carries it too.
    MaskLayers published;
    // Parsed from the text last reported under PBco rather than taken from the tool, so a
    // reference changed only inside the tool would fail here.
    ASSERT_TRUE(published.FromText(window.parameters.value(PBco).toString()));
    EXPECT_EQ(GetStringParameter(published.Parameters(published.Selected())->values, BEse),
              "Custom_Factory: Detail");
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
