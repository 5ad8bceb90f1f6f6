// The tool bar, the navigator section and the choice of tool; with the zoom and background slots
// they drive.

#include "app/analytics/UsageRecords.h"
#include "app/application/BaseGraphicsApplication.h"
#include "imaging/qt/QtConversions.h"
#include "render/application/Preferences.h"
#include "render/product/ProductIdentity.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/window/BeforeView.h"
#include "ui/window/FilterWindowLinks.h"
#include "ui/window/ToolChoice.h"
#include "ui/window/WindowWidgets.h"
#include "ui/window/ZoomController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QtMath>
#include <algorithm>

void FilterWindow::CreateActions()
{
    windowCommands->CreateActions();
}

// Fills the split-mode and background members as it goes. It has to run before RestoreWindowState,
// which hands the split-mode selector to the state store and would otherwise pass null.
QToolBar* FilterWindow::CreateToolBar()
{
    auto* toolBar = new QToolBar(tr("ToolBar"));
    toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    if (HasInPreviewTool())
        toolBar->addWidget(tools->MakeButton(InPreviewToolTip()));

    // The position of an entry is the split mode it selects: HandleSplitModeChange casts the
    // index. The order of the icons is thus part of the logic and must not be changed alone.
    splitModeCombo = new ComboNoWheel;
    for (char const* file :
         {":/icons/split_none_24_normal.png", ":/icons/split_horizontal_AB_24_normal.png",
          ":/icons/split_vertical_BA_24_normal.png", ":/icons/split_horizontal_BA_24_normal.png",
          ":/icons/split_vertical_AB_24_normal.png"})
        splitModeCombo->addItem(QIcon(QString::fromLatin1(file)), QString());
    splitModeCombo->setIconSize(QSize(24, 24));
    // Keeps keyboard focus off the selector, so that arrow keys cannot change the split mode by
    // accident.
    splitModeCombo->setFocusPolicy(Qt::NoFocus);
    splitModeCombo->setToolTip(tr("Selects split mode for the preview"));
    // Connected after the entries are added. Adding the first one moves the index from -1 to 0,
    // which would otherwise count as a use and trigger a redraw.
    connect(splitModeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { HandleSplitModeChange(); });
    toolBar->addWidget(splitModeCombo);

    auto* spacer = new QWidget;
    spacer->setMinimumWidth(2);
    toolBar->addWidget(spacer);

    toolBar->addWidget(before->MakeButton(this));
    toolBar->addSeparator();

    // Created for every product, with the window as parent, because the code below may leave it
    // out of the tool bar and it still needs an owner.
    backgroundStyleCombo = new QComboBox(this);
    backgroundStyleCombo->addItems({tr("Grid"), tr("Black"), tr("Gray"), tr("White")});
    backgroundStyleCombo->setToolTip(
        tr("Changes the way the background is drawn on images with transparency"));
    // The stored preference is the entry's index: 0 is Grid, 1 Black, 2 Gray and 3 White.
    // Reordering the entries would change the meaning of values already saved.
    backgroundStyleCombo->setCurrentIndex(ReadPreviewMatteSetting());
    {
        // The dialog is never shown. It is made only to draw the entries' pictures and is
        // destroyed at the end of the block; if none can be made, the entries keep their text
        // alone.
        std::unique_ptr<PreferencesDialog> pictures(CreatePreferencesDialog());
        if (pictures)
            pictures->FillBackgroundStyleImages(backgroundStyleCombo);
    }
    // Connected after the stored index is set: reading the preference is no change of it.
    connect(backgroundStyleCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FilterWindow::BackgroundStyleUpdated);
    // Where the selector is not placed in the bar it must be hidden, since a child widget without
    // a layout would otherwise appear in the window's top left corner.
    if (GetProductName().contains(QStringLiteral("Gemsprite")))
    {
        toolBar->addWidget(backgroundStyleCombo);
        toolBar->addSeparator();
    }
    else
        backgroundStyleCombo->hide();

    if (ShowsUploadButton())
    {
        auto* uploadButton = new QToolButton;
        QIcon icon;
        icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/flickr_24_inactive.png")), QIcon::Active,
                       QIcon::Off);
        icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/flickr_24_active.png")), QIcon::Normal,
                       QIcon::Off);
        uploadButton->setIcon(icon);
        uploadButton->setToolTip(tr("Upload the image to Flickr with the current setting applied"));
        connect(uploadButton, &QToolButton::clicked, this, &FilterWindow::OnToFlickrClicked);
        toolBar->addWidget(uploadButton);
    }

    toolBar->addWidget(windowCommands->CreateHelpButton());
    // Called last, so items added by it come after the help button.
    AddToolBarItems(toolBar);
    return toolBar;
}

