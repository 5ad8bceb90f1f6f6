// The product dialog: the panel's sections and tables, the first tool, the medium switch over
// the colour and tone groups, the neutral setting, the canvas switch and the masking hint.

#include "media/MediaCatalog.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/pipeline/PipelinePreferences.h"
#include "tests/ui/window/flow_support.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/controls/SliderControl.h"
#include "ui/product/BrushfoldDialog.h"
#include "ui/product/DialogFactory.h"
#include "ui/window/WindowWidgets.h"

#include <QComboBox>
#include <QGroupBox>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

using namespace ParamId;

class DialogTest : public flowtest::FacadeFixture
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(RegisterAllMedia());
        InitBrushfoldDialogResources();
    }

    std::unique_ptr<BrushfoldDialog> Build()
    {
        host.kind = 1;
        host.AddImage(10, QStringLiteral("image0.jpg"));
        auto dialog = std::make_unique<BrushfoldDialog>();
        dialog->InitializeUI();
        return dialog;
    }

    template <class T> static T* Only(BrushfoldDialog& dialog, int key)
    {
        QList<ParameterControl*> const controls = dialog.ControlsForKey(key);
        return controls.size() == 1 ? qobject_cast<T*>(controls.front()) : nullptr;
    }

    /// Pushes one value as a loaded setting does.
    static void Push(BrushfoldDialog& dialog, int key, QVariant const& value)
    {
        GeneralFilterInstance->currentParameters[key] = value;
        dialog.CopyCurrentParametersToControls();
    }
};

TEST_F(DialogTest, ThePanelHoldsTheSelectorAndFiveSectionsInOrderWithTheirTables)
{
    auto dialog = Build();
    QVBoxLayout* column = dialog->SettingsPane()->ContentLayout();
    QList<QWidget*> sections;
    for (int i = 0; i < column->count(); ++i)
        if (auto* section = qobject_cast<JzRollUpControl*>(column->itemAt(i)->widget()))
            sections.push_back(section);
    QList<QWidget*> const expected{dialog->BackgroundSection(), dialog->MaskingSection(),
                                   dialog->ColorsSection(), dialog->LightingSection(),
                                   dialog->CanvasSection()};
    EXPECT_EQ(sections, expected);
    EXPECT_FALSE(dialog->MaskingSection()->LoadOpenState());
    EXPECT_TRUE(dialog->BackgroundSection()->LoadOpenState());
    EXPECT_TRUE(dialog->CanvasSection()->LoadOpenState());

    // The selector sits above the sections, with the ten media in list order.
    auto* selector = Only<ListBoxControl>(*dialog, FiMO);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->window(), dialog.get());
    QVector<int> const media{FiCP, FiCO, FiIM, FiOP, FiPA, FiIN, FiPS, FiPO, FiST, FiWA};
    ASSERT_EQ(selector->ComboBox()->count(), media.size());
    for (int i = 0; i < media.size(); ++i)
        EXPECT_EQ(selector->ComboBox()->itemData(i).toInt(), media[i]) << i;
    EXPECT_EQ(selector->ComboBox()->itemText(3), "Oil Paint");

    // The Lighting section holds two titled groups; the canvas group has no title.
    QStringList titles;
    for (PresetGroupbox* group : dialog->LightingSection()->findChildren<PresetGroupbox*>())
        for (QGroupBox* box : group->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
            titles << box->title();
    EXPECT_EQ(titles, (QStringList{"Lighting", "Vignette"}));
    EXPECT_TRUE(
        dialog->CanvasGroup()->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());

    // The texture list stores the four-character value.
    auto* textures = Only<ListBoxControl>(*dialog, CVpt);
    ASSERT_NE(textures, nullptr);
    ASSERT_EQ(textures->ComboBox()->count(), 15);
    EXPECT_EQ(textures->ComboBox()->itemText(0), "None");
    EXPECT_EQ(textures->ComboBox()->itemData(0).toInt(), CVp0);
    EXPECT_EQ(textures->ComboBox()->itemData(14).toInt(), CVpE);
    EXPECT_EQ(textures->ComboBox()->itemText(5), "Paper, cold press");

    auto* size = Only<IntSliderControl>(*dialog, BKvs);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->MinimumIntValue(), -100);
    EXPECT_EQ(size->MaximumIntValue(), 100);
    EXPECT_EQ(dialog->ParameterControlWidth(), 287);
    EXPECT_EQ(dialog->ParameterPaneTotalWidth(), 203);
    EXPECT_EQ(size->minimumWidth(), 203);
    EXPECT_EQ(dialog->CanvasGroup()->maximumWidth(), 287);
}

TEST_F(DialogTest, TheHiddenDebugGroupStillTakesPushedValues)
{
    auto dialog = Build();
    dialog->show();
    auto* slider = Only<IntSliderControl>(*dialog, DEs1);
    ASSERT_NE(slider, nullptr);
    Push(*dialog, DEs1, 37);
    EXPECT_FALSE(dialog->DebugGroup()->isVisible());
    EXPECT_EQ(slider->Value(), 37.0);
}

