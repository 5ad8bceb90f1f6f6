/*
 * Builds a real StandaloneHostApplication from made-up command lines and checks its start, its
 * event loop and its teardown. The fixture supplies the services: a recording adapter, fake
 * windows, and string lists in place of the message box and the console. What the application asks
 * for, and the order in which it destroys things, can then be read back from the fixture.
 * Environment variables, settings and the window factory have to be in place before the
 * application is constructed, while the window itself appears only once the event loop runs. Most
 * tests therefore prepare, construct, spin the loop for a while and then compare.
 */
#include "app/application/MainWindowInterface.h"
#include "app/application/StandaloneHostApplication.h"
#include "app/host/StandaloneHostAdapter.h"
#include "platform/memory/AllocatorTuning.h"
#include "platform/process/ProcessorCount.h"
#include "render/application/PreferenceKeys.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/CommandLine.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

/// The window as the application sees it, with what it was asked written down.
class FakeWindow : public QWidget, public MainWindowInterface
{
    Q_OBJECT

public:
    // The log may be null, in which case the destruction goes unrecorded. Otherwise it has to
    // outlive the window, which the fixture's member does because the application is a local of
    // the test body.
    explicit FakeWindow(QStringList* log) : log_(log) {}
    ~FakeWindow() override
    {
        if (log_)
            log_->append(QStringLiteral("window"));
    }
    QWidget* Widget() override { return this; }
    void InitializeUI() override { ++initialized; }
    bool IsBusy() const override { return busy; }
    void SetBusy(bool value) override { busy = value; }
    int CloseResult() const override { return closeResult; }
    void showFileOpen() override
    {
        ++fileOpens;
        // Keeps the busy flag as it was during the call, because it is expected to be false again
        // by the time a test can look.
        busyDuringOpen = busy;
    }

    int initialized = 0;
    bool busy = false;
    // What the application reads as the outcome of the window: the closing test expects 1 to end
    // as canceled and 0 as accepted.
    int closeResult = 1;
    int fileOpens = 0;
    bool busyDuringOpen = false;

signals:
    // The fake never emits this by itself; the closing test raises it by hand to choose the
    // moment.
    void mainWindowClosed();

private:
    QStringList* log_;
};

/// A standalone adapter that notes its destruction and whether the facade was already gone.
class RecordingAdapter : public StandaloneHostAdapter
{
public:
    RecordingAdapter(Services services, QStringList* log)
        : StandaloneHostAdapter(std::move(services)), log_(log)
    {
    }
    ~RecordingAdapter() override
    {
        // This body runs before the base class destructor, so the facade pointer is read while the
        // adapter is still whole. Any entry other than plain "adapter" means that the order of
        // teardown has changed.
        log_->append(GeneralFilterInstance ? QStringLiteral("adapter (facade alive)")
                                           : QStringLiteral("adapter"));
    }

private:
    QStringList* log_;
};

class ApplicationTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite. The platform name must be set before any
    // application object exists, since Qt picks its platform plug-in during construction. The
    // folder is static so that the path in XDG_DATA_HOME stays valid for all tests, not just the
    // first.
    static void SetUpTestSuite()
    {
        static QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        apptest::RedirectSettings();
    }
    void TearDown() override
    {
        // The factory captures the fixture, so it must not stay registered after the fixture is
        // gone. Tests that expect no window library rely on this reset too.
        SetMainWindowFactory(nullptr);
        // The variable names a temporary folder of the finished test, which the next application
        // must not pick up.
        qunsetenv("BRUSHFOLD_APP_DATA");
    }

    // The callbacks write into the fixture's lists through the captured pointer, so the services
    // are usable only as long as the test runs. Each call returns a separate object that a test
    // can alter before handing it over.
    StandaloneHostApplication::Services Services()
    {
        StandaloneHostApplication::Services services;
        services.makeStandaloneAdapter =
            [this](std::function<void(QString const&)> const& warn) -> IHostAdapter*
        {
            // Starts from the real adapter services and replaces just the warning route, so that
            // warnings of the adapter go through the function the application passes in.
            StandaloneHostAdapter::Services adapterServices = StandaloneHostAdapter::DefaultServices();
            adapterServices.showWarning = warn;
            // Ownership goes to the application; the teardown test relies on its destroying the
            // adapter.
            return new RecordingAdapter(adapterServices, &log);
        };
        services.criticalBox = [this](QString const& text) { boxes << text; };
        services.console = [this](QString const& text) { console << text; };
        return services;
    }
    void RegisterFakeWindows()
    {
        SetMainWindowFactory(
            [this](QWidget*, int) -> std::shared_ptr<MainWindowInterface>
            {
                auto window = std::make_shared<FakeWindow>(&log);
                // Keeps a plain pointer beside the shared one the application receives, so an
                // entry dangles once the application lets its window go. Tests that build a second
                // application clear the list first, which makes index 0 the new window.
                windows.append(window.get());
                return window;
            });
    }
    /// Runs the event loop for a while.
    static void Spin(QCoreApplication& app, int ms)
    {
        // The timer only ends the loop. Work due later than this stays pending and can still run
        // in a later loop of the same application.
        QTimer::singleShot(ms, &app, [] { QCoreApplication::exit(0); });
        app.exec();
    }

    QStringList log;
    QStringList boxes;
    QStringList console;
    QList<FakeWindow*> windows;
};

TEST_F(ApplicationTest, StartUpNamesPathsAndStyleSheet)
{
    QTemporaryDir data;
    ASSERT_TRUE(QDir(data.path()).mkpath("styles"));
    {
        QFile style(data.path() + "/styles/gray.txt");
        ASSERT_TRUE(style.open(QIODevice::WriteOnly));
        style.write("QWidget { color: #808080; }\n");
    }
    qputenv("BRUSHFOLD_APP_DATA", data.path().toLocal8Bit());
    {
        // The settings object lives in its own block because its destructor writes the values out,
        // and the application has to find them when it is constructed below.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, GetCompanyName(),
                           GetProductIdentifier());
        settings.beginGroup(preferences::kFilterDialog);
        settings.setValue(preferences::kEnableHighDpi, 0);
    }
    testapp::CommandLine args({"-no-ui"});
    StandaloneHostApplication app(args.argc, args.argv(), Services());
    EXPECT_EQ(QCoreApplication::organizationName(), GetCompanyName());
    EXPECT_EQ(QCoreApplication::applicationName(), "brushfold4");
    // The font rule is added straight after the file's text, whose own line break is kept.
    EXPECT_EQ(app.styleSheet(), "QWidget { color: #808080; }\n* { font-family: Lucida Grande; } ");
    EXPECT_EQ(QDir::searchPaths("AppData"), QStringList{data.path()});

    // The executable's folder first, the toolkit's own plug-ins still found.
    QStringList const paths = QCoreApplication::libraryPaths();
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), QCoreApplication::applicationDirPath());
    QString const qtPlugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    // The toolkit's plug-in folder is compiled in and may not exist on the machine running the
    // test, so it is expected in the list only if it is there.
    if (QDir(qtPlugins).exists())
    {
        EXPECT_TRUE(paths.contains(qtPlugins));
    }

    EXPECT_FALSE(app.IsHighDpiEnabled());
    float ratio = 0;
    // Calls by name to prove that the method is reachable through the meta-object. The direct
    // connection runs it before invokeMethod returns, so the ratio is filled in for the next
    // check; a wrong name or return type makes the call fail.
    ASSERT_TRUE(QMetaObject::invokeMethod(&app, "GetDevicePixelRatio", Qt::DirectConnection,
                                          Q_RETURN_ARG(float, ratio)));
    EXPECT_EQ(ratio, 1.0f);
    // With high DPI switched off the ratio is 1, so 17 stays 17.
    EXPECT_EQ(app.ScaleToPlatform(17), 17);
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, GetCompanyName(),
                           GetProductIdentifier());
        // Removing a group's name also drops the keys below it. Stored settings outlive the
        // fixture and would otherwise reach later tests.
        settings.remove(QStringLiteral("FilterDialog"));
    }
}

