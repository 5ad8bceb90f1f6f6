/*
 * Checks the usage-report collector from the logged fact to the posted file: the JSON record and
 * its base64 file, the settings and limits that stop writing, the posting to a local HTTP server,
 * and the machine description sent as a report of its own. One fixture gives a test a temporary
 * folder, a client id and emptied settings; one subclass adds the server, another a made-up
 * machine. Consent, addresses and counters pass through QSettings, which the whole process shares,
 * so a test changes them first and then makes or starts a collector to see the effect.
 */
#include "app/analytics/Analytics.h"
#include "app/analytics/MachineDescription.h"
#include "app/analytics/UsageRecords.h"
#include "app/product/BundleVersion.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace
{

// Written with braces, capitals and a line end; reports carry the same id in lower case without
// any of them.
char const kClientId[] = "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}\n";

// Starts a test with a valid client id in place, so that reports may be written unless the test
// takes something away. The reports folder is only named here: AddWaitingReports or the collector
// itself creates it.
class AnalyticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Consent and the limit counter live in the settings and would otherwise carry over from
        // the test before.
        testapp::ClearSettings();
        ASSERT_TRUE(folder.isValid());
        locations.clientIdFile = folder.filePath("EntityResolver.guid");
        locations.reportsFolder = folder.filePath("Quillmoor/Brushfold 4/reports");
        WriteClientId(kClientId);
    }

    // Truncates the file, so a shorter text fully replaces the id before it. A collector made
    // afterwards picks up the new text.
    void WriteClientId(QByteArray const& text)
    {
        QFile file(locations.clientIdFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // QDir matches name filters without regard to case by default, so UPPER.TXT counts as well. A
    // folder that does not exist gives an empty list.
    QStringList Reports() const { return QDir(locations.reportsFolder).entryList({"*.txt"}, QDir::Files); }

    // The files are left empty, since the writing limit counts files and not their content. The
    // leading w keeps the names apart from the plain numbers the collector uses for its own files.
    void AddWaitingReports(int count)
    {
        QDir().mkpath(locations.reportsFolder);
        for (int i = 0; i < count; ++i)
        {
            QFile file(QDir(locations.reportsFolder).filePath(QString("w%1.txt").arg(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // A missing key and a stored zero both read as 0 here; a test that must tell them apart asks
    // QSettings itself.
    static int LimitSetting()
    {
        QSettings settings;
        return settings.value("FilterDialog/ReportCountLimitReached", 0).toInt();
    }

    /// The "entries" object of the record the collector would write now.
    static QJsonObject Entries(Analytics const& analytics)
    {
        // Building the record does not use the facts up, so this can be called repeatedly on one
        // collector. Once a report has been written the object comes back empty, as it also does
        // when a level of the JSON is missing.
        QJsonDocument const doc = QJsonDocument::fromJson(analytics.BuildReportRecord());
        return doc.object()["Session"].toObject()["entries"].toObject();
    }

    QTemporaryDir folder;
    Analytics::Locations locations;
};

// Compares the record as text and not as parsed JSON, which pins key order, spacing and escapes.
// Categories and keys come out sorted, so Area precedes Result although it was logged later, while
// the two Result values share one array in the order they were logged.
TEST_F(AnalyticsTest, AReportFileDecodesToTheExactRecord)
{
    Analytics analytics(locations);
    ASSERT_TRUE(analytics.CanWriteReports());
    analytics.LogEvent("UIUsage", "ZoomedIn", "3");
    analytics.LogEvent("UIState", "UserFolder", "Default");
    analytics.LogEvent("FinalRender", "Result", "0");
    // One value with colons, quotes, a backslash, a line feed, a tab, a control character and a
    // letter beyond ASCII. The expected text below escapes the special characters but keeps the
    // letter as it is, and the colons do not split the value.
    analytics.LogEvent("Feedback", "Feedback", QString("Ann::say \"hi\" \\ o/\nbye\t\x01") + QChar(0x00e9));
    analytics.LogEvent("FinalRender", "Result", "1");
    analytics.LogEvent("FinalRender", "Area", "10x20");
    analytics.WriteReport();

    QStringList const reports = Reports();
    ASSERT_EQ(reports.size(), 1);
    // The name has to be a decimal number without leading zeros.
    EXPECT_TRUE(QRegularExpression("^(0|[1-9][0-9]*)\\.txt$").match(reports[0]).hasMatch())
        << reports[0].toStdString();
    QFile file(QDir(locations.reportsFolder).filePath(reports[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray const base64 = file.readAll();
    EXPECT_FALSE(base64.contains('\n'));
    QByteArray const record = QByteArray::fromBase64(base64);

    // The placeholder %1 takes the start of the run in milliseconds since the epoch, and %2 the
    // version.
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
    // Parsed as well, because a text match alone would also pass if the expected string were
    // itself not valid JSON.
    QJsonDocument::fromJson(record, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);

    // The facts went with the report: nothing more to write.
    analytics.WriteReport();
    EXPECT_EQ(Reports().size(), 1);
}

// A data folder that ends in share/brushfold4, with or without a slash after it, means an
// installed copy, whose id file lies two levels up. Other folders hold the id file in a sub-folder
// of their own. The last case merely begins with the installed name, so the whole folder name has
// to match and not just its start.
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

// Other tests compare records with whatever this function returns, so the form of the text is
// checked here on its own.
TEST(BundleVersion, IsTheBuildsDottedVersion)
{
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(GetBundleShortVersion()).hasMatch())
        << GetBundleShortVersion().toStdString();
}

TEST_F(AnalyticsTest, ClientIdTextsAreReadTolerantlyAndBadOnesWriteNothing)
{
    // Accepted are ids with or without braces, in capitals or lower case, and with text after
    // them. Refused are a text one character short, the id of zeros, a digit that is not
    // hexadecimal, a missing hyphen and an empty file.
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
        // Logged and written in the refused rows too, to show that these calls then leave no file
        // behind.
        analytics.LogEvent("A", "b", "c");
        analytics.WriteReport();
        if (row.id)
        {
            EXPECT_EQ(analytics.ClientId().toString(QUuid::WithoutBraces), QString(row.id));
            EXPECT_EQ(Reports().size(), 1);
            // Cleared so that the next row counts from zero. The collector makes the folder again
            // when it writes.
            QDir(locations.reportsFolder).removeRecursively();
        }
        else
        {
            EXPECT_TRUE(analytics.ClientId().isNull());
            EXPECT_FALSE(analytics.CanWriteReports());
            EXPECT_TRUE(Reports().isEmpty());
        }
    }
    // A missing id file has the same effect as an unusable id.
    QFile::remove(locations.clientIdFile);
    Analytics noFile(locations);
    EXPECT_FALSE(noFile.CanWriteReports());
}

TEST_F(AnalyticsTest, FiveHundredWaitingReportsStopWritingAndAreCountedOnce)
{
    // One below the limit: the first collector may still write, its report becomes file 500, and a
    // collector made after that is refused.
    AddWaitingReports(499);
    {
        Analytics analytics(locations);
        EXPECT_TRUE(analytics.CanWriteReports());
        analytics.LogEvent("A", "b", "c");
        // Flushing writes out what was logged, which makes the 500th file, and marks the collector
        // as quitting.
        analytics.FlushAtQuit();
        EXPECT_TRUE(analytics.IsQuitting());
    }
    EXPECT_EQ(Reports().size(), 500);
    EXPECT_EQ(LimitSetting(), 0);

    Analytics full(locations);
    EXPECT_FALSE(full.CanWriteReports());
    // Counted when a collector is made and finds the folder full, not per lost report: the
    // WriteReport below leaves the number at 1, and making the next collector raises it to 2.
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
    // Not a report by its name, so the purge has to leave it alone, whereas UPPER.TXT is one in
    // spite of its capitals.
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
    // Declining stops new reports but does not remove those already waiting; that takes a call of
    // PurgeReports.
    declined.WriteReport();
    EXPECT_EQ(Reports().size(), 4); // the three and UPPER.TXT

    {
        QSettings settings;
        settings.setValue("FilterDialog/AnalyticsEnabled", true);
    }
    Analytics agreed(locations);
    EXPECT_TRUE(agreed.CanWriteReports());
    agreed.PurgeReports();
    // The purge also closes this collector to writing, although the user's setting still allows
    // it. Otherwise the facts logged next would bring a report back right after the folder was
    // emptied.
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
    // The defaults describe a standalone launch. A test sets these fields before it passes the
    // host on, since SendSessionSpecs asks for them through the getters below.
    int kind = 1;
    bool smartLayer = false;
    bool playedBack = false;
    int GetHostKind() override { return kind; }
    QString GetHostName() override { return "LR 6.10"; }
    bool IsInSmartLayer() override { return smartLayer; }
    bool IsPlayedBackInAction() override { return playedBack; }
};

// A category or key that is absent gives an empty list instead of an error, so a comparison with a
// one-item list also proves that the key is there.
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
    // Counts that opening the window brings about by itself are dropped up to a threshold of their
    // own. WindowResized is dropped at 2 but makes a report at 3 further down; HandDragSet is
    // dropped at 1 and kept at 2; ZoomedIn is kept even at 1.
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
    // The dropped counts are removed from the caller's own table, so a test that sends again has
    // to fill it anew.
    EXPECT_FALSE(counts.contains("WindowResized"));
    EXPECT_TRUE(counts.contains("ZoomedIn")); // the tables are not cleared

    // With no states given, one count above its threshold is enough for a report.
    counts = {{"WindowResized", 3}};
    SendUIUsage(analytics, counts, {});
    EXPECT_EQ(Reports().size(), 2);

    // Only counts that say nothing: nothing logged, no report.
    counts = {{"WindowResized", 1}, {"HandDragSet", 1}};
    SendUIUsage(analytics, counts, {});
    EXPECT_EQ(Reports().size(), 2);
    EXPECT_TRUE(Entries(analytics).isEmpty());
}

// The smart layer and playback flags are set for kinds 1 and 2 too, where they must leave no
// entry: only the plug-in, kind 3, reports them. The host version appears for kinds 2 and 3, and
// kind 0 stands for a value outside the known ones.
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
        // The length is given in milliseconds and reported in seconds with one decimal, so 83400
        // becomes 83.4. Empty counts and states keep other entries out of the record.
        SendSessionSpecs(analytics, host, 83400, counts, {});
        QJsonObject const session = Entries(analytics)["Session"].toObject();
        // QJsonObject returns its keys sorted with capitals before small letters, which is why
        // playedBackInAction comes last.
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
    // Looked up in the raw text, because a parsed object would sort the keys and hide the order in
    // which they were written.
    QString const record = QString::fromUtf8(analytics.BuildReportRecord());
    EXPECT_LT(record.indexOf("HostVersion"), record.indexOf("LaunchedAs"));
    // 1049 ms are 1.049 s, rounded to one decimal; the zero after the point is kept.
    EXPECT_EQ(Values(Entries(analytics), "Session", "SessionLength"), QStringList{"1.0"});
}

// The stored number is reported and its key deleted by a collector that may write. One that may
// not write has to leave the 4 where it is, or the number would be lost without ever reaching a
// report.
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
        // With no key the user counts as never asked. That is enough for writing reports to disk,
        // though not for posting them, as the posting tests show.
        settings.remove("FilterDialog/AnalyticsEnabled");
    }
    Analytics allowed(locations);
    SendSessionSpecs(allowed, host, 0, counts, {});
    EXPECT_EQ(Values(Entries(allowed), "Session", "ReportCountLimitReached"), QStringList{"4"});
    QSettings settings;
    EXPECT_FALSE(settings.contains("FilterDialog/ReportCountLimitReached"));
}

// Screens are numbered from 0 in list order. A size is written without needless decimals,
// 2560x1440 but 1280.5x800, whereas the scale keeps its decimal and reads 2.0.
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
    // The last argument turns the scale entries on or off; the size entry is there either way.
    LogScreenSpecs(unscaled, "PCSpecs", {{800, 600, 1.0}}, false);
    EXPECT_EQ(Entries(unscaled)["PCSpecs"].toObject().keys(), QStringList{"Screen_0"});
    // With no screens nothing is logged, so not even the category appears.
    LogScreenSpecs(unscaled, "Other", {}, true);
    EXPECT_FALSE(Entries(unscaled).contains("Other"));
}

// Numbers other than 1, 2 and 3 fall through to Error, negative ones included.
TEST(UsageRecords, LaunchedAsTextPerKind)
{
    EXPECT_EQ(LaunchedAsText(1), "Standalone");
    EXPECT_EQ(LaunchedAsText(2), "External");
    EXPECT_EQ(LaunchedAsText(3), "Plugin");
    EXPECT_EQ(LaunchedAsText(4), "Error");
    EXPECT_EQ(LaunchedAsText(-1), "Error");
}

// ---- posting -------------------------------------------------------------------------------

/// A user who agreed, a collector whose service is the test server, and waiting report files with
/// known bodies and modification times.
class PostingTest : public AnalyticsTest
{
protected:
    void SetUp() override
    {
        // Has to come first: it clears the settings, and would wipe out the consent and the
        // addresses if it ran after they were stored.
        AnalyticsTest::SetUp();
        ASSERT_TRUE(server.IsListening());
        // Answers the probe and the posts alike with success; a test that needs failures, delays
        // or held answers replaces this responder.
        server.SetResponder([](testhttp::Request const&) { return testhttp::Answer::Ok("ok"); });
        QSettings settings;
        settings.setValue("FilterDialog/AnalyticsEnabled", true);
        // Whichever the build's text picks.
        settings.setValue("UsageReports/UsageReportEndpoint", server.BaseAddress());
        settings.setValue("UsageReports/UsageReportTestEndpoint", server.BaseAddress());
    }

    /// A waiting report `name` holding `body`, modified `age` seconds ago.
    QString AddReport(QString const& name, QByteArray const& body, int age)
    {
        QDir().mkpath(locations.reportsFolder);
        QString const path = QDir(locations.reportsFolder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        // Written out first: the write would set the time again.
        file.flush();
        // Reports are posted by modification time, newest first, so the age given here decides a
        // report's place in the queue.
        EXPECT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime));
        return path;
    }

    // Leaves out the GET that probes the service, so sizes and indices of this list refer to
    // reports alone, in the order the server received them.
    QList<testhttp::Request> Posts() const
    {
        QList<testhttp::Request> posts;
        for (testhttp::Request const& r : server.Requests())
        {
            if (r.method == "POST")
                posts << r;
        }
        return posts;
    }

    // Runs the event loop while it waits, without which no reply would be delivered to the
    // collector. Gives false when the time is up.
    static bool WaitFor(std::function<bool()> const& condition, int seconds = 30)
    {
        return QTest::qWaitFor(condition, seconds * 1000);
    }

    /// Runs what the replies queued (the zero-delay passes) once.
    static void RunQueued()
    {
        // One round and no more: work that this round queues in its turn may still be waiting
        // afterwards.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    /// Holds every post's answer until ReleaseHeld(); answers the probe at once.
    void HoldPosts()
    {
        server.SetResponder(
            [](testhttp::Request const& r)
            {
                testhttp::Answer answer = testhttp::Answer::Ok("ok");
                // The probe must not be held, since the collector stays blocked until its answer
                // and no post would ever arrive.
                answer.hold = r.method == "POST";
                return answer;
            });
    }

    // The application first: a server made before it has no event loop to listen in.
    bool const applicationMade = (testapp::EnsureApplication(), true);
    // Members are constructed in the order of their declaration, so this has to stay below
    // applicationMade.
    testhttp::Server server;
};

TEST_F(PostingTest, NothingIsSentWithoutConsentOrAUsableAddress)
{
    // Gives the collector something to send, so that a row without posts shows a refusal and not
    // merely an empty folder.
    AddReport("1.txt", "report", 10);
    struct Row
    {
        char const* name;
        QVariant consent; // invalid: never asked
        QString address;
    } const rows[] = {
        {"never asked", QVariant(), server.BaseAddress()},
        {"declined", false, server.BaseAddress()},
        {"no address configured", true, QString()},
        {"plain http to another host", true, "http://reports.example.invalid"},
        {"not a web address", true, "ftp://127.0.0.1"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        QSettings settings;
        if (row.consent.isValid())
            settings.setValue("FilterDialog/AnalyticsEnabled", row.consent);
        else
            settings.remove("FilterDialog/AnalyticsEnabled");
        settings.setValue("UsageReports/UsageReportEndpoint", row.address);
        settings.setValue("UsageReports/UsageReportTestEndpoint", row.address);
        settings.sync();
        Analytics analytics(locations);
        analytics.Start();
        analytics.sendPendingReports();
        EXPECT_FALSE(analytics.CanSendReports());
        // Without the right to send, not even the network manager is created, so no request can go
        // out, the probe included.
        EXPECT_EQ(analytics.NetworkManager(), nullptr);
        EXPECT_EQ(analytics.PostsInFlight(), 0);
    }

    // Consent without a service to post to: the reports stay on disk, the limit of waiting files
    // lifted all the same.
    AddWaitingReports(500);
    {
        // Together with 1.txt the folder now holds 501 files, over the limit of 500. Consent and
        // the unusable address are those the last row left in the settings.
        Analytics full(locations);
        EXPECT_FALSE(full.CanWriteReports());
        full.Start();
        EXPECT_TRUE(full.CanWriteReports());
        EXPECT_FALSE(full.CanSendReports());
    }

    // Agreeing during a run does not start posting: the next window start does.
    QSettings settings;
    settings.remove("FilterDialog/AnalyticsEnabled");
    settings.setValue("UsageReports/UsageReportEndpoint", server.BaseAddress());
    settings.setValue("UsageReports/UsageReportTestEndpoint", server.BaseAddress());
    Analytics analytics(locations);
    analytics.Start();
    settings.setValue("FilterDialog/AnalyticsEnabled", true);
    // Has to do nothing yet: Start settled whether this collector may send, and at that moment the
    // consent was missing.
    analytics.sendPendingReports();
    EXPECT_FALSE(analytics.CanSendReports());
    analytics.Start();
    // 501 files disappear, but 500 of them are empty and are deleted without a post. That leaves
    // two requests for the server, the probe and the post of 1.txt.
    ASSERT_TRUE(WaitFor([&] { return Reports().isEmpty(); }));
    // The probe of that start was the first request the server saw: none came before it.
    ASSERT_EQ(server.Requests().size(), 2);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    EXPECT_EQ(server.Requests()[0].path, "/api/json");
}

TEST_F(PostingTest, TheProbeOpensTheWayThenTheNewestGoFirstFiveAtATime)
{
    QStringList bodies;
    for (int i = 0; i < 7; ++i)
    {
        // Names against the order of time, so that sorting by name would show.
        bodies << QString("report %1").arg(i);
        // Report 0 is the newest, 100 seconds old, and gets the name 7.txt; report 6 is the
        // oldest, 160 seconds old, and gets 1.txt.
        AddReport(QString("%1.txt").arg(7 - i), bodies.last().toUtf8(), 100 + 10 * i);
    }
    HoldPosts();
    Analytics analytics(locations);
    int mostInFlight = 0;
    // Samples the number of posts in flight whenever a request reaches the server; the highest
    // value is checked against the cap of five at the end.
    QObject::connect(&server, &testhttp::Server::requestReceived, &server,
                     [&] { mostInFlight = std::max(mostInFlight, analytics.PostsInFlight()); });
    analytics.Start();
    EXPECT_TRUE(analytics.CanSendReports());
    EXPECT_TRUE(analytics.IsSendBlocked()); // until the probe's answer
    // Six requests are the probe and the first five posts. As those five are held, no further post
    // can start until they are released.
    ASSERT_TRUE(server.WaitForRequests(6, 30));
    testhttp::Request const probe = server.Requests()[0];
    EXPECT_EQ(probe.method, "GET");
    EXPECT_EQ(probe.path, "/api/json");
    EXPECT_TRUE(probe.body.isEmpty());

    // Five connections carry them, so they may arrive in any order: the five newest go first.
    auto const bodiesOf = [](QList<testhttp::Request> const& posts, int from, int to)
    {
        QSet<QString> set;
        for (int i = from; i < to; ++i)
        {
            EXPECT_EQ(posts[i].path, "/api/json");
            EXPECT_EQ(posts[i].Header("Content-Type"), "text/plain");
            set << QString::fromUtf8(posts[i].body);
        }
        return set;
    };
    ASSERT_EQ(Posts().size(), 5);
    EXPECT_EQ(bodiesOf(Posts(), 0, 5), QSet<QString>(bodies.begin(), bodies.begin() + 5));
    EXPECT_EQ(analytics.PostsInFlight(), 5);
    // More passes while five are in flight start nothing.
    analytics.sendPendingReports();
    EXPECT_EQ(analytics.PostsInFlight(), 5);

    ASSERT_TRUE(WaitFor(
        [&]
        {
            // Released on every turn of the wait, because the last two posts are held as well and
            // arrive only after earlier ones have been answered.
            server.ReleaseHeld();
            return Reports().isEmpty() && analytics.PostsInFlight() == 0;
        }));
    ASSERT_EQ(Posts().size(), 7);
    // What remains are the two oldest, report 5 and report 6.
    EXPECT_EQ(bodiesOf(Posts(), 5, 7), QSet<QString>(bodies.begin() + 5, bodies.end()));
    EXPECT_LE(mostInFlight, 5);
    EXPECT_FALSE(analytics.IsSendBlocked());

    // A report written now is posted soon after.
    analytics.LogEvent("A", "b", "c");
    // No call of sendPendingReports follows: writing the report has to set off the posting by
    // itself.
    analytics.WriteReport();
    ASSERT_TRUE(WaitFor(
        [&]
        {
            server.ReleaseHeld();
            return Reports().isEmpty();
        }));
    ASSERT_EQ(Posts().size(), 8);
    EXPECT_TRUE(QByteArray::fromBase64(Posts()[7].body).contains("\"A\":{\"b\":[\"c\"]}"));
}

TEST_F(PostingTest, AFailedPostKeepsItsFileAndBlocksUntilAnotherSucceeds)
{
    QString const failing = AddReport("1.txt", "fails once", 10);
    QString const held = AddReport("2.txt", "held", 20);
    int failures = 0;
    server.SetResponder(
        [&](testhttp::Request const& r)
        {
            // The counter moves only when the body matches, so the first post of this report gets
            // status 500 and its repeat falls through to success.
            if (r.body == "fails once" && failures++ == 0)
                return testhttp::Answer::Status(500);
            testhttp::Answer answer = testhttp::Answer::Ok("ok");
            answer.hold = r.body == "held";
            return answer;
        });
    Analytics analytics(locations);
    analytics.Start();
    // The three requests are the probe, the post that fails and the post that is held.
    ASSERT_TRUE(server.WaitForRequests(3, 30));
    // One post left in flight means that the failure has been dealt with while the held post is
    // still unanswered.
    ASSERT_TRUE(WaitFor([&] { return analytics.PostsInFlight() == 1; }));
    EXPECT_TRUE(analytics.IsSendBlocked());
    EXPECT_TRUE(QFile::exists(failing));

    // Blocked: neither a pass nor a new report posts anything.
    analytics.LogEvent("A", "b", "c");
    analytics.WriteReport();
    // Gives a pass queued by WriteReport its chance to run, so that the unchanged counts below
    // really show the block at work.
    RunQueued();
    analytics.sendPendingReports();
    EXPECT_EQ(analytics.PostsInFlight(), 1);
    EXPECT_EQ(Posts().size(), 2);

    // The held post succeeds: the way is open again and the failed one goes again.
    server.ReleaseHeld();
    ASSERT_TRUE(WaitFor([&] { return Reports().isEmpty() && analytics.PostsInFlight() == 0; }));
    EXPECT_FALSE(analytics.IsSendBlocked());
    QList<testhttp::Request> const posts = Posts();
    // Four posts in all: the failed one, the held one, the repeat of the failed one and the report
    // written while sending was blocked.
    ASSERT_EQ(posts.size(), 4);
    EXPECT_EQ(std::count_if(posts.begin(), posts.end(), [](auto const& r) { return r.body == "fails once"; }),
              2);
    EXPECT_FALSE(QFile::exists(held));
}

TEST_F(PostingTest, AFailedProbePostsNothing)
{
    // QSignalSpy stores the signal's argument as a QVariant, for which the pointer type has to be
    // registered.
    qRegisterMetaType<QNetworkReply*>();
    // The network layer sends a request again on a connection closed without an answer, so only
    // answers are failures here.
    for (testhttp::Answer const& answer : {testhttp::Answer::Status(404), testhttp::Answer::Status(503)})
    {
        SCOPED_TRACE(answer.status);
        // Meant for the probe, which is the first request of the collector made in this round.
        server.Enqueue(answer);
        QString const path = AddReport("1.txt", "report", 10);
        Analytics analytics(locations);
        analytics.Start();
        ASSERT_NE(analytics.NetworkManager(), nullptr);
        // Connected before the event loop runs again, because the reply could otherwise arrive
        // unseen and the wait below would time out.
        QSignalSpy replies(analytics.NetworkManager(), &QNetworkAccessManager::finished);
        ASSERT_TRUE(replies.wait(30000));
        RunQueued();
        EXPECT_TRUE(analytics.IsSendBlocked());
        analytics.sendPendingReports();
        EXPECT_EQ(analytics.PostsInFlight(), 0);
        EXPECT_TRUE(Posts().isEmpty());
        EXPECT_TRUE(QFile::exists(path));
        // The quit has nothing to wait for.
        analytics.FlushAtQuit();
        // Quitting must not delete a report that could not be sent; it stays for a later run.
        EXPECT_TRUE(QFile::exists(path));
    }
}

TEST_F(PostingTest, AnEmptyFileIsDeletedWithoutAPost)
{
    // The empty files are the newest and the oldest, so a pass has to get past one to reach the
    // report and still clear the other after it.
    AddReport("1.txt", "", 10);
    AddReport("2.txt", "report", 20);
    AddReport("3.txt", "", 30);
    Analytics analytics(locations);
    analytics.Start();

    ASSERT_TRUE(WaitFor([&] { return Reports().isEmpty() && analytics.PostsInFlight() == 0; }));
    QList<testhttp::Request> const posts = Posts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].body, "report");
}

TEST_F(PostingTest, SixHundredWaitingFilesAllGoFiveAtATime)
{
    // Over the limit of waiting files: consent lifts it for this run.
    QSet<QByteArray> bodies;
    for (int i = 0; i < 600; ++i)
    {
        bodies << QByteArray::number(i);
        // The ages run from 0 to 49 seconds again and again, so order by time differs from order
        // by name, with about twelve files close together at every age.
        AddReport(QString("%1.txt").arg(i), QByteArray::number(i), i % 50);
    }
    Analytics analytics(locations);
    EXPECT_FALSE(analytics.CanWriteReports());
    int mostInFlight = 0;
    QObject::connect(&server, &testhttp::Server::requestReceived, &server,
                     [&] { mostInFlight = std::max(mostInFlight, analytics.PostsInFlight()); });
    analytics.Start();
    EXPECT_TRUE(analytics.CanWriteReports());
    ASSERT_TRUE(WaitFor([&] { return Reports().isEmpty() && analytics.PostsInFlight() == 0; }, 120));
    QSet<QByteArray> posted;
    for (testhttp::Request const& r : Posts())
        posted << r.body;
    // Both checks are needed: the number alone would miss a file posted twice while another was
    // lost, and the set alone would miss a file posted twice.
    EXPECT_EQ(Posts().size(), 600);
    EXPECT_EQ(posted, bodies);
    EXPECT_GE(mostInFlight, 1);
    EXPECT_LE(mostInFlight, 5);
}

TEST_F(PostingTest, FlushAtQuitWaitsForThePostsButNotLongerThanItsLimit)
{
    // Nothing in flight: back at once, whatever the limit.
    {
        Analytics analytics(locations);
        analytics.Start();
        ASSERT_TRUE(WaitFor([&] { return !analytics.IsSendBlocked(); }));
        QElapsedTimer clock;
        clock.start();
        // The limit is ten minutes and the check allows five, so a flush that sits out its limit
        // fails clearly, while a slow machine still passes.
        analytics.FlushAtQuit(600000);
        EXPECT_LT(clock.elapsed(), 300000);
    }

    // Slow answers within the limit: the wait ends when they are in.
    server.SetResponder(
        [](testhttp::Request const&)
        {
            testhttp::Answer answer = testhttp::Answer::Ok("ok");
            answer.delayMs = 50;
            return answer;
        });
    AddReport("1.txt", "first", 10);
    {
        Analytics analytics(locations);
        analytics.Start();
        ASSERT_TRUE(WaitFor([&] { return !analytics.IsSendBlocked() && analytics.PostsInFlight() == 0; }));
        // Put there without asking for a pass, so the flush itself has to pick it up, along with
        // the report made from the fact logged next.
        AddReport("2.txt", "at quit", 5);
        analytics.LogEvent("Session", "ExitPath", "OK");
        analytics.FlushAtQuit(600000);
        EXPECT_EQ(analytics.PostsInFlight(), 0);
        EXPECT_TRUE(Reports().isEmpty());
        EXPECT_EQ(Posts().size(), 3); // "first", "at quit" and the quit's own report
    }

    // A stalled server: the wait ends at the limit; the files stay, and replies that come later
    // start no new pass.
    HoldPosts();
    for (int i = 0; i < 6; ++i)
        AddReport(QString("s%1.txt").arg(i), QByteArray::number(i), 10 + i);
    Analytics analytics(locations);
    analytics.Start();
    // Six files wait and five posts are the most allowed, so one file is left over that would show
    // any later pass.
    ASSERT_TRUE(WaitFor([&] { return analytics.PostsInFlight() == 5; }));
    QElapsedTimer clock;
    clock.start();
    analytics.FlushAtQuit(300);
    // The limit's timer may fire a little early (a coarse timer), never much.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(analytics.PostsInFlight(), 5);
    // A file goes only after its post was answered with success, so running into the limit loses
    // none.
    EXPECT_EQ(Reports().size(), 6);
    // Posts still on their way to the server are held when they arrive: release until all are in.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            server.ReleaseHeld();
            return analytics.PostsInFlight() == 0;
        }));
    RunQueued();
    EXPECT_EQ(analytics.PostsInFlight(), 0);
    // The five late successes still delete their files. The sixth file stays, because a collector
    // that is quitting starts no further pass when a place becomes free.
    EXPECT_EQ(Reports().size(), 1);
}

