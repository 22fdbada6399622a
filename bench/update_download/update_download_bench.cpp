/*
 * Measures how fast an installer is downloaded and checked through DownloadTask, next to how fast
 * sha256sum reads the same file. main writes a random sample into a temporary directory and starts
 * FileServer on a loopback port in its own thread. For each round it first times sha256sum, then
 * builds a one-file release manifest carrying that digest and times a DownloadTask download of it
 * from the server. Per-round rates are printed as they come, and the medians are compared against
 * the 0.8 goal at the end. The server must be stopped and waited for before main returns.
 */
#include "updates/download_task.h"
#include "updates/release.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <unistd.h>

// Verifying an installer must cost almost nothing beyond receiving it: a
// file is downloaded from a loopback server through DownloadTask (streamed to
// disk and hashed on the way) and its throughput printed next to sha256sum of
// the same file, in the same run. Goal: at least 0.8 x sha256sum.

namespace {

// Block size for writing and serving, and the unit of every printed rate (MiB per second).
constexpr qint64 kMiB = 1024 * 1024;

// Serves one file to every connection on 127.0.0.1, from its own thread with
// blocking writes, so that the client's event loop is not shared with it.
class FileServer : public QThread
{
public:
    explicit FileServer(QString path) : m_path(std::move(path)) {}

    // Polls every millisecond until run() has published the listening port, so the caller can
    // build the URL right after start().
    quint16 waitForPort()
    {
        while (m_port.load() == 0)
            QThread::msleep(1);
        return m_port.load();
    }

    void stop() { m_stop = true; }

protected:
    // The 100 ms accept timeout is what lets stop() take effect, since m_stop is checked only
    // between waits. Connections are served one after another, each to completion.
    void run() override
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            return;
        m_port = server.serverPort();
        while (!m_stop) {
            if (!server.waitForNewConnection(100))
                continue;
            // The unique_ptr deletes the accepted socket once serve() returns.
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            serve(*socket);
        }
    }

private:
    // Answers any request with the whole file, whatever its method or path. It only waits for the
    // blank line that ends the headers, and gives up after 5 s of silence.
    void serve(QTcpSocket &socket)
    {
        QByteArray request;
        while (!request.contains("\r\n\r\n")) {
            if (!socket.waitForReadyRead(5000))
                return;
            request += socket.readAll();
        }
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                     + QByteArray::number(file.size()) + "\r\nConnection: close\r\n\r\n");
        // The file is sent in 1 MiB reads. After each write the loop blocks while more than 4 MiB
        // is still queued, so the socket buffer stays near 5 MiB however large the file is.
        QByteArray block(int(kMiB), Qt::Uninitialized);
        for (;;) {
            const qint64 read = file.read(block.data(), block.size());
            if (read <= 0)
                break;
            socket.write(block.constData(), read);
            while (socket.bytesToWrite() > 4 * kMiB) {
                if (!socket.waitForBytesWritten(5000))
                    return;
            }
        }
        // Drains what is left before closing, so the client receives all Content-Length bytes.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(5000);
    }

    QString m_path;
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_stop{false};
};

// Writes `bytes` bytes of pseudo-random data from a fixed seed, so every run serves the same
// content. For example, 200 MiB gives 200 full 1 MiB blocks; a size that is not a multiple of 1
// MiB ends with a shorter final write.
bool writeSample(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(int(kMiB), Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (qint64 left = bytes; left > 0; left -= block.size()) {
        // fillRange takes a count of 32-bit words: 1 MiB / 4 = 262144.
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    }
    // On disk before measuring, so that its write-back does not compete with
    // the first round.
    return file.flush() && ::fsync(file.handle()) == 0;
}

// Seconds for sha256sum over the file, and its digest.
bool timeSha256sum(const QString &path, double &seconds, QString &digest)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    // The clock covers starting the process as well as hashing, so sha256sum's rate includes its
    // startup.
    process.start(QStringLiteral("sha256sum"), {path});
    if (!process.waitForFinished(300'000) || process.exitCode() != 0)
        return false;
    seconds = double(clock.nsecsElapsed()) / 1e9;
    // sha256sum prints the hex digest first, so the first 64 characters are the digest; a shorter
    // output makes the call fail.
    digest = QString::fromLatin1(process.readAllStandardOutput().left(64));
    return digest.size() == 64;
}

// Seconds for one download through DownloadTask; false when it failed.
bool timeDownload(const kovra::ReleaseFile &file, const kovra::DownloadTask::Config &config, double &seconds)
{
    kovra::DownloadTask task(config);
    QEventLoop loop;
    bool ok = false;
    QString path;
    QElapsedTimer clock;
    clock.start();
    // The coroutine quits the loop on success and on failure alike; its task object is kept in
    // `running` while the loop runs.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            path = co_await task.download(file);
            ok = true;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "download failed: %s\n", error.what());
        }
        loop.quit();
    };
    auto running = run();
    // A quit() issued before exec() does not end a later exec(), so the loop is entered only while
    // the download is still in progress.
    if (task.running())
        loop.exec();
    seconds = double(clock.nsecsElapsed()) / 1e9;
    // The downloaded copy is deleted so that the rounds don't pile up files in the temporary
    // directory.
    if (ok)
        QFile::remove(path);
    return ok;
}

