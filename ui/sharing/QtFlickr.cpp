/*
 * Sends signed requests to a photo-sharing service and reports each outcome through
 * requestFinished. The public object forwards to a private one, which builds the address,
 * completes and signs the parameters, sends them, and records the reply with its id and the
 * caller's pointer. When the reply finishes, replyFinished takes that record, has the XML read
 * into the shared response, errorCode and errorMessage members, and emits them. These members hold
 * one reply at a time, so they are reset before each parse. A request turned down locally reaches
 * the same signal through Refuse.
 */
#include "ui/sharing/QtFlickr.h"

#include "render/application/ApplicationServices.h"
#include "render/product/ServiceSettings.h"
#include "ui/sharing/QtFlickrPrivate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <cmath>

namespace
{

// Endpoint appends these to the path of a configured base address. Each begins with a slash
// because Endpoint strips the trailing ones from the base.
QString const kRestPath = QStringLiteral("/services/rest/");
QString const kUploadPath = QStringLiteral("/services/upload/");
QString const kReplacePath = QStringLiteral("/services/replace/");
QString const kAuthorizationPath = QStringLiteral("/services/auth/");

constexpr int kNetworkError = 1001;
constexpr int kReadError = 1002;

QString Translate(char const* text)
{
    return QCoreApplication::translate("QtFlickr", text);
}

// Name and value percent-encoded whole, so that a value holding "&", "=", "#" or "+" stays one value,
// and GET and POST carry the very same bytes.
QByteArray EncodeQuery(QMap<QString, QString> const& params, QString const& signature)
{
    QByteArray query;
    auto add = [&query](QString const& name, QString const& value)
    {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    };
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        add(it.key(), it.value());
    // The signature is computed over the map, so it cannot be a member of it and is added last.
    // With a=1 and b=x&y the query reads a=1&b=x%26y&api_sig=... and the inner "&" does not split
    // the value.
    add(QStringLiteral("api_sig"), signature);
    return query;
}

} // namespace

QtFlickrPrivate::QtFlickrPrivate(QtFlickr* owner_, QString key, QString secret)
    : apiKey(std::move(key)), apiSecret(std::move(secret)), networkManager(new QNetworkAccessManager(this)),
      owner(owner_)
{
    restAddress = GetFlickrSetting(QLatin1String(flickrsettings::kRestAddress));
    uploadAddress = GetFlickrSetting(QLatin1String(flickrsettings::kUploadAddress));
    uploadHost = GetFlickrSetting(QLatin1String(flickrsettings::kUploadHost));
    authorizationAddress = GetFlickrSetting(QLatin1String(flickrsettings::kAuthorizationAddress));
    // One connection serves the replies of every kind of request; replyFinished tells them apart
    // by the reply pointer.
    connect(networkManager, &QNetworkAccessManager::finished, this, &QtFlickrPrivate::replyFinished);
}

QtFlickrPrivate::~QtFlickrPrivate() = default;

