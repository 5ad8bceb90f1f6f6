#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <random>

class QNetworkAccessManager;
class QNetworkReply;

/// The collector of anonymous usage reports: parts of the program hand it facts as category /
/// key / value texts, and it writes them from time to time as one report file (a JSON record,
/// Base64-encoded) into the per-user reports folder, up to 500 waiting files before the user has
/// agreed to take part. Once the user has agreed, Start() posts the waiting files to the report
/// service, newest first and at most five at a time; until then no network is touched.
///
/// Every report carries the machine's client identifier, read from a file the installer writes;
/// without a readable identifier nothing is written or posted. The service's address is a setting
/// (UsageReportSettings.h); without one nothing is posted.
///
/// One object per process (instance()); GUI thread only, no locks: the network manager delivers
/// its replies on this thread through the event loop.
class Analytics : public QObject
{
    Q_OBJECT

public:
    /// Where the collector reads the client identifier and keeps its report files.
    struct Locations
    {
        QString clientIdFile;
        QString reportsFolder;
    };
    /// The machine's client id file (ClientIdFileFor the program data folder), and
    /// "<company>/<product>/reports" below the user's data home; no reports folder (and so no
    /// reports) without a data home.
    static Locations DefaultLocations();
    /// "<root>/EntityResolver.guid" for an installed copy's data "<root>/share/brushfold4", where
    /// its installer writes it; "<company>/EntityResolver.guid" below any other data folder.
    static QString ClientIdFileFor(QString const& programData);

    /// The process-wide collector, built on first use with the default locations.
    static Analytics& instance();

    /// Reads the client identifier; without one (or without a reports folder), reports stay off
    /// for the run. Otherwise notes the start time, creates the reports folder, takes the service's
    /// address from the settings, and unless the user declined ("AnalyticsEnabled" false in group
    /// "FilterDialog") allows writing while fewer than 500 reports wait; finding 500 or more adds 1
    /// to "ReportCountLimitReached" in that group.
    explicit Analytics(Locations const& locations, QObject* parent = nullptr);
    /// Posts still in flight are abandoned; their files stay for a later run.
    ~Analytics() override;

    /// How long FlushAtQuit waits for the posts in flight.
    static constexpr int kQuitWaitMs = 5000;
    /// Posts in flight at any time.
    static constexpr int kMaxPostsInFlight = 5;

    /// The build's version and build number ("4.0.0.195 41481"); development builds say "0.0.0.0".
    static QString BuildText();
    /// The report service's address for a build text: the test service's setting when the text
    /// begins with "0.0.0.0", the service's setting otherwise, each with the path "/api/json".
    /// Empty when that setting is missing, unusable, or neither https nor http to a loopback host.
    static QString EndpointFor(QString const& buildText);

    /// With the user's consent stored ("AnalyticsEnabled" true) and a client identifier: lifts the
    /// limit on waiting files and, when a service address is configured, enables posting and sends
    /// the probe (a GET of that address); posting begins once a reply arrives without error.
    /// Called each time the main window is started; a later call reuses the network manager and
    /// probes again.
    void Start();

    /// Records one fact under category and key, after those logged before. Never touches the disk.
    void LogEvent(QString const& category, QString const& key, QString const& value);
    /// Writes the facts logged so far as one new report file, when writing is allowed and there
    /// are facts; the facts are forgotten in every case.
    void WriteReport();
    /// The program quits: the last report is written and the posts get up to waitMs to finish;
    /// returns at once when nothing is in flight. Replies from now on start no new passes.
    void FlushAtQuit(int waitMs = kQuitWaitMs);
    /// Switches reports off for the rest of the run and deletes every waiting report file. Posts
    /// in flight finish without effect.
    void PurgeReports();
    /// Report files may be written in this run.
    bool CanWriteReports() const { return writingEnabled_; }
    /// Report files may be posted in this run (Start() found consent and an address).
    bool CanSendReports() const { return sendingEnabled_; }
    /// No post may start: no reply has come back without error since the last failure.
    bool IsSendBlocked() const { return sendBlocked_; }
    /// Posts in flight.
    int PostsInFlight() const { return pendingReplies_.size(); }

    /// The report record of the facts logged so far, as written before encoding.
    QByteArray BuildReportRecord() const;
    /// A text as a JSON string, quotes included.
    static QString JsonString(QString const& text);
    /// The tolerant reading of a client-id text: an optional "{", then 8-4-4-4-12 hexadecimal
    /// digits; anything after them is ignored. Nil for a text of another form.
    static QUuid ParseClientId(QByteArray const& text);

    QUuid ClientId() const { return clientId_; }
    QDateTime RunStart() const { return runStart_; }
    QString ReportsFolder() const { return reportsFolder_; }
    QString EndpointUrl() const { return endpointUrl_; }
    /// The manager that carries the probe and the posts; null before the first successful Start().
    QNetworkAccessManager* NetworkManager() const { return networkManager_; }
    bool IsQuitting() const { return quitting_; }

public slots:
    /// One pass: posts the waiting files, newest first, while fewer than five are in flight;
    /// deletes empty ones. Does nothing while posting is off or blocked.
    void sendPendingReports();
    /// The probe's and every post's reply: an answered post deletes its file; an error keeps it
    /// and blocks new posts until another reply succeeds.
    void replyFinished(QNetworkReply* reply);

private:
    /// Runs a pass from the event loop, after whatever is on its way.
    void SchedulePass();

    /// Carries the probe and the posts; made by the first Start(), owned here.
    QNetworkAccessManager* networkManager_ = nullptr;
    /// Category -> key -> values, each value already a JSON string. QMap orders the texts by
    /// their UTF-16 code units, which is the report's order.
    QMap<QString, QMap<QString, QStringList>> events_;
    /// Posts in flight, each with the absolute path of the file it carries.
    QMap<QNetworkReply*, QString> pendingReplies_;
    QString reportsFolder_;
    bool sendingEnabled_ = false;
    bool writingEnabled_ = false;
    QDateTime runStart_;
    QUuid clientId_;
    QString productName_;
    /// The service's address; empty: nothing is posted.
    QString endpointUrl_;
    /// True until a reply finishes without error: a failed probe keeps the whole run from posting.
    bool sendBlocked_ = true;
    bool quitting_ = false;
    /// Draws report file numbers; seeded with the milliseconds of the time of day at start.
    std::mt19937 fileNumbers_;
};
