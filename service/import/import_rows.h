#pragma once

#include "import/workbook_reader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kovra::service::import {

// A remark on a row, as the preview shows it: the column's header (or
// "Действие" for the row as a whole) and a Russian sentence.
struct Remark
{
    QString column;
    QString message;

    QJsonObject toJson() const;
    friend bool operator==(const Remark &, const Remark &) = default;
};

// A data row of the file with its cells read as the preview's field values:
// texts trimmed, amounts in cents, quantities in thousandths, units as their
// codes. Empty cells have no value. A cell that cannot be read has no value
// either and leaves a remark.
struct ImportRow
{
    int number = 0;
    QJsonObject values;
    QList<Remark> problems;

    QJsonObject toJson() const;
    static ImportRow fromJson(const QJsonObject &stored);
};

ImportRow importRow(const SheetRow &row);

// A decimal number written by a person or a spreadsheet ("1 234,5", "19.99")
// scaled by 10^decimals and rounded half-up once; nothing for anything else,
// for negative numbers and for amounts past the catalogue's limit.
std::optional<qint64> scaledDecimal(const QString &text, int decimals);

// "шт.", "кг", "м", "л" (or the codes themselves) as the unit's code.
std::optional<QString> unitCode(const QString &label);
// A unit's code as the template writes it.
QString unitLabel(const QString &code);

// The path of a category as written: its levels trimmed and joined by " / ".
QStringList categoryLevels(const QString &path);

inline const QString kActionColumn = QStringLiteral("Действие");

} // namespace kovra::service::import
