/*
 * Builds the parameter pane of the product's filter window and keeps it in step with the current
 * parameters. CreateParameterPanel fills the sections one after another, collects the widgets made
 * by the panels builders in switchWidgets and sets panelBuilt last; until then ShowMediumControls
 * drops its calls. Later parameter changes arrive in UpdateDependentControls, which swaps the
 * visible medium when FiMO changes. Opening or closing the Detail Masking section moves between
 * the mask tool and the hand, through LayersVisibilityToggled. The canvas switch writes a
 * preference of the filter instead of a parameter, so its state is independent of the loaded
 * setting.
 */
#include "ui/product/BrushfoldDialog.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/qt/QtConversions.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/pipeline/PipelinePreferences.h"
#include "render/product/ProductIdentity.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/controls/RadioGroupControl.h"
#include "ui/controls/RandomSeedControl.h"
#include "ui/mask/InPreviewPaintControl.h"
#include "ui/product/DialogTables.h"
#include "ui/product/PanelTables.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/WindowWidgets.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

using namespace ParamId;

// The activate-layer choice, kept in the window's settings group; nothing else reads it.
constexpr char kActivateLayerTab[] = "ActivateLayerTab";

// Shared by all dialogs of the process and not stored, so the hint comes up once per program run
// even when the window is created again. LayersVisibilityToggled sets it.
bool maskingHintShown = false;

} // namespace

BrushfoldDialog::BrushfoldDialog(QWidget* parent) : FilterWindow(parent)
{
    SetStepDelays(10, 300);
}

BrushfoldDialog::~BrushfoldDialog() = default;

bool BrushfoldDialog::MaskingHintShown()
{
    return maskingHintShown;
}

// ---- answers to the window's virtual operations ----

bool BrushfoldDialog::HandlesInitialToolSelection()
{
    return true;
}

void BrushfoldDialog::ConnectInPreviewControls()
{
    // Run by the panel and again by the window once the settings browser exists; each
    // connection is made once.
    if (!maskControl)
        return;
    // Qt::UniqueConnection refuses a second connection between the same signal and member
    // function, which makes the repeated run harmless. It does not work with lambdas, so replacing
    // a slot here by one would make it fire once per run.
    if (QShortcut* shortcut = LoadNeutralShortcut())
        connect(shortcut, &QShortcut::activated, maskControl, &InPreviewPaintControl::DefaultsLoaded,
                Qt::UniqueConnection);
    // While the browser is still null this connection is simply left out, and a later run adds it.
    if (SettingsWidget* browser = SettingsBrowser())
        connect(browser, &SettingsWidget::LoadNeutralSetting, maskControl,
                &InPreviewPaintControl::DefaultsLoaded, Qt::UniqueConnection);
    connect(this, &FilterWindow::LastUsedLoaded, maskControl, &InPreviewPaintControl::LastUsedLoaded,
            Qt::UniqueConnection);
}

int BrushfoldDialog::ParameterPaneLayoutMode()
{
    return 2;
}

int BrushfoldDialog::ParameterPaneWidth()
{
    return 290;
}

bool BrushfoldDialog::ShowsUploadButton()
{
    return false;
}

bool BrushfoldDialog::HasInPreviewTool()
{
    return false;
}

void BrushfoldDialog::UserFolderPathChanged()
{
    FilterWindow::UserFolderPathChanged();
    // The null checks skip groups that were not built.
    for (PresetGroupbox* group : {switchWidgets.colorTone.colour, switchWidgets.colorTone.tone})
        if (group)
            group->UserFolderChanged();
    for (PresetGroupbox* group : switchWidgets.effectGroups)
        if (group)
            group->UserFolderChanged();
}

// Brings the mask item and its event filter in line with the current tool; tool 1 is the mask
// tool, the same test as in IsInPreviewToolCurrent.
void BrushfoldDialog::ManageinPreviewControlVisibility()
{
    bool const inPreview = CurrentTool() == 1;
    if (maskControl)
    {
        // The control is both a widget in the panel and an item in the preview scene. The cast
        // picks the item's setVisible, so leaving the tool hides the overlay while the controls in
        // the panel stay as they are.
        static_cast<QGraphicsItem*>(maskControl)->setVisible(inPreview);
        // A filter on the application object sees events before the objects they are meant for, so
        // it must go as soon as another tool is current. Calls may repeat: Qt does not stack a
        // filter that is already installed, and removing one that is not installed does nothing.
        if (inPreview)
            qApp->installEventFilter(maskControl);
        else
            qApp->removeEventFilter(maskControl);
    }
    UpdatePreview();
}