// The preview scene and view should exist by now. The connections are made only here, so a scene
// or view created later would leave the navigator without updates or without effect.
QWidget* FilterWindow::CreateNavigator()
{
    navigator = new ThumbnailWidget(*previewServices, ParameterControlWidth());
    navigator->setObjectName(QStringLiteral("Thumbnail"));
    navigator->setToolTip(tr("Movable box shows how much of your image is visible in the preview window"));

    // Made without a parent; the caller places the returned section and thereby gives it an owner.
    auto* section = new JzRollUpControl(tr("Navigator"), QStringLiteral("Navigator"), 17, true, nullptr, true,
                                        true, QStringLiteral("RollUpFrameStyleDarker"));
    section->setMinimumWidth(ParameterPaneWidth() + 15);

    for (QToolButton* button : zoom->MakeNavigatorButtons())
        section->AddToolBarWidget(button);

    navigator->setContentsMargins(0, 0, 0, 0);
    section->AddWidgetCentered(navigator);

    // The navigator follows the preview's passes and rectangle, and recentres the view.
    if (previewScene)
    {
        connect(previewScene, &Preview::PreviewProcessingDone, navigator,
                &ThumbnailWidget::PreviewRenderingDone);
        connect(previewScene, &Preview::CurrentRectangleChanged, navigator,
                &ThumbnailWidget::setCurrentRectangle);
    }
    // The way back: moving the box in the navigator moves the view, and the scene's rectangle
    // signal then brings the box up to date.
    if (previewView)
        connect(navigator, &ThumbnailWidget::viewRecentered, previewView, &PreviewView::recenterView);
    return section;
}

int FilterWindow::CurrentTool() const
{
    return tools->Current();
}

// The setters for the tools only tell ToolChoice. The view is switched when ToolChoice calls back
// through ToolLink::UseTool, so the remembered tool and the view's behaviour change together.
void FilterWindow::setHandDrag()
{
    tools->SelectHand();
}

void FilterWindow::setInPreviewTool()
{
    tools->SelectInPreview();
}

void FilterWindow::setZoomTool()
{
    tools->SelectZoom();
}

void FilterWindow::setInPreviewEnabled(bool enabled)
{
    tools->SetInPreviewEnabled(enabled);
}

void FilterWindow::ToolLink::UpdateControlVisibility()
{
    w.ManageinPreviewControlVisibility();
}

void FilterWindow::ToolLink::UseTool(ToolChoice::Tool tool)
{
    if (!w.previewView)
        return;
    // This is a private slot of QGraphicsView, hence the call by name. It takes back a cursor that
    // a scene item has set on the viewport, so that it does not linger under the new tool. A wrong
    // name would show up only at run time, as a warning.
    QMetaObject::invokeMethod(w.previewView, "_q_unsetViewportCursor");
    switch (tool)
    {
    case ToolChoice::HandTool:
        w.previewView->useHandDrag();
        break;
    case ToolChoice::InPreviewTool:
        w.previewView->useInPreviewTool();
        break;
    case ToolChoice::ZoomTool:
        w.previewView->useZoomTool();
        break;
    }
}

// The file shortcuts are created for host kind 1 only; with any other kind this does nothing.
void FilterWindow::createMenu()
{
    if (HostKind() == 1)
        windowCommands->CreateFileShortcuts();
}

void FilterWindow::showMenu(bool state)
{
    menuBar()->setVisible(state);
}

