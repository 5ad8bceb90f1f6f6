// The tool bar, the navigator section, the preview's context menu, the menus, the shortcuts and
// the choice of tool; with the zoom, Before and background slots they drive.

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
#include "ui/window/FilterWindow.h"
#include "ui/window/KeyRouter.h"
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

namespace
{

QIcon NormalActiveIcon(QString const& normal, QString const& active)
{
    QIcon icon;
    icon.addPixmap(LoadHiDpiPixmap(normal), QIcon::Normal, QIcon::Off);
    icon.addPixmap(LoadHiDpiPixmap(active), QIcon::Active, QIcon::Off);
    return icon;
}

QShortcut* MakeShortcut(QKeySequence const& keys, QWidget* window, Qt::ShortcutContext context)
{
    auto* shortcut = new QShortcut(keys, window);
    shortcut->setContext(context);
    return shortcut;
}

struct GreyEntry
{
    char const* text;
    int level;
};

constexpr GreyEntry kBackgroundGreys[] = {{QT_TRANSLATE_NOOP("FilterWindow", "White Background"), 255},
                                          {QT_TRANSLATE_NOOP("FilterWindow", "Light Gray Background"), 180},
                                          {QT_TRANSLATE_NOOP("FilterWindow", "Medium Gray Background"), 140},
                                          {QT_TRANSLATE_NOOP("FilterWindow", "Dark Gray Background"), 100},
                                          {QT_TRANSLATE_NOOP("FilterWindow", "Black Background"), 0}};

} // namespace

void FilterWindow::CreateActions()
{
    helpAction = new QAction(tr("Online Help..."), this);
    helpAction->setShortcut(QKeySequence::HelpContents);
    connect(helpAction, &QAction::triggered, this, &FilterWindow::Help);
    helpShortcut = MakeShortcut(QKeySequence(QStringLiteral("Ctrl+/")), this, Qt::WindowShortcut);
    connect(helpShortcut, &QShortcut::activated, this, &FilterWindow::Help);

    preferencesAction = new QAction(tr("Preferences..."), this);
    preferencesAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(preferencesAction, &QAction::triggered, this, &FilterWindow::ShowPreferences);
    // The actions' shortcuts work without a menu that shows them.
    addAction(helpAction);
    addAction(preferencesAction);

    undoShortcut = MakeShortcut(QKeySequence(tr("Ctrl+Z", "Undo")), this, Qt::WidgetWithChildrenShortcut);
    connect(undoShortcut, &QShortcut::activated, this, &FilterWindow::Undo);
    redoShortcut = MakeShortcut(QKeySequence(tr("Ctrl+Y", "Redo")), this, Qt::WidgetWithChildrenShortcut);
    connect(redoShortcut, &QShortcut::activated, this, &FilterWindow::Redo);
    loadNeutralShortcut =
        MakeShortcut(QKeySequence(tr("Ctrl+R", "Load Neutral Settings")), this, Qt::WindowShortcut);
    connect(loadNeutralShortcut, &QShortcut::activated, this, [this] { LoadNeutralSettings(); });
    loadNeutralHomeShortcut = MakeShortcut(QKeySequence(Qt::Key_Home), this, Qt::WindowShortcut);
    connect(loadNeutralHomeShortcut, &QShortcut::activated, this, [this] { LoadNeutralSettings(); });
    loadLastShortcut =
        MakeShortcut(QKeySequence(tr("Ctrl+L", "Load Last Settings")), this, Qt::WindowShortcut);
    connect(loadLastShortcut, &QShortcut::activated, this, [this] { LoadLastSettings(); });
    saveShortcut = MakeShortcut(QKeySequence(tr("Ctrl+S", "Save Current Setting")), this, Qt::WindowShortcut);
    connect(saveShortcut, &QShortcut::activated, this, &FilterWindow::Save);
}

