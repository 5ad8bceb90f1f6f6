#pragma once

#include <QComboBox>
#include <QList>
#include <QPair>
#include <QVBoxLayout>
#include <cstdint>

class QAction;
class QHBoxLayout;
class QMenu;

/// A combo box that shows one item, the current preset's text, and pops up the preset group
/// box's menu instead of a list of its own. The menu's opening and closing are signalled, so the
/// group box can snapshot its values before hovered presets preview live and restore them after;
/// Up and Down step through the presets without opening the menu.
class PresetComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit PresetComboBox(QWidget* parent = nullptr);

    /// The group box's preset menu (not owned). Watches the menu and every sub-menu below it, so
    /// the group box hands the menu over again after each refill.
    void SetMenu(QMenu* menu);
    /// The menu item of the current preset; null in a modified state.
    void SetCurrentAction(QAction* action) { currentAction_ = action; }
    QAction* CurrentAction() const { return currentAction_; }
    bool PopupShown() const { return popupShown_; }

    void showPopup() override;

signals:
    void menuExpanded();
    /// The menu was hidden, or a popup request was refused.
    void menuCollapsed();
    /// Up or Down asked for the previous or next preset.
    void movetoItem(QAction* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    /// The presets in menu order, sub-menus flattened, separators left out.
    QList<QAction*> FlatItems() const;

    QMenu* menu_ = nullptr;
    QAction* currentAction_ = nullptr;
    bool popupShown_ = false;
    /// The platform clock's time when the menu hid, in microseconds: a click on the combo box that
    /// closed the menu must not reopen it at once. Monotonic, so midnight does not matter.
    std::uint64_t hiddenAtUs_ = 0;
    bool hidden_ = false;
};

/// A header row above a layout of controls. The controls are always shown: the layout is open
/// from construction on, and the always-visible flags are kept for the callers that set them.
class DisclosureLayout : public QVBoxLayout
{
    Q_OBJECT

public:
    explicit DisclosureLayout(int disclosureId);
    ~DisclosureLayout() override;

    /// The row goes into a new header row; header row and controls layout then join this layout.
    void SetHeader(QLayout* row);
    void AddWidget(QWidget* widget, bool alwaysVisible);
    /// Adds the layout and records the widget of each of its items.
    void AddLayout(QLayout* layout, bool alwaysVisible);
    void SetOpen() { open_ = true; }
    bool IsOpen() const { return open_; }
    void Finalize() {}

    int DisclosureId() const { return disclosureId_; }
    QHBoxLayout* HeaderRow() const { return headerRow_; }
    QVBoxLayout* ControlsLayout() const { return controlsLayout_; }
    QList<QPair<QWidget*, bool>> const& Widgets() const { return widgets_; }

public slots:
    /// Stays open whatever the button says.
    void OpenControlsButtonClicked(bool open_state);

signals:
    void disclosureClicked(bool open_state);

private:
    int disclosureId_;
    bool open_ = true;
    QHBoxLayout* headerRow_ = nullptr;
    QVBoxLayout* controlsLayout_;
    QList<QPair<QWidget*, bool>> widgets_;
};
