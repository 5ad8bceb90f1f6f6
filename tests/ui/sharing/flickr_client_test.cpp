// The photo-sharing client against our own HTTP server on 127.0.0.1: what each request carries
// (parameters, signature, multipart body, headers), its id and its one answer, how replies are read,
// and which addresses it refuses to use. No test reaches a real service.

#include "render/application/Preferences.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestApplication.h"
#include "ui/sharing/QtFlickr.h"
#include "ui/sharing/QtFlickrPrivate.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace
{

// Values of the tests' own: nothing here is the product's key or secret.
QString const kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
QString const kSecret = QStringLiteral("a1b2c3d4e5f60718");

// A certificate for 127.0.0.1 that nothing trusts: signed by itself, valid for a hundred years.
char const kUntrustedCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBkTCCATagAwIBAgIUYxEyVxNlYmv4kG1bnv0RClMk7g0wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxODA4Mjk0MVoYDzIxMjYxMTI0
MDgyOTQxWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAASY9cqbill5VfZkcT7wptvrYjzNgu7cwL3v8zxsNTvPYrP10NDiS/78
UOreJoWIHhVwj0lrr8daxQ8mD7u7ybdIo2QwYjAdBgNVHQ4EFgQUfflb3n+3xVmK
a1FPJoUjJH33FQIwHwYDVR0jBBgwFoAUfflb3n+3xVmKa1FPJoUjJH33FQIwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0kAMEYC
IQCs4yo//ErMiMMHYkCdtYWOk6/Hi5LBI5/imABcalfwXQIhAPq6ZtAP8+zrZTDS
fyWGH7C+4Mf8dNGSnmAgYjJAF+wN
-----END CERTIFICATE-----
)";
char const kUntrustedKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgyv51CunPpbX1RIUj
ek8eiH98QaF3UhkjJC/UfoyPLTKhRANCAASY9cqbill5VfZkcT7wptvrYjzNgu7c
wL3v8zxsNTvPYrP10NDiS/78UOreJoWIHhVwj0lrr8daxQ8mD7u7ybdI
-----END PRIVATE KEY-----
)";

struct Finished
{
    int id;
    QtfResponse response;
    QtfError error;
    void* userData;
};

