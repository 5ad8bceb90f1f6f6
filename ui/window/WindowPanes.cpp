#include "ui/window/WindowPanes.h"

#include "ui/preferences/NotificationPanel.h"
#include "ui/window/PaneAutoHide.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QMainWindow>
#include <QPushButton>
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

WindowPanes::WindowPanes(QMainWindow& window) : window(window) {}

void WindowPanes::BuildCentre(QWidget* previewView, QWidget* toolBar)
{
    // The central panel: the preview column and the right pane side by side.
    centralPanel = new QWidget;
    centralPanel->setObjectName(QStringLiteral("centralPanelWidget"));
    centralLayout = new QHBoxLayout(centralPanel);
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

    rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(0);
    rightPaneWidget = new QWidget(&window);
    rightPaneWidget->setObjectName(QStringLiteral("rightPaneWidget"));
    auto* rightPaneLayout = new QVBoxLayout(rightPaneWidget);
    rightPaneLayout->setSpacing(0);
    rightPaneLayout->setContentsMargins(1, 0, 0, 0);
    rightPaneLayout->addLayout(rightColumn);
    // The parameter panel scrolls: the pane's height may go down to what its header and a part
    // of the panel need, not the whole panel's height (which would push the window's minimum
    // past the height of common screens).
    rightPaneWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void WindowPanes::AddParameterPane(QWidget* parameterPane)
{
    rightColumn->addWidget(parameterPane);
}

void WindowPanes::BuildButtons(int hostKind, int width)
{
    bottomRightWidget = new QWidget;
    bottomRightWidget->setMinimumWidth(width);
    bottomRightWidget->setObjectName(QStringLiteral("bottomRightWidget"));
    auto* buttonsLayout = new QHBoxLayout(bottomRightWidget);

    okButton = new QPushButton(tr("OK"), bottomRightWidget);
    okButton->setObjectName(QStringLiteral("mainOKButton"));
    cancelButton = new QPushButton(hostKind == 3 ? tr("Cancel") : tr("Quit"), bottomRightWidget);
    cancelButton->setObjectName(QStringLiteral("mainCancelButton"));
    for (QPushButton* button : {okButton, cancelButton})
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttonsLayout->addWidget(cancelButton);

    if (hostKind == 1 || hostKind == 2)
    {
        nextButton = MakeBatchButton(bottomRightWidget, QStringLiteral(":icons/RightArrow_Normal"),
                                     QStringLiteral(":icons/RightArrow_Hover"),
                                     QStringLiteral(":icons/RightArrow_Disabled"),
                                     tr("Move to the next image in the batch"));
        previousButton = MakeBatchButton(bottomRightWidget, QStringLiteral(":icons/LeftArrow_Normal"),
                                         QStringLiteral(":icons/LeftArrow_Hover"),
                                         QStringLiteral(":icons/LeftArrow_Disabled"),
                                         tr("Move to the previous image in the batch"));
        selectAllNoneButton =
            MakeBatchButton(bottomRightWidget, QStringLiteral(":icons/SelectAllNone_Normal"),
                            QStringLiteral(":icons/SelectAllNone_Hover"), QString(),
                            tr("Select or deselect all images in the batch"));
        if (hostKind == 1)
            addButton = MakeBatchButton(bottomRightWidget, QStringLiteral(":/icons/plus_normal"),
                                        QStringLiteral(":/icons/plus_active"), QString(),
                                        tr("Add new image(s) to batch"));
    }

    // Cancel, the batch buttons, then OK at the right edge.
    if (addButton)
        buttonsLayout->addWidget(addButton);
    for (QToolButton* button : {previousButton, selectAllNoneButton, nextButton})
        if (button)
            buttonsLayout->addWidget(button);
    buttonsLayout->addWidget(okButton);
}

void WindowPanes::BuildGrid(QWidget* browser, QWidget* batchList, bool showBatchList)
{
    // No gaps between panes.
    centralGrid = new QGridLayout;
    centralGrid->setSpacing(0);
    centralGrid->setContentsMargins(0, 0, 0, 0);

    leftPane = new PaneAutoHide(&window, 1, browser, QStringLiteral("leftPane"));
    centralGrid->addWidget(leftPane, 0, 0, 1, 1);
    centralGrid->addWidget(centralPanel, 0, 1, 1, 2);
    rightPane = new PaneAutoHide(&window, 2, rightPaneWidget, QStringLiteral("rightPane"));
    centralLayout->addWidget(rightPane);

    // The tool bar strip under the browser and the preview.
    auto* toolBarStrip = new QWidget;
    toolBarStrip->setObjectName(QStringLiteral("mainToolBar"));
    toolBarStrip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolBarStrip->setLayout(toolBarRow);
    centralGrid->addWidget(toolBarStrip, 1, 0, 1, 2);

    auto* central = new QWidget;
    window.setCentralWidget(central);
    central->setLayout(centralGrid);

    bottomPane = new PaneAutoHide(&window, 3, batchList, QStringLiteral("bottomPane"));
    centralGrid->addWidget(bottomPane, 2, 0, 1, 3);
    batchList->setMinimumHeight(100);
    bottomPane->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    if (!showBatchList)
        bottomPane->hide();

    centralGrid->addWidget(bottomRightWidget, 1, 2);
    centralGrid->setColumnStretch(0, 0);
    centralGrid->setColumnStretch(1, 10);
    centralGrid->setColumnStretch(2, 0);
    centralGrid->setRowStretch(0, 10);
    centralGrid->setRowStretch(1, 0);
}

QSize WindowPanes::MinimumWindowSize(QMainWindow const& window, QSize defaultSize)
{
    if (!window.centralWidget())
        return defaultSize;
    // An explicit minimum replaces the one the layout would set: it must hold the layout's own,
    // so that every pane keeps its minimum size (the batch list adds to the height).
    return defaultSize.expandedTo(window.minimumSizeHint());
}

void WindowPanes::UpdateMinimumWindowSize(QMainWindow& window, QSize defaultSize)
{
    window.setMinimumSize(MinimumWindowSize(window, defaultSize));
    // A window smaller than the new minimum grows to it (Qt leaves a shown window as it was).
    if (!window.isMaximized() && !window.isFullScreen() &&
        (window.width() < window.minimumWidth() || window.height() < window.minimumHeight()))
        window.resize(window.size().expandedTo(window.minimumSize()));
}
