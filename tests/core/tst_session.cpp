/*
 * Tests OrderApi session handling against the scripted fake service and in-memory secret store
 * that ClientFixture sets up: login, registration with code verification, password change, logout,
 * restoring a saved token, and keeping secrets out of the log. Each test gets a fresh client
 * through init and cleanup. A test queues answers on the fake before calling the API, waits for
 * the asynchronous result with wait or waitVoid, and then checks the recorded requests, the
 * in-memory token and the stored secret. Log capture swaps the process message handler and points
 * capturedLog at a local list for the duration of the calls, then restores both.
 */
#include "core/error_catalogue.h"
#include "core/order_api.h"

#include "coro_wait.h"
#include "client_fixture.h"
#include "fake_service.h"
#include "memory_secret_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Rethrows the stored exception to read its text. An OrderApiException yields its message; any
// other exception yields "<other>", so a comparison against an expected message fails instead of
// throwing.
QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OrderApiException &e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("<other>");
    }
}

// A body that does not parse as a JSON object yields an empty object, so the value lookups in the
// tests return undefined values and the comparisons fail.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Every message the process logs while a test runs.
QStringList *capturedLog = nullptr;
// Ignores type and context. Messages are kept only while capturedLog points at a list; at any
// other time they are dropped.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedLog)
        capturedLog->append(message);
}

}

class TestSession : public QObject, private ClientFixture
{
    Q_OBJECT


    QString saved() const { return secrets->items.value(api->sessionStore().key()); }

    // Queues a successful login answer carrying `token` with the password-change flag off, then
    // logs in and fails if an error comes back.
    void loginAs(const QByteArray &token)
    {
        fake->enqueue(Answer::json(200, "{\"token\":\"" + token + "\",\"must_change_password\":false}"));
        QVERIFY(!wait(api->login(QStringLiteral("owner@kovra.local"), QStringLiteral("secret1"))).error);
    }

private Q_SLOTS:
    // QtTest calls init before each test function and cleanup after it, so every test starts with
    // an empty fake, an empty store and no session.
    void init()
    {
        setUpClient();
    }

    void cleanup()
    {
        tearDownClient();
    }