// Runs the event loop until the condition holds or the limit passes; never a fixed wait.
bool WaitFor(std::function<bool()> const& condition, int seconds = 20)
{
    QDeadlineTimer const deadline(seconds * 1000);
    while (!condition() && !deadline.hasExpired())
    {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

QString ExpectedSignature(QString const& secret, QMap<QString, QString> const& params)
{
    QByteArray text = secret.toUtf8();
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        text += it.key().toUtf8() + it.value().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// A query or form as an ordered list of decoded pairs.
QList<QPair<QString, QString>> Pairs(QUrlQuery const& query)
{
    return query.queryItems(QUrl::FullyDecoded);
}

QMap<QString, QString> Params(QList<QPair<QString, QString>> const& pairs)
{
    QMap<QString, QString> params;
    for (auto const& pair : pairs)
        if (pair.first != QLatin1String("api_sig"))
            params.insert(pair.first, pair.second);
    return params;
}

// The service's addresses in the tests' private settings store point at the server.
class FlickrClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        store_ = std::make_unique<Preferences::ScopedStore>(folder_.filePath(QStringLiteral("settings.ini")));
        ASSERT_TRUE(server_.IsListening());
        SetAddresses(server_.BaseAddress());
    }

    void SetAddresses(QString const& base)
    {
        Preferences settings;
        for (char const* key : {"Flickr/RestAddress", "Flickr/UploadAddress", "Flickr/AuthorizationAddress"})
            settings.SetValue(preferences::Group::Top, QLatin1String(key), base);
    }

    // Builds the client after the settings are in place, and records every answer.
    QtFlickr& Client()
    {
        if (!client_)
        {
            client_ = std::make_unique<QtFlickr>(kKey, kSecret);
            QObject::connect(client_.get(), &QtFlickr::requestFinished,
                             [this](int id, QtfResponse response, QtfError error, void* userData) {
                                 finished_.push_back({id, response, error, userData});
                             });
        }
        return *client_;
    }

    bool WaitForFinished(std::size_t count)
    {
        return WaitFor([&] { return finished_.size() >= count; });
    }

    // The answer to one GET of a reply body.
    Finished Answer(QByteArray const& body, QtfRequestedElements const& requested)
    {
        server_.Enqueue(testhttp::Answer::Ok(body));
        std::size_t const before = finished_.size();
        Client().CallMethodGet({QStringLiteral("flickr.test.echo"), {}}, requested);
        EXPECT_TRUE(WaitForFinished(before + 1));
        return finished_.empty() ? Finished{} : finished_.back();
    }

    QString WriteFile(QString const& name, QByteArray const& bytes)
    {
        QString const path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The server's socket needs the application's event dispatcher from its construction on.
    struct Application
    {
        Application() { testapp::EnsureApplication(); }
    } application_;
    QTemporaryDir folder_;
    std::unique_ptr<Preferences::ScopedStore> store_;
    testhttp::Server server_;
    std::unique_ptr<QtFlickr> client_;
    std::vector<Finished> finished_;
};

TEST_F(FlickrClient, GetAndPostCarryTheSameSignedParameters)
{
    // Two arguments named so that the service's own parameters fall between them, and values that
    // only survive whole when every one is encoded and signed as the UTF-8 that is sent.
    struct Case
    {
        char const* name;
        char const* value;
    };
    Case const cases[] = {
        {"plain", "Holiday"},
        {"Greek", "Διακοπές στην Κρήτη"},
        {"Japanese", "夏休みの写真"},
        {"separators", "a&b=c+d #e%20f?g/h"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        server_.SetResponder([](testhttp::Request const&)
                             { return testhttp::Answer::Ok("<rsp stat=\"ok\"/>"); });
        int const first = int(server_.Requests().size());
        QtfMethodCall const call{
            QStringLiteral("flickr.photosets.create"),
            {{QStringLiteral("b"), QString::fromUtf8(c.value)}, {QStringLiteral("a"), QStringLiteral("1")}}};
        // One after the other: requests on separate connections may arrive in any order.
        Client().CallMethodGet(call, {});
        ASSERT_TRUE(server_.WaitForRequests(first + 1));
        Client().CallMethodPost(call, {});
        ASSERT_TRUE(server_.WaitForRequests(first + 2));
        testhttp::Request const get = server_.Requests()[first];
        testhttp::Request const post = server_.Requests()[first + 1];

        EXPECT_EQ(get.method, "GET");
        EXPECT_EQ(get.path, QStringLiteral("/services/rest/"));
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.rawTarget, "/services/rest/"); // no query
        EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");

        // The sorted parameters, then the signature of exactly these, as the documented text.
        QMap<QString, QString> const expected{
            {QStringLiteral("a"), QStringLiteral("1")},
            {QStringLiteral("api_key"), kKey},
            {QStringLiteral("b"), QString::fromUtf8(c.value)},
            {QStringLiteral("method"), QStringLiteral("flickr.photosets.create")}};
        QString const signature = QString::fromLatin1(
            QCryptographicHash::hash((kSecret + "a1api_key" + kKey + "b" + QString::fromUtf8(c.value) +
                                      "methodflickr.photosets.create")
                                         .toUtf8(),
                                     QCryptographicHash::Md5)
                .toHex());
        QList<QPair<QString, QString>> const sent = Pairs(get.query);
        ASSERT_EQ(sent.size(), 5);
        QStringList names;
        for (auto const& pair : sent)
            names << pair.first;
        EXPECT_EQ(names, QStringList({"a", "api_key", "b", "method", "api_sig"}));
        EXPECT_EQ(Params(sent), expected);
        EXPECT_EQ(sent.last().second, signature);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(signature).hasMatch());
        EXPECT_EQ(Pairs(post.Form()), sent);
        // The very bytes: the query of the GET is the body of the POST.
        EXPECT_EQ(get.rawTarget.mid(get.rawTarget.indexOf('?') + 1), post.body);
    }
}

TEST_F(FlickrClient, TheServicesOwnParametersReplaceTheCallersAndTheTokenGoesOnlyWhenSet)
{
    server_.SetResponder([](testhttp::Request const&) { return testhttp::Answer::Ok("<rsp stat=\"ok\"/>"); });
    QtfMethodCall const call{QStringLiteral("flickr.auth.checkToken"),
                             {{QStringLiteral("method"), QStringLiteral("flickr.people.delete")},
                              {QStringLiteral("api_key"), QStringLiteral("someone else's key")},
                              {QStringLiteral("auth_token"), QStringLiteral("a forged token")}}};
    Client().CallMethodPost(call, {});
    ASSERT_TRUE(server_.WaitForRequests(1));
    Client().SetToken(QStringLiteral("72157-the-user's-token"));
    Client().CallMethodGet(call, {});
    ASSERT_TRUE(server_.WaitForRequests(2));
    Client().SetToken(QString());
    Client().CallMethodGet(call, {});
    ASSERT_TRUE(server_.WaitForRequests(3));

    QString const noToken = QStringLiteral("<none>");
    QString const tokens[] = {noToken, QStringLiteral("72157-the-user's-token"), noToken};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        testhttp::Request const& request = server_.Requests()[i];
        QList<QPair<QString, QString>> const sent = Pairs(i == 0 ? request.Form() : request.query);
        QMap<QString, QString> const params = Params(sent);
        EXPECT_EQ(params.value(QStringLiteral("method")), QStringLiteral("flickr.auth.checkToken"));
        EXPECT_EQ(params.value(QStringLiteral("api_key")), kKey);
        EXPECT_EQ(params.value(QStringLiteral("auth_token"), noToken), tokens[i]);
        EXPECT_EQ(sent.last().second, ExpectedSignature(kSecret, params));
    }
}