TEST_F(PostingTest, PurgeDuringPostsLeavesNoReportAndLateRepliesDoNothing)
{
    HoldPosts();
    for (int i = 0; i < 3; ++i)
        AddReport(QString("%1.txt").arg(i), QByteArray::number(i), 10 + i);
    Analytics analytics(locations);
    analytics.Start();
    ASSERT_TRUE(WaitFor([&] { return analytics.PostsInFlight() == 3; }));
    analytics.PurgeReports();
    // The files go at once, even though their posts have not been answered yet.
    EXPECT_TRUE(Reports().isEmpty());
    analytics.LogEvent("A", "b", "c");
    analytics.WriteReport();
    EXPECT_TRUE(Reports().isEmpty());

    ASSERT_TRUE(WaitFor(
        [&]
        {
            server.ReleaseHeld();
            return analytics.PostsInFlight() == 0;
        }));
    // The late replies now refer to files that are gone. Whatever they queued is run here, so that
    // a new post or a file coming back would be caught by the checks below.
    RunQueued();
    analytics.LogEvent("A", "b", "c");
    analytics.FlushAtQuit();
    EXPECT_TRUE(Reports().isEmpty());
    // Still the three posts from before the purge: neither the facts logged since nor the flush
    // added one.
    EXPECT_EQ(Posts().size(), 3);
    EXPECT_EQ(analytics.PostsInFlight(), 0);
}

