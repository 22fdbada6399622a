// The sign-in screen against the real local service: what a newcomer does on
// the first day, from demo sign-in to a restored session on the next start.

#include "service_process.h"

#include "account/auth_screen.h"
#include "core/order_api.h"

#include "coro_wait.h"
#include "memory_secret_store.h"

#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace kovra::test;

class SignInEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess service;
    std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/kovra/api/").arg(service.port()); }

    // A fresh window: a new client over the same keyring, a started screen.
    std::pair<std::unique_ptr<OrderApi>, std::unique_ptr<AuthScreen>> openWindow()
    {
        auto api = std::make_unique<OrderApi>(base(), keyring);
        auto screen = std::make_unique<AuthScreen>(api.get());
        screen->start();
        return {std::move(api), std::move(screen)};
    }

    static void submit(AuthScreen &screen)
    {
        QVERIFY(!waitVoid(screen.runSubmit()));
        QVERIFY2(screen.error().isEmpty(), qPrintable(screen.error()));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(service.start({QStringLiteral("--demo")}), qPrintable(service.failure())); }

    void firstDay()
    {
        auto [api, screen] = openWindow();
        QTRY_VERIFY(!screen->restoring());
        QVERIFY(!screen->signedIn());
        QTRY_VERIFY(screen->canCreateAccount());

        // A demo account signs in and out.
        screen->setAccount(QStringLiteral("owner@kovra.local"));
        screen->setPassword(QStringLiteral("kovra-demo"));
        submit(*screen);
        QVERIFY(screen->signedIn());
        QVERIFY(*wait(screen->runLogout()).value);
        QVERIFY(!screen->signedIn());
        QVERIFY(keyring->items.isEmpty());

        // Registration with the code the service wrote to its log.
        screen->createAccount();
        screen->setAccount(QStringLiteral(" newcomer@kovra.local "));
        screen->setPassword(QStringLiteral("первый-пароль"));
        submit(*screen);
        QCOMPARE(screen->mode(), QStringLiteral("verify"));
        const QString code = service.waitForCode(QStringLiteral("newcomer@kovra.local"));
        screen->setCode(code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
        QVERIFY(!waitVoid(screen->runSubmit()));
        QCOMPARE(screen->error(), QStringLiteral("Неверный код подтверждения."));
        screen->setCode(code);
        submit(*screen);
        QVERIFY(screen->signedIn());
        QVERIFY(*wait(screen->runLogout()).value);

        // A temporary password must be replaced before the workspace opens.
        screen->setAccount(QStringLiteral("temp@kovra.local"));
        screen->setPassword(QStringLiteral("kovra-temp"));
        submit(*screen);
        QCOMPARE(screen->mode(), QStringLiteral("change"));
        QVERIFY(!screen->signedIn());
        screen->setPassword(QStringLiteral("своё-новое"));
        submit(*screen);
        QVERIFY(screen->signedIn());
    }

    void nextStartRestoresTheSession()
    {
        auto [api, screen] = openWindow();
        QTRY_VERIFY(!screen->restoring());
        QVERIFY(screen->signedIn()); // no password asked
        QCOMPARE(screen->mode(), QStringLiteral("login"));

        QVERIFY(*wait(screen->runLogout()).value);
        auto [api2, screen2] = openWindow();
        QTRY_VERIFY(!screen2->restoring());
        QVERIFY(!screen2->signedIn());
        QVERIFY(screen2->restoreError().isEmpty());
    }

    void cleanupTestCase() { QVERIFY(service.stop()); }
};

QTEST_GUILESS_MAIN(SignInEndToEndTest)
#include "tst_sign_in_e2e.moc"
