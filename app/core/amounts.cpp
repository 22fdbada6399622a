/*
 * Formats and parses fixed-point amounts held as integers in hundredths (2 digits) or thousandths
 * (any other digit count), and unpacks lists of records. decimal() is the shared formatter behind
 * money() and quantity(). parseDecimal() goes the other way: it checks typed text against a
 * regular expression and rejects values above a fixed ceiling. Failures are exceptions:
 * std::invalid_argument from rows() and OrderApiException from parseDecimal().
 */
#include "amounts.h"

#include "order_api_exception.h"

#include <QRegularExpression>

#include <stdexcept>

namespace kovra {

namespace {

// Upper bound, in smallest units, for what parseDecimal accepts; a value equal to it still passes.
constexpr qint64 kLargest = 10'000'000'000;

qint64 divisorFor(int digits)
{
    // Only 2 selects hundredths; every other value, not just 3, falls back to thousandths.
    return digits == 2 ? 100 : 1000;
}

}

QList<QVariantMap> rows(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        throw std::invalid_argument("expected a list of records");
    const QVariantList list = value.toList();
    QList<QVariantMap> result;
    result.reserve(list.size());
    for (const QVariant &element : list) {
        if (element.typeId() != QMetaType::QVariantMap)
            throw std::invalid_argument("expected a record in the list");
        result.append(element.toMap());
    }
    return result;
}

QString decimal(qint64 amount, int digits)
{
    const qint64 divisor = divisorFor(digits);
    const int width = digits == 2 ? 2 : 3;
    const qint64 whole = amount / divisor;
    qint64 fraction = amount % divisor;
    if (fraction < 0)
        fraction += divisor;
    return QString::number(whole) + QLatin1Char('.')
        + QStringLiteral("%1").arg(fraction, width, 10, QLatin1Char('0'));
}

QString money(qint64 cents)
{
    return decimal(cents, 2) + QStringLiteral(" сом");
}

QString quantity(qint64 milli)
{
    // The match has to reach the end of the text, so 10000 gives "10.000", loses ".000" and
    // becomes "10", keeping the zero before the dot.
    static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
    QString text = decimal(milli, 3);
    const auto match = trailing.match(text);
    if (match.hasMatch())
        text.remove(match.capturedStart(), match.capturedLength());
    return text;
}

qint64 parseDecimal(const QString &text, int digits)
{
    const int width = digits == 2 ? 2 : 3;
    const QString normalised = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    const QRegularExpression grammar(QStringLiteral("^([0-9]+)(?:\\.([0-9]{1,%1}))?$").arg(width));
    const auto match = grammar.match(normalised);
    if (!match.hasMatch()) {
        throw OrderApiException(QStringLiteral("Введите неотрицательное число, до %1 знаков после запятой.")
                                    .arg(width));
    }
    // Leading zeros are harmless; the digits beyond the limit only make the
    // number too large, which is decided without overflowing.
    QString whole = match.captured(1);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // Pads the fraction on the right: "1,5" with 2 digits becomes "1.5", fraction "50", amount 1 *
    // 100 + 50 = 150.
    const QString fraction = match.captured(2).leftJustified(width, QLatin1Char('0'));
    // A whole part of at most 12 digits times 1000 still fits in qint64, so this check comes
    // before the multiplication.
    if (whole.size() > 12)
        throw OrderApiException(QStringLiteral("Слишком большое значение."));
    const qint64 amount = whole.toLongLong() * divisorFor(digits) + fraction.toLongLong();
    if (amount > kLargest)
        throw OrderApiException(QStringLiteral("Слишком большое значение."));
    return amount;
}

}
