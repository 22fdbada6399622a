#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace kovra {

// Where a cart card is shown: the workspace's cart section and incoming
// orders speak of "корзина" and the shop in full; the basket screen, where
// every card is a cart, says it shorter.
enum class CartWording { Workspace, Basket };

// The statuses a cart passes through; anything the service reports beyond
// "draft" and "submitted" has been shipped.
enum class CartStatus { Draft, Submitted, Shipped };

CartStatus cartStatus(const QVariantMap &cart);

// The display number: the first eight characters of the id (all of a
// shorter one).
QString cartNumber(const QVariantMap &cart);

QString cartStatusText(CartStatus status, CartWording wording);

// "2.5 кг × 120.00 сом": the quantity without superfluous zeros, the unit's
// label (nothing, and no space, for a unit without one) and the unit price.
QString cartLineAmount(const QVariantMap &line);

// Everything one card shows, computed once for both screens:
//   id and cartId (the cart's id), heading, status, total ("Итого: …"), lines (each: productId, title,
//   detail, editable, line), editable (quantities may be changed),
//   showsSend / canSend / sendLabel (the buyer's draft; sending needs lines),
//   showsReprice, showsConfirm (the seller's submitted order), cart (the record).
// The workspace writes a line in one row ("name: amount"); the basket puts
// the amount below the name.
QVariantMap cartCard(const QVariantMap &cart, CartWording wording, bool seller);

// The keys of a card, for list models of cards.
QStringList cartCardKeys();

// The total number of lines over all carts (the storefront's basket count).
int cartLineCount(const QList<QVariantMap> &carts);

}
