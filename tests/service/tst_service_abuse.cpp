// The service against a hostile local client: request smuggling, pipelining,
// silent connections, sign-in floods, oversized account texts, foreign Host
// headers and garbage, and what another local user could read from its files.
// Every case runs against the real program; loops are bounded and stop by
// themselves.

#include "service_process.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>
#include <vector>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// Starts the service once in demo mode with short head and idle time-outs and production hashing
// cost, then speaks raw HTTP/1.1 to it over RawConnection to check head parsing, body framing,
// pipelined order, closing of silent and HTTP/1.0 connections, sign-in limits and Host checks.
// Each test writes raw bytes, reads the connection to its end and splits the reply with answersIn,
// which relies on every answer carrying Content-Length. Memory checks compare the process's peak
// resident size (VmHWM) before and after against this bound of 100 × 1024 kB, i.e. 100 MB.
// privateFiles starts its own service in a fresh folder to check file modes and how a registration
// code is stored.
constexpr qint64 kMemoryGrowthBoundKb = 100 * 1024;

// One parsed answer: head holds the status line and fields without the blank line, body exactly
// Content-Length bytes.
struct Answer
{
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Splits what came back on one connection into its answers (each with a
// Content-Length, as the service always sends).
QList<Answer> answersIn(QByteArray bytes)
{
    // bytes is taken by value because each parsed answer is cut from its front.
    QList<Answer> answers;
    for (;;) {
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        // An incomplete head ends the parse; its partial bytes are dropped.
        if (headEnd < 0)
            return answers;
        Answer answer;
        answer.head = bytes.left(headEnd);
        answer.status = statusOf(answer.head);
        // Lowercased so the search ignores case; the leading CRLF stops a field whose name merely
        // ends in content-length from matching.
        const qsizetype at = answer.head.toLower().indexOf("\r\ncontent-length:");
        // 17 is the length of "\r\ncontent-length:"; e.g. "\r\nContent-Length: 42" gives " 42",
        // trimmed to 42. When this is the head's last field no CR follows, and the negative length
        // makes mid take the rest.
        const qint64 length = at < 0 ? 0 : answer.head.mid(at + 17, answer.head.indexOf('\r', at + 2) - at - 17).trimmed().toLongLong();
        // An answer whose body has not fully arrived is not returned.
        if (bytes.size() < headEnd + 4 + length)
            return answers;
        answer.body = bytes.mid(headEnd + 4, length);
        answers.append(answer);
        // Drops the answer just parsed so the next head is found from the start.
        bytes.remove(0, headEnd + 4 + length);
    }
}

// Built by hand with no escaping, so account bytes go in as they are; padding adds spaces after
// the closing brace, growing the body, e.g. to 900 × 1024 bytes, while the JSON stays the same.
QByteArray loginBody(const QByteArray &account, const QByteArray &password, qsizetype paddedTo = 0)
{
    QByteArray body = R"({"email":")" + account + R"(","password":")" + password + R"("})";
    // No padding when paddedTo is not larger than the body.
    if (paddedTo > body.size())
        body.append(QByteArray(paddedTo - body.size(), ' '));
    return body;
}

} // namespace

class ServiceAbuseTest : public QObject
{
    Q_OBJECT

private slots:
    // Heads must be complete within 2 s and idle connections close after 3 s; the tests below
    // depend on these values.
    void initTestCase()
    {
        // The product's hashing cost: the sign-in flood is refused because
        // each attempt costs what it costs in production.
        QVERIFY2(m_service.start({u"--demo"_s, u"--head-timeout-s"_s, u"2"_s, u"--idle-timeout-s"_s, u"3"_s,
                                  u"--password-iterations"_s, u"120000"_s}),
                 qPrintable(m_service.failure()));
        // Ends with its own CRLF, so every hand-written request that must pass the Host check puts
        // it straight after the request line.
        m_host = hostLine(m_service.port());
    }

