#pragma once

#include <QCoreApplication>
#include <QSize>

class NotificationPanel;
class PaneAutoHide;
class QGridLayout;
class QHBoxLayout;
class QMainWindow;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

/// The panes of the main window and their layout. The grid's top row holds the settings
/// browser's pane at the left, then the central panel: the notifications over the preview, and
/// the right pane with the parameter pane. Under them the tool bar strip and, under the right
/// pane, the buttons' area (cancel, the batch buttons, OK); at the bottom the batch list's pane.
/// Only the preview column stretches. The side and bottom panes can hide to a strip.
///
/// The window builds its content between the steps below, in this order, as each step places
/// what the window built before it.
class WindowPanes
{
    // The texts keep the window's translation context.
    Q_DECLARE_TR_FUNCTIONS(FilterWindow)

public:
    /// The window becomes the parent of the panes and takes the grid as its central widget.
    explicit WindowPanes(QMainWindow& window);

    /// The preview column (notifications over the view, which takes the height), the tool bar
    /// row and the right pane's widget, still empty.
    void BuildCentre(QWidget* previewView, QWidget* toolBar);
    /// The parameter pane (with the navigator in its header) fills the right pane.
    void AddParameterPane(QWidget* parameterPane);
    /// The buttons' area, `width` wide: cancel ("Cancel" for host kind 3, "Quit" otherwise), the
    /// batch buttons for host kinds 1 and 2 (the add button for 1 only), then OK at the right.
    void BuildButtons(int hostKind, int width);
    /// The grid: the browser's and the batch list's panes, the central panel, the tool bar strip
    /// and the buttons' area; the window's central widget from now on.
    void BuildGrid(QWidget* browser, QWidget* batchList, bool showBatchList);

    /// The settings browser's narrowest: room for a setting's name of two short words beside
    /// its thumbnail.
    static int BrowserMinimumWidth() { return 200; }
    /// The window's default size grown to hold every pane at its minimum size.
    static QSize MinimumWindowSize(QMainWindow const& window, QSize defaultSize);
    /// Sets the minimum the panes need now (the batch list comes and goes with the images); a
    /// smaller window grows to it.
    static void UpdateMinimumWindowSize(QMainWindow& window, QSize defaultSize);

    NotificationPanel* Notifications() const { return notificationPanel; }
    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }
    /// The batch buttons; null for hosts without a batch.
    QToolButton* NextButton() const { return nextButton; }
    QToolButton* PreviousButton() const { return previousButton; }
    QToolButton* SelectAllNoneButton() const { return selectAllNoneButton; }
    QToolButton* AddButton() const { return addButton; }
    PaneAutoHide* LeftPane() const { return leftPane; }
    PaneAutoHide* RightPane() const { return rightPane; }
    PaneAutoHide* BottomPane() const { return bottomPane; }
    QGridLayout* Grid() const { return centralGrid; }
    QWidget* ButtonsArea() const { return bottomRightWidget; }

private:
    QMainWindow& window;
    QWidget* centralPanel = nullptr;
    QHBoxLayout* centralLayout = nullptr;
    QWidget* notificationsWidget = nullptr;
    NotificationPanel* notificationPanel = nullptr;
    QHBoxLayout* toolBarRow = nullptr;
    QVBoxLayout* rightColumn = nullptr;
    QWidget* rightPaneWidget = nullptr;
    QWidget* bottomRightWidget = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QToolButton* nextButton = nullptr;
    QToolButton* previousButton = nullptr;
    QToolButton* selectAllNoneButton = nullptr;
    QToolButton* addButton = nullptr;
    QGridLayout* centralGrid = nullptr;
    PaneAutoHide* leftPane = nullptr;
    PaneAutoHide* rightPane = nullptr;
    PaneAutoHide* bottomPane = nullptr;
};
