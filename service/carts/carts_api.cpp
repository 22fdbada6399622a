/*
 * Exposes carts over HTTP. addRoutes binds each method and path to a handler and to a permission:
 * SignedIn for a buyer's own carts, Sell for a shop's orders. Each writing handler validates its
 * body first, then opens a Transaction, lets CartsStore apply the change and commits. A refusal
 * thrown by the store therefore skips the commit and leaves nothing half written, as CartsStore
 * expects. Replies carry the cart's full record as cartRecord builds it.
 */
#include "carts/carts_api.h"

#include "auth/roles.h"
#include "carts/carts_store.h"
#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "http/json_fields.h"
#include "service_context.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// The new total of a product in thousandths of its unit: a whole number from
// zero (which removes the line) up to the catalogue's limit.
qint64 quantityMilli(const QJsonObject &body)
{
    const QJsonValue value = body.value("quantity_milli"_L1);
    // Only a JSON number is accepted; a numeric string such as "1500" fails as invalidNumber.
    if (!value.isDouble())
        fail(400, Errors::invalidNumber);
    const double number = value.toDouble();
    // The negated range test also rejects NaN, and the round trip through qint64 rejects
    // fractions. So 1500 passes, 1500.5 fails, and 0 passes as a removal.
    if (!(number >= 0 && number <= double(kMaxAmount)) || number != double(qint64(number)))
        fail(400, Errors::invalidNumber);
    return qint64(number);
}

// The buyer's own object an order is made for; only an object where the
// buyer edits the catalogue qualifies. Not being a member answers the same
// as lacking the right, so other objects cannot be probed through carts.
std::optional<QString> buyerObject(CartsStore &store, const QJsonObject &body, const QString &accountId)
{
    const QJsonValue value = body.value("buyer_object_id"_L1);
    // An absent or null field means the order is for the buyer alone, and the cart then stores no
    // buyer object.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(400, Errors::invalidRequest);
    const QString objectId = value.toString();
    const std::optional<QString> roleText = store.roleIn(objectId, accountId);
    const std::optional<Role> role = roleText ? roleFromText(*roleText) : std::nullopt;
    // A non-member and a member without catalogue rights both get 403, so the answer does not
    // reveal whether the buyer belongs to the object.
    if (!role || !canEditCatalogue(*role))
        fail(403, Errors::forbidden);
    return objectId;
}

ApiReply cartReply(CartsStore &store, const QString &cartId)
{
    // Called after commit, so the record shows the change just made.
    return ApiReply{200, QJsonObject{{u"cart"_s, store.cartRecord(cartId)}}};
}

} // namespace

CartsApi::CartsApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void CartsApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    // These cart routes need only a signed-in caller; CartsStore checks that the cart is the
    // caller's.
    router.add({Method::Get, u"carts"_s, SignedIn}, this, &CartsApi::list);
    router.add({Method::Post, u"carts"_s, SignedIn}, this, &CartsApi::create);
    router.add({Method::Post, u"carts/{cart}/items"_s, SignedIn}, this, &CartsApi::setItem);
    router.add({Method::Post, u"carts/{cart}/submit"_s, SignedIn}, this, &CartsApi::submit);
    router.add({Method::Post, u"carts/{cart}/reprice"_s, SignedIn}, this, &CartsApi::reprice);
    // The handlers here do no role check of their own, while CartsStore::confirm assumes the
    // selling right was checked; that check rests on this Sell permission.
    router.add({Method::Get, u"business/objects/{object}/orders"_s, Sell}, this, &CartsApi::orders);
    router.add({Method::Post, u"business/objects/{object}/orders/{cart}/confirm"_s, Sell}, this,
               &CartsApi::confirm);
}

QCoro::Task<ApiReply> CartsApi::list(RequestContext request)
{
    CartsStore store(m_db);
    co_return ApiReply{200, QJsonObject{{u"carts"_s, store.buyerCarts(request.caller.accountId)}}};
}

QCoro::Task<ApiReply> CartsApi::create(RequestContext request)
{
    // Read before the transaction opens, so a malformed body is refused without starting one.
    const QString shopId = requiredText(request.body, "shop_id"_L1);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    // Checked before openDraft, which trusts that the buyer may act for this object.
    const std::optional<QString> forObject = buyerObject(store, request.body, request.caller.accountId);
    const QJsonObject cart = store.openDraft(request.caller.accountId, shopId, forObject, m_context.now());
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"cart"_s, cart}}};
}

QCoro::Task<ApiReply> CartsApi::setItem(RequestContext request)
{
    const QString cartId = request.param(u"cart"_s);
    const QString productId = requiredText(request.body, "product_id"_L1, Errors::productNotFound);
    // Zero is a valid value here and reaches setLine as a removal of the line.
    const qint64 quantity = quantityMilli(request.body);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    store.setLine(request.caller.accountId, cartId, productId, quantity, m_context.now());
    transaction.commit();
    co_return cartReply(store, cartId);
}

QCoro::Task<ApiReply> CartsApi::submit(RequestContext request)
{
    const QString cartId = request.param(u"cart"_s);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    // May refuse with cart_price_changed; the reprice route takes the current prices over so that
    // a later submit can pass.
    store.submit(request.caller.accountId, cartId, m_context.now());
    transaction.commit();
    co_return cartReply(store, cartId);
}

QCoro::Task<ApiReply> CartsApi::reprice(RequestContext request)
{
    const QString cartId = request.param(u"cart"_s);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    store.reprice(request.caller.accountId, cartId, m_context.now());
    transaction.commit();
    co_return cartReply(store, cartId);
}

QCoro::Task<ApiReply> CartsApi::orders(RequestContext request)
{
    const QString objectId = request.objectId();
    CartsStore store(m_db);
    // Reads only, so no transaction is opened.
    co_return ApiReply{200, QJsonObject{{u"carts"_s, store.incomingOrders(objectId)}}};
}

QCoro::Task<ApiReply> CartsApi::confirm(RequestContext request)
{
    const QString objectId = request.objectId();
    const QString cartId = request.param(u"cart"_s);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    // The caller's account is recorded as the one confirming. A thrown insufficient_stock skips
    // the commit below, so the claim on the cart is not kept.
    store.confirm(objectId, cartId, request.caller.accountId, m_context.now());
    transaction.commit();
    co_return cartReply(store, cartId);
}

} // namespace kovra::service
