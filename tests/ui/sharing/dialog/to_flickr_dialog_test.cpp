// The upload dialog against the service played by the scripted server on 127.0.0.1 (one answer per method, so
// that requests on separate connections may come in any order), the token in a credential store over an
// in-memory keeper, the boxes answered by a policy and recorded, the polling's delayed calls kept for the
// test to run, and the browser caught by a URL handler. The service's web site and authorization page are
// https addresses that nothing serves: only the handler ever sees them.

#include "platform/credentials/CredentialStore.h"
#include "render/application/Preferences.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "ui/sharing/dialog/ToFlickrDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Box = ToFlickrDialogServices::Box;
using platform::credentials::CredentialStore;
using platform::credentials::KeeperAnswer;
using platform::credentials::SecretKeeper;

inline QString const kWeb = QStringLiteral("https://flickr.example.test");
inline QString const kGroupId = QStringLiteral("99999@N01");

inline bool WaitFor(std::function<bool()> const& condition, int seconds = 60)
{
    QDeadlineTimer const deadline(seconds * 1000);
    while (!condition() && !deadline.hasExpired())
    {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

inline QByteArray Rsp(QByteArray const& inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">" + inner + "</rsp>";
}

inline QByteArray Fail(int code, QByteArray const& message)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\"><err code=\"" +
           QByteArray::number(code) + "\" msg=\"" + message + "\" /></rsp>";
}

/// Keeps the secrets in a map the test reads.
class MapKeeper : public SecretKeeper
{
public:
    explicit MapKeeper(std::map<std::string, std::string>& items) : items_(items) {}
    KeeperAnswer Store(std::string const& entry, std::string const& secret) override
    {
        items_[entry] = secret;
        return KeeperAnswer::Done;
    }
    KeeperAnswer Lookup(std::string const& entry, std::string& secret) override
    {
        auto const found = items_.find(entry);
        if (found == items_.end())
            return KeeperAnswer::NotFound;
        secret = found->second;
        return KeeperAnswer::Done;
    }
    KeeperAnswer Remove(std::string const& entry) override
    {
        items_.erase(entry);
        return KeeperAnswer::Done;
    }

private:
    std::map<std::string, std::string>& items_;
};

/// Receives what the dialog hands to the desktop's browser.
class BrowserCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(QUrl const& url) { opened.append(url); }
};

struct ShownBox
{
    Box box;
    QString title;
    QString text;
};

/// The method of a REST request (query or form) or "upload".
inline QString MethodOf(testhttp::Request const& request)
{
    if (request.path.startsWith(QLatin1String("/services/upload")))
        return QStringLiteral("upload");
    QString method = request.query.queryItemValue(QStringLiteral("method"), QUrl::FullyDecoded);
    if (method.isEmpty())
        method = request.Form().queryItemValue(QStringLiteral("method"), QUrl::FullyDecoded);
    return method;
}

/// A parameter of a REST request, from its query or its form.
inline QString Param(testhttp::Request const& request, QString const& name)
{
    if (request.query.hasQueryItem(name))
        return request.query.queryItemValue(name, QUrl::FullyDecoded);
    return request.Form().queryItemValue(name, QUrl::FullyDecoded);
}

