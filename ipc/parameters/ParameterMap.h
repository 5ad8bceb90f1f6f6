#pragma once

// The parameter block of a QMap<int, QVariant> parameter map (see ParameterBlock.h for the format).

#include <QMap>
#include <QVariant>
#include <vector>

/// The block of a map, records in ascending key order: a QString gives a text record, a double a
/// real, an int an integer and a bool a boolean; a value of any other type gives no record.
std::vector<char> FlattenParameters(QMap<int, QVariant> const& parameters);

/// The map of a block; a later record of a key replaces an earlier one.
QMap<int, QVariant> UnflattenParameters(std::vector<char> const& block);
