// The upload dialog against the service played by the scripted server on 127.0.0.1 (one answer per method, so
// that requests on separate connections may come in any order), the token in a credential store over an
// in-memory keeper, the boxes answered by a policy and recorded, the polling's delayed calls kept for the
// test to run, and the browser caught by a URL handler. The service's web site and authorization page are
// https addresses that nothing serves: only the handler ever sees them.

#include "app/host/StandaloneHostAdapter.h"
#include "media/MediaCatalog.h"
#include "platform/credentials/CredentialStore.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "ui/sharing/dialog/ToFlickrDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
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

// Stored as both the authorization and the web address. Its scheme has to be https, because SetUp
// registers the browser catcher for that scheme.
inline QString const kWeb = QStringLiteral("https://flickr.example.test");
// The group the dialog is set up with. A test makes the user a member by putting this id into the
// getGroups answer, and a non-member by leaving only other ids there.
inline QString const kGroupId = QStringLiteral("99999@N01");

// Runs a fresh event loop for 10 ms between two checks, so that network replies and timers are
// handled while the test waits. A condition that already holds returns at once without running a
// loop. The result comes from one more check after the loop, so a condition that becomes true in
// the last slice before the deadline still counts.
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

// Wraps a reply in the envelope of a successful call. The inner text goes in as it is, so it must
// be well-formed XML; an empty one gives a bare success, which the responder uses for methods
// without a prepared answer.
inline QByteArray Rsp(QByteArray const& inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">" + inner + "</rsp>";
}

// Builds a refusal of the service. It is sent through the same Answer::Ok as a success, so the
// dialog can tell the failure only from the stat attribute in the body. The message goes unescaped
// into an attribute and must not hold quotes or ampersands.
inline QByteArray Fail(int code, QByteArray const& message)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\"><err code=\"" +
           QByteArray::number(code) + "\" msg=\"" + message + "\" /></rsp>";
}

/// Keeps the secrets in a map the test reads.
class MapKeeper : public SecretKeeper
{
public:
    // Only a reference is kept, so the map must outlive the keeper and the credential store that
    // owns it. The harness declares its map before the store for this reason.
    explicit MapKeeper(std::map<std::string, std::string>& items) : items_(items) {}
    KeeperAnswer Store(std::string const& entry, std::string const& secret) override
    {
        items_[entry] = secret;
        return KeeperAnswer::Done;
    }
    // Leaves the caller's secret untouched when there is no such entry.
    KeeperAnswer Lookup(std::string const& entry, std::string& secret) override
    {
        auto const found = items_.find(entry);
        if (found == items_.end())
            return KeeperAnswer::NotFound;
        secret = found->second;
        return KeeperAnswer::Done;
    }
    // Removing an entry that does not exist also answers Done.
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
    // Addresses in the order they were opened, which lets tests check both the page and how many
    // times a page was opened.
    QList<QUrl> opened;

public slots:
    // QDesktopServices finds the handler by the name "open" through the meta-object system, so
    // this must stay a slot with this name and signature, in a class with Q_OBJECT.
    void open(QUrl const& url) { opened.append(url); }
};

// A message box the dialog asked for, recorded by the showBox service instead of being shown.
struct ShownBox
{
    Box box;
    QString title;
    QString text;
};

/// The method of a REST request (query or form) or "upload".
inline QString MethodOf(testhttp::Request const& request)
{
    // An upload is told by its path alone, before any parameter is read, so neither its query nor
    // its body matters here.
    if (request.path.startsWith(QLatin1String("/services/upload")))
        return QStringLiteral("upload");
    // The query is tried first and the form only when that gives nothing. A request with the
    // method in neither place yields an empty string, not an error.
    QString method = request.query.queryItemValue(QStringLiteral("method"), QUrl::FullyDecoded);
    if (method.isEmpty())
        method = request.Form().queryItemValue(QStringLiteral("method"), QUrl::FullyDecoded);
    return method;
}

/// A parameter of a REST request, from its query or its form.
inline QString Param(testhttp::Request const& request, QString const& name)
{
    // Presence decides here, not emptiness: a parameter that is in the query with an empty value
    // is returned as empty and not looked up in the form.
    if (request.query.hasQueryItem(name))
        return request.query.queryItemValue(name, QUrl::FullyDecoded);
    return request.Form().queryItemValue(name, QUrl::FullyDecoded);
}

// Sets up the dialog's surroundings and records what it does to them. A test first prepares
// settings, answers and the box policy, then calls Open, because the dialog already reads settings
// and shows boxes while it is constructed. The order of the members matters: the dialog comes last
// and is destroyed first, while the credential store and the records its services point to still
// exist.
class DialogHarness : public ::testing::Test
{
protected:
    // Widgets cannot be created before the application object exists.
    static void SetUpTestSuite() { apptest::EnsureWidgetsApplication(); }

