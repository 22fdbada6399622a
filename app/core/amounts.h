#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace kovra {

// Amounts live as integers in fixed smallest units: hundredths of a som
// (`_cents`), thousandths of a unit (`_milli`), hundredths of a percent
// (`_bps`). Nothing here uses floating point.

// A JSON array of objects as fresh maps the caller may change. Anything else
// is a type error (std::invalid_argument).
QList<QVariantMap> rows(const QVariant &value);

// 12345 with 2 digits -> "123.45"; 1500 with 3 digits -> "1.500".
QString decimal(qint64 amount, int digits);

// Hundredths of a som -> "1500.00 сом".
QString money(qint64 cents);

// Thousandths of a unit -> "1.5", "1", "0.1".
QString quantity(qint64 milli);

// Typed text -> hundredths (2 digits) or thousandths (3 digits). A comma is
// taken as the decimal separator. Raises OrderApiException on bad input.
qint64 parseDecimal(const QString &text, int digits);

}
