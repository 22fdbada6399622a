#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace kovra::servicetest {

// A real kovra-service process on a free loopback port, with its data in a
// folder that outlives restarts of the process (a temporary one by default).
class ServiceProcess
{
public:
    ServiceProcess();
    ~ServiceProcess();

    // Starts the program with "--port 0 --data <folder>" and `arguments`, and
    // waits for its listening line. Returns false (see failure()) otherwise.
    bool start(const QStringList &arguments = {});
    // SIGTERM, then waits; true when the program ended normally with code 0.
    bool stop();

    quint16 port() const { return m_port; }
    QString dataDir() const { return m_dataDir; }
    void setDataDir(const QString &dir) { m_dataDir = dir; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    QString failure() const { return m_failure; }
    // A "kB" line of /proc/<pid>/status, such as "VmHWM" (peak resident memory).
    qint64 memoryKb(const char *field) const;

    // Everything the program wrote to stderr so far.
    QString log();
    // The newest confirmation code logged for `account`, waiting for it to appear.
    QString waitForCode(const QString &account, const QString &notThis = {});

    static QString binary();

private:
    std::unique_ptr<QTemporaryDir> m_ownDir;
    QString m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stderr;
    quint16 m_port = 0;
    QString m_failure;
};

struct HttpResult
{
    int status = 0;            // 0 when no HTTP answer came
    QByteArray body;
    QByteArray contentType;
    QJsonObject json;          // the body, when it is a JSON object
    bool isJsonObject = false;
    QString networkError;      // empty on an HTTP answer of any status

    QString error() const { return json.value(QLatin1String("error")).toString(); }
};

// Talks to the service the way the client does: a fresh exchange per call,
// "Content-Type: application/json; charset=utf-8" on GET too, "Connection: close".
class ServiceHttp
{
public:
    explicit ServiceHttp(quint16 port) : m_port(port) {}

    QUrl url(const QString &pathFromRoot) const; // e.g. "/kovra/api/auth/me"
    QUrl api(const QString &relative) const { return url(QStringLiteral("/kovra/api/") + relative); }

    HttpResult get(const QString &relative, const QString &token = {});
    HttpResult post(const QString &relative, const QJsonObject &body, const QString &token = {});
    // Any method, any bytes, any headers, on any path from the root.
    HttpResult send(const QByteArray &method, const QString &pathFromRoot, const QByteArray &body,
                    const QList<QPair<QByteArray, QByteArray>> &headers);

    // Signs in and returns the token (empty on failure).
    QString login(const QString &account, const QString &password);

private:
    HttpResult exchange(const QByteArray &method, const QUrl &url, const QByteArray &body,
                        const QList<QPair<QByteArray, QByteArray>> &headers);

    quint16 m_port;
    QNetworkAccessManager m_network;
};

// Writes `request` on a plain TCP connection and returns what comes back
// until the service closes the connection or a full answer has arrived.
QByteArray rawExchange(quint16 port, const QByteArray &request, int timeoutMs = 15000);
int statusOf(const QByteArray &rawResponse);
// A plain blocking TCP connection to 127.0.0.1, for talking HTTP byte by byte
// from any thread; reads and writes give up after 20 s.
class RawConnection
{
public:
    explicit RawConnection(quint16 port);
    ~RawConnection() { close(); }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_connected; }
    void close();
    // False when the connection failed before all was written.
    bool send(QByteArrayView bytes);
    // Everything until the other side closes (or reads time out).
    QByteArray readToEnd();
    // What has arrived so far, waiting until `bytes` arrived or `timeoutMs` passed.
    QByteArray readUntil(QByteArrayView endsWith, int timeoutMs);
    // True once the other side has closed (nothing more will come).
    bool closedByPeer();

private:
    int m_fd = -1;
    bool m_connected = false;
    QByteArray m_read;
};

// "Host: 127.0.0.1:<port>\r\n", the only kind of Host the service answers.
QByteArray hostLine(quint16 port);

inline const QList<QPair<QByteArray, QByteArray>> kJsonHeaders = {
    {"Content-Type", "application/json; charset=utf-8"}, {"Connection", "close"}};

} // namespace kovra::servicetest
