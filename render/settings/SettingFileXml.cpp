/*
 * Stores a setting as an XML document and reads it back, either in full or just its names and
 * mode. The document has a setting element with product, filter and version, a languages block
 * with the texts for each locale, and a parameters block with param elements for the saved values.
 * Reading takes a size-limited file or string, steps through its tokens with a depth limit, and at
 * the end picks the texts of one language. Writing goes through Write for files and strings alike;
 * the readers rely on the element and attribute names it uses.
 */
#include "render/settings/SettingFileXml.h"

#include "render/application/ApplicationServices.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "render/product/ProductIdentity.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace
{

using namespace ParamId;

constexpr int kTypeBool = QMetaType::Bool;
constexpr int kTypeInt = QMetaType::Int;
constexpr int kTypeDouble = QMetaType::Double;
constexpr int kTypeString = QMetaType::QString;

// Steps the reader one token and keeps the element depth, so that a document nested beyond any
// real setting becomes an ordinary XML error instead of an ever-growing tag stack.
class TokenReader
{
public:
    explicit TokenReader(QXmlStreamReader& reader) : reader_(reader) {}

    // Depth is counted only here, so every token of a document must be taken through the same
    // TokenReader. When the limit is passed, the start token is still returned; callers see the
    // error in their loop condition.
    QXmlStreamReader::TokenType Next()
    {
        QXmlStreamReader::TokenType const token = reader_.readNext();
        if (token == QXmlStreamReader::StartElement)
        {
            if (++depth_ > SettingFileXml::kMaxElementDepth)
                reader_.raiseError(QStringLiteral("Elements nested too deeply"));
        }
        else if (token == QXmlStreamReader::EndElement)
        {
            --depth_;
        }
        return token;
    }

private:
    QXmlStreamReader& reader_;
    int depth_ = 0;
};

// "jzxml_version" must read as exactly 1 (so "1.0" passes; a missing or empty value does not).
bool IsSupportedVersion(QXmlStreamReader const& reader)
{
    bool ok = false;
    double const version = reader.attributes().value(QLatin1String("jzxml_version")).toDouble(&ok);
    return ok && version == 1.0;
}

bool ParseKeyId(QXmlStreamReader const& reader, int& id)
{
    // Decimal only: "12" gives 12, while "-1", "0x0C" and a missing attribute are refused, and
    // both readers then give up on the document.
    bool ok = false;
    uint const key = reader.attributes().value(QLatin1String("keyid")).toUInt(&ok, 10);
    if (!ok)
        return false;
    id = static_cast<int>(key);
    return true;
}

// A real truncated toward zero; false for texts that are no number and for numbers no int can
// hold (a plain cast of those would be undefined).
bool TextToTruncatedInt(QStringRef text, int& value)
{
    bool ok = false;
    double const d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    double const whole = std::trunc(d);
    // The range is tested after truncation: "2147483647.9" gives 2147483647 and "-2.9" gives -2,
    // while "2147483648" is refused.
    if (whole < -2147483648.0 || whole > 2147483647.0)
        return false;
    value = static_cast<int>(whole);
    return true;
}

// Records one language's texts when both the tag and the name are given; a later "lang" with the
// same tag replaces the earlier one.
void ReadLanguage(QXmlStreamReader const& reader, ParameterMap& map)
{
    QXmlStreamAttributes const attributes = reader.attributes();
    QString const tag = ToLocaleTag(attributes.value(QLatin1String("locale")).toString().toLower());
    QString const name = attributes.value(QLatin1String("name")).toString();
    if (tag.isEmpty() || name.isEmpty())
        return;
    // Each id holds a map from locale tag to text, which is copied out, extended and put back. A
    // missing category or desc is stored as empty text, so a repeated tag keeps nothing of the
    // earlier element.
    auto set = [&](int id, QString const& text)
    {
        QVariantMap languages = map.value(id).toMap();
        languages.insert(tag, text);
        map.insert(id, languages);
    };
    set(SEls, name);
    set(SElc, attributes.value(QLatin1String("category")).toString());
    set(SEld, attributes.value(QLatin1String("desc")).toString());
}

// Characters that XML 1.0 cannot carry would make the written document unreadable, losing the
// whole setting; they are dropped instead.
QString XmlSafe(QString const& text)
{
    auto allowed = [](uint cp)
    {
        return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
               (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    };
    // The first pass only looks and stops at the first character to drop, so text without one is
    // returned as it is.
    bool clean = true;
    for (int i = 0; i < text.size() && clean; ++i)
    {
        QChar const ch = text[i];
        // A high and a low surrogate together are one character above U+FFFF, which XML allows, so
        // both are passed over at once; a surrogate on its own is no character.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        {
            ++i;
            continue;
        }
        clean = allowed(ch.unicode()) && !ch.isSurrogate();
    }
    if (clean)
        return text;
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i)
    {
        QChar const ch = text[i];
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        {
            result += ch;
            result += text[++i];
        }
        else if (!ch.isSurrogate() && allowed(ch.unicode()))
        {
            result += ch;
        }
    }
    return result;
}

