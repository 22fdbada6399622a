// The download area: the manifest and the files beside it, byte for byte with
// exact lengths, and nothing else from the disk.

#include "service_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// A failed check returns from this helper only. QtTest still records the failure against the
// calling test function.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every byte is overwritten with a value from 0 to 255, so the buffer can start uninitialized.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

// Runs one service process for all test functions and talks to it both through ServiceHttp and
// through raw HTTP/1.1 requests. Raw requests let the tests set exact headers and inspect the
// header block.
class ServiceDownloadsTest : public QObject
{
    Q_OBJECT

private slots:
    // Builds the download area before any test runs. The manifest, an installer of 307207 random
    // bytes and an empty file are served and recorded in m_files. A dot file, a sub-folder and a
    // link to a file outside the area sit beside them and must be refused. Then the service is
    // started on that folder.
    void initTestCase()
    {
        QVERIFY(m_downloads.isValid() && m_outside.isValid());
        const QDir dir(m_downloads.path());
        m_files.insert(u"manifest.json"_s, R"({"version":"1.2.3","build":7,"files":[]})");
        // 300 * 1024 + 7 = 307207 bytes, the length that exactLength and the range rows use.
        m_files.insert(u"Kovra-1.2.3-Linux-x64.deb"_s, randomBytes(300 * 1024 + 7));
        m_files.insert(u"empty.bin"_s, QByteArray());
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            writeFile(dir.filePath(it.key()), it.value());
        writeFile(dir.filePath(u".hidden"_s), "secret");
        QVERIFY(dir.mkdir(u"sub"_s));
        writeFile(dir.filePath(u"sub/file.bin"_s), "inner");
        writeFile(QDir(m_outside.path()).filePath(u"outside.bin"_s), "outside");
        // link.bin points into m_outside, so serving it would leak a file from outside the area.
        QVERIFY(QFile::link(QDir(m_outside.path()).filePath(u"outside.bin"_s), dir.filePath(u"link.bin"_s)));

        // A large file, mostly a hole, with data at both ends.
        QFile large(dir.filePath(u"Kovra-1.2.3-macOS-universal.zip"_s));
        QVERIFY(large.open(QIODevice::WriteOnly));
        large.write(randomBytes(4096));
        // Growing from 4096 bytes to 24 MiB (25165824 bytes) leaves a zero-filled middle. The seek
        // then puts 4096 more random bytes at the very end.
        QVERIFY(large.resize(24 * 1024 * 1024));
        QVERIFY(large.seek(large.size() - 4096));
        large.write(randomBytes(4096));
        large.close();

        QVERIFY2(m_service.start({u"--downloads"_s, m_downloads.path()}), qPrintable(m_service.failure()));
        // The Host line is placed between the request line and the remaining headers of every raw
        // request.
        m_host = hostLine(m_service.port());
    }

