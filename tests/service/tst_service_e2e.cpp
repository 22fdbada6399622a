// The client's service client against the real local service: the session
// operations and a business call, end to end over loopback.

#include "service_process.h"

#include "core/order_api.h"

#include "coro_wait.h"
#include "memory_secret_store.h"

#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// The service's error code and the message the client shows for it.
std::pair<QString, QString> failureOf(const std::exception_ptr &error)
{
    // Rethrowing is the only way to look at the exception's type. An OrderApiException yields its
    // code, or an empty text when it has none, together with the client's message. Any other
    // exception yields the marker <other> with its what() text, so a comparison with an expected
    // pair fails visibly.
    try {
        std::rethrow_exception(error);
    } catch (const OrderApiException &e) {
        return {e.code().value_or(QString()), e.message()};
    } catch (const std::exception &e) {
        return {u"<other>"_s, QString::fromUtf8(e.what())};
    }
}

} // namespace

// Every test builds its own OrderApi against the single service process and the per-test secret
// store. Tests therefore share only the service's database, not client state.
class ServiceEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    // The service is started once for the whole case with demo data, so every test below signs in
    // to accounts the demo already made. The base path ends in a slash so that relative paths such
    // as business/objects are appended under it.
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_base = u"http://127.0.0.1:%1/kovra/api/"_s.arg(m_service.port());
    }

    // Each test gets a fresh in-memory secret store, so a session saved by one test cannot be
    // restored by the next. Two clients made within one test share this store, and that is how a
    // restart of the client is simulated.
    void init() { m_secrets = std::make_shared<test::MemorySecretStore>(); }

    void signInAndRestore()
    {
        OrderApi api(m_base, m_secrets);
        const auto signedIn = test::wait(api.login(u"owner@kovra.local"_s, u"kovra-demo"_s));
        QVERIFY(!signedIn.error);
        QCOMPARE(signedIn.value, std::optional<bool>(false));
        QVERIFY(api.token());
        // The session is persisted under the session store's key as exactly the token the client
        // holds. This is what a later restoreSession reads back.
        QCOMPARE(m_secrets->items.value(api.sessionStore().key()), *api.token());

        // A second start of the client finds the saved session.
        OrderApi restarted(m_base, m_secrets);
        // The second client signs in with no password at all. It only finds the saved token and
        // asks the service whom it belongs to.
        const auto restored = test::wait(restarted.restoreSession());
        QVERIFY(!restored.error);
        // The outer optional says the call finished. The inner value is empty when no session
        // could be restored, which is the case logoutEndsTheSession checks.
        QVERIFY(restored.value && *restored.value);
        QCOMPARE((**restored.value).value(u"account"_s).toString(), u"owner@kovra.local"_s);
        QCOMPARE((**restored.value).value(u"must_change_password"_s), QVariant(false));
        // The restored client keeps the saved token rather than receiving a new one.
        QCOMPARE(restarted.token(), api.token());
    }

    void wrongPasswordIsNotASessionLoss()
    {
        OrderApi api(m_base, m_secrets);
        // The password differs from the right one only by a trailing hyphen. The refusal must be
        // an error carrying invalid_credentials, not a lost session, and no token may be set.
        const auto signedIn = test::wait(api.login(u"owner@kovra.local"_s, u"kovra-demo-"_s));
        QCOMPARE(failureOf(signedIn.error),
                 std::make_pair(u"invalid_credentials"_s, u"Неверный email, телефон или пароль."_s));
        QVERIFY(!api.token());
    }

    void temporaryPasswordThenObject()
    {
        OrderApi api(m_base, m_secrets);
        const auto signedIn = test::wait(api.login(u"temp@kovra.local"_s, u"kovra-temp"_s));
        QVERIFY(!signedIn.error);
        QCOMPARE(signedIn.value, std::optional<bool>(true));

        // A request without a body is a listing. With a temporary password the service refuses it
        // until the password is changed.
        const auto refused = test::wait(api.request(u"business/objects"_s));
        QCOMPARE(failureOf(refused.error),
                 std::make_pair(u"password_change_required"_s, u"Сначала измените временный пароль."_s));
        // Five characters are one fewer than the minimum of six, so the change is refused.
        // waitVoid yields the exception pointer directly, and a null pointer means success.
        const auto tooShort = test::waitVoid(api.changePassword(u"12345"_s));
        QCOMPARE(failureOf(tooShort),
                 std::make_pair(u"password_min_6_max_128"_s, u"Пароль должен содержать 6–128 символов."_s));

        // The token is copied before the change so the test can show that a new one replaces it.
        const QString temporaryToken = *api.token();
        QVERIFY(!test::waitVoid(api.changePassword(u"свой-пароль"_s)));
        QVERIFY(api.token() && *api.token() != temporaryToken);
        // The new token is also written to the secret store, so a restart would restore the
        // post-change session.
        QCOMPARE(m_secrets->items.value(api.sessionStore().key()), *api.token());

        // The body carries every field of an object, and the optional ones are sent as empty
        // texts.
        const QVariantMap body{{u"name"_s, u"Тумар"_s}, {u"kind"_s, u"workshop"_s}, {u"available"_s, true},
                               {u"description"_s, u"Войлок ручной работы"_s}, {u"address"_s, QString()},
                               {u"contact"_s, QString()}, {u"owner_last_name"_s, u"Осмонова"_s},
                               {u"owner_first_name"_s, u"Жаркын"_s}, {u"owner_patronymic"_s, QString()},
                               {u"tags"_s, u"войлок"_s}, {u"services"_s, QString()}};
        const auto created = test::wait(api.request(u"business/objects"_s, body));
        QVERIFY(!created.error);
        const QVariantMap object = created.value->value(u"object"_s).toMap();
        // The account that creates an object is answered with the owner role on it.
        QCOMPARE(object.value(u"role"_s).toString(), u"owner"_s);

        // Sending the same body again collides on the name, which the service keeps unique.
        const auto again = test::wait(api.request(u"business/objects"_s, body));
        QCOMPARE(failureOf(again.error),
                 std::make_pair(u"name_taken"_s, u"Название уже занято в Kovra. Выберите другое."_s));

        const auto listed = test::wait(api.request(u"business/objects"_s));
        QVERIFY(!listed.error);
        const QVariantList objects = listed.value->value(u"objects"_s).toList();
        // The temporary account owns no other object, so the listing holds exactly the one just
        // created.
        QCOMPARE(objects.size(), 1);
        QCOMPARE(objects.last().toMap().value(u"id"_s), object.value(u"id"_s));
    }

    void registerWithCode()
    {
        OrderApi api(m_base, m_secrets);
        // The registration answer is a challenge value that verify needs together with the code.
        const auto challenge = test::wait(api.registerAccount(u"e2e@example.kg"_s, u"e2e-pass"_s, u"email"_s));
        QVERIFY(!challenge.error);
        // The code is read from the running service process. An empty result means it never
        // appeared, and the next line fails on that.
        const QString code = m_service.waitForCode(u"e2e@example.kg"_s);
        QVERIFY(!code.isEmpty());
        // A code that is surely wrong: the real code plus one, wrapped at a million and padded to
        // six digits. For example, 004211 becomes 004212, and 999999 wraps to 000000.
        const QString wrong = u"%1"_s.arg((code.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0'));
        QCOMPARE(failureOf(test::waitVoid(api.verify(*challenge.value, wrong))),
                 std::make_pair(u"invalid_code"_s, u"Неверный код подтверждения."_s));
        // The right code surrounded by spaces is still accepted, so blanks around a typed code do
        // not matter.
        QVERIFY(!test::waitVoid(api.verify(*challenge.value, u" "_s + code + u" "_s)));
        QVERIFY(api.token());
        // auth/me confirms that the new token belongs to the just-registered account.
        const auto me = test::wait(api.request(u"auth/me"_s));
        QVERIFY(!me.error);
        QCOMPARE(me.value->value(u"account"_s).toString(), u"e2e@example.kg"_s);
    }

    void logoutEndsTheSession()
    {
        OrderApi api(m_base, m_secrets);
        // Signing in works with a phone number in place of an email.
        QVERIFY(!test::wait(api.login(u"+996555000111"_s, u"kovra-demo"_s)).error);
        const QString token = *api.token();
        QVERIFY(!test::waitVoid(api.logout()));
        QVERIFY(!api.token());
        // Logging out clears both the client's token and every saved secret.
        QVERIFY(m_secrets->items.isEmpty());

        // A copy of the revoked token left behind restores nothing and is removed.
        m_secrets->items.insert(api.sessionStore().key(), token);
        // A copy of the revoked token is put back by hand before this client starts. The test then
        // shows that the service rejects it and the client drops it.
        OrderApi restarted(m_base, m_secrets);
        const auto restored = test::wait(restarted.restoreSession());
        QVERIFY(!restored.error);
        // The call succeeds, but the inner value is empty: the client found no live session.
        QVERIFY(restored.value && !*restored.value);
        QVERIFY(!restarted.token());
        QVERIFY(m_secrets->items.isEmpty());
    }

private:
    // The process lives for the whole case and is shared by all tests.
    ServiceProcess m_service;
    QString m_base;
    std::shared_ptr<test::MemorySecretStore> m_secrets;
};

// The test needs no GUI application, only an event loop for the network requests.
QTEST_GUILESS_MAIN(ServiceEndToEndTest)
#include "tst_service_e2e.moc"