TEST_F(ApplicationTest, WithoutAStyleFileTheStyleSheetStaysUnset)
{
    QTemporaryDir empty;
    qputenv("BRUSHFOLD_APP_DATA", empty.path().toLocal8Bit());
    testapp::CommandLine args({"-no-ui"});
    StandaloneHostApplication app(args.argc, args.argv(), Services());
    // The sheet a run had stays when no style file can be read.
    app.setStyleSheet("QLabel { color: red; }");
    // Runs the style step a second time by hand, now with a sheet already set, to see that an
    // unreadable file does not clear it.
    app.initApplicationStyle();
    EXPECT_EQ(app.styleSheet(), "QLabel { color: red; }");
    app.setStyleSheet(QString());
    // No separator is put between the text and the font rule: "a{}" is followed directly by the
    // asterisk.
    EXPECT_EQ(BaseGraphicsApplication::StyleSheetFromText("a{}"), "a{}* { font-family: Lucida Grande; } ");
}

TEST_F(ApplicationTest, TeardownDestroysTheFacadeThenTheAdapterThenTheWindow)
{
    // The inner block ends the application's life before the log is compared; the log itself
    // belongs to the fixture and survives.
    RegisterFakeWindows();
    {
        testapp::CommandLine args({});
        StandaloneHostApplication app(args.argc, args.argv(), Services());
        Spin(app, 50);
        ASSERT_EQ(windows.size(), 1);
        EXPECT_EQ(windows[0]->initialized, 1);
        EXPECT_TRUE(windows[0]->isVisible());
        EXPECT_EQ(app.GetMainWindow(), windows[0]);
        ASSERT_NE(GeneralFilterInstance, nullptr);
        // Nothing may be destroyed while the application runs, so the entries compared below can
        // come only from its teardown.
        EXPECT_TRUE(log.isEmpty());
    }
    // The plain "adapter" entry shows that the facade pointer was already null when the adapter
    // went, and its place in the list that the window went last.
    EXPECT_EQ(log, (QStringList{"adapter", "window"}));
    EXPECT_EQ(GeneralFilterInstance, nullptr);
}

TEST_F(ApplicationTest, ClosingWindowRetriesUntilHiddenAndSignalsOnce)
{
    RegisterFakeWindows();
    // A result of 1 has to give one canceled signal and no accepted one, a result of 0 the
    // reverse.
    for (int closeResult : {1, 0})
    {
        SCOPED_TRACE(closeResult);
        windows.clear();
        testapp::CommandLine args({});
        StandaloneHostApplication app(args.argc, args.argv(), Services());
        Spin(app, 30);
        ASSERT_EQ(windows.size(), 1);
        FakeWindow* window = windows[0];
        window->closeResult = closeResult;
        // Both spies must exist before the window's signal is raised, since they count only what
        // is emitted after their creation.
        QSignalSpy canceled(&app, &StandaloneHostApplication::filterDialogCanceled);
        QSignalSpy accepted(&app, &StandaloneHostApplication::filterDialogAccepted);
        // The signal arrives while the window is still visible; it is hidden 40 ms later.
        emit window->mainWindowClosed();
        QTimer::singleShot(40, window, [window] { window->hide(); });
        // Quitting is what the cancel path does; keep the loop for the accept path too.
        QTimer::singleShot(200, &app, [] { QCoreApplication::exit(0); });
        app.exec();
        // An exact count also catches a signal repeated by each retry.
        EXPECT_EQ(canceled.count(), closeResult != 0 ? 1 : 0);
        EXPECT_EQ(accepted.count(), closeResult != 0 ? 0 : 1);
        // The application has let go of its window here, so the local pointer must not be used any
        // more.
        EXPECT_EQ(app.GetMainWindow(), nullptr);
        // Closing without any image left nothing unsaved, so the quit path records the run as OK.
        EXPECT_TRUE(app.Accepted());
        EXPECT_FALSE(app.Canceled());
    }
}

