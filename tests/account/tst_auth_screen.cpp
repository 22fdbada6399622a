/*
 * Exercises AuthScreen from start to end against a fake service: login, the forced password
 * change, registration by code, session restore from the secret store, logout, and the rendered
 * views. Each test queues canned answers per API path in `routes`; the handler installed in init
 * serves them in order, and sentTo reads back what the screen actually sent. startScreen must come
 * after any answers that the start-up itself consumes, since it waits for the restore and the
 * capabilities request to finish. The secret store's failure switches let storage errors be
 * simulated alongside network ones.
 */
#include "account/auth_screen.h"
#include "core/navigation.h"
#include "core/error_catalogue.h"
#include "core/order_api.h"

#include "coro_wait.h"
#include "client_fixture.h"
#include "fake_service.h"
#include "memory_secret_store.h"
#include "view_harness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

const QString kPasswordLength = QStringLiteral("Пароль должен содержать 6–128 символов.");

QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

}

class TestAuthScreen : public QObject, private ClientFixture
{
    Q_OBJECT

    std::unique_ptr<AuthScreen> screen;
    // Answers by path; a path without one gets a JSON 404.
    QHash<QString, QList<Answer>> routes;

    // Answers for one path queue up and are served first in, first out, so a test can line up a
    // failure followed by a success.
    void answer(const QString &path, const Answer &a) { routes[QStringLiteral("/kovra/api/") + path].append(a); }

    QList<RecordedRequest> sentTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const auto &r : fake->requests()) {
            if (r.target == QStringLiteral("/kovra/api/") + path)
                found.append(r);
        }
        return found;
    }

    void startScreen(const QByteArray &capabilities = "{\"email_registration\":true,\"phone_registration\":true}")
    {
        // Queued before the screen exists, so the capabilities request made by start() finds its
        // answer.
        answer(QStringLiteral("auth/capabilities"), Answer::json(200, capabilities));
        screen = std::make_unique<AuthScreen>(api.get());
        screen->start();
        // Restore must finish first; only after that is the capabilities request looked for.
        QTRY_VERIFY(!screen->restoring());
        QTRY_VERIFY(!sentTo(QStringLiteral("auth/capabilities")).isEmpty());
        QTest::qWait(20); // let the capabilities answer land
    }

    void submit() { QVERIFY(!waitVoid(screen->runSubmit())); }

