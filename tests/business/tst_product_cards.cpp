/*
 * Checks the card layout and wording rules of ProductCards with data-driven QtTest cases. Each
 * `_data` slot builds a table of rows, and the matching slot fetches one row and compares the
 * helper's result with it. The cases cover how many columns fit a width, how tall a cell is, how
 * stock, price and catalogue status read from a loose product map, and which first character is
 * chosen as a name's initial.
 */
#include "business/product_cards.h"

#include <QtTest>

using namespace kovra;

class TestProductCards : public QObject
{
    Q_OBJECT

private slots:
    void columns_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        // Both 200 and 350 expect two columns, and both 900 and 1100 expect five, so the count
        // must not rise past five on wide views.
        QTest::newRow("narrow") << 200.0 << 2;
        QTest::newRow("350") << 350.0 << 2;
        QTest::newRow("540") << 540.0 << 3;
        QTest::newRow("900") << 900.0 << 5;
        QTest::newRow("1100") << 1100.0 << 5;
    }

    void columns()
    {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QCOMPARE(ProductCards::columns(width), columns);
        // Square picture, two lines and the action row always fit.
        const qreal cell = (width - (columns - 1) * 8) / columns;
        // For 540 wide and three columns, the cell is (540 - 2 * 8) / 3 ≈ 174.67. The expected
        // height is then 174.67 + 8 + 61.5 + 44 ≈ 288.17 at a scale of 1.5.
        QCOMPARE(ProductCards::cellHeight(width, columns, 1.5), cell + 8 + 41 * 1.5 + 44);
    }

    void wording_data()
    {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<bool>("stocked");
        QTest::addColumn<bool>("priced");
        QTest::addColumn<QString>("status");
        // A listed product with no "active" key still reads as in the catalogue. A stock of zero
        // milli counts as not stocked.
        QTest::newRow("listed, no active key") << QVariantMap{{"listed", true}, {"stock_milli", 0}, {"sale_cents", 100}}
                                               << false << true << "В каталоге";
        QTest::newRow("withdrawn") << QVariantMap{{"listed", true}, {"active", false}} << false << false
                                   << "Скрыт: товар неактивен";
        QTest::newRow("not listed") << QVariantMap{{"listed", false}, {"active", true}} << false << false << "Скрыт";
        // A positive stock_milli makes the product stocked even when in_stock is false. A
        // sale_cents of 0 counts as unpriced.
        QTest::newRow("in_stock false, 1 milli") << QVariantMap{{"in_stock", false}, {"stock_milli", 1}} << true
                                                 << false << "Скрыт";
        QTest::newRow("in_stock true") << QVariantMap{{"in_stock", true}, {"sale_cents", 0}} << true << false
                                       << "Скрыт";
        // Only a real boolean true counts as listed; the string "true" does not.
        QTest::newRow("listed as text is not listed") << QVariantMap{{"listed", "true"}} << false << false << "Скрыт";
    }

    void wording()
    {
        QFETCH(QVariantMap, product);
        QFETCH(bool, stocked);
        QFETCH(bool, priced);
        QFETCH(QString, status);
        QCOMPARE(ProductCards::stocked(product), stocked);
        QCOMPARE(ProductCards::priced(product), priced);
        QCOMPARE(ProductCards::catalogueStatus(product), status);
    }

    void initial_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("cyrillic") << "ковра" << "К";
        // The initial must keep a whole character that spans a surrogate pair, never half of one.
        QTest::newRow("surrogate pair") << "𝒜tlas" << "𝒜";
        QTest::newRow("emoji") << "🏭 Цех" << "🏭";
        // The initial is uppercased and keeps the combining accent attached to its base letter.
        QTest::newRow("combining accent") << "e\u0301clair" << "E\u0301";
        QTest::newRow("leading spaces") << "  склад" << "С";
        QTest::newRow("empty") << "" << "";
    }

    void initial()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(ProductCards::initial(name), initial);
    }
};

QTEST_GUILESS_MAIN(TestProductCards)
#include "tst_product_cards.moc"