    void loginSendsTheAccountUnderEmail_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("sent");
        // Surrounding spaces in the account are expected to be trimmed, and a phone number is
        // still sent under the "email" key.
        QTest::newRow("phone") << " +996555000111 " << "+996555000111";
        QTest::newRow("e-mail") << "owner@kovra.local" << "owner@kovra.local";
    }

    void loginSendsTheAccountUnderEmail()
    {
        QFETCH(QString, account);
        QFETCH(QString, sent);
        fake->enqueue(Answer::json(200, "{\"token\":\"t1\",\"must_change_password\":true}"));
        // The password is given with spaces around it to show that only the account is trimmed.
        const auto outcome = wait(api->login(account, QStringLiteral(" пароль ")));
        QVERIFY(!outcome.error);
        // The login result is the must_change_password flag from the answer, which is true here.
        QCOMPARE(*outcome.value, true);
        const QJsonObject body = bodyOf(fake->requests().constFirst());
        QCOMPARE(body.value("email").toString(), sent);
        QCOMPARE(body.value("password").toString(), QStringLiteral(" пароль ")); // never trimmed
        QCOMPARE(api->token(), std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(saved(), QStringLiteral("t1"));
    }

    void failedSaveLeavesNobodySignedIn()
    {
        // The store refuses writes while the login answer itself is valid. The login must still
        // fail with saveSessionFailed and keep no token in memory.
        secrets->failWrites = true;
        fake->enqueue(Answer::json(200, "{\"token\":\"t1\",\"must_change_password\":false}"));
        const auto error = wait(api->login(QStringLiteral("a@b.kg"), QStringLiteral("secret1"))).error;
        QCOMPARE(messageOf(error), messages::saveSessionFailed);
        QVERIFY(!api->token());
        QVERIFY(!api->signedIn());
    }

    void malformedAnswersAdoptNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Every row answers 200 but with a missing or mistyped token or flag, and each must be
        // rejected as a ResponseShapeError.
        QTest::newRow("no token") << QByteArray("{\"must_change_password\":false}");
        QTest::newRow("token not text") << QByteArray("{\"token\":5,\"must_change_password\":false}");
        QTest::newRow("no flag") << QByteArray("{\"token\":\"t1\"}");
        QTest::newRow("flag not boolean") << QByteArray("{\"token\":\"t1\",\"must_change_password\":\"no\"}");
    }

    void malformedAnswersAdoptNothing()
    {
        QFETCH(QByteArray, answer);
        fake->enqueue(Answer::json(200, answer));
        const auto error = wait(api->login(QStringLiteral("a@b.kg"), QStringLiteral("secret1"))).error;
        QVERIFY_THROWS_EXCEPTION(ResponseShapeError, std::rethrow_exception(error));
        QVERIFY(!api->token());
        // Nothing may be written to the secret store when the answer is rejected.
        QVERIFY(secrets->items.isEmpty());
    }

    // Adopting the same token again keeps what this session recorded; a new
    // token starts from nothing.
    void socialStateSurvivesOnlyTheSameToken()
    {
        loginAs("same");
        api->socialState()->setCommentDraft(QStringLiteral("p1"), QStringLiteral("черновик"));
        loginAs("same");
        QCOMPARE(api->socialState()->commentDraft(QStringLiteral("p1")), QStringLiteral("черновик"));
        loginAs("other");
        QVERIFY(api->socialState()->commentDraft(QStringLiteral("p1")).isEmpty());
    }

    void registrationAndPasswordChange()
    {
        // Registration answers only with a challenge id; the session starts only after verify
        // returns a token.
        fake->enqueue(Answer::json(200, "{\"challenge_id\":\"ch-1\"}"));
        const auto challenge =
            wait(api->registerAccount(QStringLiteral(" new@kovra.local "), QStringLiteral("secret1"), "email"));
        QCOMPARE(challenge.value.value_or(QString()), QStringLiteral("ch-1"));
        QVERIFY(!api->token()); // no session before the code is confirmed

        fake->enqueue(Answer::json(200, "{\"token\":\"t-reg\"}"));
        // The code is sent with surrounding spaces and is expected in the body as "123456".
        QVERIFY(!waitVoid(api->verify(QStringLiteral("ch-1"), QStringLiteral(" 123456 "))));
        QCOMPARE(saved(), QStringLiteral("t-reg"));

        fake->enqueue(Answer::json(200, "{\"token\":\"t-new\"}"));
        // The password-change answer carries a new token, which must replace the old one both in
        // memory and in the store.
        QVERIFY(!waitVoid(api->changePassword(QStringLiteral("another1"))));
        QCOMPARE(api->token(), std::optional<QString>(QStringLiteral("t-new")));
        QCOMPARE(saved(), QStringLiteral("t-new"));

        // The requests are recorded in call order: register, verify, change password. The third
        // must be authorized with the token adopted from verify.
        const auto &sent = fake->requests();
        QCOMPARE(sent[0].target, QStringLiteral("/kovra/api/auth/register/request"));
        QCOMPARE(bodyOf(sent[0]).value("account").toString(), QStringLiteral("new@kovra.local"));
        QCOMPARE(bodyOf(sent[0]).value("channel").toString(), QStringLiteral("email"));
        QCOMPARE(bodyOf(sent[1]).value("code").toString(), QStringLiteral("123456"));
        QCOMPARE(bodyOf(sent[1]).value("challenge_id").toString(), QStringLiteral("ch-1"));
        QCOMPARE(sent[2].header("authorization"), QByteArray("Bearer t-reg"));
        QCOMPARE(bodyOf(sent[2]).value("password").toString(), QStringLiteral("another1"));
    }

    void logoutEndsTheSessionWhateverTheServiceSays_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::newRow("accepted") << Answer::json(200, "{}");
        // The "offline" row uses the fake's Reset mode instead of an HTTP status.
        QTest::newRow("offline") << Answer::of(Answer::Mode::Reset);
        QTest::newRow("already expired") << Answer::json(401, "{\"error\":\"login_required\"}");
        QTest::newRow("service error") << Answer::json(500, "{}");
    }

    void logoutEndsTheSessionWhateverTheServiceSays()
    {
        QFETCH(Answer, answer);
        loginAs("t-out");
        QSignalSpy expired(api.get(), &OrderApi::sessionExpired);
        // setDefault makes every later request get this answer, not only the next one.
        fake->setDefault(answer);
        QVERIFY(!waitVoid(api->logout()));
        QVERIFY(!api->token());
        QVERIFY(secrets->items.isEmpty());
        // Checked as "at least once" because the expiry signal may fire more than once while the
        // session ends.
        QVERIFY(expired.count() >= 1);
        // The logout request is still expected to carry the old token, so the token is dropped
        // only after the request has been built.
        QCOMPARE(fake->requests().constLast().header("authorization"), QByteArray("Bearer t-out"));
    }

    void logoutReportsAFailedDeletion()
    {
        loginAs("t-keep");
        // Removing the saved token from the store fails, so logout must report a SecretStoreError
        // while the in-memory token is still cleared.
        secrets->failRemoves = true;
        fake->enqueue(Answer::json(200, "{}"));
        const auto error = waitVoid(api->logout());
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, std::rethrow_exception(error));
        QVERIFY(!api->token()); // gone from memory even so
    }

    void restore_data()
    {
        QTest::addColumn<QString>("savedToken"); // empty: nothing saved
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("message");  // empty: no failure
        QTest::addColumn<bool>("keepsSaved");
        QTest::addColumn<int>("requests");

        // A value of -1 in the requests column leaves the request count unchecked; see the guard
        // in restore().
        QTest::newRow("nothing saved") << "" << Answer::json(200, "{}") << false << "" << false << 0;
        QTest::newRow("accepted") << "t-saved" << Answer::json(200, "{\"must_change_password\":false}") << true
                                  << "" << true << 1;
        QTest::newRow("rejected") << "t-saved" << Answer::json(401, "{\"error\":\"login_required\"}") << false << ""
                                  << false << 1;
        // For the unreachable row the test does not fix how many requests are made, only that the
        // token is kept and noConnection is reported.
        QTest::newRow("unreachable") << "t-saved" << Answer::of(Answer::Mode::Reset) << false
                                     << messages::noConnection << true << -1;
        // A 503 reports the service as unavailable but keeps the saved token, unlike the 401 row,
        // which clears it.
        QTest::newRow("service error") << "t-saved" << Answer::json(503, "{}") << false << messages::unavailable
                                       << true << 1;
    }

    void restore()
    {
        QFETCH(QString, savedToken);
        QFETCH(Answer, answer);
        QFETCH(bool, restored);
        QFETCH(QString, message);
        QFETCH(bool, keepsSaved);
        QFETCH(int, requests);

        // An empty savedToken means the store starts with nothing under the session key.
        if (!savedToken.isEmpty())
            secrets->items.insert(api->sessionStore().key(), savedToken);
        fake->setDefault(answer);

        QStringList log;
        capturedLog = &log;
        // Only restoreSession runs under the capturing handler; the previous handler is put back
        // and capturedLog is reset before `log` goes out of scope.
        const auto previous = qInstallMessageHandler(captureMessage);
        const auto outcome = wait(api->restoreSession());
        qInstallMessageHandler(previous);
        capturedLog = nullptr;

        // When there is no error, the message is compared with an empty string, which matches the
        // rows that expect no failure.
        QCOMPARE(outcome.error ? messageOf(outcome.error) : QString(), message);
        if (!outcome.error)
            QCOMPARE(outcome.value->has_value(), restored);
        // The token survives in both the store and memory for the accepted, unreachable and
        // service-error rows; a rejection clears both.
        QCOMPARE(secrets->items.contains(api->sessionStore().key()), keepsSaved);
        QCOMPARE(api->token().has_value(), keepsSaved);
        if (requests >= 0)
            QCOMPARE(fake->requests().size(), requests);
        if (requests > 0) {
            QCOMPARE(fake->requests().constFirst().method, QByteArray("GET"));
            QCOMPARE(fake->requests().constFirst().target, QStringLiteral("/kovra/api/auth/me"));
        }
        QVERIFY(log.isEmpty()); // the sign-in screen writes the one restore line
    }

    void restoreWithLockedStorage()
    {
        // The store fails on reads, so restoring must fail with openStorageFailed before any
        // request reaches the fake.
        secrets->failReads = true;
        const auto error = wait(api->restoreSession()).error;
        QCOMPARE(messageOf(error), messages::openStorageFailed);
        QVERIFY(fake->requests().isEmpty());
    }

    // A whole session's worth of calls logs no secret at any level.
    void nothingSecretIsLogged()
    {
        // Enables debug output for every category, so messages at every level reach the capturing
        // handler.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        QStringList log;
        capturedLog = &log;
        const auto previous = qInstallMessageHandler(captureMessage);

        fake->enqueue(Answer::json(200, "{\"challenge_id\":\"ch\"}"));
        wait(api->registerAccount(QStringLiteral("x@kovra.local"), QStringLiteral("pass-secret-1"), "email"));
        fake->enqueue(Answer::json(200, "{\"token\":\"tok-secret-1\"}"));
        waitVoid(api->verify(QStringLiteral("ch"), QStringLiteral("918273")));
        fake->enqueue(Answer::json(401, "{\"error\":\"login_required\"}"));
        // A 401 on an authenticated call after verify runs the expired-session path while logging
        // is captured.
        wait(api->request(QStringLiteral("business/objects")));
        // Puts a second token straight into the store so that restoreSession reads and sends it.
        secrets->items.insert(api->sessionStore().key(), QStringLiteral("tok-secret-2"));
        fake->enqueue(Answer::json(200, "{}"));
        wait(api->restoreSession());
        fake->enqueue(Answer::json(200, "{}"));
        waitVoid(api->logout());

        qInstallMessageHandler(previous);
        capturedLog = nullptr;
        // Resets the filter rules after the handler is restored, so later tests run with the
        // default logging.
        QLoggingCategory::setFilterRules(QString());
        const QString all = log.join(QLatin1Char('\n'));
        // "Bearer" is included so that no authorization header text is logged at all, whatever the
        // token.
        for (const char *secret : {"pass-secret-1", "tok-secret-1", "tok-secret-2", "918273", "Bearer"})
            QVERIFY2(!all.contains(QLatin1String(secret)), secret);
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