    // A head another parser would read differently (a field name it drops,
    // more fields than it keeps) cannot hide a Content-Length: the bytes
    // after it never become a request whose body nothing limits.
    void hiddenContentLength_data()
    {
        QTest::addColumn<QByteArray>("disguise");
        QTest::newRow("field name with a space") << QByteArray("Bad Name: x\r\n");
        QTest::newRow("field name with a slash") << QByteArray("X/Y: x\r\n");
        // 101 distinct fields, placed before the outer request's Content-Length.
        QByteArray fields;
        for (int i = 0; i < 101; ++i)
            fields += "X-Field-" + QByteArray::number(i) + ": v\r\n";
        QTest::newRow("101 fields") << fields;
    }

    void hiddenContentLength()
    {
        QFETCH(QByteArray, disguise);
        // Peak resident size before the test, in kB.
        const qint64 before = m_service.memoryKb("VmHWM");
        // This inner head claims a 600,000,000-byte body; it travels as the outer request's body,
        // which the outer Content-Length sizes exactly.
        const QByteArray smuggled = "POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host
            + "Content-Type: application/json\r\nContent-Length: 600000000\r\n\r\n";
        RawConnection connection(m_service.port());
        QVERIFY(connection.connected());
        // If the disguise made the service lose the outer Content-Length, the inner head would be
        // read as a second request and the chunks below as its 600 MB body.
        connection.send("POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host + disguise
                        + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(smuggled.size())
                        + "\r\n\r\n" + smuggled);
        // Up to 300 MB of what would be the smuggled body, while the
        // service keeps taking it.
        const QByteArray chunk(256 * 1024, ' ');
        // 1200 chunks of 256 KB make 300 MB; sending stops early once a send fails, e.g. after the
        // service closes the connection.
        for (int i = 0; i < 1200 && connection.send(chunk); ++i) {
        }
        connection.close();
        // Peak growth must stay under the bound, whatever the service did with the chunks.
        QVERIFY2(m_service.memoryKb("VmHWM") - before < kMemoryGrowthBoundKb,
                 qPrintable(u"%1 kB more"_s.arg(m_service.memoryKb("VmHWM") - before)));
        ServiceHttp http(m_service.port());
        // A normal request still gets its answer afterwards.
        QCOMPARE(http.get(u"auth/capabilities"_s).status, 200);
    }

    // Pipelined requests are answered in the order they came, all of them,
    // also when the last asks to close the connection; a large legal body
    // pipelined with others is taken whole.
    void pipelined_data()
    {
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<QByteArray>>("bodyStarts");

        // Captures this for m_host; the Content-Length always matches the body given.
        const auto post = [this](const QByteArray &body) {
            return "POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host
                + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                + body;
        };
        const QByteArray capabilitiesThenClose =
            "GET /kovra/api/auth/capabilities HTTP/1.1\r\n" + m_host + "Connection: close\r\n\r\n";
        // The second request asks to close, and the test still expects both answers, in order.
        QTest::newRow("sign-in, then a request that closes")
            << QList<QByteArray>{post(loginBody("owner@kovra.local", "kovra-demo")), capabilitiesThenClose}
            << QList<int>{200, 200} << QList<QByteArray>{"{\"must_change_password\":false,\"token\":", "{\"email_registration\""};
        // A wrong password padded to 900 KB gets 401, and the request after it must be parsed from
        // the exact end of that body.
        QTest::newRow("sign-in of 900 KB between two others")
            << QList<QByteArray>{"GET /kovra/api/auth/capabilities HTTP/1.1\r\n" + m_host + "\r\n",
                                 post(loginBody("manager@kovra.local", "wrong", 900 * 1024)), capabilitiesThenClose}
            << QList<int>{200, 401, 200}
            << QList<QByteArray>{"{\"email_registration\"", "{\"error\":\"invalid_credentials\"}", "{\"email_registration\""};
    }

    void pipelined()
    {
        QFETCH(QList<QByteArray>, requests);
        QFETCH(QList<int>, statuses);
        QFETCH(QList<QByteArray>, bodyStarts);
        RawConnection connection(m_service.port());
        // join with no separator puts all requests into one write.
        QVERIFY(connection.send(requests.join()));
        // readToEnd ends when the service closes after the last request's Connection: close.
        const QList<Answer> answers = answersIn(connection.readToEnd());
        QCOMPARE(answers.size(), statuses.size());
        for (qsizetype i = 0; i < answers.size(); ++i) {
            QCOMPARE(answers.at(i).status, statuses.at(i));
            QVERIFY2(answers.at(i).body.startsWith(bodyStarts.at(i)), answers.at(i).body.constData());
        }
    }

