// The request guard follows the framing of a connection byte by byte: heads
// split anywhere, bodies that look like heads, requests one after another.
// The test delivers each piece as its own read and, like Qt HTTP Server,
// takes every byte the guard lets through.

#include "request_guard.h"

#include <QTcpSocket>
#include <QTest>

using namespace kovra::service;

using Pieces = QList<QByteArray>;

namespace {

constexpr qint64 kLimit = 1000;

QByteArray post(qint64 length, const QByteArray &body = {})
{
    return "POST /kovra/api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(length)
        + "\r\n\r\n" + body;
}

} // namespace

class ServiceRequestGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<int>("refusedWith"); // 0: every request passes

        const QByteArray headLike = "GET / HTTP/1.1\r\nContent-Length: 999999\r\n\r\n";
        QTest::newRow("whole request") << Pieces{post(2, "{}")} << 0;
        QTest::newRow("head split inside its end") << Pieces{post(2).chopped(1), "\n{}"} << 0;
        QTest::newRow("oversized length split in two")
            << Pieces{"POST /kovra/api/auth/login HTTP/1.1\r\nContent-Le", "ngth: 1001\r\n\r\n"} << 413;
        QTest::newRow("length at the limit") << Pieces{post(kLimit, QByteArray(kLimit, ' '))} << 0;
        QTest::newRow("body that looks like a head") << Pieces{post(headLike.size(), headLike)} << 0;
        QTest::newRow("body that looks like a head, in pieces")
            << Pieces{post(headLike.size(), headLike.left(10)), headLike.mid(10, 20), headLike.mid(30)} << 0;
        QTest::newRow("body in three reads, then an oversized request")
            << Pieces{post(300, QByteArray(100, 'x')), QByteArray(100, 'y'), QByteArray(100, 'z'), post(kLimit + 1)}
            << 413;
        QTest::newRow("second request oversized")
            << Pieces{post(5, "12"), "345" + post(kLimit + 1)} << 413;
        QTest::newRow("second request in the same read as the first body")
            << Pieces{post(3, "abc") + post(kLimit + 1).left(20), post(kLimit + 1).mid(20)} << 413;
        QTest::newRow("three requests, one read") << Pieces{post(1, "a") + post(2, "bc") + post(3, "def")} << 0;
        Pieces bytes;
        for (const char c : post(2, "{}"))
            bytes.append(QByteArray(1, c));
        QTest::newRow("one byte per read") << bytes << 0;
        QTest::newRow("head over 64 KiB")
            << Pieces{"GET / HTTP/1.1\r\nX-Pad: " + QByteArray(40 * 1024, 'p'), QByteArray(30 * 1024, 'p')} << 431;
    }

    void framing()
    {
        QFETCH(Pieces, pieces);
        QFETCH(int, refusedWith);

        GuardedTcpServer server([](QByteArrayView) { return kLimit; });
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        QByteArray passed;
        // A refusal disconnects every reader of the socket, this one too.
        const QMetaObject::Connection reader =
            connect(accepted, &QIODevice::readyRead, this, [&] { passed += accepted->readAll(); });

        QByteArray sent;
        for (const QByteArray &piece : pieces) {
            if (!reader)
                break;
            client.write(piece);
            QVERIFY(client.waitForBytesWritten(5000));
            sent += piece;
            // Reads until this piece has been screened and taken, or refused.
            while (reader && passed.size() < sent.size())
                QVERIFY(accepted->waitForReadyRead(5000));
        }

        if (refusedWith == 0) {
            QCOMPARE(passed, sent);
            QCOMPARE(client.bytesAvailable(), 0);
            return;
        }
        // Both ends live on this thread: let the guard's answer go out.
        QVERIFY(accepted->bytesToWrite() == 0 || accepted->waitForBytesWritten(5000));
        QByteArray answer;
        while (!answer.contains("}") && client.waitForReadyRead(5000))
            answer += client.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(refusedWith) + ' '), answer.constData());
        QVERIFY(answer.contains("Connection: close\r\n"));
        QVERIFY(answer.contains("{\"error\":"));
        QVERIFY(!reader);
        QVERIFY(passed.size() < sent.size());
    }
};

QTEST_GUILESS_MAIN(ServiceRequestGuardTest)
#include "tst_service_request_guard.moc"