void BrushfoldDialog::UpdateDependentControls(int key, QVariant const& value)
{
    // The base class handles the change first, then the two keys with effects on other controls
    // follow: FiMO selects the visible medium and PSau drives the channel sliders.
    FilterWindow::UpdateDependentControls(key, value);
    if (key == FiMO)
        ShowMediumControls(value.toInt());
    else if (key == PSau)
        panels::UpdateChannelSliders(*this, value);
}

// ---- the builders' host ----

ParameterControl* BrushfoldDialog::AddParameterControl(ParameterControl* control, JzRollUpControl* section,
                                                       bool replace)
{
    // The qualified name reaches the window's implementation. An unqualified call would resolve to
    // this override and recurse without end; the same holds for ConnectParameterControl below.
    return FilterWindow::AddParameterControl(control, section, replace);
}

void BrushfoldDialog::ConnectParameterControl(ParameterControl* control, bool replace)
{
    FilterWindow::ConnectParameterControl(control, replace);
}

// Wires a group in both directions: parameter changes are pushed into it, and its own edits go to
// OnUIParameterChanged and the undo stack. These connections are not unique ones, so call this
// once per group; after a second call one edit would be handled twice.
void BrushfoldDialog::ConnectPresetGroupbox(PresetGroupbox* group)
{
    connect(this, &FilterWindow::CurrentParametersChanged, group, &PresetGroupbox::SetValueWithKey);
    connect(group, &PresetGroupbox::ValueChanged, this, &FilterWindow::OnUIParameterChanged);
    ConnectSettingLoaded(group);
    connect(group, &PresetGroupbox::disclosureClicked, this,
            &BrushfoldDialog::UpdateBackgroundDisclosureStates);
    connect(group, &PresetGroupbox::AddUndoStep, this, &FilterWindow::AddStepToUndoStack);
}

// One direction only: the control follows the parameters, but nothing it emits is connected here.
void BrushfoldDialog::ConnectPushedValues(ParameterControl* control)
{
    connect(this, &FilterWindow::CurrentParametersChanged, control, &ParameterControl::SetValueWithKey);
}

void BrushfoldDialog::ConnectSettingLoaded(PresetGroupbox* group)
{
    // Without a filter instance the connection is skipped and not made up for later, so the
    // instance has to exist by the time the group is connected.
    if (GeneralFilterInstance)
        connect(GeneralFilterInstance, &GeneralFilter::newSettingLoaded, group,
                &PresetGroupbox::VerifyPreset);
}

QList<ParameterControl*> BrushfoldDialog::ControlsForKey(int key) const
{
    // Several controls may share a key, so all of them are returned; an unknown key gives an empty
    // list.
    return KeyControls().values(key);
}

// ---- the mask tool's window ----

QGraphicsView* BrushfoldDialog::MaskPreviewView()
{
    return View();
}

double BrushfoldDialog::MaskPreviewZoom()
{
    // The fallback of 1.0 lets callers scale coordinates by the result, or divide by it, before
    // the scene exists.
    return PreviewScene() ? PreviewScene()->Zoom() : 1.0;
}

IHostAdapter* BrushfoldDialog::MaskHost()
{
    return Host();
}

void BrushfoldDialog::SetCurrentParameter(int key, QVariant const& value)
{
    // Writes straight into the live parameter map and adds the key if it is absent. Nothing is
    // emitted, redrawn or put on the undo stack here, so a caller that needs one of these must see
    // to it.
    if (GeneralFilterInstance)
        GeneralFilterInstance->currentParameters[key] = value;
}

bool BrushfoldDialog::IsInPreviewToolCurrent()
{
    return CurrentTool() == 1;
}

// ---- the panel ----

ListBoxControl* BrushfoldDialog::CreateStyleSelector()
{
    auto* selector = new ListBoxControl(FiMO, tr("Artistic Style:"), tr("The artistic style or media style"));
    // The item's value is the medium's id, which becomes the value of FiMO; the text is translated
    // only now because the table stores source strings.
    for (panels::ListItem const& item : dialogtables::StyleItems())
        selector->AddItem(item.value, panels::Translated(item.text));
    selector->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The selector goes into the header frame and not into a section, so it is connected directly
    // instead of through AddParameterControl.
    ConnectParameterControl(selector, true);
    return selector;
}

