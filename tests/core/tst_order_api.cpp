/*
 * Runs OrderApi against a local fake HTTP service and checks what each kind of answer becomes: a
 * parsed value, or a raised exception with a user message, an optional code and possibly the loss
 * of the session. Each test starts with a fresh fixture that supplies fake, api and secrets.
 * signIn installs a token through the real login call, and failureOf turns the exception pointer
 * of a finished call into a Failure that can be compared. The data-driven fault rows go through
 * checkFailure for both request and readJson. Other tests inspect what the fake recorded (method,
 * target, headers, body), and also cover deadlines, redirects, media transfers, address
 * normalisation and import error texts.
 */
#include "core/error_catalogue.h"
#include "core/order_api.h"
#include "core/service_address.h"

#include "coro_wait.h"
#include "client_fixture.h"
#include "fake_service.h"
#include "memory_secret_store.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

// Registers Answer with the meta-type system so it can serve as a QTest column type and be read
// back with QFETCH.
Q_DECLARE_METATYPE(kovra::test::Answer)

namespace {

// A flattened form of a raised exception so rows can be checked with QCOMPARE; sessionExpired is
// set only when the session-expired exception was caught.
struct Failure
{
    QString message;
    std::optional<QString> code;
    bool sessionExpired = false;
};

// What a failed call raised, as comparable data.
std::optional<Failure> failureOf(const std::exception_ptr &error)
{
    // A call that succeeded carries a null exception pointer, so callers can assert success with
    // QVERIFY(!failure).
    if (!error)
        return std::nullopt;
    try {
        // Rethrowing is the only way to learn the dynamic type held by an exception_ptr.
        std::rethrow_exception(error);
    } catch (const SessionExpiredException &e) {
        return Failure{e.message(), e.code(), true};
    } catch (const OrderApiException &e) {
        return Failure{e.message(), e.code(), false};
    } catch (...) {
        // Any other exception type gets a marker message that no row expects, so a wrong exception
        // type fails the comparison instead of escaping the test.
        return Failure{QStringLiteral("<not an OrderApiException>"), std::nullopt, false};
    }
}

// A 502 whose body is an HTML page labelled text/html; the "HTML 502" row expects badResponse with
// no code, which shows the body is judged before the status.
Answer html502()
{
    Answer a = Answer::json(502, "<html><body>Bad gateway</body></html>");
    a.contentType = "text/html";
    return a;
}

// The body arrives piece by piece with intervalMs between pieces, so data keeps flowing while the
// whole exchange still runs past its deadline.
Answer trickle(int status, const QByteArray &body, int intervalMs)
{
    Answer a = Answer::json(status, body);
    a.mode = Answer::Mode::Trickle;
    a.trickleIntervalMs = intervalMs;
    return a;
}

// Takes the Answer by value and only adds a delay before it is sent, which gives a second signIn
// time to finish while the first call is still waiting.
Answer later(Answer a, int delayMs)
{
    a.delayMs = delayMs;
    return a;
}

}

// ClientFixture is inherited privately; it provides fake, api and secrets and the set-up and
// tear-down helpers used by init and cleanup.
class TestOrderApi : public QObject, private ClientFixture
{
    Q_OBJECT


    // Signs in through the real login path, so the token is the service's.
    void signIn(const QString &token)
    {
        // The login answer must be queued before login is called; the service's token is spliced
        // into the JSON body.
        fake->enqueue(Answer::json(200, "{\"token\":\"" + token.toUtf8() + "\",\"must_change_password\":false}"));
        // wait runs the asynchronous call to completion and returns an outcome that holds either
        // error or value.
        const auto outcome = wait(api->login(QStringLiteral("owner@kovra.local"), QStringLiteral("secret1")));
        QVERIFY(!outcome.error);
        // The client now reports exactly the token from the answer, which proves it came from the
        // login response.
        QCOMPARE(api->token(), std::optional<QString>(token));
    }

private Q_SLOTS:
    void init()
    {
        // QTest calls init before every test function and every data row, so queued answers,
        // recorded requests and stored secrets never carry over.
        setUpClient();
    }

    void cleanup()
    {
        // Runs after every row, which pairs each setUpClient with a teardown.
        tearDownClient();
    }

