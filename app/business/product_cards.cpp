/*
 * Pure static rules over product maps and grid sizes, exposed to QML as a singleton; nothing is
 * stored between calls.
 */
#include "product_cards.h"

#include "core/amounts.h"
#include "core/units.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace kovra {

int ProductCards::columns(qreal width)
{
    // Example: a width of 700 gives floor(3.89) = 3 columns; 300 gives 1, raised to 2; 1200 gives
    // 6, lowered to 5.
    return std::clamp(int(std::floor(width / 180.0)), 2, 5);
}

qreal ProductCards::cellHeight(qreal width, int columns, qreal textScale)
{
    // Columns are 8 apart, so the square cell is the width left after the gaps, divided evenly.
    // Example: width 560 with 3 columns gives (560 - 16) / 3 ≈ 181.3, and a height of 181.3 + 8 +
    // 41 + 44 ≈ 274.3 at text scale 1.
    const qreal cell = (width - (columns - 1) * 8.0) / columns;
    return cell + 8 + 41 * textScale + 44;
}

bool ProductCards::stocked(const QVariantMap &product)
{
    const QVariant inStock = product.value(QStringLiteral("in_stock"));
    if (inStock.typeId() == QMetaType::Bool && inStock.toBool())
        return true;
    // Without an explicit true in_stock, a stock_milli of 1 or more still counts as stocked; an
    // absent one counts as 0.
    return product.value(QStringLiteral("stock_milli")).toLongLong() >= 1;
}

bool ProductCards::priced(const QVariantMap &product)
{
    return product.value(QStringLiteral("sale_cents")).toLongLong() > 0;
}

bool ProductCards::hasPhoto(const QVariantMap &product)
{
    return !product.value(QStringLiteral("photo_url")).toString().isEmpty();
}

bool ProductCards::inCatalogue(const QVariantMap &product)
{
    const QVariant listed = product.value(QStringLiteral("listed"));
    const QVariant active = product.value(QStringLiteral("active"));
    const bool isListed = listed.typeId() == QMetaType::Bool && listed.toBool();
    // Only an explicit false withdraws a product; an absent active flag does not.
    const bool withdrawn = active.typeId() == QMetaType::Bool && !active.toBool();
    return isListed && !withdrawn;
}

QString ProductCards::catalogueStatus(const QVariantMap &product)
{
    if (inCatalogue(product))
        return QStringLiteral("В каталоге");
    const QVariant active = product.value(QStringLiteral("active"));
    if (active.typeId() == QMetaType::Bool && !active.toBool())
        return QStringLiteral("Скрыт: товар неактивен");
    return QStringLiteral("Скрыт");
}

QString ProductCards::priceText(const QVariantMap &product)
{
    return priced(product) ? money(product.value(QStringLiteral("sale_cents")).toLongLong())
                           : QStringLiteral("Цена не указана");
}

QString ProductCards::stockText(const QVariantMap &product, bool ownerMode)
{
    const QString unit = unitLabel(product.value(QStringLiteral("unit")).toString());
    // The exact quantity needs both ownerMode and a stock_milli key; otherwise only the in-stock
    // wording is given.
    if (ownerMode && product.contains(QStringLiteral("stock_milli")))
        return quantity(product.value(QStringLiteral("stock_milli")).toLongLong()) + QLatin1Char(' ') + unit;
    QString line = stocked(product) ? QStringLiteral("В наличии") : QStringLiteral("Нет в наличии");
    if (!unit.isEmpty())
        line += QStringLiteral(" · ") + unit;
    return line;
}

QString ProductCards::initial(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    // If no boundary is found, the whole trimmed name is taken.
    return trimmed.left(end > 0 ? end : trimmed.size()).toUpper();
}

}