// The whole document, read with a bound so that neither a huge file nor one that grows while it
// is read can take the memory. Only regular files count: opening a FIFO or a device named like a
// setting would block or never end.
bool ReadDocument(QString const& path, QByteArray& bytes)
{
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 const size = file.size();
    if (size > SettingFileXml::kMaxDocumentBytes)
        return false;
    // A read of the limit would allocate the limit for every small file; a file that grew since
    // it was measured is read on up to the limit.
    bytes = file.read(size + 1);
    // One byte more than the measured size was asked for: a 100-byte file that yields 101 has
    // grown.
    if (bytes.size() > size)
        bytes += file.read(SettingFileXml::kMaxDocumentBytes + 1 - bytes.size());
    // The read above goes one byte past the limit, so a document that is too long shows as such
    // instead of being cut off at the limit.
    return bytes.size() <= SettingFileXml::kMaxDocumentBytes;
}

} // namespace

bool SettingFileXml::ReadInfoFromFile(QString const& path, QString const& filterName, QString& name,
                                      QString& category, QString& description, int* filterMode)
{
    QByteArray bytes;
    if (!ReadDocument(path, bytes))
        return false;
    QXmlStreamReader reader(bytes);
    return ReadInfo(reader, filterName, name, category, description, filterMode);
}

bool SettingFileXml::ReadInfoFromString(QString const& xml, QString const& filterName, QString& name,
                                        QString& category, QString& description, int* filterMode)
{
    if (xml.size() > kMaxDocumentBytes)
        return false;
    QXmlStreamReader reader(xml);
    return ReadInfo(reader, filterName, name, category, description, filterMode);
}

// The outputs count only after true. On false the description is untouched and name and category
// may be empty, but *filterMode may already hold a mode that was read before the failure.
bool SettingFileXml::ReadInfo(QXmlStreamReader& reader, QString const& filterName, QString& name,
                              QString& category, QString& description, int* filterMode)
{
    ParameterMap local;
    TokenReader tokens(reader);
    while (!reader.atEnd() && !reader.hasError())
    {
        if (tokens.Next() != QXmlStreamReader::StartElement)
            continue;
        // This refers to the reader's own buffers and holds only until the next token, so it has
        // to be compared before Next is called again.
        QStringRef const element = reader.name();
        if (element == QLatin1String("setting"))
        {
            if (!IsSupportedVersion(reader))
                return false;
            QXmlStreamAttributes const attributes = reader.attributes();
            bool const sameSet = attributes.value(QLatin1String("set")) == GetProductFullName();
            bool const sameFilter =
                filterName.isEmpty() || attributes.value(QLatin1String("filter")) == filterName;
            if (!sameSet || !sameFilter)
            {
                name.clear();
                category.clear();
                return false;
            }
        }
        else if (element == QLatin1String("lang"))
        {
            ReadLanguage(reader, local);
        }
        else if (element == QLatin1String("param") && filterMode)
        {
            // Parameters matter only when the caller wants the mode; otherwise they are passed
            // over, so a bad keyid fails this read only when filterMode is given.
            int id = 0;
            if (!ParseKeyId(reader, id))
                return false;
            bool const hasText = tokens.Next() == QXmlStreamReader::Characters;
            if (id == FiMO)
            {
                int mode = 0;
                // A mode parameter without a usable number fails the whole read, whereas
                // ReadParameters skips such a value.
                if (!hasText || !TextToTruncatedInt(reader.text(), mode))
                    return false;
                *filterMode = mode;
            }
        }
    }
    // Emptied before the checks, so that a document with an XML error or without a named language
    // does not leave old texts with the caller.
    name = QString();
    category = QString();
    if (reader.hasError())
        return false;
    if (!ResolveLocalizedNames(local))
        return false;
    name = GetStringParameter(local, SEna);
    category = GetStringParameter(local, SEca);
    description = GetStringParameter(local, SEde);
    return true;
}

