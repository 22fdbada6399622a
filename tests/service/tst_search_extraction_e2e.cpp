// The client's service client against the real local service for the
// marketplace search and the order extraction: what the service answers
// passes the client's strict decoding, and its refusals reach the user as
// the catalogue's messages.

#include "service_process.h"

#include "core/order_api.h"

#include "coro_wait.h"
#include "memory_secret_store.h"

#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

class SearchExtractionEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    QString m_base;
    // All OrderApi instances share one in-memory secret store; each test logs in with its own
    // account, so extraction counts in one test do not reach another test's hourly limit.
    std::shared_ptr<test::MemorySecretStore> m_secrets = std::make_shared<test::MemorySecretStore>();

private slots:
    void initTestCase()
    {
        // The service runs with the --demo option, and its failure text becomes the failure
        // message.
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        // The base URL is built only after start, because the port comes from the running process.
        m_base = u"http://127.0.0.1:%1/kovra/api/"_s.arg(m_service.port());
    }

    void sampleTextsDecodeFully_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("values");
        // Each row names only the values it expects; every other key must decode as null.
        QTest::newRow("5 втулок") << u"Требуются токарные работы в Бишкеке, 5 втулок из алюминия"_s
                                  << QVariantMap{{u"service"_s, u"turning"_s}, {u"material"_s, u"алюминий"_s},
                                                 {u"quantity"_s, 5}, {u"city"_s, u"Бишкек"_s}};
        QTest::newRow("Лазерная резка")
            << u"Нужна лазерная резка стали толщиной 3 мм, 20 деталей, Бишкек, к пятнице"_s
            << QVariantMap{{u"service"_s, u"laser_cutting"_s}, {u"material"_s, u"сталь"_s}, {u"thickness_mm"_s, 3},
                           {u"quantity"_s, 20}, {u"city"_s, u"Бишкек"_s}, {u"deadline"_s, u"к пятнице"_s}};
    }

    void sampleTextsDecodeFully()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, values);
        OrderApi api(m_base, m_secrets);
        // Every row logs in again on the same account, so each row adds one extraction to that
        // account's hourly count.
        QVERIFY(!test::wait(api.login(u"manager@kovra.local"_s, u"kovra-demo"_s)).error);
        const auto extracted = test::wait(api.extract(text));
        QVERIFY(!extracted.error);
        const OrderExtraction &extraction = *extracted.value;
        // Going over OrderExtraction::keys checks the full set the client decodes, not only the
        // keys named in the row.
        for (const QString &key : OrderExtraction::keys()) {
            if (values.contains(key))
                QCOMPARE(extraction.values.value(key), values.value(key));
            else
                QVERIFY2(extraction.values.value(key).isNull(), qPrintable(key));
        }
        QVERIFY(!extraction.isOffer());
        QVERIFY(extraction.readyForMatching);
        QVERIFY(extraction.questions.isEmpty());
    }

    void hourlyLimitReachesTheUser()
    {
        OrderApi api(m_base, m_secrets);
        QVERIFY(!test::wait(api.login(u"stock@kovra.local"_s, u"kovra-demo"_s)).error);
        // Thirty admitted extractions use up the account's hour, so the next call must be refused.
        for (int i = 0; i < 30; ++i)
            QVERIFY(!test::wait(api.extract(u"Нужна сварка опор"_s)).error);
        const auto refused = test::wait(api.extract(u"Нужна сварка опор"_s));
        QVERIFY(refused.error);
        try {
            std::rethrow_exception(refused.error);
        } catch (const OrderApiException &e) {
            // A missing code becomes an empty string, which fails the comparison.
            QCOMPARE(e.code().value_or(QString()), u"hourly_limit"_s);
            // The user sees the message text itself, which names the same limit of 30.
            QCOMPARE(e.message(), u"Лимит: 30 разборов в час. Попробуйте позже."_s);
        }
    }

    void searchAnswersWhatTheClientReads()
    {
        OrderApi api(m_base, m_secrets);
        QVERIFY(!test::wait(api.login(u"empty@kovra.local"_s, u"kovra-demo"_s)).error);
        const auto found =
            test::wait(api.request(u"market/search"_s, QVariantMap{{u"query"_s, u"молочные"_s}, {u"use_ai"_s, false}}));
        QVERIFY(!found.error);
        const QVariantList products = found.value->value(u"products"_s).toList();
        QVERIFY(!products.isEmpty());
        const QVariantMap first = products.first().toMap();
        QCOMPARE(first.value(u"name"_s).toString(), u"Молочные сосиски"_s);
        QCOMPARE(first.value(u"shop_name"_s).toString(), u"Ковра Маркет"_s);
        // in_stock must decode as a real boolean, not as a number or a string.
        QCOMPARE(first.value(u"in_stock"_s).typeId(), QMetaType::Bool);
        // The sale price is given in whole cents and must be positive.
        QVERIFY(first.value(u"sale_cents"_s).toLongLong() > 0);
        QCOMPARE(found.value->value(u"semantic"_s).toMap().value(u"status"_s).toString(), u"words"_s);
    }
};

QTEST_GUILESS_MAIN(SearchExtractionEndToEndTest)
#include "tst_search_extraction_e2e.moc"