QString QtFlickrPrivate::Md5Hex(QByteArray const& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Hashes the secret followed by each name and value, without separators, in the key order of the
// map. With secret S, method=m and api_key=K the text is Sapi_keyKmethodm. Call it only once the
// parameters are complete: one added or changed afterwards would be sent without being covered by
// the signature.
QString QtFlickrPrivate::Sign(QMap<QString, QString> const& params) const
{
    // The service checks the signature over the bytes it receives, which are UTF-8: a title in
    // Greek or Japanese signed in any other encoding would be refused.
    QByteArray text = apiSecret.toUtf8();
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        text += it.key().toUtf8() + it.value().toUtf8();
    return Md5Hex(text);
}

// Gives 15 characters, each a letter from b to x or a digit from 1 to 9. The first draw chooses
// the kind and the second the character: a pick of 30 gives 'i' (30 % 23 = 7) as a letter or '4'
// (30 % 9 = 3) as a digit.
QByteArray QtFlickrPrivate::MakeBoundary()
{
    QRandomGenerator* random = QRandomGenerator::global();
    QByteArray boundary;
    for (int i = 0; i < 15; ++i)
    {
        quint32 const kind = random->generate();
        quint32 const pick = random->generate();
        boundary += kind % 2 == 0 ? char('b' + pick % 23) : char('1' + pick % 9);
    }
    return boundary;
}

// The value goes in as plain UTF-8, not percent-encoded, because these are the same bytes that
// Sign hashes. The blank line ends the part's header, and the final line break belongs to the next
// boundary.
QByteArray QtFlickrPrivate::FormPart(QByteArray const& boundary, QString const& name, QString const& value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n" +
           value.toUtf8() + "\r\n";
}

// A quote would end the quoted file name in the part's header and a line break would end the
// header line, so each becomes an underscore: a"b.jpg is sent as a_b.jpg. The folder is dropped,
// also in the error messages that use this name.
QString QtFlickrPrivate::PartFileName(QString const& path)
{
    QString name = QFileInfo(path).fileName();
    for (QChar const c : {QChar('"'), QChar('\r'), QChar('\n')})
        name.replace(c, QLatin1Char('_'));
    return name;
}

// Returns an empty address and fills refusal when the base cannot be used; callers test for the
// empty address before anything is sent. On success refusal is left untouched.
QUrl QtFlickrPrivate::Endpoint(QString const& base, QString const& path, QString& refusal) const
{
    QUrl url(base, QUrl::StrictMode);
    if (base.isEmpty() || !url.isValid() || url.host().isEmpty())
    {
        refusal = Translate("The photo-sharing service has no valid address in the settings.");
        return QUrl();
    }
    if (!IsAllowedServiceAddress(url))
    {
        refusal = Translate("The photo-sharing service's address %1 is not a secure (https) address.")
                      .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery));
        return QUrl();
    }
    QString basePath = url.path();
    // Without this, a base path of /api/ joined to /services/rest/ would hold a double slash; it
    // becomes /api/services/rest/. A query or fragment in the setting is dropped below, as the
    // callers set their own query.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Has to be applied to each request before it is sent. With redirects left to the caller, a
// redirect answer arrives in replyFinished like any other reply and its body goes to the parser.
void QtFlickrPrivate::PrepareRequest(QNetworkRequest& request)
{
    // Certificates are checked as the network layer does by default, and no TLS error is ever
    // ignored. A redirect is not followed either: it could lead off https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

int QtFlickrPrivate::Refuse(QString const& message, void* userData)
{
    int const id = ++requestCounter;
    // The zero timer puts the signal off until control is back in the event loop, so the caller
    // has the id before the outcome arrives, just as with a request that was sent. If this object
    // is destroyed first, the timer's function does not run.
    QTimer::singleShot(0, this,
                       [this, id, message, userData]
                       {
                           QtfError error;
                           error.code = kNetworkError;
                           error.message = message;
                           emit owner->requestFinished(id, QtfResponse(), error, userData);
                       });
    return id;
}

// Files what replyFinished needs under the reply pointer. It has to happen before control returns
// to the event loop, or the reply could finish with no record to match it.
void QtFlickrPrivate::Track(QNetworkReply* reply, QtfRequestedElements const& requested, void* userData,
                            int id)
{
    QtfPendingRequest pending;
    pending.userData = userData;
    pending.requests = requested;
    pending.id = id;
    requests.insert(reply, pending);
}

int QtFlickrPrivate::CallMethod(QtfMethodCall const& method, QtfRequestedElements const& requested, bool post,
                                void* userData)
{
    QString refusal;
    QUrl url = Endpoint(restAddress, kRestPath, refusal);
    if (url.isEmpty())
        return Refuse(refusal, userData);

    // A copy, so the caller's arguments stay as they were. The method and key are inserted after
    // the arguments and therefore win over entries of the same name.
    QMap<QString, QString> params = method.args;
    params.insert(QStringLiteral("method"), method.method);
    params.insert(QStringLiteral("api_key"), apiKey);
    // The token set on this object decides: without one, an auth_token among the caller's
    // arguments is removed, and with one it is overwritten. This has to precede Sign, which covers
    // the token too.
    if (token.isEmpty())
        params.remove(QStringLiteral("auth_token"));
    else
        params.insert(QStringLiteral("auth_token"), token);
    QByteArray const query = EncodeQuery(params, Sign(params));

    QNetworkReply* reply;
    if (post)
    {
        QNetworkRequest request(url);
        PrepareRequest(request);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("application/x-www-form-urlencoded"));
        reply = networkManager->post(request, query);
    }
    else
    {
        // The query is already percent-encoded and so pure ASCII, which Latin-1 carries without
        // loss. Strict mode takes it as it stands instead of trying to repair it.
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
        QNetworkRequest request(url);
        PrepareRequest(request);
        reply = networkManager->get(request);
    }
    int const id = ++requestCounter;
    Track(reply, requested, userData, id);
    return id;
}

