#pragma once

#include "app/application/MainWindowInterface.h"
#include "render/parameters/ParameterMap.h"
#include "ui/controls/PresetGroupOwner.h"
#include "ui/files/HostImageEntry.h"
#include "ui/scene/RedrawReason.h"
#include "ui/window/OkCancel.h"
#include "ui/window/ParameterFlow.h"
#include "ui/window/RedrawScheduler.h"
#include "ui/window/SettingCommands.h"
#include "ui/window/WindowStateStore.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QMultiMap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <memory>

class ControlLayoutWidget;
class BeforeView;
class CustomButton;
class CloseGuard;
class ComboNoWheel;
class FacadePreviewServices;
class HighDpiState;
class HostImages;
class ImageSwitcher;
class IHostAdapter;
class JzRollUpControl;
class KeyRouter;
class MultipleThumbnailsWidget;
class PaneAutoHide;
class ParameterControl;
class PreferencesDialog;
class Preview;
class PreviewServices;
class PreviewView;
class QAction;
class QActionGroup;
class QComboBox;
class QMenu;
class QPushButton;
class QShortcut;
class QToolBar;
class QToolButton;
class SettingsWidget;
class ThumbnailWidget;
class ToolChoice;
class WindowCommands;
class WindowPanes;
class ZoomController;

/// The main window of every host kind: the preview in the middle, the settings browser left, the
/// parameter pane with the navigator right, the tool bar and the OK and cancel buttons under the
/// preview, the batch list at the bottom. A product window derives from it and answers its
/// virtual operations. The application sees it through MainWindowInterface only.
class FilterWindow : public QMainWindow, public MainWindowInterface, public PresetGroupOwner
{
    Q_OBJECT

public:
    // ---- window: construction, interface of the application, virtual operations ----
    explicit FilterWindow(QWidget* parent = nullptr);
    ~FilterWindow() override;

    // MainWindowInterface
    QWidget* Widget() override { return this; }
    void InitializeUI() override;
    bool IsBusy() const override;
    void SetBusy(bool busy) override;
    int CloseResult() const override;

    virtual HostImageEntry GetImageEntry(int id);
    virtual void SetImageEntry(int id, HostImageEntry const& entry);
    virtual bool ParameterNeedsRedraw(int key);
    virtual bool HandlesInitialToolSelection();
    virtual PreferencesDialog* CreatePreferencesDialog();
    virtual QSize DefaultWindowSize();
    virtual void ConnectInPreviewControls();
    virtual int ParameterPaneLayoutMode();
    virtual void CreateUI();
    virtual QString InPreviewToolTip();
    virtual void AddToolBarItems(QToolBar* toolBar);
    virtual void CreateParameterPanel();
    virtual bool ShowsImageList();
    virtual int ParameterPaneMargin();
    virtual int ParameterPaneWidth();
    virtual int ParameterPaneTotalWidth();
    virtual int ParameterControlWidth();
    virtual bool ShowsUploadButton();
    virtual bool HasInPreviewTool();

    /// The widest the settings browser may be: the window width less 150, the parameter pane
    /// and the preview view's minimum width.
    int MaxSettingsPanelWidth();
    /// The average character width of the default font; the navigator's buttons are sized by it.
    static int AverageCharWidth();

