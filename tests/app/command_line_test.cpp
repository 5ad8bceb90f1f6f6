/*
 * Checks how start arguments, folders, a handed-over file list and opened files become a request
 * or calls to the adapter, and how the launching process decides the host's kind and name.
 * CommandLineTest builds a fresh tree of empty files for each test, and HandOverTest adds a file
 * list in a folder of its own on top of it. Parsing cases are table rows that run through
 * ProcessArguments with a new request each time. The LaunchingHost tests need no files: they pass
 * plain ids and paths, or a probe made of lambdas.
 */
#include "app/commandline/CommandLine.h"
#include "app/host/LaunchingHost.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testapp::EnsureApplication();
        ASSERT_TRUE(root.isValid());
        // The files stay empty, so the tests tell formats apart by suffix alone. Mixed case is
        // there on purpose, and doc.png and notes.txt are the ones to be refused.
        for (char const* name : {"photo.jpg", "PIC.JPG", "doc.png", "other.tif", "dir/a.jpg", "dir/b.TIF",
                                 "dir/sub/c.JPEG", "dir/notes.txt"})
            Touch(name);
    }

    void Touch(QString const& name)
    {
        QString const path = root.filePath(name);
        // Opening a file does not create its folders, so they are made first; for a name without a
        // folder this is the root, which already exists.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString P(QString const& name) const { return root.filePath(name); }

    QTemporaryDir root;
};

TEST_F(CommandLineTest, ArgumentListsGiveFilesSettingsFlagsAndResult)
{
    QString const rejectedText = "Cannot process these files, they are in the wrong file format:\n\n";
    // The fields after the arguments are the expected outcome. An empty message means that none
    // may be reported, not that an empty one is.
    struct Row
    {
        char const* name;
        QStringList arguments;
        QStringList files;
        QStringList settings;
        bool showUI;
        bool serverMode;
        QString sessionId;
        int clientPid;
        bool result;
        QString message;
    };
    // Several settings need as many files: three with three pass, two with one are refused, while
    // a single setting goes with any number. A refused row still lists the files and settings
    // gathered up to then. An unsupported file is reported in either case, but refuses the start
    // only if no usable file is left beside it. Numbers and session ids must be complete, so "12x"
    // and an empty session are refused and leave their fields at the defaults.
    Row const rows[] = {
        {"render without a window",
         {"-no-ui", "-s:Factory|Portraits|Soft", P("photo.jpg")},
         {P("photo.jpg")},
         {"Factory|Portraits|Soft"},
         false,
         false,
         "",
         0,
         true,
         ""},
        {"-no-ui is a prefix test", {"-no-uiextra"}, {}, {}, false, false, "", 0, true, ""},
        {"-F: is no option", {"-F:" + P("photo.jpg")}, {}, {}, true, false, "", 0, false, ""},
        {"upper-case suffix", {P("PIC.JPG")}, {P("PIC.JPG")}, {}, true, false, "", 0, true, ""},
        {"only an unsupported file",
         {P("doc.png")},
         {},
         {},
         true,
         false,
         "",
         0,
         false,
         rejectedText + "doc.png\n"},
        {"unsupported beside supported",
         {P("doc.png"), P("photo.jpg"), P("dir/notes.txt")},
         {P("photo.jpg")},
         {},
         true,
         false,
         "",
         0,
         true,
         rejectedText + "doc.png\nnotes.txt\n"},
        {"three settings, three files",
         {"-s:a", "-s:b", "-s:c", P("photo.jpg"), P("PIC.JPG"), P("other.tif")},
         {P("photo.jpg"), P("PIC.JPG"), P("other.tif")},
         {"a", "b", "c"},
         true,
         false,
         "",
         0,
         true,
         ""},
        {"two settings, one file",
         {"-s:a", "-s:b", P("photo.jpg")},
         {P("photo.jpg")},
         {"a", "b"},
         true,
         false,
         "",
         0,
         false,
         ""},
        {"the count check comes before the message",
         {"-s:a", "-s:b", P("doc.png")},
         {},
         {"a", "b"},
         true,
         false,
         "",
         0,
         false,
         ""},
        {"one setting, any files",
         {"-s:a", P("photo.jpg"), P("PIC.JPG")},
         {P("photo.jpg"), P("PIC.JPG")},
         {"a"},
         true,
         false,
         "",
         0,
         true,
         ""},
        {"server", {"-server:8812", "-clientpid:4711"}, {}, {}, false, true, "8812", 4711, true, ""},
        {"empty session", {"-server:"}, {}, {}, true, false, "", 0, false, ""},
        {"non-numeric client", {"-clientpid:12x"}, {}, {}, true, false, "", 0, false, ""},
        {"-f: takes any path untested",
         {"-f:/no/such/file.png"},
         {"/no/such/file.png"},
         {},
         true,
         false,
         "",
         0,
         true,
         ""},
        {"a missing path refuses",
         {P("photo.jpg"), P("gone.jpg")},
         {P("photo.jpg")},
         {},
         true,
         false,
         "",
         0,
         false,
         ""},
        {"a folder stands for its JPEG files",
         {P("dir")},
         {QFileInfo(P("dir/a.jpg")).absoluteFilePath(), QFileInfo(P("dir/sub/c.JPEG")).absoluteFilePath()},
         {},
         true,
         false,
         "",
         0,
         true,
         ""},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The first entry takes the place of the program's name and is not treated as an argument.
        QStringList arguments{"brushfold"};
        arguments += row.arguments;
        CommandLineRequest request;
        QStringList messages;
        // The default context names no temporary folder, so no handed-over list can mix with the
        // files of a row.
        bool const result = ProcessArguments(arguments, HandOverContext(), request,
                                             [&](QString const& text) { messages << text; });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(request.files, row.files);
        EXPECT_EQ(request.settings, row.settings);
        EXPECT_EQ(request.showUI, row.showUI);
        EXPECT_EQ(request.serverMode, row.serverMode);
        EXPECT_EQ(request.sessionId, row.sessionId);
        EXPECT_EQ(request.clientPid, row.clientPid);
        // All rejected names of one command line come in a single message.
        EXPECT_EQ(messages, row.message.isEmpty() ? QStringList() : QStringList{row.message});
    }
}

