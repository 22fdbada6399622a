#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {
class ApiRouter;
class Database;
struct ServiceContext;
}

namespace kovra::service::feed {

// The personal cabinet: every post of every object the account is a member
// of, in any role, own posts and reposts, in any state but deleted:
//   GET feed/cabinet?object_id=O&sort=recent|views[&cursor=C]
// answers {posts, objects, cursor}. `posts` are owned post records (see
// RecordView::Owned: status, counters, origin_available), kPageSize a page,
// newest made first ("recent", the default) or most viewed first ("views",
// ties newest first); `object_id` (empty: all) narrows them to one of the
// account's objects (404 "object_not_found" for any other). `objects` lists
// the account's objects as {id, name, can_manage}, can_manage being whether it
// may edit and remove their posts (owner, manager). `cursor` is null after the
// last page. A cursor keeps its list as it was at the first page: posts made
// since come with the next first page, views counted since do not move a post
// (see CabinetCursor); one this service did not hand out for that order and
// object is refused with 400 "feed_cursor_expired".
class CabinetApi
{
public:
    static constexpr int kPageSize = 20;

    explicit CabinetApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> page(RequestContext request);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service::feed
