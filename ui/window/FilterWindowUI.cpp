// The building of the window: CreateUI and the parameter area, the preview and the batch list.

#include "app/application/BaseGraphicsApplication.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/preview/PreviewServices.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/settings/ThumbnailFactory.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/HostImages.h"
#include "ui/window/ToolChoice.h"
#include "ui/window/WindowCommands.h"
#include "ui/window/WindowPanes.h"
#include "ui/window/WindowWidgets.h"
#include "ui/window/ZoomController.h"

#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

void FilterWindow::CreateUI()
{
    // The actions come first: the tool bar and the preview's shortcuts use them.
    CreateActions();
    QToolBar* toolBar = CreateToolBar();
    CreatePreview();
    panes = std::make_unique<WindowPanes>(*this);
    panes->BuildCentre(previewView, toolBar);

    // A user folder on a volume that is gone: say so, and go on without user content.
    if (GeneralFilterInstance)
    {
        QString const userFolder = GeneralFilterInstance->GetUserSettingsFolder();
        if (!PathVolumeIsMounted(userFolder))
            ShowNotifyPanel(
                2,
                tr("Unable to access user folder '%1'. No user content will be loaded. Check that the "
                   "user folder can be accessed and restart the program.")
                    .arg(userFolder.toHtmlEscaped()),
                0, QString());
    }

    // The previous version's settings, once; after the window is up, as it may ask.
    {
        bool const imported = Preferences().Read(preferences::userSettingsImported);
        if (!imported)
            QTimer::singleShot(200, this, &FilterWindow::runUserSettingsImport);
    }

    // Saving the current setting goes to the catalogue.
    SettingsManager* manager = &SettingsManager::Instance();
    connect(this, &FilterWindow::SaveCurrentSettings, manager, [manager] { manager->SaveCurrent(); });

    CreateParameterArea();
    panes->AddParameterPane(settingsPane);
    CreateButtons();
    // The batch list decides, once filled, whether OK can act.
    CreateBatchList();
    UpdateOkButton();
    CreateSettingsBrowser();
    // The in-preview controls built so far get the preview's mouse.
    ConnectInPreviewControls();
    LayOutPanes();

    // The first tool: the filter's in-preview tool where it has one, the hand otherwise.
    if (!HandlesInitialToolSelection())
        tools->SelectFirst(GeneralFilterInstance && GeneralFilterInstance->filter &&
                           GeneralFilterInstance->filter->HasInPreviewTool());

    // The menu bar only for the standalone program, which has files to open.
    createMenu();
    showMenu(HostKind() == 1);
}

void FilterWindow::CreateButtons()
{
    panes->BuildButtons(HostKind(), ParameterPaneWidth());
    QPushButton* okButton = panes->OkButton();
    QPushButton* cancelButton = panes->CancelButton();
    finishing->SetButtons(okButton, cancelButton);
    connect(okButton, &QPushButton::clicked, this, &FilterWindow::OnOk);
    connect(cancelButton, &QPushButton::clicked, this, &FilterWindow::OnCancel);
    hostImages->AttachButtons(panes->NextButton(), panes->PreviousButton(), panes->SelectAllNoneButton(),
                              panes->AddButton());
    // Enter means OK; whether OK can act depends on the images.
    okButton->setDefault(true);
    UpdateOkButton();
}

void FilterWindow::CreateSettingsBrowser()
{
    // Its loads are undo steps. It shows the catalogue the window's commands use.
    settingsBrowser = new SettingsWidget(this, &Services().Catalogue());
    settingsBrowser->setMinimumWidth(WindowPanes::BrowserMinimumWidth());
    settingsBrowser->SetMaxWidthProvider([this] { return MaxSettingsPanelWidth(); });
    connect(settingsBrowser, &SettingsWidget::AddUndoStep, this, &FilterWindow::AddStepToUndoStack);
    connect(settingsBrowser, &SettingsWidget::LoadNeutralSetting, this, [this] { LoadNeutralSettings(); });
}

void FilterWindow::LayOutPanes()
{
    // The batch list's pane only when there is more than one image to list.
    IHostAdapter* host = Host();
    panes->BuildGrid(settingsBrowser, batchList, HostKind() != 3 && host && host->GetImageCount() > 1);
}

void FilterWindow::CreateSettingsPane()
{
    settingsPane = new ControlLayoutWidget(ParameterPaneLayoutMode());
    settingsPane->setMinimumWidth(ParameterPaneWidth());
    settingsPane->setObjectName(QStringLiteral("settingsPane"));
    settingsPane->setStyleSheet(FontSizeStyleSheet(QStringLiteral("QGroupBox"), 14, QString()));
    setStyleSheet(FontSizeStyleSheet(QStringLiteral("*"), 12, QString()));
    settingsPane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(settingsPane, &ControlLayoutWidget::currentChanged, this, [this] { currentTabChanged(); });
}

void FilterWindow::CreateParameterArea()
{
    CreateSettingsPane();
    if (ParameterPaneLayoutMode() == 2)
    {
        QWidget* section = CreateNavigator();
        section->setFixedWidth(ParameterPaneWidth() + 15);
        settingsPane->InsertHeaderWidget(section);
    }
    CreateParameterPanel();
}

void FilterWindow::CreateBatchList()
{
    batchList = new MultipleThumbnailsWidget(this, 75, 1, 0, 0, 0.0f, 0.0f);
    batchList->SetHostKind(HostKind());
    batchList->setToolTip(
        tr("Select the photo to process. Use the %1 and Shift keys to select multiple photos.")
            .arg(tr("Cmd")));
    connect(batchList, &MultipleThumbnailsWidget::MaximumItemSizeChanged, this,
            &FilterWindow::MaximumItemSizeChanged);
    hostImages->AttachList(batchList);
}

void FilterWindow::CreatePreview()
{
    previewScene = new Preview(*previewServices, this);
    connect(this, &FilterWindow::FilterStep1, previewScene, &Preview::RunFilterStep1);
    // Thumbnails wait while the preview renders, so that they never slow it down.
    connect(this, &FilterWindow::FilterStep1, this,
            [] { ThumbnailFactory::Instance().SetPreviewFinished(false); });
    connect(this, &FilterWindow::FilterStep2, previewScene, &Preview::RunFilterStep2);
    connect(this, &FilterWindow::rerunFilterComingSoon, previewScene, &Preview::abortRendering);
    connect(previewScene, &Preview::forcePipelineRerun, this, &FilterWindow::UpdateView);
    connect(previewScene, &Preview::PreviewProcessingDone, this, &FilterWindow::PreviewProcessingDone);
    connect(previewScene, &Preview::CurrentZoomChanged, this, &FilterWindow::newZoomValueSetInScene);

    previewView = new PreviewView(*previewScene, *previewServices);
    previewView->setObjectName(QStringLiteral("PreviewView"));
    connect(previewView, &PreviewView::droppedData, this, &FilterWindow::urlsDropped);
    connect(previewView, &PreviewView::geometryChanged, this,
            [this](int reason) { TriggerRedraw(static_cast<RedrawReason>(reason)); });

    // While the Before key is held a mouse release keeps the unprocessed image.
    previewView->SetBeforeKeyHeld(&BaseGraphicsApplication::IsBeforeKeyHeld);
    zoom->ConnectView(previewView);
    windowCommands->CreateConfirmShortcuts();
    previewView->SetContextMenu(windowCommands->CreatePreviewMenu(
        previewScene->backgroundColor(),
        {zoom->FitAction(), zoom->OneToOneAction(), zoom->ZoomInAction(), zoom->ZoomOutAction()}));
}
