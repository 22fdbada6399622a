/*
 * Lists, adds and deletes comments under a post readers may see. write routes the request by the
 * body: with an action of "delete" it goes to remove, with no action to add. add is idempotent per
 * caller and request_id. The first call writes the comment and its serialized answer in one
 * transaction, and a repeat replays that stored answer. list pages newest first, using the seq
 * carried in its cursor.
 */
#include "feed/comments_api.h"

#include "db/database.h"
#include "feed/feed_cursor.h"
#include "feed/feed_store.h"
#include "feed/post_records.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "http/idempotency.h"
#include "http/json_fields.h"
#include "service_context.h"
#include "text_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace kovra::service::feed {

namespace {

// Used by list, add and remove, so all three refuse a post readers may not see with the same 404.
void requireVisible(FeedStore &store, const QString &postId)
{
    if (!store.visiblePost(postId))
        fail(404, Errors::postNotFound);
}

} // namespace

CommentsApi::CommentsApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void CommentsApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    router.add({Method::Get, u"feed/posts/{post}/comments"_s, SignedIn}, this, &CommentsApi::list);
    router.add({Method::Post, u"feed/posts/{post}/comments"_s, SignedIn}, this, &CommentsApi::write);
}

QCoro::Task<ApiReply> CommentsApi::list(RequestContext request)
{
    const QString postId = request.param(u"post"_s);
    // 0 stands for "no cursor", meaning the first page. A decoded cursor never carries seq 0,
    // because decodeCursor refuses it.
    qint64 before = 0;
    if (request.query.hasQueryItem(u"cursor"_s)) {
        const std::optional<FeedPosition> position =
            decodeCursor(CursorList::Comments, request.query.queryItemValue(u"cursor"_s, QUrl::FullyDecoded));
        if (!position)
            fail(400, Errors::invalidRequest);
        before = position->seq;
    }
    FeedStore store(m_db);
    requireVisible(store, postId);
    // One row more than a page is asked for, only to learn whether a next page exists.
    QList<CommentRow> rows = store.comments(postId, before, kPageSize + 1);
    const bool more = rows.size() > kPageSize;
    if (more)
        rows.resize(kPageSize);
    QJsonArray comments;
    for (const CommentRow &row : rows)
        comments.append(commentRecord(row, request.caller.accountId));
    // The cursor holds only the last comment's seq. Its stamp is written as 0, because comments
    // page by seq alone.
    const QJsonValue cursor = more ? QJsonValue(encodeCursor(CursorList::Comments, {0, rows.last().seq})) : QJsonValue();
    co_return ApiReply{200, QJsonObject{{u"comments"_s, comments},
                                        {u"cursor"_s, cursor},
                                        {u"comment_count"_s, store.commentCount(postId)}}};
}

QCoro::Task<ApiReply> CommentsApi::write(RequestContext request)
{
    // Any body with an action key is treated as a delete. An action other than "delete" is 400
    // rather than falling through to add.
    if (request.body.contains("action"_L1)) {
        if (requiredText(request.body, "action"_L1) != "delete"_L1)
            fail(400, Errors::invalidRequest);
        co_return remove(request);
    }
    co_return add(request);
}

ApiReply CommentsApi::add(const RequestContext &request)
{
    // request_id must be exactly 24 hex digits, in either case.
    static const QRegularExpression requestIdForm(u"^[0-9a-fA-F]{24}$"_s);
    const QString postId = request.param(u"post"_s);
    const IdempotencyKey requestId = IdempotencyKey::read(request.body, "request_id"_L1);
    if (!requestIdForm.match(requestId.key()).hasMatch())
        fail(400, Errors::invalidRequest);
    const QString accountId = request.caller.accountId;

    FeedStore store(m_db);
    Transaction transaction(m_db);
    // A repeat is answered before anything else is checked, so a comment
    // whose answer was lost is never refused or stored twice.
    if (const std::optional<StoredComment> earlier = store.commentByRequest(accountId, requestId.key())) {
        // The same request_id sent for another post is a conflict, not a replay.
        if (earlier->postId != postId)
            fail(409, Errors::idempotencyConflict);
        // The replay is allowed only when this body's hash matches the one stored with the first
        // call.
        requestId.requireSameBody(earlier->requestHash);
        // The stored answer is replayed as it was, so its comment_count is the count at the first
        // call, not the current one.
        return ApiReply{200, QJsonDocument::fromJson(earlier->answer).object()};
    }
    requireVisible(store, postId);
    const QJsonValue textValue = request.body.value("text"_L1);
    if (!textValue.isString())
        fail(400, Errors::invalidComment);
    const QString text = textValue.toString().trimmed();
    // Length is counted in code points after trimming. For example, 1000 emoji (2000 UTF-16 units)
    // still pass. cleanText gets true here, while interests pass false.
    if (text.isEmpty() || codePointCount(text) > kMaxLength || !cleanText(text, true))
        fail(400, Errors::invalidComment);

    const QString id = store.insertComment(postId, accountId, text, requestId.key(), requestId.bodyHash(),
                                           m_context.now());
    // The seq is given as 0 because the answer record does not need the new row's seq.
    const CommentRow row{0, id, text, accountId, request.caller.account};
    const QJsonObject answer{{u"comment_count"_s, store.commentCount(postId)},
                             {u"comment"_s, commentRecord(row, accountId)}};
    // The answer is kept in the same transaction as the comment, so a replay never finds a comment
    // without its answer.
    store.keepAnswer(id, QJsonDocument(answer).toJson(QJsonDocument::Compact));
    transaction.commit();
    return ApiReply{200, answer};
}

ApiReply CommentsApi::remove(const RequestContext &request)
{
    const QString postId = request.param(u"post"_s);
    const QString commentId = requiredText(request.body, "id"_L1);
    FeedStore store(m_db);
    Transaction transaction(m_db);
    requireVisible(store, postId);
    // Another account's comment looks like one that does not exist. A
    // comment already deleted is deleted again without complaint: a repeat
    // after a lost answer must not fail.
    const std::optional<StoredComment> comment = store.comment(commentId);
    // A missing comment, a comment on another post and another author's comment all get the same
    // 404.
    if (!comment || comment->postId != postId || comment->accountId != request.caller.accountId)
        fail(404, Errors::notFound);
    store.deleteComment(commentId, m_context.now());
    // Counted inside the transaction, after the delete, so the count already excludes this
    // comment.
    const int count = store.commentCount(postId);
    transaction.commit();
    return ApiReply{200, QJsonObject{{u"comment_count"_s, count}}};
}

} // namespace kovra::service::feed
