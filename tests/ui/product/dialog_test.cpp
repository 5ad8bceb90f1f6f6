// The product dialog: the panel's sections and tables, the first tool, the medium switch over
// the colour and tone groups, the neutral setting, the canvas switch and the masking hint.

#include "media/MediaCatalog.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/pipeline/PipelinePreferences.h"
#include "render/presets/PresetEntry.h"
#include "tests/ui/window/flow_support.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/PresetComboBox.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/controls/SliderControl.h"
#include "ui/product/BrushfoldDialog.h"
#include "ui/product/DialogFactory.h"
#include "ui/window/WindowWidgets.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>

namespace
{

using namespace ParamId;

/// German for the two texts that name the neutral setting.
class GermanNames : public QTranslator
{
public:
    // A QTranslator with no file loaded counts as empty, and installTranslator then reports
    // failure and announces no language change. Answering false makes this hand-written table
    // count as loaded.
    bool isEmpty() const override { return false; }
    QString translate(char const* context, char const* source, char const* = nullptr, int = -1) const override
    {
        // A null string means "not translated here": Qt goes on to the next installed translator
        // and at last to the source text. Texts outside the QApplication context therefore stay as
        // they are.
        if (QLatin1String(context) != QLatin1String("QApplication"))
            return QString();
        if (QLatin1String(source) == QLatin1String("Factory Default"))
            return QStringLiteral("Werkseinstellung");
        return QString();
    }
};

/// The user interface's language for one test.
class LocaleScope
{
public:
    // The member is default-constructed before this body runs, so it has already taken a copy of
    // the old default locale when the new one is set.
    explicit LocaleScope(QString const& name) { QLocale::setDefault(QLocale(name)); }
    ~LocaleScope() { QLocale::setDefault(previous); }

private:
    // Declared without an initialiser on purpose: a default-constructed QLocale is a copy of the
    // current default, which the destructor puts back.
    QLocale const previous;
};

class DialogTest : public flowtest::FacadeFixture
{
protected:
    // Runs once before the first test of the suite. A failed ASSERT only leaves this function, so
    // the dialog resources are then not initialised either.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(RegisterAllMedia());
        InitBrushfoldDialogResources();
    }

    // The host gets its kind and its image before the window is constructed, and InitializeUI
    // follows as a separate step. The caller owns the window, so a test can destroy it early and
    // build a second one against the same fixture.
    std::unique_ptr<BrushfoldDialog> Build()
    {
        host.kind = 1;
        host.AddImage(10, QStringLiteral("image0.jpg"));
        auto dialog = std::make_unique<BrushfoldDialog>();
        dialog->InitializeUI();
        return dialog;
    }

    // Returns null when the key has no control, when it has several, or when its single control is
    // of another type. Callers check for null with ASSERT_NE, which covers the three cases at
    // once.
    template <class T> static T* Only(BrushfoldDialog& dialog, int key)
    {
        QList<ParameterControl*> const controls = dialog.ControlsForKey(key);
        return controls.size() == 1 ? qobject_cast<T*>(controls.front()) : nullptr;
    }

    /// Pushes one value as a loaded setting does.
    static void Push(BrushfoldDialog& dialog, int key, QVariant const& value)
    {
        // The value goes straight into the filter's parameter map and the window is then told to
        // read the map. No control is operated, so this is not the path of a user's edit.
        GeneralFilterInstance->currentParameters[key] = value;
        dialog.CopyCurrentParametersToControls();
    }
};

