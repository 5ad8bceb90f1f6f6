#pragma once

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
