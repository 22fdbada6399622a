#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

// The buyer's carts ("carts/...") and a shop's incoming orders
// ("business/objects/{id}/orders/..."). Each handler reads its request,
// hands it to CartsStore inside one transaction and answers its record.
class CartsApi
{
public:
    explicit CartsApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> list(RequestContext request);
    QCoro::Task<ApiReply> create(RequestContext request);
    QCoro::Task<ApiReply> setItem(RequestContext request);
    QCoro::Task<ApiReply> submit(RequestContext request);
    QCoro::Task<ApiReply> reprice(RequestContext request);
    QCoro::Task<ApiReply> orders(RequestContext request);
    QCoro::Task<ApiReply> confirm(RequestContext request);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service
