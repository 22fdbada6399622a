#pragma once

#include "http/http_message.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

struct MHD_Connection;
struct MHD_Daemon;

namespace kovra::service {

// What the front serves. handle() runs on the application thread, the thread
// that created the front. bodyRule() is asked on the I/O thread as soon as a
// head is in, so it may only read what does not change once the front
// listens (a route table).
class HttpHandler
{
public:
    virtual ~HttpHandler() = default;
    // How the route named by `method` and `path` takes its body; `query` is
    // what followed '?' (both still percent-encoded).
    virtual BodyRule bodyRule(QByteArrayView method, QByteArrayView path, QByteArrayView query) const = 0;
    virtual QCoro::Task<HttpAnswer> handle(HttpRequest request) = 0;
};

struct FrontLimits
{
    unsigned maxConnections = 512;
    unsigned idleTimeoutS = 30;      // no byte moved on a connection for this long: closed
    unsigned headTimeoutS = 10;      // a request head must be in whole this soon after the connection
                                     // opened or the previous answer went out
    qsizetype maxHeadBytes = 24 * 1024;
    int maxHeaderFields = 100;
    QString uploadDir;               // where file bodies are streamed; must exist
};

// The HTTP/1.1 side of the service, on libmicrohttpd: it frames requests (in
// one place only), answers each connection's requests in the order they came,
// enforces the head size and field count, the connection cap and the idle and
// head time-outs, checks Host, refuses bodies over their route's limit from
// the head, and streams bodies in and files out. Its threads only move bytes:
// a complete request is handed to the application thread (the connection is
// suspended meanwhile) and the connection resumes when the answer is ready.
// Answers that need no application state (refusals of the head) are made on
// the I/O thread.
class HttpFront : public QObject
{
public:
    HttpFront(HttpHandler &handler, FrontLimits limits, QObject *parent = nullptr);
    ~HttpFront() override;

    // Listens on 127.0.0.1 only; port 0 picks a free port. Returns the port,
    // or 0 with `error` set.
    quint16 listenOnLoopback(quint16 port, QString *error);

    struct Exchange;
    struct Connection;

private:
    friend struct FrontCallbacks;

    void handOver(Exchange *exchange);
    void deliver(quint64 id, HttpAnswer answer);
    void watchHeads();

    HttpHandler &m_handler;
    FrontLimits m_limits;
    quint16 m_port = 0;
    MHD_Daemon *m_daemon = nullptr;

    // Suspended exchanges by id; the application thread resumes them.
    std::mutex m_lock;
    std::unordered_map<quint64, Exchange *> m_suspended;
    bool m_stopping = false;
    std::atomic<quint64> m_nextId{1};

    // Open connections, for the head time-out.
    std::mutex m_connectionsLock;
    std::unordered_set<Connection *> m_connections;
    std::condition_variable m_wake;
    bool m_watcherStop = false;
    std::thread m_watcher;
};

} // namespace kovra::service