    // Every way an answer can fail, through the real client: the message the
    // user reads, the code screens test, and whether the session survived.
    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code"); // empty: no code
        QTest::addColumn<bool>("sessionExpired");

        // Copied into local QStrings so they can be streamed into QString columns alongside
        // literals.
        const QString badResponse = messages::badResponse;
        const QString unsupported = messages::unsupportedResponse;

        QTest::newRow("HTML 502 is parsed first") << "business/objects" << html502() << badResponse << "" << false;
        // Bytes FF FE are not valid UTF-8, so even a 200 answer is reported as badResponse.
        QTest::newRow("invalid UTF-8") << "business/objects" << Answer::json(200, "{\"name\":\"\xff\xfe\"}")
                                       << badResponse << "" << false;
        QTest::newRow("not JSON") << "business/objects" << Answer::json(200, "{\"objects\":") << badResponse << ""
                                  << false;
        // A top-level array is valid JSON but not an object, so it counts as unsupported rather
        // than bad.
        QTest::newRow("JSON array") << "business/objects" << Answer::json(200, "[1,2]") << unsupported << ""
                                    << false;
        // An error field that is a number is not read as a code, so the code column stays empty.
        QTest::newRow("non-text error") << "business/objects" << Answer::json(400, "{\"error\":42}") << unsupported
                                        << "" << false;
        QTest::newRow("truncated body") << "business/objects"
                                        << [] { Answer a = Answer::json(200, "{\"objects\":[]}");
                                                // In Truncate mode the body is cut short, and the
                                                // client reports a dropped connection instead of a
                                                // parse error.
                                                a.mode = Answer::Mode::Truncate; return a; }()
                                        << messages::noConnection << "" << false;
        QTest::newRow("body trickles past the deadline")
            << "business/objects" << trickle(200, QByteArray(40, ' ') + "{}", 100) << messages::timeout << ""
            << false;
        QTest::newRow("silence") << "business/objects" << Answer::of(Answer::Mode::Silent) << messages::timeout
                                 << "" << false;
        QTest::newRow("reset connection") << "business/objects" << Answer::of(Answer::Mode::Reset)
                                          << messages::noConnection << "" << false;
        // A code outside the catalogue still reaches the caller, while the message follows the
        // status: 429 gives busy.
        QTest::newRow("429 outside the catalogue") << "business/objects"
                                                   << Answer::json(429, "{\"error\":\"slow_down\"}") << messages::busy
                                                   << "slow_down" << false;
        QTest::newRow("500 outside the catalogue") << "business/objects"
                                                   << Answer::json(500, "{\"error\":\"db_down\"}")
                                                   << messages::unavailable << "db_down" << false;
        // With no error code, a 404 falls back to the unavailable message and an empty code.
        QTest::newRow("404 without a code") << "business/objects" << Answer::json(404, "{}")
                                            << messages::unavailable << "" << false;
        // A catalogued code picks its own text, whatever the status.
        QTest::newRow("catalogue code") << "business/objects/o1/operations"
                                        << Answer::json(409, "{\"error\":\"insufficient_stock\"}")
                                        << "Недостаточно товара на остатке. Операция не выполнена."
                                        << "insufficient_stock" << false;
        // The import code is resolved through the main catalogue on this path.
        QTest::newRow("import code in the main catalogue")
            << "inventory/import/confirm" << Answer::json(409, "{\"error\":\"import_conflict\"}")
            << "Обнаружен конфликт товаров или кодов. Обновите предпросмотр." << "import_conflict" << false;
        // A 401 alone does not end the session; the code must be login_required.
        QTest::newRow("401 with another code is no session loss")
            << "auth/login" << Answer::json(401, "{\"error\":\"invalid_credentials\"}")
            << "Неверный email, телефон или пароль." << "invalid_credentials" << false;
        // login_required with a 403 yields the catalogue text but keeps the token, so expiry needs
        // both 401 and that code.
        QTest::newRow("login_required with another status")
            << "business/objects" << Answer::json(403, "{\"error\":\"login_required\"}")
            << "Сессия истекла. Выйдите и войдите снова." << "login_required" << false;
        // Only this pairing expires the session; the fixed expiry message replaces the code, so
        // the code column is empty.
        QTest::newRow("401 login_required") << "business/objects"
                                            << Answer::json(401, "{\"error\":\"login_required\"}")
                                            << kSessionExpiredMessage << "" << true;
    }

    void failures()
    {
        QFETCH(QString, path);
        // A request with no body map is sent as GET, as headersAndMethod shows.
        checkFailure([&] { return api->request(path); });
    }

    // The parsed-only read meets every fault the same way.
    void readJsonFailures_data() { failures_data(); }
    void readJsonFailures()
    {
        QFETCH(QString, path);
        checkFailure([&] { return api->readJson(path); });
    }

    // What a successful answer becomes, through both reads: a byte order mark
    // is skipped as the UTF-8 check skips it, and values keep their JSON types.
    void answersAsParsed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("json"); // the same answer without a byte order mark

        const QByteArray record = R"({"objects":[{"id":"o1","name":"Ковра","n":3,"x":2.5,"none":null,)"
                                  R"("tags":["а",1,true]}],"next_offset":null})";
        QTest::newRow("plain") << record << record;
        // The three UTF-8 byte order mark bytes are prefixed; the expected object is parsed from
        // the body without them.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + record << record;
        // Whitespace around the object is accepted, and the result is an empty map.
        QTest::newRow("empty object") << QByteArray(" {} ") << QByteArray("{}");
    }

    void answersAsParsed()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, json);

        // The login answer is queued first and consumed by login; every later request receives the
        // default answer.
        signIn(QStringLiteral("tok-p"));
        fake->setDefault(Answer::json(200, body));
        const QJsonObject expected = QJsonDocument::fromJson(json).object();

        const auto asMap = wait(api->request(QStringLiteral("business/objects")));
        QVERIFY(!asMap.error);
        // Comparing with toVariantMap checks that the map holds the same values and types as Qt's
        // own conversion.
        QCOMPARE(*asMap.value, expected.toVariantMap());
        const auto asJson = wait(api->readJson(QStringLiteral("business/objects")));
        QVERIFY(!asJson.error);
        QCOMPARE(*asJson.value, expected);
    }