// Builds all sections and their controls. The order matters: the effect groups must exist before
// the mask control that receives them, the mask control before its signals are connected and the
// first tool is chosen, and the canvas group before UpdateCanvasControls.
void BrushfoldDialog::CreateParameterPanel()
{
    // The Background section, and the style selector in the pane's header above every section.
    backgroundSection = AddRollUpSection(tr("Background"), QStringLiteral("Background"), true);
    auto* selectorLayout = new QVBoxLayout;
    selectorLayout->addWidget(CreateStyleSelector());
    QFrame* selectorFrame = MakeRollUpFrame(QStringLiteral("RollUpFrame"), selectorLayout);
    // With the pane width of 290 the header frame becomes 302 pixels wide.
    selectorFrame->setFixedWidth(ParameterPaneWidth() + 12);
    if (ControlLayoutWidget* pane = SettingsPane())
        pane->InsertHeaderWidget(selectorFrame);

    // The medium panels, the two mode selectors and the random seed.
    switchWidgets.panels.clear();
    // Comics and Stylize follow, each under its mode selector.
    for (int medium : panels::PanelMediumOrder())
        if (medium != FiCO && medium != FiST)
            panels::CreateMediumControls(*this, medium, backgroundSection, switchWidgets.panels);
    comicsModeSelector =
        new RadioGroupControl(COsm, tr("Comics Mode"), tr("The main mode of the filter"), 2, 1);
    comicsModeSelector->AddButton(COcm, tr("Color"));
    // The doubled ampersand shows as a single one; Qt would take a lone one as the mark of a
    // keyboard mnemonic.
    comicsModeSelector->AddButton(CObm, tr("Black && White"));
    AddParameterControl(comicsModeSelector, backgroundSection, true);
    panels::CreateMediumControls(*this, FiCO, backgroundSection, switchWidgets.panels);
    stylizeModeSelector =
        new RadioGroupControl(STsm, tr("Stylize Mode"), tr("The main mode of the filter"), 1, 2);
    stylizeModeSelector->AddButton(STcm, tr("Colored Illustration"));
    stylizeModeSelector->AddButton(STla, tr("Line Art"));
    AddParameterControl(stylizeModeSelector, backgroundSection, true);
    panels::CreateMediumControls(*this, FiST, backgroundSection, switchWidgets.panels);
    // Filed under their medium, because ShowMediumControls hands over just switchWidgets and the
    // medium's id when it switches.
    switchWidgets.selectors.clear();
    switchWidgets.selectors.insert(FiCO, comicsModeSelector);
    switchWidgets.selectors.insert(FiST, stylizeModeSelector);
    AddParameterControl(new RandomSeedControl(RndS), backgroundSection, true);

    // The effect groups and the mask control that shows them.
    switchWidgets.effectGroups.clear();
    // The same groups as in switchWidgets.effectGroups, as plain widgets for
    // SetMaskDependentWidgets. A null result from the builder is left out.
    QVector<QWidget*> effectGroups;
    for (int medium : panels::EffectGroupOrder())
        if (PresetGroupbox* group =
                panels::CreateMaskEffectControls(*this, medium, switchWidgets.effectGroups))
            effectGroups.push_back(group);
    maskControl = new InPreviewPaintControl(PBco, {PBm1, PBm2, PBm3}, this, switchWidgets.effectGroups);
    maskControl->setMaximumWidth(ParameterControlWidth());
    maskControl->SetMaskDependentWidgets(effectGroups);

    // The Detail Masking section and its indicator.
    maskingSection = AddRollUpSection(tr("Detail Masking"), QStringLiteral("Detail Masking"), false);
    maskingSection->SetIndicatorPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/green-dot-20x20")));
    connect(maskControl, &InPreviewPaintControl::MasksAddedOrRemoved, this,
            &BrushfoldDialog::UpdateMaskIndicators);
    if (PreviewView* view = View())
    {
        connect(view, &PreviewView::previewLeft, maskControl, &InPreviewPaintControl::cursorLeftEvent);
        connect(view, &PreviewView::previewEntered, maskControl, &InPreviewPaintControl::cursorEnterEvent);
    }
    connect(maskingSection, &JzRollUpControl::VisibilityToggled, this,
            &BrushfoldDialog::LayersVisibilityToggled);

    // The mask tool switches to its section and stops a render while areas change; it joins
    // the in-preview controls so it gets the preview's mouse.
    activateLayer = true;
    emit SetActivateLayerCheckbox(BEla, true);
    connect(this, &FilterWindow::InPreviewToolSelected, this, &BrushfoldDialog::ActivateLayerTab);
    connect(maskControl, &InPreviewPaintControl::SwitchToLayerTab, this, &BrushfoldDialog::ActivateLayerTab);
    connect(maskControl, &InPreviewPaintControl::CancelRender, this, &BrushfoldDialog::RenderWait);
    AddInPreviewParameterControl(maskControl, maskingSection);
    maskControl->setMaximumWidth(ParameterControlWidth());
    connect(maskControl, &InPreviewPaintControl::SwitchToInpreviewControl, this,
            [this] { setInPreviewTool(); });
    ConnectInPreviewControls();

    // The first tool follows the stored state of the Detail Masking section.
    if (maskingSection->LoadOpenState())
    {
        // The toggle handler is called by hand, so a section that starts open gets the mask
        // overlay and, once per process, the hint, just as if the user had opened it.
        setInPreviewTool();
        LayersVisibilityToggled(true, maskingSection);
    }
    else
    {
        setHandDrag();
        maskControl->HideInPreview();
    }

    // Colors, with the hidden debug group.
    colorsSection = AddRollUpSection(tr("Colors"), QStringLiteral("Colors"), true);
    switchWidgets.colorTone = panels::CreateColorToneControls(*this, colorsSection);
    CreateDebugGroup();

    // Lighting.
    lightingSection = AddRollUpSection(tr("Lighting"), QStringLiteral("Lighting"), true);
    CreateLightingGroups();

    // Canvas, whose controls follow the canvas switch.
    canvasSection = AddRollUpSection(tr("Canvas"), QStringLiteral("Canvas"), true);
    CreateCanvasGroup();
    AddCanvasSwitch();
    // The stored preference may already disable the canvas, so the new controls are matched to it
    // at once. This relies on canvasGroup and canvasWidgets, which CreateCanvasGroup has just
    // filled.
    UpdateCanvasControls();

    // Only now may parameter changes reach the panels.
    panelBuilt = true;
}

