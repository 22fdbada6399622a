#include "carts/carts_api.h"

#include "api_error.h"
#include "api_router.h"
#include "carts/carts_store.h"
#include "catalogue_store.h"
#include "database.h"
#include "json_fields.h"
#include "object_access.h"
#include "roles.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// The new total of a product in thousandths of its unit: a whole number from
// zero (which removes the line) up to the catalogue's limit.
qint64 quantityMilli(const QJsonObject &body)
{
    const QJsonValue value = body.value("quantity_milli"_L1);
    if (!value.isDouble())
        fail(400, "invalid_number");
    const double number = value.toDouble();
    if (!(number >= 0 && number <= double(kMaxAmount)) || number != double(qint64(number)))
        fail(400, "invalid_number");
    return qint64(number);
}

// The buyer's own object an order is made for; only an object where the
// buyer edits the catalogue qualifies. Not being a member answers the same
// as lacking the right, so other objects cannot be probed through carts.
std::optional<QString> buyerObject(CartsStore &store, const QJsonObject &body, const QString &accountId)
{
    const QJsonValue value = body.value("buyer_object_id"_L1);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(400, "invalid_request");
    const QString objectId = value.toString();
    const std::optional<QString> roleText = store.roleIn(objectId, accountId);
    const std::optional<Role> role = roleText ? roleFromText(*roleText) : std::nullopt;
    if (!role || !canEditCatalogue(*role))
        fail(403, "forbidden");
    return objectId;
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

ApiReply cartReply(CartsStore &store, const QString &cartId)
{
    return ApiReply{200, QJsonObject{{u"cart"_s, store.cartRecord(cartId)}}};
}

} // namespace

void CartsApi::addRoutes(ApiRouter &router)
{
    router.get(u"carts"_s, Access::Workspace, [this](ApiRequest r) { return list(std::move(r)); });
    router.post(u"carts"_s, Access::Workspace, [this](ApiRequest r) { return create(std::move(r)); });
    router.post(u"carts/{cart}/items"_s, Access::Workspace, [this](ApiRequest r) { return setItem(std::move(r)); });
    router.post(u"carts/{cart}/submit"_s, Access::Workspace, [this](ApiRequest r) { return submit(std::move(r)); });
    router.post(u"carts/{cart}/reprice"_s, Access::Workspace, [this](ApiRequest r) { return reprice(std::move(r)); });
    router.get(u"business/objects/{id}/orders"_s, Access::Workspace,
               [this](ApiRequest r) { return orders(std::move(r)); });
    router.post(u"business/objects/{id}/orders/{cart}/confirm"_s, Access::Workspace,
                [this](ApiRequest r) { return confirm(std::move(r)); });
}

QCoro::Task<ApiReply> CartsApi::list(ApiRequest request)
{
    CartsStore store(m_db);
    co_return ApiReply{200, QJsonObject{{u"carts"_s, store.buyerCarts(request.caller.accountId)}}};
}

QCoro::Task<ApiReply> CartsApi::create(ApiRequest request)
{
    const QString shopId = requiredText(request.body, "shop_id"_L1);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    const std::optional<QString> forObject = buyerObject(store, request.body, request.caller.accountId);
    const QJsonObject cart = store.openDraft(request.caller.accountId, shopId, forObject, now());
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"cart"_s, cart}}};
}

QCoro::Task<ApiReply> CartsApi::setItem(ApiRequest request)
{
    const QString cartId = request.params.value(0);
    const QString productId = requiredText(request.body, "product_id"_L1, "product_not_found");
    const qint64 quantity = quantityMilli(request.body);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    store.setLine(request.caller.accountId, cartId, productId, quantity, now());
    transaction.commit();
    co_return cartReply(store, cartId);
}

QCoro::Task<ApiReply> CartsApi::submit(ApiRequest request)
{
    const QString cartId = request.params.value(0);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    store.submit(request.caller.accountId, cartId, now());
    transaction.commit();
    co_return cartReply(store, cartId);
}

QCoro::Task<ApiReply> CartsApi::reprice(ApiRequest request)
{
    const QString cartId = request.params.value(0);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    store.reprice(request.caller.accountId, cartId, now());
    transaction.commit();
    co_return cartReply(store, cartId);
}

QCoro::Task<ApiReply> CartsApi::orders(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    requirePermission(m_db, objectId, request.caller, canSell);
    CartsStore store(m_db);
    co_return ApiReply{200, QJsonObject{{u"carts"_s, store.incomingOrders(objectId)}}};
}

QCoro::Task<ApiReply> CartsApi::confirm(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    const QString cartId = request.params.value(1);
    requirePermission(m_db, objectId, request.caller, canSell);
    CartsStore store(m_db);
    Transaction transaction(m_db);
    store.confirm(objectId, cartId, request.caller.accountId, now());
    transaction.commit();
    co_return cartReply(store, cartId);
}

} // namespace kovra::service
