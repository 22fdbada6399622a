// Load on kovra-service over loopback: it starts the service with demo data,
// then for a bounded time (and at most a bounded number of requests) keeps a
// few connections busy with one call and prints requests per second and the
// 50th and 99th percentile latency. Calls measured:
//   GET business/objects on kept-alive connections;
//   GET business/objects with a new connection per request, as the client does;
//   POST auth/login, whose cost is the deliberately slow password hash.
// Last, it downloads a 200 MB file from the download area and prints the
// service's peak memory before and after.
//
// kovra-service-load [--seconds N] [--connections N]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// One parsed reply: the three-digit status code and exactly Content-Length bytes of body.
struct Response
{
    int status = 0;
    QByteArray body;
};

// Reads one HTTP/1.1 response with a Content-Length from a growing buffer.
// Returns true and removes it from the buffer when it is complete.
bool takeResponse(QByteArray &buffer, Response &response)
{
    // The head ends at the first blank line. Until it has arrived nothing can be parsed, so the
    // caller keeps appending bytes and calling again.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    static const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length:\\s*(\\d+)"));
    const QByteArray head = buffer.left(headEnd);
    const QRegularExpressionMatch match = length.match(QString::fromLatin1(head));
    // Without a Content-Length header the body is taken as empty.
    const qint64 bodySize = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    // Example: a 100-byte head with Content-Length 20 needs 100 + 4 + 20 = 124 bytes buffered.
    // With fewer, the buffer is left untouched for a later call.
    if (buffer.size() < headEnd + 4 + bodySize)
        return false;
    // In a status line such as "HTTP/1.1 200 OK", characters 9 to 11 are the code.
    response.status = head.mid(9, 3).toInt();
    response.body = buffer.mid(headEnd + 4, bodySize);
    // Only the consumed bytes are removed, so any bytes that follow stay at the front for the next
    // call.
    buffer.remove(0, headEnd + 4 + bodySize);
    return true;
}

// What one Load run gathers. Every complete response adds a latency, non-200 ones included, and
// those also count as errors.
struct Figures
{
    std::vector<qint64> latenciesNs;
    int errors = 0;
    qint64 elapsedNs = 0;
};

// Keeps `connections` requests in flight until `seconds` pass or `limit`
// requests have been answered.
class Load : public QObject
{
public:
    // Starts the clock and the stop timer and opens every connection at once. Each request goes
    // out only when its socket reports connected, which happens inside the event loop of run().
    Load(quint16 port, QByteArray request, bool newConnectionEach, int connections, int seconds, int limit)
        : m_port(port), m_request(std::move(request)), m_fresh(newConnectionEach), m_limit(limit)
    {
        m_clock.start();
        // The timer only sets a flag, so connections still waiting for a reply complete it first.
        // A run can therefore last somewhat past the given seconds.
        QTimer::singleShot(seconds * 1000, this, [this] { m_stopping = true; });
        for (int i = 0; i < connections; ++i)
            openConnection();
    }

    // Blocks in a local event loop until finish() has ended the last open connection; m_quit
    // reaches that loop.
    Figures run()
    {
        QEventLoop loop;
        m_quit = [&loop] { loop.quit(); };
        loop.exec();
        // Measured from construction, so connecting time is included in the elapsed time.
        m_figures.elapsedNs = m_clock.nsecsElapsed();
        return m_figures;
    }

private:
    // Owned through a raw pointer that the socket lambdas capture. Only finish() deletes it, and
    // the socket is a child of the Load.
    struct Connection
    {
        QTcpSocket *socket;
        QByteArray buffer;
        qint64 sentAtNs = 0;
    };

    void openConnection()
    {
        // m_open counts connections opened and not yet finished.
        auto *connection = new Connection{new QTcpSocket(this), {}, 0};
        ++m_open;
        QObject::connect(connection->socket, &QTcpSocket::connected, this, [this, connection] { send(connection); });
        QObject::connect(connection->socket, &QTcpSocket::readyRead, this, [this, connection] { read(connection); });
        // A close by the service is neither counted nor finished here. Any other socket error
        // counts once and ends that connection.
        QObject::connect(connection->socket, &QTcpSocket::errorOccurred, this, [this, connection] {
            if (connection->socket->error() != QAbstractSocket::RemoteHostClosedError) {
                ++m_figures.errors;
                finish(connection);
            }
        });
        connection->socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
    }