TEST_F(FlickrClient, RequestIdsCountAcrossKindsAndEachRequestEndsOnce)
{
    // The first answer comes last: ids and user data must follow the request, not the order of
    // the answers.
    testhttp::Answer slow = testhttp::Answer::Ok("<rsp stat=\"ok\"><photoid>1</photoid></rsp>");
    slow.hold = true;
    server_.Enqueue(slow);
    server_.SetResponder(
        [](testhttp::Request const& request)
        { return testhttp::Answer::Ok("<rsp stat=\"ok\"><photoid>" + request.method + "</photoid></rsp>"); });
    QString const photo = WriteFile(QStringLiteral("photo.jpg"), QByteArray::fromHex("ffd86a706567ffd9"));
    int tags[5] = {};
    QtfRequestedElements const requested{{QStringLiteral("photoid"), QString()}};
    std::vector<int> const ids = {
        Client().CallMethodGet({QStringLiteral("a"), {}}, requested, &tags[0]),
        Client().CallMethodPost({QStringLiteral("b"), {}}, requested, &tags[1]),
        Client().UploadPhoto({photo, QString(), {}}, requested, &tags[2]),
        Client().UploadPhoto({folder_.filePath(QStringLiteral("missing.jpg")), QString(), {}}, requested,
                             &tags[3]),
        Client().CallMethodGet({QStringLiteral("c"), {}}, requested, &tags[4]),
    };
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(finished_.empty()); // every id is returned before its answer
    ASSERT_TRUE(WaitForFinished(4));
    server_.ReleaseHeld();
    ASSERT_TRUE(WaitForFinished(5));
    // Nothing comes twice, also when the loop runs on.
    WaitFor([&] { return finished_.size() > 5; }, 1);
    ASSERT_EQ(finished_.size(), 5u);
    std::map<int, void*> byId;
    for (Finished const& f : finished_)
        byId[f.id] = f.userData;
    ASSERT_EQ(byId.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(byId[i + 1], &tags[i]) << "request " << i + 1;
    EXPECT_EQ(finished_.back().id, 1);       // the slow one really finished last
    EXPECT_EQ(server_.Requests().size(), 4); // the unreadable photo sent nothing
}

TEST_F(FlickrClient, AnUploadIsAMultipartFormInTheServicesOrder)
{
    Preferences().SetValue(preferences::Group::Top, QStringLiteral("Flickr/UploadHost"),
                           QStringLiteral("up.test"));
    static char const kPhoto[] = "\xff\xd8\x00\r\n--not a boundary\r\n\xff\xd9";
    QByteArray const photoBytes(kPhoto, sizeof kPhoto - 1);
    QString const photo = WriteFile(QStringLiteral("Ευτυχία \"best\"\r\nshot.jpg"), photoBytes);
    struct Case
    {
        char const* name;
        QString token;
        QString photoId;
        char const* path;
    };
    Case const cases[] = {
        {"new photo without a token", QString(), QString(), "/services/upload/"},
        {"replacement with a token", QStringLiteral("tok-1"), QStringLiteral("5551234"),
         "/services/replace/"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        server_.Enqueue(testhttp::Answer::Ok("<rsp stat=\"ok\"/>"));
        int const first = int(server_.Requests().size());
        Client().SetToken(c.token);
        QtfPhotoRecord const record{photo,
                                    c.photoId,
                                    {{QStringLiteral("title"), QStringLiteral("Κρήτη")},
                                     {QStringLiteral("tags"), QStringLiteral(" \"Brushfold\"")},
                                     {QStringLiteral("is_public"), QStringLiteral("1")},
                                     {QStringLiteral("api_key"), QStringLiteral("replaced")}}};
        Client().UploadPhoto(record, {});
        ASSERT_TRUE(server_.WaitForRequests(first + 1));
        testhttp::Request const& request = server_.Requests()[first];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.rawTarget, c.path);
        EXPECT_EQ(request.Header("Host"), "up.test");

        QRegularExpressionMatch const type =
            QRegularExpression(QStringLiteral("^multipart/form-data; boundary=([b-x1-9]{15})$"))
                .match(QString::fromLatin1(request.Header("Content-Type")));
        ASSERT_TRUE(type.hasMatch()) << request.Header("Content-Type").constData();
        QByteArray const boundary = type.captured(1).toLatin1();

        QMap<QString, QString> params{{QStringLiteral("api_key"), kKey},
                                      {QStringLiteral("is_public"), QStringLiteral("1")},
                                      {QStringLiteral("tags"), QStringLiteral(" \"Brushfold\"")},
                                      {QStringLiteral("title"), QStringLiteral("Κρήτη")}};
        if (!c.token.isEmpty())
            params.insert(QStringLiteral("auth_token"), c.token);
        if (!c.photoId.isEmpty())
            params.insert(QStringLiteral("photo_id"), c.photoId);
        QByteArray expected;
        auto part = [&](QString const& name, QString const& value)
        {
            expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() +
                        "\"\r\n\r\n" + value.toUtf8() + "\r\n";
        };
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            part(it.key(), it.value());
        part(QStringLiteral("api_sig"), ExpectedSignature(kSecret, params));
        expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" +
                    QStringLiteral("Ευτυχία _best___shot.jpg").toUtf8() +
                    "\"\r\nContent-Type: image/jpeg\r\n\r\n" + photoBytes + "\r\n--" + boundary +
                    "--\r\n\r\n";
        EXPECT_EQ(request.body, expected);
        EXPECT_FALSE(request.body.contains(folder_.path().toUtf8())); // the folder names the user
    }
}

TEST_F(FlickrClient, APhotoThatCannotBeReadFailsBeforeAnythingIsSent)
{
    QString const unreadable = WriteFile(QStringLiteral("locked.jpg"), "jpeg");
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
    std::vector<QString> paths = {folder_.filePath(QStringLiteral("gone.jpg")), folder_.path()};
    QFile probe(unreadable);
    if (!probe.open(QIODevice::ReadOnly)) // the superuser reads it all the same
        paths.push_back(unreadable);
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        int const id = Client().UploadPhoto({paths[i], QString(), {}}, {});
        ASSERT_TRUE(WaitForFinished(i + 1));
        EXPECT_EQ(finished_[i].id, id);
        EXPECT_EQ(finished_[i].error.code, 1001);
        EXPECT_TRUE(finished_[i].error.message.contains(QFileInfo(paths[i]).fileName()))
            << finished_[i].error.message.toStdString();
    }
    EXPECT_TRUE(server_.Requests().isEmpty());
}