    // A failed assertion in here makes the test body be skipped, so a test never runs without a
    // settings folder or a listening server.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Must come before the first Preferences object: from here on the settings go to a file in
        // the test's own folder, which the sign-in test later reads back as raw text.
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
        set("ApiSecret", QStringLiteral("a148faa8d76b100a"));
        set("GroupId", kGroupId);
        // The store owns the keeper but the entries lie in the harness's map, so a test can plant
        // or inspect a token without going through the store.
        credentials = std::make_unique<CredentialStore>(std::make_unique<MapKeeper>(keeper));
        // From here on https pages reach the catcher and no real browser is started. The
        // registration is global to the process, so TearDown has to take it back.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        // Picks the reply in a fixed order: a one-time answer from sequences if one is left, then
        // the standing one from answers, then a bare success. The maps are read at each request,
        // so a test may change them while the dialog is running.
        server.SetResponder(
            [this](testhttp::Request const& request)
            {
                QString const method = MethodOf(request);
                // The held upload takes its reply from the same places as any other, so holding
                // changes only when the answer arrives. Clearing the flag limits the hold to one
                // request and also tells Upload() that this request has come in.
                if (method == QLatin1String("upload") && holdFirstUpload)
                {
                    holdFirstUpload = false;
                    testhttp::Answer held = testhttp::Answer::Ok(
                        sequences[method].isEmpty() ? answers.value(method) : sequences[method].takeFirst());
                    held.hold = true;
                    return held;
                }
                if (!sequences[method].isEmpty())
                    return testhttp::Answer::Ok(sequences[method].takeFirst());
                // A method nobody prepared gets an empty success, so a test needs to name only the
                // answers it cares about.
                return testhttp::Answer::Ok(answers.value(method, Rsp("")));
            });
    }

    // The dialog goes first because its destructor still stores options and may report upload
    // errors through showBox. The handler is then unset, since the catcher is a member that is
    // about to be destroyed.
    void TearDown() override
    {
        dialog.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    // The lambdas hold a pointer to the harness and the credential store is passed as a raw
    // pointer, so nothing made with these services may outlive the harness.
    ToFlickrDialogServices Services()
    {
        ToFlickrDialogServices services;
        // The box is recorded before the policy is asked, so boxes answered with no are recorded
        // too. The policy is looked up at each call, which lets a test replace it after SetUp.
        services.showBox = [this](Box box, QWidget*, QString const& title, QString const& text)
        {
            boxes.push_back({box, title, text});
            return answer(box);
        };
        // Nothing is run here. The delay and the call are kept, so a test can check the interval
        // and run the call itself without waiting.
        services.callLater = [this](int milliseconds, QObject*, std::function<void()> call) {
            later.push_back({milliseconds, std::move(call)});
        };
        services.credentials = credentials.get();
        return services;
    }

    /// Opens the dialog, or a test's subclass of it, on the images.
    template <class Dialog = ToFlickrDialog> Dialog* Open(QList<int> const& ids = {})
    {
        // The dialog has no parent and belongs to the harness. The signal is connected once the
        // constructor has returned, so only later results are recorded. Tests that open several
        // dialogs reset the old one first; otherwise it would be destroyed, and would store its
        // options, after the new one had read the settings.
        auto* made = new Dialog(nullptr, ids, Services());
        dialog.reset(made);
        QObject::connect(dialog.get(), &QDialog::finished, [this](int result) { results.append(result); });
        return made;
    }

    /// A stored token that the service accepts with write permission.
    void SignedInUser(QString const& name = QStringLiteral("painter"))
    {
        // Puts the token where the dialog looks for it, stores the name to show, and lets the
        // check succeed. All three must be in place before Open. A test that wants the check to
        // fail replaces that answer after this call.
        keeper[ToFlickrDialog::TokenEntry()] = "T-stored";
        Preferences().SetValue(preferences::Group::Top, QStringLiteral("Flickr/username"), name);
        answers[QStringLiteral("flickr.auth.checkToken")] = Rsp("<auth><perms>write</perms></auth>");
    }

    // Method names of all requests since the server started, in order of arrival. Tests with
    // several cases must skip the requests of earlier ones themselves.
    QStringList Methods() const
    {
        QStringList methods;
        for (testhttp::Request const& request : server.Requests())
            methods << MethodOf(request);
        return methods;
    }

    // Grows over the cases of a test in the same way as Methods(), so such tests compare with a
    // count taken beforehand.
    QList<testhttp::Request> RequestsOf(QString const& method) const
    {
        QList<testhttp::Request> found;
        for (testhttp::Request const& request : server.Requests())
            if (MethodOf(request) == method)
                found << request;
        return found;
    }

    // Takes the key without its group prefix and reads through a new Preferences object at each
    // call.
    QVariant Setting(char const* key) const
    {
        return Preferences().Value(preferences::Group::Top, QStringLiteral("Flickr/") + QLatin1String(key));
    }

    // Finds a widget by its object name, which ties the tests to the names set in the dialog. An
    // unknown name or a wrong type gives null, and the callers use the result unchecked.
    template <class T> T* Child(char const* name) const { return dialog->findChild<T*>(QLatin1String(name)); }

    // Declared first so that it is removed last, after the settings store whose file lies in it.
    QTemporaryDir folder;
    std::unique_ptr<Preferences::ScopedStore> store;
    testhttp::Server server;
    // Standing answers by method name, used for each request until the test changes them.
    QMap<QString, QByteArray> answers;
    /// Answers used once each, in order, before `answers`.
    QMap<QString, QList<QByteArray>> sequences;
    /// The first upload's answer waits for server.ReleaseHeld().
    bool holdFirstUpload = false;
    // Must stay above the credential store, whose keeper refers to it.
    std::map<std::string, std::string> keeper;
    std::unique_ptr<CredentialStore> credentials;
    BrowserCatcher browser;
    std::vector<ShownBox> boxes;
    // The default policy agrees to everything, which takes the dialog forward through each
    // question.
    std::function<bool(Box)> answer = [](Box) { return true; };
    // Delay in milliseconds and the call itself, for each delayed call the dialog asked for. The
    // test empties this list.
    std::vector<std::pair<int, std::function<void()>>> later;
    // Result codes of the finished signal. Having exactly one entry also shows that the dialog
    // finished once.
    QList<int> results;
    // Declared last so that it is destroyed before everything its services refer to.
    std::unique_ptr<ToFlickrDialog> dialog;
};

// With no stored token the question appears while the dialog is being constructed, so it is
// checked right after Open, whereas the rejection is waited for in the event loop.
TEST_F(DialogHarness, WithoutATokenTheQuestionComesFirstAndCancelSendsNothing)
{
    // Only the first question is answered with no; it stands for the user pressing Cancel there.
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
    // Some options are changed and others left alone, so the checks below cover both: Family is
    // set here, while Friends, AddOurTag and AddToOurGroup must be stored with the values the
    // dialog started with.
    Child<QCheckBox>("familyBox")->setChecked(true);
    Child<QComboBox>("sizeBox")->setCurrentIndex(3);
    Child<QLineEdit>("tagsLine")->setText(QStringLiteral("sea sky"));
    Child<QComboBox>("photosetBox")->setEditText(QStringLiteral("Trips"));
    // The options are written when the dialog is destroyed, not when it is rejected, so the
    // settings are read only after this.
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

// Follows one complete sign-in: question, frob, browser page, confirmation, token, check of the
// token, then the two lists. That makes five requests, and their order is part of what is tested
// up to the check.
TEST_F(DialogHarness, SignInThroughTheBrowserKeepsTheTokenInTheCredentialStoreOnly)
{
    answers[QStringLiteral("flickr.auth.getFrob")] = Rsp("<frob>F-123</frob>");
    answers[QStringLiteral("flickr.auth.getToken")] =
        Rsp("<auth><token>T-new-secret</token><perms>write</perms>"
            "<user nsid=\"1@N0\" username=\"painter\" fullname=\"A Painter\" /></auth>");
    answers[QStringLiteral("flickr.auth.checkToken")] = Rsp("<auth><perms>write</perms></auth>");
    Open();
    // Waiting for the requests alone is not enough: they are counted when they reach the server,
    // while the button is enabled only once the dialog has handled the replies it needs.
    ASSERT_TRUE(WaitFor([this] { return server.Requests().size() >= 5; }));
    ASSERT_TRUE(WaitFor([this] { return Child<QPushButton>("uploadButton")->isEnabled(); }));

    QStringList methods = Methods();
    ASSERT_EQ(methods.size(), 5);
    EXPECT_EQ(methods.mid(0, 3),
              (QStringList{"flickr.auth.getFrob", "flickr.auth.getToken", "flickr.auth.checkToken"}));
    // The two lists go out together, in either order.
    methods = methods.mid(3);
    // Sorted to remove the arrival order, which differs between runs because the two requests use
    // separate connections.
    methods.sort();
    EXPECT_EQ(methods, (QStringList{"flickr.groups.pools.getGroups", "flickr.photosets.getList"}));

    // The browser got the authorization page with that frob, for writing, before the token call.
    ASSERT_EQ(browser.opened.size(), 1);
    // The page is checked by its start and its two essential parameters, so further parameters do
    // not disturb the test.
    QUrl const page = browser.opened[0];
    EXPECT_TRUE(page.toString().startsWith(kWeb + QStringLiteral("/services/auth/")));
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("frob")), QStringLiteral("F-123"));
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("perms")), QStringLiteral("write"));
    // The first box was the question whether to authorize; the second is the confirmation that the
    // user has finished in the browser.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].box, Box::AuthorizedConfirm);
    EXPECT_EQ(boxes[1].text,
              QStringLiteral("Press Ok button when you have completed authorization through web browser"));
    EXPECT_EQ(Param(server.Requests()[1], QStringLiteral("frob")), QStringLiteral("F-123"));

    // The new token is checked and then signs the calls; it lives in the credential store alone.
    EXPECT_EQ(Param(server.Requests()[2], QStringLiteral("auth_token")), QStringLiteral("T-new-secret"));
    // Whichever of the two list calls came last, it must carry the new token.
    EXPECT_EQ(Param(server.Requests()[4], QStringLiteral("auth_token")), QStringLiteral("T-new-secret"));
    EXPECT_EQ(keeper[ToFlickrDialog::TokenEntry()], "T-new-secret");
    EXPECT_EQ(Setting("username").toString(), QStringLiteral("painter"));
    EXPECT_EQ(Child<QLabel>("userLabel")->text(), QStringLiteral("painter"));
    EXPECT_TRUE(Child<QPushButton>("uploadButton")->isDefault());
    EXPECT_FALSE(Child<QPushButton>("cancelButton")->isDefault());
    // The dialog writes its options on destruction, so it has to go before the file is searched;
    // otherwise a token written at that point would be missed.
    dialog.reset();
    QFile settingsFile(folder.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settingsFile.readAll().contains("T-new-secret"));
}