    void manyPipelinedRequests()
    {
        // 4000 requests in one write; only the last asks to close, so the read ends after all are
        // answered.
        constexpr int kRequests = 4000;
        QByteArray requests;
        for (int i = 0; i < kRequests; ++i) {
            requests += "GET /kovra/api/auth/capabilities HTTP/1.1\r\n" + m_host
                + (i == kRequests - 1 ? "Connection: close\r\n\r\n" : "\r\n");
        }
        QElapsedTimer clock;
        clock.start();
        RawConnection connection(m_service.port());
        QVERIFY(connection.send(requests));
        const QList<Answer> answers = answersIn(connection.readToEnd());
        QCOMPARE(answers.size(), kRequests);
        QVERIFY(std::all_of(answers.begin(), answers.end(), [](const Answer &a) { return a.status == 200; }));
        // All 4000 must be answered within 60 s.
        QVERIFY2(clock.elapsed() < 60000, qPrintable(u"%1 ms"_s.arg(clock.elapsed())));
    }

    // Connections that send nothing neither lock others out nor stay: they
    // are closed after the head time-out (2 s here).
    void silentConnections()
    {
        std::vector<std::unique_ptr<RawConnection>> silent;
        // 300 connections open at once, none sending a byte.
        for (int i = 0; i < 300; ++i) {
            silent.push_back(std::make_unique<RawConnection>(m_service.port()));
            QVERIFY(silent.back()->connected());
        }
        ServiceHttp http(m_service.port());
        // A normal request is served while all of them are still open.
        QCOMPARE(http.get(u"auth/capabilities"_s).status, 200);
        // 30 s is far beyond the 2 s head time-out, so the wait ends on its own.
        const QDeadlineTimer deadline(30000);
        const auto open = [&] {
            return std::count_if(silent.begin(), silent.end(), [](const auto &c) { return !c->closedByPeer(); });
        };
        while (open() > 0 && !deadline.hasExpired())
            QTest::qWait(200);
        QCOMPARE(open(), 0);
    }

    // 300 sign-ins for made-up accounts at once: the owner still signs in
    // within the client's 15 s, and the flood is refused rather than queued.
    void signInFlood()
    {
        std::vector<std::unique_ptr<RawConnection>> flood;
        // 300 wrong sign-ins for made-up accounts, all sent before anything is read.
        for (int i = 0; i < 300; ++i) {
            const QByteArray body = loginBody("flood-" + QByteArray::number(i) + "@example.kg", "guess");
            flood.push_back(std::make_unique<RawConnection>(m_service.port()));
            QVERIFY(flood.back()->send("POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host
                                       + "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
                                       + QByteArray::number(body.size()) + "\r\n\r\n" + body));
        }
        QElapsedTimer clock;
        clock.start();
        ServiceHttp http(m_service.port());
        // The stock account must still sign in, within 15 s, while the flood is pending.
        QVERIFY(!http.login(u"stock@kovra.local"_s, u"kovra-demo"_s).isEmpty());
        QVERIFY2(clock.elapsed() < 15000, qPrintable(u"%1 ms"_s.arg(clock.elapsed())));

        int refused = 0;
        for (const auto &connection : flood) {
            const QList<Answer> answers = answersIn(connection->readToEnd());
            // Each flood connection gets exactly one answer: 401 for the wrong account or 429 when
            // refused.
            QCOMPARE(answers.size(), 1);
            QVERIFY2(answers.first().status == 401 || answers.first().status == 429, answers.first().body.constData());
            refused += answers.first().status == 429;
        }
        // More than 250 of the 300 must be refused rather than checked.
        QVERIFY(refused > 250);
    }