// Zoom.

QShortcut* FilterWindow::LoadNeutralShortcut() const
{
    return windowCommands->LoadNeutralShortcut();
}

QMenu* FilterWindow::PreviewContextMenu() const
{
    return windowCommands->PreviewMenu();
}

QMenu* FilterWindow::ZoomMenu() const
{
    return zoom->Menu();
}

void FilterWindow::newZoomValueSetInScene(double) {}

// The background.

void FilterWindow::changePreviewBackgroundColorFromAction(QAction* color_action)
{
    // An action that carries no colour gives an invalid QColor, and the background then stays as
    // it is.
    QColor const color = WindowCommands::BackgroundOf(color_action);
    if (color.isValid())
        changePreviewBackgroundColor(color);
}

// Both ways of choosing a background end here: the action slot above and
// CommandsLink::ChangeBackground.
void FilterWindow::changePreviewBackgroundColor(QColor color)
{
    if (previewScene)
        previewScene->setBackgroundColor(color);
}

int FilterWindow::ReadPreviewMatteSetting()
{
    return Preferences().Read(preferences::previewMatte);
}

void FilterWindow::BackgroundStyleUpdated()
{
    // An emptied selector names no matte: the stored one stays.
    if (!backgroundStyleCombo || backgroundStyleCombo->currentIndex() < 0)
        return;
    // Stored before the repaint and the redraw below, so that drawing code which reads the
    // preference finds the new value.
    Preferences().Write(preferences::previewMatte, backgroundStyleCombo->currentIndex());
    if (navigator)
        navigator->update();
    TriggerRedraw(RedrawParametersChanged);
}

// The application's style and high-DPI switches.

void FilterWindow::onReloadStyle()
{
    // The cast gives null when the running application is of another class, for example inside a
    // host's process; the request is then ignored.
    if (auto* app = qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance()))
        app->initApplicationStyle();
}

// Clears the style sheet of the whole application and not just of this window. onReloadStyle sets
// the style up again.
void FilterWindow::onClearStyle()
{
    qApp->setStyleSheet(QString());
}

// Flips the switch and then reads it back for the label, so the text names the new state: turning
// it on shows @2X, turning it off shows @1X.
void FilterWindow::onToggleHiDPI()
{
    auto* app = qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    app->SetHighDpiEnabled(!app->IsHighDpiEnabled());
    // The sender is null when the method is called directly and not by a signal; in that case
    // there is no label to change.
    if (auto* action = qobject_cast<QAction*>(sender()))
        action->setText(app->IsHighDpiEnabled() ? QStringLiteral("@2X") : QStringLiteral("@1X"));
}

void FilterWindow::CommandsLink::Help()
{
    w.Help();
}

void FilterWindow::CommandsLink::ShowPreferences()
{
    w.ShowPreferences();
}

void FilterWindow::CommandsLink::ShowAbout()
{
    w.OnHelpMenuAbout();
}

void FilterWindow::CommandsLink::Undo()
{
    w.Undo();
}

void FilterWindow::CommandsLink::Redo()
{
    w.Redo();
}

void FilterWindow::CommandsLink::LoadNeutralSettings()
{
    w.LoadNeutralSettings();
}

void FilterWindow::CommandsLink::LoadLastSettings()
{
    w.LoadLastSettings();
}

void FilterWindow::CommandsLink::Save()
{
    w.Save();
}

void FilterWindow::CommandsLink::OpenFiles()
{
    w.showFileOpen();
}

void FilterWindow::CommandsLink::RemoveSelected()
{
    w.removeSelected();
}

// Escape goes to the key router and not straight to cancel, so the router can give the key another
// meaning first.
void FilterWindow::CommandsLink::Escape()
{
    w.keys->Escape();
}

// Takes the guarded path: OnEnterKey checks for pop-ups and the search field before it starts OK.
void FilterWindow::CommandsLink::Enter()
{
    w.OnEnterKey();
}

void FilterWindow::CommandsLink::ChangeBackground(QColor color)
{
    w.changePreviewBackgroundColor(color);
}
