#include "dropping_proxy.h"

#include <QHostAddress>

namespace kovra::servicetest {

namespace {

// The value of a header in an HTTP head, or an empty array.
QByteArray headerValue(const QByteArray &head, QByteArrayView name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

// One client connection and its own connection to the service.
struct DroppingProxy::Link
{
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> service;
    QByteArray request;     // the part of the current request read so far
    qsizetype requestBody = -1; // its body's length once its head is read
    bool dropping = false;  // the current answer is to be lost
    QByteArray answer;      // what came of the lost answer so far
};

DroppingProxy::DroppingProxy(quint16 servicePort, QObject *parent) : QObject(parent), m_servicePort(servicePort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &DroppingProxy::accept);
}

DroppingProxy::~DroppingProxy()
{
    for (const auto &link : m_links) {
        if (link->client)
            link->client->abort();
        if (link->service)
            link->service->abort();
    }
}

bool DroppingProxy::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void DroppingProxy::loseAnswers(Matcher matches, int from)
{
    m_matches = std::move(matches);
    m_loseFrom = from;
    m_matched = 0;
}

void DroppingProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto link = std::make_unique<Link>();
        Link *raw = link.get();
        link->client = client;
        link->service = new QTcpSocket(this);
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this, raw] { fromClient(raw); });
        connect(client, &QTcpSocket::disconnected, this, [this, raw] {
            if (raw->service && raw->service->state() != QAbstractSocket::UnconnectedState && !raw->dropping)
                raw->service->disconnectFromHost();
        });
        connect(link->service, &QTcpSocket::connected, this, [this, raw] { fromClient(raw); });
        connect(link->service, &QTcpSocket::readyRead, this, [this, raw] { fromService(raw); });
        connect(link->service, &QTcpSocket::disconnected, this, [this, raw] { close(raw); });
        link->service->connectToHost(QHostAddress::LocalHost, m_servicePort);
        m_links.push_back(std::move(link));
    }
}

void DroppingProxy::fromClient(Link *link)
{
    if (!link->client || !link->service || link->service->state() != QAbstractSocket::ConnectedState)
        return;
    link->request += link->client->readAll();
    // Requests are passed on whole, one at a time, with the Host rewritten.
    for (;;) {
        const qsizetype headEnd = link->request.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = link->request.left(headEnd + 4);
        const qsizetype bodyLength = headerValue(head, "Content-Length").toLongLong();
        if (link->request.size() < head.size() + bodyLength)
            return;
        const QByteArray body = link->request.mid(head.size(), bodyLength);
        link->request.remove(0, head.size() + bodyLength);

        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        if (m_matches && m_matches(method, target, body) && ++m_matched >= m_loseFrom)
            link->dropping = true;

        QByteArray rewritten;
        for (const QByteArray &line : head.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            if (line.toLower().startsWith("host:"))
                rewritten += "Host: 127.0.0.1:" + QByteArray::number(m_servicePort) + "\r\n";
            else
                rewritten += line.trimmed() + "\r\n";
        }
        link->service->write(rewritten + "\r\n" + body);
    }
}

void DroppingProxy::fromService(Link *link)
{
    if (!link->service)
        return;
    const QByteArray bytes = link->service->readAll();
    if (!link->dropping) {
        if (link->client)
            link->client->write(bytes);
        return;
    }
    // The lost answer is read to its end, so that the service has finished
    // with the request before the caller learns anything.
    link->answer += bytes;
    const qsizetype headEnd = link->answer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const qsizetype length = headerValue(link->answer.left(headEnd), "Content-Length").toLongLong();
    if (link->answer.size() >= headEnd + 4 + length)
        close(link);
}

void DroppingProxy::close(Link *link)
{
    if (link->dropping) {
        link->dropping = false;
        ++m_dropped;
        if (link->client)
            link->client->abort();
    } else if (link->client) {
        link->client->disconnectFromHost();
    }
    if (link->service)
        link->service->disconnectFromHost();
}

} // namespace kovra::servicetest
