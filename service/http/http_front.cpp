/*
 * Runs the service's HTTP server on libmicrohttpd, bound to the IPv4 loopback only, and bridges
 * the library's I/O thread to the application thread. For each request the callbacks vet the head
 * (size, Host, target, framing, the route's body limit), collect the body in memory or in a
 * temporary upload file, and hand the request over. handOver suspends the connection and queues
 * the handler coroutine onto this object's thread. deliver then stores the answer and resumes the
 * connection, and the next onAccess call queues that answer. A watcher thread shuts down
 * connections that wait too long for a head. m_lock guards the suspended exchanges and the
 * stopping flag; m_connectionsLock guards the connection records the watcher scans.
 */
#include "http/http_front.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <microhttpd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra::service {

namespace {

using Clock = std::chrono::steady_clock;

// The memory libmicrohttpd gives each connection for its head, its read
// buffer and the head of the answer. Up to 32 KiB it comes from malloc; a
// larger pool is mapped and unmapped per connection, which costs a new
// connection about half a millisecond. Heads past our own limit (24 KiB) get
// our 431; heads too large for the pool get the library's 431.
constexpr size_t kConnectionMemory = 32 * 1024;

// A body over its route's limit is refused from the head either way. When it
// is at most this much over, it is read and thrown away before the refusal
// goes out: a client still writing its body when the connection closes gets
// a reset instead of the answer. Larger ones are answered at once.
constexpr qint64 kDiscardAllowance = 16 * 1024 * 1024;

// Unlike the range parser's version, this one has no length bound. The Content-Length reader maps
// more than 18 digits to the largest qint64, so an overlong number is still over any limit.
bool digitsOnly(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Host must name the address this service listens on, so that a web page
// that made some other name resolve to 127.0.0.1 cannot reach the API.
bool hostIsOurs(QByteArrayView host, quint16 port)
{
    // With port 8080, "LocalHost:8080" lowers to "localhost:8080", the suffix is chopped, and the
    // host is accepted. A bare "localhost" is accepted only when the port is 80, and
    // "example.com:8080" is refused.
    const QByteArray lower = host.toByteArray().trimmed().toLower();
    const QByteArray suffix = ':' + QByteArray::number(port);
    QByteArrayView name(lower);
    if (name.endsWith(suffix))
        name.chop(suffix.size());
    else if (port != 80)
        return false;
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

// Retries after EINTR and advances past partial writes. Any other error returns false, and the
// body then counts as failed.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

// Per-socket record that the head watcher scans. It lives in libmicrohttpd's socket context from
// connection start to close.
struct HttpFront::Connection
{
    // -1 when the library gave no descriptor. The watcher skips such records.
    int fd = -1;
    // Start of the current wait for a head. onCompleted resets it after every request, so idle
    // keep-alive time counts against the head timeout.
    Clock::time_point since = Clock::now();
    // True from connection start, and again after each completed request, until readHead sees the
    // next head.
    bool inHead = true;
    // Set once the socket has been shut down, so the watcher does not repeat the shutdown on later
    // ticks.
    bool cut = false;
};

// One request's state from onUri to onCompleted. libmicrohttpd keeps the pointer as the
// per-request context passed to each callback.
struct HttpFront::Exchange
{
    // Head: nothing read yet. Body: collecting the body. Failed: the body could not be stored; it
    // is drained, then answered with 500. Discarding: an over-limit body is read and dropped, then
    // answered with 413. Refused: an answer is queued and any remaining upload is dropped.
    // Waiting: handed to the application; the answer is queued on resume.
    enum class Stage { Head, Body, Failed, Discarding, Refused, Waiting };

    // Key into m_suspended, so the application thread names the exchange by number and deliver can
    // tell an exchange already answered at shutdown.
    quint64 id = 0;
    MHD_Connection *connection = nullptr;
    QByteArray target;
    Stage stage = Stage::Head;
    BodyRule rule;
    HttpRequest request;
    bool http10 = false;
    // Write end of a File route's temporary file. It is closed once the body is complete, or by
    // the destructor if the exchange ends first.
    int fileFd = -1;
    HttpAnswer answer;

    ~Exchange()
    {
        if (fileFd >= 0)
            ::close(fileFd);
    }
};

// The C callbacks of libmicrohttpd; all run on its I/O thread.
struct FrontCallbacks
{
    // File answers stream `length` bytes from `offset` out of the descriptor. Other answers copy
    // the body buffer. MHD_NO, when no response can be created, makes the library end the
    // connection.
    static MHD_Result queue(MHD_Connection *connection, HttpAnswer &answer, bool http10)
    {
        MHD_Response *response = nullptr;
        if (answer.file.valid()) {
            response = MHD_create_response_from_fd_at_offset64(uint64_t(answer.length), answer.file.get(),
                                                               uint64_t(answer.offset));
            if (response)
                answer.file.release(); // the response closes it
        } else {
            response = MHD_create_response_from_buffer(size_t(answer.body.size()), answer.body.data(),
                                                       MHD_RESPMEM_MUST_COPY);
        }
        if (!response)
            return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.constData());
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, answer.cacheControl.constData());
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        for (const auto &[name, value] : answer.headers)
            MHD_add_response_header(response, name.constData(), value.constData());
        // An HTTP/1.0 client gets one answer per connection.
        if (answer.closeAfter || http10)
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.status), response);
        // Drops only this reference; the connection keeps the queued response until it is sent.
        MHD_destroy_response(response);
        return queued;
    }

    // Stage Refused goes first, so body chunks that still arrive are dropped. closeAfter ensures
    // the connection is not reused after a body left unread.
    static MHD_Result refuse(HttpFront::Exchange *exchange, int status, const QString &code)
    {
        exchange->stage = HttpFront::Exchange::Stage::Refused;
        HttpAnswer answer = HttpAnswer::error(status, code);
        answer.closeAfter = true;
        return queue(exchange->connection, answer, exchange->http10);
    }

    // Runs before the head is parsed. Its return value becomes the context that onAccess and
    // onCompleted receive for this request.
    static void *onUri(void *cls, const char *uri, MHD_Connection *connection)
    {
        auto *front = static_cast<HttpFront *>(cls);
        auto *exchange = new HttpFront::Exchange;
        exchange->id = front->m_nextId.fetch_add(1);
        exchange->connection = connection;
        exchange->target = QByteArray(uri);
        return exchange;
    }

    // Every request ends here, whatever the termination code. Deleting the exchange also closes an
    // upload descriptor that is still open.
    static void onCompleted(void *cls, MHD_Connection *connection, void **context, MHD_RequestTerminationCode)
    {
        auto *front = static_cast<HttpFront *>(cls);
        delete static_cast<HttpFront::Exchange *>(*context);
        *context = nullptr;
        // The connection now waits for its next head.
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info && info->socket_context) {
            std::lock_guard guard(front->m_connectionsLock);
            auto *record = static_cast<HttpFront::Connection *>(info->socket_context);
            record->inHead = true;
            record->since = Clock::now();
        }
    }

    // STARTED creates the record and stores it as the socket context. Any other notification (the
    // close) removes and frees the record under the lock, so the watcher never touches a freed
    // record.
    static void onConnection(void *cls, MHD_Connection *connection, void **context,
                             MHD_ConnectionNotificationCode code)
    {
        auto *front = static_cast<HttpFront *>(cls);
        std::lock_guard guard(front->m_connectionsLock);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto *record = new HttpFront::Connection;
            const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            record->fd = info ? info->connect_fd : -1;
            front->m_connections.insert(record);
            *context = record;
        } else if (*context) {
            auto *record = static_cast<HttpFront::Connection *>(*context);
            front->m_connections.erase(record);
            delete record;
            *context = nullptr;
        }
    }

    // Called once with the head, then once per body chunk with *uploadSize > 0, then once with 0
    // at the end of the body, and again after each resume. The stage decides which step runs.
    static MHD_Result onAccess(void *cls, MHD_Connection *connection, const char *, const char *method,
                               const char *version, const char *uploadData, size_t *uploadSize, void **context)
    {
        auto *front = static_cast<HttpFront *>(cls);
        auto *exchange = static_cast<HttpFront::Exchange *>(*context);
        if (!exchange)
            return MHD_NO;
        using Stage = HttpFront::Exchange::Stage;
        switch (exchange->stage) {
        case Stage::Head:
            return readHead(front, exchange, method, version);
        case Stage::Discarding:
            // Setting *uploadSize to 0 tells the library the chunk was consumed. Here it is thrown
            // away.
            if (*uploadSize > 0) {
                *uploadSize = 0;
                return MHD_YES;
            }
            return refuse(exchange, 413, QString::fromLatin1(exchange->rule.tooLargeCode));
        case Stage::Body:
        case Stage::Failed:
            if (*uploadSize > 0) {
                readBody(exchange, uploadData, *uploadSize);
                *uploadSize = 0;
                return MHD_YES;
            }
            // A failed body is still drained to its end, so the 500 goes out on a connection whose
            // request was read in full.
            if (exchange->stage == Stage::Failed) {
                HttpAnswer answer = HttpAnswer::error(500, Errors::internalError);
                answer.closeAfter = true;
                return queue(connection, answer, exchange->http10);
            }
            // The write end is closed before the handler sees the upload.
            if (exchange->fileFd >= 0) {
                ::close(exchange->fileFd);
                exchange->fileFd = -1;
            }
            front->handOver(exchange);
            return MHD_YES;
        case Stage::Refused:
            *uploadSize = 0;
            return MHD_YES;
        case Stage::Waiting:
            // Reached only after deliver or the shutdown path has stored the answer and resumed
            // the connection.
            return queue(connection, exchange->answer, exchange->http10);
        }
        return MHD_NO;
    }

    // Runs the checks in a fixed order (head size 431, Host 421, target 400, transfer coding 411,
    // Content-Length 400, route limit 413), and the first that fails picks the answer. A head that
    // passes leaves the exchange in Body or Discarding.
    static MHD_Result readHead(HttpFront *front, HttpFront::Exchange *exchange, const char *method,
                               const char *version)
    {
        MHD_Connection *connection = exchange->connection;
        // The head has arrived, so the watcher stops timing this connection.
        if (const MHD_ConnectionInfo *info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
            info && info->socket_context) {
            std::lock_guard guard(front->m_connectionsLock);
            static_cast<HttpFront::Connection *>(info->socket_context)->inHead = false;
        }
        exchange->http10 = std::strcmp(version, MHD_HTTP_VERSION_1_0) == 0;
        HttpRequest &request = exchange->request;
        request.method = QByteArray(method);

        struct Collected
        {
            HeaderList *headers;
            qsizetype bytes;
        } collected{&request.headers, exchange->target.size()};
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void *cls, MHD_ValueKind, const char *key, const char *value) -> MHD_Result {
                auto *into = static_cast<Collected *>(cls);
                const QByteArray name = QByteArray(key).toLower();
                const QByteArray text = value ? QByteArray(value) : QByteArray();
                into->bytes += name.size() + text.size() + 4;
                into->headers->append({name, text});
                return MHD_YES;
            },
            &collected);
        if (request.headers.size() > front->m_limits.maxHeaderFields
            || collected.bytes > front->m_limits.maxHeadBytes) {
            request.headers.clear();
            return refuse(exchange, 431, Errors::headersTooLarge.toString());
        }
        if (!hostIsOurs(request.header("host"), front->m_port))
            return refuse(exchange, 421, Errors::misdirectedRequest.toString());
        if (!exchange->target.startsWith('/'))
            return refuse(exchange, 400, Errors::invalidRequest.toString());
        const qsizetype question = exchange->target.indexOf('?');
        request.path = question < 0 ? exchange->target : exchange->target.left(question);
        request.query = question < 0 ? QByteArray() : exchange->target.mid(question + 1);

        // Chunked and every other coding except identity are refused. A body must announce its
        // length, because the limit check happens before any body is read.
        const QByteArray transferEncoding = request.header("transfer-encoding").trimmed().toLower();
        if (!transferEncoding.isEmpty() && transferEncoding != "identity")
            return refuse(exchange, 411, Errors::lengthRequired.toString());
        qint64 length = 0;
        bool lengthSeen = false;
        // Repeated Content-Length headers must agree: "10" twice passes, "10" then "11" is 400, as
        // is any non-digit value. With no Content-Length the length is 0.
        for (const auto &[name, value] : request.headers) {
            if (name != "content-length")
                continue;
            const QByteArray digits = value.trimmed();
            bool ok = digitsOnly(digits);
            const qint64 parsed = digits.size() > 18 ? std::numeric_limits<qint64>::max() : digits.toLongLong();
            if (!ok || (lengthSeen && parsed != length))
                return refuse(exchange, 400, Errors::invalidRequest.toString());
            length = parsed;
            lengthSeen = true;
        }
        // The body's kind, size limit and over-limit code depend on the route, as the handler
        // reports it from method, path and query.
        exchange->rule = front->m_handler.bodyRule(request.method, request.path, request.query);
        // With a 1 MiB limit, a 2 MiB body is 1 MiB over, within the allowance, so it is drained
        // and then refused. A 20 MiB body is refused at once.
        if (length > exchange->rule.limit) {
            if (length - exchange->rule.limit > kDiscardAllowance)
                return refuse(exchange, 413, QString::fromLatin1(exchange->rule.tooLargeCode));
            exchange->stage = HttpFront::Exchange::Stage::Discarding;
            return MHD_YES;
        }

        if (exchange->rule.kind == BodyRule::Kind::File) {
            // mkostemp replaces the XXXXXX in place with a unique name and creates the file, so
            // `pattern` then holds the real path given to UploadedFile.
            QByteArray pattern = QFile::encodeName(QDir(front->m_limits.uploadDir).filePath(
                                     QStringLiteral("upload-XXXXXX")));
            exchange->fileFd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (exchange->fileFd < 0)
                return refuse(exchange, 503, Errors::serviceUnavailable.toString());
            request.file = std::make_shared<UploadedFile>(QFile::decodeName(pattern));
        } else {
            // Safe to reserve up front, because the length has just been checked against the
            // route's limit.
            request.body.reserve(qsizetype(length));
        }
        exchange->stage = HttpFront::Exchange::Stage::Body;
        return MHD_YES;
    }

    static void readBody(HttpFront::Exchange *exchange, const char *data, size_t size)
    {
        // Once the stage is Failed, later chunks are ignored, so they are only drained.
        if (exchange->stage != HttpFront::Exchange::Stage::Body)
            return;
        HttpRequest &request = exchange->request;
        if (exchange->fileFd >= 0) {
            if (!writeAll(exchange->fileFd, data, size))
                exchange->stage = HttpFront::Exchange::Stage::Failed;
            return;
        }
        // The announced length was checked against the limit; a body longer
        // than announced cannot reach here, libmicrohttpd frames by it.
        if (request.body.size() + qint64(size) > exchange->rule.limit) {
            exchange->stage = HttpFront::Exchange::Stage::Failed;
            return;
        }
        request.body.append(data, qsizetype(size));
    }
};

