#pragma once

#include "render/parameters/ParameterMap.h"

#include <QString>
#include <QVariant>
#include <QVector>

class ParameterRegistry;

/// One medium of the product: its id, its word (its key in stored window state and in the
/// settings catalogue) and its name in the style selector (translated in the context
/// "BrushfoldDialog").
struct ProductMedium
{
    int id;
    char const* word;
    char const* name;
};

/// The product's ten media, ascending by id: the one list of them that the filter, the windows
/// and the tools read. The media libraries lie above this layer; their catalogue
/// (media/MediaCatalog) pairs each id with its registration, and its test holds the two equal.
QVector<ProductMedium> const& ProductMedia();

/// The ids of ProductMedia(), ascending (the filter's medium list).
QVector<int> ProductMediumIds();

/// The overrides of the default masked area; the registered defaults of the brush-effect ids
/// that an area can override are read from it.
ParameterMap DefaultMaskAreaOverrides();

/// Registers the id once per group of the list, in list order; an empty list registers nothing.
void RegisterForGroups(int id, int type, QVariant const& defaultValue, QString const& name,
                       QVector<int> const& groups, bool saved, ParameterRegistry& registry);

/// Registers every parameter of the product's media and finishing layers, with the value range
/// of each int parameter. The product filter follows it with RegisterCommonParameters (new-layer
/// mode 4, no output intensity), which wins where both register an id.
void RegisterProductParameters(ParameterRegistry& registry);
void RegisterProductParameters();

/// Stores every registered default into the map, in ascending id order; other ids stay.
void StoreRegisteredDefaults(ParameterMap& map, ParameterRegistry const& registry);
/// Clears the map, then stores every registered default: the result holds exactly the
/// registered ids.
void SetDefaultParameters(ParameterMap& map, ParameterRegistry const& registry);
void SetDefaultParameters(ParameterMap& map);

/// For readers of setting files and presets: brings every int parameter into its registered
/// range (ParameterRegistry::ClampMapToRanges) and the int overrides of the masked areas in
/// 'PBco' into the same ranges ('PBco' is rewritten only when an override changed). Answers
/// whether anything changed.
bool ClampParametersToRanges(ParameterMap& map, ParameterRegistry const& registry);
bool ClampParametersToRanges(ParameterMap& map);
