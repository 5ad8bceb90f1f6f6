#pragma once

#include "render/parameters/ParameterMap.h"
#include "ui/window/UndoHistory.h"

#include <QMultiMap>
#include <QObject>
#include <QVariant>
#include <memory>

class ParameterControl;

/// The way of parameter values between the controls and the current setting: the registry of
/// controls by key, a user's edit into the current parameters and the host, the push of a whole
/// map back to every control (the controls' echoes meanwhile are no edits and no undo steps),
/// and the undo history of finished editing gestures, re-applied as if each were a loaded
/// setting. The current setting is the filter facade's.
class ParameterFlow : public QObject
{
    Q_OBJECT

public:
    /// What the flow asks of the window.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// Shows the value on every control that shows the current parameters.
        virtual void ShowValue(int key, QVariant const& value) = 0;
        /// Keeps the controls of the key in step (a product window adds controls of its own).
        virtual void UpdateDependentControls(int key, QVariant const& value) = 0;
        virtual bool NeedsRedraw(int key) = 0;
        /// Asks the preview for both rendering steps again.
        virtual void Redraw() = 0;
        /// The first edit after a load: the settings browser no longer shows a setting selected.
        virtual void ClearBrowserSelection() = 0;
        virtual void UpdateTitle() = 0;
        /// Hands the map to the host for the current image and every selected batch image.
        virtual void StoreForSelectedImages(ParameterMap const& parameters) = 0;
        /// The browser selects the setting the current parameters name (none while modified).
        virtual void SelectShownSetting() = 0;
        /// Undo or redo with nothing left to step to.
        virtual void Beep() = 0;
        /// A step of the history was applied.
        virtual void Stepped(bool redo) = 0;
    };

    /// Follows the facade's loaded settings from now on (the facade of the moment, if any).
    ParameterFlow(std::unique_ptr<Window> window, QObject* parent = nullptr);
    ~ParameterFlow() override;

    /// Enters the control for each of its keys: with `replace` in place of the key's most
    /// recently registered control, otherwise as one more control of the key.
    void Register(ParameterControl* control, bool replace);
    /// Every control registered for each parameter id, most recently registered first.
    QMultiMap<int, ParameterControl*> const& Controls() const { return controls_; }

    /// A user's edit of one parameter: the setting becomes modified, the value goes into the
    /// current parameters and to the host (not while pushing: that is an echo), the other
    /// controls of the key follow and the preview redraws.
    void Edit(int key, QVariant const& value);
    /// Shows the value on every control of the key when the key has more than one.
    void ShowOnControlsOfKey(int key, QVariant const& value) const;
    /// Shows every current parameter on the controls, in ascending id order.
    void PushToControls();
    /// True while PushToControls runs.
    bool Pushing() const { return pushing_; }
    /// A setting was loaded into the facade: the controls show it, unmodified, and the images
    /// take it.
    void SettingLoaded();

    /// Records the current parameters as the newest undo step (not while a step is applied or
    /// values are pushed). A recorded step makes the next edit count its parameter's usage.
    void RecordStep();
    /// Whether the next edit counts its parameter's usage (one flag for the whole run: its first
    /// edit counts, and every step recorded by any window arms it again).
    static bool CountsNextEdit() { return countNextEdit_; }
    void Undo();
    void Redo();
    UndoHistory const& History() const { return history_; }

private:
    /// Applies the snapshot one step back (or forward); a beep when there is none.
    void Step(bool redo);

    std::unique_ptr<Window> window_;
    QMultiMap<int, ParameterControl*> controls_;
    bool pushing_ = false;
    static bool countNextEdit_;
    UndoHistory history_;
};
