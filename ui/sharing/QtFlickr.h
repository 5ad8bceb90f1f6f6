#pragma once

#include <QMap>
#include <QMetaType>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QUrl>

// The client of the photo-sharing service: signed REST calls by GET or POST, photo uploads and
// replacements as multipart forms, the address of the authorization page, and the XML replies read
// into the elements the caller asked for. Everything runs on the GUI thread; each request ends with
// one requestFinished, also a request refused before anything was sent.

/// A call of the REST interface: the method name ("flickr.auth.getFrob") and its arguments.
struct QtfMethodCall
{
    QString method;
    QMap<QString, QString> args;
};

/// The reply elements a caller wants, each mapped to a comma-separated list of the attributes to
/// read from it; an empty list when only the element's text is wanted.
using QtfRequestedElements = QMap<QString, QString>;

/// A photo to upload: the file, the id of the photo it replaces (empty for a new photo) and the
/// upload fields (title, tags, is_public ...).
struct QtfPhotoRecord
{
    QString file;
    QString photoId;
    QMap<QString, QString> fields;
};

/// One requested element of a reply: its text and its requested attributes.
struct QtfElement
{
    QString value;
    QMap<QString, QString> attrs;
};

/// Every requested element of a reply by name; of several elements of one name, the one read last
/// comes first (QMultiMap::values).
using QtfResponse = QMultiMap<QString, QtfElement>;

/// The outcome of a request: 0 "No Errors"; 1001 the request failed before a reply could be read
/// (the network's text, or why it was refused locally); 1002 the reply was no readable RSP
/// document; any other code and message are the service's own.
struct QtfError
{
    int code = 0;
    QString message = QStringLiteral("No Errors");
};

class QtFlickrPrivate;

class QtFlickr : public QObject
{
    Q_OBJECT

public:
    /// The service's addresses are read from the photo-sharing settings (ServiceSettings.h) here;
    /// every request goes to them as they were then.
    QtFlickr(QString const& apiKey, QString const& apiSecret, QObject* parent = nullptr);
    ~QtFlickr() override;

    /// Requests sent from now on carry the token; an empty one sends none.
    void SetToken(QString const& token);

    /// The authorization page for the browser sign-in with a frob and a permission ("write");
    /// empty when the authorization address in the settings is missing or not secure.
    QUrl AuthorizationUrl(QString const& frob, QString const& perms);

    /// Each returns the request id (1, 2, 3 ... across all kinds) before its reply can arrive. Only
    /// https addresses are used, with the certificates checked, and plain http to a loopback address
    /// (127.0.0.0/8, ::1) for tests; a request to any other address, or an upload whose file cannot
    /// be read, is not sent and ends with code 1001.
    int CallMethodGet(QtfMethodCall const& method, QtfRequestedElements const& requests,
                      void* userData = nullptr);
    int CallMethodPost(QtfMethodCall const& method, QtfRequestedElements const& requests,
                       void* userData = nullptr);
    int UploadPhoto(QtfPhotoRecord const& photo, QtfRequestedElements const& requests,
                    void* userData = nullptr);

signals:
    /// Once per request; reqId 0 and no user data for a reply the client did not send.
    void requestFinished(int reqId, QtfResponse response, QtfError err, void* userData);
    /// The upload's progress in percent; -1 while its size is unknown.
    void uploadProgress(int percent);

private:
    friend class QtFlickrPrivate;
    QtFlickrPrivate* d;
};

Q_DECLARE_METATYPE(QtfResponse)
Q_DECLARE_METATYPE(QtfError)