    // Account texts of 0.9 MB, a hundred of them: nothing keeps them.
    void longAccountTexts()
    {
        const qint64 before = m_service.memoryKb("VmHWM");
        // 900 × 1024 bytes of text plus the domain; the number prefix below makes each account
        // distinct.
        const QByteArray account = QByteArray(900 * 1024, 'a') + "@example.kg";
        std::vector<std::unique_ptr<RawConnection>> connections;
        // 4 connections of 25 pipelined sign-ins make 100, about 90 MB of account text in all.
        for (int c = 0; c < 4; ++c) {
            QByteArray requests;
            for (int i = 0; i < 25; ++i) {
                const QByteArray body = loginBody(QByteArray::number(i) + account, "guess");
                requests += "POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host + "Content-Type: application/json\r\n"
                    + (i == 24 ? "Connection: close\r\n" : "") + "Content-Length: " + QByteArray::number(body.size())
                    + "\r\n\r\n" + body;
            }
            connections.push_back(std::make_unique<RawConnection>(m_service.port()));
            QVERIFY(connections.back()->send(requests));
        }
        for (const auto &connection : connections) {
            const QList<Answer> answers = answersIn(connection->readToEnd());
            QCOMPARE(answers.size(), 25);
            for (const Answer &answer : answers)
                QVERIFY2(answer.status == 401 || answer.status == 429, answer.body.constData());
        }
        // Peak growth must stay under the bound after all 100 are answered.
        QVERIFY2(m_service.memoryKb("VmHWM") - before < kMemoryGrowthBoundKb,
                 qPrintable(u"%1 kB more"_s.arg(m_service.memoryKb("VmHWM") - before)));
    }

    void hostAndGarbage_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // empty: the library's own answer

        const QByteArray port = QByteArray::number(m_service.port());
        const auto get = [](const QByteArray &hostLine) {
            return "GET /kovra/api/auth/capabilities HTTP/1.1\r\n" + hostLine + "Connection: close\r\n\r\n";
        };
        // The exact capabilities body a passing request must get.
        const QByteArray capabilities = "{\"email_registration\":true,\"phone_registration\":true}";
        const QByteArray misdirected = "{\"error\":\"misdirected_request\"}";
        // Loopback names and addresses pass only with the service's own port; the localhost row
        // shows the name is matched regardless of case.
        QTest::newRow("127.0.0.1") << get("Host: 127.0.0.1:" + port + "\r\n") << 200 << capabilities;
        QTest::newRow("localhost") << get("Host: LocalHost:" + port + "\r\n") << 200 << capabilities;
        QTest::newRow("[::1]") << get("Host: [::1]:" + port + "\r\n") << 200 << capabilities;
        // Any other name, another port, no port or no Host at all gets 421 with a JSON error.
        QTest::newRow("foreign name") << get("Host: kovra.example:" + port + "\r\n") << 421 << misdirected;
        QTest::newRow("rebound name") << get("Host: 127.0.0.1.nip.example:" + port + "\r\n") << 421 << misdirected;
        QTest::newRow("another port") << get("Host: 127.0.0.1:1\r\n") << 421 << misdirected;
        QTest::newRow("no port") << get("Host: 127.0.0.1\r\n") << 421 << misdirected;
        QTest::newRow("no Host") << get("") << 421 << misdirected;
        // Malformed request lines and fields get 400; their bodies are not checked.
        QTest::newRow("two words") << QByteArray("HELLO WORLD\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("no version") << QByteArray("GET /kovra/api/auth/capabilities\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("field without a colon")
            << QByteArray("GET /kovra/api/auth/capabilities HTTP/1.1\r\n" + m_host + "no colon\r\n\r\n") << 400
            << QByteArray();
        // An absolute-form target is refused with the service's own JSON 400.
        QTest::newRow("absolute target")
            << QByteArray("GET http://127.0.0.1:" + port + "/kovra/api/auth/capabilities HTTP/1.1\r\n" + m_host + "\r\n")
            << 400 << QByteArray("{\"error\":\"invalid_request\"}");
    }

