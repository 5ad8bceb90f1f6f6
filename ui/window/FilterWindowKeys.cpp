// The window's application-wide event filter: single-key commands wherever the focus is but in
// text fields, the Before view while Space or Backslash is held, wheels that scroll the pane
// instead of changing its buttons and combo boxes, tool tips and quit requests.

#include "app/application/BaseGraphicsApplication.h"
#include "render/filter/GeneralFilter.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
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

bool FilterWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::ShortcutOverride:
    {
        // Every fresh key from the window system is announced by this first.
        keyEventSeen = nullptr;
        // An open pop-up list closes on this Escape (or picks on this Enter) before the window's
        // shortcut for the key is matched, so the shortcut would find no list open: remember
        // that the key belongs to the list. It stays remembered until the key is released, as
        // the announcement may come again once the list is gone.
        // The release may never reach this filter (the list can still hold the keyboard when it
        // comes), so a fresh press decides anew rather than trusting the last release.
        auto const* key = static_cast<QKeyEvent const*>(event);
        if (!keyClosesPopup || key->timestamp() != popupKeyTimestamp)
        {
            keyClosesPopup = IsPopupKey(key->key()) && QApplication::activePopupWidget();
            popupKeyTimestamp = key->timestamp();
        }
        break;
    }
    case QEvent::KeyPress:
        if (!forwardingKey && HandleKeyPress(watched, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::KeyRelease:
        if (IsPopupKey(static_cast<QKeyEvent const*>(event)->key()))
            keyClosesPopup = false;
        if (!forwardingKey && HandleKeyRelease(watched, static_cast<QKeyEvent*>(event)))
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
            QTimer::singleShot(0, this, &FilterWindow::OnCancel);
            event->ignore();
            return true;
        }
        break;
    case QEvent::ToolTip:
        if (!tooltipsEnabled)
            return true;
        break;
    case QEvent::ApplicationDeactivate:
        if (BaseGraphicsApplication::IsBeforeKeyHeld())
            ReleaseBeforeKey();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool FilterWindow::HandleKeyPress(QObject* watched, QKeyEvent* key)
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
    if (keyEventSeen == key && keyEventSeenType == key->type())
        return false;
    keyEventSeen = key;
    keyEventSeenType = key->type();

    // Any key ends the Before view: a release may have been lost to another window.
    if (beforeButton)
        beforeButton->setDown(false);
    if (BaseGraphicsApplication::IsBeforeKeyHeld())
        ReleaseBeforeKey();
    else if (previewScene && previewScene->isShowOriginal())
    {
        previewScene->setShowOriginal(false);
        ManageinPreviewControlVisibility();
    }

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
        originalPressed();
        BaseGraphicsApplication::SetBeforeKeyHeld(true);
        if (previewView)
            previewView->spacePressed();
        return true;
    }
    if ((code == Qt::Key_H || code == Qt::Key_A) && plain)
        return true;
    if (code == Qt::Key_Z && control)
        Undo();
    if (code == Qt::Key_Z && plain)
    {
        ToggleZoom();
        return true;
    }
    if (code == Qt::Key_Control || code == Qt::Key_Alt)
        ForwardKeyToView(watched, key);
    if (code == Qt::Key_Comma || code == Qt::Key_Period)
    {
        // A focused combo or spin box steps through its own values.
        if (IsComboOrSpinBox(watched) || IsComboOrSpinBox(focus))
            return false;
        if (settingsBrowser)
        {
            if (code == Qt::Key_Comma)
                settingsBrowser->SelectPreviousSetting();
            else
                settingsBrowser->SelectNextSetting();
        }
        return true;
    }
    if (code == Qt::Key_A && control && batchList)
    {
        batchList->SetAllSelected(true);
        return true;
    }
    if (code == Qt::Key_D && control && batchList)
    {
        batchList->SelectOnlyCurrent();
        return true;
    }
    if (code == Qt::Key_C && control && GeneralFilterInstance)
        parameterClipboard = GeneralFilterInstance->currentParameters;
    if (code == Qt::Key_V && control && batchList && focus == batchList)
        ApplyToSelectionAndReload(parameterClipboard);
    if (code == Qt::Key_Enter && (key->modifiers() & Qt::KeypadModifier))
    {
        key->ignore();
        return true;
    }
    return false;
}

bool FilterWindow::HandleKeyRelease(QObject* watched, QKeyEvent* key)
{
    bool const typing = IsTextInput(watched) || IsTextInput(QApplication::focusWidget());
    if (key->isAutoRepeat())
        return IsBeforeKey(key->key()) && !typing;
    if (keyEventSeen == key && keyEventSeenType == key->type())
        return false;
    keyEventSeen = key;
    keyEventSeenType = key->type();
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

void FilterWindow::OnEscapeKey()
{
    // Escape over an open pop-up list closes only the list.
    if (keyClosesPopup || QApplication::activePopupWidget())
    {
        keyClosesPopup = false;
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        return;
    }
    OnCancel();
}

void FilterWindow::ReleaseBeforeKey()
{
    BaseGraphicsApplication::SetBeforeKeyHeld(false);
    if (previewScene)
        previewScene->setShowOriginal(false);
    ManageinPreviewControlVisibility();
    if (previewView)
        previewView->spaceReleased();
}

void FilterWindow::ForwardKeyToView(QObject* watched, QKeyEvent* key)
{
    // A view that has the focus gets the key itself.
    if (!previewView || watched == previewView || QApplication::focusWidget() == previewView)
        return;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    // Sent, not posted: the view gets it as a non-spontaneous event, and the filter lets it pass.
    forwardingKey = true;
    QCoreApplication::sendEvent(previewView, &copy);
    forwardingKey = false;
}

void FilterWindow::ToggleZoom()
{
    if (zoomedToFit)
    {
        if (zoomChoiceMode == 1)
        {
            QAction* choice = zoomChoiceButton ? zoomChoiceButton->defaultAction() : nullptr;
            if (choice)
            {
                choice->setChecked(true);
                newZoomChosen(choice);
            }
        }
        else
        {
            if (previewView)
                previewView->ZoomOneToOne();
            if (oneToOneAction)
                oneToOneAction->setChecked(true);
        }
        zoomedToFit = false;
        return;
    }
    if (previewView)
        previewView->ZoomFit();
    if (fitAction)
        fitAction->setChecked(true);
    zoomedToFit = true;
}
