#pragma once

#include "fake_service.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace kovra::test {

// How the download area answers one file. The framing can lie: a length that
// is not the body's, no length at all, or a chunked body that runs past the
// announced length.
struct Served
{
    enum class Framing {
        Exact,     // Content-Length is the body's size
        Announced, // Content-Length is `announced`, whatever the body is
        Missing,   // no Content-Length; the body ends when the connection closes
        Chunked,   // chunked body; Content-Length `announced` too when >= 0
    };

    int status = 200;
    QByteArray body;
    Framing framing = Framing::Exact;
    qint64 announced = -1;
    int headDelayMs = 0;   // wait this long before the head
    qint64 stallAfter = -1; // send this many body bytes, then nothing, connection open
    bool silent = false;   // read the request, never answer
    QList<QPair<QByteArray, QByteArray>> headers;

    static Served file(const QByteArray &body)
    {
        Served served;
        served.body = body;
        return served;
    }
};

using ReceivedRequest = RecordedRequest;

// A download area on 127.0.0.1, over HTTP or HTTPS, that answers each file
// name as scripted and records every request.
class ReleaseServer : public QObject
{
    Q_OBJECT

public:
    struct Tls
    {
        QSslCertificate certificate;
        QSslKey key;
    };

    explicit ReleaseServer(std::optional<Tls> tls = std::nullopt, QObject *parent = nullptr);
    ~ReleaseServer() override;

    QString origin() const; // "http://127.0.0.1:PORT" or "https://..."
    QString area() const;   // origin + "/downloads/kovra/"
    QString addressOf(const QString &name) const { return area() + name; }

    // Answers GET /downloads/kovra/<name>; anything else is a 404.
    void serve(const QString &name, const Served &served) { m_files.insert(name, served); }

    const QList<ReceivedRequest> &received() const { return m_received; }
    int hits(const QString &name) const;

private:
    void onConnection();
    void onData(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Served &served);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QString, Served> m_files;
    QList<ReceivedRequest> m_received;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// A certificate authority made for one test run with openssl, and a server
// certificate for 127.0.0.1 it signed. Trust it with `trustForThisProcess`.
class TestCertificateAuthority
{
public:
    // Creates the files in `folder`; false (with `error`) when openssl failed.
    bool create(const QString &folder, QString *error);

    const QSslCertificate &authority() const { return m_authority; }
    ReleaseServer::Tls serverIdentity() const { return {m_server, m_serverKey}; }
    // A server identity signed by nobody the client trusts.
    ReleaseServer::Tls strangerIdentity() const { return {m_stranger, m_strangerKey}; }

    // Every new TLS connection of this process trusts the authority.
    void trustForThisProcess() const;

private:
    QSslCertificate m_authority;
    QSslCertificate m_server;
    QSslKey m_serverKey;
    QSslCertificate m_stranger;
    QSslKey m_strangerKey;
};

}