TEST_F(DialogTest, TheStoredMaskingStateChoosesTheFirstTool)
{
    {
        auto dialog = Build();
        EXPECT_EQ(dialog->CurrentTool(), 0);
        dialog->MaskingSection()->StoreOpenState(true);
    }
    auto dialog = Build();
    EXPECT_EQ(dialog->CurrentTool(), 1);
    EXPECT_TRUE(BrushfoldDialog::MaskingHintShown());
}

TEST_F(DialogTest, TheGreyMediaShowTheToneGroupAndTheOthersTheColourGroup)
{
    auto dialog = Build();
    dialog->show();
    for (int medium : {FiCP, FiCO, FiIM, FiOP, FiPA, FiIN, FiPS, FiPO, FiST, FiWA})
    {
        Push(*dialog, FiMO, medium);
        bool const grey = medium == FiPS || medium == FiIN;
        EXPECT_EQ(dialog->ToneGroup()->isVisible(), grey) << medium;
        EXPECT_EQ(dialog->ColourGroup()->isVisible(), !grey) << medium;
        EXPECT_EQ(dialog->ShownMedium(), medium);
    }
}

TEST_F(DialogTest, AutomaticConversionDisablesTheChannelSlidersAndKeepsTheirValues)
{
    auto dialog = Build();
    Push(*dialog, PSrc, 40);
    Push(*dialog, PSau, true);
    QList<ParameterControl*> const red = dialog->ControlsForKey(PSrc);
    ASSERT_FALSE(red.isEmpty());
    for (int key : {PSrc, PSgc, PSbc})
        for (ParameterControl* control : dialog->ControlsForKey(key))
            EXPECT_FALSE(control->isEnabled()) << key;
    Push(*dialog, PSau, false);
    for (int key : {PSrc, PSgc, PSbc})
        for (ParameterControl* control : dialog->ControlsForKey(key))
            EXPECT_TRUE(control->isEnabled()) << key;
    EXPECT_EQ(GetIntParameter(Current(), PSrc), 40);
}

TEST_F(DialogTest, TheNeutralSettingKeepsTheMediumAndResetsEverythingElseInOneStep)
{
    auto dialog = Build();
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    Current()[FiMO] = FiPA;
    Current()[BKvs] = 77;
    Current()[SEus] = true;
    Current()[SEmo] = true;
    int const steps = dialog->UndoSnapshots().size();
    QSignalSpy neutral(dialog.get(), &FilterWindow::NeutralSettingLoaded);
    static_cast<FilterWindow&>(*dialog).LoadNeutralSettings();
    EXPECT_EQ(GetIntParameter(Current(), FiMO), FiPA);
    EXPECT_EQ(Current().value(BKvs), registry.GetDefault(BKvs));
    EXPECT_FALSE(GetBoolParameter(Current(), SEus));
    EXPECT_FALSE(GetBoolParameter(Current(), SEmo));
    EXPECT_EQ(Current().value(SEna).toString(), registry.GetDefault(SEna).toString());
    QVariantMap const names = Current().value(SEls).toMap();
    EXPECT_EQ(names.value("en-us").toString(), "Factory Default");
    EXPECT_EQ(neutral.count(), 1);
    EXPECT_EQ(dialog->UndoSnapshots().size(), steps + 1);
}

TEST_F(DialogTest, TheCanvasSwitchIsStoredForTheFilterAndDisablesTheCanvasControls)
{
    auto dialog = Build();
    ASSERT_TRUE(dialog->CanvasSwitch()->isChecked());
    ASSERT_EQ(dialog->CanvasWidgets().size(), 3u);
    dialog->CanvasSwitch()->setChecked(false);
    QString const filter = GeneralFilterInstance->GetFilterName();
    EXPECT_TRUE(ReadCanvasDisabled(filter));
    EXPECT_FALSE(dialog->CanvasGroup()->isEnabled());
    for (QWidget* widget : dialog->CanvasWidgets())
        EXPECT_FALSE(widget->isEnabled());
    EXPECT_EQ(UIUsageCounts().value("EnableCanvasToggled"), 1);

    // A new window starts with the stored state.
    dialog.reset();
    auto again = Build();
    EXPECT_FALSE(again->CanvasSwitch()->isChecked());
    EXPECT_FALSE(again->CanvasGroup()->isEnabled());
    again->CanvasSwitch()->setChecked(true);
    EXPECT_FALSE(ReadCanvasDisabled(filter));
    EXPECT_TRUE(again->CanvasGroup()->isEnabled());
}

TEST_F(DialogTest, SelectingTheInPreviewToolOpensTheClosedMaskingSection)
{
    auto dialog = Build();
    ASSERT_FALSE(dialog->MaskingSection()->LoadOpenState());
    emit dialog->FilterWindow::InPreviewToolSelected();
    EXPECT_TRUE(dialog->MaskingSection()->LoadOpenState());
    EXPECT_EQ(dialog->CurrentTool(), 1);
    // Closing goes back to the hand tool.
    dialog->MaskingSection()->ShowHideChildren();
    EXPECT_EQ(dialog->CurrentTool(), 0);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
