// Reading of setting files of the previous major version (the import of old settings). Unlike
// the everyday reader (SettingFileXml) it types every value by the kind the caller's map already
// holds, skips ids the map does not have, and reports in fixed English lines what it did not
// take, for the importer's report.

#include "render/application/ApplicationServices.h"
#include "render/filter/Filter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ProductParameters.h"
#include "render/settings/SettingFileXml.h"

#include <QXmlStreamReader>
#include <cmath>

namespace
{

using namespace ParamId;

// Sets one language's entry of a multi-language parameter; the other languages stay.
void SetLanguageEntry(ParameterMap& map, int id, QString const& locale, QString const& text)
{
    QVariantMap languages = GetMapParameter(map, id);
    languages.insert(locale, text);
    SetParameter(map, id, languages);
}

bool TextToBool(QString const& text)
{
    return !(text.isEmpty() || text == QLatin1String("0") ||
             text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

// A decimal integer, else a real number truncated toward zero. Reals that no int can hold fail
// rather than reaching an undefined conversion.
bool TextToInt(QString const& text, int& value)
{
    bool ok = false;
    int const whole = text.toInt(&ok, 10);
    if (ok)
    {
        value = whole;
        return true;
    }
    double const real = text.toDouble(&ok);
    if (!ok || !std::isfinite(real))
        return false;
    double const truncated = std::trunc(real);
    if (truncated < -2147483648.0 || truncated > 2147483647.0)
        return false;
    value = static_cast<int>(truncated);
    return true;
}

// Infinities and NaN are refused: the renderers turn such values into sizes and counts.
bool TextToDouble(QString const& text, double& value)
{
    bool ok = false;
    double const real = text.toDouble(&ok);
    if (!ok || !std::isfinite(real))
        return false;
    value = real;
    return true;
}

// Converts the text by the kind held under id and stores it; false (with the message appended)
// when the text does not convert. Maps and invalid values have no conversion and stay.
bool StoreConverted(ParameterMap& map, int id, QString const& text, QString& messages)
{
    switch (static_cast<QMetaType::Type>(map.value(id).userType()))
    {
    case QMetaType::Bool:
        map.insert(id, TextToBool(text));
        return true;
    case QMetaType::Int:
    {
        int value = 0;
        if (!TextToInt(text, value))
        {
            messages += QStringLiteral("could not convert \"%1\" to int for key %2\n").arg(text).arg(id);
            return false;
        }
        map.insert(id, value);
        return true;
    }
    case QMetaType::Double:
    {
        double value = 0.0;
        if (!TextToDouble(text, value))
        {
            messages += QStringLiteral("could not convert \"%1\" to double for key %2\n").arg(text).arg(id);
            return false;
        }
        map.insert(id, value);
        return true;
    }
    case QMetaType::QString:
        map.insert(id, text);
        return true;
    default:
        return true;
    }
}

enum class Outcome
{
    Continue,
    Failed
};

Outcome ReadParam(QXmlStreamReader& reader, ParameterMap& map, QString& messages)
{
    QString const keyText = reader.attributes().value(QLatin1String("keyid")).toString();
    bool ok = false;
    uint const key = keyText.toUInt(&ok, 10);
    if (!ok)
    {
        messages += QStringLiteral("keyid \"%1\" was not a number\n").arg(keyText);
        return Outcome::Failed;
    }
    int const id = static_cast<int>(key);
    if (!map.contains(id))
    {
        messages += QStringLiteral("keyid %1 does not exist in the new settings\n").arg(id);
        return Outcome::Continue;
    }
    QXmlStreamReader::TokenType const token = reader.readNext();
    if (token == QXmlStreamReader::EndElement)
        return Outcome::Continue; // an empty element keeps the value
    if (token != QXmlStreamReader::Characters)
    {
        messages += QStringLiteral("There were no characters for keyid \"%1\" \n").arg(keyText);
        return Outcome::Failed;
    }
    return StoreConverted(map, id, reader.text().toString(), messages) ? Outcome::Continue : Outcome::Failed;
}

bool ReadDocument(QString const& settingText, ParameterMap& map, QString& messages)
{
    QString const readError = QStringLiteral("Error found while trying to read setting\n");
    // The same bound as the everyday reader: no real setting comes near it.
    if (settingText.size() > SettingFileXml::kMaxDocumentBytes)
    {
        messages += readError;
        return false;
    }
    // An empty text holds nothing to read; the stream reader would call it a premature end.
    if (settingText.isEmpty())
        return true;

    QXmlStreamReader reader(settingText);
    int depth = 0;
    for (;;)
    {
        if (reader.hasError())
        {
            messages += readError;
            return false;
        }
        if (reader.atEnd())
            return true;
        QXmlStreamReader::TokenType const token = reader.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Nesting far beyond any setting is a malformed document, not something to follow.
        if (++depth > SettingFileXml::kMaxElementDepth)
        {
            reader.raiseError(QStringLiteral("Elements nested too deeply"));
            continue;
        }
        QStringRef const element = reader.name();
        if (element == QLatin1String("setting"))
        {
            // A missing or unreadable version reads as 0: the oldest format, whose root element
            // carries the setting's name and category itself.
            double const version = reader.attributes().value(QLatin1String("jzxml_version")).toDouble();
            if (version == 0.0)
            {
                QString const locale = GetLocaleName();
                QXmlStreamAttributes const attributes = reader.attributes();
                SetLanguageEntry(map, SEls, locale, attributes.value(QLatin1String("name")).toString());
                SetLanguageEntry(map, SElc, locale, attributes.value(QLatin1String("category")).toString());
            }
        }
        else if (element == QLatin1String("lang"))
        {
            QXmlStreamAttributes const attributes = reader.attributes();
            QString const locale = ToLocaleTag(attributes.value(QLatin1String("locale")).toString());
            QString const name = attributes.value(QLatin1String("name")).toString();
            if (!locale.isEmpty() && !name.isEmpty())
            {
                SetLanguageEntry(map, SEls, locale, name);
                SetLanguageEntry(map, SElc, locale, attributes.value(QLatin1String("category")).toString());
                SetLanguageEntry(map, SEld, locale, attributes.value(QLatin1String("desc")).toString());
            }
        }
        else if (element == QLatin1String("param"))
        {
            QXmlStreamReader::TokenType const before = reader.tokenType();
            Outcome const outcome = ReadParam(reader, map, messages);
            // ReadParam may have stepped onto the element's end.
            if (before == QXmlStreamReader::StartElement &&
                reader.tokenType() == QXmlStreamReader::EndElement)
                --depth;
            if (outcome == Outcome::Failed)
                return false;
        }
    }
}

} // namespace

bool Filter::ReadSettingFileBase(QString const& settingText, ParameterMap& parameters,
                                 QString& messages) const
{
    bool const complete = ReadDocument(settingText, parameters, messages);
    // Old files are exchanged between users like current ones: what was taken, also before an
    // error, is brought into the registered ranges before anything sizes a render with it.
    ClampParametersToRanges(parameters);
    return complete;
}