TEST_F(ApplicationTest, OpenFilesDialogOnlyForAWindowWithoutImages)
{
    RegisterFakeWindows();
    {
        testapp::CommandLine args({});
        StandaloneHostApplication app(args.argc, args.argv(), Services());
        Spin(app, 700);
        ASSERT_EQ(windows.size(), 1);
        // After 700 ms the window is up but the dialog must not have come yet, which shows that it
        // is delayed.
        EXPECT_EQ(windows[0]->fileOpens, 0);
        // The dialog's delay counts from the window's start, which a loaded machine (or the
        // sanitizer build) makes late: wait for it rather than for a fixed time.
        EXPECT_TRUE(QTest::qWaitFor([this] { return windows[0]->fileOpens == 1; }, 10000));
        EXPECT_EQ(windows[0]->fileOpens, 1);
        // The window is marked busy for the duration of the call and released afterwards.
        EXPECT_TRUE(windows[0]->busyDuringOpen);
        EXPECT_FALSE(windows[0]->busy);
    }
    windows.clear();
    QTemporaryDir folder;
    QString const picture = folder.path() + "/one.jpg";
    apptest::WritePicture(picture, 8, 8, 8, true);
    testapp::CommandLine args({picture});
    StandaloneHostApplication app(args.argc, args.argv(), Services());
    // Longer than the 700 ms above, to give a dialog that should not come the time to show itself.
    Spin(app, 1300);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->fileOpens, 0);
}

TEST_F(ApplicationTest, OpenFilesDialogWaitsUntilAnOpenBoxIsClosed)
{
    RegisterFakeWindows();
    testapp::CommandLine args({});
    StandaloneHostApplication app(args.argc, args.argv(), Services());
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Brushfold"), QStringLiteral("Unable to load"));
    box.setWindowModality(Qt::ApplicationModal);
    // show() returns at once, unlike exec(), so the test keeps control while the modal box is
    // open.
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000));
    // Past the moment the dialog would come up without the box.
    Spin(app, 1500);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->fileOpens, 0);
    box.close();
    // The dialog is put off, not dropped: closing the box is enough to bring it up. The wait runs
    // the event loop, without which nothing could happen.
    EXPECT_TRUE(QTest::qWaitFor([this] { return windows[0]->fileOpens == 1; }, 10000));
}

TEST_F(ApplicationTest, EveryModeTunesTheAllocatorAndThreadsOnceBeforeItsStart)
{
    auto const tune = StandaloneHostApplication::DefaultServices().tuneAllocator;
    // target() gives a pointer only if the stored callable has exactly this type. A lambda around
    // the function would give null here, and the next line would dereference it.
    ASSERT_NE(tune.target<void (*)()>(), nullptr);
    EXPECT_EQ(*tune.target<void (*)()>(), &platform::KeepFreedLargeBlocks);
    auto const fit = StandaloneHostApplication::DefaultServices().fitThreads;
    ASSERT_NE(fit.target<void (*)()>(), nullptr);
    EXPECT_EQ(*fit.target<void (*)()>(), &platform::FitThreadPoolToUsableProcessors);
    std::vector<QStringList> const commandLines = {
        {},                                                     // the window
        {"-no-ui", "-s:Factory|Default|Factory Default"},       // a render without a window
        {"-server:allocator-test", "-clientpid:1"},             // the render server
        {"-no-ui", "-s:Factory|A|B", "-s:Factory|C|D", "-f:x"}, // a refused command line
    };
    for (QStringList const& commandLine : commandLines)
    {
        SCOPED_TRACE(commandLine.join(' ').toStdString());
        int calls = 0;
        int fits = 0;
        StandaloneHostApplication::Services services = Services();
        services.tuneAllocator = [&calls] { ++calls; };
        services.fitThreads = [&fits] { ++fits; };
        testapp::CommandLine args(commandLine);
        StandaloneHostApplication app(args.argc, args.argv(), services);
        // The mode's start waits for the event loop: by then the allocator and the thread pool
        // are set up.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(fits, 1);
    }
}

