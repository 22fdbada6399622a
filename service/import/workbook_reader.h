#pragma once

#include "http/error_codes.h"
#include "import/import_columns.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <exception>

namespace kovra::service::import {

// A workbook the import does not read, and why (one of the xlsx_* codes).
class WorkbookRefused : public std::exception
{
public:
    explicit WorkbookRefused(ErrorCode code) : m_code(code) {}
    ErrorCode code() const noexcept { return m_code; }
    const char *what() const noexcept override { return "workbook refused"; }

private:
    ErrorCode m_code;
};

// One cell as the sheet holds it.
struct Cell
{
    enum class Kind { Empty, Text, Number, Date, Bool, Error };
    Kind kind = Kind::Empty;
    // Text: as typed. Number: plain decimal digits without the binary noise
    // of a double ("19.99", "4607000000000", never an exponent). Date:
    // "дд.мм.гггг". Bool: "ИСТИНА" or "ЛОЖЬ". Error: the error's text ("#N/A").
    QString text;
};

// A filled row of the goods sheet below the header, by the template's columns.
struct SheetRow
{
    int number = 0; // the row's number in the sheet, from 1
    std::array<Cell, kColumnCount> cells;
};

// Caps on what a workbook may cost to read. Parts are counted while they are
// inflated, never by the sizes the archive claims for them.
struct WorkbookLimits
{
    qint64 maxExpandedBytes = 48LL << 20; // all parts read, inflated
    qint64 maxRatio = 100;                // an entry's inflated bytes per compressed byte...
    qint64 ratioFloor = 1LL << 20;        // ...once it has passed this many bytes
    int maxEntries = 1000;                // entries in the archive
    int maxRows = 1000;                   // filled rows below the header
};

// Reads the goods sheet of an .xlsx workbook held in memory: the sheet
// «Товары», its header row (which must be the template's) and every filled
// row below it. Throws WorkbookRefused:
// - xlsx_required: not a zip archive (an .xls, a CSV, an encrypted workbook) or
//   an archive with encrypted entries;
// - xlsx_invalid: a zip archive that is no readable workbook;
// - xlsx_expanded_limit: too many entries, or parts that inflate past the caps;
// - xlsx_unsafe: macros, embedded objects, ActiveX, a DOCTYPE or entities;
// - xlsx_external_links: links to other workbooks or external data;
// - xlsx_formulas_not_allowed: any cell with a formula;
// - xlsx_products_sheet_missing, xlsx_header_required, xlsx_headers_mismatch;
// - xlsx_column_limit: a value right of the template's columns or longer than
//   its column allows;
// - xlsx_empty: no filled row below the header; xlsx_row_limit: more than
//   maxRows of them.
QList<SheetRow> readWorkbook(const QByteArray &bytes, const WorkbookLimits &limits = {});

// The decimal text of a number as a spreadsheet stores it, without the noise
// of its binary form: parsed as a double and written with the 15 significant
// digits a double holds exactly ("19.989999999999998" → "19.99",
// "4.6070000000000003E+12" → "4607000000000"). Nothing for text that is no
// finite number.
std::optional<QString> plainNumber(QStringView stored);

} // namespace kovra::service::import