TEST_F(AnalyticsTest, TheBuildTextChoosesTheServiceAddressFromTheSettings)
{
    QSettings settings;
    settings.setValue("UsageReports/UsageReportEndpoint", "https://reports.example/");
    settings.setValue("UsageReports/UsageReportTestEndpoint", "http://127.0.0.1:8080");
    struct Row
    {
        char const* buildText;
        char const* endpoint;
    } const rows[] = {
        {"0.0.0.0", "http://127.0.0.1:8080/api/json"},
        {"0.0.0.0 1234", "http://127.0.0.1:8080/api/json"},
        {"4.1.2.195 41481", "https://reports.example/api/json"},
        {"10.0.0.0", "https://reports.example/api/json"},
        {" 0.0.0.0", "https://reports.example/api/json"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.buildText);
        EXPECT_EQ(Analytics::EndpointFor(row.buildText), QString(row.endpoint));
    }

    // A path in the setting is kept, and its closing slash is not doubled when api/json is added.
    // Plain http is accepted for a numeric loopback address such as ::1, while a host given by
    // name needs https.
    struct Address
    {
        char const* setting;
        char const* endpoint; // empty: refused
    } const addresses[] = {
        {"https://reports.example:8443/base/", "https://reports.example:8443/base/api/json"},
        {"http://[::1]:9", "http://[::1]:9/api/json"},
        {"http://reports.example", ""},
        {"http://localhost:8080", ""}, // a name, not a loopback address
        {"file:///tmp/reports", ""},
        {"", ""},
    };
    for (Address const& a : addresses)
    {
        SCOPED_TRACE(a.setting);
        settings.setValue("UsageReports/UsageReportEndpoint", a.setting);
        // This build text selects the regular address, the one setting changed in the loop.
        EXPECT_EQ(Analytics::EndpointFor("4.0.0.1 1"), QString(a.endpoint));
    }
    // Nothing configured anywhere: nothing to post to.
    settings.remove("UsageReports");
    // Points the program's data at a folder that does not exist, so that no address found there
    // can replace the removed settings.
    qputenv("BRUSHFOLD_APP_DATA", folder.filePath("no-data").toLocal8Bit());
    EXPECT_EQ(Analytics::EndpointFor("4.0.0.1 1"), QString());
    EXPECT_EQ(Analytics::EndpointFor("0.0.0.0"), QString());
    // The environment belongs to the whole process, so later tests would see the variable if it
    // were left set.
    qunsetenv("BRUSHFOLD_APP_DATA");
}

