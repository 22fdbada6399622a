/*
 * Turns cart records, maps of JSON-like values, into the maps a cart card shows: heading, status
 * text, total, per-line titles and which actions appear. The helpers read fields defensively: a
 * non-string text is empty, a non-numeric amount is 0, and entries of lines that are not maps are
 * dropped. The wording picks workspace or public phrasing, and the seller flag separates shop
 * staff, who confirm submitted carts, from buyers, who edit, reprice and send their drafts.
 * cartCardKeys names the keys cartCard fills, and cartLineCount sums lines over carts.
 */
#include "cart_cards.h"

#include "core/amounts.h"
#include "core/units.h"

namespace kovra {

namespace {

QString textOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    // A numeric or absent value reads as an empty string rather than being converted.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A JSON number as an integer amount; an absent or non-numeric value is 0.
qint64 amountOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toLongLong();
    // Strings such as "5" and booleans are not converted and count as 0.
    default:
        return 0;
    }
}

QList<QVariantMap> linesOf(const QVariantMap &cart)
{
    QList<QVariantMap> lines;
    for (const QVariant &line : cart.value(QStringLiteral("lines")).toList()) {
        // Only map entries count as lines, so a malformed entry neither shows nor adds to
        // cartLineCount.
        if (line.typeId() == QMetaType::QVariantMap)
            lines.append(line.toMap());
    }
    return lines;
}

}

CartStatus cartStatus(const QVariantMap &cart)
{
    const QString status = textOf(cart, QStringLiteral("status"));
    if (status == QLatin1String("draft"))
        return CartStatus::Draft;
    if (status == QLatin1String("submitted"))
        return CartStatus::Submitted;
    // Any other status, including an absent or unknown one, is shown as shipped.
    return CartStatus::Shipped;
}

QString cartNumber(const QVariantMap &cart)
{
    // The first 8 characters of the id; a shorter id is shown whole, and a non-string id gives an
    // empty number.
    return textOf(cart, QStringLiteral("id")).left(8);
}

QString cartStatusText(CartStatus status, CartWording wording)
{
    const bool workspace = wording == CartWording::Workspace;
    switch (status) {
    case CartStatus::Draft:
        return workspace ? QStringLiteral("Черновик корзины") : QStringLiteral("Черновик");
    case CartStatus::Submitted:
        return workspace ? QStringLiteral("Ожидает отгрузки магазином") : QStringLiteral("Ожидает отгрузки");
    case CartStatus::Shipped:
        break;
    }
    return QStringLiteral("Отгружено");
}

QString cartLineAmount(const QVariantMap &line)
{
    const QString unit = unitLabel(textOf(line, QStringLiteral("unit")));
    QString amount = quantity(amountOf(line, QStringLiteral("quantity_milli")));
    // The unit label and its space are added only when unitLabel returns text, followed by " × "
    // and the line's sale amount.
    if (!unit.isEmpty())
        amount += QLatin1Char(' ') + unit;
    return amount + QStringLiteral(" × ") + money(amountOf(line, QStringLiteral("sale_cents")));
}

QVariantMap cartCard(const QVariantMap &cart, CartWording wording, bool seller)
{
    const CartStatus status = cartStatus(cart);
    const bool workspace = wording == CartWording::Workspace;
    // Only a buyer looking at a draft may edit, send and reprice; sending also needs at least one
    // line, and a seller sees confirm only for a submitted cart.
    const bool buyerDraft = !seller && status == CartStatus::Draft;
    const QList<QVariantMap> lines = linesOf(cart);

    QVariantList shownLines;
    for (const QVariantMap &line : lines) {
        const QString name = textOf(line, QStringLiteral("name"));
        const QString amount = cartLineAmount(line);
        // The workspace puts the amount into the title and leaves detail empty; the public page
        // keeps the bare name and shows the amount as detail.
        shownLines.append(QVariantMap{{QStringLiteral("productId"), textOf(line, QStringLiteral("product_id"))},
                                      {QStringLiteral("title"), workspace ? name + QStringLiteral(": ") + amount : name},
                                      {QStringLiteral("detail"), workspace ? QString() : amount},
                                      {QStringLiteral("editable"), buyerDraft},
                                      {QStringLiteral("line"), line}});
    }
    const QString shop = textOf(cart, QStringLiteral("shop_name"));
    return {{QStringLiteral("id"), textOf(cart, QStringLiteral("id"))},
            {QStringLiteral("cartId"), textOf(cart, QStringLiteral("id"))},
            {QStringLiteral("heading"), workspace ? shop + QStringLiteral(" · №") + cartNumber(cart) : shop},
            {QStringLiteral("status"), cartStatusText(status, wording)},
            {QStringLiteral("total"), QStringLiteral("Итого: ") + money(amountOf(cart, QStringLiteral("total_cents")))},
            {QStringLiteral("lines"), shownLines},
            {QStringLiteral("editable"), buyerDraft},
            {QStringLiteral("showsSend"), buyerDraft},
            {QStringLiteral("canSend"), buyerDraft && !lines.isEmpty()},
            {QStringLiteral("sendLabel"), workspace ? QStringLiteral("Отправить корзину в магазин")
                                                    : QStringLiteral("Отправить в магазин")},
            {QStringLiteral("showsReprice"), buyerDraft},
            {QStringLiteral("showsConfirm"), seller && status == CartStatus::Submitted},
            {QStringLiteral("cart"), cart}};
}

QStringList cartCardKeys()
{
    // Names the same 13 keys that cartCard returns, in its order.
    return {QStringLiteral("id"),        QStringLiteral("cartId"),       QStringLiteral("heading"),      QStringLiteral("status"),
            QStringLiteral("total"),     QStringLiteral("lines"),        QStringLiteral("editable"),
            QStringLiteral("showsSend"), QStringLiteral("canSend"),      QStringLiteral("sendLabel"),
            QStringLiteral("showsReprice"), QStringLiteral("showsConfirm"), QStringLiteral("cart")};
}

int cartLineCount(const QList<QVariantMap> &carts)
{
    int count = 0;
    for (const QVariantMap &cart : carts)
        count += int(linesOf(cart).size());
    return count;
}

}
