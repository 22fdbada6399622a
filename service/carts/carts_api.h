#pragma once

#include "api_types.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;

// The buyer's carts ("carts/...") and a shop's incoming orders
// ("business/objects/{id}/orders/..."). Each handler reads its request,
// hands it to CartsStore inside one transaction and answers its record.
class CartsApi
{
public:
    explicit CartsApi(Database &db) : m_db(db) {}

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> list(ApiRequest request);
    QCoro::Task<ApiReply> create(ApiRequest request);
    QCoro::Task<ApiReply> setItem(ApiRequest request);
    QCoro::Task<ApiReply> submit(ApiRequest request);
    QCoro::Task<ApiReply> reprice(ApiRequest request);
    QCoro::Task<ApiReply> orders(ApiRequest request);
    QCoro::Task<ApiReply> confirm(ApiRequest request);

    Database &m_db;
};

} // namespace kovra::service
