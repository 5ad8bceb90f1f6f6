#include "ui/window/FilterWindow.h"

#include "app/analytics/Analytics.h"
#include "app/analytics/UsageRecords.h"
#include "app/application/BaseGraphicsApplication.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/preferences/AboutBox.h"
#include "ui/preferences/BetaFeedbackDialog.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/preview/PreviewServices.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindowLinks.h"
#include "ui/window/PaneAutoHide.h"
#include "ui/window/WindowPanes.h"
#include "ui/window/WindowWidgets.h"
#include "ui/window/ZoomController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsItem>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace
{

/// The application's own high-DPI state when there is an application object of ours (a test
/// runs a plain QApplication and gets a state of its own).
HighDpiState const& ApplicationHighDpi()
{
    if (auto* app = qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance()))
        return app->HighDpi();
    static HighDpiState const fallback(static_cast<float>(qApp->devicePixelRatio()));
    return fallback;
}

} // namespace

FilterWindow::FilterWindow(QWidget* parent)
    : QMainWindow(parent, MainWindowFlags(GeneralFilterInstance && GeneralFilterInstance->hostAdapter
                                              ? GeneralFilterInstance->hostAdapter->GetHostKind()
                                              : 1)),
      windowCommands(new WindowCommands(std::make_unique<CommandsLink>(*this), *this)),
      tools(new ToolChoice(std::make_unique<ToolLink>(*this), this)),
      switcher(new ImageSwitcher(std::make_unique<SwitchLink>(*this), this)),
      hostImages(new HostImages(std::make_unique<ImagesLink>(*this), this)), zoom(new ZoomController(this)),
      keys(new KeyRouter(std::make_unique<KeyLink>(*this), this)),
      closing(new CloseGuard(std::make_unique<CloseLink>(*this), this)),
      before(new BeforeView(std::make_unique<BeforeLink>(*this), this))
{
    connect(tools, &ToolChoice::InPreviewToolSelected, this, &FilterWindow::InPreviewToolSelected);
    // The image lists travel through queued connections too (the host's signals).
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<QList<QUrl>>("QList<QUrl>");
    ReadTooltipsEnabledSetting();
    setObjectName(QStringLiteral("FilterWindow"));
    setAcceptDrops(true);

    ownPreviewServices = std::make_unique<FacadePreviewServices>(ApplicationHighDpi());
    previewServices = ownPreviewServices.get();

    // The redraw scheduler, its timer and the facade's new-setting signal.
    InitParameterFlow();
    if (IHostAdapter* host = Host())
        connect(host, &IHostAdapter::ImagePyramidDone, this, &FilterWindow::ForceReloadOfImages);

    QTimer::singleShot(200, this, &FilterWindow::RequestPermisionForAnalytics);
}

FilterWindow::~FilterWindow()
{
    // No key may reach a window that is half gone.
    delete keys;
    // The view goes before its scene (a child of the window, deleted first otherwise): a scene
    // leaving its view moves the view's scroll bars, and the view would report that to a window
    // whose members are already gone.
    if (previewView)
        previewView->disconnect(this);
    delete previewView;
}

void FilterWindow::InitializeUI()
{
    CreateUI();
    RestoreWindowState();
    // The window's single keys (Space, Z, comma and period) act at once: the focus starts on the
    // preview, not in the first text field of the tab order (the browser's search field).
    if (previewView)
        previewView->setFocus(Qt::OtherFocusReason);
    UpdateWindowTitle();
    QTimer::singleShot(0, this, &FilterWindow::updateImagesFromHost);
}

bool FilterWindow::IsBusy() const
{
    return finishing->Busy();
}

void FilterWindow::SetBusy(bool busy)
{
    finishing->SetBusy(busy);
}