// Both ways a stored token can turn out useless end in the same question: a valid token with too
// little permission, where the message is the dialog's own, and a refusal, where it is the
// service's. Agreeing must clear the old sign-in before a new one starts.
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
        // The server keeps the requests of earlier cases, so this case's requests start at this
        // index: the check at first, the new frob at first + 1.
        int const first = int(server.Requests().size());
        boxes.clear();
        // Has to be repeated for each case because the case before it removed the token and the
        // user name, and has to precede the next line because it sets a successful check.
        SignedInUser();
        answers[QStringLiteral("flickr.auth.checkToken")] = c.reply;
        answers[QStringLiteral("flickr.auth.getFrob")] = Rsp("<frob>F-9</frob>");
        // No token call this time: the user has not finished in the browser.
        answer = [](Box box) { return box != Box::AuthorizedConfirm; };
        Open();
        // Two requests are expected, the check and then the frob. The token call never follows,
        // since the confirmation is declined.
        ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= first + 2; }));
        // Retry question first, then the confirmation that belongs to the new authorization.
        ASSERT_TRUE(WaitFor([&] { return boxes.size() >= 2; }));
        EXPECT_EQ(MethodOf(server.Requests()[first]), QStringLiteral("flickr.auth.checkToken"));
        EXPECT_EQ(boxes[0].box, Box::AuthorizationRetry);
        EXPECT_EQ(boxes[0].text,
                  QStringLiteral("Failed to authenticate with Flickr.\n\n Message From Flickr: %1\n"
                                 "Do you want to try again?")
                      .arg(QLatin1String(c.message)));
        // Yes: token and user name are gone and a new authorization starts without a token.
        EXPECT_EQ(MethodOf(server.Requests()[first + 1]), QStringLiteral("flickr.auth.getFrob"));
        // A leftover token here would mean that the new authorization was still tied to the
        // refused one.
        EXPECT_FALSE(server.Requests()[first + 1].query.hasQueryItem(QStringLiteral("auth_token")));
        EXPECT_EQ(keeper.count(ToFlickrDialog::TokenEntry()), 0u);
        EXPECT_FALSE(Preferences().Contains(preferences::Group::Top, QStringLiteral("Flickr/username")));
        EXPECT_FALSE(Child<QPushButton>("uploadButton")->isEnabled());
        dialog.reset();
    }
}

// Covers a user whose token still lies in the settings: it has to be moved, not copied, and used
// at once.
TEST_F(DialogHarness, ATokenLeftInTheSettingsMovesIntoTheCredentialStore)
{
    SignedInUser();
    // Takes back only the token that the helper has just stored. The user name and the successful
    // check stay, so the one token left is that in the settings.
    keeper.clear();
    Preferences().SetValue(preferences::Group::Top, QStringLiteral("Flickr/token"),
                           QStringLiteral("T-legacy"));
    Open();
    // Checked without running the event loop, so the move must already happen while the dialog is
    // constructed.
    EXPECT_EQ(keeper[ToFlickrDialog::TokenEntry()], "T-legacy");
    EXPECT_FALSE(Preferences().Contains(preferences::Group::Top, QStringLiteral("Flickr/token")));
    EXPECT_TRUE(boxes.empty()); // no authorization question: there is a token
    ASSERT_TRUE(WaitFor([this] { return !server.Requests().isEmpty(); }));
    EXPECT_EQ(Param(server.Requests()[0], QStringLiteral("auth_token")), QStringLiteral("T-legacy"));
}

// The items appear in the reverse of the service's order. With ids 11, 22 and 33 the box lists 33,
// 22, 11. The title "Trips" belongs to 11 and 33, and the first match in the box is index 0, which
// is 33.
TEST_F(DialogHarness, PhotoSetsArePairedLastFirstAndTheStoredTitleSelectsTheFirstMatch)
{
    // As the service writes them: a line break after each start tag.
    QByteArray const three = "<photosets><photoset id=\"11\">\n<title>Trips</title></photoset>"
                             "<photoset id=\"22\">\n<title>Cats</title></photoset>"
                             "<photoset id=\"33\">\n<title>Trips</title></photoset></photosets>";
    // Two ids but only one title. They cannot be paired reliably, so the dialog must offer no set
    // at all instead of a wrong one.
    QByteArray const unequal = "<photosets><photoset id=\"11\">\n<title>Trips</title></photoset>"
                               "<photoset id=\"22\" /></photosets>";
    // The expected titles and ids run in parallel, in the order of the box's items; current is -1
    // when nothing is selected.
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
        // Requests add up over the cases, so the wait below looks for one more than before and is
        // not satisfied by an earlier case's request.
        int const before = int(RequestsOf(QStringLiteral("flickr.photosets.getList")).size());
        Open();
        auto* box = Child<QComboBox>("photosetBox");
        ASSERT_TRUE(
            WaitFor([&] { return RequestsOf(QStringLiteral("flickr.photosets.getList")).size() > before; }));
        // The request has reached the server, but its answer still has to be read by the dialog,
        // so the contents are waited for separately.
        ASSERT_TRUE(
            WaitFor([&] { return box->count() == c.titles.size() && box->currentIndex() == c.current; }, 5));
        QStringList titles, ids;
        for (int i = 0; i < box->count(); ++i)
        {
            titles << box->itemText(i);
            // The set's id travels as the item's data, which keeps two sets of the same title
            // apart.
            ids << box->itemData(i).toString();
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(box->currentIndex(), c.current);
        // The stored title stays in the edit field even where no item matches, so the user's
        // choice is not lost when the list does not contain it.
        EXPECT_EQ(box->currentText(), QLatin1String(c.stored));
        dialog.reset();
    }
}