    // Members the product dialog and the tests read.
    int CurrentTool() const;
    Preview* PreviewScene() const { return previewScene; }
    PreviewView* View() const { return previewView; }
    ControlLayoutWidget* SettingsPane() const { return settingsPane; }
    SettingsWidget* SettingsBrowser() const { return settingsBrowser; }
    MultipleThumbnailsWidget* BatchList() const { return batchList; }
    ThumbnailWidget* Navigator() const { return navigator; }
    QShortcut* LoadNeutralShortcut() const;
    QMenu* ZoomMenu() const;
    QMenu* PreviewContextMenu() const;
    /// The panes and their layout; null until InitializeUI.
    WindowPanes* Panes() const { return panes.get(); }
    QComboBox* BackgroundStyleCombo() const { return backgroundStyleCombo; }
    /// The zoom commands, the navigator's zoom buttons and the Z key's toggle.
    ZoomController& Zoom() const { return *zoom; }
    void SetStepDelays(int first, int second) { redraw.SetStepDelays(first, second); }

signals:
    // ---- window: the window's signals ----
    void CurrentParametersChanged(int key, QVariant value);
    void SaveCurrentSettings();
    void FilterStep1();
    void FilterStep2();
    void rerunFilterComingSoon();
    void InPreviewToolSelected();
    void mainWindowClosed();
    void UndoOccured();
    void RedoOccured();
    void NeutralSettingLoaded();
    void LastUsedLoaded();

public slots:
    // ---- window: public slots of construction, tools, zoom and images ----
    void ForceReloadOfImages();
    void newZoomValueSetInScene(double);
    void originalPressed();
    void originalReleased();
    virtual void UserFolderPathChanged();
    virtual void currentTabChanged();
    virtual void ManageinPreviewControlVisibility();
    virtual void ManageinPreviewModeButtonStates();
    void filesAdded(QList<int> imageIds);
    void showFileOpen() override;
    void removeSelected();
    void urlsDropped(QList<QUrl> urlList);
    void changePreviewBackgroundColorFromAction(QAction* color_action);
    void changePreviewBackgroundColor(QColor color);

protected slots:
    // ---- window: protected slots ----
    void setHandDrag();
    void setZoomTool();
    void setInPreviewTool();
    void setInPreviewEnabled(bool enabled);
    void updateImagesFromHost();
    virtual void UpdateForNewImageSelected(int p_OldFileIndex, int p_NewFileIndex);
    virtual void UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex);
    void MaximumItemSizeChanged(int);
    void OnToFlickrClicked(bool);
    void createMenu();
    void showMenu(bool state);
    void RollUpToggled(bool visible, JzRollUpControl* roll_up_control);
    void AddImagesInFolder(QStringList& filesToAdd, QString folder);
    virtual void scanForImportedPartialPresets();

private slots:
    // ---- window: private slots ----
    void OnHelpMenuAbout();
    /// Asks a tester for feedback and logs it as a usage fact when given.
    void mailFeedback();
    void MoveNext();
    void MovePrevious();
    void SelectAllNone();
    void runUserSettingsImport();
    void BackgroundStyleUpdated();
    void RequestPermisionForAnalytics();
    void SendMachineSpecs();
    void onReloadStyle();
    void onClearStyle();
    void onToggleHiDPI();

protected:
    // ---- window: Qt handlers and the building steps ----
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void CreateActions();
    QToolBar* CreateToolBar();
    QWidget* CreateNavigator();
    void CreatePreview();
    void CreateParameterArea();
    void CreateSettingsPane();
    void CreateBatchList();
    /// The OK and cancel buttons with the batch buttons between them.
    void CreateButtons();
    void CreateSettingsBrowser();
    /// The grid of the panes: the browser, the central panel, the buttons and the batch list.
    void LayOutPanes();
    void ReadTooltipsEnabledSetting();
    IHostAdapter* Host() const;
    int HostKind() const;

private:
    // ---- window: members of construction, tool bar, navigator, menus and shortcuts ----
    std::unique_ptr<FacadePreviewServices> ownPreviewServices;
    PreviewServices* previewServices = nullptr;
    Preview* previewScene = nullptr;
    PreviewView* previewView = nullptr;
    ThumbnailWidget* navigator = nullptr;
    ControlLayoutWidget* settingsPane = nullptr;
    SettingsWidget* settingsBrowser = nullptr;
    MultipleThumbnailsWidget* batchList = nullptr;
    /// The panes and their layout, built by CreateUI.
    std::unique_ptr<WindowPanes> panes;
    QTimer redrawTimer;
    bool tooltipsEnabled = true;

    ComboNoWheel* splitModeCombo = nullptr;
    QComboBox* backgroundStyleCombo = nullptr;

    class CommandsLink;
    class ToolLink;

    /// The actions, shortcuts, help menu and the preview's context menu.
    WindowCommands* windowCommands;
    /// The preview's current tool and the in-preview tool's button.
    ToolChoice* tools;
    // ---- end window ----

    // ---- flow: parameter flow, undo and redo, window state, OK and cancel, setting commands ----
