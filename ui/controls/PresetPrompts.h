#pragma once

#include "render/parameters/ParameterMap.h"

#include <QString>
#include <QStringList>

class QWidget;

/// The questions that managing presets asks the user: the preset properties dialog, the
/// replace and delete questions, file removal and failure messages. The settings browser's
/// dialogs answer them (ui/settings, installed at start-up with PresetPrompts::Install); tests
/// install scripted answers.
class PresetPrompts
{
public:
    struct Properties
    {
        QString name;
        QString category;
        QString description;
    };

    virtual ~PresetPrompts() = default;

    /// Shows the properties dialog with these proposals; false when the user cancels. On
    /// acceptance `result` holds the name as typed, the description and the chosen category, and
    /// with showAutoRotate the box's state is stored in `parameters`.
    virtual bool EditProperties(QWidget* parent, Properties const& proposal, QStringList const& categories,
                                bool showAutoRotate, ParameterMap& parameters, Properties& result) = 0;
    /// True when no file exists at the path or the user agrees to replace it.
    virtual bool ConfirmOverwrite(QWidget* parent, QString const& path, QString const& name) = 0;
    /// True when the user agrees to delete the named preset.
    virtual bool ConfirmDelete(QWidget* parent, QString const& name) = 0;
    /// True when no file exists or it was removed; a failure is reported to the user.
    virtual bool RemoveSettingFile(QWidget* parent, QString const& path) = 0;
    /// Reports a failure that changed nothing.
    virtual void ShowError(QWidget* parent, QString const& text) = 0;

    /// The process-wide prompts (not owned); null until installed, and then every command that
    /// would ask stops before it changes anything.
    static PresetPrompts* Current();
    static void Install(PresetPrompts* prompts);
};