void BrushfoldDialog::CreateDebugGroup()
{
    QGroupBox* group = AddControlGroup(tr("Debug"), colorsSection);
    for (panels::ControlSpec const& spec : dialogtables::DebugControls())
        AddParameterControlToWidget(panels::MakeControl(spec), group, true);
    // The controls are still built and added like the others; only the group around them is
    // hidden, and DebugGroup() gives access to it.
    group->hide();
    debugGroup = group;
}

void BrushfoldDialog::CreateLightingGroups()
{
    panels::GroupSpec const& lighting = dialogtables::LightingGroup();
    PresetGroupbox* group = panels::AddSectionGroup(*this, lighting, lightingSection);
    // The two dials share one row.
    auto* dials = new QHBoxLayout;
    dials->setContentsMargins(0, 0, 0, 0);
    // Relies on the order of the table. Brgh and Shrp are added one by one, Drct is put into the
    // dials row and waits, INcl joins it and hands the finished row to the group, and Clr_ follows
    // below. If Inclination came before Direction, the row would be handed over with one dial in
    // it; without an Inclination row it would not be added at all.
    for (panels::ControlSpec const& row : lighting.controls)
    {
        ParameterControl* control = panels::MakeControl(row);
        bool const dial =
            row.kind == panels::ControlKind::Direction || row.kind == panels::ControlKind::Inclination;
        if (!dial)
        {
            panels::AddGroupControl(*this, control, group, row.alwaysVisible, true, true);
            continue;
        }
        // The group connects the row's controls when the row is added.
        ConnectParameterControl(control, true);
        dials->addWidget(control);
        if (row.kind == panels::ControlKind::Inclination)
            group->AddLayoutControls(dials, false);
    }

    panels::GroupSpec const& vignette = dialogtables::VignetteGroup();
    PresetGroupbox* vignetteGroup = panels::AddSectionGroup(*this, vignette, lightingSection);
    // No dials here, so each row is added by itself in table order.
    for (panels::ControlSpec const& row : vignette.controls)
        panels::AddGroupControl(*this, panels::MakeControl(row), vignetteGroup, row.alwaysVisible, true,
                                true);
}