class DialogHarness : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { apptest::EnsureWidgetsApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        store = std::make_unique<Preferences::ScopedStore>(folder.filePath(QStringLiteral("settings.ini")));
        ASSERT_TRUE(server.IsListening());
        Preferences settings;
        auto set = [&settings](char const* key, QString const& value) {
            settings.SetValue(preferences::Group::Top, QStringLiteral("Flickr/") + QLatin1String(key), value);
        };
        set("RestAddress", server.BaseAddress());
        set("UploadAddress", server.BaseAddress());
        set("UploadHost", QString());
        set("AuthorizationAddress", kWeb);
        set("WebAddress", kWeb);
        set("ApiKey", QStringLiteral("0123456789abcdef0123456789abcdef"));
        set("ApiSecret", QStringLiteral("a1b2c3d4e5f60718"));
        set("GroupId", kGroupId);
        credentials = std::make_unique<CredentialStore>(std::make_unique<MapKeeper>(keeper));
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        server.SetResponder([this](testhttp::Request const& request)
                            { return testhttp::Answer::Ok(answers.value(MethodOf(request), Rsp(""))); });
    }

    void TearDown() override
    {
        dialog.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    ToFlickrDialogServices Services()
    {
        ToFlickrDialogServices services;
        services.showBox = [this](Box box, QWidget*, QString const& title, QString const& text)
        {
            boxes.push_back({box, title, text});
            return answer(box);
        };
        services.callLater = [this](int milliseconds, QObject*, std::function<void()> call) {
            later.push_back({milliseconds, std::move(call)});
        };
        services.credentials = credentials.get();
        return services;
    }

    void Open(QList<int> const& ids = {})
    {
        dialog = std::make_unique<ToFlickrDialog>(nullptr, ids, Services());
        QObject::connect(dialog.get(), &QDialog::finished, [this](int result) { results.append(result); });
    }

    /// A stored token that the service accepts with write permission.
    void SignedInUser(QString const& name = QStringLiteral("painter"))
    {
        keeper[ToFlickrDialog::TokenEntry()] = "T-stored";
        Preferences().SetValue(preferences::Group::Top, QStringLiteral("Flickr/username"), name);
        answers[QStringLiteral("flickr.auth.checkToken")] = Rsp("<auth><perms>write</perms></auth>");
    }

    QStringList Methods() const
    {
        QStringList methods;
        for (testhttp::Request const& request : server.Requests())
            methods << MethodOf(request);
        return methods;
    }

    QList<testhttp::Request> RequestsOf(QString const& method) const
    {
        QList<testhttp::Request> found;
        for (testhttp::Request const& request : server.Requests())
            if (MethodOf(request) == method)
                found << request;
        return found;
    }

    QVariant Setting(char const* key) const
    {
        return Preferences().Value(preferences::Group::Top, QStringLiteral("Flickr/") + QLatin1String(key));
    }

    template <class T> T* Child(char const* name) const { return dialog->findChild<T*>(QLatin1String(name)); }

    QTemporaryDir folder;
    std::unique_ptr<Preferences::ScopedStore> store;
    testhttp::Server server;
    QMap<QString, QByteArray> answers;
    std::map<std::string, std::string> keeper;
    std::unique_ptr<CredentialStore> credentials;
    BrowserCatcher browser;
    std::vector<ShownBox> boxes;
    std::function<bool(Box)> answer = [](Box) { return true; };
    std::vector<std::pair<int, std::function<void()>>> later;
    QList<int> results;
    std::unique_ptr<ToFlickrDialog> dialog;
};

