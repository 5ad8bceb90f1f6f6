#pragma once

#include <string>

namespace platform
{

/// Makes a bundle's folder known under its identifier. A bundle's string tables are the files
/// "<folder>/<language>/<table>.strings" (the user's language, e.g. "de_DE", then "de") and
/// "<folder>/<table>.strings": UTF-8 lines "key=value", where "#" starts a comment line and
/// "\n", "\t" and "\\" in a value stand for a line break, a tab and a backslash.
void RegisterBundle(const std::string& identifier, const std::string& folder);

enum class LookupResult
{
    Found,
    NoSuchKey,
    NoSuchBundle
};

/// Looks a key up in the named table of a registered bundle.
LookupResult LookupLocalizedString(const std::string& bundleIdentifier, const std::string& table,
                                   const std::string& key, std::string* value);

} // namespace platform
