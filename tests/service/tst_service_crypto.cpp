// Password hashes: the fast derivation gives the same bytes as Qt's, so every
// hash stored before keeps verifying, and the round count is a setting.

#include "auth/crypto.h"
#include "service_process.h"

#include <QPasswordDigestor>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace kovra::service;
using kovra::servicetest::ServiceHttp;
using kovra::servicetest::ServiceProcess;
using namespace Qt::StringLiterals;

class ServiceCryptoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameKeyAsQt_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::newRow("ascii") << QByteArray("kovra-demo") << QByteArray("0123456789abcdef") << 1000;
        QTest::newRow("cyrillic") << u"пароль-Ковра"_s.toUtf8() << QByteArray("\x00\xff\x10salt", 7) << 2;
        QTest::newRow("empty password") << QByteArray() << QByteArray("s") << 1;
        QTest::newRow("one round") << QByteArray("x") << QByteArray("y") << 1;
    }

    void sameKeyAsQt()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QCOMPARE(crypto::derivePbkdf2Sha256(password, salt, iterations),
                 QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations, 32));
    }

    // A hash stored with Qt's derivation (and the product's round count)
    // verifies; new hashes carry the configured count and verify as well.
    void storedHashesStayValid()
    {
        const QByteArray salt("0123456789abcdef");
        const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "kovra-demo", salt,
                                                                  120'000, 32);
        const QString stored = u"pbkdf2-sha256$120000$%1$%2"_s.arg(QString::fromLatin1(salt.toBase64()),
                                                                  QString::fromLatin1(key.toBase64()));
        QVERIFY(crypto::verifyPassword(u"kovra-demo"_s, stored));
        QVERIFY(!crypto::verifyPassword(u"kovra-demO"_s, stored));

        crypto::setPasswordIterations(1500);
        const QString fresh = crypto::hashPassword(u"секрет"_s);
        QCOMPARE(fresh.section(u'$', 1, 1), u"1500"_s);
        QVERIFY(crypto::verifyPassword(u"секрет"_s, fresh));
        crypto::setPasswordIterations(crypto::kDefaultPasswordIterations);
    }

    // The program takes the setting; anything but a positive number is refused.
    void iterationsOption()
    {
        ServiceProcess service;
        QVERIFY2(service.start({u"--demo"_s, u"--password-iterations"_s, u"1000"_s}), qPrintable(service.failure()));
        ServiceHttp http(service.port());
        QVERIFY(!http.login(u"owner@kovra.local"_s, u"kovra-demo"_s).isEmpty());
        QVERIFY(service.stop());
        // The demo accounts were hashed with the configured count.
        QSqlDatabase file = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"crypto-check"_s);
        file.setDatabaseName(service.dataDir() + u"/kovra.sqlite"_s);
        QVERIFY(file.open());
        QSqlQuery hashes(u"SELECT password_hash FROM accounts"_s, file);
        QVERIFY(hashes.next());
        QCOMPARE(hashes.value(0).toString().section(u'$', 1, 1), u"1000"_s);

        ServiceProcess refused;
        QVERIFY(!refused.start({u"--password-iterations"_s, u"0"_s}));
    }
};

QTEST_GUILESS_MAIN(ServiceCryptoTest)
#include "tst_service_crypto.moc"