TEST_F(FlickrClient, RepliesAreReadIntoTheRequestedElementsOrAnError)
{
    QtfRequestedElements const requested{{QStringLiteral("photoset"), QStringLiteral("id,url")},
                                         {QStringLiteral("user"), QStringLiteral("nsid")},
                                         {QStringLiteral("username"), QString()}};
    struct Case
    {
        char const* name;
        QByteArray body;
        int code;
        char const* message; // null: not compared (the XML reader's own text)
        int elements;
    };
    Case const cases[] = {
        {"another root", "<html><err code=\"1\" msg=\"x\"/></html>", 1002, "The file is not an RSP file.", 0},
        {"service failure", "<rsp stat=\"fail\"><err code=\"42\" msg=\"Boom\"/></rsp>", 42, "Boom", 0},
        {"failure without err", "<rsp stat=\"fail\"><photoset id=\"1\"/></rsp>", 0, "No Errors", 0},
        {"no stat at all",
         "<rsp><other><err code=\"7\" msg=\"nested\"/></other><err code=\"9\" msg=\"top\"/></rsp>", 9, "top",
         0},
        {"the last err wins",
         "<rsp stat=\"fail\"><err code=\"1\" msg=\"a\"/><err code=\"2\" msg=\"b\"/></rsp>", 2, "b", 0},
        {"a code that is no number", "<rsp stat=\"fail\"><err code=\"x9\" msg=\"odd\"/></rsp>", 0, "odd", 0},
        {"not XML", "Service Unavailable", 1002, nullptr, 0},
        {"cut short", "<rsp stat=\"ok\"><photoset id=\"5\">", 1002, nullptr, 1},
        {"empty", "", 1002, nullptr, 0},
        {"success", "<rsp stat=\"ok\"><photoset id=\"77\" url=\"u\">Trip</photoset></rsp>", 0, "No Errors",
         1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Finished const f = Answer(c.body, requested);
        EXPECT_EQ(f.error.code, c.code);
        if (c.message)
            EXPECT_EQ(f.error.message, QString::fromUtf8(c.message));
        else
            EXPECT_FALSE(f.error.message.isEmpty());
        EXPECT_EQ(f.response.size(), c.elements);
    }
}

TEST_F(FlickrClient, RequestedElementsKeepTheirTextAttributesAndRepeats)
{
    QtfRequestedElements const requested{{QStringLiteral("photoset"), QStringLiteral("id,missing")},
                                         {QStringLiteral("user"), QStringLiteral("nsid")},
                                         {QStringLiteral("username"), QString()},
                                         {QStringLiteral("group"), QStringLiteral("nsid")}};
    Finished const f =
        Answer("<rsp stat=\"ok\">"
               "<photosets><photoset id=\"1\">First</photoset><photoset id=\"2\">Second</photoset>"
               "</photosets>"
               "<user nsid=\"12@N01\"><username>not examined</username></user>"
               "<username>Ann &amp; Bo</username>"
               "<group nsid=\"g1\"/><ignored>x</ignored>"
               "</rsp>",
               requested);
    ASSERT_EQ(f.error.code, 0);
    QList<QtfElement> const sets = f.response.values(QStringLiteral("photoset"));
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0].attrs.value(QStringLiteral("id")), QStringLiteral("2")); // read last, first
    EXPECT_EQ(sets[0].value, QStringLiteral("Second"));
    EXPECT_EQ(sets[1].value, QStringLiteral("First"));
    EXPECT_EQ(sets[1].attrs.value(QStringLiteral("missing"), QStringLiteral("<absent>")), QString());

    // A child right after the start tag: no text, and the child itself is passed over.
    EXPECT_EQ(f.response.value(QStringLiteral("user")).value, QString());
    EXPECT_EQ(f.response.value(QStringLiteral("user")).attrs.value(QStringLiteral("nsid")),
              QStringLiteral("12@N01"));
    QList<QtfElement> const names = f.response.values(QStringLiteral("username"));
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0].value, QStringLiteral("Ann & Bo"));
    EXPECT_EQ(f.response.value(QStringLiteral("group")).attrs.value(QStringLiteral("nsid")),
              QStringLiteral("g1"));
    EXPECT_FALSE(f.response.contains(QStringLiteral("ignored")));
}