public:
    /// What the user chose in the save dialog of the standalone program.
    using SaveChoice = OkCancel::SaveChoice;

    /// What the parameter flow and the commands ask of the world outside the window: the clock
    /// of the redraw steps, the beep, the desktop, message boxes and the save dialog. Tests
    /// replace it to run without waiting or modal dialogs.
    class FlowServices
    {
    public:
        virtual ~FlowServices() = default;
        /// A monotonic clock in milliseconds.
        virtual qint64 NowMs();
        virtual void Beep();
        virtual bool OpenUrl(QUrl const& url);
        /// The address of the online documentation (a translatable text).
        virtual QString DocumentationUrl();
        virtual void Warn(QWidget* parent, QString const& title, QString const& text);
        /// Runs the save dialog over the batch list's selection.
        virtual SaveChoice RunSaveDialog(QWidget* parent, QList<int> const& selectedIds);
        /// Shows the collected errors of a render run (never called with an empty text).
        virtual void ShowRenderErrors(QWidget* parent, QString const& errors);
        /// Tasks per render stage of OK's renders; 0 uses every core.
        virtual int RenderTaskCount() { return 0; }
        /// The settings catalogue the commands load from and save into (the process-wide one).
        virtual class SettingsManager& Catalogue();
        /// Runs a modal dialog (the warning about unsaved changes); tests answer it unseen.
        virtual int ExecDialog(class QDialog& dialog);
        /// Asks once whether usage reports may be sent (the consent dialog); true when the user
        /// agreed. Tests answer it unseen, as it comes from a timer shortly after the window opens.
        virtual bool AskAnalyticsConsent(QWidget* parent);
    };
    /// Replaces the services (the window owns them).
    void SetFlowServices(std::unique_ptr<FlowServices> services);
    FlowServices& Services();

    /// The parts of the flow: the controls' values and undo, the setting commands, OK and
    /// cancel, and the redraw steps.
    ParameterFlow& Flow() const { return *flow; }
    SettingCommands& Commands() const { return *commands; }
    OkCancel& Finishing() const { return *finishing; }
    RedrawScheduler& Redraw() { return redraw; }
    QComboBox* SplitModeSelector() const;
    /// A window without its interface is handed a browser or a batch list of its own.
    void SetSettingsBrowser(SettingsWidget* browser);
    void SetBatchList(MultipleThumbnailsWidget* list);

    // Registration and placement of parameter controls.
    void ConnectParameterControl(ParameterControl* control, bool replace);
    ParameterControl* AddParameterControl(ParameterControl* control, JzRollUpControl* section, bool replace);
    class InPreviewParameterControl* AddInPreviewParameterControl(class InPreviewParameterControl* control,
                                                                  JzRollUpControl* section);
    ParameterControl* AddParameterControlToWidget(ParameterControl* control, QWidget* widget, bool replace);
    class QGroupBox* AddControlGroup(QString const& title, JzRollUpControl* section);
    JzRollUpControl* AddRollUpSection(QString const& title, QString const& name, bool defaultOpen,
                                      ControlLayoutWidget* pane = nullptr);
    /// Keeps the controls of one key in step; a product window calls this first.
    virtual void UpdateDependentControls(int key, QVariant const& value);
    /// Every control registered for each parameter id, most recently registered first.
    QMultiMap<int, ParameterControl*> const& KeyControls() const { return flow->Controls(); }

    // Undo and redo.
    bool UndoInProgress() const override;

    // Window state.
    virtual void RestoreWindowState();
    void RestoreScreensAndGeometry();
    void SaveScreensAndGeometry();
    virtual bool StartsWithLastUsedSetting();
    virtual void SaveWindowState(bool full);

    // OK and cancel.
    void UpdateOkButton();
    virtual void BeforeFinalRender();

    /// Hands the map to the host for the current image and for every selected batch image.
    void StoreParametersForSelectedImages(ParameterMap const& parameters);

