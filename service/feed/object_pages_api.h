#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {
class ApiRouter;
class Database;
struct ServiceContext;
}

namespace kovra::service::feed {

// Business objects as the feed's readers see them; any signed-in account may
// visit any object (an unknown one is 404 "object_not_found"):
//   GET  feed/objects/{object}                  the public page: {object, following,
//                                               follower_count, products, categories,
//                                               can_manage, posts}
//   GET  feed/objects/{object}/catalog?offset=N the goods it shows, kPageSize a page in the
//                                               order they were made: {products,
//                                               next_offset, categories, can_manage}
//   POST feed/objects/{object}/follow           {enabled}: answered {enabled, follower_count}
//   POST feed/objects/{object}/hide             {enabled}: the object's posts leave the
//                                               caller's feed (or come back)
// The goods shown are the listed, active ones; a shop's with their photos
// (as the marketplace shows them), another object's without (their photos
// are for its staff). Posts are shown while the object is available.
class ObjectPagesApi
{
public:
    static constexpr int kMaxPagePosts = 50;

    explicit ObjectPagesApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> page(RequestContext request);
    QCoro::Task<ApiReply> catalog(RequestContext request);
    QCoro::Task<ApiReply> follow(RequestContext request);
    QCoro::Task<ApiReply> hide(RequestContext request);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service::feed
