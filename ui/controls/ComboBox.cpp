/*
 * Keeps a combo box on a valid item and keeps certain keys away from it. Each index change runs
 * through sanitize, which remembers a valid index and announces it, or answers -1 by restoring the
 * remembered one. The key handler sends window tool keys to the parent widget and leaves the
 * others to normal handling.
 */
#include "ui/controls/ComboBox.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &ComboBox::sanitize);
}

void ComboBox::sanitize(int newIndex)
{
    if (newIndex == -1)
    {
        if (lastValidIndex_ != -1)
        {
            // Blocked, so the restore neither re-enters sanitize nor reaches listeners.
            QSignalBlocker const blocker(this);
            setCurrentIndex(lastValidIndex_);
        }
        return;
    }
    lastValidIndex_ = newIndex;
    emit sanitizedCurrentIndexChanged(newIndex);
}

void ComboNoWheel::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

namespace
{

bool IsWindowToolKey(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return true;
    switch (key)
    {
    case Qt::Key_B:
    case Qt::Key_E:
    case Qt::Key_M:
    case Qt::Key_O:
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        return true;
    default:
        return false;
    }
}

} // namespace

void ComboBoxKeyReject::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat() && IsWindowToolKey(event->key()) && parentWidget())
    {
        // Sent, not posted: unhandled by the parent it travels on up to the window.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), false, event->count());
        QCoreApplication::sendEvent(parentWidget(), &copy);
        // Accepted, so the original does not also travel to the parent as a second key press.
        event->accept();
        return;
    }
    ComboNoWheel::keyPressEvent(event);
}
