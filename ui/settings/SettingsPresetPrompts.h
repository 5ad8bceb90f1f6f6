#pragma once

#include "render/settings/SettingsManager.h"
#include "ui/controls/PresetPrompts.h"

/// The group presets' questions answered with the settings browser's dialogs: the preset
/// properties dialog and its replace and remove helpers, and message boxes titled with the
/// product name. The window installs one at start-up (PresetPrompts::Install).
class SettingsPresetPrompts : public PresetPrompts
{
public:
    bool EditProperties(QWidget* parent, Properties const& proposal, QStringList const& categories,
                        bool showAutoRotate, ParameterMap& parameters, Properties& result) override;
    bool ConfirmOverwrite(QWidget* parent, QString const& path, QString const& name) override;
    bool ConfirmDelete(QWidget* parent, QString const& name) override;
    bool RemoveSettingFile(QWidget* parent, QString const& path) override;
    void ShowError(QWidget* parent, QString const& text) override;
};

/// The setting operations' dialogs: the setting properties dialog with its auto-rotate box,
/// message boxes titled with the product name and the folder chooser, each over the
/// application's main window (none without one); uses go into the interface usage counts. The
/// settings browser installs one on its catalogue.
class SettingsDialogs : public ISettingsDialogs
{
public:
    bool EditProperties(QString& name, QString& category, QString& description, QStringList const& categories,
                        ParameterMap& map, bool checkAutoRotate, QString const& title) override;
    bool Ask(QString const& text) override;
    void Show(MessageKind kind, QString const& text) override;
    QString ChooseFolder(QString const& start) override;
    void CountUsage(QString const& event) override;

    /// The parent of the dialogs: the application's main window, or null.
    static QWidget* Parent();
};
