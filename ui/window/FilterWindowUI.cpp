// The building of the window: CreateUI and the parameter area, the preview and the batch list.

#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/preferences/NotificationPanel.h"
#include "ui/preview/PreviewServices.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/PaneAutoHide.h"
#include "ui/window/WindowWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

/// A batch button: fixed size, 18 x 18 icon, auto-raise; the pictures are the icon's normal,
/// hover (Active) and, where given, disabled modes.
QToolButton* MakeBatchButton(QWidget* parent, QString const& normal, QString const& hover,
                             QString const& disabled, QString const& toolTip)
{
    auto* button = new QToolButton(parent);
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal);
    icon.addFile(hover, QSize(), QIcon::Active);
    if (!disabled.isEmpty())
        icon.addFile(disabled, QSize(), QIcon::Disabled);
    button->setIcon(icon);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    return button;
}

} // namespace

void FilterWindow::CreateUI()
{
    int const hostKind = HostKind();

    // The actions come first: the tool bar and the preview's shortcuts use them.
    CreateActions();
    QToolBar* toolBar = CreateToolBar();
    CreatePreview();

    // The central panel: the preview column and the right pane side by side.
    centralPanel = new QWidget;
    centralPanel->setObjectName(QStringLiteral("centralPanelWidget"));
    auto* centralLayout = new QHBoxLayout(centralPanel);
    centralLayout->setContentsMargins(1, 0, 1, 1);
    centralLayout->setSpacing(0);

    // Notifications sit above the preview, no wider than a line can be read.
    notificationsWidget = new QWidget;
    notificationsWidget->setObjectName(QStringLiteral("notificationsWidget"));
    notificationsWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* notificationsGrid = new QGridLayout(notificationsWidget);
    notificationPanel = new NotificationPanel(notificationsWidget);
    notificationsGrid->addWidget(notificationPanel, 0, 0);
    notificationPanel->setMaximumWidth(800);

    // A user folder on a volume that is gone: say so, and go on without user content.
    if (GeneralFilterInstance)
    {
        QString const userFolder = GeneralFilterInstance->GetUserSettingsFolder();
        if (!PathVolumeIsMounted(userFolder))
            ShowNotifyPanel(
                2,
                tr("Unable to access user folder '%1'. No user content will be loaded. Check that the "
                   "user folder can be accessed and restart the program.")
                    .arg(userFolder),
                0, QString());
    }

    // The preview column: notifications over the preview, which takes the height.
    auto* previewColumn = new QVBoxLayout;
    centralLayout->addLayout(previewColumn, 1);
    previewColumn->addWidget(notificationsWidget, 0);
    notificationPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    previewColumn->addWidget(previewView, 1);

    // The tool bar, centred.
    toolBarRow = new QHBoxLayout;
    toolBarRow->addStretch();
    toolBarRow->addWidget(toolBar);
    toolBarRow->addStretch();

    // The right column and its pane widget.
    rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(0);
    rightPaneWidget = new QWidget(this);
    rightPaneWidget->setObjectName(QStringLiteral("rightPaneWidget"));
    auto* rightPaneLayout = new QVBoxLayout(rightPaneWidget);
    rightPaneLayout->setSpacing(0);
    rightPaneLayout->setContentsMargins(1, 0, 0, 0);
    rightPaneLayout->addLayout(rightColumn);
    // The parameter panel scrolls: the pane's height may go down to what its header and a part
    // of the panel need, not the whole panel's height (which would push the window's minimum
    // past the height of common screens).
    rightPaneWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The previous version's settings, once; after the window is up, as it may ask.
    {
        bool const imported = Preferences().Read(preferences::userSettingsImported);
        if (!imported)
            QTimer::singleShot(200, this, &FilterWindow::runUserSettingsImport);
    }

    // Saving the current setting goes to the catalogue.
    SettingsManager* manager = &SettingsManager::Instance();
    connect(this, &FilterWindow::SaveCurrentSettings, manager, [manager] { manager->SaveCurrent(); });

    // The parameter area with the navigator, which follows the preview's passes.
    CreateParameterArea();
    if (navigator)
        connect(previewScene, &Preview::PreviewProcessingDone, navigator,
                &ThumbnailWidget::PreviewRenderingDone);
    rightColumn->addWidget(settingsPane);

    // The buttons' area, as wide as the parameter pane above it.
    bottomRightWidget = new QWidget;
    bottomRightWidget->setMinimumWidth(ParameterPaneWidth());
    bottomRightWidget->setObjectName(QStringLiteral("bottomRightWidget"));
    auto* buttonsLayout = new QHBoxLayout(bottomRightWidget);

    // OK and cancel.
    okButton = new QPushButton(tr("OK"), bottomRightWidget);
    okButton->setObjectName(QStringLiteral("mainOKButton"));
    cancelButton = new QPushButton(hostKind == 3 ? tr("Cancel") : tr("Quit"), bottomRightWidget);
    cancelButton->setObjectName(QStringLiteral("mainCancelButton"));
    for (QPushButton* button : {okButton, cancelButton})
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(okButton, &QPushButton::clicked, this, &FilterWindow::OnOk);
    connect(cancelButton, &QPushButton::clicked, this, &FilterWindow::OnCancel);
    buttonsLayout->addWidget(cancelButton);

    // The batch buttons of the hosts that work on several images.
    if (hostKind == 1 || hostKind == 2)
    {
        nextButton = MakeBatchButton(bottomRightWidget, QStringLiteral(":icons/RightArrow_Normal"),
                                     QStringLiteral(":icons/RightArrow_Hover"),
                                     QStringLiteral(":icons/RightArrow_Disabled"),
                                     tr("Move to the next image in the batch"));
        connect(nextButton, &QToolButton::clicked, this, &FilterWindow::MoveNext);
        previousButton = MakeBatchButton(bottomRightWidget, QStringLiteral(":icons/LeftArrow_Normal"),
                                         QStringLiteral(":icons/LeftArrow_Hover"),
                                         QStringLiteral(":icons/LeftArrow_Disabled"),
                                         tr("Move to the previous image in the batch"));
        connect(previousButton, &QToolButton::clicked, this, &FilterWindow::MovePrevious);
        selectAllNoneButton =
            MakeBatchButton(bottomRightWidget, QStringLiteral(":icons/SelectAllNone_Normal"),
                            QStringLiteral(":icons/SelectAllNone_Hover"), QString(),
                            tr("Select or deselect all images in the batch"));
        connect(selectAllNoneButton, &QToolButton::clicked, this, &FilterWindow::SelectAllNone);
        if (hostKind == 1)
        {
            addButton = MakeBatchButton(bottomRightWidget, QStringLiteral(":/icons/plus_normal"),
                                        QStringLiteral(":/icons/plus_active"), QString(),
                                        tr("Add new image(s) to batch"));
            connect(addButton, &QToolButton::clicked, this, &FilterWindow::showFileOpen);
        }
    }

    // Enter means OK; whether OK can act depends on the images.
    okButton->setDefault(true);
    UpdateOkButton();

    // Cancel, the batch buttons, then OK at the right edge.
    if (addButton)
        buttonsLayout->addWidget(addButton);
    for (QToolButton* button : {previousButton, selectAllNoneButton, nextButton})
        if (button)
            buttonsLayout->addWidget(button);
    buttonsLayout->addWidget(okButton);

    // The batch list decides, once filled, whether OK can act.
    CreateBatchList();
    UpdateOkButton();

    // The grid: the browser, the central panel and the bottom pane; no gaps between panes.
    centralGrid = new QGridLayout;
    centralGrid->setSpacing(0);
    centralGrid->setContentsMargins(0, 0, 0, 0);

    // The settings browser; its loads are undo steps.
    settingsBrowser = new SettingsWidget(this);
    settingsBrowser->setMinimumWidth(SettingsBrowserMinimumWidth());
    settingsBrowser->SetMaxWidthProvider([this] { return MaxSettingsPanelWidth(); });
    connect(settingsBrowser, &SettingsWidget::AddUndoStep, this, &FilterWindow::AddStepToUndoStack);
    connect(settingsBrowser, &SettingsWidget::LoadNeutralSetting, this, [this] { LoadNeutralSettings(); });

    // The in-preview controls built so far get the preview's mouse.
    ConnectInPreviewControls();

    // The side panes, which can hide to a strip.
    leftPane = new PaneAutoHide(this, 1, settingsBrowser, QStringLiteral("leftPane"));
    centralGrid->addWidget(leftPane, 0, 0, 1, 1);
    centralGrid->addWidget(centralPanel, 0, 1, 1, 2);
    rightPane = new PaneAutoHide(this, 2, rightPaneWidget, QStringLiteral("rightPane"));
    centralLayout->addWidget(rightPane);

    // The tool bar strip under the browser and the preview.
    auto* toolBarStrip = new QWidget;
    toolBarStrip->setObjectName(QStringLiteral("mainToolBar"));
    toolBarStrip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolBarStrip->setLayout(toolBarRow);
    centralGrid->addWidget(toolBarStrip, 1, 0, 1, 2);

    // The grid becomes the window's central widget.
    auto* central = new QWidget;
    setCentralWidget(central);
    central->setLayout(centralGrid);

    // The bottom pane with the batch list, shown only when there is more than one image to list.
    bottomPane = new PaneAutoHide(this, 3, batchList, QStringLiteral("bottomPane"));
    centralGrid->addWidget(bottomPane, 2, 0, 1, 3);
    batchList->setMinimumHeight(100);
    bottomPane->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    IHostAdapter* host = Host();
    if (hostKind == 3 || !host || host->GetImageCount() <= 1)
        bottomPane->hide();

    // The navigator and the preview follow each other's rectangle; the zoom buttons follow the
    // scene's zoom.
    if (navigator)
    {
        connect(previewScene, &Preview::CurrentRectangleChanged, navigator,
                &ThumbnailWidget::setCurrentRectangle);
        connect(navigator, &ThumbnailWidget::viewRecentered, previewView, &PreviewView::recenterView);
    }
    connect(previewScene, &Preview::CurrentZoomChanged, this, &FilterWindow::newZoomValueSetInScene);

    // The first tool: the filter's in-preview tool where it has one, the hand otherwise.
    if (!HandlesInitialToolSelection())
    {
        bool const filterHasTool = GeneralFilterInstance && GeneralFilterInstance->filter &&
                                   GeneralFilterInstance->filter->HasInPreviewTool();
        if (filterHasTool && inPreviewToolButton)
        {
            if (inPreviewToolButton->isEnabled())
                setInPreviewTool();
        }
        else
            setHandDrag();
    }

    // The buttons beside the tool bar strip; only the preview column stretches.
    centralGrid->addWidget(bottomRightWidget, 1, 2);
    centralGrid->setColumnStretch(0, 0);
    centralGrid->setColumnStretch(1, 10);
    centralGrid->setColumnStretch(2, 0);
    centralGrid->setRowStretch(0, 10);
    centralGrid->setRowStretch(1, 0);

    // The menu bar only for the standalone program, which has files to open.
    createMenu();
    menuBar()->setVisible(hostKind == 1);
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
    connect(batchList, &MultipleThumbnailsWidget::CurrentItemChangedSignal, this,
            [this](int previousId, int newId) { UpdateForNewImageSelected(previousId, newId); });
    connect(batchList, &MultipleThumbnailsWidget::MaximumItemSizeChanged, this,
            &FilterWindow::MaximumItemSizeChanged);
    connect(batchList, &MultipleThumbnailsWidget::removeSelected, this, &FilterWindow::removeSelected);
    connect(batchList, &MultipleThumbnailsWidget::droppedData, this, &FilterWindow::urlsDropped);
}

void FilterWindow::CreatePreview()
{
    previewScene = new Preview(*previewServices, this);
    connect(this, &FilterWindow::FilterStep1, previewScene, &Preview::RunFilterStep1);
    connect(this, &FilterWindow::FilterStep2, previewScene, &Preview::RunFilterStep2);
    connect(this, &FilterWindow::rerunFilterComingSoon, previewScene, &Preview::abortRendering);
    connect(previewScene, &Preview::forcePipelineRerun, this, &FilterWindow::UpdateView);
    connect(previewScene, &Preview::PreviewProcessingDone, this, &FilterWindow::PreviewProcessingDone);

    previewView = new PreviewView(*previewScene, *previewServices);
    previewView->setObjectName(QStringLiteral("PreviewView"));
    connect(previewView, &PreviewView::droppedData, this, &FilterWindow::urlsDropped);
    connect(previewView, &PreviewView::geometryChanged, this,
            [this](int reason) { TriggerRedraw(static_cast<RedrawReason>(reason)); });

    CreatePreviewShortcutsAndMenu();
}