// Indexes 0 to 3 are valid. Anything outside, such as 4 or -1, selects no item, and the largest
// output size is then 0.
TEST_F(DialogHarness, TheStoredSizeSelectsAnItemOnlyWithinRange)
{
    struct Case
    {
        // An invalid variant stands for a setting that was never stored, where index 2 is the
        // default. That case must come first, because each dialog stores its index when it goes
        // and later cases would find a value.
        QVariant stored;
        int index;
        int maxOutput;
    };
    Case const cases[] = {
        {QVariant(), 2, 640}, {0, 0, -1}, {1, 1, 1600}, {3, 3, 320}, {4, -1, 0}, {-1, -1, 0},
    };
    // Refusing every box stops the sign-in at its first question. The size box is filled all the
    // same, so no requests are needed here.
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

// Polling begins only when the user follows the join link, asks again as long as the answer lacks
// the group, and ends with the answer that contains it. The delayed calls are run by hand, so the
// two-second intervals take no time.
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

    // Sends the signal a click on the link would send, which needs no position of the link within
    // the label.
    emit joinLabel->linkActivated(kWeb + QStringLiteral("/groups/%1/").arg(kGroupId));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].toString(), kWeb + QStringLiteral("/groups/%1/").arg(kGroupId));
    // Includes the request made at sign-in. Each round of the loop must add exactly one to it.
    int asked = int(RequestsOf(QStringLiteral("flickr.groups.pools.getGroups")).size());
    // The first two polls still find no membership and must each schedule one further call. Before
    // the third, the answer is changed to contain the group.
    for (int poll = 0; poll < 3; ++poll)
    {
        SCOPED_TRACE(poll);
        // Exactly one call may be waiting; two would mean that the polling had been started twice
        // and would double with each round.
        ASSERT_EQ(later.size(), 1u);
        EXPECT_EQ(later[0].first, 2000);
        // Copied out and the list cleared before it runs: the call leads to the next one being
        // appended to this list, and the test has to see that one alone.
        auto const call = later[0].second;
        later.clear();
        if (poll == 2)
            answers[QStringLiteral("flickr.groups.pools.getGroups")] = Rsp(
                "<groups><group nsid=\"123@N02\" /><group nsid=\"" + kGroupId.toUtf8() + "\" /></groups>");
        call();
        ++asked;
        ASSERT_TRUE(WaitFor(
            [&] { return RequestsOf(QStringLiteral("flickr.groups.pools.getGroups")).size() == asked; }));
        // Counting the request is not enough, because the dialog still has to read the reply. Its
        // effect is either the next scheduled call or, on the last poll, the visible box.
        ASSERT_TRUE(WaitFor([&] { return poll == 2 ? !groupBox->isHidden() : !later.empty(); }));
    }
    // A member: the box shows with its stored state, the invitation goes, the polling ends.
    EXPECT_TRUE(joinLabel->isHidden());
    // No state was stored in this test, so this is the default, which is ticked.
    EXPECT_TRUE(groupBox->isChecked());
    EXPECT_TRUE(later.empty());
}

// Returns the value between the blank line after the field's header and the line break before the
// next boundary. An empty field gives an empty value, while a missing one gives "<absent>", so a
// test can tell them apart. The name has to be the last thing in the part's header for the marker
// to match.
QByteArray FormField(QByteArray const& body, QByteArray const& name)
{
    QByteArray const marker = "name=\"" + name + "\"\r\n\r\n";
    int const at = body.indexOf(marker);
    if (at < 0)
        return "<absent>";
    int const from = at + marker.size();
    return body.mid(from, body.indexOf("\r\n--", from) - from);
}

/// The uploaded file of a multipart body: its name and its bytes.
QPair<QString, QByteArray> PhotoPart(QByteArray const& body)
{
    // The content starts after the blank line that ends the part's header. Its end is searched
    // from the back of the body, because JPEG data may itself contain a line break followed by two
    // dashes. This requires the photo to be the last part of the form.
    QByteArray const marker = "name=\"photo\"; filename=\"";
    int const at = body.indexOf(marker);
    if (at < 0)
        return {};
    int const nameFrom = at + marker.size();
    QString const name = QString::fromUtf8(body.mid(nameFrom, body.indexOf('"', nameFrom) - nameFrom));
    int const from = body.indexOf("\r\n\r\n", nameFrom) + 4;
    return {name, body.mid(from, body.lastIndexOf("\r\n--") - from)};
}