TEST_F(DialogHarness, WithoutATokenTheQuestionComesFirstAndCancelSendsNothing)
{
    answer = [](Box box) { return box != Box::AuthorizeQuestion; };
    Open();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].box, Box::AuthorizeQuestion);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Authorize for Flickr Access"));
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("You need to authorize this product on Flickr so it can upload your "
                             "photos.\nPress OK to launch the authorization or Cancel to go back."));
    ASSERT_TRUE(WaitFor([this] { return !results.isEmpty(); }));
    EXPECT_EQ(results, QList<int>{QDialog::Rejected});
    EXPECT_TRUE(server.Requests().isEmpty());

    // The options are stored all the same when the dialog goes.
    Child<QCheckBox>("publicBox")->setChecked(false);
    Child<QCheckBox>("familyBox")->setChecked(true);
    Child<QComboBox>("sizeBox")->setCurrentIndex(3);
    Child<QLineEdit>("tagsLine")->setText(QStringLiteral("sea sky"));
    Child<QComboBox>("photosetBox")->setEditText(QStringLiteral("Trips"));
    dialog.reset();
    EXPECT_EQ(Setting("Public").toBool(), false);
    EXPECT_EQ(Setting("Family").toBool(), true);
    EXPECT_EQ(Setting("Friends").toBool(), false);
    EXPECT_EQ(Setting("resizeIndex").toInt(), 3);
    EXPECT_EQ(Setting("tags").toString(), QStringLiteral("sea sky"));
    EXPECT_EQ(Setting("Photoset").toString(), QStringLiteral("Trips"));
    EXPECT_EQ(Setting("AddOurTag").toBool(), true);
    EXPECT_EQ(Setting("AddToOurGroup").toBool(), true);
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(DialogHarness, SignInThroughTheBrowserKeepsTheTokenInTheCredentialStoreOnly)
{
    answers[QStringLiteral("flickr.auth.getFrob")] = Rsp("<frob>F-123</frob>");
    answers[QStringLiteral("flickr.auth.getToken")] =
        Rsp("<auth><token>T-new-secret</token><perms>write</perms>"
            "<user nsid=\"1@N0\" username=\"painter\" fullname=\"A Painter\" /></auth>");
    answers[QStringLiteral("flickr.auth.checkToken")] = Rsp("<auth><perms>write</perms></auth>");
    Open();
    ASSERT_TRUE(WaitFor([this] { return server.Requests().size() >= 5; }));
    ASSERT_TRUE(WaitFor([this] { return Child<QPushButton>("uploadButton")->isEnabled(); }));

    QStringList methods = Methods();
    ASSERT_EQ(methods.size(), 5);
    EXPECT_EQ(methods.mid(0, 3),
              (QStringList{"flickr.auth.getFrob", "flickr.auth.getToken", "flickr.auth.checkToken"}));
    // The two lists go out together, in either order.
    methods = methods.mid(3);
    methods.sort();
    EXPECT_EQ(methods, (QStringList{"flickr.groups.pools.getGroups", "flickr.photosets.getList"}));

    // The browser got the authorization page with that frob, for writing, before the token call.
    ASSERT_EQ(browser.opened.size(), 1);
    QUrl const page = browser.opened[0];
    EXPECT_TRUE(page.toString().startsWith(kWeb + QStringLiteral("/services/auth/")));
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("frob")), QStringLiteral("F-123"));
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("perms")), QStringLiteral("write"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].box, Box::AuthorizedConfirm);
    EXPECT_EQ(boxes[1].text,
              QStringLiteral("Press Ok button when you have completed authorization through web browser"));
    EXPECT_EQ(Param(server.Requests()[1], QStringLiteral("frob")), QStringLiteral("F-123"));

    // The new token is checked and then signs the calls; it lives in the credential store alone.
    EXPECT_EQ(Param(server.Requests()[2], QStringLiteral("auth_token")), QStringLiteral("T-new-secret"));
    EXPECT_EQ(Param(server.Requests()[4], QStringLiteral("auth_token")), QStringLiteral("T-new-secret"));
    EXPECT_EQ(keeper[ToFlickrDialog::TokenEntry()], "T-new-secret");
    EXPECT_EQ(Setting("username").toString(), QStringLiteral("painter"));
    EXPECT_EQ(Child<QLabel>("userLabel")->text(), QStringLiteral("painter"));
    EXPECT_TRUE(Child<QPushButton>("uploadButton")->isDefault());
    EXPECT_FALSE(Child<QPushButton>("cancelButton")->isDefault());
    dialog.reset();
    QFile settingsFile(folder.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settingsFile.readAll().contains("T-new-secret"));
}