private:
    // The caller fetches path itself because its lambda needs it; this helper fetches the other
    // columns and checks each consequence of a failure.
    template<typename Call>
    void checkFailure(Call call)
    {
        QFETCH(Answer, answer);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(bool, sessionExpired);

        // Signing in first gives a session that can be lost; without it, the token and
        // secret-store checks would prove nothing.
        signIn(QStringLiteral("tok-1"));
        // The spy is created after signIn, so only expiry emissions from the failing call are
        // counted.
        QSignalSpy expired(api.get(), &OrderApi::sessionExpired);
        // Also the default: Qt sends a request again once when the connection
        // drops before any answer, and that retry must meet the same fault.
        fake->setDefault(answer);

        const auto failure = failureOf(wait(call()).error);
        QVERIFY(failure);
        QCOMPARE(failure->message, message);
        QCOMPARE(failure->code.value_or(QString()), code);
        QCOMPARE(failure->sessionExpired, sessionExpired);
        // The token survives every failure except session expiry.
        QCOMPARE(api->token().has_value(), !sessionExpired);
        // The login stored the token in the in-memory secret store; it is emptied only when the
        // session expires.
        QCOMPARE(secrets->items.isEmpty(), sessionExpired);
        // sessionExpired is emitted exactly once on expiry and never otherwise.
        QCOMPARE(expired.count(), sessionExpired ? 1 : 0);
    }