    void send(Connection *connection)
    {
        // Latency runs from writing the request to parsing its whole reply, so it excludes
        // connecting even when each request uses a new connection.
        connection->sentAtNs = m_clock.nsecsElapsed();
        connection->socket->write(m_request);
    }

    void read(Connection *connection)
    {
        // A readyRead may bring only part of a reply. Bytes gather in this connection's buffer
        // until takeResponse finds a whole one.
        connection->buffer += connection->socket->readAll();
        Response response;
        if (!takeResponse(connection->buffer, response))
            return;
        m_figures.latenciesNs.push_back(m_clock.nsecsElapsed() - connection->sentAtNs);
        if (response.status != 200)
            ++m_figures.errors;
        // m_answered is shared by all connections, so limit caps the total. Once it is reached or
        // time is up, each connection ends as its next reply arrives.
        if (m_stopping || ++m_answered >= m_limit)
            return finish(connection);
        // Kept-alive mode writes the next request on the same socket at once.
        if (!m_fresh)
            return send(connection);
        // New-connection mode replaces this connection with a fresh one, which sends its request
        // once connected.
        finish(connection);
        openConnection();
    }

    void finish(Connection *connection)
    {
        // Disconnecting first keeps any later signal from this socket out of the lambdas, which
        // hold the pointer deleted below. deleteLater is used because this can run inside one of
        // the socket's own signals.
        connection->socket->disconnect(this);
        connection->socket->abort();
        connection->socket->deleteLater();
        delete connection;
        if (--m_open == 0)
            m_quit();
    }

    quint16 m_port;
    QByteArray m_request;
    bool m_fresh;
    int m_limit;
    QElapsedTimer m_clock;
    bool m_stopping = false;
    int m_answered = 0;
    int m_open = 0;
    Figures m_figures;
    std::function<void()> m_quit;
};

// Takes Figures by value, so the sort does not touch the caller's copy.
void report(const char *title, Figures figures)
{
    std::vector<qint64> &latencies = figures.latenciesNs;
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        if (latencies.empty())
            return 0.0;
        // Nearest rank, no interpolation. With 200 latencies, p 0.99 gives index 198 and p 0.5
        // gives index 100. The min keeps the index inside the vector.
        const size_t index = std::min(latencies.size() - 1, size_t(p * double(latencies.size())));
        return double(latencies[index]) / 1e6;
    };
    // The rate divides answered requests by the whole elapsed time, which includes connecting and
    // draining.
    const double seconds = double(figures.elapsedNs) / 1e9;
    std::printf("%-44s %7zu requests %6.2f s %9.1f req/s   p50 %7.2f ms   p99 %7.2f ms   errors %d\n", title,
                latencies.size(), seconds, double(latencies.size()) / seconds, percentile(0.50), percentile(0.99),
                figures.errors);
    std::fflush(stdout);
}

