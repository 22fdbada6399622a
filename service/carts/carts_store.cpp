/*
 * Keeps buyers' carts and turns a confirmed one into a stock shipment. A cart moves from draft to
 * submitted to shipped. openDraft reuses or creates the single draft per buyer and shop, setLine
 * and reprice change its lines, submit sends it once every line holds the product's current price,
 * and confirm claims it for the shop and books its lines as a confirmed shipment. Each step
 * re-checks ownership through ownCart or ownDraft and the shop through requireOpenShop. Status
 * changes use conditional UPDATEs, whose affected-row count tells whether this call won.
 * cartRecord builds the JSON every reply returns.
 */
#include "carts/carts_store.h"

#include "auth/accounts.h"
#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "http/api_error.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

QJsonArray CartsStore::buyerCarts(const QString &buyerId)
{
    // All ids are read out first and the records built afterwards, so the queries inside
    // cartRecord never interleave with this one.
    QSqlQuery rows = m_db.run(u"SELECT id FROM carts WHERE buyer_id = ? ORDER BY seq DESC"_s, {buyerId});
    QStringList ids;
    while (rows.next())
        ids.append(rows.value(0).toString());
    QJsonArray list;
    for (const QString &id : ids)
        list.append(cartRecord(id));
    return list;
}

QJsonObject CartsStore::openDraft(const QString &buyerId, const QString &shopId,
                                  const std::optional<QString> &buyerObjectId, qint64 at)
{
    // Checked even when a draft already exists, so a closed shop, or one the buyer has joined as
    // staff, refuses to hand the draft back.
    requireOpenShop(shopId, buyerId);
    const QVariant existing = m_db.scalar(u"SELECT id FROM carts WHERE buyer_id = ? AND shop_id = ? AND status = ?"_s,
                                          {buyerId, shopId, carts::kDraft});
    // An existing draft is returned as it is; this request's buyer object is not applied to it.
    if (existing.isValid())
        return cartRecord(existing.toString());
    const QString id = newId();
    m_db.run(u"INSERT INTO carts (id, buyer_id, buyer_object_id, shop_id, status, created_at, updated_at)"
             " VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
             {id, buyerId, buyerObjectId ? QVariant(*buyerObjectId) : QVariant(), shopId, carts::kDraft, at, at});
    return cartRecord(id);
}

void CartsStore::setLine(const QString &buyerId, const QString &cartId, const QString &productId,
                         qint64 quantityMilli, qint64 at)
{
    const OwnCart cart = ownDraft(buyerId, cartId);
    if (quantityMilli == 0) {
        // Removing is always allowed, so a line of a product that went off
        // sale can be taken out of the cart.
        m_db.run(u"DELETE FROM cart_lines WHERE cart_id = ? AND product_id = ?"_s, {cartId, productId});
        m_db.run(u"UPDATE carts SET updated_at = ? WHERE id = ?"_s, {at, cartId});
        return;
    }
    // The shop is checked only after the removal branch, so lines can still be removed from a cart
    // whose shop was switched off.
    requireOpenShop(cart.shopId, buyerId);
    QSqlQuery product = m_db.run(u"SELECT unit, sale_cents, active, listed FROM products WHERE id = ? AND object_id = ?"_s,
                                 {productId, cart.shopId});
    // A product the shop does not show is as unknown to a buyer as one of
    // another shop.
    if (!product.next() || !product.value(3).toBool())
        fail(404, Errors::productNotFound);
    // Unlisted products were already answered with 404 above. Here a listed product that is
    // inactive, or has no positive price, is refused with 409.
    if (!product.value(2).toBool() || product.value(1).toLongLong() <= 0)
        fail(409, Errors::productInactive);
    // Piece goods need a multiple of 1000: 2000 (two pieces) passes, 2500 fails.
    if (product.value(0).toString() == "pcs"_L1 && quantityMilli % 1000 != 0)
        fail(400, Errors::wholePiecesRequired);
    const qint64 price = product.value(1).toLongLong();

    // An existing line changes only its quantity and keeps its stored price; the current price is
    // used only when a new line is inserted below.
    QSqlQuery changed = m_db.run(u"UPDATE cart_lines SET quantity_milli = ? WHERE cart_id = ? AND product_id = ?"_s,
                                 {quantityMilli, cartId, productId});
    if (changed.numRowsAffected() == 0) {
        // The limit applies only when a line would be added, so a line of a cart that already has
        // 200 lines can still be changed.
        const qint64 lines = m_db.scalar(u"SELECT COUNT(*) FROM cart_lines WHERE cart_id = ?"_s, {cartId}).toLongLong();
        if (lines >= carts::kMaxLines)
            fail(400, Errors::invalidRequest);
        m_db.run(u"INSERT INTO cart_lines (cart_id, product_id, quantity_milli, sale_cents) VALUES (?, ?, ?, ?)"_s,
                 {cartId, productId, quantityMilli, price});
    }
    // Runs after the write, so the new quantity counts. A total past kMaxAmount throws, and the
    // caller's transaction drops the write.
    requireSaneTotal(cartId);
    m_db.run(u"UPDATE carts SET updated_at = ? WHERE id = ?"_s, {at, cartId});
}