    void files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("manifest") << u"manifest.json"_s << QByteArray("application/json");
        QTest::newRow("installer") << u"Kovra-1.2.3-Linux-x64.deb"_s << QByteArray("application/octet-stream");
        QTest::newRow("empty file") << u"empty.bin"_s << QByteArray("application/octet-stream");
        QTest::newRow("24 MiB file") << u"Kovra-1.2.3-macOS-universal.zip"_s << QByteArray("application/octet-stream");
    }

    void files()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contentType);
        // Expected bytes come from disk, not m_files, so the 24 MiB file is checked too even
        // though it is not recorded there.
        QFile file(QDir(m_downloads.path()).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = file.readAll();

        ServiceHttp http(m_service.port());
        const HttpResult result = http.send("GET", u"/downloads/kovra/"_s + name, {}, kJsonHeaders);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.contentType, contentType);
        // The size is compared on its own first, so a truncated body is reported before the hashes
        // are compared.
        QCOMPARE(result.body.size(), expected.size());
        QCOMPARE(QCryptographicHash::hash(result.body, QCryptographicHash::Sha256),
                 QCryptographicHash::hash(expected, QCryptographicHash::Sha256));
    }

    void exactLength()
    {
        // Connection: close makes the server end the stream, so the whole response, body included,
        // is read.
        const QByteArray response = rawExchange(
            m_service.port(), "GET /downloads/kovra/Kovra-1.2.3-Linux-x64.deb HTTP/1.1\r\n" + m_host + "Connection: close\r\n\r\n");
        QCOMPARE(statusOf(response), 200);
        QVERIFY(response.contains("\r\nContent-Length: 307207\r\n"));
        // The body starts after the blank line, at the index of "\r\n\r\n" plus 4, and must be
        // exactly the advertised length.
        QCOMPARE(response.size() - (response.indexOf("\r\n\r\n") + 4), 307207);
    }

    // One byte range of a file, as resumable downloads ask for it; several
    // ranges or a malformed one get the whole file.
    void ranges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("contentRange");

        // Byte positions run from 0 to 307206, so that is the highest end a Content-Range can
        // show.
        const qint64 size = 307207;
        const QByteArray total = '/' + QByteArray::number(size);
        QTest::newRow("first 100 bytes") << QByteArray("bytes=0-99") << 206 << qint64(0) << qint64(100) << "bytes 0-99" + total;
        QTest::newRow("from an offset to the end") << QByteArray("bytes=300000-") << 206 << qint64(300000) << size - 300000
                                                   << "bytes 300000-307206" + total;
        // A suffix range counts from the end: 307207 - 7 = 307200, giving "bytes 307200-307206".
        QTest::newRow("last 7 bytes") << QByteArray("bytes=-7") << 206 << size - 7 << qint64(7) << "bytes 307200-307206" + total;
        // The end 999999 is clamped to the last byte, 307206, leaving 207 bytes.
        QTest::newRow("end past the file") << QByteArray("bytes=307000-999999") << 206 << qint64(307000) << size - 307000
                                           << "bytes 307000-307206" + total;
        QTest::newRow("start past the file") << QByteArray("bytes=307207-") << 416 << qint64(0) << qint64(0) << "bytes */" + QByteArray::number(size);
        // Rows with an empty contentRange skip the Content-Range check and expect the whole file
        // with 200.
        QTest::newRow("two ranges") << QByteArray("bytes=0-1,5-6") << 200 << qint64(0) << size << QByteArray();
        QTest::newRow("other unit") << QByteArray("items=0-1") << 200 << qint64(0) << size << QByteArray();
        QTest::newRow("end before start") << QByteArray("bytes=9-2") << 200 << qint64(0) << size << QByteArray();
    }

    void ranges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, length);
        QFETCH(QByteArray, contentRange);
        const QString name = u"Kovra-1.2.3-Linux-x64.deb"_s;
        const QByteArray response = rawExchange(m_service.port(), "GET /downloads/kovra/" + name.toLatin1() + " HTTP/1.1\r\n"
                                                                      + m_host + "Range: " + range + "\r\nConnection: close\r\n\r\n");
        QCOMPARE(statusOf(response), status);
        // The head keeps the CRLF of its last header, so every header, the last one included, can
        // be matched as "\r\n...\r\n". The body then starts 2 bytes after the head.
        const QByteArray head = response.left(response.indexOf("\r\n\r\n") + 2);
        if (!contentRange.isEmpty())
            QVERIFY2(head.contains("\r\nContent-Range: " + contentRange + "\r\n"), head.constData());
        if (status == 416) {
            QVERIFY(response.endsWith("{\"error\":\"range_not_satisfiable\"}"));
            return;
        }
        QVERIFY(head.contains("\r\nAccept-Ranges: bytes\r\n"));
        // For "bytes=300000-" this compares mid(300000, 7207) of the recorded file with the body.
        QCOMPARE(response.mid(head.size() + 2), m_files.value(name).mid(first, length));
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("request");
        // The lambda reads m_host. Data functions run after initTestCase has set it.
        const auto get = [this](const QByteArray &target) {
            return "GET " + target + " HTTP/1.1\r\n" + m_host + "Connection: close\r\n\r\n";
        };
        QTest::newRow("listing") << get("/downloads/kovra/");
        QTest::newRow("area without slash") << get("/downloads/kovra");
        QTest::newRow("hidden file") << get("/downloads/kovra/.hidden");
        QTest::newRow("file in a sub-folder") << get("/downloads/kovra/sub/file.bin");
        QTest::newRow("sub-folder") << get("/downloads/kovra/sub");
        QTest::newRow("symbolic link") << get("/downloads/kovra/link.bin");
        QTest::newRow("missing file") << get("/downloads/kovra/missing.json");
        QTest::newRow("parent folder") << get("/downloads/kovra/../kovra.sqlite");
        // Encoded forms of "..", "/" and "." must be refused as well as the plain forms.
        QTest::newRow("encoded parent folder") << get("/downloads/kovra/..%2Fkovra.sqlite");
        QTest::newRow("encoded slash") << get("/downloads/kovra/sub%2Ffile.bin");
        QTest::newRow("encoded dot") << get("/downloads/kovra/%2Ehidden");
        QTest::newRow("absolute path") << get("/downloads/kovra//etc/hostname");
        QTest::newRow("POST") << QByteArray("POST /downloads/kovra/manifest.json HTTP/1.1\r\n" + m_host + ""
                                            "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    }

    void refused()
    {
        QFETCH(QByteArray, request);
        const QByteArray response = rawExchange(m_service.port(), request);
        // Every refused target, whether missing, hidden, linked or outside the area, gets the same
        // 404 and JSON body, so the answers can't be told apart.
        QCOMPARE(statusOf(response), 404);
        QVERIFY(response.contains("Content-Type: application/json"));
        QVERIFY2(response.endsWith("{\"error\":\"not_found\"}"), response.constData());
    }

private:
    // Members are destroyed in reverse order, so m_service goes first and the temporary folders
    // are removed after the service.
    QTemporaryDir m_downloads;
    QTemporaryDir m_outside;
    // Holds the expected bytes only for files written through the loop in initTestCase, keyed by
    // file name.
    QHash<QString, QByteArray> m_files;
    ServiceProcess m_service;
    QByteArray m_host;
};

QTEST_GUILESS_MAIN(ServiceDownloadsTest)
#include "tst_service_downloads.moc"
