// The HTTP front on its own, with a handler of the test's: bodies streamed
// to a file from their route's rule, answers in request order, time-outs.
// The client runs on a thread of its own with plain blocking sockets, since
// the handler runs on this thread.

#include "http/http_front.h"
#include "service_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoroTimer>

#include <atomic>
#include <functional>
#include <thread>

using namespace kovra::service;
using kovra::servicetest::RawConnection;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kUploadLimit = 300LL * 1024 * 1024;
constexpr qint64 kSmallUploadLimit = 64 * 1024;
constexpr qint64 kChunk = 256 * 1024;

qint64 peakMemoryKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression hwm(u"VmHWM:\\s*(\\d+) kB"_s);
    return hwm.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// Streams `size` bytes of a repeating pattern; the same bytes every time.
QByteArray patternChunk()
{
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 31 + 7) & 0xff);
    return chunk;
}

QByteArray patternDigest(qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray chunk = patternChunk();
    for (qint64 left = size; left > 0; left -= kChunk)
        hash.addData(QByteArrayView(chunk).first(qsizetype(std::min(left, kChunk))));
    return hash.result().toHex();
}

// Routes: POST /upload takes a raw body up to kUploadLimit into a file and
// answers its size and SHA-256 (POST /small-upload the same up to
// kSmallUploadLimit); GET /slow answers after 300 ms, GET /fast at
// once, each with its path as the body.
class TestHandler : public HttpHandler
{
public:
    BodyRule bodyRule(QByteArrayView method, QByteArrayView path, QByteArrayView) const override
    {
        if (method == "POST" && path == "/upload")
            return BodyRule{BodyRule::Kind::File, kUploadLimit, "upload_too_large"};
        if (method == "POST" && path == "/small-upload")
            return BodyRule{BodyRule::Kind::File, kSmallUploadLimit, "upload_too_large"};
        return BodyRule{BodyRule::Kind::Buffered, 1024, "body_too_large"};
    }

    QCoro::Task<HttpAnswer> handle(HttpRequest request) override
    {
        if (request.path == "/upload" || request.path == "/small-upload") {
            if (!request.file)
                co_return HttpAnswer::error(500, u"no_file"_s);
            uploadPaths.append(request.file->path());
            QFile file(request.file->path());
            if (!file.open(QIODevice::ReadOnly))
                co_return HttpAnswer::error(500, u"unreadable"_s);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&file);
            co_return HttpAnswer::json(200, {{u"size"_s, file.size()},
                                             {u"sha256"_s, QString::fromLatin1(hash.result().toHex())}});
        }
        if (request.path == "/slow") {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(300);
            co_await timer;
        }
        HttpAnswer answer;
        answer.contentType = "text/plain";
        answer.body = request.path;
        co_return answer;
    }

    QStringList uploadPaths;
};

} // namespace

class ServiceFrontTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_handler.uploadPaths.clear();
        m_uploads = std::make_unique<QTemporaryDir>();
        FrontLimits limits;
        limits.uploadDir = m_uploads->path();
        limits.headTimeoutS = 2;
        limits.idleTimeoutS = 3;
        m_front = std::make_unique<HttpFront>(m_handler, limits);
        QString error;
        m_port = m_front->listenOnLoopback(0, &error);
        QVERIFY2(m_port != 0, qPrintable(error));
        m_host = "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
    }

    void cleanup()
    {
        m_front.reset();
        m_uploads.reset();
    }

    // A raw body streams to a file as it arrives: a body near the size of
    // the limit costs the process no memory of its size.
    void uploadArrivesInAFile()
    {
        const qint64 size = 200LL * 1024 * 1024 + 12345;
        const qint64 before = peakMemoryKb();
        QByteArray response;
        runClient([&] {
            RawConnection client(m_port);
            const QByteArray chunk = patternChunk();
            client.send("POST /upload HTTP/1.1\r\n" + m_host + "Connection: close\r\nContent-Length: "
                        + QByteArray::number(size) + "\r\n\r\n");
            for (qint64 left = size; left > 0; left -= kChunk)
                client.send(QByteArrayView(chunk).first(qsizetype(std::min(left, kChunk))));
            response = client.readToEnd();
        });
        QCOMPARE(kovra::servicetest::statusOf(response), 200);
        QVERIFY2(response.endsWith("{\"sha256\":\"" + patternDigest(size) + "\",\"size\":" + QByteArray::number(size) + "}"),
                 response.constData());
        QVERIFY2(peakMemoryKb() - before < 100 * 1024, qPrintable(u"%1 kB more"_s.arg(peakMemoryKb() - before)));
        // The file is gone once the answer is out.
        QCOMPARE(m_handler.uploadPaths.size(), 1);
        QTRY_VERIFY(!QFile::exists(m_handler.uploadPaths.first()));
        QTRY_COMPARE(QDir(m_uploads->path()).entryList(QDir::Files).size(), 0);
    }

    // The route's limit decides from the head. A body far over it is answered
    // at once; one a little over is read and dropped first, so that a client
    // still writing sees the answer. Neither reaches a file or the handler.
    void uploadOverTheLimitRefused_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("sent");
        QTest::newRow("far over, head only") << QByteArray("/upload") << kUploadLimit + 100 * 1024 * 1024 << qint64(11);
        QTest::newRow("a byte over, whole body") << QByteArray("/small-upload") << kSmallUploadLimit + 1
                                                 << kSmallUploadLimit + 1;
    }

    void uploadOverTheLimitRefused()
    {
        QFETCH(QByteArray, path);
        QFETCH(qint64, announced);
        QFETCH(qint64, sent);
        QByteArray response;
        runClient([&] {
            RawConnection client(m_port);
            client.send("POST " + path + " HTTP/1.1\r\n" + m_host + "Content-Length: " + QByteArray::number(announced)
                        + "\r\n\r\n" + QByteArray(sent, 'b'));
            response = client.readToEnd();
        });
        QCOMPARE(kovra::servicetest::statusOf(response), 413);
        QVERIFY2(response.endsWith("{\"error\":\"upload_too_large\"}"), response.constData());
        QVERIFY(m_handler.uploadPaths.isEmpty());
        QCOMPARE(QDir(m_uploads->path()).entryList(QDir::Files).size(), 0);
    }

    // A client that stops halfway through its body leaves no file behind,
    // whether it closes or falls silent until the idle time-out.
    void abandonedUploadLeavesNoFile_data()
    {
        QTest::addColumn<bool>("closes");
        QTest::newRow("client closes") << true;
        QTest::newRow("client falls silent") << false;
    }

    void abandonedUploadLeavesNoFile()
    {
        QFETCH(bool, closes);
        std::atomic<bool> release{false};
        std::thread client([&] {
            RawConnection connection(m_port);
            connection.send("POST /upload HTTP/1.1\r\n" + m_host + "Content-Length: 10000000\r\n\r\n");
            connection.send(QByteArray(4 * 1024 * 1024, 'x'));
            if (closes)
                connection.close();
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        // The file exists while the body comes in, then goes.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(m_uploads->path()).entryList(QDir::Files).size() > 0 || closes, true, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(m_uploads->path()).entryList(QDir::Files).size(), 0, 15000);
        release = true;
        client.join();
        QVERIFY(m_handler.uploadPaths.isEmpty());
    }

    // Pipelined requests are answered in the order they came even when a
    // later one is ready first, and "Connection: close" on the last one
    // closes only after every answer before it went out.
    void pipelinedAnswersInOrder()
    {
        QByteArray response;
        runClient([&] {
            RawConnection client(m_port);
            client.send("GET /slow HTTP/1.1\r\n" + m_host + "\r\nGET /fast HTTP/1.1\r\n" + m_host
                        + "\r\nGET /slow HTTP/1.1\r\n" + m_host + "\r\nGET /fast HTTP/1.1\r\n" + m_host
                        + "Connection: close\r\n\r\n");
            response = client.readToEnd();
        });
        QStringList bodies;
        static const QRegularExpression answer(u"HTTP/1\\.1 200 [^\\r]*\\r\\n(?:[^\\r]+\\r\\n)*\\r\\n(/slow|/fast)"_s);
        for (QRegularExpressionMatchIterator it = answer.globalMatch(QString::fromLatin1(response)); it.hasNext();)
            bodies.append(it.next().captured(1));
        QCOMPARE(bodies, (QStringList{u"/slow"_s, u"/fast"_s, u"/slow"_s, u"/fast"_s}));
    }

    // A head that never completes is cut after the head time-out, however
    // slowly its bytes keep coming.
    void slowHeadCut()
    {
        bool cut = false;
        runClient([&] {
            RawConnection client(m_port);
            client.send("GET /fast HTTP/1.1\r\n" + m_host + "X-Slow: ");
            // One byte every 300 ms keeps the idle time-out (3 s) away, not
            // the head time-out (2 s); 30 s is far past both.
            for (int i = 0; i < 100 && !cut; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cut = client.closedByPeer() || !client.send("x");
            }
        });
        QVERIFY(cut);
    }

private:
    // Runs `body` on a thread of its own while this thread serves requests.
    void runClient(std::function<void()> body)
    {
        std::atomic<bool> done{false};
        std::thread client([&] {
            body();
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 120000);
        if (!finished) {
            m_front.reset(); // ends the connections, and with them the client
            // Only to let the thread be joined; the test has failed already.
            static_cast<void>(QTest::qWaitFor([&] { return done.load(); }, 30000));
        }
        client.join();
        QVERIFY2(finished, "the client did not finish");
    }

    TestHandler m_handler;
    std::unique_ptr<QTemporaryDir> m_uploads;
    std::unique_ptr<HttpFront> m_front;
    quint16 m_port = 0;
    QByteArray m_host;
};

QTEST_GUILESS_MAIN(ServiceFrontTest)
#include "tst_service_front.moc"
