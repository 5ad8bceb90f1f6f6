#include "app/analytics/Analytics.h"

#include "app/analytics/UsageReportSettings.h"
#include "app/product/BundleVersion.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/product/ProductIdentity.h"
#include "render/product/ServiceSettings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <utility>
#include <vector>

// Set by the build for this file alone; a build without one counts as a development build.
#ifndef BRUSHFOLD_BUILD_TEXT
#define BRUSHFOLD_BUILD_TEXT "0.0.0.0"
#endif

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

/// The request every post and the probe start from: no redirect is followed, since one could lead
/// off https; certificates are checked as the network layer does by default.
QNetworkRequest ServiceRequest(QString const& endpoint)
{
    QNetworkRequest request{QUrl(endpoint)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

} // namespace

Analytics::Locations Analytics::DefaultLocations()
{
    Locations locations;
    locations.clientIdFile = ClientIdFileFor(GetLocalApplicationSupportFolder());
    // Without a data home the folder would be made at the file-system root.
    QString const home = GetUserApplicationSupportFolder();
    if (!home.isEmpty())
        locations.reportsFolder = home + "/" + GetCompanyName() + "/" + GetProductFullName() + "/reports";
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
    if (clientId_.isNull() || locations.reportsFolder.isEmpty())
        return;

    runStart_ = QDateTime::currentDateTimeUtc();
    productName_ = GetProductNameWithVersion();
    reportsFolder_ = locations.reportsFolder;
    QDir().mkpath(reportsFolder_);
    fileNumbers_.seed(static_cast<unsigned>(QTime::currentTime().msec()));
    endpointUrl_ = EndpointFor(BuildText());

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

Analytics::~Analytics()
{
    if (networkManager_)
    {
        // Replies the manager aborts on its way out must not reach a half-destroyed collector.
        networkManager_->disconnect(this);
        delete networkManager_;
    }
}

QString Analytics::BuildText()
{
    return QStringLiteral(BRUSHFOLD_BUILD_TEXT);
}

QString Analytics::EndpointFor(QString const& buildText)
{
    char const* const key = buildText.startsWith(QLatin1String("0.0.0.0"))
                                ? usagereportsettings::kUsageReportTestEndpoint
                                : usagereportsettings::kUsageReportEndpoint;
    QString const base = GetServiceSetting(QLatin1String(usagereportsettings::kFileName),
                                           QLatin1String(usagereportsettings::kGroup), QLatin1String(key))
                             .trimmed();
    QUrl url(base, QUrl::StrictMode);
    if (base.isEmpty() || !IsAllowedServiceAddress(url))
        return QString();
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String(usagereportsettings::kReportPath));
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString();
}

void Analytics::Start()
{
    if (!Preferences().Contains(preferences::analyticsEnabled) ||
        !ReadsTrue(Preferences().Stored(preferences::analyticsEnabled)))
        return;
    if (clientId_.isNull())
        return;
    // Consent lifts the limit of waiting files, also while no service is configured to take them.
    writingEnabled_ = true;
    if (endpointUrl_.isEmpty())
        return;
    sendingEnabled_ = true;
    if (!networkManager_)
    {
        networkManager_ = new QNetworkAccessManager;
        connect(networkManager_, &QNetworkAccessManager::finished, this, &Analytics::replyFinished);
    }
    networkManager_->get(ServiceRequest(endpointUrl_));
}

void Analytics::SchedulePass()
{
    QTimer::singleShot(0, this, &Analytics::sendPendingReports);
}

void Analytics::sendPendingReports()
{
    if (pendingReplies_.size() >= kMaxPostsInFlight || !sendingEnabled_ || sendBlocked_ || !networkManager_)
        return;
    QDir const folder(reportsFolder_);
    // Newest first, files of the same time in name order. The times are taken once: each is a
    // local date-time whose comparison converts, and every reply starts a pass over the folder.
    std::vector<std::pair<qint64, QString>> files;
    for (QFileInfo const& info :
         folder.entryInfoList(ReportNameFilters(), QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        files.emplace_back(info.lastModified().toMSecsSinceEpoch(), info.fileName());
    std::stable_sort(files.begin(), files.end(),
                     [](auto const& a, auto const& b) { return a.first > b.first; });
    QString const base = folder.absolutePath() + QLatin1Char('/');
    for (auto const& [modified, name] : files)
    {
        if (pendingReplies_.size() >= kMaxPostsInFlight)
            break;
        QString const path = base + name;
        if (std::find(pendingReplies_.cbegin(), pendingReplies_.cend(), path) != pendingReplies_.cend())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray const content = file.readAll();
        file.close();
        if (content.isEmpty())
        {
            QFile::remove(path);
            SchedulePass();
            continue;
        }
        QNetworkRequest request = ServiceRequest(endpointUrl_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
        pendingReplies_.insert(networkManager_->post(request, content), path);
    }
}

void Analytics::replyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    QString const path = pendingReplies_.take(reply);
    if (reply->error() != QNetworkReply::NoError)
    {
        sendBlocked_ = true;
        return;
    }
    // After a purge the file is gone already; removing it again does nothing.
    if (!path.isEmpty())
        QFile::remove(path);
    if (!quitting_)
        SchedulePass();
    sendBlocked_ = false;
}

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
            SchedulePass();
            break;
        }
        // Taken meanwhile: draw again. Otherwise the folder takes no files and the facts are dropped.
        if (!file.exists())
            break;
    }
    events_.clear();
}

void Analytics::FlushAtQuit(int waitMs)
{
    quitting_ = true;
    WriteReport();
    if (!sendingEnabled_ || sendBlocked_)
        return;
    sendPendingReports();
    if (pendingReplies_.empty())
        return;
    QTimer limit;
    limit.setSingleShot(true);
    QEventLoop loop;
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Connected after replyFinished, so the loop looks at the replies in flight once the finished
    // one is off the list.
    connect(networkManager_, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    limit.start(waitMs);
    while (limit.isActive() && !pendingReplies_.empty())
        loop.exec();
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