QToolBar* FilterWindow::CreateToolBar()
{
    auto* toolBar = new QToolBar(tr("ToolBar"));
    toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    if (HasInPreviewTool())
    {
        inPreviewToolButton = new CustomButton;
        QIcon icon;
        icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/inpreview_24_normal.png")), QIcon::Normal,
                       QIcon::Off);
        icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/inpreview_24_active.png")), QIcon::Active,
                       QIcon::Off);
        icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/inpreview_24_activated.png")), QIcon::Normal,
                       QIcon::On);
        inPreviewToolButton->setIcon(icon);
        inPreviewToolButton->setCheckable(true);
        inPreviewToolButton->setChecked(false);
        inPreviewToolButton->setToolTip(InPreviewToolTip());
        inPreviewToolButton->setFocusPolicy(Qt::NoFocus);
        inPreviewToolButton->setObjectName(QStringLiteral("RightTabTool"));
        connect(inPreviewToolButton, &CustomButton::clicked, this, [this](bool) { setInPreviewTool(); });
        toolBar->addWidget(inPreviewToolButton);
    }

    splitModeCombo = new ComboNoWheel;
    for (char const* file :
         {":/icons/split_none_24_normal.png", ":/icons/split_horizontal_AB_24_normal.png",
          ":/icons/split_vertical_BA_24_normal.png", ":/icons/split_horizontal_BA_24_normal.png",
          ":/icons/split_vertical_AB_24_normal.png"})
        splitModeCombo->addItem(QIcon(QString::fromLatin1(file)), QString());
    splitModeCombo->setIconSize(QSize(24, 24));
    splitModeCombo->setFocusPolicy(Qt::NoFocus);
    splitModeCombo->setToolTip(tr("Selects split mode for the preview"));
    connect(splitModeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { HandleSplitModeChange(); });
    toolBar->addWidget(splitModeCombo);

    auto* spacer = new QWidget;
    spacer->setMinimumWidth(2);
    toolBar->addWidget(spacer);

    beforeButton = new QToolButton(this);
    beforeButton->setText(tr("Before"));
    beforeButton->setToolTip(tr("Press to show original image"));
    beforeButton->setObjectName(QStringLiteral("OriginalButton"));
    connect(beforeButton, &QToolButton::pressed, this, &FilterWindow::originalPressed);
    connect(beforeButton, &QToolButton::released, this, &FilterWindow::originalReleased);
    toolBar->addWidget(beforeButton);
    toolBar->addSeparator();

    backgroundStyleCombo = new QComboBox(this);
    backgroundStyleCombo->addItems({tr("Grid"), tr("Black"), tr("Gray"), tr("White")});
    backgroundStyleCombo->setToolTip(
        tr("Changes the way the background is drawn on images with transparency"));
    backgroundStyleCombo->setCurrentIndex(ReadPreviewMatteSetting());
    {
        std::unique_ptr<PreferencesDialog> pictures(CreatePreferencesDialog());
        if (pictures)
            pictures->FillBackgroundStyleImages(backgroundStyleCombo);
    }
    // Connected after the stored index is set: reading the preference is no change of it.
    connect(backgroundStyleCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FilterWindow::BackgroundStyleUpdated);
    if (GetProductName().contains(QStringLiteral("Gemsprite")))
    {
        toolBar->addWidget(backgroundStyleCombo);
        toolBar->addSeparator();
    }
    else
        backgroundStyleCombo->hide();

    if (ShowsUploadButton())
    {
        uploadButton = new QToolButton;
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

    CreateHelpButton(toolBar);
    AddToolBarItems(toolBar);
    return toolBar;
}

void FilterWindow::CreateHelpButton(QToolBar* toolBar)
{
    helpButton = new QToolButton;
    helpButton->setObjectName(QStringLiteral("toolbarHelpButton"));
    helpButton->setToolTip(tr("Configuration and help options"));
    helpButton->setIcon(NormalActiveIcon(QStringLiteral(":/icons/help_24_normal.png"),
                                         QStringLiteral(":/icons/help_24_active.png")));
    helpButton->setIconSize(QSize(24, 24));
    helpButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(tr("Help"), helpButton);
    menu->addAction(helpAction);
    menu->addAction(preferencesAction);
    QAction* about = menu->addAction(tr("About %1...").arg(GetProductName()));
    connect(about, &QAction::triggered, this, &FilterWindow::OnHelpMenuAbout);
    helpButton->setMenu(menu);
    toolBar->addWidget(helpButton);
}

void FilterWindow::CreatePreviewShortcutsAndMenu()
{
    // While the Before key is held a mouse release keeps the unprocessed image.
    previewView->SetBeforeKeyHeld(&BaseGraphicsApplication::IsBeforeKeyHeld);

    zoom->ConnectView(previewView);

    // Escape cancels and Enter confirms, both through the window so an open list can take them.
    auto* escape = MakeShortcut(QKeySequence(QStringLiteral("Escape")), this, Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, keys, &KeyRouter::Escape);
    for (char const* key : {"Enter", "Return"})
    {
        auto* enter = MakeShortcut(QKeySequence(QString::fromLatin1(key)), this, Qt::WindowShortcut);
        connect(enter, &QShortcut::activated, this, &FilterWindow::OnEnterKey);
    }

    // The preview's context menu: the background greys and the zoom commands.
    previewContextMenu = new QMenu;
    backgroundColorGroup = new QActionGroup(this);
    backgroundColorGroup->setExclusive(true);
    QString const current = previewScene->backgroundColor().name();
    for (GreyEntry const& grey : kBackgroundGreys)
    {
        auto* action = new QAction(tr(grey.text), previewContextMenu);
        action->setCheckable(true);
        action->setData(QColor(grey.level, grey.level, grey.level).name());
        backgroundColorGroup->addAction(action);
        previewContextMenu->addAction(action);
        if (action->data().toString() == current)
            action->setChecked(true);
    }
    QAction* zoomHeading = previewContextMenu->addSeparator();
    zoomHeading->setText(tr("Zoom"));
    for (QAction* action :
         {zoom->FitAction(), zoom->OneToOneAction(), zoom->ZoomInAction(), zoom->ZoomOutAction()})
        previewContextMenu->addAction(action);
    previewView->SetContextMenu(previewContextMenu);
    connect(previewContextMenu, &QMenu::triggered, this,
            &FilterWindow::changePreviewBackgroundColorFromAction);
}