// Takes the upper middle for an even count: [1, 2, 3, 4] gives 3. With three rounds it is the
// middle one, and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Download and verification throughput of an installer."));
    parser.addHelpOption();
    const QCommandLineOption megabytes(QStringLiteral("megabytes"), QStringLiteral("File size in MiB (default 200)."),
                                       QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Rounds (default 3)."),
                                    QStringLiteral("N"), QStringLiteral("3"));
    parser.addOptions({megabytes, rounds});
    parser.process(app);
    const qint64 bytes = parser.value(megabytes).toLongLong() * kMiB;
    // Rounds below 1 become 1, including non-numbers, which toInt reads as 0.
    const int roundCount = std::max(1, parser.value(rounds).toInt());
    // A non-numeric size reads as 0 and is refused here, along with sizes above what a release
    // file may declare.
    if (bytes <= 0 || bytes > kovra::ReleaseFile::kMaxBytes) {
        std::fprintf(stderr, "the size must be 1 to 250 MiB\n");
        return 2;
    }

    QTemporaryDir temp;
    const QString source = temp.filePath(QStringLiteral("served.bin"));
    if (!temp.isValid() || !writeSample(source, bytes)) {
        std::fprintf(stderr, "cannot write the sample file\n");
        return 1;
    }

    FileServer server(source);
    server.start();
    const QString area = QStringLiteral("http://127.0.0.1:%1/downloads/kovra/").arg(server.waitForPort());
    // The server ignores the path, so the download area only has to form a URL to its port.
    // Downloads are written into the temporary directory.
    const kovra::DownloadTask::Config config{QUrl(area), temp.path(), {}};

    std::printf("file: %lld MiB, rounds: %d\n", bytes / kMiB, roundCount);
    std::printf("%-6s %18s %22s\n", "round", "sha256sum MiB/s", "DownloadTask MiB/s");
    QList<double> hashRates;
    QList<double> downloadRates;
    int exitCode = 0;
    for (int round = 1; round <= roundCount; ++round) {
        double hashSeconds = 0;
        QString digest;
        if (!timeSha256sum(source, hashSeconds, digest)) {
            std::fprintf(stderr, "sha256sum failed\n");
            exitCode = 1;
            break;
        }
        // The manifest is rebuilt each round from that round's sha256sum digest, so DownloadTask
        // checks the file against a hash computed independently of it.
        QJsonObject entry{{QStringLiteral("name"), QStringLiteral("Kovra-9.9.9-Linux-x64.deb")},
                          {QStringLiteral("bytes"), double(bytes)},
                          {QStringLiteral("sha256"), digest}};
        QJsonObject manifest{{QStringLiteral("version"), QStringLiteral("9.9.9")},
                             {QStringLiteral("build"), 1},
                             {QStringLiteral("files"), QJsonArray{entry}}};
        const kovra::ReleaseFile file = kovra::AppRelease::parse(manifest, QUrl(area)).files.first();

        double downloadSeconds = 0;
        if (!timeDownload(file, config, downloadSeconds)) {
            exitCode = 1;
            break;
        }
        // For example, 200 MiB hashed in 0.4 s gives 500 MiB/s.
        const double mib = double(bytes) / kMiB;
        hashRates << mib / hashSeconds;
        downloadRates << mib / downloadSeconds;
        std::printf("%-6d %18.1f %22.1f\n", round, hashRates.last(), downloadRates.last());
        std::fflush(stdout);
    }
    // Also reached after a failed round, because the thread must have finished before `server` is
    // destroyed.
    server.stop();
    server.wait();
    if (exitCode != 0)
        return exitCode;

    const double hash = median(hashRates);
    const double download = median(downloadRates);
    // The ratio is taken between the medians: 420 / 500 = 0.84 meets the goal.
    std::printf("median: sha256sum %.1f MiB/s, DownloadTask %.1f MiB/s, ratio %.2f (goal >= 0.80: %s)\n", hash,
                download, download / hash, download >= 0.8 * hash ? "met" : "not met");
    return 0;
}