TEST_F(DialogTest, ThePanelHoldsTheSelectorAndFiveSectionsInOrderWithTheirTables)
{
    auto dialog = Build();
    QVBoxLayout* column = dialog->SettingsPane()->ContentLayout();
    QList<QWidget*> sections;
    // Spacers and nested layouts have no widget; the cast then gives null and they are skipped.
    // Only roll-up sections are collected, in layout order.
    for (int i = 0; i < column->count(); ++i)
        if (auto* section = qobject_cast<JzRollUpControl*>(column->itemAt(i)->widget()))
            sections.push_back(section);
    QList<QWidget*> const expected{dialog->BackgroundSection(), dialog->MaskingSection(),
                                   dialog->ColorsSection(), dialog->LightingSection(),
                                   dialog->CanvasSection()};
    // Compares pointers, so a swapped, missing or additional section fails here.
    EXPECT_EQ(sections, expected);
    EXPECT_FALSE(dialog->MaskingSection()->LoadOpenState());
    EXPECT_TRUE(dialog->BackgroundSection()->LoadOpenState());
    EXPECT_TRUE(dialog->CanvasSection()->LoadOpenState());

    // The selector sits above the sections, with the ten media in list order.
    auto* selector = Only<ListBoxControl>(*dialog, FiMO);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->window(), dialog.get());
    // The order matters as well as the set, since the loop compares position by position. Index 3
    // is FiOP, whose text is checked below as "Oil Paint".
    QVector<int> const media{FiCP, FiCO, FiIM, FiOP, FiPA, FiIN, FiPS, FiPO, FiST, FiWA};
    ASSERT_EQ(selector->ComboBox()->count(), media.size());
    for (int i = 0; i < media.size(); ++i)
        EXPECT_EQ(selector->ComboBox()->itemData(i).toInt(), media[i]) << i;
    EXPECT_EQ(selector->ComboBox()->itemText(3), "Oil Paint");

    // The Lighting section holds two titled groups; the canvas group has no title.
    QStringList titles;
    // The search in each preset group stops at direct children, so a group box nested deeper would
    // add no title to the list.
    for (PresetGroupbox* group : dialog->LightingSection()->findChildren<PresetGroupbox*>())
        for (QGroupBox* box : group->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
            titles << box->title();
    EXPECT_EQ(titles, (QStringList{"Lighting", "Vignette"}));
    EXPECT_TRUE(
        dialog->CanvasGroup()->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());

    // The texture list stores the four-character value.
    auto* textures = Only<ListBoxControl>(*dialog, CVpt);
    ASSERT_NE(textures, nullptr);
    // Fifteen entries have the indices 0 to 14. The first and the last are checked against CVp0
    // and CVpE.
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
    // The slider's minimum width is the pane total of 203, while the canvas group's maximum is the
    // control width of 287. A change to either measure has to be made here too.
    EXPECT_EQ(size->minimumWidth(), 203);
    EXPECT_EQ(dialog->CanvasGroup()->maximumWidth(), 287);
}

TEST_F(DialogTest, TheHiddenDebugGroupStillTakesPushedValues)
{
    auto dialog = Build();
    // A widget in a window that was never shown reports itself invisible anyway. Showing the
    // window first makes the check on the debug group mean that the group itself is hidden.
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
        // The open state has to outlive this window: the block ends here and destroys it, and the
        // next window picks its first tool from what was stored.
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
        // Two of the ten media are grey. For each medium the two checks below expect opposite
        // answers, so exactly one of the groups may be visible.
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
    // With an empty list the loops below would pass for this key without having checked a control.
    ASSERT_FALSE(red.isEmpty());
    for (int key : {PSrc, PSgc, PSbc})
        for (ParameterControl* control : dialog->ControlsForKey(key))
            EXPECT_FALSE(control->isEnabled()) << key;
    Push(*dialog, PSau, false);
    for (int key : {PSrc, PSgc, PSbc})
        for (ParameterControl* control : dialog->ControlsForKey(key))
            EXPECT_TRUE(control->isEnabled()) << key;
    // The 40 was pushed before the conversion was switched on. Finding it after on and off shows
    // that disabling the sliders did not overwrite the parameter.
    EXPECT_EQ(GetIntParameter(Current(), PSrc), 40);
}

TEST_F(DialogTest, TheNeutralSettingKeepsTheMediumAndResetsEverythingElseInOneStep)
{
    auto dialog = Build();
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    // These four values are written directly into the map. Both flags are set to true so that
    // finding them false later proves a reset and not merely an untouched start value.
    Current()[FiMO] = FiPA;
    Current()[BKvs] = 77;
    Current()[SEus] = true;
    Current()[SEmo] = true;
    // Counted after the edits above, so the difference at the end belongs to the load alone.
    int const steps = dialog->Flow().History().Snapshots().size();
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
    // Several parameters change, yet the history grows by one snapshot, so a single undo step
    // covers the whole load.
    EXPECT_EQ(dialog->Flow().History().Snapshots().size(), steps + 1);
}