void CartsStore::submit(const QString &buyerId, const QString &cartId, qint64 at)
{
    const OwnCart cart = ownDraft(buyerId, cartId);
    requireOpenShop(cart.shopId, buyerId);
    QSqlQuery lines = m_db.run(u"SELECT l.sale_cents, p.sale_cents, p.active, p.listed FROM cart_lines l"
                               " JOIN products p ON p.id = l.product_id WHERE l.cart_id = ? ORDER BY l.seq"_s,
                               {cartId});
    bool any = false;
    bool priceChanged = false;
    while (lines.next()) {
        any = true;
        const qint64 current = lines.value(1).toLongLong();
        // One line whose product became inactive, unlisted or unpriced blocks the whole submit;
        // the buyer can take it out with quantity zero.
        if (!lines.value(2).toBool() || !lines.value(3).toBool() || current <= 0)
            fail(409, Errors::productInactive);
        // Price differences are only noted here, so an unavailable product is reported before a
        // changed price, whatever the line order.
        priceChanged |= lines.value(0).toLongLong() != current;
    }
    if (!any)
        fail(409, Errors::emptyCart);
    if (priceChanged)
        fail(409, Errors::cartPriceChanged);
    // The status condition makes the claim atomic: if another request already moved the draft, no
    // row changes and the call refuses with cart_locked.
    QSqlQuery claimed = m_db.run(u"UPDATE carts SET status = ?, submitted_at = ?, updated_at = ? WHERE id = ? AND status = ?"_s,
                                 {carts::kSubmitted, at, at, cartId, carts::kDraft});
    if (claimed.numRowsAffected() != 1)
        fail(409, Errors::cartLocked);
}

void CartsStore::reprice(const QString &buyerId, const QString &cartId, qint64 at)
{
    // Called only for its ownership and draft checks; the returned cart is not needed.
    ownDraft(buyerId, cartId);
    // Each line takes its product's current sale_cents; submit checks separately whether the
    // product is still on sale.
    m_db.run(u"UPDATE cart_lines SET sale_cents = (SELECT p.sale_cents FROM products p WHERE p.id = cart_lines.product_id)"
             " WHERE cart_id = ?"_s,
             {cartId});
    // New prices can push the total past the limit, so the total is checked again.
    requireSaneTotal(cartId);
    m_db.run(u"UPDATE carts SET updated_at = ? WHERE id = ?"_s, {at, cartId});
}

QJsonArray CartsStore::incomingOrders(const QString &shopId)
{
    // Drafts are left out, so the shop never sees carts not yet sent; submitted carts sort before
    // shipped ones.
    QSqlQuery rows = m_db.run(u"SELECT id FROM carts WHERE shop_id = ? AND status IN (?, ?)"
                              " ORDER BY CASE status WHEN ? THEN 0 ELSE 1 END, submitted_at DESC, seq DESC"_s,
                              {shopId, carts::kSubmitted, carts::kShipped, carts::kSubmitted});
    QStringList ids;
    while (rows.next())
        ids.append(rows.value(0).toString());
    QJsonArray list;
    for (const QString &id : ids)
        list.append(cartRecord(id));
    return list;
}

void CartsStore::confirm(const QString &shopId, const QString &cartId, const QString &confirmedBy, qint64 at)
{
    // A draft is the buyer's business until it is sent: the shop does not
    // learn it exists.
    const QVariant status = m_db.scalar(u"SELECT status FROM carts WHERE id = ? AND shop_id = ? AND status <> ?"_s,
                                        {cartId, shopId, carts::kDraft});
    // A draft, a cart of another shop and an unknown id all answer 404 alike.
    if (!status.isValid())
        fail(404, Errors::notFound);
    // Claimed first, in the same transaction as the stock: of two
    // confirmations only one finds the cart still submitted.
    QSqlQuery claimed = m_db.run(u"UPDATE carts SET status = ?, shipped_at = ?, updated_at = ? WHERE id = ? AND status = ?"_s,
                                 {carts::kShipped, at, at, cartId, carts::kSubmitted});
    if (claimed.numRowsAffected() != 1)
        fail(409, Errors::cartLocked);

    QList<OperationLine> lines;
    // Lines are copied with the prices the buyer submitted, not the products' current prices.
    QSqlQuery rows = m_db.run(u"SELECT product_id, quantity_milli, sale_cents FROM cart_lines WHERE cart_id = ? ORDER BY seq"_s,
                              {cartId});
    while (rows.next())
        lines.append({rows.value(0).toString(), rows.value(1).toLongLong(), rows.value(2).toLongLong()});
    // The note ends with the first eight characters of the cart id.
    const QString note = u"Заказ покупателя №"_s + cartId.left(8);
    const QString operationId = insertOperation(m_db, shopId, u"shipment"_s, note, confirmedBy, lines, at);
    // Throws 409 "insufficient_stock" when a line is short; the caller's
    // transaction then takes the cart's claim back as well.
    if (!confirmOperation(m_db, operationId, at))
        fail(409, Errors::cartLocked);
    // Linked last, after the stock moved, so a refusal anywhere above leaves the cart unlinked
    // along with its undone claim.
    m_db.run(u"UPDATE carts SET operation_id = ? WHERE id = ?"_s, {operationId, cartId});
}