HttpFront::HttpFront(HttpHandler &handler, FrontLimits limits, QObject *parent)
    : QObject(parent), m_handler(handler), m_limits(std::move(limits))
{
}

// Order matters: suspended exchanges are resumed with a 503 before the daemon stops, and the
// watcher is stopped last.
HttpFront::~HttpFront()
{
    {
        // Whatever the application still owes an answer gets a refusal, so
        // that no connection stays suspended while the daemon stops.
        std::lock_guard guard(m_lock);
        m_stopping = true;
        for (auto &[id, exchange] : m_suspended) {
            exchange->answer = HttpAnswer::error(503, Errors::serviceUnavailable);
            exchange->answer.closeAfter = true;
            exchange->stage = Exchange::Stage::Waiting;
            MHD_resume_connection(exchange->connection);
        }
        m_suspended.clear();
    }
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
    {
        std::lock_guard guard(m_connectionsLock);
        // Set under the lock the watcher waits on, so it cannot miss the flag between its check
        // and its wait.
        m_watcherStop = true;
    }
    m_wake.notify_all();
    if (m_watcher.joinable())
        m_watcher.join();
}

// Port 0 lets the kernel choose. getsockname reads back the real port, which is stored for the
// Host check and returned. On failure it returns 0 and writes the reason into *error.
quint16 HttpFront::listenOnLoopback(quint16 port, QString *error)
{
    // Non-blocking because the socket is handed to libmicrohttpd's epoll loop.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return 0;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // IPv4 loopback only: the API cannot be reached from another host.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t addressSize = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressSize) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return 0;
    }
    m_port = ntohs(address.sin_port);

    m_daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        &FrontCallbacks::onAccess, this, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
        m_limits.maxConnections, MHD_OPTION_CONNECTION_TIMEOUT, m_limits.idleTimeoutS,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_URI_LOG_CALLBACK, &FrontCallbacks::onUri,
        this, MHD_OPTION_NOTIFY_COMPLETED, &FrontCallbacks::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
        &FrontCallbacks::onConnection, this, MHD_OPTION_END);
    if (!m_daemon) {
        *error = QStringLiteral("the HTTP server did not start");
        ::close(fd);
        return 0;
    }
    // Started only once the daemon runs, so a failed start leaves no thread behind.
    m_watcher = std::thread([this] { watchHeads(); });
    return m_port;
}