QByteArray hostLine(quint16 port)
{
    return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

// Every request carries the JSON content type. Content-Length is sent only with a body, and close
// asks the service to end the connection after replying.
QByteArray httpRequest(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &token,
                       const QByteArray &body, bool close)
{
    QByteArray request = method + " /kovra/api/" + path + " HTTP/1.1\r\n" + hostLine(port) + ""
                         "Content-Type: application/json; charset=utf-8\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token + "\r\n";
    if (!body.isEmpty())
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (close)
        request += "Connection: close\r\n";
    return request + "\r\n" + body;
}

// Reads the peak resident size (VmHWM) of another process from procfs. Returns -1 if the file
// cannot be opened.
qint64 peakMemoryKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression hwm(QStringLiteral("VmHWM:\\s*(\\d+) kB"));
    return hwm.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Time per call (default 5)."),
                                           QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption connectionsOption(QStringLiteral("connections"),
                                               QStringLiteral("Requests in flight (default 4)."), QStringLiteral("N"),
                                               QStringLiteral("4"));
    parser.addOptions({secondsOption, connectionsOption});
    parser.process(app);
    // toInt yields 0 on non-numeric input, so both options are clamped to at least 1.
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int connections = std::max(1, parser.value(connectionsOption).toInt());

    QTemporaryDir data;
    const QString downloads = QDir(data.path()).filePath(QStringLiteral("downloads"));
    QDir().mkpath(downloads);
    QFile big(QDir(downloads).filePath(QStringLiteral("big.bin")));
    // The empty file is extended to 200 MB with no data written from here.
    if (!big.open(QIODevice::WriteOnly) || !big.resize(200LL * 1000 * 1000))
        return 1;
    big.close();

    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With port 0 the service's own first output line supplies the actual port, parsed below.
    service.start(QStringLiteral(KOVRA_SERVICE_BINARY),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data.path(),
                   QStringLiteral("--demo")});
    if (!service.waitForReadyRead(20000))
        return 1;
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)/")).match(QString::fromLatin1(service.readLine()));
    if (!listening.hasMatch())
        return 1;
    const quint16 port = quint16(listening.captured(1).toUInt());

    // These credentials serve both for the token used by the GET runs and as the body of the
    // measured login run.
    const QByteArray loginBody = R"({"email":"owner@kovra.local","password":"kovra-demo"})";
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket.waitForConnected(10000);
    socket.write(httpRequest(port, "POST", "auth/login", {}, loginBody, true));
    QByteArray buffer;
    Response login;
    // Reads until one whole reply is parsed or 10 s pass with no data. A failed login leaves the
    // token empty and the program returns 1.
    while (!takeResponse(buffer, login) && socket.waitForReadyRead(10000))
        buffer += socket.readAll();
    const QByteArray token = QJsonDocument::fromJson(login.body).object().value(QStringLiteral("token")).toString().toLatin1();
    if (token.isEmpty())
        return 1;

    std::printf("kovra-service on 127.0.0.1:%u, %d in flight, at most %d s per call\n", unsigned(port), connections,
                seconds);
    // Each Load is built and run to completion before the next, so the three calls never overlap.
    // Login is capped at 400 requests because each pays the slow hash.
    report("GET business/objects (kept alive)",
           Load(port, httpRequest(port, "GET", "business/objects", token, {}, false), false, connections, seconds, 50000).run());
    report("GET business/objects (new connection each)",
           Load(port, httpRequest(port, "GET", "business/objects", token, {}, true), true, connections, seconds, 50000).run());
    report("POST auth/login",
           Load(port, httpRequest(port, "POST", "auth/login", {}, loginBody, false), false, connections, seconds, 400).run());

    // VmHWM is the peak over the process's whole life, so "before" already includes the load runs.
    // A higher "after" means the download itself raised the peak.
    const qint64 before = peakMemoryKb(service.processId());
    QElapsedTimer clock;
    clock.start();
    QTcpSocket download;
    download.connectToHost(QStringLiteral("127.0.0.1"), port);
    download.waitForConnected(10000);
    // This path lies outside /kovra/api/. Connection: close makes the service end the stream when
    // the file is sent.
    download.write("GET /downloads/kovra/big.bin HTTP/1.1\r\n" + hostLine(port) + "Connection: close\r\n\r\n");
    qint64 received = 0;
    // Counts every byte, head included, until the service closes or 10 s pass without data.
    while (download.waitForReadyRead(10000))
        received += download.readAll().size();
    std::printf("%-44s %7.1f MB in %.2f s; service peak memory %lld kB before, %lld kB after\n",
                "GET /downloads/kovra/big.bin (200 MB)", double(received) / 1e6, double(clock.elapsed()) / 1e3,
                before, peakMemoryKb(service.processId()));
    std::fflush(stdout);

    service.terminate();
    service.waitForFinished(10000);
    return 0;
}
