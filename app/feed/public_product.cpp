/*
 * Builds the public product dialog's state from a loosely typed product record and routes its two
 * actions. showPublicProduct pushes a stack-owned dialog and closes it on closeRequested.
 * addToCart checks canAdd, copies the action and the record, closes the dialog, then runs the
 * action in a coroutine that outlives the dialog.
 */
#include "public_product.h"

#include "core/amounts.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/units.h"

namespace kovra {

namespace {

QString textOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool isTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// As the product cards count it: the flag, or a stock of at least one thousandth.
bool inStock(const QVariantMap &product)
{
    const QVariant stock = product.value(QStringLiteral("stock_milli"));
    // For example, `in_stock` false with `stock_milli` 1 counts as in stock. A text stock never
    // does, and a missing one reads 0.
    return isTrue(product.value(QStringLiteral("in_stock")))
        || (stock.typeId() != QMetaType::QString && stock.toLongLong() >= 1);
}

// Runs the action on its own: the dialog that started it is gone by then,
// and the action lives in this frame until it ends.
QCoro::Task<void> addDetached(std::function<QCoro::Task<void>(QVariantMap)> add, QVariantMap product)
{
    // Exceptions are swallowed because nothing awaits this task.
    try {
        co_await add(std::move(product));
    } catch (...) {
        // The action reports its own failures where it runs.
    }
}

}

PublicProductDialog::PublicProductDialog(FeedContext context, OrderApi *api, QVariantMap product, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_api(api), m_product(std::move(product))
{
}

QString PublicProductDialog::title() const
{
    return textOf(m_product, QStringLiteral("name"));
}

bool PublicProductDialog::hasPhoto() const
{
    return !textOf(m_product, QStringLiteral("photo_url")).isEmpty();
}

QString PublicProductDialog::details() const
{
    QStringList lines;
    const QString description = textOf(m_product, QStringLiteral("description")).trimmed();
    if (!description.isEmpty())
        lines.append(description);
    const QVariant sale = m_product.value(QStringLiteral("sale_cents"));
    // A text or missing price reads 0 and shows "Цена не указана". For example, 12500 cents with a
    // non-empty unit label U shows money(12500) + " / " + U.
    const qint64 cents = sale.typeId() == QMetaType::QString ? 0 : sale.toLongLong();
    const QString unit = unitLabel(textOf(m_product, QStringLiteral("unit")));
    if (cents > 0)
        lines.append(unit.isEmpty() ? money(cents) : money(cents) + QStringLiteral(" / ") + unit);
    else
        lines.append(QStringLiteral("Цена не указана"));
    lines.append(inStock(m_product) ? QStringLiteral("Есть в наличии") : QStringLiteral("Нет в наличии"));
    return lines.join(QLatin1Char('\n'));
}

bool PublicProductDialog::canAdd() const
{
    // All four must hold: not the viewer's own shop, in stock, `available` strictly true, and an
    // add-to-cart action present.
    return !isTrue(m_product.value(QStringLiteral("own_object"))) && inStock(m_product)
        && isTrue(m_product.value(QStringLiteral("available"))) && bool(m_context.addToCart);
}

void PublicProductDialog::close()
{
    // A repeated close does nothing, so closeRequested fires at most once per dialog.
    if (m_done)
        return;
    m_done = true;
    Q_EMIT closeRequested();
}

void PublicProductDialog::addToCart()
{
    if (m_done || !canAdd())
        return;
    // Taken before closing: the stack deletes the dialog once it is closed.
    std::function<QCoro::Task<void>(QVariantMap)> add = m_context.addToCart;
    QVariantMap product = m_product;
    close();
    // The task is not awaited. The action and the product live in its frame, so nothing here
    // touches the dialog after close().
    addDetached(std::move(add), std::move(product));
}

void showPublicProduct(const FeedContext &context, OrderApi *api, const QVariantMap &product)
{
    // Falls back to the shared navigation when the context names none.
    Navigation *navigation = context.navigation ? context.navigation : Navigation::instance();
    auto *dialog = new PublicProductDialog(context, api, product);
    QObject::connect(dialog, &PublicProductDialog::closeRequested, navigation,
                     [navigation, dialog] { navigation->close(dialog); });
    navigation->pushOwned(dialog, Navigation::Kind::Dialog);
}

}
