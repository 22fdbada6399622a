// The HTTP contract every path shares: JSON answers, 404 for unknown paths and
// methods, strict JSON bodies, the token rule and the body size limit, which
// is decided from the head of the request before its body is read.

#include "service_process.h"

#include <QTcpSocket>
#include <QTest>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

using Headers = QList<QPair<QByteArray, QByteArray>>;
Q_DECLARE_METATYPE(Headers)

namespace {

constexpr qsizetype kLimit = 1024 * 1024;

// A sign-in body padded with spaces to exactly `size` bytes.
QByteArray paddedLogin(qsizetype size)
{
    QByteArray body = R"({"email":"owner@kovra.local","password":"not-this-one"})";
    body.append(QByteArray(size - body.size(), ' '));
    return body;
}

Headers json(const QByteArray &contentType = "application/json; charset=utf-8")
{
    return {{"Content-Type", contentType}, {"Connection", "close"}};
}

} // namespace

class ServiceHttpTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_host = hostLine(m_service.port());
    }

    void contract_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        const QString login = u"/kovra/api/auth/login"_s;
        const QByteArray goodLogin = R"({"email":"owner@kovra.local","password":"wrong"})";

        QTest::newRow("unknown API path") << QByteArray("GET") << u"/kovra/api/nothing/here"_s << json() << QByteArray() << 404 << u"not_found"_s;
        QTest::newRow("path outside the API") << QByteArray("GET") << u"/index.html"_s << json() << QByteArray() << 404 << u"not_found"_s;
        QTest::newRow("root") << QByteArray("GET") << u"/"_s << json() << QByteArray() << 404 << u"not_found"_s;
        QTest::newRow("API root") << QByteArray("GET") << u"/kovra/api/"_s << json() << QByteArray() << 404 << u"not_found"_s;
        QTest::newRow("trailing slash") << QByteArray("GET") << u"/kovra/api/auth/capabilities/"_s << json() << QByteArray() << 404 << u"not_found"_s;
        QTest::newRow("GET on a POST path") << QByteArray("GET") << login << json() << QByteArray() << 404 << u"not_found"_s;
        QTest::newRow("POST on a GET path") << QByteArray("POST") << u"/kovra/api/auth/capabilities"_s << json() << QByteArray("{}") << 404 << u"not_found"_s;
        QTest::newRow("PUT") << QByteArray("PUT") << login << json() << goodLogin << 404 << u"not_found"_s;
        QTest::newRow("PATCH") << QByteArray("PATCH") << login << json() << goodLogin << 404 << u"not_found"_s;
        QTest::newRow("DELETE") << QByteArray("DELETE") << u"/kovra/api/business/objects"_s << json() << QByteArray() << 404 << u"not_found"_s;
        QTest::newRow("well-formed body") << QByteArray("POST") << login << json() << goodLogin << 401 << u"invalid_credentials"_s;
        QTest::newRow("JSON without charset") << QByteArray("POST") << login << json("application/json") << goodLogin << 401 << u"invalid_credentials"_s;
        QTest::newRow("malformed JSON") << QByteArray("POST") << login << json() << QByteArray(R"({"email":)") << 400 << u"invalid_json"_s;
        QTest::newRow("empty body") << QByteArray("POST") << login << json() << QByteArray() << 400 << u"invalid_json"_s;
        QTest::newRow("invalid UTF-8") << QByteArray("POST") << login << json() << QByteArray("{\"email\":\"\xff\xfe\",\"password\":\"x\"}") << 400 << u"invalid_json"_s;
        QTest::newRow("JSON array") << QByteArray("POST") << login << json() << QByteArray(R"([{"email":"a@b.kg"}])") << 400 << u"invalid_request"_s;
        QTest::newRow("JSON text") << QByteArray("POST") << login << json() << QByteArray(R"("owner@kovra.local")") << 400 << u"invalid_request"_s;
        QTest::newRow("number where text belongs") << QByteArray("POST") << login << json() << QByteArray(R"({"email":5,"password":"x"})") << 400 << u"invalid_request"_s;
        QTest::newRow("key missing") << QByteArray("POST") << login << json() << QByteArray(R"({"email":"owner@kovra.local"})") << 400 << u"invalid_request"_s;
        QTest::newRow("text/plain body") << QByteArray("POST") << login << json("text/plain") << goodLogin << 415 << u"unsupported_media_type"_s;
        QTest::newRow("JSON in another charset") << QByteArray("POST") << login << json("application/json; charset=iso-8859-1") << goodLogin << 415 << u"unsupported_media_type"_s;
        QTest::newRow("GET with a body") << QByteArray("GET") << u"/kovra/api/auth/capabilities"_s << json() << QByteArray("{}") << 400 << u"invalid_request"_s;
        QTest::newRow("body of exactly 1 MiB") << QByteArray("POST") << login << json() << paddedLogin(kLimit) << 401 << u"invalid_credentials"_s;
        QTest::newRow("body of 1 MiB and a byte") << QByteArray("POST") << login << json() << paddedLogin(kLimit + 1) << 413 << u"body_too_large"_s;
        QTest::newRow("body of 4 MiB") << QByteArray("POST") << u"/kovra/api/business/objects"_s << json() << paddedLogin(4 * kLimit) << 413 << u"body_too_large"_s;
        QTest::newRow("no token") << QByteArray("GET") << u"/kovra/api/business/objects"_s << json() << QByteArray() << 401 << u"login_required"_s;
        QTest::newRow("Basic credentials") << QByteArray("GET") << u"/kovra/api/business/objects"_s
                                           << json() + Headers{{"Authorization", "Basic b3duZXI6a292cmEtZGVtbw=="}}
                                           << QByteArray() << 401 << u"login_required"_s;
        QTest::newRow("empty bearer") << QByteArray("GET") << u"/kovra/api/auth/me"_s
                                      << json() + Headers{{"Authorization", "Bearer "}} << QByteArray() << 401 << u"login_required"_s;
    }

    void contract()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Headers, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);

        ServiceHttp http(m_service.port());
        const HttpResult result = http.send(method, path, body, headers);
        QVERIFY2(result.status == status, qPrintable(u"%1 %2 %3"_s.arg(result.status).arg(QString::fromUtf8(result.body), result.networkError)));
        QVERIFY(result.isJsonObject);
        QCOMPARE(result.error(), error);
        QVERIFY(result.contentType.startsWith("application/json"));
    }

    // Answered from the head alone: these requests never send (all of) the
    // body they announce, so any other order would hang. (A body a little
    // over its limit is read and thrown away before the 413, so that a client
    // still writing it sees the answer rather than a reset; the contract
    // table covers those.)
    void refusedFromTheHead_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // empty: any body

        QTest::newRow("10 GB announced, one byte sent")
            << QByteArray("POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host + "Content-Type: application/json\r\n"
                          "Content-Length: 10000000000\r\n\r\n{")
            << 413 << u"body_too_large"_s;
        QTest::newRow("20 MiB over the limit announced, head only")
            << QByteArray("POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host + "Content-Length: "
                          + QByteArray::number(kLimit + 20 * 1024 * 1024) + "\r\n\r\n")
            << 413 << u"body_too_large"_s;
        QTest::newRow("chunked body")
            << QByteArray("POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host + "Transfer-Encoding: chunked\r\n\r\n5\r\n")
            << 411 << u"length_required"_s;
        QTest::newRow("two different lengths")
            << QByteArray("POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n")
            << 400 << u"invalid_request"_s;
        QTest::newRow("head of 26 KiB")
            << QByteArray("GET /kovra/api/auth/capabilities HTTP/1.1\r\n" + m_host + "X-Padding: ")
                   + QByteArray(26 * 1024, 'p') + "\r\n\r\n"
            << 431 << u"headers_too_large"_s;
        QByteArray fields;
        for (int i = 0; i < 101; ++i)
            fields += "X-Field-" + QByteArray::number(i) + ": v\r\n";
        QTest::newRow("101 fields")
            << QByteArray("GET /kovra/api/auth/capabilities HTTP/1.1\r\n" + m_host + fields + "\r\n")
            << 431 << u"headers_too_large"_s;
        // Too large for the connection's memory: the library's own answer.
        QTest::newRow("head of 70 KiB")
            << QByteArray("GET /kovra/api/auth/capabilities HTTP/1.1\r\n" + m_host + "X-Padding: ")
                   + QByteArray(70 * 1024, 'p') + "\r\n\r\n"
            << 431 << QString();
    }

    void refusedFromTheHead()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QByteArray response = rawExchange(m_service.port(), request);
        QCOMPARE(statusOf(response), status);
        QVERIFY(response.contains("Connection: close\r\n"));
        if (error.isEmpty())
            return;
        QVERIFY2(response.endsWith(u"{\"error\":\"%1\"}"_s.arg(error).toUtf8()), response.constData());
    }

    // Requests that follow one another on one kept-alive connection are
    // framed right: a body is not mistaken for the next head.
    void keepAliveConnection()
    {
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, m_service.port());
        QVERIFY(socket.waitForConnected(10000));
        const QByteArray body = R"({"email":"x@kovra.local","password":"GET /kovra/api/auth/me HTTP/1.1\r\n\r\n"})";
        const QList<QByteArray> requests = {
            "POST /kovra/api/auth/login HTTP/1.1\r\n" + m_host + "Content-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body,
            "GET /kovra/api/auth/capabilities HTTP/1.1\r\n" + m_host + "\r\n",
        };
        const QList<QByteArray> expected = {"{\"error\":\"invalid_credentials\"}",
                                            "{\"email_registration\":true,\"phone_registration\":true}"};
        for (qsizetype i = 0; i < requests.size(); ++i) {
            socket.write(requests.at(i));
            QByteArray received;
            while (!received.endsWith(expected.at(i)) && socket.waitForReadyRead(10000))
                received += socket.readAll();
            QVERIFY2(received.endsWith(expected.at(i)), received.constData());
        }
    }

private:
    ServiceProcess m_service;
    QByteArray m_host;
};

QTEST_GUILESS_MAIN(ServiceHttpTest)
#include "tst_service_http.moc"
