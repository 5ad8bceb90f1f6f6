#include "ui/window/KeyRouter.h"

#include "app/application/BaseGraphicsApplication.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace
{

/// A field the user types text into; an editable combo box types into its line edit.
bool IsTextInput(QObject const* object)
{
    if (!object)
        return false;
    if (qobject_cast<QLineEdit const*>(object) || qobject_cast<QTextEdit const*>(object) ||
        qobject_cast<QPlainTextEdit const*>(object))
        return true;
    auto const* combo = qobject_cast<QComboBox const*>(object);
    return combo && combo->isEditable();
}

bool IsPlainComboBox(QObject const* object)
{
    auto const* combo = qobject_cast<QComboBox const*>(object);
    return combo && !combo->isEditable();
}

bool IsComboOrSpinBox(QObject const* object)
{
    return qobject_cast<QComboBox const*>(object) || qobject_cast<QAbstractSpinBox const*>(object);
}

/// The controls whose value a wheel would change where the user meant to scroll the pane.
bool IgnoresWheel(QObject const* object)
{
    return qobject_cast<QComboBox const*>(object) || qobject_cast<QCheckBox const*>(object) ||
           qobject_cast<QToolButton const*>(object) || qobject_cast<QPushButton const*>(object);
}

/// The keys an open pop-up list acts on itself (closing, or picking the entry and closing).
bool IsPopupKey(int key)
{
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool IsBeforeKey(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Backslash;
}

/// The modifiers that make a key combination (the keypad flag is where the key is, not one).
Qt::KeyboardModifiers Modifiers(QKeyEvent const* key)
{
    return key->modifiers() & ~Qt::KeypadModifier;
}

} // namespace

KeyRouter::KeyRouter(std::unique_ptr<Window> window, QObject* parent)
    : QObject(parent), window_(std::move(window))
{
    qApp->installEventFilter(this);
}

KeyRouter::~KeyRouter()
{
    qApp->removeEventFilter(this);
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::ShortcutOverride:
    {
        // The key sent on to the view is announced as well (Qt announces every key sent by
        // hand); it is no fresh key, and the key it copies goes on to its other receivers.
        if (forwardingKey_)
            break;
        // Every fresh key from the window system is announced by this first.
        keyEventSeen_ = nullptr;
        // An open pop-up list closes on this Escape (or picks on this Enter) before the window's
        // shortcut for the key is matched, so the shortcut would find no list open: remember
        // that the key belongs to the list. It stays remembered until the key is released, as
        // the announcement may come again once the list is gone.
        // The release may never reach this filter (the list can still hold the keyboard when it
        // comes), so a fresh press decides anew rather than trusting the last release.
        auto const* key = static_cast<QKeyEvent const*>(event);
        if (!keyClosesPopup_ || key->timestamp() != popupKeyTimestamp_)
        {
            keyClosesPopup_ = IsPopupKey(key->key()) && QApplication::activePopupWidget();
            popupKeyTimestamp_ = key->timestamp();
        }
        break;
    }
    case QEvent::KeyPress:
        if (!forwardingKey_ && KeyPressed(watched, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::KeyRelease:
        if (IsPopupKey(static_cast<QKeyEvent const*>(event)->key()))
            keyClosesPopup_ = false;
        if (!forwardingKey_ && KeyReleased(watched, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::Wheel:
        if (IgnoresWheel(watched))
        {
            // The wheel goes on to the enclosing widgets: the pane scrolls.
            event->ignore();
            return true;
        }
        break;
    case QEvent::Close:
        if (watched == QCoreApplication::instance())
        {
            // Quitting the program is cancelling the window.
            QTimer::singleShot(0, this, [this] { window_->Cancel(); });
            event->ignore();
            return true;
        }
        break;
    case QEvent::ToolTip:
        if (!window_->ToolTipsEnabled())
            return true;
        break;
    case QEvent::ApplicationDeactivate:
        if (BaseGraphicsApplication::IsBeforeKeyHeld())
            ReleaseBeforeKey();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool KeyRouter::SeenBefore(QKeyEvent const* key)
{
    if (keyEventSeen_ == key && keyEventSeenType_ == key->type())
        return true;
    keyEventSeen_ = key;
    keyEventSeenType_ = key->type();
    return false;
}

bool KeyRouter::KeyPressed(QObject* watched, QKeyEvent* key)
{
    // The filter sees a key first on the native window and only then on the focus widget, so
    // the focus widget is asked as well as the receiver.
    QWidget const* focus = QApplication::focusWidget();
    bool const typing = IsTextInput(watched) || IsTextInput(focus);
    if (key->isAutoRepeat())
    {
        // A held key repeats: only its first press counts.
        bool const swallowed =
            IsBeforeKey(key->key()) || key->key() == Qt::Key_Comma || key->key() == Qt::Key_Period;
        return swallowed && !typing;
    }
    // The same key delivered to the next receiver: it has been acted on.
    if (SeenBefore(key))
        return false;

    // Any key ends the Before view: a release may have been lost to another window.
    window_->ReleaseBeforeButton();
    if (BaseGraphicsApplication::IsBeforeKeyHeld())
        ReleaseBeforeKey();
    else
        window_->EndBeforeView();

    // Text fields keep their keys, so typing a name never zooms or switches settings.
    bool const windowKeys = !IsTextInput(watched) && (!IsTextInput(focus) || IsPlainComboBox(watched));
    if (!windowKeys)
        return false;

    // The window's own single keys and Ctrl combinations.
    int const code = key->key();
    Qt::KeyboardModifiers const modifiers = Modifiers(key);
    bool const plain = modifiers == Qt::NoModifier;
    bool const control = modifiers == Qt::ControlModifier;
    if (IsBeforeKey(code))
    {
        window_->BeforeKeyPressed();
        BaseGraphicsApplication::SetBeforeKeyHeld(true);
        return true;
    }
    if ((code == Qt::Key_H || code == Qt::Key_A) && plain)
        return true;
    if (code == Qt::Key_Z && control)
        window_->Undo();
    if (code == Qt::Key_Z && plain)
    {
        window_->ToggleZoom();
        return true;
    }
    if (code == Qt::Key_Control || code == Qt::Key_Alt)
        ForwardKeyToView(watched, key);
    if (code == Qt::Key_Comma || code == Qt::Key_Period)
    {
        // A focused combo or spin box steps through its own values.
        if (IsComboOrSpinBox(watched) || IsComboOrSpinBox(focus))
            return false;
        window_->StepSetting(code == Qt::Key_Period);
        return true;
    }
    QWidget* batchList = window_->BatchList();
    if ((code == Qt::Key_A || code == Qt::Key_D) && control && batchList)
    {
        window_->SelectImages(code == Qt::Key_A);
        return true;
    }
    if (code == Qt::Key_C && control)
        clipboard_ = window_->CurrentParameters();
    if (code == Qt::Key_V && control && batchList && focus == batchList)
        window_->ApplyToSelection(clipboard_);
    if (code == Qt::Key_Enter && (key->modifiers() & Qt::KeypadModifier))
    {
        key->ignore();
        return true;
    }
    return false;
}

bool KeyRouter::KeyReleased(QObject* watched, QKeyEvent* key)
{
    bool const typing = IsTextInput(watched) || IsTextInput(QApplication::focusWidget());
    if (key->isAutoRepeat())
        return IsBeforeKey(key->key()) && !typing;
    if (SeenBefore(key))
        return false;
    if (typing)
        return false;
    if (IsBeforeKey(key->key()))
    {
        ReleaseBeforeKey();
        return true;
    }
    if (key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt)
        ForwardKeyToView(watched, key);
    return false;
}

void KeyRouter::Escape()
{
    // Escape over an open pop-up list closes only the list.
    if (keyClosesPopup_ || QApplication::activePopupWidget())
    {
        keyClosesPopup_ = false;
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        return;
    }
    window_->Cancel();
}

bool KeyRouter::TakePopupKey()
{
    bool const taken = keyClosesPopup_;
    keyClosesPopup_ = false;
    return taken;
}

void KeyRouter::ReleaseBeforeKey()
{
    BaseGraphicsApplication::SetBeforeKeyHeld(false);
    window_->BeforeKeyReleased();
}

void KeyRouter::ForwardKeyToView(QObject* watched, QKeyEvent* key)
{
    // A view that has the focus gets the key itself.
    QWidget* view = window_->View();
    if (!view || watched == view || QApplication::focusWidget() == view)
        return;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    // Sent, not posted: the view gets it as a non-spontaneous event, and the filter lets it pass.
    forwardingKey_ = true;
    QCoreApplication::sendEvent(view, &copy);
    forwardingKey_ = false;
}