    void hostAndGarbage()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RawConnection connection(m_service.port());
        QVERIFY(connection.send(request));
        const QList<Answer> answers = answersIn(connection.readToEnd());
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().status, status);
        // An empty expected body means only the status is checked.
        if (!body.isEmpty())
            QCOMPARE(answers.first().body, body);
    }

    // An HTTP/1.0 connection ends after its answer, keep-alive asked or not.
    void http10Closes()
    {
        RawConnection connection(m_service.port());
        QVERIFY(connection.send("GET /kovra/api/auth/capabilities HTTP/1.0\r\n" + m_host + "Connection: keep-alive\r\n\r\n"));
        // Reads until the end of the capabilities body, waiting at most 10 s.
        const QByteArray received = connection.readUntil("true}", 10000);
        QCOMPARE(statusOf(received), 200);
        // The service must close within 1 s of its answer despite the keep-alive request.
        QTRY_VERIFY_WITH_TIMEOUT(connection.closedByPeer(), 1000);
    }

    // The data folder and its files are readable by their owner alone, and
    // a pending code cannot be read back from the database.
    void privateFiles()
    {
        QTemporaryDir root;
        ServiceProcess service;
        // Points the data folder two levels into a fresh temporary folder, so the service itself
        // creates new and data.
        service.setDataDir(QDir(root.path()).filePath(u"new/data"_s));
        QVERIFY2(service.start(), qPrintable(service.failure()));
        ServiceHttp http(service.port());
        // Creates a pending registration challenge; the test fetches its code through waitForCode.
        const HttpResult challenge = http.post(u"auth/register/request"_s, {{u"account"_s, u"private@example.kg"_s},
                                                                          {u"password"_s, u"private-pass"_s},
                                                                          {u"channel"_s, u"email"_s}});
        QCOMPARE(challenge.status, 200);
        const QString code = service.waitForCode(u"private@example.kg"_s);
        QVERIFY(!code.isEmpty());

        const QDir data(service.dataDir());
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(data.path()).constData(), &info), 0);
        // Only the owner's read, write and search bits may be set on the folder.
        QCOMPARE(info.st_mode & 0777, 0700u);
        // Hidden and system entries are included so that no file escapes the mode check.
        const QFileInfoList entries = data.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY(entries.size() >= 2);
        for (const QFileInfo &entry : entries) {
            QCOMPARE(::stat(QFile::encodeName(entry.filePath()).constData(), &info), 0);
            // Folders must be 0700 and files 0600.
            QVERIFY2((info.st_mode & 0777) == (entry.isDir() ? 0700u : 0600u), qPrintable(entry.fileName()));
        }

        QByteArray stored;
        {
            // A separate, read-only connection named "peek"; the block ends before removeDatabase
            // so no QSqlDatabase still uses the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"peek"_s);
            db.setDatabaseName(data.filePath(u"kovra.sqlite"_s));
            db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
            QVERIFY(db.open());
            QSqlQuery query(db);
            // The data folder is fresh, so its only challenge is the one just made.
            QVERIFY(query.exec(u"SELECT id, code_hash FROM registration_challenges"_s) && query.next());
            QCOMPARE(query.value(0).toString(), challenge.json.value(u"challenge_id"_s).toString());
            stored = query.value(1).toByteArray();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"peek"_s);
        // Without the key no candidate code leads to the stored value.
        const QString id = challenge.json.value(u"challenge_id"_s).toString();
        // The code alone and joined with the id in either order, under three common hashes: none
        // may equal the stored value.
        for (const QByteArray &guess : {(id + u':' + code).toUtf8(), code.toUtf8(), (code + u':' + id).toUtf8()}) {
            for (const auto algorithm : {QCryptographicHash::Sha256, QCryptographicHash::Sha1, QCryptographicHash::Sha512})
                QVERIFY(QCryptographicHash::hash(guess, algorithm) != stored);
        }
        // Nor may the code appear in it as plain bytes.
        QVERIFY(!stored.contains(code.toUtf8()));
        // The code still works for the one who has it.
        QCOMPARE(http.post(u"auth/register/verify"_s, {{u"challenge_id"_s, id}, {u"code"_s, code}}).status, 200);
        // stop must report success.
        QVERIFY(service.stop());
    }

private:
    // The service shared by every test except privateFiles, which starts its own.
    ServiceProcess m_service;
    QByteArray m_host;
};

QTEST_GUILESS_MAIN(ServiceAbuseTest)
#include "tst_service_abuse.moc"