QWidget* FilterWindow::CreateNavigator()
{
    navigator = new ThumbnailWidget(*previewServices, ParameterControlWidth());
    navigator->setObjectName(QStringLiteral("Thumbnail"));
    navigator->setToolTip(tr("Movable box shows how much of your image is visible in the preview window"));

    auto* section = new JzRollUpControl(tr("Navigator"), QStringLiteral("Navigator"), 17, true, nullptr, true,
                                        true, QStringLiteral("RollUpFrameStyleDarker"));
    section->setMinimumWidth(ParameterPaneWidth() + 15);

    for (QToolButton* button : zoom->MakeNavigatorButtons())
        section->AddToolBarWidget(button);

    navigator->setContentsMargins(0, 0, 0, 0);
    section->AddWidgetCentered(navigator);
    return section;
}

void FilterWindow::setHandDrag()
{
    if (inPreviewToolButton)
        inPreviewToolButton->setChecked(false);
    currentTool = 0;
    ManageinPreviewControlVisibility();
    if (previewView)
    {
        QMetaObject::invokeMethod(previewView, "_q_unsetViewportCursor");
        previewView->useHandDrag();
    }
    UIUsageCounts()[QStringLiteral("HandDragSet")] += 1;
}

void FilterWindow::setInPreviewTool()
{
    if (inPreviewToolButton && inPreviewToolButton->isEnabled())
        inPreviewToolButton->setChecked(true);
    currentTool = 1;
    ManageinPreviewControlVisibility();
    if (previewView)
    {
        QMetaObject::invokeMethod(previewView, "_q_unsetViewportCursor");
        previewView->useInPreviewTool();
    }
    emit InPreviewToolSelected();
    UIUsageCounts()[QStringLiteral("InPreviewModeSet")] += 1;
}

void FilterWindow::setZoomTool()
{
    if (inPreviewToolButton)
        inPreviewToolButton->setChecked(false);
    currentTool = 2;
    ManageinPreviewControlVisibility();
    if (previewView)
    {
        QMetaObject::invokeMethod(previewView, "_q_unsetViewportCursor");
        previewView->useZoomTool();
    }
    UIUsageCounts()[QStringLiteral("ZoomToolSet")] += 1;
}

void FilterWindow::setInPreviewEnabled(bool enabled)
{
    if (inPreviewToolButton)
        inPreviewToolButton->setEnabled(enabled);
    // A tool that can no longer be used gives way to the hand.
    if (!enabled && currentTool == 1)
        setHandDrag();
}

void FilterWindow::createMenu()
{
    if (HostKind() != 1)
        return;
    openShortcut = MakeShortcut(QKeySequence(tr("Ctrl+O", "Open")), this, Qt::WidgetWithChildrenShortcut);
    connect(openShortcut, &QShortcut::activated, this, &FilterWindow::showFileOpen);
    removeShortcut = MakeShortcut(QKeySequence(tr("Ctrl+W", "Remove")), this, Qt::WidgetWithChildrenShortcut);
    connect(removeShortcut, &QShortcut::activated, this, &FilterWindow::removeSelected);
}

void FilterWindow::showMenu(bool state)
{
    menuBar()->setVisible(state);
}

// Zoom.

QMenu* FilterWindow::ZoomMenu() const
{
    return zoom->Menu();
}

QToolButton* FilterWindow::ZoomChoiceButton() const
{
    return zoom->ChoiceButton();
}

void FilterWindow::newZoomValueSetInScene(double) {}

// The background.

void FilterWindow::changePreviewBackgroundColorFromAction(QAction* color_action)
{
    // The menu's zoom entries come here too: they carry no colour.
    if (!color_action)
        return;
    QString const name = color_action->data().toString();
    if (name.isEmpty() || !QColor::isValidColor(name))
        return;
    changePreviewBackgroundColor(QColor(name));
}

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
    Preferences().Write(preferences::previewMatte, backgroundStyleCombo->currentIndex());
    if (navigator)
        navigator->update();
    TriggerRedraw(RedrawParametersChanged);
}

// The application's style and high-DPI switches.

void FilterWindow::onReloadStyle()
{
    if (auto* app = qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance()))
        app->initApplicationStyle();
}

void FilterWindow::onClearStyle()
{
    qApp->setStyleSheet(QString());
}

void FilterWindow::onToggleHiDPI()
{
    auto* app = qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    app->SetHighDpiEnabled(!app->IsHighDpiEnabled());
    if (auto* action = qobject_cast<QAction*>(sender()))
        action->setText(app->IsHighDpiEnabled() ? QStringLiteral("@2X") : QStringLiteral("@1X"));
}