void BrushfoldDialog::CreateCanvasGroup()
{
    panels::GroupSpec const& spec = dialogtables::CanvasGroup();
    canvasGroup = panels::AddSectionGroup(*this, spec, canvasSection);
    canvasWidgets.clear();
    // Remembers the new controls so that the ones the switch governs can be picked by key
    // afterwards. Matching on GetKeys instead of on position keeps the choice right when the
    // table's rows are reordered.
    std::vector<ParameterControl*> built;
    for (panels::ControlSpec const& row : spec.controls)
    {
        ParameterControl* control = panels::AddGroupControl(*this, panels::MakeControl(row), canvasGroup,
                                                            row.alwaysVisible, true, true);
        built.push_back(control);
    }
    // The switch disables the texture, the thickness and the zoom.
    for (int key : {CVpt, CVpa, CVcs})
        for (ParameterControl* control : built)
            if (control->GetKeys().contains(key))
                canvasWidgets.push_back(control);
}

// ---- the medium switch ----

void BrushfoldDialog::ShowMediumControls(int medium)
{
    // A call during construction is dropped, not queued, so the medium has to be passed again
    // after panelBuilt is set. Since shownMedium starts at -1, the first real medium is not
    // mistaken for one already shown.
    if (!panelBuilt || medium == shownMedium)
        return;
    panels::ShowMediumWidgets(switchWidgets, medium);
    if (maskControl)
        maskControl->SetFilterMode(medium);
    shownMedium = medium;
    // Tells the parent layout that the size hint may have changed, as another medium shows a
    // different set of controls.
    updateGeometry();
}

// ---- the neutral setting ----

void BrushfoldDialog::LoadNeutralSettings()
{
    GeneralFilter* facade = GeneralFilterInstance;
    if (!facade)
        return;
    // A reference to the facade's live map, not a copy. The neutral map is therefore completed
    // separately and loaded at the end, and current should not be relied on after LoadSetting.
    ParameterMap const& current = facade->currentParameters;
    int const medium = GetIntParameter(current, FiMO);
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    QString const name = registry.GetDefault(SEna).toString();
    QVariantMap const categories = current.value(SElc).toMap();
    QString const locale = GetLocaleName();
    // The category name is looked up for the user's locale. If the setting has no entry for it,
    // the lookup gives an empty string and the translated "Default" takes its place.
    QString category = categories.value(locale).toString();
    if (category.isEmpty())
        category = tr("Default");

    ParameterMap neutral;
    // Resets exactly the keys the current setting has; a registered parameter missing from it is
    // not added by this loop.
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        neutral[it.key()] = registry.GetDefault(it.key());
    // Put back after the loop has reset it: a user working in FiCO gets the defaults but stays in
    // FiCO instead of jumping to the default medium.
    neutral[FiMO] = medium;
    neutral[SEna] = name;
    neutral[SEca] = category;
    neutral[SEus] = false;
    neutral[SEmo] = false;
    QVariantMap names;
    names.insert(locale, name);
    // Inserted second on purpose of the result: insert replaces an existing key, so for the locale
    // "en-us" the name is "Factory Default", while any other locale keeps both entries.
    names.insert(QStringLiteral("en-us"), QStringLiteral("Factory Default"));
    neutral[SEls] = names;
    neutral[SElc] = categories;

    facade->LoadSetting(neutral);
    if (SettingsWidget* browser = SettingsBrowser())
        browser->ClearSelection();
    NotifyNeutralSettingLoaded();
    // Comes after the load, so the neutral setting is already the current one when the step is
    // added.
    AddStepToUndoStack();
}

// ---- the canvas switch ----

bool BrushfoldDialog::IsCanvasEnabled()
{
    // Without a filter instance there is no preference to read and the canvas counts as enabled.
    return !(GeneralFilterInstance && ReadCanvasDisabled(GeneralFilterInstance->GetFilterName()));
}

