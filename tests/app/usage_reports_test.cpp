// The usage reports end to end: a window start of the program, with the user's consent stored and
// a report waiting from an earlier run, posts that report to the service of the settings (the
// test server). A process of its own, since the program has one report collector per process.
#include "app/application/MainWindowInterface.h"
#include "app/application/StandaloneHostApplication.h"
#include "render/application/PreferenceKeys.h"
#include "render/product/ProductIdentity.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/HttpTestServer.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace
{

/// The window as the application sees it; it has nothing to show here.
class QuietWindow : public QWidget, public MainWindowInterface
{
    Q_OBJECT

public:
    QWidget* Widget() override { return this; }
    void InitializeUI() override {}
    bool IsBusy() const override { return false; }
    void SetBusy(bool) override {}
    int CloseResult() const override { return 1; }
    void showFileOpen() override {}

signals:
    void mainWindowClosed();
};

TEST(UsageReports, AWindowStartWithConsentPostsTheWaitingReport)
{
    QTemporaryDir home;
    QTemporaryDir programData;
    ASSERT_TRUE(home.isValid() && programData.isValid());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    qputenv("BRUSHFOLD_APP_DATA", programData.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    apptest::RedirectSettings();

    // What the installer and an earlier run left: the client identifier and one report.
    ASSERT_TRUE(QDir().mkpath(programData.filePath(GetCompanyName())));
    {
        QFile id(programData.filePath(GetCompanyName() + "/EntityResolver.guid"));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly));
        id.write("{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}\n");
    }
    QString const reports = home.filePath(GetCompanyName() + "/" + GetProductFullName() + "/reports");
    ASSERT_TRUE(QDir().mkpath(reports));
    QByteArray const waiting = QByteArray("{\"Session\":{}}").toBase64();
    {
        QFile report(reports + "/1234.txt");
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write(waiting);
    }

    SetMainWindowFactory([](QWidget*, int) { return std::make_shared<QuietWindow>(); });
    char name[] = "brushfold4-test";
    char* argv[] = {name, nullptr};
    int argc = 1;
    StandaloneHostApplication::Services services = StandaloneHostApplication::DefaultServices();
    services.criticalBox = [](QString const& text) { ADD_FAILURE() << text.toStdString(); };
    services.console = [](QString const&) {};
    StandaloneHostApplication app(argc, argv, services);

    // Made once the application exists, in its event loop; the settings are the program's own.
    testhttp::Server server;
    ASSERT_TRUE(server.IsListening());
    server.SetResponder([](testhttp::Request const&) { return testhttp::Answer::Ok("ok"); });
    {
        QSettings settings;
        settings.setValue(QStringLiteral("FilterDialog/") + preferences::kAnalyticsEnabled, true);
        // Whichever of the two the build's text picks.
        settings.setValue("UsageReports/UsageReportEndpoint", server.BaseAddress());
        settings.setValue("UsageReports/UsageReportTestEndpoint", server.BaseAddress());
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(reports + "/1234.txt"); }, 60000));
    QList<testhttp::Request> posts;
    for (testhttp::Request const& r : server.Requests())
    {
        if (r.method == "POST")
            posts << r;
    }
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].path, "/api/json");
    EXPECT_EQ(posts[0].Header("Content-Type"), "text/plain");
    EXPECT_EQ(posts[0].body, waiting);
    EXPECT_EQ(server.Requests().first().method, "GET"); // the probe came first
    SetMainWindowFactory(nullptr);
}

} // namespace

#include "usage_reports_test.moc"
