#pragma once

#include "http/api_types.h"
#include "search/market_search.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
struct ServiceContext;

// POST "market/search": any signed-in account searches the marketplace.
class SearchApi
{
public:
    explicit SearchApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QJsonObject answer(const QJsonObject &body);
    QCoro::Task<ApiReply> search(RequestContext request);

    MarketSearch m_search;
};

} // namespace kovra::service
