#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

// An object's catalogue: products page by page, saving a product, looking a
// product up by one of its codes, and the category tree. Every member reads;
// writing needs the catalogue permission. Purchase prices reach only the
// roles that may see them, in every answer that holds a product.
class CatalogueApi
{
public:
    // Products per page come from the options (--page-size).
    explicit CatalogueApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> products(RequestContext request);
    QCoro::Task<ApiReply> saveProduct(RequestContext request);
    QCoro::Task<ApiReply> lookup(RequestContext request);
    QCoro::Task<ApiReply> categories(RequestContext request);
    QCoro::Task<ApiReply> saveCategory(RequestContext request);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service
