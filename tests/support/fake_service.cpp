/*
 * Serves scripted HTTP/1.1 answers on a loopback port and records each request. onConnection
 * parents every socket to the service and gives it its own buffer. onData gathers bytes until a
 * head and its announced body are complete, records the request, picks an answer and passes it to
 * respond. respond holds that answer, delays it or hands it to send at once. Held answers wait in
 * m_held until releaseHeld sends them in arrival order.
 */
#include "fake_service.h"

#include <QTcpSocket>
#include <QTimer>

namespace kovra::test {

namespace {

// Reason phrase for the status line; a status not listed here still gets a phrase, "Status", so
// the line stays well formed.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

}

// Lines are split on LF and trimmed, which also drops the CR of each CRLF. The first line gives
// method and target. Every later line with a colon after at least one character becomes a header
// with its name lower-cased, so "Content-Length: 5" is stored under "content-length". A repeated
// header keeps its last value.
RecordedRequest readRequestHead(const QByteArray &head)
{
    RecordedRequest request;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = QString::fromUtf8(first.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return request;
}

FakeService::FakeService(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeService::onConnection);
    // Port 0 lets the system pick a free port; port() and baseUrl() read it back after listening.
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeService::~FakeService()
{
    // Connections still open are aborted before the buffers and handlers go away.
    for (auto it = m_buffers.keyBegin(); it != m_buffers.keyEnd(); ++it)
        (*it)->abort();
}

QString FakeService::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeService::baseUrl() const
{
    return origin() + QStringLiteral("/kovra/api/");
}

void FakeService::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Parenting keeps each socket alive until its disconnected handler deletes it, or until
        // the service itself is destroyed.
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeService::onData(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    RecordedRequest request = readRequestHead(buffer.left(headEnd));
    // The request is complete only when the head, the four-byte blank line and Content-Length
    // bytes have arrived: a head ending at 100 with length 20 needs 124 bytes. A missing header
    // reads as 0.
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.clear();
    m_requests.append(request);

    // A queued answer wins over the handler, and the handler over the default, so enqueue can
    // override a handler for the next requests.
    Answer answer = m_default;
    if (!m_queue.isEmpty())
        answer = m_queue.takeFirst();
    else if (m_handler)
        answer = m_handler(request);
    respond(socket, answer);
}

void FakeService::releaseHeld()
{
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, answer] : held) {
        if (socket)
            send(socket, answer);
    }
}

void FakeService::respond(QTcpSocket *socket, const Answer &answer)
{
    if (answer.held) {
        // Held answers keep a guarded socket pointer, and releaseHeld skips any whose socket was
        // deleted meanwhile.
        m_held.append({socket, answer});
        return;
    }
    if (answer.delayMs > 0) {
        // The socket is the timer's context, so the delayed send is dropped if the socket is
        // destroyed first.
        QTimer::singleShot(answer.delayMs, socket, [this, socket, answer] { send(socket, answer); });
        return;
    }
    send(socket, answer);
}

void FakeService::send(QTcpSocket *socket, const Answer &answer)
{
    switch (answer.mode) {
    // Silent leaves the connection open with no reply, so only the client's own deadline ends the
    // call.
    case Answer::Mode::Silent:
        return;
    case Answer::Mode::Reset:
        socket->abort();
        return;
    default:
        break;
    }

    // Truncate announces 64 bytes more than it sends: the default body "{}" is announced as 66
    // bytes, and the connection closes after 2.
    const qsizetype announced =
        answer.mode == Answer::Mode::Truncate ? answer.body.size() + 64 : answer.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    for (const auto &[name, value] : answer.extraHeaders)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    if (answer.mode == Answer::Mode::Trickle) {
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        const QByteArray body = answer.body;
        // The shared counter and the copied body live in the lambda, so each tick sends the next
        // byte. A 3-byte body at 50 ms goes out at 50, 100 and 150 ms, and the connection closes
        // on the tick at 200 ms.
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body] {
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(answer.trickleIntervalMs);
        return;
    }
    socket->write(answer.body);
    socket->disconnectFromHost();
}

}