// The request is moved out before the lock is taken. Suspension is recorded under m_lock, so
// deliver, which takes the same lock, cannot resume a connection that is not yet suspended. After
// shutdown has begun, the request is answered with 503 at once instead.
void HttpFront::handOver(Exchange *exchange)
{
    const quint64 id = exchange->id;
    HttpRequest request = std::move(exchange->request);
    {
        std::lock_guard guard(m_lock);
        if (m_stopping) {
            exchange->answer = HttpAnswer::error(503, Errors::serviceUnavailable);
            exchange->answer.closeAfter = true;
            exchange->stage = Exchange::Stage::Waiting;
            FrontCallbacks::queue(exchange->connection, exchange->answer, exchange->http10);
            return;
        }
        exchange->stage = Exchange::Stage::Waiting;
        m_suspended.emplace(id, exchange);
        MHD_suspend_connection(exchange->connection);
    }
    // From here on only the application thread touches the exchange, until
    // it resumes the connection.
    QMetaObject::invokeMethod(
        this,
        [this, id, request = std::move(request)]() mutable {
            // Immediately invoked coroutine. Its by-value parameters keep the request and id in
            // its frame across co_await. The QPointer drops the answer if the front is destroyed
            // meanwhile, and any std::exception becomes a 500.
            [](QPointer<HttpFront> front, HttpHandler &handler, quint64 id, HttpRequest request) -> QCoro::Task<> {
                HttpAnswer answer;
                try {
                    answer = co_await handler.handle(std::move(request));
                } catch (const std::exception &) {
                    answer = HttpAnswer::error(500, Errors::internalError);
                }
                if (front)
                    front->deliver(id, std::move(answer));
            }(QPointer<HttpFront>(this), m_handler, id, std::move(request));
        },
        Qt::QueuedConnection);
}

