#include "core/secret_store.h"

#include "coro_wait.h"

#include <QUuid>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

// Talks to the real system keyring; the test command runs it inside a
// private D-Bus session with an unlocked keyring daemon.
class TestKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeReadClear()
    {
        KeychainSecretStore store(QStringLiteral("Kovra tests"));
        const QString key = QStringLiteral("kovra.session.v1:test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

        auto missing = wait(store.read(key));
        QVERIFY(!missing.error);
        QVERIFY(!missing.value->has_value());

        QVERIFY(!waitVoid(store.write(key, QStringLiteral("токен-1"))));
        QVERIFY(!waitVoid(store.write(key, QStringLiteral("токен-2")))); // replaces
        auto found = wait(store.read(key));
        QVERIFY(!found.error);
        QCOMPARE(found.value->value_or(QString()), QStringLiteral("токен-2"));

        QVERIFY(!waitVoid(store.remove(key)));
        QVERIFY(!waitVoid(store.remove(key))); // nothing left to remove is fine
        auto gone = wait(store.read(key));
        QVERIFY(!gone.error);
        QVERIFY(!gone.value->has_value());
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