TEST_F(AnalyticsTest, WithoutADataHomeNoReportsFolderIsMade)
{
    QByteArray const xdg = qgetenv("XDG_DATA_HOME");
    QByteArray const home = qgetenv("HOME");
    qunsetenv("XDG_DATA_HOME");
    // A relative home would make the reports folder depend on the current directory, so it has to
    // count as no home at all.
    qputenv("HOME", "relative/home");
    Analytics::Locations const defaults = Analytics::DefaultLocations();
    // Put back before anything is checked, so that a failed check cannot leave later tests without
    // their home folder.
    qputenv("HOME", home);
    // A null value means that the variable was not set before; it then stays unset instead of
    // becoming an empty one.
    if (!xdg.isNull())
        qputenv("XDG_DATA_HOME", xdg);
    EXPECT_TRUE(defaults.reportsFolder.isEmpty()) << defaults.reportsFolder.toStdString();

    locations.reportsFolder = defaults.reportsFolder;
    QString const current = QDir::currentPath();
    // Works from the private folder, so that anything created relative to the current directory
    // shows up in the listing below.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    Analytics analytics(locations);
    analytics.LogEvent("A", "b", "c");
    analytics.WriteReport();
    QDir::setCurrent(current);
    EXPECT_FALSE(analytics.CanWriteReports());
    // The id file from SetUp is the one entry allowed; even an empty reports folder would fail
    // here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"EntityResolver.guid"});
}

