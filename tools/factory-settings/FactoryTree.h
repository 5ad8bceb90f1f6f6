#pragma once

#include "render/parameters/ParameterMap.h"

#include <QString>
#include <QVector>

class ParameterRegistry;

// The factory settings tree below the program data folder: the complete settings in the filter's
// folder ("Brushfold/<category>__<name>.f1s") and the presets of each preset group in the
// group's folder ("<group>/<name>.f1s"). Made from the registry's defaults and the authored
// differences (FactoryTable.h); the same registry and table give the same bytes.

namespace factory
{

/// A preset group as the parameter panel builds it.
struct PresetGroup
{
    QString folder;
    /// The parameter that holds the group's preset reference.
    int presetKey = 0;
    /// The ids of the group's controls.
    QVector<int> keys;
    /// The media whose panel shows the group.
    QVector<int> media;
    /// The name of the preset that the preset key's registered default names.
    QString defaultName;
};

/// One file of the tree: its path relative to the tree's root, and what it holds.
struct TreeFile
{
    QString relativePath;
    /// The filter attribute: "Brushfold" for a complete setting, the folder for a preset.
    QString filterName;
    ParameterMap parameters;
};

/// The sixteen preset groups: Lighting, Vignette, Canvas, Colors, Tone, Stylize-Pen and the ten
/// detail-mask effect groups.
QVector<PresetGroup> PresetGroups();

/// The word of a medium ("Paint", "ColorPencil", …); empty for an unknown id.
QString MediumWord(int medium);

/// The group keys that a preset may hold: those that every medium showing the group saves.
QVector<int> PresetKeys(PresetGroup const& group, ParameterRegistry const& registry);

/// The keys of the group's registered default preset: PresetKeys without those whose registered
/// default is no value that the group's control offers (the effect groups' 'BEbs', -20), which
/// would otherwise show the default preset as modified on a fresh start.
QVector<int> DefaultPresetKeys(PresetGroup const& group, ParameterRegistry const& registry);

/// The "Factory: <name>" reference text of a preset.
QString FactoryReference(QString const& presetName);

/// Every file of the tree in a fixed order, made from `registry` (which must hold the product's
/// parameters). False with `error` set when an authored entry is inconsistent: an unregistered
/// or out-of-range value, a value of a preset group's key in a complete setting, an unknown
/// preset, a duplicate name.
bool BuildTree(ParameterRegistry const& registry, QVector<TreeFile>& files, QString& error);

/// Writes the tree below `root`: the folders it owns lose their other ".f1s" files first, so a
/// preset taken out of the table does not linger. False with `error` set on any failure.
bool WriteTree(QString const& root, QVector<TreeFile> const& files, QString& error);

/// The folders (relative to the root) that the tree owns: the filter's folder and each group's.
QStringList TreeFolders();

} // namespace factory