bool SettingFileXml::ReadParametersFromFile(QString const& path, ParameterMap& map)
{
    QByteArray bytes;
    if (!ReadDocument(path, bytes))
        return false;
    QXmlStreamReader reader(bytes);
    return ReadParameters(reader, map);
}

bool SettingFileXml::ReadParametersFromString(QString const& xml, ParameterMap& map)
{
    if (xml.size() > kMaxDocumentBytes)
        return false;
    QXmlStreamReader reader(xml);
    return ReadParameters(reader, map);
}

// The map is not emptied first, so values it already holds stay where the document has none. An
// unreadable keyid or an XML error empties it altogether, including what the caller had put in; an
// unsupported version keeps what was read.
bool SettingFileXml::ReadParameters(QXmlStreamReader& reader, ParameterMap& map)
{
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    TokenReader tokens(reader);
    bool failed = false;
    while (!reader.atEnd() && !reader.hasError() && !failed)
    {
        if (tokens.Next() != QXmlStreamReader::StartElement)
            continue;
        QStringRef const element = reader.name();
        if (element == QLatin1String("setting"))
        {
            if (!IsSupportedVersion(reader))
            {
                // What was read so far stays, but never outside its registered range.
                ClampParametersToRanges(map, registry);
                return false;
            }
        }
        else if (element == QLatin1String("lang"))
        {
            ReadLanguage(reader, map);
        }
        else if (element == QLatin1String("param"))
        {
            int id = 0;
            if (!ParseKeyId(reader, id))
            {
                failed = true;
                continue;
            }
            if (tokens.Next() != QXmlStreamReader::Characters)
                continue; // an empty element
            QStringRef const text = reader.text();
            // The registry decides the type of each value, as the document names none. Numbers
            // that do not convert are skipped and leave the map's entry as it was.
            switch (registry.GetType(id))
            {
            case kTypeBool:
                // Only the exact text "true" is true; "1" and "TRUE" give false. Write produces
                // "true" through QVariant's text form.
                map.insert(id, text == QLatin1String("true"));
                break;
            case kTypeInt:
            {
                int value = 0;
                if (TextToTruncatedInt(text, value))
                    map.insert(id, value);
                break;
            }
            case kTypeDouble:
            {
                bool ok = false;
                double const value = text.toDouble(&ok);
                if (ok && std::isfinite(value))
                    map.insert(id, value);
                break;
            }
            case kTypeString:
                map.insert(id, text.toString());
                break;
            default:
                // Maps, and ids the registry does not know: nothing to convert to.
                break;
            }
        }
    }
    if (failed || reader.hasError())
    {
        map.clear();
        return false;
    }
    ClampParametersToRanges(map, registry);
    // False here means that no language had a name; the map keeps the parameters read.
    return ResolveLocalizedNames(map);
}

bool SettingFileXml::ResolveLocalizedNames(ParameterMap& map)
{
    // Set empty first, so that a failure leaves no name or category from an earlier resolve.
    map.insert(SEna, QString());
    map.insert(SEca, QString());
    QVariantMap const names = GetMapParameter(map, SEls);
    // The current locale comes first, then "en-us", then the first tag in sort order: with only
    // "fr-fr" and "de-de" stored, and another locale current, "de-de" is taken.
    QString tag = GetLocaleName();
    if (!names.contains(tag))
    {
        tag = QStringLiteral("en-us");
        if (!names.contains(tag))
        {
            if (names.isEmpty())
                return false;
            tag = names.firstKey();
        }
    }
    map.insert(SEna, names.value(tag).toString());
    // Category and description come from the language that supplied the name, and are empty if it
    // has none, so languages do not mix.
    map.insert(SEca, GetMapParameter(map, SElc).value(tag).toString());
    map.insert(SEde, GetMapParameter(map, SEld).value(tag).toString());
    return true;
}

