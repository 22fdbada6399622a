#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace kovra::servicetest {

// A cell formula, for workbooks that must be refused.
struct Formula
{
    QString text;
};

// A cell of a workbook the tests write: nothing, text, a number or a formula.
using CellValue = std::variant<std::monostate, QString, double, Formula>;
using BookRow = QList<CellValue>;

struct Sheet
{
    QString name;
    QList<BookRow> rows;
};

// The template's headers, as a person sees them in the downloaded file.
QStringList templateHeaders();
BookRow headerRow();

// A workbook written by libxlsxwriter, the way a spreadsheet program saves one.
QByteArray writeWorkbook(const QList<Sheet> &sheets);
// The common case: the sheet «Товары» with the template's header and `rows`.
QByteArray goodsWorkbook(const QList<BookRow> &rows);

struct ZipEntry
{
    QString name;
    QByteArray content;
    bool encrypted = false;
};

// A zip archive written by libzip, entries deflated in the order given.
QByteArray zipArchive(const QList<ZipEntry> &entries);
// The entries of an archive, in its order.
QList<ZipEntry> zipEntries(const QByteArray &archive);
// The archive with these entries put in place of the ones of the same name
// (or added).
QByteArray replaceEntries(const QByteArray &archive, const QList<ZipEntry> &entries);

// A workbook made by hand, part by part, for what a spreadsheet program would
// not write: «Товары» holds `sheetData` (the rows' XML inside <sheetData>),
// optionally with shared strings and styles; `extra` entries are added or
// take the place of the generated ones.
QByteArray handWorkbook(const QByteArray &sheetData, const QByteArray &sharedStrings = {},
                        const QByteArray &styles = {}, const QList<ZipEntry> &extra = {});
// The template's header as the XML of row 1, in inline strings.
QByteArray headerRowXml();
// One row of inline-string cells from column A.
QByteArray textRowXml(int row, const QStringList &texts);

} // namespace kovra::servicetest
