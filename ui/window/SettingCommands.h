#pragma once

#include <QObject>
#include <QString>
#include <memory>

class SettingsManager;
class SettingsWidget;

/// The window's commands over the setting as a whole: the neutral setting, the last used one
/// (with the neutral one in place of a setting deleted or renamed since), the setting the window
/// starts with, saving the current setting, and the browser's selection of the shown setting.
/// The current setting is the filter facade's.
class SettingCommands : public QObject
{
    Q_OBJECT

public:
    /// What the commands ask of the window.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// The catalogue the commands load from and save into.
        virtual SettingsManager& Catalogue() = 0;
        /// The settings browser; null when the window has none.
        virtual SettingsWidget* Browser() = 0;
        /// Shows the current parameters on every control.
        virtual void PushToControls() = 0;
        virtual void Redraw() = 0;
        /// Records the current parameters as an undo step.
        virtual void RecordStep() = 0;
        virtual void UpdateTitle() = 0;
        /// The window's own neutral-setting command (a product window has its own).
        virtual void LoadNeutral() = 0;
        /// The window's own last-used command.
        virtual void LoadLast(QString const& filterName) = 0;
        /// Called once a last-used setting was loaded, before it is looked up in the catalogue.
        virtual void LastSettingsLoaded() = 0;
        /// The last-used setting was found in the catalogue and is shown.
        virtual void LastUsedShown() = 0;
        /// Asks for the current setting to be saved (the catalogue's save dialog).
        virtual void SaveRequested() = 0;
    };

    explicit SettingCommands(std::unique_ptr<Window> window, QObject* parent = nullptr);
    ~SettingCommands() override;

    /// The catalogue's neutral setting, selected in the browser; without one the controls only
    /// show the current parameters again.
    void LoadNeutral();
    /// The last-used setting stored for the filter; the neutral one when none is stored or the
    /// stored one names a setting the catalogue no longer has.
    void LoadLast(QString const& filterName);
    /// The setting the window starts with: the host's stored parameters of the current image
    /// when `fromHost` (shown in the user's language), otherwise the last used one.
    void Start(bool fromHost, QString const& filterName);
    /// Saves the current setting; its modified mark goes only when the catalogue wrote it.
    void Save();
    /// The browser selects the setting the current parameters name, none while modified.
    void SelectShownSetting();

private:
    /// Applies the host's parameters of the current image as the current setting.
    void ApplyHostSetting();

    std::unique_ptr<Window> window_;
};
