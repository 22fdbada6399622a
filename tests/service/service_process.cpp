/*
 * Runs the service binary as a child process and gives tests ways to reach it. start() launches it
 * on a port of the service's choosing with a temporary data directory, reads its stdout until the
 * listening line names the port, then switches to stderr, which log() keeps accumulating so that
 * waitForCode() can find confirmation codes in it. ServiceHttp makes blocking requests through
 * Qt's network stack by spinning a local event loop per request. rawExchange() and RawConnection
 * write exact bytes to a port for tests that need the raw conversation, and statusOf() and
 * hostLine() read and build its pieces.
 */
#include "service_process.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra::servicetest {

namespace {
// Bounds starting, stopping and waiting for a confirmation code alike.
constexpr int kStartTimeoutMs = 20000;
// After this long a request's reply is aborted, which ends the wait with status 0.
constexpr int kRequestTimeoutMs = 30000;
} // namespace

// The data directory belongs to this object and lives as long as it does, so each start() of the
// same object uses the same data.
ServiceProcess::ServiceProcess() : m_ownDir(std::make_unique<QTemporaryDir>())
{
    m_dataDir = m_ownDir->path();
}

// A service still running is killed rather than asked to stop, with up to 5 s for it to go.
ServiceProcess::~ServiceProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString ServiceProcess::binary()
{
    // The path is fixed when the tests are built.
    return QStringLiteral(KOVRA_SERVICE_BINARY);
}

bool ServiceProcess::start(const QStringList &arguments)
{
    // Each start gets a fresh process, log and port, while the data directory stays the same.
    m_process = std::make_unique<QProcess>();
    m_stderr.clear();
    m_port = 0;
    // Port 0 lets the service take a free port; the real one is read back from the listening line
    // below.
    QStringList all{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_dataDir};
    // The demo's sixteen accounts are hashed at start; at the product's cost
    // that alone takes seconds under the sanitizers. Hashes carry their own
    // round count, so signing in works the same with fewer rounds.
    if (!arguments.contains(QStringLiteral("--password-iterations")))
        all << QStringLiteral("--password-iterations") << QStringLiteral("1000");
    // The caller's arguments come after the defaults.
    m_process->start(binary(), all + arguments);
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_failure = QStringLiteral("cannot start ") + binary();
        return false;
    }
    // The whole trimmed line must match, so a longer line that merely mentions the address is not
    // taken.
    static const QRegularExpression listening(
        QStringLiteral("^kovra-service listening on http://127\\.0\\.0\\.1:(\\d+)/$"));
    QByteArray out;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Blocks only when no complete line is buffered; a timeout or a process that stops writing
        // ends the loop.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            const QRegularExpressionMatch match = listening.match(line);
            if (match.hasMatch()) {
                // A line ending in ":43127/" gives port 43127.
                m_port = quint16(match.captured(1).toUInt());
                // From here on waiting means waiting for the log.
                m_process->setReadChannel(QProcess::StandardError);
                return true;
            }
            // Other stdout lines are kept only for the failure message.
            out += line.toUtf8() + '\n';
        }
    }
    // Reached when the deadline passes or stdout ends without the listening line.
    m_failure = QStringLiteral("no listening line; stdout: %1 stderr: %2").arg(QString::fromUtf8(out), log());
    return false;
}

bool ServiceProcess::stop()
{
    if (!m_process)
        return false;
    // Asks the service to exit and counts it as stopped only on a normal exit with code 0 within
    // the timeout.
    m_process->terminate();
    const bool finished = m_process->waitForFinished(kStartTimeoutMs);
    // Drains the last of stderr so log() still shows it after the process is gone.
    log();
    return finished && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

// Reads one size field of /proc/<pid>/status, such as VmRSS, in kB; -1 when the file cannot be
// read or has no such field.
qint64 ServiceProcess::memoryKb(const char *field) const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("%1:\\s*(\\d+) kB").arg(QLatin1StringView(field)));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Appends whatever stderr has produced since the last call, so the returned text is the whole log
// so far.
QString ServiceProcess::log()
{
    if (m_process)
        m_stderr += m_process->readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

// The account is escaped so characters special in patterns match literally; only six-digit codes
// count.
QString ServiceProcess::waitForCode(const QString &account, const QString &notThis)
{
    const QRegularExpression line(QStringLiteral("kovra-service: confirmation code for %1: (\\d{6})\\n")
                                      .arg(QRegularExpression::escape(account)));
    const QDeadlineTimer deadline(kStartTimeoutMs);
    for (;;) {
        QString latest;
        // The whole log is rescanned on every pass and the last code for the account wins, so
        // passing the previously seen code in notThis waits for a newer one.
        QRegularExpressionMatchIterator matches = line.globalMatch(log());
        while (matches.hasNext())
            latest = matches.next().captured(1);
        if (!latest.isEmpty() && latest != notThis)
            return latest;
        // An empty result means the deadline passed or the process stopped without a new code.
        if (deadline.hasExpired() || m_process->state() != QProcess::Running)
            return {};
        // Waits in slices of at most 200 ms before rescanning.
        m_process->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

// pathFromRoot is appended as is, so it must begin with a slash.
QUrl ServiceHttp::url(const QString &pathFromRoot) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathFromRoot));
}

