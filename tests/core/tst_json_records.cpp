// Converting re-read JSON records: an unchanged record hands back the map the
// list already holds, anything else converts exactly as toVariantMap would.

#include "core/json_records.h"

#include <QtTest>

using namespace kovra;

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

const char *const kProduct = R"({"id":"p1","name":"Чай","sale_cents":1500,"weight":0.5,"listed":true,)"
                             R"("category_id":null,"codes":["4600000000015","4600000000022"],)"
                             R"("photo":{"id":"m1","sizes":[1,2]}})";

}

class TestJsonRecords : public QObject
{
    Q_OBJECT

private slots:
    // The same record read again, and records that differ from what the list
    // holds in one way each: a value, a value's type, a key, nesting.
    void converts_data()
    {
        QTest::addColumn<QByteArray>("held"); // JSON of the map the list holds
        QTest::addColumn<QByteArray>("read"); // JSON read now
        QTest::addColumn<bool>("same");

        const QByteArray product(kProduct);
        auto with = [&](const QByteArray &from, const QByteArray &to) {
            QByteArray changed = product;
            changed.replace(from, to);
            return changed;
        };
        QTest::newRow("unchanged") << product << product << true;
        QTest::newRow("keys in another order") << product << QByteArray(R"({"sale_cents":1500,"name":"Чай","id":"p1",)"
                                                                        R"("weight":0.5,"listed":true,"category_id":null,)"
                                                                        R"("codes":["4600000000015","4600000000022"],)"
                                                                        R"("photo":{"sizes":[1,2],"id":"m1"}})")
                                               << true;
        QTest::newRow("text changed") << product << with("Чай", "Чаи") << false;
        QTest::newRow("integer changed") << product << with("1500", "1501") << false;
        // The parser keeps a whole number written with a fraction as an integer.
        QTest::newRow("integer written as 1500.0") << product << with("1500", "1500.0") << true;
        QTest::newRow("integer became a fraction") << product << with("1500", "1500.5") << false;
        QTest::newRow("double changed") << product << with("0.5", "0.25") << false;
        QTest::newRow("flag changed") << product << with("true", "false") << false;
        QTest::newRow("null became text") << product << with("null", "\"c1\"") << false;
        QTest::newRow("text became null") << with("null", "\"c1\"") << product << false;
        QTest::newRow("number became text") << product << with("1500", "\"1500\"") << false;
        QTest::newRow("key added") << product << with("\"listed\"", "\"active\":true,\"listed\"") << false;
        QTest::newRow("key removed") << product << with("\"listed\":true,", "") << false;
        QTest::newRow("key renamed") << product << with("\"listed\"", "\"lister\"") << false;
        QTest::newRow("list item changed") << product << with("4600000000022", "4600000000023") << false;
        QTest::newRow("list item added") << product << with("\"4600000000022\"", "\"4600000000022\",\"1\"") << false;
        QTest::newRow("list emptied") << product << with(R"(["4600000000015","4600000000022"])", "[]") << false;
        QTest::newRow("list became an object") << product << with(R"(["4600000000015","4600000000022"])", "{}")
                                               << false;
        QTest::newRow("nested value changed") << product << with("[1,2]", "[1,3]") << false;
        QTest::newRow("nested integer written as 2.0") << product << with("[1,2]", "[1,2.0]") << true;
        QTest::newRow("nested integer became a fraction") << product << with("[1,2]", "[1,2.5]") << false;
        QTest::newRow("nested key changed") << product << with("\"m1\"", "\"m2\"") << false;
    }

    void converts()
    {
        QFETCH(QByteArray, held);
        QFETCH(QByteArray, read);
        QFETCH(bool, same);

        const QJsonObject now = QJsonDocument::fromJson(read).object();
        const QVariantMap earlier = QJsonDocument::fromJson(held).object().toVariantMap();
        QVERIFY(!now.isEmpty());
        QCOMPARE(JsonRecords::converts(now, earlier), same);

        // What the list receives is always the plain conversion of what was
        // read; only for an unchanged record is it the map already held.
        const JsonRecords records({earlier});
        const QVariantMap taken = records.take(now);
        QCOMPARE(taken, now.toVariantMap());
        for (auto it = taken.cbegin(); it != taken.cend(); ++it)
            QCOMPARE(it.value().typeId(), now.toVariantMap().value(it.key()).typeId());
        QCOMPARE(taken.isSharedWith(earlier), same);
    }

    // Records are found by their text identity; without one, or with one the
    // list does not hold, they are converted afresh.
    void findsByIdentity()
    {
        const QVariantMap first = json(R"({"id":"a","v":1})").toVariantMap();
        const QVariantMap second = json(R"({"id":"b","v":1})").toVariantMap();
        const QVariantMap numbered = json(R"({"id":7,"v":1})").toVariantMap();
        const JsonRecords records({first, second, numbered});

        QVERIFY(records.take(json(R"({"id":"b","v":1})")).isSharedWith(second));
        QVERIFY(records.take(json(R"({"id":"a","v":1})")).isSharedWith(first));
        // Same content under another id is another record.
        const QVariantMap other = records.take(json(R"({"id":"c","v":1})"));
        QVERIFY(!other.isSharedWith(first) && !other.isSharedWith(second));
        QCOMPARE(other.value("id").toString(), QStringLiteral("c"));
        const QVariantMap unnamed = records.take(json(R"({"id":7,"v":1})"));
        QCOMPARE(unnamed, numbered);
        QVERIFY(!unnamed.isSharedWith(numbered));
        // Another identity key.
        const JsonRecords byCode({json(R"({"code":"x","v":1})").toVariantMap()}, QStringLiteral("code"));
        const QVariantMap coded = byCode.take(json(R"({"code":"x","v":2})"));
        QCOMPARE(coded.value("v").toLongLong(), 2);
    }
};

QTEST_GUILESS_MAIN(TestJsonRecords)
#include "tst_json_records.moc"