TEST_F(CommandLineTest, AFolderScanTakesOnlyJpegFilesAndEndsInALoopOfLinks)
{
    QStringList files;
    AddFilesFromFolder(files, P("dir"));
    QStringList const expected{QFileInfo(P("dir/a.jpg")).absoluteFilePath(),
                               QFileInfo(P("dir/sub/c.JPEG")).absoluteFilePath()};
    EXPECT_EQ(files, expected);

    // sub/up leads back to dir, and dir/twin to sub: each folder is scanned once.
    ASSERT_TRUE(QFile::link(P("dir"), P("dir/sub/up")));
    ASSERT_TRUE(QFile::link(P("dir/sub"), P("dir/twin")));
    files.clear();
    AddFilesFromFolder(files, P("dir"));
    // The file c.JPEG can be reached through both dir/sub and dir/twin, so only the number of
    // files and the path of a.jpg are compared. Without a stop at folders already seen, the link
    // back to dir would lead round again.
    EXPECT_EQ(files.size(), 2);
    EXPECT_TRUE(files.contains(expected[0]));

    files.clear();
    // Neither a missing folder nor a plain file adds anything, not even the file itself. Both
    // calls share one list, so one check covers them.
    AddFilesFromFolder(files, P("no-such-folder"));
    AddFilesFromFolder(files, P("photo.jpg"));
    EXPECT_TRUE(files.isEmpty());
}

class HandOverTest : public CommandLineTest
{
protected:
    // The base class has to build the tree first. The folders are then set to mode 0700, because
    // the list is read only if nobody else can write to them, and the default mode depends on the
    // user's mask.
    void SetUp() override
    {
        CommandLineTest::SetUp();
        tmp = root.filePath("tmp");
        ASSERT_TRUE(QDir().mkpath(tmp + "/com.apple.Aperture"));
        ::chmod(QFile::encodeName(tmp).constData(), 0700);
        ::chmod(QFile::encodeName(root.path()).constData(), 0700);
        listPath = tmp + "/com.apple.Aperture/quillmoor_aperture.filelist";
        QFile list(listPath);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Text));
        list.write("/pictures/one.jpg\n/pictures/two words.tif\n");
        list.close();
        // Ages are counted from the time the file system reports. The tests pass a "now" relative
        // to it instead of waiting for seconds to go by.
        created = FileCreationTime(QFileInfo(listPath));
        ASSERT_TRUE(created.isValid());
    }

    QStringList ReadWith(QByteArray const& tmpDir, QDateTime const& now,
                         QStringList arguments = {"brushfold"})
    {
        CommandLineRequest request;
        // Success is expected even where the list is ignored: a stale or refused list yields no
        // files, but is no error.
        EXPECT_TRUE(ProcessArguments(arguments, HandOverContext{tmpDir, now}, request, nullptr));
        return request.files;
    }

    QString tmp;
    QString listPath;
    QDateTime created;
};

