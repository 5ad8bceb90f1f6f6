#pragma once

#include "render/parameters/ParameterMap.h"

#include <QObject>
#include <memory>

class QKeyEvent;
class QWidget;

/// The window's application-wide event filter: single-key commands wherever the focus is but in
/// text fields, the Before view while Space or Backslash is held, wheels that scroll the pane
/// instead of changing its buttons and combo boxes, tool tips and quit requests. It sees one key
/// on every receiver in turn (the native window first, then the focus widget and its parents)
/// and acts on it once.
class KeyRouter : public QObject
{
    Q_OBJECT

public:
    /// What the keys act on.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// The preview view, which gets Control and Alt wherever the focus is; null without one.
        virtual QWidget* View() = 0;
        /// The batch list, the only place where a paste of parameters acts; null without one.
        virtual QWidget* BatchList() = 0;
        virtual bool ToolTipsEnabled() = 0;
        /// Space or Backslash went down: the unprocessed image shows and the view pans.
        virtual void BeforeKeyPressed() = 0;
        /// The key let go (or the application lost the keyboard): the result shows again.
        virtual void BeforeKeyReleased() = 0;
        /// Any key lets go of the Before button, whose release may have been lost to another window.
        virtual void ReleaseBeforeButton() = 0;
        /// Any key ends an unprocessed view that no Before key holds.
        virtual void EndBeforeView() = 0;
        /// The Z key.
        virtual void ToggleZoom() = 0;
        virtual void Undo() = 0;
        /// Period (next) and comma (previous) in the settings browser.
        virtual void StepSetting(bool next) = 0;
        /// Control+A selects every image of the batch, Control+D only the current one.
        virtual void SelectImages(bool all) = 0;
        virtual ParameterMap CurrentParameters() = 0;
        /// Control+V in the batch list: the copied parameters for the selected images.
        virtual void ApplyToSelection(ParameterMap const& parameters) = 0;
        /// Escape without an open pop-up list, and a request to quit the program.
        virtual void Cancel() = 0;
    };

    /// Installs itself on the application.
    KeyRouter(std::unique_ptr<Window> window, QObject* parent);
    ~KeyRouter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    /// The Escape shortcut: closes an open pop-up list, otherwise cancels.
    void Escape();
    /// Whether the Enter or Escape being handled belongs to an open pop-up list (which acts on it
    /// itself); forgets it, as the key is then dealt with.
    bool TakePopupKey();
    /// The parameters Control+C copied last (empty at first).
    ParameterMap const& Clipboard() const { return clipboard_; }

private:
    /// True consumes the key.
    bool KeyPressed(QObject* watched, QKeyEvent* key);
    bool KeyReleased(QObject* watched, QKeyEvent* key);
    /// The held key lets go of the Before view.
    void ReleaseBeforeKey();
    /// A key the view acts on while the pointer is over it (Control and Alt change its cursor).
    void ForwardKeyToView(QObject* watched, QKeyEvent* key);
    /// Whether the key event was acted on already (on an earlier receiver); remembers it if not.
    bool SeenBefore(QKeyEvent const* key);

    std::unique_ptr<Window> window_;
    ParameterMap clipboard_;
    /// The key event the filter has acted on.
    QEvent const* keyEventSeen_ = nullptr;
    int keyEventSeenType_ = 0;
    /// Set while a key is sent on to the view, whose delivery the filter then lets pass.
    bool forwardingKey_ = false;
    /// From the announcement of an Escape, Enter or Return that an open pop-up list takes (to
    /// close or to pick) until the key's release, or until its shortcut has passed it over.
    bool keyClosesPopup_ = false;
    /// The time stamp of that key's press: the same press may be announced again once the list is
    /// gone, while a press with another stamp is a fresh key whatever became of the last release.
    ulong popupKeyTimestamp_ = 0;
};