QJsonObject CartsStore::cartRecord(const QString &cartId)
{
    QSqlQuery row = m_db.run(u"SELECT c.id, c.shop_id, o.name, c.status FROM carts c JOIN objects o ON o.id = c.shop_id"
                             " WHERE c.id = ?"_s,
                             {cartId});
    // A cart whose shop row is missing fails the join and also answers 404.
    if (!row.next())
        fail(404, Errors::notFound);
    QJsonArray lines;
    qint64 total = 0;
    QSqlQuery lineRows = m_db.run(u"SELECT l.product_id, p.name, l.quantity_milli, p.unit, l.sale_cents FROM cart_lines l"
                                  " JOIN products p ON p.id = l.product_id WHERE l.cart_id = ? ORDER BY l.seq"_s,
                                  {cartId});
    while (lineRows.next()) {
        const qint64 quantity = lineRows.value(2).toLongLong();
        const qint64 price = lineRows.value(4).toLongLong();
        // The total uses each line's stored price, not the product's current one.
        total += lineAmount(quantity, price);
        lines.append(QJsonObject{{u"product_id"_s, lineRows.value(0).toString()},
                                 {u"name"_s, lineRows.value(1).toString()},
                                 {u"quantity_milli"_s, quantity},
                                 {u"unit"_s, lineRows.value(3).toString()},
                                 {u"sale_cents"_s, price}});
    }
    return QJsonObject{{u"id"_s, row.value(0).toString()},
                       {u"shop_id"_s, row.value(1).toString()},
                       {u"shop_name"_s, row.value(2).toString()},
                       {u"status"_s, row.value(3).toString()},
                       {u"lines"_s, lines},
                       {u"total_cents"_s, total}};
}

std::optional<QString> CartsStore::roleIn(const QString &objectId, const QString &accountId)
{
    // Returns the raw role text; buyerObject converts it with roleFromText, and requireOpenShop
    // needs only whether a row exists.
    const QVariant role = m_db.scalar(u"SELECT role FROM members WHERE object_id = ? AND account_id = ?"_s,
                                      {objectId, accountId});
    if (!role.isValid())
        return std::nullopt;
    return role.toString();
}

CartsStore::OwnCart CartsStore::ownCart(const QString &buyerId, const QString &cartId)
{
    // Filtering on buyer_id makes another buyer's cart look the same as one that does not exist.
    QSqlQuery row = m_db.run(u"SELECT shop_id, status FROM carts WHERE id = ? AND buyer_id = ?"_s, {cartId, buyerId});
    if (!row.next())
        fail(404, Errors::notFound);
    return {row.value(0).toString(), row.value(1).toString()};
}

CartsStore::OwnCart CartsStore::ownDraft(const QString &buyerId, const QString &cartId)
{
    OwnCart cart = ownCart(buyerId, cartId);
    // Submitted and shipped carts alike are refused here as locked.
    if (cart.status != carts::kDraft)
        fail(409, Errors::cartLocked);
    return cart;
}

void CartsStore::requireOpenShop(const QString &shopId, const QString &buyerId)
{
    QSqlQuery shop = m_db.run(u"SELECT kind, available FROM objects WHERE id = ?"_s, {shopId});
    // An object of any other kind answers shop_not_found, the same as no object at all.
    if (!shop.next() || shop.value(0).toString() != "shop"_L1)
        fail(404, Errors::shopNotFound);
    // Staff do not order from their own shop: its stock moves through
    // shipments, not through carts.
    if (roleIn(shopId, buyerId))
        fail(403, Errors::forbidden);
    // Checked after the staff test, so a member gets forbidden even when the shop is switched off.
    if (!shop.value(1).toBool())
        fail(409, Errors::shopUnavailable);
}

void CartsStore::requireSaneTotal(const QString &cartId)
{
    // The sum is taken in 128 bits: a quantity and a price each within the
    // catalogue's limits may still multiply past 64 bits.
    __int128 total = 0;
    QSqlQuery rows = m_db.run(u"SELECT quantity_milli, sale_cents FROM cart_lines WHERE cart_id = ?"_s, {cartId});
    while (rows.next())
        total += (__int128(rows.value(0).toLongLong()) * rows.value(1).toLongLong() + 500) / 1000;
    // The comparison stays in 128 bits, so a sum too large for 64 bits cannot wrap to a small
    // value and pass.
    if (total > kMaxAmount)
        fail(400, Errors::invalidNumber);
}

} // namespace kovra::service
