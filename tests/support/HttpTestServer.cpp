#include "tests/support/HttpTestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace testhttp
{

namespace
{

QByteArray ReasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Hands out sockets that encrypt before anything is read from them.
class TlsListener : public QTcpServer
{
public:
    TlsListener(TlsIdentity const& identity, QObject* parent)
        : QTcpServer(parent), certificate_(identity.certificatePem, QSsl::Pem),
          key_(identity.keyPem, QSsl::Ec, QSsl::Pem)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor))
        {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate_);
        socket->setPrivateKey(key_);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }

private:
    QSslCertificate certificate_;
    QSslKey key_;
};

} // namespace

QByteArray Request::Header(QByteArray const& name) const
{
    for (auto const& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return QByteArray();
}

QUrlQuery Request::Form() const
{
    // A form body encodes blanks as "+"; QUrlQuery reads "+" as itself.
    QByteArray text = body;
    text.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(text));
}

Server::Server(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &Server::Accept);
    server_->listen(QHostAddress::LocalHost, 0);
}

Server::Server(TlsIdentity const& identity, QObject* parent)
    : QObject(parent), server_(new TlsListener(identity, this)), tls_(true)
{
    connect(server_, &QTcpServer::newConnection, this, &Server::Accept);
    server_->listen(QHostAddress::LocalHost, 0);
}

Server::~Server() = default;

bool Server::IsListening() const
{
    return server_->isListening();
}

quint16 Server::Port() const
{
    return server_->serverPort();
}

QString Server::BaseAddress() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(Port());
}

void Server::Enqueue(Answer answer)
{
    queue_.push_back(std::move(answer));
}

void Server::SetResponder(std::function<Answer(Request const&)> responder)
{
    responder_ = std::move(responder);
}

bool Server::WaitForRequests(int count, int seconds)
{
    QDeadlineTimer const deadline(seconds * 1000);
    while (requests_.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return requests_.size() >= count;
}

void Server::Accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection())
    {
        connections_.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket]
                {
                    connections_.remove(socket);
                    socket->deleteLater();
                });
    }
}

void Server::Read(QTcpSocket* socket)
{
    auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    found->buffer += socket->readAll();
    // Several requests may already wait in the buffer. Each gets its answer when that is ready;
    // a client that pipelines (Qt's network layer does not by default) must not mix delays.
    for (;;)
    {
        Request request;
        bool malformed = false;
        if (!TakeRequest(found->buffer, request, malformed))
            break;
        if (malformed)
        {
            Respond(socket, Answer::Status(411, "only requests with a Content-Length are understood"));
            socket->disconnectFromHost();
            return;
        }
        requests_.append(request);
        Answer const answer = AnswerFor(request);
        emit requestReceived();
        QPointer<QTcpSocket> guarded(socket);
        auto act = [this, guarded, answer]
        {
            if (guarded)
                Act(guarded, answer);
        };
        if (answer.hold)
            held_.append(act);
        else
            act();
        if (answer.close)
            return;
    }
}

void Server::Act(QTcpSocket* socket, Answer const& answer)
{
    QPointer<QTcpSocket> guarded(socket);
    auto finish = [this, guarded, answer]
    {
        if (!guarded)
            return;
        if (answer.close)
            guarded->abort();
        else
            Respond(guarded, answer);
    };
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, this, finish);
    else
        finish();
}

void Server::ReleaseHeld()
{
    QList<std::function<void()>> const held = std::move(held_);
    held_.clear();
    for (auto const& act : held)
        act();
}

bool Server::TakeRequest(QByteArray& buffer, Request& request, bool& malformed)
{
    int const headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed();
    QList<QByteArray> const requestLine = lines.value(0).split(' ');
    request.method = requestLine.value(0);
    request.rawTarget = requestLine.value(1);
    QUrl const target(QString::fromLatin1(request.rawTarget), QUrl::StrictMode);
    request.path = target.path();
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    qsizetype contentLength = 0;
    for (int i = 1; i < lines.size(); ++i)
    {
        int const colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        QByteArray const name = lines[i].left(colon).trimmed();
        QByteArray const value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            malformed = true;
    }
    qsizetype const total = headerEnd + 4 + contentLength;
    if (!malformed && buffer.size() < total)
        return false;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    buffer.remove(0, malformed ? buffer.size() : total);
    return true;
}

void Server::Respond(QTcpSocket* socket, Answer const& answer)
{
    QByteArray reply =
        "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + ReasonPhrase(answer.status) + "\r\n";
    reply += "Content-Type: " + answer.contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    reply += answer.body;
    socket->write(reply);
}

Answer Server::AnswerFor(Request const& request)
{
    if (!queue_.empty())
    {
        Answer answer = std::move(queue_.front());
        queue_.pop_front();
        return answer;
    }
    if (responder_)
        return responder_(request);
    return Answer::Status(404, "no scripted answer");
}

} // namespace testhttp