TEST_F(FlickrClient, FailedRequestsEndWithTheNetworksErrorWithoutTheToken)
{
    struct Case
    {
        char const* name;
        testhttp::Answer answer;
        bool post;
    };
    testhttp::Answer lateClose = testhttp::Answer::Closed();
    lateClose.delayMs = 200;
    Case const cases[] = {
        {"server error on a GET", testhttp::Answer::Status(500, "<rsp stat=\"ok\"/>"), false},
        {"not found on a POST", testhttp::Answer::Status(404), true},
        {"closed connection", testhttp::Answer::Closed(), false},
        {"closed after a while", lateClose, true},
    };
    Client().SetToken(QStringLiteral("72157-secret-token"));
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every attempt gets the same treatment: the network layer may try a closed request again.
        server_.SetResponder([&c](testhttp::Request const&) { return c.answer; });
        std::size_t const before = finished_.size();
        QtfMethodCall const call{QStringLiteral("flickr.test.echo"), {}};
        int const id = c.post ? Client().CallMethodPost(call, {}) : Client().CallMethodGet(call, {});
        ASSERT_TRUE(WaitForFinished(before + 1));
        Finished const& f = finished_.back();
        EXPECT_EQ(f.id, id);
        EXPECT_EQ(f.error.code, 1001);
        EXPECT_FALSE(f.error.message.isEmpty());
        // The message may be shown to the user: neither the token nor the key is in it.
        EXPECT_FALSE(f.error.message.contains(QStringLiteral("72157-secret-token")))
            << f.error.message.toStdString();
        EXPECT_FALSE(f.error.message.contains(kKey)) << f.error.message.toStdString();
        EXPECT_TRUE(f.response.isEmpty());
    }
}

