#pragma once

#include "ui/sharing/QtFlickr.h"

#include <QBuffer>
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QXmlStreamReader>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

/// A request in flight: what its reply is read for and handed back with.
struct QtfPendingRequest
{
    void* userData = nullptr;
    QtfRequestedElements requests;
    int id = 0;
};

class QtFlickrPrivate : public QObject
{
    Q_OBJECT

public:
    explicit QtFlickrPrivate(QtFlickr* owner, QString apiKey, QString apiSecret);
    ~QtFlickrPrivate() override;

    /// Lower-case hexadecimal MD5 of the bytes.
    static QString Md5Hex(QByteArray const& bytes);
    /// The signature of a set of parameters: the digest of the secret, then every name and value
    /// in ascending order of the names, as the UTF-8 bytes that are sent.
    QString Sign(QMap<QString, QString> const& params) const;
    /// 15 characters of "b" to "x" and "1" to "9".
    static QByteArray MakeBoundary();
    /// One text part of a multipart form.
    static QByteArray FormPart(QByteArray const& boundary, QString const& name, QString const& value);
    /// The multipart file name: the file's own name, never its folder, with no character that
    /// could end the quoted value or the header line.
    static QString PartFileName(QString const& path);

    int CallMethod(QtfMethodCall const& method, QtfRequestedElements const& requests, bool post,
                   void* userData);
    int Upload(QtfPhotoRecord const& photo, QtfRequestedElements const& requests, void* userData);
    QUrl AuthorizationUrl(QString const& frob, QString const& perms) const;

    /// Reads a reply into the response and the error members.
    void ParseResponse(QByteArray const& data, QString const& rootName, QtfRequestedElements const& requests);

public slots:
    void replyFinished(QNetworkReply* reply);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);

private:
    void ReadTags(QtfRequestedElements const& requests);
    void ReadRequestedTag(QtfRequestedElements const& requests);
    void FindErrorElement();
    void ReadError();
    void SkipElement();

    /// The endpoint's address below a base address of the settings; empty with the reason in
    /// `refusal` when the base is missing or neither https nor plain http on a loopback host.
    QUrl Endpoint(QString const& base, QString const& path, QString& refusal) const;
    /// A request that never goes out still gets its id and its one requestFinished, after the
    /// caller has the id.
    int Refuse(QString const& message, void* userData);
    void Track(QNetworkReply* reply, QtfRequestedElements const& requests, void* userData, int id);
    static void PrepareRequest(QNetworkRequest& request);

public:
    QString token;
    QString apiKey;
    QString apiSecret;
    QString restAddress;
    QString uploadAddress;
    QString uploadHost;
    QString authorizationAddress;
    QNetworkAccessManager* networkManager;
    QBuffer replyBytes;
    QXmlStreamReader xml;
    QtfResponse response;
    QMap<QNetworkReply*, QtfPendingRequest> requests;
    int errorCode = 0;
    QString errorMessage;
    QtFlickr* owner;
    int requestCounter = 0;
};
