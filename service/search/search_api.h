#pragma once

#include "api_types.h"
#include "search/market_search.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;

// POST "market/search": any signed-in account searches the marketplace.
class SearchApi
{
public:
    explicit SearchApi(Database &db) : m_search(db) {}

    void addRoutes(ApiRouter &router);

private:
    QJsonObject answer(const QJsonObject &body);
    QCoro::Task<ApiReply> search(ApiRequest request);

    MarketSearch m_search;
};

} // namespace kovra::service
