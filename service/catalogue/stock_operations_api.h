#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;

// Receipts and shipments of an object: the history, drafts made once per
// `client_key`, and their confirmation, which moves stock exactly once.
// A receipt needs the catalogue permission, a shipment the selling one, both
// to create and to confirm.
class StockOperationsApi
{
public:
    explicit StockOperationsApi(Database &db) : m_db(db) {}

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> list(ApiRequest request);
    QCoro::Task<ApiReply> create(ApiRequest request);
    QCoro::Task<ApiReply> confirm(ApiRequest request);

    Database &m_db;
};

} // namespace kovra::service
