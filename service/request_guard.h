#pragma once

#include <QTcpServer>

#include <functional>

namespace kovra::service {

// Listening socket that screens every request head before Qt HTTP Server sees
// the request. Qt HTTP Server 6.4 reads a request body into memory whole and
// calls the handler only afterwards, with no limit of its own, so an oversized
// body is refused here, from its Content-Length, as soon as the head is in:
// the answer is 413 {"error":"body_too_large"}; what the client still sends is
// read and thrown away (never kept), so that it can read the answer instead of
// seeing the connection reset, and the connection is then closed. A body
// without a Content-Length (chunked) gets 411, a head over 64 KiB gets 431.
class GuardedTcpServer : public QTcpServer
{
public:
    // Largest body accepted for a request target (path and query, as sent).
    using BodyLimit = std::function<qint64(QByteArrayView target)>;

    explicit GuardedTcpServer(BodyLimit bodyLimit, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    BodyLimit m_bodyLimit;
};

} // namespace kovra::service