// ---- machine description -------------------------------------------------------------------

class MachineDescriptionTest : public AnalyticsTest
{
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        // Begins with the sources of the real machine; the lines below replace them with fixed
        // answers, so the expected values do not depend on where the test runs.
        facts = ThisMachine();
        // Files such as proc/cpuinfo are looked up below this folder and not at the system root,
        // so a test can write or remove them freely.
        facts.root = folder.filePath("machine");
        // Two processors with different model names: the report takes the first.
        WriteFact("proc/cpuinfo",
                  "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) "
                  "i7-8700 CPU @ 3.20GHz\nprocessor\t: 1\nmodel name\t: other\n");
        WriteFact("proc/meminfo", "MemTotal:       16318480 kB\nMemFree:  1 kB\n");
        facts.kernelRelease = [] { return QStringLiteral("6.1.0-18-amd64"); };
        // Notes the call and answers for lspci alone. It reads the member at the time of the call,
        // so a test may still change lspci after SetUp.
        facts.runProgram = [this](QString const& program, QStringList const& arguments)
        {
            programs << program + " " + arguments.join(' ');
            return program == "lspci" ? lspci : QByteArray();
        };
        facts.screens = [] { return QList<ScreenSpec>{{2560, 1440, 2.0}, {1920, 1080, 1.0}}; };
        facts.cores = [] { return 12; };
        facts.locale = [] { return QStringLiteral("en-us"); };
    }

    void WriteFact(QString const& path, QByteArray const& text)
    {
        QString const full = facts.root + "/" + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    /// Memory blocks of /sys: `online` of them online, `offline` not.
    void WriteMemoryBlocks(QByteArray const& blockSizeHex, int online, int offline)
    {
        // The size is hexadecimal without a prefix: 8000000 is 134217728 bytes, or 128 MiB.
        WriteFact("sys/devices/system/memory/block_size_bytes", blockSizeHex + "\n");
        for (int i = 0; i < online + offline; ++i)
            WriteFact(QString("sys/devices/system/memory/memory%1/online").arg(i),
                      i < online ? "1\n" : "0\n");
    }

    /// The reports written, decoded, in the order of their "PCSpecs" presence: the one report that
    /// holds the description.
    QJsonObject DescriptionReport()
    {
        QJsonObject found;
        for (QString const& name : Reports())
        {
            QFile file(QDir(locations.reportsFolder).filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            QJsonObject const entries = QJsonDocument::fromJson(QByteArray::fromBase64(file.readAll()))
                                            .object()["Session"]
                                            .toObject()["entries"]
                                            .toObject();
            if (entries.contains("PCSpecs"))
            {
                // The description shares its file with no other category; facts logged earlier
                // have to be in a report of their own.
                EXPECT_EQ(entries.keys(), QStringList{"PCSpecs"});
                found = entries;
            }
        }
        return found;
    }

    static QStringList Keys(QJsonObject const& entries) { return entries["PCSpecs"].toObject().keys(); }

    MachineFacts facts;
    // Holds a line that is no display controller and then two that are. The GPU entry is the first
    // VGA line, taken whole with its line feed.
    QByteArray lspci = "00:00.0 Host bridge: Intel Corporation 8th Gen Core Processor Host Bridge\n"
                       "00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 630 (rev 02)\n"
                       "01:00.0 VGA compatible controller: NVIDIA Corporation GP107\n";
    QStringList programs;
};

TEST_F(MachineDescriptionTest, TheFactsFormAReportOfTheirOwn)
{
    WriteMemoryBlocks("8000000", 128, 4); // 128 online blocks of 128 MiB: 16 GiB
    Analytics analytics(locations);
    // Logged beforehand so that SendMachineDescription has something to write out first, which
    // makes two reports and not one.
    analytics.LogEvent("Session", "Version", "4.0.0");
    QDateTime const now = QDateTime::currentDateTime();
    ASSERT_TRUE(SendMachineDescription(analytics, facts, now));
    ASSERT_EQ(Reports().size(), 2); // the facts before it, and the description
    QJsonObject const entries = DescriptionReport();
    EXPECT_EQ(Values(entries, "PCSpecs", "CPU"), QStringList{"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"});
    EXPECT_EQ(Values(entries, "PCSpecs", "OS"), QStringList{"OSX"});
    // The kernel release 6.1.0-18-amd64 is cut down to its three numbers, with a line feed added.
    EXPECT_EQ(Values(entries, "PCSpecs", "OSX Version"), QStringList{"6.1.0\n"});
    // The 16318480 kB in meminfo would give 15, so 16 shows that the memory blocks take
    // precedence.
    EXPECT_EQ(Values(entries, "PCSpecs", "RAM"), QStringList{"16"});
    EXPECT_EQ(
        Values(entries, "PCSpecs", "GPU"),
        QStringList{"00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 630 (rev 02)\n"});
    EXPECT_EQ(Values(entries, "PCSpecs", "Screen_1"), QStringList{"1920x1080"});
    EXPECT_EQ(Values(entries, "PCSpecs", "ScreenScale_0"), QStringList{"2.0"});
    EXPECT_EQ(Values(entries, "PCSpecs", "NumberOfCores"), QStringList{"12"});
    EXPECT_EQ(Values(entries, "PCSpecs", "NumberOfScreens"), QStringList{"2"});
    EXPECT_EQ(Values(entries, "PCSpecs", "Locale"), QStringList{"en-us"});
    EXPECT_EQ(Values(entries, "PCSpecs", "SpecVersion"), QStringList{"1"});
    // The programs get an argument list; no shell is asked.
    EXPECT_EQ(programs, QStringList{"lspci "});

    // The line ends are written as the escape \n in the record itself.
    for (QString const& name : Reports())
    {
        QFile file(QDir(locations.reportsFolder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray const record = QByteArray::fromBase64(file.readAll());
        if (record.contains("PCSpecs"))
        {
            EXPECT_TRUE(record.contains("\"OSX Version\":[\"6.1.0\\n\"]")) << record.toStdString();
        }
    }
    // The real machine's facts, for the keys this machine can give.
    QDir(locations.reportsFolder).removeRecursively();
    // The first call stored its date, and with that in place the second description would not be
    // due.
    QSettings().remove("FilterDialog/LastTimeMachineSpecsSent");
    Analytics real(locations);
    ASSERT_TRUE(SendMachineDescription(real, ThisMachine(), now));
    QStringList const keys = Keys(DescriptionReport());
    // CPU, GPU and the screens are not asked for, as the machine running the test may not be able
    // to supply them.
    for (char const* key : {"OS", "OSX Version", "RAM", "NumberOfCores", "Locale", "SpecVersion"})
        EXPECT_TRUE(keys.contains(key)) << key;
    EXPECT_EQ(Values(DescriptionReport(), "PCSpecs", "NumberOfCores"),
              QStringList{QString::number(QThread::idealThreadCount())});
}

// Memory blocks count as soon as one is online, which is why the first two rows carry a misleading
// 1 kB in meminfo. With no block online, or none listed, meminfo is used. Fractions are dropped:
// 16318480 kB divided by 1048576 is about 15.56 and gives 15.
TEST_F(MachineDescriptionTest, MemoryIsCountedInWholeUnitsOfTwoToTheThirty)
{
    struct Row
    {
        char const* name;
        QByteArray blockSize; // empty: no memory blocks in /sys
        int online;
        QByteArray meminfo;
        char const* ram; // nullptr: no entry
    } const rows[] = {
        {"16 GiB of blocks", "8000000", 128, "MemTotal: 1 kB\n", "16"},           // 17179869184 bytes
        {"12 GiB of blocks", "40000000", 12, "MemTotal: 1 kB\n", "12"},           // 12884901888 bytes
        {"8 GiB in meminfo", "", 0, "MemTotal:  8388608 kB\n", "8"},              // 8589934592 bytes
        {"just under 16 GiB in meminfo", "", 0, "MemTotal: 16318480 kB\n", "15"}, // the fraction dropped
        {"no block online", "8000000", 0, "MemTotal: 12582912 kB\n", "12"},
        {"nothing readable", "", 0, "", nullptr},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Blocks left over from the row before would otherwise hide this row's meminfo.
        QDir(facts.root + "/sys").removeRecursively();
        // Two more blocks are added offline: in the row with 12 blocks of 1 GiB, counting them
        // would give 14.
        if (!row.blockSize.isEmpty())
            WriteMemoryBlocks(row.blockSize, row.online, 2);
        WriteFact("proc/meminfo", row.meminfo);
        QDir(locations.reportsFolder).removeRecursively();
        QSettings().remove("FilterDialog/LastTimeMachineSpecsSent");
        Analytics analytics(locations);
        ASSERT_TRUE(SendMachineDescription(analytics, facts, QDateTime::currentDateTime()));
        if (row.ram)
        {
            EXPECT_EQ(Values(DescriptionReport(), "PCSpecs", "RAM"), QStringList{row.ram});
        }
        else
        {
            EXPECT_FALSE(Keys(DescriptionReport()).contains("RAM"));
        }
    }
}

TEST_F(MachineDescriptionTest, MissingFactsAreLeftOutAndTheRestIsSent)
{
    // Takes away the facts read from files; those supplied by functions still answer, so only CPU,
    // RAM and, through the changed lspci text, GPU are missing.
    QDir(facts.root).removeRecursively();
    lspci = "00:00.0 Host bridge: Intel Corporation Host Bridge\n";
    facts.kernelRelease = [] { return QStringLiteral("6"); };
    Analytics analytics(locations);
    ASSERT_TRUE(SendMachineDescription(analytics, facts, QDateTime::currentDateTime()));
    QJsonObject const entries = DescriptionReport();
    EXPECT_EQ(Keys(entries),
              (QStringList{"Locale", "NumberOfCores", "NumberOfScreens", "OS", "OSX Version", "ScreenScale_0",
                           "ScreenScale_1", "Screen_0", "Screen_1", "SpecVersion"}));
    // A release with a single number is filled up with zeros to three.
    EXPECT_EQ(Values(entries, "PCSpecs", "OSX Version"), QStringList{"6.0.0\n"});

    // A line longer than 1023 bytes is cut there, line feed included.
    WriteFact("proc/cpuinfo", "model name\t: " + QByteArray(2000, 'x') + "\n");
    QDir(locations.reportsFolder).removeRecursively();
    QSettings().remove("FilterDialog/LastTimeMachineSpecsSent");
    Analytics again(locations);
    ASSERT_TRUE(SendMachineDescription(again, facts, QDateTime::currentDateTime()));
    // The limit applies to the value without its label: 1022 letters and the line feed make 1023
    // bytes.
    EXPECT_EQ(Values(DescriptionReport(), "PCSpecs", "CPU"), QStringList{QString(1022, 'x') + "\n"});
}

// Exactly six months is not yet due, one minute more is. A stored version below 1, or none, makes
// the description due whatever the date.
TEST_F(MachineDescriptionTest, DueTwiceAYearOrForAnOlderVersion)
{
    // A fixed moment keeps the month arithmetic repeatable: six months back is 18 June 2026 at
    // 10:00.
    QDateTime const now(QDate(2026, 12, 18), QTime(10, 0));
    struct Row
    {
        char const* name;
        QVariant lastSent; // invalid: never sent
        QVariant version;  // invalid: absent
        bool due;
    } const rows[] = {
        {"never sent", QVariant(), QVariant(), true},
        {"five months ago, version 1", now.addMonths(-5), 1, false},
        {"six months ago to the minute", now.addMonths(-6), 1, false},
        {"six months and a minute ago", now.addMonths(-6).addSecs(-60), 1, true},
        {"seven months ago", now.addMonths(-7), 1, true},
        {"five months ago, version 0", now.addMonths(-5), 0, true},
        {"five months ago, no version stored", now.addMonths(-5), QVariant(), true},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Removes the date and version that the row before may have stored.
        testapp::ClearSettings();
        QSettings settings;
        if (row.lastSent.isValid())
            settings.setValue("FilterDialog/LastTimeMachineSpecsSent", row.lastSent);
        if (row.version.isValid())
            settings.setValue("FilterDialog/MachineSpecVersion", row.version);
        settings.sync();
        QDir(locations.reportsFolder).removeRecursively();

        // The date and version are stored before any fact is gathered.
        QVariant storedWhenGathering;
        MachineFacts watched = facts;
        watched.cores = [&]
        {
            storedWhenGathering = QSettings().value("FilterDialog/LastTimeMachineSpecsSent");
            return 4;
        };
        Analytics analytics(locations);
        analytics.LogEvent("Session", "Version", "4.0.0");
        EXPECT_EQ(SendMachineDescription(analytics, watched, now), row.due);
        if (row.due)
        {
            EXPECT_EQ(storedWhenGathering.toDateTime(), now);
            EXPECT_EQ(QSettings().value("FilterDialog/MachineSpecVersion").toInt(), 1);
            // One report for the fact logged above and one for the description.
            EXPECT_EQ(Reports().size(), 2);
        }
        else
        {
            // When nothing is due, the fact logged above is not written out either; it stays with
            // the collector.
            EXPECT_TRUE(Reports().isEmpty());
            EXPECT_EQ(QSettings().value("FilterDialog/LastTimeMachineSpecsSent").toDateTime(), row.lastSent);
            // Still unset, so the core count was never asked for.
            EXPECT_FALSE(storedWhenGathering.isValid());
        }
    }

    // Without a client identifier nothing is written, but the date is stored all the same.
    testapp::ClearSettings();
    QDir(locations.reportsFolder).removeRecursively();
    QFile::remove(locations.clientIdFile);
    Analytics noId(locations);
    // The result tells that a description was due, not that a report reached the disk.
    EXPECT_TRUE(SendMachineDescription(noId, facts, now));
    EXPECT_TRUE(Reports().isEmpty());
    EXPECT_EQ(QSettings().value("FilterDialog/LastTimeMachineSpecsSent").toDateTime(), now);
}

} // namespace
