#include "request_guard.h"

#include "http_response.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace kovra::service {

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr int kDrainTimeoutMs = 30'000;
// After the refused body has been read, the client gets this long to read
// the answer and close the connection itself (it was told "Connection:
// close"); closing first can race with a client still finishing its upload.
constexpr int kLingerMs = 2'000;

struct RequestHead
{
    QByteArray target;
    qint64 contentLength = 0;
    bool lengthValid = true;
    bool chunked = false;
};

RequestHead parseHead(QByteArrayView block)
{
    RequestHead head;
    const QList<QByteArray> lines = block.toByteArray().split('\n');
    if (!lines.isEmpty()) {
        const QList<QByteArray> parts = lines.first().trimmed().split(' ');
        if (parts.size() >= 2)
            head.target = parts.at(1);
    }
    bool lengthSeen = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            const bool digitsOnly = !value.isEmpty()
                && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || length < 0 || (lengthSeen && length != head.contentLength))
                head.lengthValid = false;
            else
                head.contentLength = length;
            lengthSeen = true;
        } else if (name == "transfer-encoding" && value.toLower() != "identity") {
            head.chunked = true;
        }
    }
    return head;
}

// Follows the request framing of one connection (head, then Content-Length
// bytes of body, then the next head) by looking at each batch of new bytes
// before the HTTP server's own reader takes it. It is connected to readyRead
// before the server is, so it always runs first.
class RequestFramer : public QObject
{
public:
    RequestFramer(QTcpSocket *socket, GuardedTcpServer::BodyLimit bodyLimit)
        : QObject(socket), m_socket(socket), m_bodyLimit(std::move(bodyLimit))
    {
        connect(socket, &QIODevice::readyRead, this, &RequestFramer::screen);
    }

private:
    void screen()
    {
        qint64 fresh = m_socket->bytesAvailable();
        if (m_bodyLeft >= fresh) {
            m_bodyLeft -= fresh;
            return;
        }
        // Only the bytes past the current body are looked at.
        const QByteArray bytes = m_socket->peek(fresh).mid(m_bodyLeft);
        m_bodyLeft = 0;
        QByteArrayView rest(bytes);
        while (!rest.isEmpty()) {
            const qsizetype taken = std::min<qsizetype>(rest.size(), kMaxHeadBytes + 4 - m_head.size());
            m_head.append(rest.first(taken));
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() > kMaxHeadBytes)
                    refuse(431, "headers_too_large", 0);
                return;
            }
            // Bytes of this batch that belong to the head; the rest is body.
            const qsizetype headPart = taken - (m_head.size() - (end + 4));
            const RequestHead head = parseHead(QByteArrayView(m_head).first(end));
            m_head.clear();
            rest = rest.sliced(headPart);
            if (head.chunked)
                return refuse(411, "length_required", 0);
            if (!head.lengthValid)
                return refuse(400, "invalid_request", 0);
            if (head.contentLength > m_bodyLimit(head.target))
                return refuse(413, "body_too_large", head.contentLength - rest.size());
            if (head.contentLength >= rest.size()) {
                m_bodyLeft = head.contentLength - rest.size();
                return;
            }
            rest = rest.sliced(head.contentLength);
        }
    }

    // Answers the request itself and takes the connection away from the HTTP
    // server, whose reader must never buffer this body.
    void refuse(int status, const char *code, qint64 bodyStillComing)
    {
        QObject::disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
        if (m_socket->isTransactionStarted())
            m_socket->rollbackTransaction();
        const QByteArray body = jsonBytes(errorObject(QString::fromLatin1(code)));
        writeHead(m_socket, status, kJsonContentType, body.size(), /*closeAfter=*/true);
        m_socket->write(body);
        m_drainLeft = bodyStillComing;
        connect(m_socket, &QIODevice::readyRead, this, &RequestFramer::drain);
        QTimer::singleShot(kDrainTimeoutMs, this, [this] { m_socket->abort(); });
        drain();
    }

    void drain()
    {
        const qint64 available = m_socket->bytesAvailable();
        m_socket->skip(available);
        m_drainLeft -= available;
        if (m_drainLeft <= 0 && !m_lingering) {
            m_lingering = true;
            QTimer::singleShot(kLingerMs, this, [this] { m_socket->disconnectFromHost(); });
        }
    }

    QTcpSocket *m_socket;
    GuardedTcpServer::BodyLimit m_bodyLimit;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_drainLeft = 0;
    bool m_lingering = false;
};

} // namespace

GuardedTcpServer::GuardedTcpServer(BodyLimit bodyLimit, QObject *parent)
    : QTcpServer(parent), m_bodyLimit(std::move(bodyLimit))
{
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new RequestFramer(socket, m_bodyLimit);
    addPendingConnection(socket);
}

} // namespace kovra::service