HttpResult ServiceHttp::get(const QString &relative, const QString &token)
{
    auto headers = kJsonHeaders;
    // Without a token the request goes out with no Authorization header.
    if (!token.isEmpty())
        headers.append({"Authorization", "Bearer " + token.toLatin1()});
    return exchange("GET", api(relative), {}, headers);
}

HttpResult ServiceHttp::post(const QString &relative, const QJsonObject &body, const QString &token)
{
    auto headers = kJsonHeaders;
    if (!token.isEmpty())
        headers.append({"Authorization", "Bearer " + token.toLatin1()});
    return exchange("POST", api(relative), QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

HttpResult ServiceHttp::send(const QByteArray &method, const QString &pathFromRoot, const QByteArray &body,
                             const QList<QPair<QByteArray, QByteArray>> &headers)
{
    return exchange(method, url(pathFromRoot), body, headers);
}

QString ServiceHttp::login(const QString &account, const QString &password)
{
    const HttpResult result = post(QStringLiteral("auth/login"),
                                   {{QStringLiteral("email"), account}, {QStringLiteral("password"), password}});
    // Empty when the answer has no token, a failed sign-in included.
    return result.json.value(QLatin1String("token")).toString();
}

// Makes the request synchronous by running a local event loop until the reply finishes or the
// timeout aborts it.
HttpResult ServiceHttp::exchange(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                 const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kRequestTimeoutMs, &loop, [reply] { reply->abort(); });
    // A reply already finished would never emit the signal the loop waits for, so the loop is
    // skipped.
    if (!reply->isFinished())
        loop.exec();

    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->rawHeader("Content-Type");
    // Status 0 means no HTTP answer came at all, so the network error text is kept instead.
    if (result.status == 0)
        result.networkError = reply->errorString();
    // A body that is not a JSON object leaves isJsonObject false and json empty.
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    result.isJsonObject = document.isObject();
    result.json = document.object();
    reply->deleteLater();
    return result;
}

// Returns every byte received, empty if the connection fails. Reading stops once the head and a
// body of its Content-Length have arrived; without that header it runs until the peer closes or
// the deadline passes.
QByteArray rawExchange(quint16 port, const QByteArray &request, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    QByteArray received;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            static const QRegularExpression length(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
            const QRegularExpressionMatch match = length.match(QString::fromLatin1(received.left(headEnd)));
            if (match.hasMatch() && received.size() >= headEnd + 4 + match.captured(1).toLongLong())
                break;
        }
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        received += socket.readAll();
    }
    return received;
}

RawConnection::RawConnection(quint16 port)
{
    // A blocking POSIX socket whose send and receive calls give up after 20 s instead of waiting
    // forever.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{20, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // m_connected records whether the connection to the loopback port succeeded.
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

void RawConnection::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting the descriptor makes a second close() do nothing.
    m_fd = -1;
}

bool RawConnection::send(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; the loop
        // resends what a partial send left over.
        const ssize_t sent = ::send(m_fd, bytes.data() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += sent;
    }
    return true;
}

// Reads until the peer closes, an error occurs or the 20 s receive timeout hits, then returns
// everything buffered, including bytes left by readUntil(), and empties the buffer.
QByteArray RawConnection::readToEnd()
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return std::exchange(m_read, {});
        m_read.append(buffer, got);
    }
}

// Keeps the buffer and returns all of it, so a later readToEnd() still includes these bytes.
QByteArray RawConnection::readUntil(QByteArrayView endsWith, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    char buffer[65536];
    while (!m_read.endsWith(endsWith) && !deadline.hasExpired()) {
        pollfd ready{m_fd, POLLIN, 0};
        // Polls in slices of at most a second so the deadline is checked even when nothing
        // arrives.
        if (::poll(&ready, 1, int(std::min<qint64>(deadline.remainingTime(), 1000))) <= 0)
            continue;
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        // A close or error by the peer ends the wait early.
        if (got <= 0)
            break;
        m_read.append(buffer, got);
    }
    return m_read;
}

// Peeks at one byte without blocking: an orderly close reads 0 and any error other than
// would-block counts as closed, while pending data or none yet both mean open.
bool RawConnection::closedByPeer()
{
    char byte = 0;
    const ssize_t got = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

QByteArray hostLine(quint16 port)
{
    return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

int statusOf(const QByteArray &rawResponse)
{
    // "HTTP/1.1 413 Payload Too Large"
    const QList<QByteArray> parts = rawResponse.left(rawResponse.indexOf("\r\n")).split(' ');
    // A first line without a space gives 0.
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

} // namespace kovra::servicetest
