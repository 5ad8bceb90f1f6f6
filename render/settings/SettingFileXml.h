#pragma once

#include "render/parameters/ParameterMap.h"

#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

/// The only code that reads or writes setting documents: a setting file (".f1s") or the same
/// XML held in a string. A parameter map with the setting's names, categories and descriptions
/// per language ('SEls', 'SElc', 'SEld') becomes
///
///     <?xml version="1.0" encoding="UTF-8"?>
///     <setting set="Brushfold 4" filter="Brushfold" jzxml_version="1">
///         <languages>
///             <lang locale="en_us" name="..." category="..." desc="..."/>
///         </languages>
///         <parameters>
///             <!--Filter Mode (artistic media)-->
///             <param keyid="1181306191">1181306191</param>
///         </parameters>
///     </setting>
///
/// with the parameters that the registry marks as saved, each under its registry name.
/// Readers type every value by the registry and bring int values into their registered
/// ranges, since setting files are exchanged between users. Every failure is reported only by
/// a false result. Stateless: the operations may run on any thread, and may be called on a
/// temporary object.
class SettingFileXml
{
public:
    /// Larger documents are refused before anything is read: real settings stay far below it,
    /// even with many painted mask strokes.
    static constexpr qint64 kMaxDocumentBytes = 32 * 1024 * 1024;
    /// Deeper element nesting is a malformed document; real settings nest three levels.
    static constexpr int kMaxElementDepth = 64;

    /// The header of a setting file: ReadInfo over the file. False when it is no regular file,
    /// cannot be opened or is too large.
    static bool ReadInfoFromFile(QString const& path, QString const& filterName, QString& name,
                                 QString& category, QString& description, int* filterMode = nullptr);
    static bool ReadInfoFromString(QString const& xml, QString const& filterName, QString& name,
                                   QString& category, QString& description, int* filterMode = nullptr);
    /// Reads the setting's name, category and description in the current language. False for a
    /// document of another format version or another product's set, of another filter when
    /// `filterName` is not empty (name and category then cleared), without a usable language,
    /// or not well-formed. With `filterMode` the medium ('FiMO') is read too, and a malformed
    /// parameter id or medium fails the read.
    static bool ReadInfo(QXmlStreamReader& reader, QString const& filterName, QString& name,
                         QString& category, QString& description, int* filterMode = nullptr);

    /// Every parameter of a setting file: ReadParameters over the file. False, with the map
    /// untouched, when it is no regular file, cannot be opened or is too large.
    static bool ReadParametersFromFile(QString const& path, ParameterMap& map);
    static bool ReadParametersFromString(QString const& xml, ParameterMap& map);
    /// Adds the document's parameters and language texts to `map` (other entries stay, equal ids
    /// are replaced) and resolves the current language's texts. A different format version
    /// fails with the map as it stands; a malformed parameter id or a document that is not
    /// well-formed fails with the map cleared; a document without a usable language fails with
    /// what was read kept.
    static bool ReadParameters(QXmlStreamReader& reader, ParameterMap& map);

    /// Sets 'SEna', 'SEca' and 'SEde' from the language maps: the current locale's tag, else
    /// "en-us", else the smallest tag. False when 'SEls' is empty or missing.
    static bool ResolveLocalizedNames(ParameterMap& map);

    /// Writes a setting file (without 'SEmo' and 'SEus'), creating missing folders. The file is
    /// replaced only once the whole document is written, so a failed write keeps the previous
    /// file. False when the file cannot be opened or the document cannot be stored.
    static bool WriteToFile(QString const& path, ParameterMap const& map, QString const& filterName);
    /// The document, 'SEmo' and 'SEus' included, as a string (with the XML declaration).
    static bool WriteToString(QString& xml, ParameterMap const& map);
    /// Write with the name of the current filter.
    static bool WriteForCurrentFilter(QXmlStreamWriter& writer, ParameterMap const& map, bool forFile);
    /// Writes the document; `forFile` leaves out 'SEmo' and 'SEus'. Device errors are the
    /// caller's to check.
    static bool Write(QXmlStreamWriter& writer, ParameterMap const& map, QString const& filterName,
                      bool forFile);

    /// The filter name that WriteForCurrentFilter writes: the product holds one filter, named by
    /// the product's name run together.
    static QString CurrentFilterName();
};
