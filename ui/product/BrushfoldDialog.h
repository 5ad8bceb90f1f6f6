#pragma once

#include "ui/mask/MaskToolWindow.h"
#include "ui/product/PanelBuilders.h"
#include "ui/product/PanelHost.h"
#include "ui/window/FilterWindow.h"

#include <QMap>
#include <QVector>
#include <vector>

class InPreviewPaintControl;
class ListBoxControl;
class RadioGroupControl;
class QToolButton;

/// The product's main window: the "Artistic Style:" selector over the five sections of the
/// parameter pane, with only the chosen medium's controls shown, the neutral setting, the canvas
/// switch for all settings and the detail-mask tool.
class BrushfoldDialog : public FilterWindow, public PanelHost, public MaskToolWindow
{
    Q_OBJECT

public:
    explicit BrushfoldDialog(QWidget* parent = nullptr);
    ~BrushfoldDialog() override;

    // FilterWindow
    bool HandlesInitialToolSelection() override;
    void ConnectInPreviewControls() override;
    int ParameterPaneLayoutMode() override;
    void CreateParameterPanel() override;
    void UpdateDependentControls(int key, QVariant const& value) override;
    int ParameterPaneWidth() override;
    bool ShowsUploadButton() override;
    bool HasInPreviewTool() override;
    void UserFolderPathChanged() override;
    void ManageinPreviewControlVisibility() override;

    // PanelHost (the remaining operations are the window's own, of the same names)
    ParameterControl* AddParameterControl(ParameterControl* control, JzRollUpControl* section,
                                          bool replace) override;
    void ConnectParameterControl(ParameterControl* control, bool replace) override;
    void ConnectPresetGroupbox(PresetGroupbox* group) override;
    void ConnectPushedValues(ParameterControl* control) override;
    void ConnectSettingLoaded(PresetGroupbox* group) override;
    QList<ParameterControl*> ControlsForKey(int key) const override;
    PresetGroupOwner* GroupOwner() override { return this; }
    int ParameterControlWidth() override { return FilterWindow::ParameterControlWidth(); }
    int ParameterPaneTotalWidth() override { return FilterWindow::ParameterPaneTotalWidth(); }

    // MaskToolWindow
    QGraphicsView* MaskPreviewView() override;
    double MaskPreviewZoom() override;
    IHostAdapter* MaskHost() override;
    void SetCurrentParameter(int key, QVariant const& value) override;
    bool IsInPreviewToolCurrent() override;

    /// The 'FiMO' list: the ten media in alphabetical order of their names.
    ListBoxControl* CreateStyleSelector();
    /// The canvas is on unless "Disable Canvas" is stored for this filter.
    bool IsCanvasEnabled();
    void UpdateCanvasControls();
    /// Shows the controls of one medium only; nothing before the panel is built or when the
    /// medium is already shown.
    void ShowMediumControls(int medium);

    // What the tests and the screenshot tool read.
    JzRollUpControl* BackgroundSection() const { return backgroundSection; }
    JzRollUpControl* MaskingSection() const { return maskingSection; }
    JzRollUpControl* ColorsSection() const { return colorsSection; }
    JzRollUpControl* LightingSection() const { return lightingSection; }
    JzRollUpControl* CanvasSection() const { return canvasSection; }
    InPreviewPaintControl* MaskControl() const { return maskControl; }
    PresetGroupbox* ColourGroup() const { return switchWidgets.colorTone.colour; }
    PresetGroupbox* ToneGroup() const { return switchWidgets.colorTone.tone; }
    PresetGroupbox* CanvasGroup() const { return canvasGroup; }
    QWidget* DebugGroup() const { return debugGroup; }
    QToolButton* CanvasSwitch() const { return canvasSwitch; }
    std::vector<QWidget*> const& CanvasWidgets() const { return canvasWidgets; }
    int ShownMedium() const { return shownMedium; }
    bool PanelBuilt() const { return panelBuilt; }
    /// The masking hint has been shown in this process.
    static bool MaskingHintShown();

signals:
    void SetActivateLayerCheckbox(int key, QVariant value);

protected slots:
    void LoadNeutralSettings() override;
    void ClickedDisableCanvas(int value);
    void ClickedDisableCanvasBool(bool value);
    void UpdateMaskIndicators(bool any_masks);

public slots:
    void SetActivateLayer(int key, QVariant value);
    void UpdateBackgroundDisclosureStates(bool open_state);
    void ActivateLayerTab();
    void RenderWait();
    void OnModeChanged(int key, QVariant mode);
    void LayersVisibilityToggled(bool visible, JzRollUpControl* control);

private:
    void CreateLightingGroups();
    void CreateCanvasGroup();
    void CreateDebugGroup();
    void AddCanvasSwitch();

    InPreviewPaintControl* maskControl = nullptr;
    bool activateLayer = false;
    JzRollUpControl* backgroundSection = nullptr;
    JzRollUpControl* colorsSection = nullptr;
    JzRollUpControl* maskingSection = nullptr;
    JzRollUpControl* lightingSection = nullptr;
    JzRollUpControl* canvasSection = nullptr;
    /// The medium panels, effect groups, mode selectors and the colour and tone groups.
    panels::MediumSwitchWidgets switchWidgets;
    RadioGroupControl* comicsModeSelector = nullptr;
    RadioGroupControl* stylizeModeSelector = nullptr;
    QWidget* debugGroup = nullptr;
    PresetGroupbox* canvasGroup = nullptr;
    QToolButton* canvasSwitch = nullptr;
    std::vector<QWidget*> canvasWidgets;
    int shownMedium = -1;
    bool panelBuilt = false;
};