// A file that cannot be opened gives empty contents, the same as an empty file.
QByteArray Contents(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The dialog's run over image files of the standalone host: the real render, the real files in a
/// temporary folder of the test's own (TMPDIR), the uploads received by the server.
class UploadRun : public DialogHarness
{
protected:
    // This static function hides the base class's one and the framework calls only this, so the
    // base version must be called explicitly to get the application object.
    static void SetUpTestSuite()
    {
        DialogHarness::SetUpTestSuite();
        ASSERT_TRUE(RegisterAllMedia());
    }

    // The base goes first because the sign-in data and the answers below need its settings and
    // maps.
    void SetUp() override
    {
        DialogHarness::SetUp();
        ASSERT_TRUE(temporary.isValid());
        // Kept so that TearDown can put it back for the tests that follow in the same process.
        oldTemporary = qgetenv("TMPDIR");
        // On Unix Qt takes its temporary folder from this variable. It has to be redirected before
        // a dialog is opened, so that the run's folder is created where the tests look for it.
        qputenv("TMPDIR", temporary.path().toUtf8());
        adapter = std::make_unique<StandaloneHostAdapter>();
        facade = CreateGeneralFilter(adapter.get(), 0);
        ASSERT_NE(facade, nullptr);
        SignedInUser();
        answers[QStringLiteral("upload")] = Rsp("<photoid>101</photoid>");
        // By default the user belongs to another group, so the join invitation shows instead of
        // the group box and no pool calls follow an upload.
        answers[QStringLiteral("flickr.groups.pools.getGroups")] =
            Rsp("<groups><group nsid=\"1@N02\" /></groups>");
    }

    // The dialog goes before the filter it renders with, and the adapter, a member, goes after
    // both.
    void TearDown() override
    {
        DialogHarness::TearDown();
        DestroyGeneralFilter(facade);
        qputenv("TMPDIR", oldTemporary);
    }

    // Creates the picture in the settings folder and not in the redirected temporary one, so
    // sources do not appear in TemporaryEntries(). Missing subfolders are made, which lets a test
    // use the same file name twice.
    QString Picture(QString const& relative, int width, int height)
    {
        QString const path = folder.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        apptest::WritePicture(path, width, height, 8, true);
        return path;
    }

    // Finds the new ids by comparing the adapter's list before and after, so images of an earlier
    // case are not returned. Each new image gets the filter's current parameters, so the filter
    // must exist by now.
    QList<int> Add(QStringList const& paths)
    {
        QList<int> const before = adapter->GetImageIDs();
        adapter->AddFiles(paths);
        QList<int> added;
        for (int id : adapter->GetImageIDs())
            if (!before.contains(id))
            {
                adapter->SetImageParameters(id, GeneralFilterInstance->currentParameters);
                added.append(id);
            }
        return added;
    }

    /// Opens the dialog on the images and waits until the user is signed in and the lists are in.
    template <class Dialog = ToFlickrDialog> Dialog* OpenSignedIn(QList<int> const& ids)
    {
        // The error presenter and the bar's recorder are attached after the dialog is made and
        // before Upload is pressed, so they see the whole run. EXPECT is used in here because
        // ASSERT cannot leave a function that returns a value.
        Dialog* made = Open<Dialog>(ids);
        dialog->SetErrorPresenter([this](QString const& errors) { renderErrors << errors; });
        EXPECT_TRUE(WaitFor(
            [this]
            {
                // Either the invitation or the group box becomes visible once the groups' answer
                // has been read. isHidden() is asked because it tells about the widget's own state
                // even when the dialog itself is not on the screen, where isVisible() would be
                // false.
                return Child<QPushButton>("uploadButton")->isEnabled() &&
                       (!Child<QLabel>("joinLabel")->isHidden() || !Child<QCheckBox>("groupBox")->isHidden());
            }));
        auto* bar = Child<QProgressBar>("progressBar");
        QObject::connect(bar, &QProgressBar::valueChanged,
                         [this, bar](int value) {
                             // Maximum and format are recorded together with the value because
                             // they change from phase to phase. A change of format alone, such as
                             // the final "Done", leaves no entry, so tests read that one from the
                             // bar itself.
                             bar_.append({value, bar->maximum(), bar->format()});
                         });
        return made;
    }

    /// Presses Upload (the render runs inside) and waits for the end of the run.
    void Upload()
    {
        // click() runs the handler before it returns, and with it the rendering and saving; the
        // answers to the uploads are handled only in the waits below.
        Child<QPushButton>("uploadButton")->click();
        // Both images are saved once the click returns, but the first upload's request may still be
        // on its way to the server: an answer is held only once its request is in.
        EXPECT_TRUE(WaitFor([this] { return !holdFirstUpload; }));
        // Only with the flag set is an answer held back; for the other tests the wait above passes
        // at once and nothing is pending here.
        server.ReleaseHeld();
        // The button changes from Cancel to Close when the run is over, with or without errors,
        // which makes its text the sign to wait for.
        EXPECT_TRUE(WaitFor(
            [this] { return Child<QPushButton>("cancelButton")->text() == QStringLiteral("Close"); }));
    }

    // Hidden entries are included so that a leftover with a leading dot is found as well. Only the
    // top level is listed.
    QStringList TemporaryEntries() const
    {
        return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The progress bar at one change of its value.
    struct BarState
    {
        int value;
        int maximum;
        QString format;
    };

    QTemporaryDir temporary;
    // The former value of TMPDIR.
    QByteArray oldTemporary;
    std::unique_ptr<StandaloneHostAdapter> adapter;
    // Made and destroyed through the filter's own pair of functions, so it is no smart pointer. A
    // test that replaces it must destroy the old one itself.
    IGeneralFilter* facade = nullptr;
    QStringList renderErrors;
    QList<BarState> bar_;
};

// Also shows that a small image is enlarged: the size stands for the longer side, so 200 by 100
// becomes 320 by 160 with the proportions kept.
TEST_F(UploadRun, OneSmallImageGoesUpAsA320PixelJpegWithTheProductTag)
{
    // The source lies in the shared temporary folder, where a file of its name must not be written.
    QString const source = QDir(temporary.path()).filePath(QStringLiteral("photo.jpg"));
    apptest::WritePicture(source, 200, 100, 8, true);
    QByteArray const sourceBytes = Contents(source);
    OpenSignedIn(Add({source}));
    Child<QComboBox>("sizeBox")->setCurrentIndex(3); // "Small (320 pixels long)"
    // An empty title means no photo set. The user is not a member of the group either, so the
    // upload must be the last call.
    Child<QComboBox>("photosetBox")->setEditText(QString());
    Upload();

    QList<testhttp::Request> const uploads = RequestsOf(QStringLiteral("upload"));
    ASSERT_EQ(uploads.size(), 1);
    QByteArray const& body = uploads[0].body;
    EXPECT_EQ(FormField(body, "tags"), " \"Brushfold\""); // empty tags line, "Auto" ticked
    EXPECT_EQ(FormField(body, "is_public"), "1");
    EXPECT_EQ(FormField(body, "is_family"), "0");
    EXPECT_EQ(FormField(body, "is_friend"), "0");
    auto const photo = PhotoPart(body);
    EXPECT_EQ(photo.first, QStringLiteral("photo.jpg"));
    QImage const uploaded = QImage::fromData(photo.second, "JPEG");
    EXPECT_EQ(uploaded.size(), QSize(320, 160));
    // No photo set and no group: nothing more is asked of the service.
    for (QString const& method : Methods())
        EXPECT_FALSE(method.startsWith(QLatin1String("flickr.photosets.c")) ||
                     method.startsWith(QLatin1String("flickr.photosets.a")) ||
                     method == QLatin1String("flickr.groups.pools.add"))
            << method.toStdString();

    // The bar: 100 when saved, 200 when the upload is answered, never back; then "Done".
    ASSERT_FALSE(bar_.isEmpty());
    // One image makes a maximum of 200, of which saving and uploading each take 100. The recorded
    // values must never fall.
    QList<int> values;
    for (int i = 0; i < bar_.size(); ++i)
    {
        EXPECT_EQ(bar_[i].maximum, 200);
        EXPECT_EQ(bar_[i].format, QStringLiteral("Uploading : %p%"));
        if (i > 0)
        {
            EXPECT_GE(bar_[i].value, bar_[i - 1].value);
        }
        values << bar_[i].value;
    }
    EXPECT_TRUE(values.contains(100));
    EXPECT_EQ(values.last(), 200);
    auto* bar = Child<QProgressBar>("progressBar");
    EXPECT_EQ(bar->format(), QStringLiteral("Done"));
    EXPECT_EQ(bar->value(), 200);
    EXPECT_FALSE(Child<QLabel>("photosLabel")->isHidden());
    EXPECT_TRUE(renderErrors.isEmpty());

    // The file went into a private folder of the run and is gone once answered; the source is
    // untouched; the folder goes with the dialog.
    QStringList entries = TemporaryEntries();
    // The test put its source here itself; what remains must be the run's folder alone.
    entries.removeOne(QStringLiteral("photo.jpg"));
    ASSERT_EQ(entries.size(), 1);
    QFileInfo const runFolder(QDir(temporary.path()).filePath(entries[0]));
    EXPECT_TRUE(runFolder.isDir());
    // Owner only: no bit for the group or others.
    EXPECT_EQ(runFolder.permissions() & 0x7777, QFileDevice::Permissions(0x7700));
    // The files lay in subfolders of the run's folder, one level down, so those are searched for
    // anything left.
    QStringList leftovers;
    for (QString const& sub : QDir(runFolder.filePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        leftovers << QDir(runFolder.filePath() + QLatin1Char('/') + sub).entryList(QDir::Files);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
    EXPECT_EQ(Contents(source), sourceBytes);

    // This is the same button as Cancel, but after a finished run it accepts the dialog instead of
    // rejecting it.
    Child<QPushButton>("cancelButton")->click();
    EXPECT_EQ(results, QList<int>{QDialog::Accepted});
    dialog.reset();
    EXPECT_EQ(TemporaryEntries(), QStringList{QStringLiteral("photo.jpg")});
    EXPECT_EQ(Contents(source), sourceBytes);
    EXPECT_TRUE(boxes.empty()); // no errors to show
}

// Both files are called photo.jpg, so they must be kept apart while they wait together. The two
// cases cover a new set, where the first photo becomes its primary one and only the second is
// added, and an existing set, where both are added and both also go to the group.
TEST_F(UploadRun, TwoImagesOfOneNameGoIntoThePhotoSetAndTheGroup)
{
    QByteArray const sets = "<photosets><photoset id=\"77\">\n<title>Holiday</title></photoset></photosets>";
    struct Case
    {
        char const* name;
        char const* title;
        QByteArray setList;
        bool member;
        /// Calls expected of the organizing phase, as method and arguments in the order of their names.
        QStringList calls;
        char const* errors;
    };
    Case const cases[] = {
        {"new set, title typed with blanks, adding the second photo fails",
         "  Holiday  ",
         "<photosets />",
         false,
         {"flickr.photosets.create primary_photo_id=101 title=Holiday",
          "flickr.photosets.addPhoto photo_id=102 photoset_id=555"},
         "Failed to add photo 102 to the Holiday Photoset. Photo already in set\n"},
        {"existing set after trimming, group member, the first pool add fails",
         " Holiday",
         sets,
         true,
         {"flickr.photosets.addPhoto photo_id=101 photoset_id=77",
          "flickr.photosets.addPhoto photo_id=102 photoset_id=77",
          "flickr.groups.pools.add group_id=99999@N01 photo_id=101",
          "flickr.groups.pools.add group_id=99999@N01 photo_id=102"},
         "Failed to add photo 101 to the Brushfold group pool. Pool limit reached\n"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        int const first = int(server.Requests().size());
        boxes.clear();
        bar_.clear();
        // Gives the two uploads different ids, so the later calls show which photo they are about.
        // It is filled again for each case because the entries are used up.
        sequences[QStringLiteral("upload")] = {Rsp("<photoid>101</photoid>"), Rsp("<photoid>102</photoid>")};
        answers[QStringLiteral("flickr.photosets.getList")] = Rsp(c.setList);
        answers[QStringLiteral("flickr.photosets.create")] = Rsp("<photoset id=\"555\" url=\"x\" />");
        // The refusal is used once. In the member's case both additions fall through to the empty
        // success.
        sequences[QStringLiteral("flickr.photosets.addPhoto")] =
            c.member ? QList<QByteArray>() : QList<QByteArray>{Fail(3, "Photo already in set")};
        // Only the first pool call fails; the second still has to be made and succeeds. Without
        // membership this entry is never used.
        sequences[QStringLiteral("flickr.groups.pools.add")] = {Fail(6, "Pool limit reached")};
        answers[QStringLiteral("flickr.groups.pools.getGroups")] =
            c.member ? Rsp("<groups><group nsid=\"" + kGroupId.toUtf8() + "\" /></groups>")
                     : Rsp("<groups><group nsid=\"1@N02\" /></groups>");
        // The first answer comes after the second image is saved, so both files wait side by side.
        holdFirstUpload = true;
        // Two sources of one file name from different folders, of different shapes.
        QString const wide = Picture(QStringLiteral("a/photo.jpg"), 200, 100);
        QString const tall = Picture(QStringLiteral("b/photo.jpg"), 100, 200);
        // Read before the run, to show afterwards that the sources were not written to.
        QByteArray const wideBytes = Contents(wide), tallBytes = Contents(tall);
        OpenSignedIn(Add({wide, tall}));
        Child<QComboBox>("sizeBox")->setCurrentIndex(3);
        Child<QComboBox>("photosetBox")->setEditText(QLatin1String(c.title));
        Upload();

        // Leaves out the requests of the case before.
        QList<testhttp::Request> requests = server.Requests().mid(first);
        QList<QSize> sizes;
        QStringList calls;
        for (testhttp::Request const& request : requests)
        {
            QString const method = MethodOf(request);
            if (method == QLatin1String("upload"))
            {
                auto const photo = PhotoPart(request.body);
                EXPECT_EQ(photo.first, QStringLiteral("photo.jpg"));
                sizes << QImage::fromData(photo.second, "JPEG").size();
            }
            else if (method.startsWith(QLatin1String("flickr.photosets.a")) ||
                     method.startsWith(QLatin1String("flickr.photosets.c")) ||
                     method == QLatin1String("flickr.groups.pools.add"))
            {
                // Turns a call into one line of text, without the parameters every signed call
                // carries, so only those that matter are compared.
                QStringList call{method};
                for (auto const& item : request.Form().queryItems(QUrl::FullyDecoded))
                    if (!QStringList{"method", "api_key", "auth_token", "api_sig"}.contains(item.first))
                        call << item.first + QLatin1Char('=') + item.second;
                calls << call.join(QLatin1Char(' '));
            }
        }
        // The uploads go out in the order of the images, and the shapes prove that neither file
        // replaced the other: 200 by 100 gives 320 by 160, and 100 by 200 gives 160 by 320.
        EXPECT_EQ(sizes, (QList<QSize>{QSize(320, 160), QSize(160, 320)}));
        // The set calls go one after the other, as do the group calls; the two chains interleave.
        calls.sort();
        QStringList expected = c.calls;
        expected.sort();
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(Contents(wide), wideBytes);
        EXPECT_EQ(Contents(tall), tallBytes);
        // The blanks around the typed title are gone in the box too.
        EXPECT_EQ(Child<QComboBox>("photosetBox")->currentText(), QStringLiteral("Holiday"));

        // Two uploads to 400, then the organizing phase over the set's and the group's photos.
        int const organizing = c.member ? 4 : 2;
        ASSERT_FALSE(bar_.isEmpty());
        // Two images at 200 each. The failed call below must still count as progress, or the
        // organizing phase would not reach its maximum.
        EXPECT_TRUE(std::any_of(bar_.cbegin(), bar_.cend(),
                                [](BarState const& b)
                                { return b.format == QStringLiteral("Uploading : %p%") && b.value == 400; }));
        EXPECT_EQ(bar_.last().format, QStringLiteral("Organizing %p%"));
        EXPECT_EQ(bar_.last().maximum, organizing);
        EXPECT_EQ(bar_.last().value, organizing);
        EXPECT_EQ(Child<QProgressBar>("progressBar")->format(), QStringLiteral("Done"));

        // The failed call is told when the dialog goes, not passed over.
        dialog.reset();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].box, Box::UploadErrors);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Brushfold: Upload Errors"));
        EXPECT_EQ(boxes[0].text, QLatin1String(c.errors));
        EXPECT_TRUE(TemporaryEntries().isEmpty());
        // Leaves the adapter without images, so the next case starts with its own two alone.
        adapter->RemoveImages(adapter->GetImageIDs());
    }
}

// Whatever goes wrong, the run must reach "Done" with a full bar. The cases fail at different
// places: nothing to do, a source that cannot be read, and a refusal by the service. Render errors
// go to the presenter at once, upload errors into the box at the end.
TEST_F(UploadRun, TheRunEndsAlsoWhenImagesFailOrThereAreNone)
{
    struct Case
    {
        char const* name;
        QStringList sources; ///< "!" before a name: a file that is no picture
        QByteArray uploadAnswer;
        // Upload requests expected of this case. A refused upload counts as well, since the
        // request was made.
        int uploads;
        char const* renderError; ///< a part of the render's errors
        char const* uploadErrors;
    };
    Case const cases[] = {
        {"no image at all", {}, Rsp("<photoid>101</photoid>"), 0, "", ""},
        {"the first of two fails to load",
         {"!broken.jpg", "good.jpg"},
         Rsp("<photoid>101</photoid>"),
         1,
         "Unable to load",
         ""},
        {"the upload is refused",
         {"good.jpg"},
         Fail(5, "Filetype was not recognised"),
         1,
         "",
         "Failed to upload photo good.jpg. Filetype was not recognised\n"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        int const uploadsBefore = int(RequestsOf(QStringLiteral("upload")).size());
        boxes.clear();
        renderErrors.clear();
        QStringList paths;
        for (QString const& source : c.sources)
        {
            // The mark is cut off for the file name. The file object ends with this block, so the
            // text is on the disk before the image is added.
            if (source.startsWith(QLatin1Char('!')))
            {
                QString const path = folder.filePath(source.mid(1));
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("no picture here");
                paths << path;
            }
            else
                paths << Picture(source, 60, 40);
        }
        answers[QStringLiteral("upload")] = c.uploadAnswer;
        OpenSignedIn(Add(paths));
        Upload();
        EXPECT_EQ(RequestsOf(QStringLiteral("upload")).size() - uploadsBefore, c.uploads);
        EXPECT_EQ(Child<QProgressBar>("progressBar")->format(), QStringLiteral("Done"));
        EXPECT_EQ(Child<QProgressBar>("progressBar")->value(), Child<QProgressBar>("progressBar")->maximum());
        // An empty expected part is contained in any text, so for those cases the next line is the
        // real check: no error expected means none reported.
        EXPECT_EQ(renderErrors.join(QString()).contains(QLatin1String(c.renderError)), true);
        EXPECT_EQ(renderErrors.isEmpty(), QByteArray(c.renderError).isEmpty());
        // Has to happen before the boxes are looked at, because upload errors are shown on
        // destruction.
        dialog.reset();
        if (QByteArray(c.uploadErrors).isEmpty())
            EXPECT_TRUE(boxes.empty());
        else
        {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QLatin1String(c.uploadErrors));
        }
        adapter->RemoveImages(adapter->GetImageIDs());
    }
}

/// Presses Cancel as soon as the first image begins, as a user would while it renders.
class CancellingDialog : public ToFlickrDialog
{
public:
    using ToFlickrDialog::ToFlickrDialog;
    // Indexes of the images begun, which shows whether the render went on after the cancel.
    QList<int> begun;
    void BeginImage(int index, QString const& name, ParameterMap const& parameters) override
    {
        // The base class begins the image first, so the cancel arrives in the middle of it and not
        // before the run has started.
        begun << index;
        ToFlickrDialog::BeginImage(index, name, parameters);
        findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    }
};

// The click returns only after the run was stopped, so the outcome can be checked at once. Only
// image 0 was begun: the second never starts, nothing is sent, and the run's folder disappears
// with the dialog. Upload() is not used because it would wait for a "Close" that never comes.
TEST_F(UploadRun, CancelDuringTheRenderStopsAtTheNextPollAndClosesTheDialog)
{
    QList<int> const ids =
        Add({Picture(QStringLiteral("one.jpg"), 200, 100), Picture(QStringLiteral("two.jpg"), 200, 100)});
    CancellingDialog* cancelling = OpenSignedIn<CancellingDialog>(ids);
    Child<QPushButton>("uploadButton")->click();
    EXPECT_EQ(cancelling->begun, QList<int>{0});
    EXPECT_EQ(results, QList<int>{QDialog::Rejected});
    EXPECT_TRUE(RequestsOf(QStringLiteral("upload")).isEmpty());
    EXPECT_NE(Child<QProgressBar>("progressBar")->format(), QStringLiteral("Done"));
    dialog.reset();
    EXPECT_TRUE(TemporaryEntries().isEmpty());
}

/// The filter plug-in's host: one document whose pixels the host hands over.
class PluginHost : public testhost::FakeHostAdapter
{
public:
    // Returned for the one document. The test fills it before the filter is made on this host.
    ParameterMap parameters;
    int GetHostKind() override { return 3; }
    QString GetImageName(int) override { return QStringLiteral("Holiday.2024.psd"); }
    QList<int> GetImageIDs() override { return {0}; }
    QMap<int, QVariant> GetImageParameters(int) override { return parameters; }
    // Fills each row with a computed pattern. x counts bytes, not pixels, and rows start rowBytes
    // apart, so padding at the end of a row is left alone. Byte 10 of row 5 becomes 70 + 15 = 85.
    int ReadSourcePixels(JzImageBuffer& target) override
    {
        for (int y = 0; y < target.Height(); ++y)
            for (int x = 0; x < target.Width() * target.channels; ++x)
                target.data[y * target.rowBytes + x] = static_cast<unsigned char>((x * 7 + y * 3) % 256);
        return 0;
    }
};

// Takes the path where there is no source file: the pixels come from the host and the file name
// from the document's title. 160 by 120 is enlarged to 320 by 240.
TEST_F(UploadRun, ThePluginHostsImageGoesUpAsAJpegNamedAfterTheDocument)
{
    PluginHost plugin;
    plugin.identityColors = true;
    plugin.layerRect = IntRect(0, 0, 160, 120);
    // Has to be copied before the next line destroys the filter it is read from.
    plugin.parameters = GeneralFilterInstance->currentParameters;
    // The old filter goes before the new one is made, since code reaches the current filter
    // through one global instance.
    DestroyGeneralFilter(facade);
    facade = CreateGeneralFilter(&plugin, 0);
    ASSERT_NE(facade, nullptr);
    OpenSignedIn({0});
    Child<QComboBox>("sizeBox")->setCurrentIndex(3);
    Upload();
    QList<testhttp::Request> const uploads = RequestsOf(QStringLiteral("upload"));
    ASSERT_EQ(uploads.size(), 1);
    auto const photo = PhotoPart(uploads[0].body);
    EXPECT_EQ(photo.first, QStringLiteral("Holiday.jpg")); // the name up to its first "."
    EXPECT_EQ(QImage::fromData(photo.second, "JPEG").size(), QSize(320, 240));
    EXPECT_TRUE(renderErrors.isEmpty()) << renderErrors.join(' ').toStdString();
    // The link to the user's photos opens the service's home page and closes the dialog.
    auto* photos = Child<QLabel>("photosLabel");
    ASSERT_FALSE(photos->isHidden());
    // Stands for the user's click on the link.
    emit photos->linkActivated(kWeb + QLatin1Char('/'));
    ASSERT_FALSE(browser.opened.isEmpty());
    EXPECT_EQ(browser.opened.last(), QUrl(kWeb + QLatin1Char('/')));
    EXPECT_EQ(results, QList<int>{QDialog::Accepted});
    dialog.reset();
    // The filter was made on the local host object, so it must go before that object does, and
    // after the dialog that uses it. Setting the pointer to null keeps TearDown from destroying
    // the same filter a second time.
    DestroyGeneralFilter(facade);
    facade = nullptr;
}

/// The second image's file cannot be written, as on a full disk.
class SecondSaveFails : public ToFlickrDialog
{
public:
    using ToFlickrDialog::ToFlickrDialog;
    // Lets only the image with index 1 run into the write failure, after 64 bytes. The limit is
    // lifted right after the save, because it would otherwise also hit files written later in the
    // process.
    void SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result, QString& errors) override
    {
        if (currentIndex_ == 1)
            platform::codecs::SetWriteFailureAfterBytesForTesting(64);
        ToFlickrDialog::SaveImage(output, result, errors);
        platform::codecs::SetWriteFailureAfterBytesForTesting(SIZE_MAX);
    }
};

TEST_F(UploadRun, AnImageWhoseSaveFailsIsNeverUploaded)
{
    // Neither the failed file nor the path of the image before it goes up a second time.
    OpenSignedIn<SecondSaveFails>(
        Add({Picture(QStringLiteral("one.jpg"), 60, 40), Picture(QStringLiteral("two.jpg"), 60, 40)}));
    Upload();
    QList<testhttp::Request> const uploads = RequestsOf(QStringLiteral("upload"));
    // Exactly one upload: the saved first image. A second request would mean that the failed save
    // was followed by an upload anyway.
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(PhotoPart(uploads[0].body).first, QStringLiteral("one.jpg"));
    ASSERT_EQ(renderErrors.size(), 1);
    EXPECT_TRUE(renderErrors[0].startsWith(QLatin1String("Unable to save"))) << renderErrors[0].toStdString();
    EXPECT_EQ(Child<QProgressBar>("progressBar")->format(), QStringLiteral("Done"));
    // Nothing was tried that could fail: the dialog has no upload errors to tell.
    dialog.reset();
    // The text of boxes[0] is read only if the check fails, which is when there is one, so an
    // empty list does no harm here.
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

// Replaces both page addresses with the server's plain http one. The sign-in then gets its frob
// but must stop before opening the page, and the same rule must hold for the link to the group.
TEST_F(DialogHarness, OnlyHttpsPagesGoToTheBrowser)
{
    // The loopback server is good enough for the client's calls, but the browser gets https alone.
    Preferences().SetValue(preferences::Group::Top, QStringLiteral("Flickr/AuthorizationAddress"),
                           server.BaseAddress());
    Preferences().SetValue(preferences::Group::Top, QStringLiteral("Flickr/WebAddress"),
                           server.BaseAddress());
    answers[QStringLiteral("flickr.auth.getFrob")] = Rsp("<frob>F-1</frob>");
    // Catches http as well, so that a page opened against the rule would be recorded and make the
    // test fail instead of starting a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    Open();
    ASSERT_TRUE(WaitFor([this] { return !results.isEmpty(); }));
    EXPECT_EQ(results, QList<int>{QDialog::Rejected});
    // The question whether to authorize was the first box; the error follows without the
    // confirmation in between.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].box, Box::ConnectionError);
    EXPECT_EQ(boxes[1].title, QStringLiteral("Error in Flickr Upload"));
    EXPECT_TRUE(
        boxes[1].text.startsWith(QLatin1String("There has been an error connecting to the Flickr servers.")));
    EXPECT_EQ(Methods(), QStringList{"flickr.auth.getFrob"}); // no token call after the refusal
    // The rejected dialog still exists, so its link can still be followed.
    emit Child<QLabel>("joinLabel")->linkActivated(server.BaseAddress() + QStringLiteral("/groups/1/"));
    EXPECT_TRUE(browser.opened.isEmpty());
    // TearDown unsets only https, so this registration has to be removed here.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// The opening sentence depends on which of the two sign-in calls failed; the service's message and
// the rest of the text are the same for both.
TEST_F(DialogHarness, AFailedSignInCallShowsTheErrorBoxAndCloses)
{
    struct Case
    {
        char const* failing;
        char const* opening;
        // Number of spaces between the opening sentence and the service's message, which differs
        // between the two texts.
        int blanks;
    };
    Case const cases[] = {
        {"flickr.auth.getFrob", "There has been an error connecting to the Flickr servers.", 66},
        {"flickr.auth.getToken", "There has been an error authenticating to the Flickr servers.", 67},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.failing);
        boxes.clear();
        results.clear();
        // Without this, the refusal prepared for one case would still stand in the next.
        answers.clear();
        answers[QStringLiteral("flickr.auth.getFrob")] = Rsp("<frob>F-1</frob>");
        // Must come after the line above: in the first case both set the same method, and the
        // refusal has to win.
        answers[QLatin1String(c.failing)] = Fail(100, "Invalid API Key (Key has invalid format)");
        Open();
        ASSERT_TRUE(WaitFor([this] { return !results.isEmpty(); }));
        EXPECT_EQ(results, QList<int>{QDialog::Rejected});
        ASSERT_FALSE(boxes.empty());
        // The last box is looked at because the number before it varies: a failed frob call
        // follows one question, while a failed token call also follows the confirmation.
        EXPECT_EQ(boxes.back().box, Box::ConnectionError);
        EXPECT_EQ(boxes.back().title, QStringLiteral("Error in Flickr Upload"));
        EXPECT_EQ(boxes.back().text,
                  QLatin1String(c.opening) + QString(c.blanks, QLatin1Char(' ')) +
                      QStringLiteral("Error from Flickr : Invalid API Key (Key has invalid "
                                     "format).\n Please try again and contact support if the "
                                     "problem persists.\n"));
        // A sign-in that failed must leave no token behind.
        EXPECT_TRUE(keeper.empty());
        dialog.reset();
    }
}

} // namespace

#include "to_flickr_dialog_test.moc"
