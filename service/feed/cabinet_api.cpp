/*
 * Serves one page of the caller's cabinet. It first reads the caller's memberships to build both
 * the objects list and the set of object ids whose posts are shown. It then either checks a cursor
 * it was handed against the requested sort and filter, or starts a fresh list frozen at the
 * current time and the last post seq. FeedStore returns one row more than a page, so the handler
 * knows whether a next page exists without counting. The seqs kept are turned into owned post
 * records.
 */
#include "feed/cabinet_api.h"

#include "auth/roles.h"
#include "db/database.h"
#include "feed/feed_cursor.h"
#include "feed/feed_store.h"
#include "feed/post_records.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "service_context.h"

#include <QJsonArray>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace kovra::service::feed {

CabinetApi::CabinetApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void CabinetApi::addRoutes(ApiRouter &router)
{
    // Across the caller's objects: the handler reads its memberships.
    router.add({Method::Get, u"feed/cabinet"_s, Permission::SignedIn}, this, &CabinetApi::page);
}

QCoro::Task<ApiReply> CabinetApi::page(RequestContext request)
{
    const QString sort = request.query.queryItemValue(u"sort"_s, QUrl::FullyDecoded);
    // An absent sort means recent. Any value other than the two names is refused rather than
    // falling back to the default.
    if (!sort.isEmpty() && sort != "recent"_L1 && sort != "views"_L1)
        fail(400, Errors::invalidRequest);
    const CabinetOrder order = sort == "views"_L1 ? CabinetOrder::Views : CabinetOrder::Recent;
    const QString filter = request.query.queryItemValue(u"object_id"_s, QUrl::FullyDecoded);
    const QString accountId = request.caller.accountId;

    QJsonArray objects;
    QStringList shown;
    // Ordering by o.seq gives the objects list the same order on every page.
    QSqlQuery memberships = m_db.run(u"SELECT o.id, o.name, m.role FROM members m JOIN objects o ON o.id = m.object_id"
                                     " WHERE m.account_id = ? ORDER BY o.seq"_s,
                                     {accountId});
    while (memberships.next()) {
        const QString id = memberships.value(0).toString();
        const std::optional<Role> role = roleFromText(memberships.value(2).toString());
        objects.append(QJsonObject{{u"id"_s, id},
                                   {u"name"_s, memberships.value(1).toString()},
                                   {u"can_manage"_s, role && canPublishPosts(*role)}});
        // Every membership goes into objects, but only the filtered one (or all of them when there
        // is no filter) goes into shown. The filter narrows the posts, never the objects list.
        if (filter.isEmpty() || filter == id)
            shown.append(id);
    }
    // A filter that names none of the caller's objects is 404, whether or not such an object
    // exists.
    if (!filter.isEmpty() && shown.isEmpty())
        fail(404, Errors::objectNotFound);

    FeedStore store(m_db);
    CabinetCursor list;
    std::optional<FeedPosition> after;
    if (request.query.hasQueryItem(u"cursor"_s)) {
        const std::optional<CabinetCursor> cursor =
            decodeCabinetCursor(request.query.queryItemValue(u"cursor"_s, QUrl::FullyDecoded));
        // The cursor must carry this request's sort and object filter. For example, a cursor
        // handed out for sort=views and sent with sort=recent is refused, because its position
        // means nothing in the other order.
        if (!cursor || cursor->order != order || cursor->objectId != filter)
            fail(400, Errors::feedCursorExpired);
        list = *cursor;
        after = cursor->position;
    } else {
        list.order = order;
        list.objectId = filter;
        // asOf and lastSeq are fixed at the first page and carried in every later cursor, so the
        // list does not shift while it is paged.
        list.asOf = m_context.now();
        list.lastSeq = store.lastPostSeq();
    }
    // With kPageSize 20, 21 rows are asked for. A 21st row only signals that another page exists
    // and is dropped.
    QList<FeedRow> rows = store.cabinetPage(shown, order, list.asOf, list.lastSeq, after, kPageSize + 1);
    const bool more = rows.size() > kPageSize;
    if (more)
        rows.resize(kPageSize);
    QList<qint64> seqs;
    for (const FeedRow &row : rows)
        seqs.append(row.seq);
    QJsonValue cursor;
    if (more) {
        // The next cursor resumes after the last row kept, not after the dropped extra one.
        list.position = rows.last().position;
        cursor = encodeCabinetCursor(list);
    }
    co_return ApiReply{200, QJsonObject{{u"posts"_s, postRecords(m_db, seqs, accountId, RecordView::Owned)},
                                        {u"objects"_s, objects},
                                        {u"cursor"_s, cursor}}};
}

} // namespace kovra::service::feed