bool SettingFileXml::WriteToFile(QString const& path, ParameterMap const& map, QString const& filterName)
{
    QString const folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    // Written beside the old file and renamed over it when complete: a full disk or a crash
    // while writing must not leave a truncated setting where a good one was.
    QSaveFile file(path);
    // Where no temporary file can be created beside the target, Qt writes straight into the
    // target, and the protection by renaming does not apply.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter writer(&file);
    Write(writer, map, filterName, true);
    if (writer.hasError())
    {
        // After cancelWriting, commit drops what was written instead of renaming it over the old
        // file.
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

bool SettingFileXml::WriteToString(QString& xml, ParameterMap const& map)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    WriteForCurrentFilter(writer, map, false);
    buffer.close();
    xml = QString::fromUtf8(bytes);
    return true;
}

bool SettingFileXml::WriteForCurrentFilter(QXmlStreamWriter& writer, ParameterMap const& map, bool forFile)
{
    return Write(writer, map, CurrentFilterName(), forFile);
}

bool SettingFileXml::Write(QXmlStreamWriter& writer, ParameterMap const& map, QString const& filterName,
                           bool forFile)
{
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    // Set before writeStartDocument, which puts the codec's name into the XML declaration.
    writer.setCodec("UTF-8");
    // Indentation adds white space between elements only, which the readers pass over because they
    // wait for start elements.
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();

    writer.writeStartElement(QStringLiteral("setting"));
    writer.writeAttribute(QStringLiteral("set"), GetProductFullName());
    writer.writeAttribute(QStringLiteral("filter"), XmlSafe(filterName));
    writer.writeAttribute(QStringLiteral("jzxml_version"), QStringLiteral("1"));

    writer.writeStartElement(QStringLiteral("languages"));
    QVariantMap const names = GetMapParameter(map, SEls);
    QVariantMap const categories = GetMapParameter(map, SElc);
    QVariantMap const descriptions = GetMapParameter(map, SEld);
    // The names decide which languages are written: a category or description without a name under
    // the same tag is left out, just as ReadLanguage would ignore it.
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
    {
        writer.writeEmptyElement(QStringLiteral("lang"));
        writer.writeAttribute(QStringLiteral("locale"),
                              XmlSafe(QString(it.key()).replace(QLatin1Char('-'), QLatin1Char('_'))));
        writer.writeAttribute(QStringLiteral("name"), XmlSafe(it.value().toString()));
        writer.writeAttribute(QStringLiteral("category"), XmlSafe(categories.value(it.key()).toString()));
        writer.writeAttribute(QStringLiteral("desc"), XmlSafe(descriptions.value(it.key()).toString()));
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("parameters"));
    // With a mode in the map the registry is asked what that mode saves, otherwise what is saved
    // in general.
    bool const hasMode = map.contains(FiMO);
    int const mode = GetIntParameter(map, FiMO);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
    {
        int const id = it.key();
        bool const saved = hasMode ? registry.IsSavedForMode(id, mode) : registry.IsSaved(id);
        if (!saved)
            continue;
        // The languages block carries the setting's own texts.
        if (id == SEca || id == SElc || id == SEld || id == SEls || id == SEna)
            continue;
        if (forFile && (id == SEmo || id == SEus))
            continue;
        QString const displayName = registry.GetName(id);
        if (!displayName.isEmpty())
            writer.writeComment(XmlSafe(displayName));
        writer.writeStartElement(QStringLiteral("param"));
        writer.writeAttribute(QStringLiteral("keyid"), QString::number(id));
        writer.writeCharacters(XmlSafe(it.value().toString()));
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeEndElement();
    writer.writeEndDocument();
    // Write errors are not reported here; they stay in the writer, where WriteToFile asks for them
    // with hasError.
    return true;
}

QString SettingFileXml::CurrentFilterName()
{
    return GetProductNameNoSpaces();
}
