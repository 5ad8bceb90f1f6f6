#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <random>

/// The collector of anonymous usage reports: parts of the program hand it facts as category /
/// key / value texts, and it writes them from time to time as one report file (a JSON record,
/// Base64-encoded) into the per-user reports folder, up to 500 waiting files before the user has
/// agreed to take part. Posting the files to the maker's service comes with the consent dialog;
/// until then no network is touched.
///
/// Every report carries the machine's client identifier, read from a file the installer writes;
/// without a readable identifier nothing is written.
///
/// One object per process (instance()); GUI thread only, no locks.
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
    /// "<company>/<product>/reports" below the user's data home.
    static Locations DefaultLocations();
    /// "<root>/EntityResolver.guid" for an installed copy's data "<root>/share/brushfold4", where
    /// its installer writes it; "<company>/EntityResolver.guid" below any other data folder.
    static QString ClientIdFileFor(QString const& programData);

    /// The process-wide collector, built on first use with the default locations.
    static Analytics& instance();

    /// Reads the client identifier; without one, reports stay off for the run. Otherwise notes
    /// the start time, creates the reports folder, and unless the user declined ("AnalyticsEnabled"
    /// false in group "FilterDialog") allows writing while fewer than 500 reports wait; finding 500
    /// or more adds 1 to "ReportCountLimitReached" in that group.
    explicit Analytics(Locations const& locations, QObject* parent = nullptr);
    ~Analytics() override;

    /// Records one fact under category and key, after those logged before. Never touches the disk.
    void LogEvent(QString const& category, QString const& key, QString const& value);
    /// Writes the facts logged so far as one new report file, when writing is allowed and there
    /// are facts; the facts are forgotten in every case.
    void WriteReport();
    /// The program quits: the last report is written.
    void FlushAtQuit();
    /// Switches reports off for the rest of the run and deletes every waiting report file.
    void PurgeReports();
    /// Report files may be written in this run.
    bool CanWriteReports() const { return writingEnabled_; }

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
    bool IsQuitting() const { return quitting_; }

private:
    /// Category -> key -> values, each value already a JSON string. QMap orders the texts by
    /// their UTF-16 code units, which is the report's order.
    QMap<QString, QMap<QString, QStringList>> events_;
    QString reportsFolder_;
    bool sendingEnabled_ = false;
    bool writingEnabled_ = false;
    QDateTime runStart_;
    QUuid clientId_;
    QString productName_;
    bool quitting_ = false;
    /// Draws report file numbers; seeded with the milliseconds of the time of day at start.
    std::mt19937 fileNumbers_;
};
