#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

// Receipts and shipments of an object: the history, drafts made once per
// `client_key`, and their confirmation, which moves stock exactly once.
// Every member reads the history; a receipt needs the catalogue permission, a
// shipment the selling one, both to create and to confirm (which of the two
// depends on the operation, so the handlers check it beyond the route table's
// membership).
class StockOperationsApi
{
public:
    explicit StockOperationsApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> list(RequestContext request);
    QCoro::Task<ApiReply> create(RequestContext request);
    QCoro::Task<ApiReply> confirm(RequestContext request);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service
