/*
 * Checks the fixed-point amount helpers against worked cases. decimal, money and quantity turn
 * integers counted in hundredths or thousandths into text, parseDecimal turns text back into such
 * integers, and rows copies a list of records. Each data function fills a table that its matching
 * slot fetches row by row, so the two must agree on column names and types. Refusals must arrive
 * as OrderApiException with an exact message and no code, or as std::invalid_argument from rows.
 */
#include "core/amounts.h"
#include "core/order_api_exception.h"

#include <QtTest>

using namespace kovra;

class TestAmounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pin the formatting rules. decimal pads the fraction to exactly the given digit
    // count, so 5 with 2 digits gives 0.05, and it never groups thousands. money uses two digits
    // and adds the suffix "сом". quantity reads the amount as thousandths and drops trailing
    // fraction zeros, so 1010 gives 1.01 and 1000 gives 1.
    void formatting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("expected");

        QTest::newRow("decimal 2") << "decimal2" << qint64(12345) << "123.45";
        QTest::newRow("decimal 2 small") << "decimal2" << qint64(5) << "0.05";
        QTest::newRow("decimal 3") << "decimal3" << qint64(1500) << "1.500";
        QTest::newRow("decimal 3 zero") << "decimal3" << qint64(0) << "0.000";
        QTest::newRow("decimal no grouping") << "decimal2" << qint64(123456789012) << "1234567890.12";
        QTest::newRow("money") << "money" << qint64(150000) << "1500.00 сом";
        QTest::newRow("money 5") << "money" << qint64(5) << "0.05 сом";
        QTest::newRow("money 100") << "money" << qint64(100) << "1.00 сом";
        QTest::newRow("quantity 1500") << "quantity" << qint64(1500) << "1.5";
        QTest::newRow("quantity 1000") << "quantity" << qint64(1000) << "1";
        QTest::newRow("quantity 10000") << "quantity" << qint64(10000) << "10";
        QTest::newRow("quantity 100") << "quantity" << qint64(100) << "0.1";
        QTest::newRow("quantity 0") << "quantity" << qint64(0) << "0";
        QTest::newRow("quantity 1234") << "quantity" << qint64(1234) << "1.234";
        QTest::newRow("quantity 1010") << "quantity" << qint64(1010) << "1.01";
    }

    void formatting()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, amount);
        QFETCH(QString, expected);
        QString actual;
        // Any kind other than the three names falls through to quantity, so a misspelled kind in a
        // row silently tests quantity.
        if (kind == "decimal2")
            actual = decimal(amount, 2);
        else if (kind == "decimal3")
            actual = decimal(amount, 3);
        else if (kind == "money")
            actual = money(amount);
        else
            actual = quantity(amount);
        QCOMPARE(actual, expected);
    }

    // Accepted input uses a comma or a point as separator, may have surrounding spaces and leading
    // zeros, and needs at least one whole digit. The ceiling is the same stored integer for both
    // digit counts: 100000000 with 2 digits and 10000000 with 3 both give 10,000,000,000, and one
    // hundredth more is refused as too large.
    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("digits");
        QTest::addColumn<qint64>("expected"); // -1: refused as malformed, -2: refused as too large

        QTest::newRow("comma") << "12,5" << 2 << qint64(1250);
        QTest::newRow("spaces around") << "  3,75 " << 2 << qint64(375);
        QTest::newRow("thousandth") << "0.001" << 3 << qint64(1);
        QTest::newRow("whole") << "7" << 3 << qint64(7000);
        QTest::newRow("leading zeros") << "007.5" << 2 << qint64(750);
        QTest::newRow("exactly the limit") << "100000000" << 2 << qint64(10'000'000'000);
        QTest::newRow("limit in thousandths") << "10000000" << 3 << qint64(10'000'000'000);
        QTest::newRow("one over the limit") << "100000000.01" << 2 << qint64(-2);
        QTest::newRow("far over the limit") << "99999999999999999999999" << 2 << qint64(-2);
        QTest::newRow("too many fraction digits") << "1.234" << 2 << qint64(-1);
        QTest::newRow("bare trailing point") << "3." << 2 << qint64(-1);
        QTest::newRow("no whole part") << ".5" << 2 << qint64(-1);
        QTest::newRow("negative") << "-1" << 2 << qint64(-1);
        QTest::newRow("plus sign") << "+1" << 2 << qint64(-1);
        QTest::newRow("empty") << "" << 2 << qint64(-1);
        QTest::newRow("only spaces") << "   " << 3 << qint64(-1);
        QTest::newRow("inner space") << "1 000" << 2 << qint64(-1);
        QTest::newRow("exponent") << "1e3" << 2 << qint64(-1);
        QTest::newRow("two separators") << "1.2.3" << 3 << qint64(-1);
        QTest::newRow("non-ASCII digits") << "١٢" << 2 << qint64(-1);
    }

    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(int, digits);
        QFETCH(qint64, expected);
        try {
            const qint64 actual = parseDecimal(text, digits);
            // If the parse succeeds, this check fails for rows that expect a refusal and reports
            // the accepted value.
            QVERIFY2(expected >= 0, qPrintable(QStringLiteral("accepted as %1").arg(actual)));
            QCOMPARE(actual, expected);
        } catch (const OrderApiException &error) {
            QVERIFY2(expected < 0, qPrintable(error.message()));
            // The too-large message is fixed, while the malformed message names the digit count of
            // the row.
            const QString message = expected == -2
                ? QStringLiteral("Слишком большое значение.")
                : QStringLiteral("Введите неотрицательное число, до %1 знаков после запятой.").arg(digits);
            QCOMPARE(error.message(), message);
            QVERIFY(!error.code());
        }
    }

    // rows must hand back independent copies: changing a field in a copy leaves the map in the
    // source list untouched.
    void rowsCopiesRecords()
    {
        const QVariantList list{QVariantMap{{"id", "a"}}, QVariantMap{{"id", "b"}}};
        auto copies = rows(list);
        QCOMPARE(copies.size(), 2);
        copies[0].insert("id", "changed");
        QCOMPARE(list[0].toMap().value("id").toString(), QStringLiteral("a"));
    }

    // rows must refuse an absent value, a single map, and a list that mixes a map with a number.
    void rowsRefusesOtherShapes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("absent") << QVariant();
        QTest::newRow("object") << QVariant(QVariantMap{{"id", "a"}});
        QTest::newRow("list with a number") << QVariant(QVariantList{QVariantMap{}, 3});
    }

    void rowsRefusesOtherShapes()
    {
        QFETCH(QVariant, value);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, rows(value));
    }
};

QTEST_GUILESS_MAIN(TestAmounts)
#include "tst_amounts.moc"
