/*
 * Finds localized strings in per-bundle tables that are read from disk when first asked for. An
 * identifier must go through RegisterBundle before LookupLocalizedString can go from bundle to
 * table to key. One mutex guards the shared map, also while files are being read, so a slow load
 * holds up lookups from other threads.
 */
#include "platform/resources/StringTables.h"

#include <QFile>
#include <QLocale>
#include <QString>
#include <map>
#include <mutex>

namespace platform
{

namespace
{

using Table = std::map<std::string, std::string>;

struct Bundle
{
    std::string folder;
    std::map<std::string, Table> tables; // loaded on first use
};

std::mutex g_mutex;
std::map<std::string, Bundle> g_bundles;

// A backslash before a character other than n or t is dropped and the character kept; one at the
// very end stays.
std::string Unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size())
        {
            const char c = text[++i];
            out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
        }
        else
        {
            out.push_back(text[i]);
        }
    }
    return out;
}

void ReadTableFile(const QString& path, Table& table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd())
    {
        std::string line = file.readLine().toStdString();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c"; spaces around
        // it are kept.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // A key already read from the language's own table wins over the generic one.
        table.emplace(line.substr(0, eq), Unescape(line.substr(eq + 1)));
    }
}

Table LoadTable(const std::string& folder, const std::string& table)
{
    Table result;
    const QString base = QString::fromStdString(folder);
    const QString name = QString::fromStdString(table) + QStringLiteral(".strings");
    const QString language = QLocale().name();
    // The order decides which value a key keeps: for "de_DE" it is de_DE, de, then the bare
    // folder. A missing file adds nothing.
    ReadTableFile(base + '/' + language + '/' + name, result);
    ReadTableFile(base + '/' + language.section('_', 0, 0) + '/' + name, result);
    ReadTableFile(base + '/' + name, result);
    return result;
}

} // namespace

void RegisterBundle(const std::string& identifier, const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Bundle& bundle = g_bundles[identifier];
    bundle.folder = folder;
    // Tables from an earlier folder must go, or lookups would keep answering from them.
    bundle.tables.clear();
}

LookupResult LookupLocalizedString(const std::string& bundleIdentifier, const std::string& table,
                                   const std::string& key, std::string* value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto bundle = g_bundles.find(bundleIdentifier);
    if (bundle == g_bundles.end())
        return LookupResult::NoSuchBundle;
    auto loaded = bundle->second.tables.find(table);
    // A table without files is stored empty too, so its lookups give NoSuchKey without trying the
    // disk again until the bundle is registered anew.
    if (loaded == bundle->second.tables.end())
        loaded = bundle->second.tables.emplace(table, LoadTable(bundle->second.folder, table)).first;
    auto entry = loaded->second.find(key);
    if (entry == loaded->second.end())
        return LookupResult::NoSuchKey;
    if (value)
        *value = entry->second;
    return LookupResult::Found;
}

} // namespace platform