// Builds the whole form in memory, the file's bytes included, before sending. A non-empty photoId
// selects the replace path and adds a photo_id field; otherwise the photo is uploaded as new.
int QtFlickrPrivate::Upload(QtfPhotoRecord const& photo, QtfRequestedElements const& requested,
                            void* userData)
{
    QString refusal;
    QUrl const url = Endpoint(uploadAddress, photo.photoId.isEmpty() ? kUploadPath : kReplacePath, refusal);
    if (url.isEmpty())
        return Refuse(refusal, userData);
    QFile file(photo.file);
    if (!file.open(QIODevice::ReadOnly))
        return Refuse(
            Translate("The photo %1 cannot be read: %2").arg(PartFileName(photo.file), file.errorString()),
            userData);
    QByteArray const pixels = file.readAll();
    // readAll returns whatever it got when reading fails midway, so the error has to be asked for
    // separately; otherwise a truncated picture would be sent.
    if (file.error() != QFileDevice::NoError)
        return Refuse(
            Translate("The photo %1 cannot be read: %2").arg(PartFileName(photo.file), file.errorString()),
            userData);

    QMap<QString, QString> params = photo.fields;
    params.insert(QStringLiteral("api_key"), apiKey);
    if (token.isEmpty())
        params.remove(QStringLiteral("auth_token"));
    else
        params.insert(QStringLiteral("auth_token"), token);
    if (!photo.photoId.isEmpty())
        params.insert(QStringLiteral("photo_id"), photo.photoId);

    QByteArray const boundary = MakeBoundary();
    QByteArray body;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        body += FormPart(boundary, it.key(), it.value());
    // The signature covers the text fields alone; the picture's bytes are added below and are not
    // part of it.
    body += FormPart(boundary, QStringLiteral("api_sig"), Sign(params));
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" +
            PartFileName(photo.file).toUtf8() + "\"\r\nContent-Type: image/jpeg\r\n\r\n";
    body += pixels;
    // The two dashes after the boundary mark the end of the form. The line break before it ends
    // the picture's part and is not counted as picture data.
    body += "\r\n--" + boundary + "--\r\n\r\n";

    QNetworkRequest request(url);
    PrepareRequest(request);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    // A configured host name takes precedence. Otherwise the name comes from the address, with the
    // port only when the address states one: port() is -1 without it, while an explicit 8443 gives
    // "host:8443".
    QString host = uploadHost;
    if (host.isEmpty())
        host = url.port() < 0 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
    request.setRawHeader("Host", host.toUtf8());

    int const id = ++requestCounter;
    QNetworkReply* reply = networkManager->post(request, body);
    connect(reply, &QNetworkReply::uploadProgress, this, &QtFlickrPrivate::uploadProgress);
    Track(reply, requested, userData, id);
    return id;
}