TEST_F(DialogHarness, ARefusedTokenAsksAgainAndYesAuthorizesAfresh)
{
    struct Case
    {
        char const* name;
        QByteArray reply;
        char const* message;
    };
    Case const cases[] = {
        {"read permission only", Rsp("<auth><perms>read</perms></auth>"), "Not authorized to write."},
        {"token no longer valid", Fail(98, "Invalid auth token"), "Invalid auth token"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        int const first = int(server.Requests().size());
        boxes.clear();
        SignedInUser();
        answers[QStringLiteral("flickr.auth.checkToken")] = c.reply;
        answers[QStringLiteral("flickr.auth.getFrob")] = Rsp("<frob>F-9</frob>");
        // No token call this time: the user has not finished in the browser.
        answer = [](Box box) { return box != Box::AuthorizedConfirm; };
        Open();
        ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= first + 2; }));
        ASSERT_TRUE(WaitFor([&] { return boxes.size() >= 2; }));
        EXPECT_EQ(MethodOf(server.Requests()[first]), QStringLiteral("flickr.auth.checkToken"));
        EXPECT_EQ(boxes[0].box, Box::AuthorizationRetry);
        EXPECT_EQ(boxes[0].text,
                  QStringLiteral("Failed to authenticate with Flickr.\n\n Message From Flickr: %1\n"
                                 "Do you want to try again?")
                      .arg(QLatin1String(c.message)));
        // Yes: token and user name are gone and a new authorization starts without a token.
        EXPECT_EQ(MethodOf(server.Requests()[first + 1]), QStringLiteral("flickr.auth.getFrob"));
        EXPECT_FALSE(server.Requests()[first + 1].query.hasQueryItem(QStringLiteral("auth_token")));
        EXPECT_EQ(keeper.count(ToFlickrDialog::TokenEntry()), 0u);
        EXPECT_FALSE(Preferences().Contains(preferences::Group::Top, QStringLiteral("Flickr/username")));
        EXPECT_FALSE(Child<QPushButton>("uploadButton")->isEnabled());
        dialog.reset();
    }
}

TEST_F(DialogHarness, ATokenLeftInTheSettingsMovesIntoTheCredentialStore)
{
    SignedInUser();
    keeper.clear();
    Preferences().SetValue(preferences::Group::Top, QStringLiteral("Flickr/token"),
                           QStringLiteral("T-legacy"));
    Open();
    EXPECT_EQ(keeper[ToFlickrDialog::TokenEntry()], "T-legacy");
    EXPECT_FALSE(Preferences().Contains(preferences::Group::Top, QStringLiteral("Flickr/token")));
    EXPECT_TRUE(boxes.empty()); // no authorization question: there is a token
    ASSERT_TRUE(WaitFor([this] { return !server.Requests().isEmpty(); }));
    EXPECT_EQ(Param(server.Requests()[0], QStringLiteral("auth_token")), QStringLiteral("T-legacy"));
}