TEST_F(FlickrClient, OnlySecureOrLoopbackAddressesAreUsed)
{
    struct Case
    {
        char const* name;
        QString address;
        bool refused;
    };
    Case const cases[] = {
        {"plain http elsewhere", QStringLiteral("http://api.example.invalid"), true},
        {"no address", QString(), true},
        {"another scheme", QStringLiteral("ftp://127.0.0.1"), true},
        {"not an address", QStringLiteral("::"), true},
        {"loopback under another name", QStringLiteral("http://localhost.example.invalid"), true},
        // Allowed, and then simply nobody listens there.
        {"https", QStringLiteral("https://127.0.0.1:1"), false},
        {"IPv6 loopback", QStringLiteral("http://[::1]:1"), false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetAddresses(c.address);
        client_.reset();
        finished_.clear();
        Client().CallMethodGet({QStringLiteral("flickr.test.echo"), {}}, {});
        Client().UploadPhoto({WriteFile(QStringLiteral("p.jpg"), "jpeg"), QString(), {}}, {});
        ASSERT_TRUE(WaitForFinished(2));
        for (Finished const& f : finished_)
        {
            EXPECT_EQ(f.error.code, 1001);
            bool const refusal = f.error.message.contains(QStringLiteral("photo-sharing service"));
            EXPECT_EQ(refusal, c.refused) << f.error.message.toStdString();
        }
        EXPECT_EQ(Client().AuthorizationUrl(QStringLiteral("f"), QStringLiteral("write")).isEmpty(),
                  c.refused);
    }
    EXPECT_TRUE(server_.Requests().isEmpty());
}

// https is https: a certificate the system does not trust ends the request before a byte of it
// is sent, whatever the server would answer.
TEST_F(FlickrClient, ACertificateThatCannotBeTrustedEndsTheRequest)
{
    testhttp::Server tls(testhttp::TlsIdentity{kUntrustedCertificate, kUntrustedKey});
    ASSERT_TRUE(tls.IsListening());
    ASSERT_TRUE(tls.BaseAddress().startsWith(QStringLiteral("https://")));
    tls.SetResponder([](testhttp::Request const&) { return testhttp::Answer::Ok("<rsp stat=\"ok\"/>"); });
    SetAddresses(tls.BaseAddress());
    int const id = Client().CallMethodGet({QStringLiteral("flickr.test.echo"), {}}, {});
    ASSERT_TRUE(WaitForFinished(1));
    EXPECT_EQ(finished_[0].id, id);
    EXPECT_EQ(finished_[0].error.code, 1001);
    EXPECT_TRUE(tls.Requests().isEmpty());
}

TEST_F(FlickrClient, TheAuthorizationAddressIsSignedAndKeepsTheFrobWhole)
{
    for (QString const& frob : {QStringLiteral("72157-8b0c"), QStringLiteral("a&perms=delete#x y+z")})
    {
        SCOPED_TRACE(frob.toStdString());
        QUrl const url = Client().AuthorizationUrl(frob, QStringLiteral("write"));
        EXPECT_EQ(url.scheme() + "://" + url.authority(), server_.BaseAddress());
        EXPECT_EQ(url.path(), QStringLiteral("/services/auth/"));
        EXPECT_TRUE(url.fragment().isEmpty());
        QList<QPair<QString, QString>> const items = Pairs(QUrlQuery(url.query(QUrl::FullyEncoded)));
        ASSERT_EQ(items.size(), 4);
        EXPECT_EQ(items[0], qMakePair(QStringLiteral("api_key"), kKey));
        EXPECT_EQ(items[1], qMakePair(QStringLiteral("perms"), QStringLiteral("write")));
        EXPECT_EQ(items[2], qMakePair(QStringLiteral("frob"), frob));
        EXPECT_EQ(items[3].first, QStringLiteral("api_sig"));
        EXPECT_EQ(items[3].second,
                  ExpectedSignature(kSecret, {{QStringLiteral("api_key"), kKey},
                                              {QStringLiteral("frob"), frob},
                                              {QStringLiteral("perms"), QStringLiteral("write")}}));
    }
}

TEST_F(FlickrClient, UploadProgressIsARoundedPercentage)
{
    QtFlickr client(kKey, kSecret);
    QtFlickrPrivate progress(&client, kKey, kSecret);
    std::vector<int> percents;
    QObject::connect(&client, &QtFlickr::uploadProgress, [&](int percent) { percents.push_back(percent); });
    progress.uploadProgress(0, -1);
    progress.uploadProgress(10, 0);
    progress.uploadProgress(1, 200); // one half: away from zero
    progress.uploadProgress(1, 3);
    progress.uploadProgress(2, 3);
    progress.uploadProgress(5, 5);
    EXPECT_EQ(percents, (std::vector<int>{-1, -1, 1, 33, 67, 100}));

    // A real upload reports its way up to all of it.
    std::vector<int> real;
    QObject::connect(&Client(), &QtFlickr::uploadProgress, [&](int percent) { real.push_back(percent); });
    server_.Enqueue(testhttp::Answer::Ok("<rsp stat=\"ok\"/>"));
    Client().UploadPhoto({WriteFile(QStringLiteral("big.jpg"), QByteArray(300000, 'x')), QString(), {}}, {});
    ASSERT_TRUE(WaitForFinished(1));
    // The network layer closes a finished upload with a report of 0 of 0 bytes, which reads as
    // unknown; the known ones before it climb to all of it.
    real.erase(std::remove(real.begin(), real.end(), -1), real.end());
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.back(), 100);
    EXPECT_TRUE(std::is_sorted(real.begin(), real.end()));
}

} // namespace