TEST_F(DialogTest, TheNeutralNameIsKeptInTheLanguageShownAndInEnglish)
{
    struct Row
    {
        char const* locale;
        bool translated;
        QVariantMap names;
    };
    // The German row has its own name beside the English one. The French row has no translator, so
    // the source text is stored under fr-fr too. In the English row both keys are the same, which
    // leaves one entry.
    Row const rows[] = {
        {"de_DE", true, {{"de-de", "Werkseinstellung"}, {"en-us", "Factory Default"}}},
        {"fr_FR", false, {{"fr-fr", "Factory Default"}, {"en-us", "Factory Default"}}},
        {"en_US", false, {{"en-us", "Factory Default"}}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.locale);
        // Locals are destroyed in reverse order at the end of each pass: the window first, then
        // the translator, then this scope, which restores the old locale before the next row.
        LocaleScope const locale(QString::fromLatin1(row.locale));
        GermanNames german;
        if (row.translated)
            QCoreApplication::installTranslator(&german);
        // The names are registered, translated, when the facade is made. The translator stays while
        // the window is built, as in a running program: the filters the window makes (the batch
        // list's thumbnail renderer has its own) register the names in the language of their time.
        facade.reset();
        // The old facade is released before this line. Assigning alone would construct the new one
        // while the old one still existed.
        facade = std::make_unique<GeneralFilter>(&host, 0);
        auto dialog = Build();
        Current()[FiMO] = FiWA;
        Current()[SElc] =
            QVariantMap{{"en-us", "Landscapes"}, {"de-de", "Landschaften"}, {"fr-fr", "Paysages"}};
        static_cast<FilterWindow&>(*dialog).LoadNeutralSettings();
        EXPECT_EQ(Current().value(SEls).toMap(), row.names);
        // The single name must be the entry for the current locale, for example "Werkseinstellung"
        // under de-de in the first row.
        EXPECT_EQ(Current().value(SEna).toString(), row.names.value(GetLocaleName()).toString());
        EXPECT_EQ(Current().value(SEca).toString(),
                  Current().value(SElc).toMap().value(GetLocaleName()).toString());
        // A missing key gives an empty string on both sides of the comparison above, which would
        // then pass. This check rules that out.
        EXPECT_NE(Current().value(SEca).toString(), "");
        EXPECT_EQ(GetIntParameter(Current(), FiMO), FiWA);
        // For rows that installed nothing this call has no effect. The checks in the loop are
        // EXPECTs, which do not return, so a failing row still gets here.
        QCoreApplication::removeTranslator(&german);
    }
}

TEST_F(DialogTest, TurningTheCanvasOffGreysTheTitleAndRedrawsOnce)
{
    auto dialog = Build();
    auto clock = std::make_unique<flowtest::FakeServices>();
    // The raw pointer is taken before ownership moves to the window. It lets the test advance the
    // time by hand, and must not be used once the window has let go of the services.
    flowtest::FakeServices* services = clock.get();
    dialog->SetFlowServices(std::move(clock));
    // Whatever the start asked for is drawn first.
    dialog->TriggerRedraw(RedrawViewChanged);
    services->now += 1000;
    dialog->RedrawTimerTimeout();
    QString const title = dialog->CanvasSection()->TitleButton()->styleSheet();
    ASSERT_FALSE(title.contains("gray"));

    // The spies are made after the pending redraw was drawn, so they count only what the switch
    // causes.
    QSignalSpy step1(dialog.get(), &FilterWindow::FilterStep1);
    QSignalSpy step2(dialog.get(), &FilterWindow::FilterStep2);
    QSignalSpy pushed(dialog.get(), &FilterWindow::CurrentParametersChanged);
    int const steps = dialog->Flow().History().Snapshots().size();
    ParameterMap const before = Current();
    dialog->CanvasSwitch()->setChecked(false);
    // Ten ticks of 100 move the clock on by 1000 in total. A redraw that kept asking for another
    // would push the counts below past one.
    for (int tick = 0; tick < 10; ++tick)
    {
        services->now += 100;
        dialog->RedrawTimerTimeout();
    }
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(step2.count(), 1);
    EXPECT_TRUE(dialog->CanvasSection()->TitleButton()->styleSheet().contains("color: gray"));
    // A switch for every setting: no parameter, no undo step.
    EXPECT_EQ(pushed.count(), 0);
    EXPECT_EQ(dialog->Flow().History().Snapshots().size(), steps);
    EXPECT_EQ(Current(), before);

    dialog->CanvasSwitch()->setChecked(true);
    services->now += 100;
    dialog->RedrawTimerTimeout();
    // The count is cumulative: one redraw for switching off and one for switching on again.
    EXPECT_EQ(step1.count(), 2);
    EXPECT_EQ(dialog->CanvasSection()->TitleButton()->styleSheet(), title);
}