TEST_F(DialogHarness, PhotoSetsArePairedLastFirstAndTheStoredTitleSelectsTheFirstMatch)
{
    // As the service writes them: a line break after each start tag.
    QByteArray const three = "<photosets><photoset id=\"11\">\n<title>Trips</title></photoset>"
                             "<photoset id=\"22\">\n<title>Cats</title></photoset>"
                             "<photoset id=\"33\">\n<title>Trips</title></photoset></photosets>";
    QByteArray const unequal = "<photosets><photoset id=\"11\">\n<title>Trips</title></photoset>"
                               "<photoset id=\"22\" /></photosets>";
    struct Case
    {
        char const* name;
        QByteArray reply;
        char const* stored;
        QStringList titles;
        QStringList ids;
        int current;
    };
    Case const cases[] = {
        {"stored title matches twice", three, "Trips", {"Trips", "Cats", "Trips"}, {"33", "22", "11"}, 0},
        {"match is case-sensitive", three, "cats", {"Trips", "Cats", "Trips"}, {"33", "22", "11"}, -1},
        {"unequal counts give no items", unequal, "Trips", {}, {}, -1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        SignedInUser();
        Preferences().SetValue(preferences::Group::Top, QStringLiteral("Flickr/Photoset"),
                               QLatin1String(c.stored));
        answers[QStringLiteral("flickr.photosets.getList")] = Rsp(c.reply);
        int const before = int(RequestsOf(QStringLiteral("flickr.photosets.getList")).size());
        Open();
        auto* box = Child<QComboBox>("photosetBox");
        ASSERT_TRUE(
            WaitFor([&] { return RequestsOf(QStringLiteral("flickr.photosets.getList")).size() > before; }));
        ASSERT_TRUE(
            WaitFor([&] { return box->count() == c.titles.size() && box->currentIndex() == c.current; }, 5));
        QStringList titles, ids;
        for (int i = 0; i < box->count(); ++i)
        {
            titles << box->itemText(i);
            ids << box->itemData(i).toString();
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(box->currentIndex(), c.current);
        EXPECT_EQ(box->currentText(), QLatin1String(c.stored));
        dialog.reset();
    }
}

TEST_F(DialogHarness, TheStoredSizeSelectsAnItemOnlyWithinRange)
{
    struct Case
    {
        QVariant stored;
        int index;
        int maxOutput;
    };
    Case const cases[] = {
        {QVariant(), 2, 640}, {0, 0, -1}, {1, 1, 1600}, {3, 3, 320}, {4, -1, 0}, {-1, -1, 0},
    };
    answer = [](Box) { return false; };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.stored.toString().toStdString());
        if (c.stored.isValid())
            Preferences().SetValue(preferences::Group::Top, QStringLiteral("Flickr/resizeIndex"), c.stored);
        Open();
        EXPECT_EQ(Child<QComboBox>("sizeBox")->currentIndex(), c.index);
        EXPECT_EQ(dialog->GetMaxOutputSize(), c.maxOutput);
        dialog.reset();
    }
}

TEST_F(DialogHarness, AfterTheJoinLinkTheGroupsAreAskedEveryTwoSecondsUntilMembership)
{
    SignedInUser();
    QByteArray const notMember = Rsp("<groups><group nsid=\"123@N02\" /></groups>");
    answers[QStringLiteral("flickr.groups.pools.getGroups")] = notMember;
    Open();
    auto* joinLabel = Child<QLabel>("joinLabel");
    auto* groupBox = Child<QCheckBox>("groupBox");
    ASSERT_TRUE(WaitFor([&] { return !joinLabel->isHidden(); }));
    EXPECT_TRUE(groupBox->isHidden());
    EXPECT_TRUE(later.empty()); // no polling before the user opened the group page

    emit joinLabel->linkActivated(kWeb + QStringLiteral("/groups/%1/").arg(kGroupId));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].toString(), kWeb + QStringLiteral("/groups/%1/").arg(kGroupId));
    int asked = int(RequestsOf(QStringLiteral("flickr.groups.pools.getGroups")).size());
    for (int poll = 0; poll < 3; ++poll)
    {
        SCOPED_TRACE(poll);
        ASSERT_EQ(later.size(), 1u);
        EXPECT_EQ(later[0].first, 2000);
        auto const call = later[0].second;
        later.clear();
        if (poll == 2)
            answers[QStringLiteral("flickr.groups.pools.getGroups")] = Rsp(
                "<groups><group nsid=\"123@N02\" /><group nsid=\"" + kGroupId.toUtf8() + "\" /></groups>");
        call();
        ++asked;
        ASSERT_TRUE(WaitFor(
            [&] { return RequestsOf(QStringLiteral("flickr.groups.pools.getGroups")).size() == asked; }));
        ASSERT_TRUE(WaitFor([&] { return poll == 2 ? !groupBox->isHidden() : !later.empty(); }));
    }
    // A member: the box shows with its stored state, the invitation goes, the polling ends.
    EXPECT_TRUE(joinLabel->isHidden());
    EXPECT_TRUE(groupBox->isChecked());
    EXPECT_TRUE(later.empty());
}

} // namespace

#include "to_flickr_dialog_test.moc"