private Q_SLOTS:
    void init()
    {
        routes.clear();
        setUpClient();
        fake->setHandler([this](const RecordedRequest &request) {
            // Routes are keyed without the query string; an empty queue falls back to a JSON 404
            // rather than leaving the request unanswered.
            auto &queue = routes[request.target.section(QLatin1Char('?'), 0, 0)];
            return queue.isEmpty() ? Answer::json(404, "{\"error\":\"not_found\"}") : queue.takeFirst();
        });
    }

    void cleanup()
    {
        // The screen was built on api.get(), so it is destroyed before the client fixture tears
        // the api down.
        screen.reset();
        tearDownClient();
    }

    void loginLeadsToTheWorkspaceOrThePasswordChange_data()
    {
        QTest::addColumn<bool>("mustChange");
        QTest::newRow("ordinary account") << false;
        QTest::newRow("temporary password") << true;
    }

    void loginLeadsToTheWorkspaceOrThePasswordChange()
    {
        QFETCH(bool, mustChange);
        startScreen();
        answer(QStringLiteral("auth/login"),
               Answer::json(200, mustChange ? "{\"token\":\"t1\",\"must_change_password\":true}"
                                            : "{\"token\":\"t1\",\"must_change_password\":false}"));
        // The account is typed with spaces around it to show that the request is trimmed while the
        // field on screen keeps exactly what was typed.
        screen->setAccount(QStringLiteral("  owner@kovra.local "));
        screen->setPassword(QStringLiteral(" pass "));
        submit();

        const QJsonObject sent = bodyOf(sentTo(QStringLiteral("auth/login")).constFirst());
        QCOMPARE(sent.value("email").toString(), QStringLiteral("owner@kovra.local"));
        QCOMPARE(sent.value("password").toString(), QStringLiteral(" pass ")); // short, but login does not check
        // A successful login empties the password field in both cases.
        QVERIFY(screen->password().isEmpty());
        QCOMPARE(screen->account(), QStringLiteral("  owner@kovra.local "));
        QCOMPARE(screen->signedIn(), !mustChange);
        QCOMPARE(screen->mode(), mustChange ? QStringLiteral("change") : QStringLiteral("login"));
        QVERIFY(!screen->isBusy());

        if (mustChange) {
            QCOMPARE(screen->heading(), QStringLiteral("Задайте свой пароль"));
            QCOMPARE(screen->passwordLabel(), QStringLiteral("Новый пароль"));
            // The change step sends the newly typed password and adopts the token from the answer,
            // so the api ends up holding t2 in place of t1.
            answer(QStringLiteral("auth/change-password"), Answer::json(200, "{\"token\":\"t2\"}"));
            screen->setPassword(QStringLiteral("новый-пароль"));
            submit();
            QVERIFY(screen->signedIn());
            QCOMPARE(api->token(), std::optional<QString>(QStringLiteral("t2")));
        }
    }

    void failedLoginKeepsTheInput()
    {
        startScreen();
        answer(QStringLiteral("auth/login"), Answer::json(401, "{\"error\":\"invalid_credentials\"}"));
        screen->setAccount(QStringLiteral("owner@kovra.local"));
        screen->setPassword(QStringLiteral("wrong-one"));
        submit();
        // A 401 with invalid_credentials becomes this message, and the typed password is kept for
        // correcting.
        QCOMPARE(screen->error(), QStringLiteral("Неверный email, телефон или пароль."));
        QCOMPARE(screen->password(), QStringLiteral("wrong-one"));
        QVERIFY(!screen->signedIn());
        QVERIFY(!screen->isBusy());
    }

    void registrationWithACode()
    {
        startScreen();
        screen->createAccount();
        QCOMPARE(screen->mode(), QStringLiteral("register"));
        QCOMPARE(screen->channel(), QStringLiteral("email"));
        screen->selectChannel(QStringLiteral("phone"));
        // Choosing the phone channel changes the field's label to a phone prompt.
        QCOMPARE(screen->accountLabel(), QStringLiteral("Телефон +996…"));

        answer(QStringLiteral("auth/register/request"), Answer::json(200, "{\"challenge_id\":\"ch-9\"}"));
        screen->setAccount(QStringLiteral(" +996555000999 "));
        screen->setPassword(QStringLiteral("secret1"));
        submit();
        QCOMPARE(screen->mode(), QStringLiteral("verify"));
        QCOMPARE(screen->subtitle(), QStringLiteral("Код действует 10 минут. Доступно 5 попыток."));
        const QJsonObject request = bodyOf(sentTo(QStringLiteral("auth/register/request")).constFirst());
        // Registration sends the trimmed account together with the chosen channel.
        QCOMPARE(request.value("account").toString(), QStringLiteral("+996555000999"));
        QCOMPARE(request.value("channel").toString(), QStringLiteral("phone"));

        // A wrong code first: its message, and the code stays for correcting.
        answer(QStringLiteral("auth/register/verify"), Answer::json(400, "{\"error\":\"invalid_code\"}"));
        answer(QStringLiteral("auth/register/verify"), Answer::json(200, "{\"token\":\"t-new\"}"));
        screen->setCode(QStringLiteral("1234567"));
        // setCode cuts input to six characters; the spaced " 1234 " below then fits and is kept on
        // screen as typed.
        QCOMPARE(screen->code(), QStringLiteral("123456")); // at most 6 characters
        screen->setCode(QStringLiteral(" 1234 "));
        submit();
        QCOMPARE(screen->error(), QStringLiteral("Неверный код подтверждения."));
        // After a rejected code the screen keeps the code for correcting, while the first verify
        // request carried it trimmed.
        QCOMPARE(screen->code(), QStringLiteral(" 1234 "));
        screen->setCode(QStringLiteral("123456"));
        submit();
        QVERIFY(screen->signedIn());
        QVERIFY(screen->code().isEmpty());
        const auto verifies = sentTo(QStringLiteral("auth/register/verify"));
        QCOMPARE(bodyOf(verifies.constFirst()).value("code").toString(), QStringLiteral("1234")); // trimmed
        QCOMPARE(bodyOf(verifies.constLast()).value("code").toString(), QStringLiteral("123456"));
        // The challenge id from the request step's answer is sent with the verify request.
        QCOMPARE(bodyOf(verifies.constLast()).value("challenge_id").toString(), QStringLiteral("ch-9"));
    }

    void localPasswordCheck_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");

        QTest::newRow("5 characters, register") << "register" << "12345" << false;
        // The limit counts code points: six emoji are 12 UTF-16 units and pass, five emoji are 10
        // units yet still fail as too short.
        QTest::newRow("6 emoji, register") << "register" << QString::fromUtf8("😀😀😀😀😀😀") << true;
        QTest::newRow("128 code points, change") << "change" << QString(128, QLatin1Char('a')) << true;
        QTest::newRow("129 code points, change") << "change" << QString(129, QLatin1Char('a')) << false;
        QTest::newRow("5 emoji (10 UTF-16 units), register") << "register" << QString::fromUtf8("😀😀😀😀😀") << false;
    }

    void localPasswordCheck()
    {
        QFETCH(QString, mode);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        if (mode == "change") {
            // Reaching change mode takes a login that demands a new password; login itself accepts
            // the one-letter password.
            answer(QStringLiteral("auth/login"), Answer::json(200, "{\"token\":\"t1\",\"must_change_password\":true}"));
            startScreen();
            screen->setPassword(QStringLiteral("x"));
            submit();
            QCOMPARE(screen->mode(), QStringLiteral("change"));
        } else {
            startScreen();
            screen->createAccount();
        }
        // Both possible endpoints have an answer queued, so the rows differ only in whether the
        // local check lets any request leave; that shows in the request count.
        answer(QStringLiteral("auth/register/request"), Answer::json(200, "{\"challenge_id\":\"c\"}"));
        answer(QStringLiteral("auth/change-password"), Answer::json(200, "{\"token\":\"t2\"}"));
        const int before = int(fake->requests().size());
        screen->setAccount(QStringLiteral("a@kovra.local"));
        screen->setPassword(password);
        submit();
        QCOMPARE(fake->requests().size() > before, sent);
        QCOMPARE(screen->error() == kPasswordLength, !sent);
    }

    void registrationAvailability_data()
    {
        QTest::addColumn<QByteArray>("capabilities");
        QTest::addColumn<bool>("canCreate");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("note");

        QTest::newRow("none") << QByteArray("{\"email_registration\":false,\"phone_registration\":false}") << false
                              << "" << true;
        // Only a JSON true enables a channel; the string "true" and the number 1 do not.
        QTest::newRow("not exactly true") << QByteArray("{\"email_registration\":\"true\",\"phone_registration\":1}")
                                          << false << "" << true;
        QTest::newRow("phone only") << QByteArray("{\"email_registration\":false,\"phone_registration\":true}") << true
                                    << "phone" << false;
        QTest::newRow("both") << QByteArray("{\"email_registration\":true,\"phone_registration\":true}") << true
                              << "email" << false;
        // An unparsable capabilities answer is treated like no registration at all, and the note
        // is shown.
        QTest::newRow("request fails") << QByteArray("<html>") << false << "" << true;
    }

    void registrationAvailability()
    {
        QFETCH(QByteArray, capabilities);
        QFETCH(bool, canCreate);
        QFETCH(QString, channel);
        QFETCH(bool, note);
        startScreen(capabilities);
        QCOMPARE(screen->canCreateAccount(), canCreate);
        QCOMPARE(screen->showsNote(), note);
        screen->createAccount();
        // Without any channel createAccount leaves the screen on login; with both channels email
        // is chosen first.
        QCOMPARE(screen->mode(), canCreate ? QStringLiteral("register") : QStringLiteral("login"));
        if (canCreate)
            QCOMPARE(screen->channel(), channel);
    }

    void backToLoginClearsTheError()
    {
        startScreen();
        screen->createAccount();
        screen->setPassword(QStringLiteral("123"));
        // A three-character password fails locally, so no request is sent and the length message
        // is shown.
        submit();
        QCOMPARE(screen->error(), kPasswordLength);
        screen->backToLogin();
        QCOMPARE(screen->mode(), QStringLiteral("login"));
        QVERIFY(screen->error().isEmpty());
    }

    void restore_data()
    {
        QTest::addColumn<Answer>("me");
        QTest::addColumn<bool>("lockedStorage");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("restoreError");
        QTest::addColumn<bool>("stillSaved");

        const QString keep = QStringLiteral("\nСохранённый вход не удалён. Проверьте связь и повторите.");
        // Row columns: auth/me answer, whether reading the secret fails, expected sign-in, mode,
        // restore message, and whether the saved token stays in the store.
        QTest::newRow("valid") << Answer::json(200, "{\"must_change_password\":false}") << false << true << "login"
                               << "" << true;
        QTest::newRow("must change") << Answer::json(200, "{\"must_change_password\":true}") << false << false
                                     << "change" << "" << true;
        // Only a rejection by the service deletes the saved token; network and storage failures
        // keep it and append the note from `keep`.
        QTest::newRow("rejected") << Answer::json(401, "{\"error\":\"login_required\"}") << false << false << "login"
                                  << "" << false;
        QTest::newRow("unreachable") << Answer::of(Answer::Mode::Reset) << false << false << "login"
                                     << messages::noConnection + keep << true;
        QTest::newRow("locked storage") << Answer::json(200, "{}") << true << false << "login"
                                        << messages::openStorageFailed + keep << true;
    }

    void restore()
    {
        QFETCH(Answer, me);
        QFETCH(bool, lockedStorage);
        QFETCH(bool, signedIn);
        QFETCH(QString, mode);
        QFETCH(QString, restoreError);
        QFETCH(bool, stillSaved);

        // The saved token is put under the session store's key before start, so start() finds it
        // and checks it with auth/me.
        secrets->items.insert(api->sessionStore().key(), QStringLiteral("t-saved"));
        secrets->failReads = lockedStorage;
        for (int i = 0; i < 3; ++i) // Qt sends again once after a dropped connection
            answer(QStringLiteral("auth/me"), me);
        startScreen();
        QCOMPARE(screen->signedIn(), signedIn);
        QCOMPARE(screen->mode(), mode);
        QCOMPARE(screen->restoreError(), restoreError);
        QCOMPARE(secrets->items.contains(api->sessionStore().key()), stillSaved);

        if (!restoreError.isEmpty()) {
            // "Повторить" succeeds once the service answers again.
            secrets->failReads = false;
            // Answers left unused from the failed attempt are dropped, so the retry gets the
            // success queued next and not a leftover reset.
            routes.remove(QStringLiteral("/kovra/api/auth/me"));
            answer(QStringLiteral("auth/me"), Answer::json(200, "{\"must_change_password\":false}"));
            QVERIFY(!waitVoid(screen->restore()));
            QVERIFY(screen->signedIn());
            QVERIFY(screen->restoreError().isEmpty());
        }
    }

    void switchingAccountFromTheRestoreError()
    {
        secrets->items.insert(api->sessionStore().key(), QStringLiteral("t-saved"));
        for (int i = 0; i < 3; ++i)
            answer(QStringLiteral("auth/me"), Answer::of(Answer::Mode::Reset));
        startScreen();
        QVERIFY(!screen->restoreError().isEmpty());
        answer(QStringLiteral("auth/logout"), Answer::json(200, "{}"));
        // Leaving the restore error this way calls logout and empties the secret store; QTRY waits
        // because this runs asynchronously.
        screen->signOutAndSwitch();
        QTRY_VERIFY(screen->restoreError().isEmpty());
        QVERIFY(secrets->items.isEmpty());
        QVERIFY(!screen->signedIn());
    }

    void logout_data()
    {
        QTest::addColumn<bool>("deletionFails");
        QTest::newRow("signs out") << false;
        QTest::newRow("saved copy cannot be deleted") << true;
    }

    void logout()
    {
        QFETCH(bool, deletionFails);
        startScreen();
        answer(QStringLiteral("auth/login"), Answer::json(200, "{\"token\":\"t1\",\"must_change_password\":false}"));
        screen->setPassword(QStringLiteral("secret1"));
        submit();
        QVERIFY(screen->signedIn());

        // With removal failing, logout cannot delete the saved copy: the outcome is false, the
        // screen stays signed in and asks for another logout.
        secrets->failRemoves = deletionFails;
        answer(QStringLiteral("auth/logout"), Answer::json(200, "{}"));
        const auto outcome = wait(screen->runLogout());
        QCOMPARE(*outcome.value, !deletionFails);
        QCOMPARE(screen->signedIn(), deletionFails);
        QCOMPARE(screen->error(), deletionFails ? QStringLiteral("Не удалось очистить сохранённый вход. Повторите выход.")
                                                : QString());
    }

    void sessionLostWhileSignedIn()
    {
        startScreen();
        answer(QStringLiteral("auth/login"), Answer::json(200, "{\"token\":\"t1\",\"must_change_password\":false}"));
        screen->setPassword(QStringLiteral("secret1"));
        submit();
        QVERIFY(screen->signedIn());

        answer(QStringLiteral("business/objects"), Answer::json(401, "{\"error\":\"login_required\"}"));
        // A 401 on any other api request, not only auth ones, signs the screen out and returns it
        // to login with the session message.
        QVERIFY(wait(api->request(QStringLiteral("business/objects"))).error);
        QVERIFY(!screen->signedIn());
        QCOMPARE(screen->mode(), QStringLiteral("login"));
        QCOMPARE(screen->error(), QStringLiteral("Сессия истекла или отозвана. Войдите снова."));
    }

    void restoreLogsTheOneLine()
    {
        secrets->items.insert(api->sessionStore().key(), QStringLiteral("t-saved"));
        answer(QStringLiteral("auth/me"), Answer::json(200, "{\"must_change_password\":false}"));
        // ignoreMessage also makes the test fail if this exact debug line is never logged during
        // the restore.
        QTest::ignoreMessage(QtDebugMsg, "Kovra: saved session restored");
        startScreen();
        QVERIFY(screen->signedIn());
    }

    // The main states as pictures; each view must load and show its texts.
    void screenshots_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("login") << "login" << "Вход в Kovra";
        QTest::newRow("register-phone-only") << "register-phone" << "Создать аккаунт";
        QTest::newRow("verify") << "verify" << "Введите код";
        QTest::newRow("change") << "change" << "Задайте свой пароль";
        QTest::newRow("restore-in-progress") << "restoring" << "Проверяем сохранённый вход…";
        QTest::newRow("restore-error") << "restore-error" << "Повторить";
        QTest::newRow("login-no-registration") << "no-registration" << "Самостоятельная регистрация";
        QTest::newRow("signed-in") << "signed-in" << "";
    }

    void screenshots()
    {
        QFETCH(QString, state);
        QFETCH(QString, expectedText);

        if (state == "restoring") {
            secrets->items.insert(api->sessionStore().key(), QStringLiteral("t"));
            // A silent auth/me never answers, so the screen stays in restoring; startScreen is
            // bypassed here because it waits for restoring to end.
            answer(QStringLiteral("auth/me"), Answer::of(Answer::Mode::Silent));
            answer(QStringLiteral("auth/capabilities"), Answer::json(200, "{}"));
            screen = std::make_unique<AuthScreen>(api.get());
            screen->start();
        } else if (state == "restore-error") {
            secrets->items.insert(api->sessionStore().key(), QStringLiteral("t"));
            for (int i = 0; i < 3; ++i)
                answer(QStringLiteral("auth/me"), Answer::of(Answer::Mode::Reset));
            startScreen();
        } else if (state == "register-phone") {
            startScreen("{\"email_registration\":false,\"phone_registration\":true}");
            screen->createAccount();
            screen->setAccount(QStringLiteral("+996555"));
        } else if (state == "no-registration") {
            startScreen("{}");
        } else {
            startScreen();
            if (state == "verify") {
                screen->createAccount();
                answer(QStringLiteral("auth/register/request"), Answer::json(200, "{\"challenge_id\":\"c\"}"));
                screen->setAccount(QStringLiteral("new@kovra.local"));
                screen->setPassword(QStringLiteral("secret1"));
                submit();
                // A partly typed code shows the verify view mid-entry.
                screen->setCode(QStringLiteral("12"));
            } else if (state == "change" || state == "signed-in") {
                answer(QStringLiteral("auth/login"),
                       Answer::json(200, state == "change" ? "{\"token\":\"t\",\"must_change_password\":true}"
                                                           : "{\"token\":\"t\",\"must_change_password\":false}"));
                screen->setAccount(QStringLiteral("temp@kovra.local"));
                screen->setPassword(QStringLiteral("kovra-temp"));
                submit();
            } else {
                // The plain login row is captured after a rejected login, so the error text
                // appears in the picture.
                screen->setAccount(QStringLiteral("owner@kovra.local"));
                screen->setPassword(QStringLiteral("wrong"));
                answer(QStringLiteral("auth/login"), Answer::json(401, "{\"error\":\"invalid_credentials\"}"));
                submit();
            }
        }

        ViewHarness harness;
        // The view is found through the screen's meta object and given the screen as its `screen`
        // property; load errors are printed if loading fails.
        QVERIFY2(harness.load(Navigation::viewSource(&AuthScreen::staticMetaObject),
                              {{QStringLiteral("screen"), QVariant::fromValue(screen.get())}}),
                 qPrintable(harness.errors()));
        const QImage picture = harness.grab();
        // Each picture is saved under "auth-" and the row's data tag.
        QVERIFY(ViewHarness::save(picture, QStringLiteral("auth-") + QString::fromLatin1(QTest::currentDataTag())));

        if (expectedText.isEmpty()) {
            // Signed in, the screen's place belongs to the workspace: no form.
            QVERIFY(!harness.showsText(QStringLiteral("Вход в Kovra")));
            QVERIFY(!harness.showsText(QStringLiteral("Войти")));
        } else {
            QVERIFY2(harness.showsText(expectedText, true), qPrintable(expectedText));
        }
    }
};

QTEST_MAIN(TestAuthScreen)
#include "tst_auth_screen.moc"