TEST_F(DialogTest, AFreshStartWithTheFactorySettingsShowsNoGroupAsCustom)
{
    // The program's own factory settings, as the build installs them beside the program.
    qunsetenv("BRUSHFOLD_APP_DATA");
    // The order is part of the setup: the variable is removed, the settings are initialised again,
    // and only then is the window built.
    SettingsManager::Instance().Init();
    auto dialog = Build();
    dialog->show();
    QCoreApplication::processEvents();
    QList<PresetGroupbox*> const groups = dialog->findChildren<PresetGroupbox*>();
    // Guards the checks below, since a search that found no groups would report no custom ones
    // either.
    ASSERT_GE(groups.size(), 16);

    // Returns the offending groups by name instead of a yes or no, so a failed comparison with the
    // empty list prints which groups were custom.
    auto customGroups = [&]
    {
        QStringList custom;
        for (PresetGroupbox* group : groups)
        {
            // Which groups are shown depends on the medium. Hidden ones are left out, so each
            // medium is judged by its own groups.
            if (!group->isVisible())
                continue;
            PresetEntry entry = group->CurrentEntry();
            // Looks at the entry and at the text on screen, so a disagreement between the two is
            // caught as well.
            if (entry.IsCustom() || group->ComboBox()->currentText().contains("Custom"))
                custom << group->CurrentEntry().folder + " " + group->ComboBox()->currentText();
        }
        return custom;
    };
    int const startMedium = GetIntParameter(Current(), FiMO);
    ASSERT_EQ(dialog->ShownMedium(), startMedium);
    EXPECT_EQ(customGroups(), QStringList()) << ParameterIdToText(startMedium).toStdString();
    // Every medium's neutral setting with its own groups shown.
    for (int medium : {FiCP, FiCO, FiIM, FiOP, FiPA, FiIN, FiPS, FiPO, FiST, FiWA})
    {
        // Only the map is changed here. Loading the neutral setting keeps the medium and brings
        // the window up to date, which the ShownMedium check confirms.
        Current()[FiMO] = medium;
        static_cast<FilterWindow&>(*dialog).LoadNeutralSettings();
        QCoreApplication::processEvents();
        ASSERT_EQ(dialog->ShownMedium(), medium);
        EXPECT_EQ(customGroups(), QStringList()) << ParameterIdToText(medium).toStdString();
    }

    // What the check sees: an edit away from the preset shows the colour group as changed.
    Push(*dialog, FiMO, FiOP);
    // For an empty list value(0) gives null instead of failing, and the cast passes it on to the
    // ASSERT.
    auto* brightness = qobject_cast<IntSliderControl*>(dialog->ColourGroup()->Controls().value(0));
    ASSERT_NE(brightness, nullptr);
    // The value sent must differ from the present one, or there would be no edit: a slider at 50
    // gets 40, any other gets 50.
    brightness->EmitValue(brightness->Value() == 50 ? 40 : 50);
    EXPECT_TRUE(dialog->ColourGroup()->CurrentEntry().kind == PresetEntry::Custom_Factory ||
                dialog->ColourGroup()->CurrentEntry().kind == PresetEntry::Custom);
}

TEST_F(DialogTest, TheCanvasSwitchIsStoredForTheFilterAndDisablesTheCanvasControls)
{
    auto dialog = Build();
    ASSERT_TRUE(dialog->CanvasSwitch()->isChecked());
    ASSERT_EQ(dialog->CanvasWidgets().size(), 3u);
    dialog->CanvasSwitch()->setChecked(false);
    // Kept in a variable because the name is needed again after the first window is gone.
    QString const filter = GeneralFilterInstance->GetFilterName();
    EXPECT_TRUE(ReadCanvasDisabled(filter));
    EXPECT_FALSE(dialog->CanvasGroup()->isEnabled());
    for (QWidget* widget : dialog->CanvasWidgets())
        EXPECT_FALSE(widget->isEnabled());
    // The switch has been operated once so far, so one use is expected.
    EXPECT_EQ(UIUsageCounts().value("EnableCanvasToggled"), 1);

    // A new window starts with the stored state.
    dialog.reset();
    auto again = Build();
    EXPECT_FALSE(again->CanvasSwitch()->isChecked());
    EXPECT_FALSE(again->CanvasGroup()->isEnabled());
    // Switching back on must clear the stored flag too, not only enable the controls.
    again->CanvasSwitch()->setChecked(true);
    EXPECT_FALSE(ReadCanvasDisabled(filter));
    EXPECT_TRUE(again->CanvasGroup()->isEnabled());
}

TEST_F(DialogTest, SelectingTheInPreviewToolOpensTheClosedMaskingSection)
{
    auto dialog = Build();
    // The section must be closed at the start, or finding it open afterwards would prove nothing.
    ASSERT_FALSE(dialog->MaskingSection()->LoadOpenState());
    // The qualified name selects FilterWindow's own signal, even where a derived class has a
    // member of the same name.
    emit dialog->FilterWindow::InPreviewToolSelected();
    EXPECT_TRUE(dialog->MaskingSection()->LoadOpenState());
    EXPECT_EQ(dialog->CurrentTool(), 1);
    // Closing goes back to the hand tool.
    dialog->MaskingSection()->ShowHideChildren();
    // ShowHideChildren toggles, and the section was just found open, so the call above closes it
    // and the tool falls from 1 to 0.
    EXPECT_EQ(dialog->CurrentTool(), 0);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
