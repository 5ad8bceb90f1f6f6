#pragma once

// An HTTP/1.1 server for tests of the network clients (the photo-sharing client, the usage-report
// posts): it listens on 127.0.0.1 only, records every request it reads and answers from a script,
// so that no test ever reaches a real service. It runs on the thread that creates it, in that
// thread's event loop, like the clients it serves.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <deque>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace testhttp
{

/// One request as it arrived.
struct Request
{
    QByteArray method;
    QString path;         ///< decoded, without the query
    QByteArray rawTarget; ///< the request target exactly as sent ("/services/rest/?a=b")
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; ///< in arrival order, names as sent
    QByteArray body;

    /// The value of the first header of that name (compared without case); empty when absent.
    QByteArray Header(QByteArray const& name) const;
    /// The body read as a form ("a=1&b=2").
    QUrlQuery Form() const;
};

/// What the server does with one request.
struct Answer
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/xml; charset=utf-8";
    /// Milliseconds between reading the request and answering it (or closing).
    int delayMs = 0;
    /// Close the connection without answering.
    bool close = false;
    /// Wait for ReleaseHeld() (then for the delay): an answer that must come after others, with no
    /// guess at how long those take.
    bool hold = false;

    static Answer Ok(QByteArray body) { return Answer{200, std::move(body)}; }
    static Answer Status(int status, QByteArray body = QByteArray())
    {
        return Answer{status, std::move(body)};
    }
    static Answer Closed()
    {
        Answer a;
        a.close = true;
        return a;
    }
};

/// A certificate and its private key, both PEM: the server then speaks TLS.
struct TlsIdentity
{
    QByteArray certificatePem;
    QByteArray keyPem;
};

class Server : public QObject
{
    Q_OBJECT

public:
    /// Listens on 127.0.0.1 on a free port; IsListening() tells whether that worked.
    explicit Server(QObject* parent = nullptr);
    /// The same over TLS with this identity: for tests of what a client does with a certificate
    /// it must not trust.
    explicit Server(TlsIdentity const& identity, QObject* parent = nullptr);
    ~Server() override;

    bool IsListening() const;
    quint16 Port() const;
    /// "http://127.0.0.1:<port>" ("https" over TLS): a base address for the client under test.
    QString BaseAddress() const;

    /// Answers given in the order requests arrive, each used once.
    void Enqueue(Answer answer);
    /// Answers every request that finds the queue empty; without one such a request gets 404.
    void SetResponder(std::function<Answer(Request const&)> responder);

    /// Sends the held answers.
    void ReleaseHeld();

    /// Every request read so far, in arrival order.
    QList<Request> const& Requests() const { return requests_; }
    /// Runs the event loop until at least `count` requests have arrived or `seconds` have passed;
    /// answers whether they arrived.
    bool WaitForRequests(int count, int seconds = 10);

signals:
    void requestReceived();

private:
    struct Connection
    {
        QByteArray buffer;
    };

    void Accept();
    void Read(QTcpSocket* socket);
    /// Takes one complete request off the front of the buffer; false while it is incomplete.
    bool TakeRequest(QByteArray& buffer, Request& request, bool& malformed);
    void Respond(QTcpSocket* socket, Answer const& answer);
    Answer AnswerFor(Request const& request);
    void Act(QTcpSocket* socket, Answer const& answer);

    QTcpServer* server_;
    bool tls_ = false;
    QHash<QTcpSocket*, Connection> connections_;
    QList<Request> requests_;
    std::deque<Answer> queue_;
    std::function<Answer(Request const&)> responder_;
    QList<std::function<void()>> held_;
};

} // namespace testhttp
