/*
 * Shows the current preset in a combo box whose popup is a QMenu handed in from outside, and
 * stacks a header row above a group's controls. showPopup opens the menu and the event filter
 * notices its hiding; both keep popupShown_ in step and tell the owner through menuExpanded and
 * menuCollapsed. Up and Down walk a flattened list of the menu's items and merely ask for a move,
 * so the selecting is left to the receiver of movetoItem.
 */
#include "ui/controls/PresetComboBox.h"

#include "platform/clock/MicrosecondClock.h"

#include <QAction>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolTip>

namespace
{
// 50 ms: with the menu hidden at 1,000,000, a click at 1,030,000 is refused and one at 1,050,000
// opens it again.
constexpr std::uint64_t kReopenBlockUs = 50000;
}

PresetComboBox::PresetComboBox(QWidget* parent) : QComboBox(parent) {}

void PresetComboBox::SetMenu(QMenu* menu)
{
    menu_ = menu;
    if (!menu_)
        return;
    // Qt moves a filter that is already installed instead of adding a second one, so handing over
    // the same menu again does not double the events.
    menu_->installEventFilter(this);
    for (QMenu* sub : menu_->findChildren<QMenu*>())
        sub->installEventFilter(this);
}

void PresetComboBox::showPopup()
{
    // hidden_ tells a menu that has not closed yet from one that hid at clock value 0.
    bool const blocked = hidden_ && platform::Microseconds() - hiddenAtUs_ < kReopenBlockUs;
    if (!popupShown_ && !blocked && menu_)
    {
        menu_->popup(mapToGlobal(QPoint(0, height())));
        emit menuExpanded();
        popupShown_ = true;
        return;
    }
    emit menuCollapsed();
    popupShown_ = false;
}

bool PresetComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // Sub-menus are watched too, but one of them hiding does not mean that the preset menu has
    // closed.
    if (event->type() == QEvent::Hide && watched == menu_)
    {
        hiddenAtUs_ = platform::Microseconds();
        hidden_ = true;
        popupShown_ = false;
        emit menuCollapsed();
        return false;
    }
    // QMenu leaves its items' tooltips hidden by default, so they are shown from here.
    if (event->type() == QEvent::ToolTip)
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        auto* help = static_cast<QHelpEvent*>(event);
        QAction* item = menu ? menu->actionAt(help->pos()) : nullptr;
        if (item)
        {
            QToolTip::showText(help->globalPos(), item->toolTip(), menu);
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

QList<QAction*> PresetComboBox::FlatItems() const
{
    QList<QAction*> items;
    if (!menu_)
        return items;
    for (QAction* action : menu_->actions())
    {
        if (action->isSeparator())
            continue;
        if (QMenu* sub = action->menu())
        {
            for (QAction* inner : sub->actions())
                if (!inner->isSeparator())
                    items << inner;
        }
        else
            items << action;
    }
    return items;
}

void PresetComboBox::keyPressEvent(QKeyEvent* event)
{
    int const key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down)
    {
        // Typing selects nothing here; the window's single-key shortcuts get the key instead.
        event->ignore();
        return;
    }
    // Accepted even when no step follows, so that the arrow keys are not passed on to the parent
    // widget.
    event->accept();
    if (!currentAction_)
        return;
    QList<QAction*> const items = FlatItems();
    int const at = items.indexOf(currentAction_);
    if (at < 0)
        return;
    // There is no wrap-around: with three items and the last one current, Down gives 3, which is
    // not below the size, and nothing is emitted.
    int const next = key == Qt::Key_Down ? at + 1 : at - 1;
    if (next >= 0 && next < items.size() && items[next] != currentAction_)
        emit movetoItem(items[next]);
}

void PresetComboBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
}

DisclosureLayout::DisclosureLayout(int disclosureId)
    : disclosureId_(disclosureId), controlsLayout_(new QVBoxLayout)
{
    controlsLayout_->setContentsMargins(3, 0, 3, 0);
}

DisclosureLayout::~DisclosureLayout()
{
    // Adopted only by SetHeader.
    if (!controlsLayout_->parent())
        delete controlsLayout_;
}

void DisclosureLayout::SetHeader(QLayout* row)
{
    headerRow_ = new QHBoxLayout;
    headerRow_->addLayout(row);
    addLayout(headerRow_);
    addLayout(controlsLayout_);
}

void DisclosureLayout::AddWidget(QWidget* widget, bool alwaysVisible)
{
    controlsLayout_->addWidget(widget);
    widgets_.append({widget, alwaysVisible});
}

void DisclosureLayout::AddLayout(QLayout* layout, bool alwaysVisible)
{
    controlsLayout_->addLayout(layout);
    // Spacers and nested layouts have no widget of their own and are not recorded.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget())
            widgets_.append({widget, alwaysVisible});
}

void DisclosureLayout::OpenControlsButtonClicked(bool)
{
    open_ = true;
    emit disclosureClicked(true);
}