IHostAdapter* FilterWindow::Host() const
{
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

int FilterWindow::HostKind() const
{
    IHostAdapter* host = Host();
    return host ? host->GetHostKind() : 1;
}

void FilterWindow::ReadTooltipsEnabledSetting()
{
    tooltipsEnabled = Preferences().Read(preferences::tooltipsEnabled);
}

HostImageEntry FilterWindow::GetImageEntry(int id)
{
    return hostImages->Entry(id);
}

void FilterWindow::SetImageEntry(int id, HostImageEntry const& entry)
{
    hostImages->SetEntry(id, entry);
}

bool FilterWindow::ParameterNeedsRedraw(int)
{
    return true;
}

bool FilterWindow::HandlesInitialToolSelection()
{
    return false;
}

PreferencesDialog* FilterWindow::CreatePreferencesDialog()
{
    return new PreferencesDialog(this);
}

QSize FilterWindow::DefaultWindowSize()
{
    return QSize(1000, 650);
}

void FilterWindow::ConnectInPreviewControls() {}

int FilterWindow::ParameterPaneLayoutMode()
{
    return 2;
}

QString FilterWindow::InPreviewToolTip()
{
    return tr("Switches to the Adjustment Tool; used to adjust the controls in the preview that are "
              "specific to this filter");
}

void FilterWindow::AddToolBarItems(QToolBar*) {}

void FilterWindow::CreateParameterPanel() {}

bool FilterWindow::ShowsImageList()
{
    IHostAdapter* host = Host();
    return !(host && host->HasHostParameterBlock());
}

int FilterWindow::ParameterPaneMargin()
{
    return 3;
}

int FilterWindow::ParameterPaneWidth()
{
    return 350;
}

int FilterWindow::ParameterPaneTotalWidth()
{
    // 0.7 (0.8) of the pane in whole tenths: the product of the double 0.7 and 290 falls just
    // short of 203 and would be cut to 202.
    int const tenths = ParameterPaneLayoutMode() == 2 ? 7 : 8;
    return ParameterPaneWidth() * tenths / 10;
}

int FilterWindow::ParameterControlWidth()
{
    return ParameterPaneWidth() - ParameterPaneMargin();
}

bool FilterWindow::ShowsUploadButton()
{
    return true;
}

bool FilterWindow::HasInPreviewTool()
{
    return GeneralFilterInstance && GeneralFilterInstance->filter &&
           GeneralFilterInstance->filter->HasInPreviewTool();
}

int FilterWindow::MaxSettingsPanelWidth()
{
    int const viewMinimum = previewView ? previewView->minimumWidth() : 0;
    // A maximum below the minimum would lower the minimum with it.
    return std::max(WindowPanes::BrowserMinimumWidth(), width() - 150 - ParameterPaneWidth() - viewMinimum);
}

int FilterWindow::AverageCharWidth()
{
    return QFontMetrics(QFont()).averageCharWidth();
}

void FilterWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    UIUsageCounts()[QStringLiteral("WindowResized")] += 1;
    if (batchList)
        batchList->setMaximumHeight(static_cast<int>(height() * 0.66));
    if (settingsBrowser)
        settingsBrowser->setMaximumWidth(MaxSettingsPanelWidth());
    PaneAutoHide* bottomPane = panes ? panes->BottomPane() : nullptr;
    if (bottomPane && bottomPane->isVisible())
        bottomPane->autoResizePayload();
}

// The slots whose default answers are the window's own.

void FilterWindow::UserFolderPathChanged()
{
    SettingsManager::Instance().ReloadUserSettings();
}

void FilterWindow::currentTabChanged()
{
    ManageinPreviewControlVisibility();
}

void FilterWindow::ManageinPreviewControlVisibility()
{
    // The scene paints the picture itself; its only items are the in-preview controls.
    if (!previewScene)
        return;
    for (QGraphicsItem* item : previewScene->items())
        if (!item->parentItem())
            item->setVisible(CurrentTool() == ToolChoice::InPreviewTool);
}

void FilterWindow::ManageinPreviewModeButtonStates() {}

void FilterWindow::scanForImportedPartialPresets()
{
    for (PresetGroupbox* group : findChildren<PresetGroupbox*>())
        group->RebuildPresetMenus();
}

void FilterWindow::MaximumItemSizeChanged(int)
{
    if (batchList)
        batchList->RequeueAllThumbnails();
}

void FilterWindow::RollUpToggled(bool visible, JzRollUpControl* roll_up_control)
{
    if (!visible || !settingsPane || !roll_up_control)
        return;
    int const mode = settingsPane->LayoutMode();
    TabWidget* area = settingsPane->ScrollArea();
    if ((mode != 1 && mode != 2) || !area)
        return;
    // The page's layout is of fixed size: let it take the opened section's height first.
    if (area->widget() && area->widget()->layout())
        area->widget()->layout()->activate();
    if (QFrame* content = roll_up_control->ContentFrame())
        area->ensureWidgetVisible(content, 50, 50);
    int const top = roll_up_control->y();
    if (top < area->verticalScrollBar()->value())
        area->verticalScrollBar()->setValue(top);
}

void FilterWindow::OnHelpMenuAbout()
{
    UIUsageCounts()[QStringLiteral("AboutBoxShown")] += 1;
    AboutBox about(this);
    about.exec();
}

void FilterWindow::mailFeedback()
{
    BetaFeedbackDialog feedback(this);
    if (feedback.exec() == QDialog::Accepted)
        Analytics::instance().LogEvent(QStringLiteral("Feedback"), QStringLiteral("Feedback"),
                                       feedback.FeedbackText());
}
