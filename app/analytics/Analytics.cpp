#include "app/analytics/Analytics.h"

#include "app/product/BundleVersion.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/product/ProductIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>
#include <QVariant>

namespace
{

/// Waiting report files beyond which a run writes none until the user has agreed.
constexpr int kReportLimit = 500;

QStringList ReportNameFilters()
{
    // QDir matches name filters without regard to case unless told otherwise.
    return {QStringLiteral("*.txt")};
}

/// A stored value that does not convert to bool reads false.
bool ReadsTrue(QVariant const& value)
{
    QVariant converted = value;
    return converted.convert(QMetaType::Bool) && converted.toBool();
}

} // namespace

Analytics::Locations Analytics::DefaultLocations()
{
    Locations locations;
    locations.clientIdFile = ClientIdFileFor(GetLocalApplicationSupportFolder());
    locations.reportsFolder =
        GetUserApplicationSupportFolder() + "/" + GetCompanyName() + "/" + GetProductFullName() + "/reports";
    return locations;
}

QString Analytics::ClientIdFileFor(QString const& programData)
{
    // An installed copy's data is <root>/share/brushfold4, and its installer puts the machine's id
    // at that root.
    QString const installed = QStringLiteral("/share/brushfold4");
    QString const data = QDir::cleanPath(programData);
    if (data.endsWith(installed))
        return data.chopped(installed.size()) + "/EntityResolver.guid";
    return programData + "/" + GetCompanyName() + "/EntityResolver.guid";
}

Analytics& Analytics::instance()
{
    static Analytics* analytics = new Analytics(DefaultLocations());
    return *analytics;
}

Analytics::Analytics(Locations const& locations, QObject* parent) : QObject(parent)
{
    QFile idFile(locations.clientIdFile);
    if (idFile.open(QIODevice::ReadOnly))
        clientId_ = ParseClientId(idFile.readAll());
    if (clientId_.isNull())
        return;

    runStart_ = QDateTime::currentDateTimeUtc();
    productName_ = GetProductNameWithVersion();
    reportsFolder_ = locations.reportsFolder;
    QDir().mkpath(reportsFolder_);
    fileNumbers_.seed(static_cast<unsigned>(QTime::currentTime().msec()));

    Preferences settings;
    if (settings.Contains(preferences::analyticsEnabled) &&
        !ReadsTrue(settings.Stored(preferences::analyticsEnabled)))
        return;

    QDir const folder(reportsFolder_);
    int const waiting =
        folder.entryList(ReportNameFilters(), QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort).size();
    writingEnabled_ = waiting < kReportLimit;
    if (waiting >= kReportLimit)
        settings.Write(preferences::reportCountLimitReached,
                       settings.Read(preferences::reportCountLimitReached) + 1);
}

Analytics::~Analytics() = default;

QUuid Analytics::ParseClientId(QByteArray const& text)
{
    QString const id = QString::fromLatin1(text);
    if (id.size() < 36)
        return QUuid();
    static QRegularExpression const form(
        QStringLiteral("^\\{?([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})"));
    QRegularExpressionMatch const match = form.match(id);
    if (!match.hasMatch())
        return QUuid();
    return QUuid(match.captured(1));
}

QString Analytics::JsonString(QString const& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar const c : text)
    {
        ushort const u = c.unicode();
        switch (u)
        {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            if (u < 0x20)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

void Analytics::LogEvent(QString const& category, QString const& key, QString const& value)
{
    events_[category][key].append(JsonString(value));
}

QByteArray Analytics::BuildReportRecord() const
{
    QString record = QStringLiteral("{\"Session\":{\"client\":");
    // QUuid writes lower-case hexadecimal; the braces are not part of the report's form.
    record += JsonString(clientId_.toString(QUuid::WithoutBraces).toLower());
    record += QStringLiteral(",\"timestamp\":") + JsonString(QString::number(runStart_.toMSecsSinceEpoch()));
    record += QStringLiteral(",\"product\":") + JsonString(productName_);
    record += QStringLiteral(",\"version\":") + JsonString(GetBundleShortVersion());
    record += QStringLiteral(",\"entries\":{");
    bool firstCategory = true;
    for (auto category = events_.cbegin(); category != events_.cend(); ++category)
    {
        if (!firstCategory)
            record += QLatin1Char(',');
        firstCategory = false;
        record += JsonString(category.key()) + QStringLiteral(":{");
        bool firstKey = true;
        for (auto key = category.value().cbegin(); key != category.value().cend(); ++key)
        {
            if (!firstKey)
                record += QLatin1Char(',');
            firstKey = false;
            record += JsonString(key.key()) + QStringLiteral(":[") + key.value().join(QLatin1Char(',')) +
                      QLatin1Char(']');
        }
        record += QLatin1Char('}');
    }
    record += QStringLiteral("}}}");
    return record.toUtf8();
}

void Analytics::WriteReport()
{
    if (!writingEnabled_)
    {
        events_.clear();
        return;
    }
    if (events_.empty())
        return;

    QByteArray const encoded = BuildReportRecord().toBase64();
    // NewOnly: a report that appeared under the drawn name between the test and the creation is
    // never overwritten; another number is drawn instead.
    for (;;)
    {
        unsigned const number = static_cast<unsigned>(fileNumbers_() & 0x7fffffffu);
        QFile file(QStringLiteral("%1/%2.txt").arg(reportsFolder_).arg(number));
        if (file.exists())
            continue;
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        {
            file.write(encoded);
            file.close();
            // Posting the waiting files begins with the consent dialog; until then nothing is sent.
            break;
        }
        // Taken meanwhile: draw again. Otherwise the folder takes no files and the facts are dropped.
        if (!file.exists())
            break;
    }
    events_.clear();
}

void Analytics::FlushAtQuit()
{
    quitting_ = true;
    WriteReport();
    // Waiting posts get their time at quit once posting exists; without a network manager there
    // is nothing in flight.
}

void Analytics::PurgeReports()
{
    sendingEnabled_ = false;
    writingEnabled_ = false;
    QDir const folder(reportsFolder_);
    if (reportsFolder_.isEmpty() || !folder.exists())
        return;
    for (QString const& name :
         folder.entryList(ReportNameFilters(), QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder.absoluteFilePath(name));
}