TEST_F(HandOverTest, AListAtMostNineSecondsOldIsReadWhenStartedWithoutArguments)
{
    // The separator at the end matters, since the rest of the path is appended directly to this
    // text.
    QByteArray const dir = QFile::encodeName(tmp + "/");
    EXPECT_EQ(HandOverListPath(dir), listPath);
    QStringList const listed{"/pictures/one.jpg", "/pictures/two words.tif"};
    EXPECT_EQ(ReadWith(dir, created.addSecs(9)), listed);
    // The distance counts in both directions: a list dated nine seconds ahead of the clock is
    // still read, while ten seconds behind it is too old.
    EXPECT_EQ(ReadWith(dir, created.addSecs(-9)), listed);
    EXPECT_TRUE(ReadWith(dir, created.addSecs(10)).isEmpty());
    // At three seconds the list is young enough, so the extra argument alone keeps it from being
    // read.
    EXPECT_TRUE(ReadWith(dir, created.addSecs(3), {"brushfold", "-no-ui"}).isEmpty());
    QFile::remove(listPath);
    EXPECT_TRUE(ReadWith(dir, created).isEmpty());
}

TEST_F(HandOverTest, AListIsIgnoredUnlessItsFoldersAreTheUsersAlone)
{
    QStringList const listed{"/pictures/one.jpg", "/pictures/two words.tif"};
    QByteArray const dir = QFile::encodeName(tmp + "/");
    // The untouched setup has to work first. Otherwise the empty results below could have some
    // other cause than the change each step makes.
    ASSERT_EQ(ReadWith(dir, created), listed);

    // Relative, unset, or not ending in a separator (the list then lies outside it).
    EXPECT_TRUE(ReadWith("tmp/", created).isEmpty());
    EXPECT_TRUE(ReadWith(QByteArray(), created).isEmpty());

    ::chmod(QFile::encodeName(tmp).constData(), 0777);
    EXPECT_TRUE(ReadWith(dir, created).isEmpty());
    ::chmod(QFile::encodeName(tmp).constData(), 0720);
    // Write permission for the group alone is enough to refuse the folder.
    EXPECT_TRUE(ReadWith(dir, created).isEmpty());
    ::chmod(QFile::encodeName(tmp).constData(), 0755);
    // Others may read the folder as long as they cannot write to it. Reading works again here,
    // which shows that the two refusals came from the mode bits.
    EXPECT_EQ(ReadWith(dir, created), listed);

    ::chmod(QFile::encodeName(tmp + "/com.apple.Aperture").constData(), 0777);
    // The inner folder is checked as well, not just the temporary folder around it.
    EXPECT_TRUE(ReadWith(dir, created).isEmpty());
    ::chmod(QFile::encodeName(tmp + "/com.apple.Aperture").constData(), 0700);

    // A link in place of the list could point at anybody's list.
    QString const elsewhere = root.filePath("elsewhere.filelist");
    ASSERT_TRUE(QFile::rename(listPath, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, listPath));
    // Uses the current time because the link has only just been made, so its age cannot be the
    // reason for the refusal.
    EXPECT_TRUE(ReadWith(dir, QDateTime::currentDateTime()).isEmpty());
}

class RecordingHost : public testhost::FakeHostAdapter
{
public:
    int kind = 1;
    QList<QStringList> added;
    int GetHostKind() override { return kind; }
    // Adds one entry per call, even for an empty list, so that a call without files can be told
    // from no call.
    void AddFiles(QStringList const& paths) override { added << paths; }
};