QUrl QtFlickrPrivate::AuthorizationUrl(QString const& frob, QString const& perms) const
{
    QString refusal;
    QUrl url = Endpoint(authorizationAddress, kAuthorizationPath, refusal);
    if (url.isEmpty())
        return QUrl();
    // The signature is made from this map in key order (api_key, frob, perms) over the plain
    // values, so the different order and the encoding of the query below do not affect it.
    QMap<QString, QString> signedParams;
    signedParams.insert(QStringLiteral("api_key"), apiKey);
    signedParams.insert(QStringLiteral("frob"), frob);
    signedParams.insert(QStringLiteral("perms"), perms);
    // The frob comes from the network: every value is encoded, so that none can add a parameter or
    // cut the address short.
    QByteArray const query =
        "api_key=" + QUrl::toPercentEncoding(apiKey) + "&perms=" + QUrl::toPercentEncoding(perms) +
        "&frob=" + QUrl::toPercentEncoding(frob) + "&api_sig=" + QUrl::toPercentEncoding(Sign(signedParams));
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

// Rounds to the nearest percent: 2 of 3 bytes gives 67. A total of zero or less leaves -1, which
// also keeps the division from running on zero.
void QtFlickrPrivate::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    int percent = -1;
    if (bytesTotal > 0)
        percent = static_cast<int>(
            std::lround(100.0 * static_cast<double>(bytesSent) / static_cast<double>(bytesTotal)));
    emit owner->uploadProgress(percent);
}

void QtFlickrPrivate::replyFinished(QNetworkReply* reply)
{
    // The reply is still in the middle of emitting its signal, so it may not be deleted directly.
    // It stays usable until this method has returned to the event loop.
    reply->deleteLater();
    QByteArray const data = reply->readAll();
    response.clear();
    errorCode = 0;
    errorMessage = QStringLiteral("No Errors");
    // Taking the record also removes it, so the map does not keep pointers to deleted replies. An
    // unknown reply yields a default record.
    QtfPendingRequest const pending = requests.take(reply);
    if (reply->error() != QNetworkReply::NoError)
    {
        errorCode = kNetworkError;
        // The network layer's text names the address, whose query carries the token and the key;
        // the text reaches the user, so the query goes.
        errorMessage = reply->errorString();
        QUrl const url = reply->url();
        // The text may hold the address in readable or in encoded form, so both spellings are
        // replaced by the same one without its query.
        for (QUrl::ComponentFormattingOption format : {QUrl::PrettyDecoded, QUrl::FullyEncoded})
            errorMessage.replace(url.toString(format), url.toString(format | QUrl::RemoveQuery));
    }
    else
    {
        ParseResponse(data, QStringLiteral("rsp"), pending.requests);
    }
    QtfError error;
    error.code = errorCode;
    error.message = errorMessage;
    emit owner->requestFinished(pending.id, response, error, pending.userData);
}

// Fills response when the root's stat attribute is "ok"; any other value, or none, sends the
// reader looking for the service's error element instead.
void QtFlickrPrivate::ParseResponse(QByteArray const& data, QString const& rootName,
                                    QtfRequestedElements const& requested)
{
    // A buffer rather than added data: the reader then knows that the document ends with the bytes
    // and reports a reply cut short as such.
    replyBytes.close();
    // QBuffer takes new data only while closed, hence the close before and the open after. Setting
    // the device then resets the reader, so an error from the previous reply does not linger.
    replyBytes.setData(data);
    replyBytes.open(QIODevice::ReadOnly);
    xml.setDevice(&replyBytes);

    if (xml.readNextStartElement())
    {
        if (xml.name() != rootName)
            xml.raiseError(Translate("The file is not an RSP file."));
        else if (xml.attributes().value(QLatin1String("stat")) == QLatin1String("ok"))
            ReadTags(requested);
        else
            FindErrorElement();
    }
    // Checked last, so that a malformed document overrides a code read from it. Elements read
    // before the break stay in response, so callers should look at the error code first.
    if (xml.hasError())
    {
        errorCode = kReadError;
        errorMessage = xml.errorString();
    }
    // Detaches the reader before its buffer is closed and later refilled.
    xml.setDevice(nullptr);
    replyBytes.close();
}

