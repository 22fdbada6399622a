#pragma once

#include "api_types.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;

// Reading an object's catalogue and stock history, for every member:
// products page by page, categories and stock operations. Purchase prices
// reach only the roles that may see them.
class CatalogueApi
{
public:
    static constexpr int kPageSize = 50;

    explicit CatalogueApi(Database &db) : m_db(db) {}

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> products(ApiRequest request);
    QCoro::Task<ApiReply> categories(ApiRequest request);
    QCoro::Task<ApiReply> operations(ApiRequest request);

    Database &m_db;
};

} // namespace kovra::service