private Q_SLOTS:

    void refusedConnectionIsNoConnection()
    {
        QTcpServer probe;
        // Listening on port 0 gets a free port from the system; closing it at once leaves a port
        // that refuses connections.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        // A separate client aimed at the closed port, sharing the fixture's secret store.
        OrderApi offline(QStringLiteral("http://127.0.0.1:%1/kovra/api/").arg(closedPort), secrets);
        const auto failure = failureOf(wait(offline.request(QStringLiteral("auth/me"))).error);
        QVERIFY(failure);
        QCOMPARE(failure->message, messages::noConnection);
        // Transport failures carry no service code.
        QVERIFY(!failure->code);
    }

    void headersAndMethod()
    {
        signIn(QStringLiteral("tok-h"));
        // Drops the login request so the three calls below sit at indexes 0 to 2.
        fake->clearRequests();
        fake->setDefault(Answer::json(200, "{\"ok\":true}"));

        QVERIFY(!wait(api->request(QStringLiteral("business/objects"))).error);
        // An empty map still makes the call a POST, and the body is sent as "{}".
        QVERIFY(!wait(api->request(QStringLiteral("feed/posts/p1"), QVariantMap{})).error);
        // The path already carries a percent-encoded query, and the target shows it is sent
        // unchanged.
        QVERIFY(!wait(api->request(QStringLiteral("business/names?name=%D0%9A&exclude="),
                                   QVariantMap{{"name", "Ковра"}})).error);

        const auto &sent = fake->requests();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].method, QByteArray("GET"));
        QCOMPARE(sent[0].target, QStringLiteral("/kovra/api/business/objects"));
        QVERIFY(sent[0].body.isEmpty());
        QCOMPARE(sent[1].method, QByteArray("POST"));
        QCOMPARE(sent[1].body, QByteArray("{}"));
        QCOMPARE(sent[2].target, QStringLiteral("/kovra/api/business/names?name=%D0%9A&exclude="));
        QCOMPARE(QJsonDocument::fromJson(sent[2].body).object().value("name").toString(), QStringLiteral("Ковра"));
        // Every call sends the JSON content type, the bearer token and a close connection header;
        // the header value is lowercased before the comparison.
        for (const auto &request : sent) {
            QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
            QCOMPARE(request.header("authorization"), QByteArray("Bearer tok-h"));
            QCOMPARE(request.header("connection").toLower(), QByteArray("close"));
        }
    }

    // A redirect to the same origin is followed; one to another origin (here
    // another port) is not, so the bearer token never reaches it.
    void redirectsStayWithinTheOrigin()
    {
        signIn(QStringLiteral("tok-r"));
        FakeService elsewhere;
        elsewhere.setDefault(Answer::json(200, "{\"stolen\":true}"));

        Answer same = Answer::json(302, "{}");
        // The first redirect points back at the fake's own base URL, and the second queued answer
        // serves the followed request.
        same.extraHeaders.append({"Location", (fake->baseUrl() + QStringLiteral("auth/me")).toUtf8()});
        fake->enqueue(same);
        fake->enqueue(Answer::json(200, "{\"account\":\"owner@kovra.local\"}"));
        const auto followed = wait(api->request(QStringLiteral("business/objects")));
        QVERIFY(!followed.error);
        // The value comes from the answer after the redirect, which proves the client followed it.
        QCOMPARE(followed.value->value(QStringLiteral("account")).toString(), QStringLiteral("owner@kovra.local"));

        Answer foreign = Answer::json(302, "{}");
        // The Location points at a second fake service on another port, so another origin.
        foreign.extraHeaders.append({"Location", (elsewhere.baseUrl() + QStringLiteral("auth/me")).toUtf8()});
        fake->enqueue(foreign);
        const auto refused = wait(api->request(QStringLiteral("business/objects")));
        QVERIFY(refused.error);
        // Gives the client time to reach elsewhere had it followed the redirect, before its
        // recorded requests are checked.
        QTest::qWait(200);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // The whole-exchange limit never ends a call early: a silent service is
    // given at least the full deadline (a coarse timer may fire 5 % early).
    void deadlineIsNeverEarly()
    {
        // Shortens the whole-exchange limit to 400 ms so the silent answer times out quickly.
        api->setDeadlines(shortDeadlines(std::chrono::milliseconds(400)));
        fake->setDefault(Answer::of(Answer::Mode::Silent));
        QElapsedTimer clock;
        clock.start();
        const auto failure = failureOf(wait(api->request(QStringLiteral("business/objects"))).error);
        QVERIFY(failure);
        QCOMPARE(failure->message, messages::timeout);
        // Elapsed time must be at least the full 400 ms; the message prints the measured time when
        // this fails.
        QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
    }

    void anonymousCallsCarryNoAuthorization()
    {
        // There is no signIn here, so the client holds no token.
        fake->enqueue(Answer::json(200, "{\"email_registration\":true}"));
        QVERIFY(!wait(api->request(QStringLiteral("auth/capabilities"))).error);
        // Without a token the authorization header is left out, unlike uploadMedia, which still
        // sends it.
        QVERIFY(!fake->requests().constFirst().headers.contains("authorization"));
    }

    // Successful POSTs feed the social state; GETs and failures never do.
    void socialRecordRule()
    {
        signIn(QStringLiteral("tok-s"));
        // The spy starts after signIn, so only the calls below are counted.
        QSignalSpy changed(api->socialState(), &SocialState::changed);

        fake->enqueue(Answer::json(200, "{\"repost_count\":3}"));
        // Without a body map the call is a GET and leaves the social state unchanged.
        QVERIFY(!wait(api->request(QStringLiteral("feed/repost"))).error); // GET
        QCOMPARE(changed.count(), 0);

        fake->enqueue(Answer::json(200, "{}"));
        QVERIFY(!wait(api->request(QStringLiteral("feed/posts/p1"), QVariantMap{})).error); // empty body: POST
        QCOMPARE(changed.count(), 1);
        // The post id p1 is taken from the feed/posts/p1 path of the successful POST.
        QCOMPARE(api->socialState()->lastPostId(), std::optional<QString>(QStringLiteral("p1")));

        fake->enqueue(Answer::json(409, "{\"error\":\"post_changed\"}"));
        // A failed POST leaves the count at one.
        QVERIFY(wait(api->request(QStringLiteral("feed/posts/p2"), QVariantMap{{"caption", "x"}})).error);
        QCOMPARE(changed.count(), 1);
    }

    void noSocialRecordAfterTheTokenChanged()
    {
        signIn(QStringLiteral("tok-old"));
        QSignalSpy changed(api->socialState(), &SocialState::changed);
        // The 400 ms delay lets the second signIn finish before this answer arrives.
        fake->enqueue(later(Answer::json(200, "{\"repost_count\":9}"), 400));
        // Started but not awaited, so the token changes while it is in flight.
        auto slow = api->request(QStringLiteral("feed/repost"), QVariantMap{{"post_id", "p1"}});
        signIn(QStringLiteral("tok-new"));
        QVERIFY(!wait(std::move(slow)).error);
        // The answer was meant for the old token, so it is not recorded.
        QCOMPARE(changed.count(), 0);
    }

    void lateSessionLossKeepsTheNewerSession()
    {
        signIn(QStringLiteral("tok-old"));
        QSignalSpy expired(api.get(), &OrderApi::sessionExpired);
        // A delayed session loss that lands after a newer login.
        fake->enqueue(later(Answer::json(401, "{\"error\":\"login_required\"}"), 400));
        auto late = api->request(QStringLiteral("business/objects"));
        signIn(QStringLiteral("tok-new"));

        const auto failure = failureOf(wait(std::move(late)).error);
        // The caller of the old request still gets the session-expired failure.
        QVERIFY(failure && failure->sessionExpired);
        // The newer token, its stored secret and the absence of a sessionExpired signal show the
        // late loss does not touch the new session.
        QCOMPARE(api->token(), std::optional<QString>(QStringLiteral("tok-new")));
        QCOMPARE(secrets->items.value(api->sessionStore().key()), QStringLiteral("tok-new"));
        QCOMPARE(expired.count(), 0);
    }

    void deadlinesByPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("seconds");
        QTest::newRow("auth") << "auth/login" << 15;
        QTest::newRow("performers") << "performers/jobs" << 20;
        QTest::newRow("other") << "business/objects" << 240;
        QTest::newRow("extraction") << "extract" << 240;
        // auth matches only as a leading prefix, so feed/auth/x gets the default 240 seconds.
        QTest::newRow("prefix must lead") << "feed/auth/x" << 240;
    }

    void deadlinesByPath()
    {
        QFETCH(QString, path);
        QFETCH(int, seconds);
        // A fresh client keeps the default deadlines rather than any the fixture may set.
        const OrderApi defaults(fake->baseUrl(), secrets);
        QCOMPARE(defaults.deadlineFor(path), std::chrono::milliseconds(seconds * 1000));
    }

    void readMedia_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("message"); // empty: succeeds
        QTest::addColumn<bool>("sessionExpired");

        // A body of exactly kMediaLimit bytes is accepted; one byte more is refused as
        // photoUnavailable.
        QTest::newRow("exactly the limit") << Answer::json(200, QByteArray(OrderApi::kMediaLimit, 'x')) << ""
                                           << false;
        QTest::newRow("one byte over") << Answer::json(200, QByteArray(OrderApi::kMediaLimit + 1, 'x'))
                                       << messages::photoUnavailable << false;
        QTest::newRow("not found") << Answer::json(404, "{}") << messages::photoUnavailable << false;
        // Any 401 ends the session, even one with an HTML body and no code.
        QTest::newRow("401 whatever the body") << Answer::json(401, "<html/>") << kSessionExpiredMessage << true;
    }

    void readMedia()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, message);
        QFETCH(bool, sessionExpired);

        signIn(QStringLiteral("tok-m"));
        fake->clearRequests();
        // Every row is served as image/jpeg, so only size and status differ.
        answer.contentType = "image/jpeg";
        fake->enqueue(answer);
        const auto outcome = wait(api->readMedia(QStringLiteral("media/products/p1/photo")));
        const auto failure = failureOf(outcome.error);
        if (message.isEmpty()) {
            QVERIFY(!failure);
            // The only success row is the exact-limit one, so the size must equal kMediaLimit.
            QCOMPARE(outcome.value->size(), OrderApi::kMediaLimit);
        } else {
            QVERIFY(failure);
            QCOMPARE(failure->message, message);
            QCOMPARE(failure->sessionExpired, sessionExpired);
        }
        const auto &sent = fake->requests().constFirst();
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-m"));
        // A media read sends the bearer token but no content-type header.
        QVERIFY(!sent.headers.contains("content-type"));
    }

    void readMediaLetsTransportFailuresThrough()
    {
        fake->enqueue(Answer::of(Answer::Mode::Silent));
        const auto error = wait(api->readMedia(QStringLiteral("media/x"))).error;
        // A silent service surfaces as a raw NetworkFailure rather than a user message.
        QVERIFY_THROWS_EXCEPTION(NetworkFailure, std::rethrow_exception(error));
    }

    void uploadMedia_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("message"); // empty: succeeds

        // A 202 is accepted, and the asset object becomes the result.
        QTest::newRow("accepted") << Answer::json(202, "{\"asset\":{\"id\":\"m1\",\"status\":\"processing\"}}") << "";
        // A 200 with an asset is still treated as a failed upload.
        QTest::newRow("200 is not accepted") << Answer::json(200, "{\"asset\":{\"id\":\"m1\"}}")
                                             << messages::uploadFailed;
        QTest::newRow("upload catalogue") << Answer::json(413, "{\"error\":\"media_too_large\"}")
                                          << "Слишком большой файл.";
        QTest::newRow("unknown code") << Answer::json(400, "{\"error\":\"nope\"}") << messages::uploadFailed;
        // An HTML body and a reset connection both mean the upload may not have completed.
        QTest::newRow("HTML body") << html502() << messages::uploadIncomplete;
        QTest::newRow("reset") << Answer::of(Answer::Mode::Reset) << messages::uploadIncomplete;
        QTest::newRow("401") << Answer::json(401, "{\"error\":\"whatever\"}") << kSessionExpiredMessage;
    }

    void uploadMedia()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, message);

        // A default answer rather than a queued one, so a resent request meets the same answer.
        fake->setDefault(answer);
        // The object id holds Cyrillic text and a space and the product id holds a slash; the
        // target below shows them percent-encoded (space to %20, slash to %2F).
        const auto outcome = wait(api->uploadMedia(QStringLiteral("объект 1"), QStringLiteral("photo"),
                                                   QByteArray("\x89PNG", 4), QStringLiteral("p/2")));
        const auto failure = failureOf(outcome.error);
        if (message.isEmpty()) {
            QVERIFY(!failure);
            QCOMPARE(outcome.value->value("id").toString(), QStringLiteral("m1"));
        } else {
            QVERIFY(failure);
            QCOMPARE(failure->message, message);
            // Upload failures carry no code, even when the message comes from the catalogue.
            QVERIFY(!failure->code);
        }
        const auto &sent = fake->requests().constFirst();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QStringLiteral("/kovra/api/media/uploads?object_id=%D0%BE%D0%B1%D1%8A%D0%B5%D0%BA%D1%82%201"
                                             "&purpose=photo&product_id=p%2F2"));
        // Signed out, the header is still sent, with an empty token.
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/octet-stream"));
        QCOMPARE(sent.body, QByteArray("\x89PNG", 4));
    }

    void uploadInventory_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("message");

        QTest::newRow("preview") << Answer::json(200, "{\"import_id\":\"i1\"}") << "";
        QTest::newRow("import catalogue") << Answer::json(400, "{\"error\":\"xlsx_formulas_not_allowed\"}")
                                          << "Формулы не импортируются. Замените их готовыми значениями.";
        QTest::newRow("unknown code") << Answer::json(400, "{\"error\":\"other\"}") << messages::importFailed;
        // A silent service gives the inventory-specific failure text, not the general timeout
        // message.
        QTest::newRow("silence") << Answer::of(Answer::Mode::Silent) << messages::inventoryUploadFailed;
    }

    void uploadInventory()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, message);
        signIn(QStringLiteral("tok-x"));
        fake->clearRequests();
        fake->enqueue(answer);
        const auto outcome = wait(api->uploadInventory(QStringLiteral("o1"), QStringLiteral("update"), "PK"));
        const auto failure = failureOf(outcome.error);
        // A call with no failure maps to an empty string, which matches the preview row.
        QCOMPARE(failure ? failure->message : QString(), message);
        const auto &sent = fake->requests().constFirst();
        QCOMPARE(sent.target, QStringLiteral("/kovra/api/inventory/import/upload?object_id=o1&mode=update"));
        QCOMPARE(sent.header("content-type"),
                 QByteArray("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-x"));
    }

    void mediaUrl_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // "BASE" and "ORIGIN" stand for the fake's addresses

        QTest::newRow("relative") << "media/logo/1.jpg" << "BASE" "media/logo/1.jpg";
        QTest::newRow("from the host root") << "/downloads/kovra/Kovra-template.xlsx"
                                            << "ORIGIN" "/downloads/kovra/Kovra-template.xlsx";
        QTest::newRow("absolute stays") << "https://cdn.example.kg/a.jpg?x=1" << "https://cdn.example.kg/a.jpg?x=1";
    }

    void mediaUrl()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Puts the fake's real base URL and origin in place of the placeholders.
        expected.replace("BASE", fake->baseUrl()).replace("ORIGIN", fake->origin());
        QCOMPARE(api->mediaUrl(path), expected);
    }

    void trustedAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("normalised"); // empty: refused

        // An https address gains a trailing slash when normalised.
        QTest::newRow("https") << "https://kovra.kg/kovra/api" << "https://kovra.kg/kovra/api/";
        QTest::newRow("loopback http") << "http://127.0.0.1:8787/kovra/api/" << "http://127.0.0.1:8787/kovra/api/";
        QTest::newRow("localhost http") << "http://localhost/kovra/api/" << "http://localhost/kovra/api/";
        QTest::newRow("IPv6 loopback") << "http://[::1]:9/kovra/api/" << "http://[::1]:9/kovra/api/";
        QTest::newRow("http to another host") << "http://kovra.kg/kovra/api/" << "";
        QTest::newRow("http to a private address") << "http://192.168.1.5/kovra/api/" << "";
        QTest::newRow("loopback-looking name") << "http://127.0.0.1.evil.kg/kovra/api/" << "";
        QTest::newRow("credentials in the address") << "https://u:p@kovra.kg/kovra/api/" << "";
        QTest::newRow("relative") << "kovra/api/" << "";
    }

    void trustedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, normalised);
        if (normalised.isEmpty()) {
            // Refused addresses throw std::invalid_argument rather than returning a value.
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, normaliseServiceAddress(address));
        } else {
            QCOMPARE(normaliseServiceAddress(address).toString(), normalised);
            const OrderApi client(address, secrets);
            // The session key is a fixed prefix plus the normalised address, so each service
            // address stores its own session.
            QCOMPARE(client.sessionStore().key(), "kovra.session.v1:" + normalised);
        }
    }

    void importErrorTexts_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("known") << QVariant("xlsx_row_limit") << "Разрешено до 1000 заполненных строк.";
        QTest::newRow("unknown") << QVariant("nope") << messages::importFailed;
        // A missing code and a non-text code both fall back to the generic import message.
        QTest::newRow("none") << QVariant() << messages::importFailed;
        QTest::newRow("not text") << QVariant(3) << messages::importFailed;
    }

    void importErrorTexts()
    {
        QFETCH(QVariant, code);
        QFETCH(QString, message);
        QCOMPARE(importError(code), message);
    }
};

QTEST_GUILESS_MAIN(TestOrderApi)
#include "tst_order_api.moc"