// Walks through every token to the end of the document, so requested elements are found at any
// depth, not just directly below the root. atEnd also turns true on a reader error, which ends the
// loop.
void QtFlickrPrivate::ReadTags(QtfRequestedElements const& requested)
{
    while (!xml.atEnd())
    {
        xml.readNext();
        if (xml.isStartElement() && requested.contains(xml.name().toString()))
            ReadRequestedTag(requested);
    }
}

// Expects the reader on a start tag. The attributes and the name are copied before readNext, which
// moves the reader on to another token. A requested attribute that the tag lacks is stored with an
// empty value.
void QtFlickrPrivate::ReadRequestedTag(QtfRequestedElements const& requested)
{
    QString const name = xml.name().toString();
    QtfElement element;
    QXmlStreamAttributes const attributes = xml.attributes();
    for (QString const& attribute : requested.value(name).split(QLatin1Char(','), Qt::KeepEmptyParts))
        element.attrs.insert(attribute, attributes.value(attribute).toString());
    // Only text that follows the start tag directly is the element's; a child there means none,
    // and that child is passed over.
    xml.readNext();
    if (xml.isCharacters())
        element.value = xml.text().toString();
    response.insert(name, element);
}

// Looks only at the direct children of the root. Each branch must consume its child up to the end
// tag, because readNextStartElement would otherwise descend into it and stop at the child's end
// instead of the root's.
void QtFlickrPrivate::FindErrorElement()
{
    while (xml.readNextStartElement())
    {
        if (xml.name() == QLatin1String("err"))
            ReadError();
        else
            SkipElement();
    }
}

void QtFlickrPrivate::ReadError()
{
    QXmlStreamAttributes const attributes = xml.attributes();
    bool ok = false;
    int const code = attributes.value(QLatin1String("code")).toString().toInt(&ok, 10);
    errorCode = ok ? code : 0;
    errorMessage = attributes.value(QLatin1String("msg")).toString();
    // Leaves the reader on the element's end tag, as the loop in FindErrorElement needs.
    xml.skipCurrentElement();
}

void QtFlickrPrivate::SkipElement()
{
    xml.skipCurrentElement();
}

QtFlickr::QtFlickr(QString const& apiKey, QString const& apiSecret, QObject* parent)
    : QObject(parent), d(new QtFlickrPrivate(this, apiKey, apiSecret))
{
    // Queued connections look up the argument types of requestFinished by name when they copy
    // them, so both have to be registered before such a signal is emitted.
    qRegisterMetaType<QtfResponse>("QtfResponse");
    qRegisterMetaType<QtfError>("QtfError");
}

QtFlickr::~QtFlickr()
{
    // The private object is created without a parent, so it has to be deleted here. The network
    // manager is its child and goes with it.
    delete d;
}

void QtFlickr::SetToken(QString const& token)
{
    d->token = token;
}

QUrl QtFlickr::AuthorizationUrl(QString const& frob, QString const& perms)
{
    return d->AuthorizationUrl(frob, perms);
}

int QtFlickr::CallMethodGet(QtfMethodCall const& method, QtfRequestedElements const& requests, void* userData)
{
    return d->CallMethod(method, requests, false, userData);
}

int QtFlickr::CallMethodPost(QtfMethodCall const& method, QtfRequestedElements const& requests,
                             void* userData)
{
    return d->CallMethod(method, requests, true, userData);
}

int QtFlickr::UploadPhoto(QtfPhotoRecord const& photo, QtfRequestedElements const& requests, void* userData)
{
    return d->Upload(photo, requests, userData);
}
