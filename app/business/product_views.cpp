/*
 * Builds the read-only texts of the product sheet and the product code dialog from one product
 * map. Each dialog's choose or close ends it once by emitting finished.
 */
#include "product_views.h"

#include "catalogue_forms.h"
#include "product_cards.h"
#include "object_labels.h"

#include "core/amounts.h"
#include "core/order_api.h"

namespace kovra {

namespace {

// A value stored as text counts as 0, as does an absent key.
qint64 amount(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::QString ? 0 : value.toLongLong();
}

QString stockLine(const QVariantMap &product)
{
    return QStringLiteral("Остаток: ") + quantity(amount(product, QStringLiteral("stock_milli"))) + QLatin1Char(' ')
        + unitLabel(text(product, QStringLiteral("unit")));
}

}

ProductSheet::ProductSheet(QVariantMap product, bool canEdit, bool canSell, QObject *parent)
    : ProductSheet(std::move(product), canEdit, canSell, nullptr, parent)
{
}

ProductSheet::ProductSheet(QVariantMap product, bool canEdit, bool canSell, OrderApi *api, QObject *parent)
    : QObject(parent), m_product(std::move(product)), m_canEdit(canEdit), m_canSell(canSell), m_api(api)
{
}

bool ProductSheet::hasPhoto() const
{
    return ProductCards::hasPhoto(m_product);
}

QString ProductSheet::title() const
{
    return text(m_product, QStringLiteral("name"));
}

QString ProductSheet::description() const
{
    return text(m_product, QStringLiteral("description"));
}

QStringList ProductSheet::lines() const
{
    QStringList lines;
    const QString sku = text(m_product, QStringLiteral("sku"));
    if (!sku.isEmpty())
        lines << QStringLiteral("Артикул: ") + sku;
    lines << stockLine(m_product);
    const qint64 sale = amount(m_product, QStringLiteral("sale_cents"));
    // A sale price below 1 cent shows the "not set" line instead of a zero amount.
    lines << (sale < 1 ? QStringLiteral("Продажная цена не указана") : QStringLiteral("Продажная: ") + money(sale));
    // The purchase line appears whenever the map carries purchase_cents at all, even if its value
    // is 0.
    if (m_product.contains(QStringLiteral("purchase_cents")))
        lines << QStringLiteral("Закупочная: ") + money(amount(m_product, QStringLiteral("purchase_cents")));
    // Only a JSON true for listed reads "В каталоге"; unlike the card status, the active flag is
    // not looked at here.
    lines << (exactlyTrue(m_product.value(QStringLiteral("listed"))) ? QStringLiteral("В каталоге") : QStringLiteral("Скрыт"));
    return lines;
}

void ProductSheet::choose(const QString &action)
{
    if (m_done)
        return;
    // Later calls are ignored, so chosen keeps the first action and finished is emitted only once.
    m_done = true;
    m_chosen = action;
    Q_EMIT finished();
}

ProductCodeDialog::ProductCodeDialog(QVariantMap product, QObject *parent)
    : QObject(parent), m_product(std::move(product))
{
}

QString ProductCodeDialog::title() const
{
    return text(m_product, QStringLiteral("name"));
}

QStringList ProductCodeDialog::lines() const
{
    QStringList lines{stockLine(m_product),
                      QStringLiteral("Отпускная: ") + money(amount(m_product, QStringLiteral("sale_cents")))};
    if (m_product.contains(QStringLiteral("purchase_cents")))
        lines << QStringLiteral("Закупочная: ") + money(amount(m_product, QStringLiteral("purchase_cents")));
    return lines;
}

QStringList ProductCodeDialog::codes() const
{
    QStringList codes;
    // Each code becomes text through toString. A codes value that is not a list gives no codes and
    // an empty qrText.
    for (const QVariant &code : m_product.value(QStringLiteral("codes")).toList())
        codes.append(code.toString());
    return codes;
}

void ProductCodeDialog::close()
{
    if (m_done)
        return;
    // Guarded like choose: finished is emitted at most once.
    m_done = true;
    Q_EMIT finished();
}

}
