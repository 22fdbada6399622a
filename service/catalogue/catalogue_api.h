#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;

// An object's catalogue: products page by page, saving a product, looking a
// product up by one of its codes, and the category tree. Every member reads;
// writing needs the catalogue permission. Purchase prices reach only the
// roles that may see them, in every answer that holds a product.
class CatalogueApi
{
public:
    static constexpr int kDefaultPageSize = 50;

    CatalogueApi(Database &db, int pageSize = kDefaultPageSize) : m_db(db), m_pageSize(pageSize) {}

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> products(ApiRequest request);
    QCoro::Task<ApiReply> saveProduct(ApiRequest request);
    QCoro::Task<ApiReply> lookup(ApiRequest request);
    QCoro::Task<ApiReply> categories(ApiRequest request);
    QCoro::Task<ApiReply> saveCategory(ApiRequest request);

    Database &m_db;
    int m_pageSize;
};

} // namespace kovra::service
