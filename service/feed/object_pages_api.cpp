/*
 * Answers the HTTP routes of one business object's public page for signed-in readers, all through
 * the references to the service context and database taken at construction. addRoutes binds four
 * handlers to this instance. page and catalog both build their product list from shownGoods, which
 * pages by the product's seq, and add categoriesOf and the caller's manage flag. The page also
 * adds follow state and posts rendered by postRecords. follow and hide write the caller's choice
 * through FeedStore and echo it back.
 */
#include "feed/object_pages_api.h"

#include "auth/roles.h"
#include "db/database.h"
#include "feed/feed_store.h"
#include "feed/post_records.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "http/json_fields.h"
#include "http/paging.h"
#include "search/public_records.h"
#include "service_context.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kovra::service::feed {

namespace {

// One page of product seqs in ascending order; `more` is true when at least one further matching
// product exists past the last seq.
struct ShownGoods
{
    QList<qint64> seqs;
    bool more = false;
};

// The object's listed, active goods after `after` in the order they were made.
ShownGoods shownGoods(Database &db, const QString &objectId, qint64 after, int limit)
{
    // Asks for one row beyond the limit, so the extra row shows whether another page exists
    // without a separate count. For example, with a limit of 20, 21 rows set `more` and the list
    // is cut back to 20.
    QSqlQuery rows = db.run(u"SELECT seq FROM products WHERE object_id = ? AND listed = 1 AND active = 1 AND seq > ?"
                            " ORDER BY seq LIMIT ?"_s,
                            {objectId, after, limit + 1});
    ShownGoods goods;
    while (rows.next())
        goods.seqs.append(rows.value(0).toLongLong());
    goods.more = goods.seqs.size() > limit;
    if (goods.more)
        goods.seqs.resize(limit);
    return goods;
}

// Categories in their stored seq order; a category without a parent gets a JSON null parent_id
// rather than an empty string.
QJsonArray categoriesOf(Database &db, const QString &objectId)
{
    QSqlQuery rows = db.run(u"SELECT id, name, parent_id FROM categories WHERE object_id = ? ORDER BY seq"_s, {objectId});
    QJsonArray categories;
    while (rows.next()) {
        QJsonObject category{{u"id"_s, rows.value(0).toString()}, {u"name"_s, rows.value(1).toString()}};
        category.insert(u"parent_id"_s, rows.value(2).isNull() ? QJsonValue() : QJsonValue(rows.value(2).toString()));
        categories.append(category);
    }
    return categories;
}

// False when the caller holds no role in this object, and so also for any plain visitor.
bool canManage(const RequestContext &request)
{
    return request.objectRole && canEditCatalogue(*request.objectRole);
}

// Answers 400 invalidRequest when optionalBool yields nothing for the key, so the handlers below
// never act on a missing flag.
bool requiredBool(const QJsonObject &body, QLatin1StringView key)
{
    const std::optional<bool> value = optionalBool(body, key);
    if (!value)
        fail(400, Errors::invalidRequest);
    return *value;
}

} // namespace

ObjectPagesApi::ObjectPagesApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void ObjectPagesApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    router.add({Method::Get, u"feed/objects/{object}"_s, Visitor}, this, &ObjectPagesApi::page);
    router.add({Method::Get, u"feed/objects/{object}/catalog"_s, Visitor}, this, &ObjectPagesApi::catalog);
    router.add({Method::Post, u"feed/objects/{object}/follow"_s, Visitor}, this, &ObjectPagesApi::follow);
    router.add({Method::Post, u"feed/objects/{object}/hide"_s, Visitor}, this, &ObjectPagesApi::hide);
}

QCoro::Task<ApiReply> ObjectPagesApi::page(RequestContext request)
{
    const QString objectId = request.objectId();
    const QString accountId = request.caller.accountId;
    const qint64 seq = m_db.scalar(u"SELECT seq FROM objects WHERE id = ?"_s, {objectId}).toLongLong();
    // The object's public record is built from its seq, so the page shows the same fields the
    // search records give.
    const QJsonObject object = public_records::objects(m_db, {seq}).first().toObject();
    // The object's kind decides whether product photos are shown, or left out for anything that is
    // not a shop.
    const bool shop = object.value(u"kind"_s).toString() == "shop"_L1;
    // An `after` of 0 starts the first page at the lowest seq, the same first page the catalog
    // route gives with no cursor.
    const ShownGoods goods = shownGoods(m_db, objectId, 0, m_context.options.productPageSize);
    FeedStore store(m_db);
    co_return ApiReply{
        200, QJsonObject{{u"object"_s, object},
                         {u"following"_s, store.isFollowing(objectId, accountId)},
                         {u"follower_count"_s, store.followerCount(objectId)},
                         {u"products"_s, public_records::products(m_db, goods.seqs,
                                                                   shop ? public_records::Photo::Shown
                                                                        : public_records::Photo::Left)},
                         {u"categories"_s, categoriesOf(m_db, objectId)},
                         {u"can_manage"_s, canManage(request)},
                         {u"posts"_s, postRecords(m_db, store.objectPosts(objectId, kMaxPagePosts), accountId)}}};
}

QCoro::Task<ApiReply> ObjectPagesApi::catalog(RequestContext request)
{
    const QString objectId = request.objectId();
    const qint64 after = PageCursor::fromQuery(request.query).after;
    // The comparison is done in SQL, so the row gives the shop flag directly instead of the kind
    // text.
    const bool shop = m_db.scalar(u"SELECT kind = 'shop' FROM objects WHERE id = ?"_s, {objectId}).toBool();
    const ShownGoods goods = shownGoods(m_db, objectId, after, m_context.options.productPageSize);
    co_return ApiReply{
        200, QJsonObject{{u"products"_s, public_records::products(m_db, goods.seqs,
                                                                   shop ? public_records::Photo::Shown
                                                                        : public_records::Photo::Left)},
                         {u"next_offset"_s, PageCursor::next(goods.more, goods.seqs.isEmpty() ? after : goods.seqs.last())},
                         {u"categories"_s, categoriesOf(m_db, objectId)},
                         {u"can_manage"_s, canManage(request)}}};
}

QCoro::Task<ApiReply> ObjectPagesApi::follow(RequestContext request)
{
    const bool enabled = requiredBool(request.body, "enabled"_L1);
    FeedStore store(m_db);
    // The write and the follower count run in one transaction, so the count returned includes this
    // change.
    Transaction transaction(m_db);
    store.setFollowing(request.objectId(), request.caller.accountId, enabled, m_context.now());
    const int followers = store.followerCount(request.objectId());
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"enabled"_s, enabled}, {u"follower_count"_s, followers}}};
}

QCoro::Task<ApiReply> ObjectPagesApi::hide(RequestContext request)
{
    const bool enabled = requiredBool(request.body, "enabled"_L1);
    FeedStore(m_db).setObjectHidden(request.objectId(), request.caller.accountId, enabled, m_context.now());
    co_return ApiReply{200, QJsonObject{{u"enabled"_s, enabled}}};
}

} // namespace kovra::service::feed