TEST_F(CommandLineTest, OpenedFilesReachTheAdapterOnceTheModeHasStarted)
{
    QStringList messages;
    MessageSink const sink = [&](QString const& text) { messages << text; };
    // With no adapter yet there is nothing to add the file to, but the event still counts as
    // handled.
    EXPECT_EQ(TakeOpenedFile(P("photo.jpg"), nullptr, sink), FileOpenOutcome::Consumed);

    RecordingHost host;
    host.kind = 3;
    // Kind 3 gets nothing through AddFiles; the event is left to others.
    EXPECT_EQ(TakeOpenedFile(P("photo.jpg"), &host, sink), FileOpenOutcome::PassOn);
    EXPECT_TRUE(host.added.isEmpty());

    host.kind = 2;
    EXPECT_EQ(TakeOpenedFile(P("PIC.JPG"), &host, sink), FileOpenOutcome::Consumed);
    EXPECT_EQ(TakeOpenedFile(P("dir/sub"), &host, sink), FileOpenOutcome::Consumed);
    EXPECT_EQ(TakeOpenedFile(P("doc.png"), &host, sink), FileOpenOutcome::Consumed);
    // Three events, three calls: a folder arrives as its JPEG files, and the rejected picture
    // still leads to a call with an empty list.
    ASSERT_EQ(host.added.size(), 3);
    EXPECT_EQ(host.added[0], QStringList{P("PIC.JPG")});
    EXPECT_EQ(host.added[1], QStringList{QFileInfo(P("dir/sub/c.JPEG")).absoluteFilePath()});
    EXPECT_TRUE(host.added[2].isEmpty());
    EXPECT_EQ(messages, QStringList{"Cannot process this file, wrong file format:\n\ndoc.png"});
}

TEST(LaunchingHost, ParentRulesApplyInOrderAndLaterOnesWin)
{
    struct Row
    {
        char const* id;
        char const* path;
        int kind;
    } const rows[] = {
        {"com.adobe.Lightroom6", "/Users/a/Lightroom.app", 2},
        {"com.apple.Aperture", "/Volumes/x/Aperture.app", 2},
        {"org.example.viewer", "/Applications/Viewer.app", 2},
        {"org.example.viewer", "/applications/Viewer.app", 2},
        {"com.apple.dt.Xcode", "/Applications/Xcode.app", 1},
        {"com.apple.coreservices.uiagent", "/System/CoreServicesUIAgent.app", 2},
        {"org.example.shell", "/usr/local/shell.app", 1},
    };
    // Known ids give kind 2 wherever the program lies, as with Aperture on another volume. The
    // viewer gets it from its folder, whose name is compared without regard to case. Xcode lies in
    // the same folder and still ends as 1, because a later rule overrides the earlier match.
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(HostKindForParent({row.id, row.path, 7}, "/Applications"), row.kind);
    }
}

TEST(LaunchingHost, WithoutParentInformationKindAndNameStay)
{
    int kind = 1;
    QString name;
    // The system's own probe is expected to find no parent here, so both variables must keep the
    // values they came with.
    DetectLaunchingHost(SystemLaunchingHostProbe(), kind, name);
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(HostNameForProcess(1).isEmpty());

    LaunchingHostProbe probe;
    probe.parentProcess = [] {
        // The path "/x" lies outside the applications folder, so kind 2 can come only from the id.
        return std::optional<LaunchingProcessInfo>({"com.adobe.Lightroom6", "/x", 42});
    };
    // Answers for 42 alone, so the name proves that the parent's process number was passed on.
    probe.hostNameForProcess = [](int pid) { return pid == 42 ? QString("LR 6.10") : QString(); };
    probe.applicationsFolder = [] { return QString("/Applications"); };
    DetectLaunchingHost(probe, kind, name);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(name, "LR 6.10");
}

TEST(LaunchingHost, HostNamesShortenTheKnownHosts)
{
    struct Row
    {
        char const* id;
        char const* version;
        char const* name;
    } const rows[] = {
        {"com.adobe.Lightroom6", "6.10", "LR 6.10"},
        {"com.apple.Aperture", "3.6", "Aperture 3.6"},
        {"com.adobe.Photoshop", "21.0", "PS 21.0"},
        {"com.adobe.PhotoshopElements", "15.0", "PSE 15.0"},
        {"org.example.Editor", "2.1", "org.example.Editor 2.1"},
        {"com.adobe.Photoshop", "", ""},
        {"", "1.0", ""},
    };
    // PhotoshopElements begins with the whole id of Photoshop, so a test for the shorter id alone
    // would wrongly give "PS 15.0". An unknown id is used in full, and an empty id or version
    // leaves the name empty.
    for (Row const& row : rows)
        EXPECT_EQ(HostNameFromBundle(row.id, row.version), QString(row.name)) << row.id;
}

} // namespace
