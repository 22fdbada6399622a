#include "search/search_api.h"

#include "api_error.h"
#include "api_router.h"
#include "json_fields.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

void SearchApi::addRoutes(ApiRouter &router)
{
    router.post(u"market/search"_s, Access::Workspace, [this](ApiRequest r) { return search(std::move(r)); });
}

QJsonObject SearchApi::answer(const QJsonObject &body)
{
    const QString query = optionalText(body, "query"_L1).value_or(QString()).trimmed();
    // The client always asks for the plain search; the key is checked all the same.
    optionalBool(body, "use_ai"_L1);
    if (codePointCount(query) > MarketSearch::kMaxQueryLength)
        fail(400, "invalid_text");
    return m_search.search(query);
}

// Nothing to wait for: the work is plain code outside the coroutine.
QCoro::Task<ApiReply> SearchApi::search(ApiRequest request)
{
    const QJsonObject found = answer(request.body);
    co_return ApiReply{200, found};
}

} // namespace kovra::service
