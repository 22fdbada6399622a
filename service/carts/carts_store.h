#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kovra::service {

class Database;

// Carts are a buyer's orders to one shop. A cart is a "draft" while the buyer
// fills it, "submitted" once sent to the shop, and "shipped" when the shop's
// staff confirmed the shipment, which is the only moment the shop's stock
// changes. A buyer keeps at most one draft per shop.
namespace carts {

inline constexpr int kMaxLines = 200;

inline const QString kDraft = QStringLiteral("draft");
inline const QString kSubmitted = QStringLiteral("submitted");
inline const QString kShipped = QStringLiteral("shipped");

} // namespace carts

// Reads and writes carts. Every method that changes something expects to run
// inside a transaction the caller holds, so that a refusal thrown half way
// (ApiError) leaves nothing half written. Refusals:
//   404 "not_found"        the cart does not exist or is not the caller's
//                          (the two look the same, so ids cannot be probed)
//   404 "shop_not_found"   no such object, or it is not a shop
//   409 "shop_unavailable" the shop is switched off for orders
//   403 "forbidden"        ordering from an object the buyer is a member of
//   404 "product_not_found", 409 "product_inactive" (inactive or unpriced)
//   400 "whole_pieces_required", 400 "invalid_number" (a total past the limit)
//   409 "cart_locked"      the cart is no longer a draft (or already shipped)
//   409 "empty_cart", 409 "cart_price_changed", 409 "insufficient_stock"
class CartsStore
{
public:
    explicit CartsStore(Database &db) : m_db(db) {}

    // The buyer's carts, newest first.
    QJsonArray buyerCarts(const QString &buyerId);

    // The buyer's draft for the shop; a new one only when there is none.
    // `buyerObjectId` is the buyer's own object the order is for; the caller
    // has checked the buyer may act for it.
    QJsonObject openDraft(const QString &buyerId, const QString &shopId, const std::optional<QString> &buyerObjectId,
                          qint64 at);

    // Sets the quantity of one product in a draft: a new line takes the
    // product's current price, a changed line keeps the price it has; zero
    // removes the line (also of a product no longer on sale).
    void setLine(const QString &buyerId, const QString &cartId, const QString &productId, qint64 quantityMilli,
                 qint64 at);

    // Sends a draft to its shop once every line still carries the product's
    // current price.
    void submit(const QString &buyerId, const QString &cartId, qint64 at);

    // Takes the shop's current prices over into every line of a draft.
    void reprice(const QString &buyerId, const QString &cartId, qint64 at);

    // Carts sent to the shop: waiting ones first, then shipped ones, newest
    // first within each.
    QJsonArray incomingOrders(const QString &shopId);

    // Ships a submitted cart: moves the shop's stock once through a confirmed
    // shipment in its history and marks the cart shipped. Of two
    // confirmations the second finds the cart shipped (409 "cart_locked").
    // The caller has checked the confirming account may sell in the shop.
    void confirm(const QString &shopId, const QString &cartId, const QString &confirmedBy, qint64 at);

    QJsonObject cartRecord(const QString &cartId);

    // The account's role text in an object, or nothing for a non-member.
    std::optional<QString> roleIn(const QString &objectId, const QString &accountId);

private:
    struct OwnCart
    {
        QString shopId;
        QString status;
    };

    OwnCart ownCart(const QString &buyerId, const QString &cartId);
    OwnCart ownDraft(const QString &buyerId, const QString &cartId);
    void requireOpenShop(const QString &shopId, const QString &buyerId);
    void requireSaneTotal(const QString &cartId);

    Database &m_db;
};

} // namespace kovra::service