TEST_F(ApplicationTest, WindowStartWithoutWindowLibraryEndsWithStatusOne)
{
    testapp::CommandLine args({});
    StandaloneHostApplication app(args.argc, args.argv(), Services());
    // A loop that never ends by itself would block the whole run. The status 99 differs from the
    // expected one, so such a hang shows up as a failed comparison.
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(app.exec(), 1);
    // The status is also kept in the object, where it can be read after the loop has returned.
    EXPECT_EQ(app.ExitStatus(), 1);
    ASSERT_EQ(console.size(), 1);
    EXPECT_TRUE(console[0].contains("no main window"));
}

TEST_F(ApplicationTest, RejectedFilesAreNamedOnTheConsoleOfARunWithoutWindow)
{
    QTemporaryDir folder;
    QString const png = folder.path() + "/picture.png";
    {
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    }
    testapp::CommandLine args({"-no-ui", "-s:Factory|Default|Factory Default", png});
    StandaloneHostApplication app(args.argc, args.argv(), Services());
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(99); });
    // Status 2 sets refused arguments apart from the 1 of a start without a main window.
    EXPECT_EQ(app.exec(), 2);
    // The offscreen platform shows no box that nobody could close.
    EXPECT_TRUE(boxes.isEmpty());
    // One entry names the rejected file, the other the formats that are accepted.
    ASSERT_EQ(console.size(), 2);
    EXPECT_TRUE(console[0].contains("picture.png"));
    EXPECT_TRUE(console[1].contains("JPEG or TIFF"));
}

TEST_F(ApplicationTest, AnImageWithoutTheSavedMarkCountsAsUnsaved)
{
    QTemporaryDir folder;
    QStringList pictures;
    for (QString name : {"a.jpg", "b.jpg"})
    {
        pictures << folder.path() + "/" + name;
        apptest::WritePicture(pictures.last(), 8, 8, 8, true);
    }
    // "-no-ui" without a setting idles with the files added.
    testapp::CommandLine args(QStringList{"-no-ui"} + pictures);
    StandaloneHostApplication app(args.argc, args.argv(), Services());
    Spin(app, 30);
    IHostAdapter* adapter = app.HostAdapter();
    ASSERT_NE(adapter, nullptr);
    QList<int> const ids = adapter->GetImageIDs();
    ASSERT_EQ(ids.size(), 2);
    // One image without the mark is enough for a yes. The steps below go from no image marked
    // (true) to one of two (true), both (false), and one mark taken back (true).
    EXPECT_TRUE(AnyImageHasUnsavedChanges(GeneralFilterInstance));
    ParameterMap saved;
    SetParameter(saved, ParamId::FUsC, false);
    adapter->SetImageParameters(ids[0], saved);
    EXPECT_TRUE(AnyImageHasUnsavedChanges(GeneralFilterInstance));
    adapter->SetImageParameters(ids[1], saved);
    EXPECT_FALSE(AnyImageHasUnsavedChanges(GeneralFilterInstance));
    // The mark counts as saved when it is false; writing 1 under the same id turns the second
    // image back into an unsaved one.
    SetParameter(saved, ParamId::FUsC, 1);
    adapter->SetImageParameters(ids[1], saved);
    EXPECT_TRUE(AnyImageHasUnsavedChanges(GeneralFilterInstance));
    // Without a facade there are no images, so the answer is no rather than a crash.
    EXPECT_FALSE(AnyImageHasUnsavedChanges(nullptr));
}

} // namespace

#include "application_test.moc"
