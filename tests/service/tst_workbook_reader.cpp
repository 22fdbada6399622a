// The workbook reader on its own: real workbooks written the way a
// spreadsheet program writes them, and hostile ones made by hand, each with
// the refusal a person is shown; numbers as a spreadsheet stores them read
// without their binary noise; the template the service writes read back.

#include "import/import_rows.h"
#include "import/template_writer.h"
#include "import/workbook_reader.h"
#include "workbook_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra::service;
using namespace kovra::service::import;
using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// Runs the reader and returns the refusal code it throws, or the word "read" when it accepts the
// bytes, so each data row can compare with one string; other exception types are not caught and
// escape to the test.
QString refusal(const QByteArray &bytes, const WorkbookLimits &limits = {})
{
    try {
        readWorkbook(bytes, limits);
    } catch (const WorkbookRefused &refused) {
        return refused.code().toString();
    }
    return u"read"_s;
}

BookRow productRow(const QString &sku, const QString &name)
{
    // Fills the ten columns in the order the header uses: 0 sku, 1 name, 2 category, 3 unit, 4
    // purchase price, 5 sale price, 6 barcode, 7 description, 8 tags, 9 quantity, with the last
    // three text fields before quantity left empty.
    return {sku, name, u"Хлеб"_s, u"шт."_s, 30.0, 45.0, QString(), QString(), QString(), 10.0};
}

// Sheet row 2 holding only a sku and a name, enough to get past the header and empty checks, so
// that the refusal each hand-made row expects comes from the one part it changes.
const QByteArray kDataRow = textRowXml(2, {u"A-1"_s, u"Хлеб"_s});

} // namespace

class WorkbookReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("code");

        // Both these bytes and the plain text in the next row carry no zip structure, and both are
        // expected to get xlsx_required, the same code as empty input.
        QTest::newRow("an .xls file") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + QByteArray(4000, '\0'))
                                      << u"xlsx_required"_s;
        QTest::newRow("CSV") << u"Артикул;Наименование\nA-1;Хлеб\n"_s.toUtf8() << u"xlsx_required"_s;
        QTest::newRow("nothing") << QByteArray() << u"xlsx_required"_s;
        // The sheet entry here is flagged true, and the expected code is xlsx_required rather than
        // xlsx_invalid, unlike the plain zip in the next row.
        QTest::newRow("a password on the sheet")
            << zipArchive({{u"[Content_Types].xml"_s, "<Types/>"}, {u"xl/worksheets/sheet1.xml"_s, "<worksheet/>", true}})
            << u"xlsx_required"_s;
        // A zip that opens but has no workbook parts gives xlsx_invalid, unlike non-zip input,
        // which gives xlsx_required.
        QTest::newRow("a zip of something else") << zipArchive({{u"readme.txt"_s, "hello"}}) << u"xlsx_invalid"_s;
        const QByteArray whole = goodsWorkbook({productRow(u"A-1"_s, u"Хлеб"_s)});
        // Keeps only the first half of a valid workbook's bytes, so the archive itself is broken.
        QTest::newRow("cut short") << whole.left(whole.size() / 2) << u"xlsx_invalid"_s;
        QTest::newRow("broken sheet XML") << handWorkbook(headerRowXml() + "<row r=\"2\"><c>") << u"xlsx_invalid"_s;

        // Supplies its own sheet1.xml part whose only difference from an accepted sheet is the
        // DOCTYPE with one entity declaration, so the DOCTYPE alone must lead to xlsx_unsafe.
        QTest::newRow("DOCTYPE in the sheet")
            << handWorkbook(headerRowXml() + kDataRow, {}, {},
                            {{u"xl/worksheets/sheet1.xml"_s,
                              "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY x \"boom\">]><worksheet "
                              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                              + headerRowXml() + kDataRow + "</sheetData></worksheet>"}})
            << u"xlsx_unsafe"_s;
        // The second argument is the shared strings part; entity b expands to four copies of a, so
        // the refusal must come before any entity is expanded.
        QTest::newRow("entities in shared strings")
            << handWorkbook(headerRowXml() + kDataRow,
                            "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>&b;</t></si></sst>")
            << u"xlsx_unsafe"_s;
        // An extra part under xl/ is enough for xlsx_unsafe here; its content is never looked at.
        QTest::newRow("macros") << handWorkbook(headerRowXml() + kDataRow, {}, {}, {{u"xl/vbaProject.bin"_s, "macro"}})
                                << u"xlsx_unsafe"_s;
        QTest::newRow("an embedded object")
            << handWorkbook(headerRowXml() + kDataRow, {}, {}, {{u"xl/embeddings/oleObject1.bin"_s, "object"}})
            << u"xlsx_unsafe"_s;
        QTest::newRow("ActiveX")
            << handWorkbook(headerRowXml() + kDataRow, {}, {}, {{u"xl/activeX/activeX1.xml"_s, "<ax/>"}})
            << u"xlsx_unsafe"_s;
        // Both this row and the next expect xlsx_external_links: one through an externalLinks
        // part, the other through a relationship marked TargetMode External in workbook.xml.rels.
        QTest::newRow("a link to another workbook")
            << handWorkbook(headerRowXml() + kDataRow, {}, {},
                            {{u"xl/externalLinks/externalLink1.xml"_s, "<externalLink/>"}})
            << u"xlsx_external_links"_s;
        QTest::newRow("an external relationship")
            << handWorkbook(headerRowXml() + kDataRow, {}, {},
                            {{u"xl/_rels/workbook.xml.rels"_s,
                              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                              "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                              "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                              "relationships/externalLinkPath\" Target=\"file:///C:/prices.xlsx\" TargetMode=\"External\"/>"
                              "</Relationships>"}})
            << u"xlsx_external_links"_s;
        // The sale price cell holds a Formula, and the whole workbook is refused rather than the
        // single cell being skipped.
        QTest::newRow("a formula")
            << goodsWorkbook({{u"A-1"_s, u"Хлеб"_s, QString(), u"шт."_s, 30.0, Formula{u"=E2*1.5"_s}}})
            << u"xlsx_formulas_not_allowed"_s;
        // The sheet has a correct header and a valid row but the wrong sheet name, so the name
        // alone gives xlsx_products_sheet_missing.
        QTest::newRow("no sheet «Товары»")
            << writeWorkbook({Sheet{u"Лист1"_s, {headerRow(), productRow(u"A-1"_s, u"Хлеб"_s)}}})
            << u"xlsx_products_sheet_missing"_s;
        QTest::newRow("data without a header")
            << writeWorkbook({Sheet{u"Товары"_s, {productRow(u"A-1"_s, u"Хлеб"_s)}}}) << u"xlsx_header_required"_s;
        BookRow renamed = headerRow();
        // Index 5 is the sale price column; renaming only its header cell gives
        // xlsx_headers_mismatch.
        renamed[5] = u"Цена"_s;
        QTest::newRow("a header renamed")
            << writeWorkbook({Sheet{u"Товары"_s, {renamed, productRow(u"A-1"_s, u"Хлеб"_s)}}})
            << u"xlsx_headers_mismatch"_s;
        BookRow swapped = headerRow();
        // Same header names with the first two swapped, so the check is on order as well as on
        // names.
        swapped.swapItemsAt(0, 1);
        QTest::newRow("headers in another order")
            << writeWorkbook({Sheet{u"Товары"_s, {swapped, productRow(u"A-1"_s, u"Хлеб"_s)}}})
            << u"xlsx_headers_mismatch"_s;
        BookRow extra = productRow(u"A-1"_s, u"Хлеб"_s);
        // An eleventh value in a data row is refused outright and is not just dropped.
        extra.append(u"лишнее"_s);
        QTest::newRow("a value right of the columns") << goodsWorkbook({extra}) << u"xlsx_column_limit"_s;
        // 201 characters in the name column gives the same xlsx_column_limit as the extra column
        // above, so that code covers both width and length.
        QTest::newRow("a name too long") << goodsWorkbook({productRow(u"A-1"_s, QString(201, u'я'))})
                                         << u"xlsx_column_limit"_s;
        // Both a header with no rows and a sheet with no rows at all give xlsx_empty, so a missing
        // header does not give xlsx_header_required when there is no data.
        QTest::newRow("the header alone") << goodsWorkbook({}) << u"xlsx_empty"_s;
        QTest::newRow("an empty sheet") << writeWorkbook({Sheet{u"Товары"_s, {}}}) << u"xlsx_empty"_s;
        QList<BookRow> many;
        for (int i = 0; i < 1001; ++i)
            many.append(productRow(u"A-%1"_s.arg(i), u"Товар %1"_s.arg(i)));
        // With the thousand-row cap, 1001 products are refused, while limitsLetRealFilesThrough
        // reads exactly 1000.
        QTest::newRow("1001 rows") << goodsWorkbook(many) << u"xlsx_row_limit"_s;
        // Whitespace inflates a thousandfold: the reading stops long before
        // the 16 MiB the sheet holds.
        QTest::newRow("a bomb")
            << handWorkbook(headerRowXml() + kDataRow + QByteArray(16 << 20, ' ')) << u"xlsx_expanded_limit"_s;
        QList<ZipEntry> crowd;
        for (int i = 0; i < 1001; ++i)
            crowd.append({u"docProps/part%1.xml"_s.arg(i), "<x/>"});
        // 1001 extra docProps parts, each tiny, hit the same xlsx_expanded_limit as the bomb, so
        // the entry count falls under that code too.
        QTest::newRow("too many entries") << handWorkbook(headerRowXml() + kDataRow, {}, {}, crowd)
                                          << u"xlsx_expanded_limit"_s;
    }

    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, code);
        // Uses default WorkbookLimits for every row, so each expected code holds under the limits
        // a real upload gets.
        QCOMPARE(refusal(bytes), code);
    }

    // A thousand rows is the most, and what the caps let through is what a
    // real file needs; the caps count the bytes actually inflated.
    void limitsLetRealFilesThrough()
    {
        QList<BookRow> rows;
        for (int i = 0; i < 1000; ++i)
            rows.append({u"A-%1"_s.arg(i), u"Товар %1"_s.arg(i), u"Напитки / Чай"_s, u"шт."_s, 30.0, 45.5,
                         u"46070000%1"_s.arg(i, 5, 10, QChar(u'0')), QString(300, u'о'), u"чай, зелёный"_s, 12.0});
        const QByteArray book = goodsWorkbook(rows);
        // Each row carries a 300-character Cyrillic description, about 600 bytes in UTF-8, so the
        // sheet inflates to well over 600 KB across 1000 rows and still passes the default caps.
        QCOMPARE(readWorkbook(book).size(), 1000);
        WorkbookLimits tight;
        tight.maxExpandedBytes = 256 * 1024;
        // The same book under a 256 KiB cap gives xlsx_expanded_limit, which shows the cap is
        // measured against the inflated sheet, not the much smaller zip.
        QCOMPARE(refusal(book, tight), u"xlsx_expanded_limit"_s);
    }

    // What Excel stores for typed numbers, and how each is read.
    void excelNumbers_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("plain");
        // Expected text is the short decimal the double stands for: 19.989999999999998 reads back
        // as 19.99, and 25.004999999999999 below as 25.005 rather than 25.00.
        QTest::newRow("a price with binary noise") << u"19.989999999999998"_s << u"19.99"_s;
        QTest::newRow("a long code as a number") << u"4.6070000000000003E+12"_s << u"4607000000000"_s;
        QTest::newRow("a small exponent") << u"1.5E-3"_s << u"0.0015"_s;
        // An exponent form turns into full digits with no exponent: 1E+15 becomes sixteen digits
        // and 1.5E-3 becomes 0.0015.
        QTest::newRow("sixteen digits") << u"1E+15"_s << u"1000000000000000"_s;
        QTest::newRow("whole") << u"100"_s << u"100"_s;
        QTest::newRow("half a tyiyn") << u"25.004999999999999"_s << u"25.005"_s;
        QTest::newRow("negative") << u"-2.5"_s << u"-2.5"_s;
        QTest::newRow("not a number") << u"abc"_s << QString();
        // A value that overflows a double gives no text, the same as a non-number, and value_or
        // turns both into an empty string for the comparison.
        QTest::newRow("infinite") << u"1E+400"_s << QString();
    }

    void excelNumbers()
    {
        QFETCH(QString, stored);
        QFETCH(QString, plain);
        QCOMPARE(plainNumber(stored).value_or(QString()), plain);
    }

    void decimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<qint64>("scaled"); // -1: refused
        // Spaces group thousands and a comma is accepted as the decimal point: "1 234,56" at 2
        // decimals scales to 123456.
        QTest::newRow("comma and spaces") << u"1 234,56"_s << 2 << qint64(123456);
        QTest::newRow("no-break space") << u"1\u00a0000"_s << 2 << qint64(100000);
        // Rounding is half-up at the cut: 25.005 is 2500.5 hundredths and becomes 2501, while
        // 19.994 is 1999.4 and becomes 1999.
        QTest::newRow("half-up once") << u"25.005"_s << 2 << qint64(2501);
        QTest::newRow("below half") << u"19.994"_s << 2 << qint64(1999);
        QTest::newRow("thousandths") << u"1,5"_s << 3 << qint64(1500);
        // At 3 decimals 0.0005 is half a unit and rounds up to 1; at 3 decimals "1,5" gives 1500.
        QTest::newRow("half a thousandth") << u"0.0005"_s << 3 << qint64(1);
        QTest::newRow("no whole part") << u".5"_s << 2 << qint64(50);
        // 10000000000 at 2 decimals is 1e12, the largest accepted value; one hundredth more gives
        // no value, and value_or turns that into -1.
        QTest::newRow("the limit") << u"10000000000"_s << 2 << qint64(1'000'000'000'000);
        QTest::newRow("past the limit") << u"10000000000.01"_s << 2 << qint64(-1);
        // Negative input, exponents, a second point and any trailing word all give no value rather
        // than a partly parsed number.
        QTest::newRow("negative") << u"-1"_s << 2 << qint64(-1);
        QTest::newRow("an exponent") << u"1e3"_s << 2 << qint64(-1);
        QTest::newRow("two points") << u"1.2.3"_s << 2 << qint64(-1);
        QTest::newRow("a currency") << u"150 сом"_s << 2 << qint64(-1);
    }

    void decimals()
    {
        QFETCH(QString, text);
        QFETCH(int, decimals);
        QFETCH(qint64, scaled);
        QCOMPARE(scaledDecimal(text, decimals).value_or(-1), scaled);
    }

    // Every kind of cell a spreadsheet stores, read into one row's values.
    void cellsBecomeValues()
    {
        // Shared string 1 is rich text in two runs plus a phonetic run; the expected category
        // shows the runs joined, the double space collapsed and the phonetic text dropped.
        const QByteArray shared =
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<si><t>Чай зелёный</t></si>"
            "<si><r><t>Напитки </t></r><r><rPr><b/></rPr><t>/  Чай</t></r><rPh><t>ちゃ</t></rPh></si></sst>";
        // Style 1 shows a date (built-in format 14), style 2 a price.
        const QByteArray styles =
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00&quot;сом&quot;\"/></numFmts>"
            "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
        // Row number 7 must survive into ImportRow::number, and each cell tests one storage kind:
        // number, shared string, inline string, styled price, date style, error and empty styled
        // cell.
        const QByteArray row =
            "<row r=\"7\">"
            "<c r=\"A7\"><v>123456</v></c>"
            "<c r=\"B7\" t=\"s\"><v>0</v></c>"
            "<c r=\"C7\" t=\"s\"><v>1</v></c>"
            "<c r=\"D7\" t=\"inlineStr\"><is><t> кг </t></is></c>"
            "<c r=\"E7\" s=\"2\"><v>19.989999999999998</v></c>"
            "<c r=\"F7\" t=\"inlineStr\"><is><t>1 250,5</t></is></c>"
            "<c r=\"G7\"><v>4.6070000000000003E+12</v></c>"
            "<c r=\"H7\" s=\"1\"><v>45292</v></c>"
            "<c r=\"I7\" t=\"e\"><v>#N/A</v></c>"
            "<c r=\"J7\"><v>2.5</v></c>"
            "<c r=\"K7\" s=\"1\"/>"
            "</row>";
        // Positional arguments to handWorkbook are the sheet rows, then shared strings, then
        // styles.
        const QList<import::SheetRow> rows = readWorkbook(handWorkbook(headerRowXml() + row, shared, styles));
        QCOMPARE(rows.size(), 1);
        const ImportRow read = importRow(rows.first());
        QCOMPARE(read.number, 7);
        // Prices become cents and quantity thousandths: 19.989999999999998 gives 1999, "1 250,5"
        // gives 125050, and 2.5 gives 2500; the unit " кг " is trimmed and mapped to "kg".
        QCOMPARE(read.values, (QJsonObject{{u"sku"_s, u"123456"_s},
                                           {u"name"_s, u"Чай зелёный"_s},
                                           {u"category"_s, u"Напитки / Чай"_s},
                                           {u"unit"_s, u"kg"_s},
                                           {u"purchase_cents"_s, 1999},
                                           {u"sale_cents"_s, 125050},
                                           {u"barcode"_s, u"4607000000000"_s},
                                           {u"description"_s, u"01.01.2024"_s},
                                           {u"quantity_milli"_s, 2500}}));
        // The #N/A error in column I, which is the tags column, is the only remark, and the empty
        // styled K7 adds no value and no remark.
        QCOMPARE(read.problems.size(), 1);
        QCOMPARE(read.problems.first().column, u"Теги"_s);
    }

    void unreadableCellsLeaveRemarks_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("header");
        QTest::newRow("a negative price") << 4 << u"-5"_s << u"Закупочная цена"_s;
        QTest::newRow("a word for a price") << 5 << u"дорого"_s << u"Продажная цена"_s;
        QTest::newRow("an unknown unit") << 3 << u"ящик"_s << u"Единица"_s;
        QTest::newRow("six levels") << 2 << u"1/2/3/4/5/6"_s << u"Категория"_s;
        QTest::newRow("a control character, as Excel escapes it") << 1 << u"Хлеб_x0007_"_s << u"Наименование"_s;
        QTest::newRow("an invisible character") << 8 << u"чай\u200e"_s << u"Теги"_s;
    }

    void unreadableCellsLeaveRemarks()
    {
        QFETCH(int, column);
        QFETCH(QString, cell);
        QFETCH(QString, header);
        // Ten empty texts with one filled in, so the single remark expected can only come from
        // that column.
        QStringList texts(10);
        texts[column] = cell;
        const ImportRow read = importRow(readWorkbook(handWorkbook(headerRowXml() + textRowXml(2, texts))).first());
        QCOMPARE(read.problems.size(), 1);
        QCOMPARE(read.problems.first().column, header);
        // Only the column header and a non-empty message are checked, so the wording of messages
        // can change without breaking this test.
        QVERIFY(!read.problems.first().message.isEmpty());
    }

    // The template the service offers has exactly the header the reader
    // wants, codes formatted as text, and a sheet of instructions.
    void templateReadsBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Kovra-template.xlsx"_s);
        QString error;
        QVERIFY2(writeTemplate(path, &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray book = file.readAll();
        // The template alone has a header but no data, so xlsx_empty proves the header itself is
        // accepted.
        QCOMPARE(refusal(book), u"xlsx_empty"_s);
        const QList<ZipEntry> entries = zipEntries(book);
        const auto part = [&entries](const QString &name) {
            for (const ZipEntry &entry : entries) {
                if (entry.name == name)
                    return entry.content;
            }
            return QByteArray();
        };
        QVERIFY(part(u"xl/workbook.xml"_s).contains(u"Инструкция"_s.toUtf8()));
        QVERIFY(part(u"xl/styles.xml"_s).contains("formatCode=\"@\""));
        // The header and one row filled in by hand, as a person would.
        const QByteArray filled = replaceEntries(
            book, {{u"xl/worksheets/sheet1.xml"_s,
                    part(u"xl/worksheets/sheet1.xml"_s)
                        .replace("</sheetData>", textRowXml(2, {u"A-1"_s, u"Хлеб"_s}) + "</sheetData>")}});
        // cells[1] is the name column of the first data row read from the filled template.
        QCOMPARE(readWorkbook(filled).first().cells[1].text, u"Хлеб"_s);
        // Writing the template leaves no file named path plus ".part" behind.
        QVERIFY(!QFile::exists(path + u".part"_s));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(WorkbookReaderTest)
#include "tst_workbook_reader.moc"
