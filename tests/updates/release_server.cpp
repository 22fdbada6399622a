/*
 * Serves release files over HTTP, or over HTTPS when given a certificate and key, on a loopback
 * port, and builds certificates for the TLS case. Each connection is read up to the end of its
 * request head, recorded, and answered with the Served entry for the name after /downloads/kovra/,
 * or with a 404. The entry can withhold, delay, misframe or cut off the answer.
 * TestCertificateAuthority runs openssl to make an authority, a server certificate it signs and an
 * unrelated one, and can add the authority to the process's default trust.
 */
#include "release_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kovra::test {

namespace {

const QString kPrefix = QStringLiteral("/downloads/kovra/");

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}

ReleaseServer::ReleaseServer(std::optional<Tls> tls, QObject *parent) : QObject(parent), m_tls(tls.has_value())
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tls->certificate);
        configuration.setPrivateKey(tls->key);
        // The server asks no certificate of its clients.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // A TLS connection becomes pending only after its handshake, which only
    // this signal reports.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &ReleaseServer::onConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

ReleaseServer::~ReleaseServer()
{
    for (auto it = m_buffers.keyBegin(); it != m_buffers.keyEnd(); ++it)
        (*it)->abort();
}

QString ReleaseServer::origin() const
{
    // The scheme follows whether the server was built with TLS.
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(m_server->serverPort());
}

QString ReleaseServer::area() const
{
    return origin() + kPrefix;
}

int ReleaseServer::hits(const QString &name) const
{
    int count = 0;
    for (const ReceivedRequest &request : m_received)
        count += request.target == kPrefix + name ? 1 : 0;
    return count;
}

void ReleaseServer::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // Bytes that arrived during the handshake raise no later readyRead, so they are read at
        // once.
        if (socket->bytesAvailable() > 0)
            onData(socket);
    }
}

void ReleaseServer::onData(QTcpSocket *socket)
{
    // Guards the direct call, and late signals after the socket's buffer was removed.
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    ReceivedRequest request = readRequestHead(buffer.left(headEnd));
    // Only the head is read; any request body is dropped with the buffer.
    buffer.clear();
    m_received.append(request);

    Served served;
    if (request.method == "GET" && request.target.startsWith(kPrefix)
        && m_files.contains(request.target.mid(kPrefix.size()))) {
        served = m_files.value(request.target.mid(kPrefix.size()));
    } else {
        served.status = 404;
        served.body = "{\"error\":\"not_found\"}";
    }
    // A silent entry records the request and leaves the connection open with no reply.
    if (served.silent)
        return;
    if (served.headDelayMs > 0) {
        // The socket is the timer's context, so the delayed answer is dropped if the socket goes
        // first.
        QTimer::singleShot(served.headDelayMs, socket, [this, socket, served] { answer(socket, served); });
        return;
    }
    answer(socket, served);
}

void ReleaseServer::answer(QTcpSocket *socket, const Served &served)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(served.status) + ' ' + reasonPhrase(served.status) + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    // Exact states the body's size, Announced a chosen size that may differ, and Missing no
    // length, so only the close ends the body. Chunked adds chunked encoding, with a length as
    // well when announced is 0 or more.
    switch (served.framing) {
    case Served::Framing::Exact:
        head += "Content-Length: " + QByteArray::number(served.body.size()) + "\r\n";
        break;
    case Served::Framing::Announced:
        head += "Content-Length: " + QByteArray::number(served.announced) + "\r\n";
        break;
    case Served::Framing::Missing:
        break;
    case Served::Framing::Chunked:
        if (served.announced >= 0)
            head += "Content-Length: " + QByteArray::number(served.announced) + "\r\n";
        head += "Transfer-Encoding: chunked\r\n";
        break;
    }
    for (const auto &[name, value] : served.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    const bool stalls = served.stallAfter >= 0;
    // With stallAfter set, only that many body bytes are sent and the connection stays open, so
    // the client waits until its own deadline.
    const QByteArray body = stalls ? served.body.left(served.stallAfter) : served.body;
    if (served.framing == Served::Framing::Chunked) {
        constexpr qsizetype kChunk = 4096;
        // Chunk sizes are written in hex: a 10000-byte body goes out as chunks announced 1000,
        // 1000 and 710, that is 4096, 4096 and 1808 bytes.
        for (qsizetype at = 0; at < body.size(); at += kChunk) {
            const QByteArray piece = body.mid(at, kChunk);
            socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        }
        // A stalled chunked body also lacks the final zero chunk.
        if (!stalls)
            socket->write("0\r\n\r\n");
    } else {
        socket->write(body);
    }
    if (!stalls)
        socket->disconnectFromHost();
}

bool TestCertificateAuthority::create(const QString &folder, QString *error)
{
    const QDir dir(folder);
    // Runs one openssl command in the folder; on a failure to finish within 60 s, an abnormal exit
    // or a non-zero exit code, error gets the command and its merged output.
    auto run = [&](const QStringList &arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(60'000) || openssl.exitStatus() != QProcess::NormalExit
            || openssl.exitCode() != 0) {
            *error = QStringLiteral("openssl %1: %2").arg(arguments.join(' '), QString::fromLocal8Bit(openssl.readAll()));
            return false;
        }
        return true;
    };
    const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

    QFile extensions(dir.filePath("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("basicConstraints=critical,CA:FALSE\n"
                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n"
                     "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    extensions.close();

    // The four steps run in order and stop at the first failure: a self-signed authority, a server
    // key with its request, the server certificate signed by the authority with those extensions,
    // and a self-signed stranger for the same address. Every certificate lasts two days.
    const bool made =
        run(QStringList{"req", "-x509"} + ecKey
            + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Kovra Test Authority",
                          "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign,cRLSign"})
        && run(QStringList{"req"} + ecKey
               + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"})
        && run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "server.crt", "-days", "2", "-extfile", "server.ext"})
        && run(QStringList{"req", "-x509"} + ecKey
               + QStringList{"-keyout", "stranger.key", "-out", "stranger.crt", "-days", "2", "-subj",
                             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!made)
        return false;

    auto read = [&dir](const char *name) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    m_authority = QSslCertificate(read("ca.crt"));
    m_server = QSslCertificate(read("server.crt"));
    // -nodes wrote the keys unencrypted, so they load without a passphrase.
    m_serverKey = QSslKey(read("server.key"), QSsl::Ec);
    m_stranger = QSslCertificate(read("stranger.crt"));
    m_strangerKey = QSslKey(read("stranger.key"), QSsl::Ec);
    // A file that could not be read yields an empty array and so a null certificate or key, which
    // is caught here.
    if (m_authority.isNull() || m_server.isNull() || m_serverKey.isNull() || m_stranger.isNull()
        || m_strangerKey.isNull()) {
        *error = QStringLiteral("the generated certificates could not be read");
        return false;
    }
    return true;
}

void TestCertificateAuthority::trustForThisProcess() const
{
    // Adds the authority to the default configuration, which TLS sockets created later in this
    // process start from.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(m_authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

}