void BrushfoldDialog::AddCanvasSwitch()
{
    canvasSwitch = new QToolButton;
    canvasSwitch->setObjectName(QStringLiteral("RollUpOnOffButton"));
    canvasSwitch->setContentsMargins(0, 0, 0, 0);
    canvasSwitch->setCheckable(true);
    // The state is set before toggled is connected below. The other way round, a change of the
    // initial state would run the slot, which writes the preference, asks for a redraw and counts
    // a use.
    canvasSwitch->setChecked(IsCanvasEnabled());
    QIcon icon;
    icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/switched-on.png")), QIcon::Normal, QIcon::On);
    icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/switched-on-hover.png")), QIcon::Active,
                   QIcon::On);
    icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/switched-off.png")), QIcon::Normal, QIcon::Off);
    icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/switched-off-hover.png")), QIcon::Active,
                   QIcon::Off);
    canvasSwitch->setIcon(icon);
    canvasSwitch->setToolTip(tr("Completely disable the canvas from all settings (can be re-enabled later)"));
    canvasSection->AddToolBarWidget(canvasSwitch);
    connect(canvasSwitch, &QToolButton::toggled, this, &BrushfoldDialog::ClickedDisableCanvasBool);
}

void BrushfoldDialog::UpdateCanvasControls()
{
    bool const enabled = IsCanvasEnabled();
    if (canvasSection)
        canvasSection->SetTitleStyle(!enabled);
    if (canvasGroup)
        canvasGroup->setEnabled(enabled);
    // Qt does not re-enable a widget that was disabled explicitly when its parent is enabled
    // again. These widgets therefore need the call in both directions and cannot rely on the
    // group's setEnabled alone.
    for (QWidget* widget : canvasWidgets)
        widget->setEnabled(enabled);
}

void BrushfoldDialog::ClickedDisableCanvas(int value)
{
    if (GeneralFilterInstance)
    {
        // A nonzero value disables the canvas. The write must precede UpdateCanvasControls, which
        // reads the state back from the preference instead of taking it from value.
        Preferences(GeneralFilterInstance->GetFilterName()).Write(preferences::disableCanvas, value != 0);
    }
    UpdateCanvasControls();
    // The switch changes a preference and no parameter, so the redraw has to be requested
    // explicitly.
    TriggerRedraw(RedrawParametersChanged);
    UIUsageCounts()[QStringLiteral("EnableCanvasToggled")] += 1;
}

void BrushfoldDialog::ClickedDisableCanvasBool(bool value)
{
    // The button is checked while the canvas is on, whereas ClickedDisableCanvas takes the
    // opposite sense: checking it passes 0 and stores "not disabled".
    ClickedDisableCanvas(value ? 0 : 1);
}

// ---- masking ----

void BrushfoldDialog::UpdateMaskIndicators(bool any_masks)
{
    if (!maskingSection)
        return;
    // Dot and tooltip change together; with no masks the tooltip is emptied, so no stale text
    // remains.
    maskingSection->ShowIndicator(any_masks);
    maskingSection->SetIndicatorToolTip(
        any_masks
            ? tr("One or more masks are present. Open the Detail Masking section to view and edit them.")
            : QString());
}

void BrushfoldDialog::SetActivateLayer(int, QVariant value)
{
    activateLayer = value.toBool();
    Preferences().SetValue(preferences::Group::FilterDialog, QLatin1String(kActivateLayerTab), activateLayer);
}

void BrushfoldDialog::UpdateBackgroundDisclosureStates(bool) {}

void BrushfoldDialog::ActivateLayerTab()
{
    // ShowHideChildren takes no target state, so the section is tested first and one that is
    // already open is left alone.
    if (activateLayer && maskingSection && !maskingSection->LoadOpenState())
        maskingSection->ShowHideChildren();
}

void BrushfoldDialog::RenderWait()
{
    emit rerunFilterComingSoon();
}

void BrushfoldDialog::OnModeChanged(int, QVariant) {}

void BrushfoldDialog::LayersVisibilityToggled(bool visible, JzRollUpControl*)
{
    if (!maskControl)
        return;
    if (!visible)
    {
        maskControl->HideInPreview();
        // Closing the section falls back to the hand only if the mask tool is current; a different
        // tool chosen by the user stays selected.
        if (CurrentTool() == 1)
            setHandDrag();
        return;
    }
    maskControl->ShowInPreview();
    setInPreviewTool();
    if (maskingHintShown)
        return;
    // Set before the panel is shown, so the hint cannot come up twice even if showing it leads
    // back into this handler.
    maskingHintShown = true;
    ShowNotifyPanel(0,
                    tr("The masking tool allows you to add or remove detail from a specific section of the "
                       "image. Paint an area with the tool and then adjust the level of detail in the Detail "
                       "Masking panel."),
                    1, GetDocumentationUrl() + QStringLiteral("#detail-masking"));
}
