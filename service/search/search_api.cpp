#include "search/search_api.h"

#include "http/api_error.h"
#include "http/api_router.h"
#include "http/json_fields.h"
#include "service_context.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

SearchApi::SearchApi(ServiceContext &context) : m_search(context.db) {}

void SearchApi::addRoutes(ApiRouter &router)
{
    router.add({Method::Post, u"market/search"_s, Permission::SignedIn}, this, &SearchApi::search);
}

QJsonObject SearchApi::answer(const QJsonObject &body)
{
    const QString query = optionalText(body, "query"_L1).value_or(QString()).trimmed();
    // The client always asks for the plain search; the key is checked all the same.
    optionalBool(body, "use_ai"_L1);
    if (codePointCount(query) > MarketSearch::kMaxQueryLength)
        fail(400, Errors::invalidText);
    return m_search.search(query);
}

// Nothing to wait for: the work is plain code outside the coroutine.
QCoro::Task<ApiReply> SearchApi::search(RequestContext request)
{
    const QJsonObject found = answer(request.body);
    co_return ApiReply{200, found};
}

} // namespace kovra::service