// An unknown id, such as one already answered with 503 during shutdown, is ignored. The answer is
// stored before the resume, because the resumed connection queues it on the I/O thread.
void HttpFront::deliver(quint64 id, HttpAnswer answer)
{
    std::lock_guard guard(m_lock);
    const auto found = m_suspended.find(id);
    if (found == m_suspended.end())
        return;
    Exchange *exchange = found->second;
    m_suspended.erase(found);
    exchange->answer = std::move(answer);
    MHD_resume_connection(exchange->connection);
}

void HttpFront::watchHeads()
{
    // Checks every 250 ms, so a cut can come up to a quarter second late. With a 10 s limit, a
    // connection with no head for 10.1 s is shut down at the next tick.
    const auto limit = std::chrono::seconds(m_limits.headTimeoutS);
    std::unique_lock guard(m_connectionsLock);
    while (!m_watcherStop) {
        m_wake.wait_for(guard, std::chrono::milliseconds(250));
        const Clock::time_point now = Clock::now();
        for (Connection *connection : m_connections) {
            if (connection->inHead && !connection->cut && connection->fd >= 0 && now - connection->since > limit) {
                // The library sees the end of the stream and closes the
                // connection itself; the descriptor stays its own to close
                // (the record leaves this set before it is closed).
                ::shutdown(connection->fd, SHUT_RDWR);
                connection->cut = true;
            }
        }
    }
}

} // namespace kovra::service
