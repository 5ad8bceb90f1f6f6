#pragma once

#include <vector>

// The authored part of the factory settings: only what differs from the registered defaults.
// Everything else in a factory setting comes from the parameter registry when the tree is made
// (FactoryTree.h), so a changed default reaches every setting that does not say otherwise.

namespace factory
{

/// One authored value: an int (or a bool as 0/1) when `text` is null, else a text (colours).
struct Value
{
    int id;
    int number;
    char const* text;
};

/// A group preset: the group's folder, its name and description, and the values that differ
/// from the registered defaults.
struct AuthoredPreset
{
    char const* folder;
    char const* name;
    char const* description;
    std::vector<Value> values;
};

/// A preset that every detail-mask effect group gets; a group takes only the values of its own
/// keys.
struct AuthoredEffectPreset
{
    char const* name;
    char const* description;
    std::vector<Value> values;
};

/// A group preset that a complete setting names: the group's preset key and the preset's name.
struct PresetChoice
{
    int presetKey;
    char const* name;
};

/// A complete setting of one medium. Values of the preset groups' keys are not written here: a
/// setting names the group's preset instead, and takes that preset's values.
struct AuthoredSetting
{
    int medium;
    char const* category;
    char const* name;
    char const* description;
    std::vector<Value> values;
    std::vector<PresetChoice> presets;
};

std::vector<AuthoredPreset> const& AuthoredPresets();
std::vector<AuthoredEffectPreset> const& AuthoredEffectPresets();
std::vector<AuthoredSetting> const& AuthoredSettings();

} // namespace factory
