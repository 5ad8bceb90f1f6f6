#include "app/analytics/Analytics.h"
#include "app/analytics/UsageRecords.h"
#include "app/product/BundleVersion.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace
{

char const kClientId[] = "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}\n";

class AnalyticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(folder.isValid());
        locations.clientIdFile = folder.filePath("EntityResolver.guid");
        locations.reportsFolder = folder.filePath("Quillmoor/Brushfold 4/reports");
        WriteClientId(kClientId);
    }

    void WriteClientId(QByteArray const& text)
    {
        QFile file(locations.clientIdFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QStringList Reports() const { return QDir(locations.reportsFolder).entryList({"*.txt"}, QDir::Files); }

    void AddWaitingReports(int count)
    {
        QDir().mkpath(locations.reportsFolder);
        for (int i = 0; i < count; ++i)
        {
            QFile file(QDir(locations.reportsFolder).filePath(QString("w%1.txt").arg(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    static int LimitSetting()
    {
        QSettings settings;
        return settings.value("FilterDialog/ReportCountLimitReached", 0).toInt();
    }

    /// The "entries" object of the record the collector would write now.
    static QJsonObject Entries(Analytics const& analytics)
    {
        QJsonDocument const doc = QJsonDocument::fromJson(analytics.BuildReportRecord());
        return doc.object()["Session"].toObject()["entries"].toObject();
    }

    QTemporaryDir folder;
    Analytics::Locations locations;
};

TEST_F(AnalyticsTest, AReportFileDecodesToTheExactRecord)
{
    Analytics analytics(locations);
    ASSERT_TRUE(analytics.CanWriteReports());
    analytics.LogEvent("UIUsage", "ZoomedIn", "3");
    analytics.LogEvent("UIState", "UserFolder", "Default");
    analytics.LogEvent("FinalRender", "Result", "0");
    analytics.LogEvent("Feedback", "Feedback", QString("Ann::say \"hi\" \\ o/\nbye\t\x01") + QChar(0x00e9));
    analytics.LogEvent("FinalRender", "Result", "1");
    analytics.LogEvent("FinalRender", "Area", "10x20");
    analytics.WriteReport();

    QStringList const reports = Reports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(QRegularExpression("^(0|[1-9][0-9]*)\\.txt$").match(reports[0]).hasMatch())
        << reports[0].toStdString();
    QFile file(QDir(locations.reportsFolder).filePath(reports[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray const base64 = file.readAll();
    EXPECT_FALSE(base64.contains('\n'));
    QByteArray const record = QByteArray::fromBase64(base64);

    QString const expected =
        QString("{\"Session\":{\"client\":\"0a1b2c3d-4e5f-6789-abcd-ef0123456789\",\"timestamp\":\"%1\","
                "\"product\":\"Brushfold 4\",\"version\":\"%2\",\"entries\":{"
                "\"Feedback\":{\"Feedback\":[\"Ann::say \\\"hi\\\" \\\\ o/\\nbye\\t\\u0001") +
        QChar(0x00e9) +
        QString("\"]},"
                "\"FinalRender\":{\"Area\":[\"10x20\"],\"Result\":[\"0\",\"1\"]},"
                "\"UIState\":{\"UserFolder\":[\"Default\"]},"
                "\"UIUsage\":{\"ZoomedIn\":[\"3\"]}}}}");
    EXPECT_EQ(QString::fromUtf8(record),
              expected.arg(analytics.RunStart().toMSecsSinceEpoch()).arg(GetBundleShortVersion()));
    QJsonParseError error;
    QJsonDocument::fromJson(record, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);

    // The facts went with the report: nothing more to write.
    analytics.WriteReport();
    EXPECT_EQ(Reports().size(), 1);
}

TEST(AnalyticsLocations, AnInstalledCopyReadsTheIdAtItsInstallRoot)
{
    struct Case
    {
        char const* programData;
        char const* idFile;
    };
    for (Case const& c : {
             Case{"/tmp/r/share/brushfold4", "/tmp/r/EntityResolver.guid"},
             Case{"/opt/quillmoor/share/brushfold4/", "/opt/quillmoor/EntityResolver.guid"},
             Case{"/work/build/data", "/work/build/data/Quillmoor/EntityResolver.guid"},
             Case{"/tmp/r/share/brushfold4-data",
                  "/tmp/r/share/brushfold4-data/Quillmoor/EntityResolver.guid"},
         })
    {
        SCOPED_TRACE(c.programData);
        EXPECT_EQ(Analytics::ClientIdFileFor(c.programData).toStdString(), c.idFile);
    }
}

TEST(BundleVersion, IsTheBuildsDottedVersion)
{
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(GetBundleShortVersion()).hasMatch())
        << GetBundleShortVersion().toStdString();
}

TEST_F(AnalyticsTest, ClientIdTextsAreReadTolerantlyAndBadOnesWriteNothing)
{
    struct Row
    {
        char const* text;
        char const* id; // nullptr: reports off
    } const rows[] = {
        {"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", "0a1b2c3d-4e5f-6789-abcd-ef0123456789"},
        {"0a1b2c3d-4e5f-6789-abcd-ef0123456789", "0a1b2c3d-4e5f-6789-abcd-ef0123456789"},
        {"0a1b2c3d-4e5f-6789-abcd-ef0123456789 trailing text", "0a1b2c3d-4e5f-6789-abcd-ef0123456789"},
        {"0a1b2c3d-4e5f-6789-abcd-ef012345678", nullptr}, // 35 characters
        {"00000000-0000-0000-0000-000000000000", nullptr},
        {"0a1b2c3d-4e5f-6789-abcd-ef012345678g", nullptr},
        {"0a1b2c3d4e5f-6789-abcd-ef0123456789-x", nullptr},
        {"", nullptr},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.text);
        WriteClientId(row.text);
        Analytics analytics(locations);
        analytics.LogEvent("A", "b", "c");
        analytics.WriteReport();
        if (row.id)
        {
            EXPECT_EQ(analytics.ClientId().toString(QUuid::WithoutBraces), QString(row.id));
            EXPECT_EQ(Reports().size(), 1);
            QDir(locations.reportsFolder).removeRecursively();
        }
        else
        {
            EXPECT_TRUE(analytics.ClientId().isNull());
            EXPECT_FALSE(analytics.CanWriteReports());
            EXPECT_TRUE(Reports().isEmpty());
        }
    }
    QFile::remove(locations.clientIdFile);
    Analytics noFile(locations);
    EXPECT_FALSE(noFile.CanWriteReports());
}

TEST_F(AnalyticsTest, FiveHundredWaitingReportsStopWritingAndAreCountedOnce)
{
    AddWaitingReports(499);
    {
        Analytics analytics(locations);
        EXPECT_TRUE(analytics.CanWriteReports());
        analytics.LogEvent("A", "b", "c");
        analytics.FlushAtQuit();
        EXPECT_TRUE(analytics.IsQuitting());
    }
    EXPECT_EQ(Reports().size(), 500);
    EXPECT_EQ(LimitSetting(), 0);

    Analytics full(locations);
    EXPECT_FALSE(full.CanWriteReports());
    EXPECT_EQ(LimitSetting(), 1);
    full.LogEvent("A", "b", "c");
    full.WriteReport();
    EXPECT_EQ(Reports().size(), 500);
    // Dropped, not kept for a later report.
    EXPECT_TRUE(Entries(full).isEmpty());

    Analytics again(locations);
    EXPECT_EQ(LimitSetting(), 2);
}

TEST_F(AnalyticsTest, ADeclinedUserGetsNoReportsAndPurgeRemovesTheWaitingOnes)
{
    AddWaitingReports(3);
    QFile other(QDir(locations.reportsFolder).filePath("keep.dat"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    QFile upper(QDir(locations.reportsFolder).filePath("UPPER.TXT"));
    ASSERT_TRUE(upper.open(QIODevice::WriteOnly));
    upper.close();
    {
        QSettings settings;
        settings.setValue("FilterDialog/AnalyticsEnabled", false);
    }
    Analytics declined(locations);
    EXPECT_FALSE(declined.CanWriteReports());
    declined.LogEvent("A", "b", "c");
    declined.WriteReport();
    EXPECT_EQ(Reports().size(), 4); // the three and UPPER.TXT

    {
        QSettings settings;
        settings.setValue("FilterDialog/AnalyticsEnabled", true);
    }
    Analytics agreed(locations);
    EXPECT_TRUE(agreed.CanWriteReports());
    agreed.PurgeReports();
    EXPECT_FALSE(agreed.CanWriteReports());
    EXPECT_EQ(QDir(locations.reportsFolder).entryList(QDir::Files), QStringList{"keep.dat"});
    agreed.LogEvent("A", "b", "c");
    agreed.WriteReport();
    EXPECT_EQ(QDir(locations.reportsFolder).entryList(QDir::Files), QStringList{"keep.dat"});
}

// ---- usage records -------------------------------------------------------------------------

class SessionHost : public testhost::FakeHostAdapter
{
public:
    int kind = 1;
    bool smartLayer = false;
    bool playedBack = false;
    int GetHostKind() override { return kind; }
    QString GetHostName() override { return "LR 6.10"; }
    bool IsInSmartLayer() override { return smartLayer; }
    bool IsPlayedBackInAction() override { return playedBack; }
};

QStringList Values(QJsonObject const& entries, QString const& category, QString const& key)
{
    QStringList values;
    for (QJsonValue const& v : entries[category].toObject()[key].toArray())
        values << v.toString();
    return values;
}

TEST_F(AnalyticsTest, UIUsageDropsWhatOpeningTheWindowCountsAndWritesItsOwnReport)
{
    Analytics analytics(locations);
    QMap<QString, int> counts{{"SplitMode-NO_SPLIT", 1},    {"HandDragSet", 2},   {"UndoStackSize", 1},
                              {"VisualBrowser-NewSize", 1}, {"WindowResized", 2}, {"ZoomedIn", 1}};
    QMap<QString, QString> const states{{"Navigator RollUp state", "On"}};
    SendUIUsage(analytics, counts, states);
    QStringList const reports = Reports();
    ASSERT_EQ(reports.size(), 1);
    QFile file(QDir(locations.reportsFolder).filePath(reports[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject const entries = QJsonDocument::fromJson(QByteArray::fromBase64(file.readAll()))
                                    .object()["Session"]
                                    .toObject()["entries"]
                                    .toObject();
    EXPECT_EQ(entries["UIUsage"].toObject().keys(), (QStringList{"HandDragSet", "ZoomedIn"}));
    EXPECT_EQ(Values(entries, "UIUsage", "HandDragSet"), QStringList{"2"});
    EXPECT_EQ(Values(entries, "UIState", "Navigator RollUp state"), QStringList{"On"});
    EXPECT_FALSE(counts.contains("WindowResized"));
    EXPECT_TRUE(counts.contains("ZoomedIn")); // the tables are not cleared

    counts = {{"WindowResized", 3}};
    SendUIUsage(analytics, counts, {});
    EXPECT_EQ(Reports().size(), 2);

    // Only counts that say nothing: nothing logged, no report.
    counts = {{"WindowResized", 1}, {"HandDragSet", 1}};
    SendUIUsage(analytics, counts, {});
    EXPECT_EQ(Reports().size(), 2);
    EXPECT_TRUE(Entries(analytics).isEmpty());
}

TEST_F(AnalyticsTest, SessionSpecsDescribeTheLaunchPerHostKind)
{
    struct Row
    {
        int kind;
        bool smart;
        bool played;
        char const* launchedAs;
        QStringList keys; // in logged order per key; the object itself is sorted
        bool hostVersion;
    } const rows[] = {
        {1, true, true, "Standalone", {"LaunchedAs", "SessionLength", "Version"}, false},
        {2, true, true, "External", {"HostVersion", "LaunchedAs", "SessionLength", "Version"}, true},
        {3,
         true,
         false,
         "Plugin",
         {"HostVersion", "InSmartLayer", "LaunchedAs", "SessionLength", "Version"},
         true},
        {3,
         false,
         true,
         "Plugin",
         {"HostVersion", "LaunchedAs", "SessionLength", "Version", "playedBackInAction"},
         true},
        {0, false, false, "Error", {"LaunchedAs", "SessionLength", "Version"}, false},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.launchedAs);
        Analytics analytics(locations);
        SessionHost host;
        host.kind = row.kind;
        host.smartLayer = row.smart;
        host.playedBack = row.played;
        QMap<QString, int> counts;
        SendSessionSpecs(analytics, host, 83400, counts, {});
        QJsonObject const session = Entries(analytics)["Session"].toObject();
        EXPECT_EQ(session.keys(), row.keys);
        EXPECT_EQ(Values(Entries(analytics), "Session", "LaunchedAs"), QStringList{row.launchedAs});
        EXPECT_EQ(Values(Entries(analytics), "Session", "SessionLength"), QStringList{"83.4"});
        EXPECT_EQ(Values(Entries(analytics), "Session", "Version"), QStringList{GetBundleShortVersion()});
        if (row.hostVersion)
        {
            EXPECT_EQ(Values(Entries(analytics), "Session", "HostVersion"), QStringList{"LR 6.10"});
        }
    }
    // HostVersion comes before LaunchedAs in the logged order.
    Analytics analytics(locations);
    SessionHost host;
    host.kind = 2;
    QMap<QString, int> counts;
    SendSessionSpecs(analytics, host, 1049, counts, {});
    QString const record = QString::fromUtf8(analytics.BuildReportRecord());
    EXPECT_LT(record.indexOf("HostVersion"), record.indexOf("LaunchedAs"));
    EXPECT_EQ(Values(Entries(analytics), "Session", "SessionLength"), QStringList{"1.0"});
}

TEST_F(AnalyticsTest, StoredReportLimitCountIsReportedOnceWhenReportsMayBeWritten)
{
    SessionHost host;
    QMap<QString, int> counts;
    {
        QSettings settings;
        settings.setValue("FilterDialog/ReportCountLimitReached", 4);
        settings.setValue("FilterDialog/AnalyticsEnabled", false);
    }
    Analytics blocked(locations);
    SendSessionSpecs(blocked, host, 0, counts, {});
    EXPECT_FALSE(Entries(blocked)["Session"].toObject().contains("ReportCountLimitReached"));
    EXPECT_EQ(LimitSetting(), 4);

    {
        QSettings settings;
        settings.remove("FilterDialog/AnalyticsEnabled");
    }
    Analytics allowed(locations);
    SendSessionSpecs(allowed, host, 0, counts, {});
    EXPECT_EQ(Values(Entries(allowed), "Session", "ReportCountLimitReached"), QStringList{"4"});
    QSettings settings;
    EXPECT_FALSE(settings.contains("FilterDialog/ReportCountLimitReached"));
}

TEST_F(AnalyticsTest, ScreenEntriesGiveSizeAndScalePerScreen)
{
    Analytics analytics(locations);
    LogScreenSpecs(analytics, "PCSpecs", {{2560, 1440, 2.0}, {1280.5, 800, 1.0}}, true);
    QJsonObject const specs = Entries(analytics)["PCSpecs"].toObject();
    EXPECT_EQ(specs.keys(), (QStringList{"ScreenScale_0", "ScreenScale_1", "Screen_0", "Screen_1"}));
    EXPECT_EQ(Values(Entries(analytics), "PCSpecs", "Screen_0"), QStringList{"2560x1440"});
    EXPECT_EQ(Values(Entries(analytics), "PCSpecs", "Screen_1"), QStringList{"1280.5x800"});
    EXPECT_EQ(Values(Entries(analytics), "PCSpecs", "ScreenScale_0"), QStringList{"2.0"});

    Analytics unscaled(locations);
    LogScreenSpecs(unscaled, "PCSpecs", {{800, 600, 1.0}}, false);
    EXPECT_EQ(Entries(unscaled)["PCSpecs"].toObject().keys(), QStringList{"Screen_0"});
    LogScreenSpecs(unscaled, "Other", {}, true);
    EXPECT_FALSE(Entries(unscaled).contains("Other"));
}

TEST(UsageRecords, LaunchedAsTextPerKind)
{
    EXPECT_EQ(LaunchedAsText(1), "Standalone");
    EXPECT_EQ(LaunchedAsText(2), "External");
    EXPECT_EQ(LaunchedAsText(3), "Plugin");
    EXPECT_EQ(LaunchedAsText(4), "Error");
    EXPECT_EQ(LaunchedAsText(-1), "Error");
}

} // namespace