public slots:
    void OnUIParameterChanged(int key, QVariant value);
    virtual void CopyCurrentParametersToControls();
    void OnNewSettingLoaded();
    void TriggerRedraw(RedrawReason reason);
    void UpdateView();
    void RedrawTimerTimeout();
    void PreviewProcessingDone();
    void AddStepToUndoStack();
    void Undo();
    void Redo();
    void HandleSplitModeChange();
    virtual void LoadNeutralSettings();
    virtual void LoadLastSettings(QString name_of_last_used);
    void LoadLastSettings();
    void Save();
    void onSaveCurrentSettings();
    void UpdateWindowTitle() override;
    void UpdateSelectedSettingInTree();
    void ShowPreferences();
    void Help();
    void OnOk();
    void OnCancel();
    virtual void reject();
    void OnEnterKey();
    void ShowNotifyPanel(int type, QString message, int infoType, QString infoUrl);
    void ShowNotifyPanel(int type, QString message, int infoType);
    void ShowNotifyPanel(int type, QString message);
    void HideNotifyPanel();
    void UpdatePreview();

protected:
    /// Called once by the constructor: the flow's parts, the redraw timer and steps.
    void InitParameterFlow();
    virtual void OnLastSettingsLoaded();
    virtual void NotifyNeutralSettingLoaded();

private:
    /// The window's side of the flow parts' interfaces (FilterWindowFlowLinks.h).
    class FlowLink;
    class CommandLink;
    class FinishLink;

    /// An import of the previous version's settings makes the browser and the group presets
    /// rescan the user folder.
    void ConnectSettingsImport(PreferencesDialog* dialog);

    std::unique_ptr<FlowServices> flowServices;
    /// Ticked by the window's redraw timer, timed by the services' clock.
    RedrawScheduler redraw{redrawTimer, [this] { return Services().NowMs(); }};
    std::unique_ptr<ParameterFlow> flow;
    std::unique_ptr<SettingCommands> commands;
    std::unique_ptr<OkCancel> finishing;
    std::unique_ptr<WindowStateStore> stateStore;
    // ---- end flow ----

    // ---- images: host images, switching, opening, dropping and removing images, batch navigation ----
public:
    /// `out` becomes a copy of the facade's current parameters.
    virtual void GetCurrentParameters(ParameterMap& out);
    /// Shapes the map stored for a selected batch image; the window stores `current` unchanged.
    virtual void AdjustStoredParameters(ParameterMap const& current, ParameterMap& stored, int imageId);
    /// Stores the map for the selected batch images, then shows the current image's own map.
    void ApplyToSelectionAndReload(ParameterMap const& parameters);
    /// Something still renders: a settings thumbnail, a preview tile, the navigator's thumbnail or
    /// the batch list's thumbnail job. Virtual so that tests can hold the window busy.
    virtual bool IsProcessing();
    /// Switches the current image once nothing renders any more.
    ImageSwitcher& Switcher() const { return *switcher; }

public slots:
    /// Asks all background rendering to stop, without waiting (image switches and closing).
    void cancelAllProcessingNoWait();
    /// Lets the work stopped by cancelAllProcessingNoWait go on: clears the stop flags of the
    /// thumbnail factory, the batch list and the navigator.
    void ResumeProcessing();

    /// The host's images, the batch list's commands and the batch buttons.
    HostImages& Images() const { return *hostImages; }

private:
    class SwitchLink;
    class ImagesLink;

    ImageSwitcher* switcher;
    HostImages* hostImages;
    // ---- end images ----

    // ---- keys: zoom and tool commands, keyboard and Before view, closing, background selector ----
public:
    /// The stored preview matte, "Preview Matte" (0 grid).
    static int ReadPreviewMatteSetting();
    /// The application-wide key filter: single keys, the Before view, wheels over the pane's
    /// buttons and combo boxes, tool tips and quit requests.
    KeyRouter& Keys() const { return *keys; }
    /// Whether the window may close now (postponed while work runs, the unsaved images' warning).
    CloseGuard& Closing() const { return *closing; }
    /// The unprocessed image while the Before button or key is held.
    BeforeView& Before() const { return *before; }

private:
    /// The window's side of the parts' interfaces (FilterWindowLinks.h).
    class KeyLink;
    class CloseLink;
    class BeforeLink;

    ZoomController* zoom;
    KeyRouter* keys;
    CloseGuard* closing;
    BeforeView* before;
    // ---- end keys ----
};
