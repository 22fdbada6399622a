/*
 * Handlers for the reader's side of the feed. Each handler checks its body with the local
 * required* helpers, which fail with 400 before anything is written, and then opens a FeedStore.
 * Where a write depends on the post being visible, the check and the write share one Transaction.
 * Pages fetch one row beyond kPageSize to decide whether to hand out a cursor. A view report is
 * counted only when it passes the duration, visible-fraction and playback thresholds and the
 * caller holds no role in the post's object.
 */
#include "feed/feed_api.h"

#include "auth/object_access.h"
#include "db/database.h"
#include "feed/feed_cursor.h"
#include "feed/feed_store.h"
#include "feed/post_records.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "http/json_fields.h"
#include "service_context.h"
#include "text_rules.h"

#include <QJsonArray>
#include <QSet>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kovra::service::feed {

namespace {

// A view counts when it lasted and showed enough of the post; a clip only
// while it played.
constexpr qint64 kQualifiedViewMs = 2000;
// Strictly more than this share must be visible, so exactly 0.65 does not count.
constexpr double kQualifiedFraction = 0.65;

// Returns the visible post so callers can use its object, origin and seq.
VisiblePost requireVisiblePost(FeedStore &store, const QString &postId)
{
    const std::optional<VisiblePost> post = store.visiblePost(postId);
    if (!post)
        fail(404, Errors::postNotFound);
    return *post;
}

QString requiredId(const QJsonObject &body, QLatin1StringView key)
{
    const QString id = requiredText(body, key);
    // An empty string is refused as well, so "" is never looked up as an id.
    if (id.isEmpty())
        fail(400, Errors::invalidRequest);
    return id;
}

bool requiredBool(const QJsonObject &body, QLatin1StringView key)
{
    const std::optional<bool> value = optionalBool(body, key);
    // A missing value is refused here, unlike playing in signal, which may be left out.
    if (!value)
        fail(400, Errors::invalidRequest);
    return *value;
}

double requiredNumber(const QJsonObject &body, QLatin1StringView key, double minimum, double maximum)
{
    const QJsonValue value = body.value(key);
    // Non-numbers, non-finite values and values outside the closed range [minimum, maximum] are
    // all 400. The bounds themselves are accepted.
    if (!value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < minimum
        || value.toDouble() > maximum)
        fail(400, Errors::invalidRequest);
    return value.toDouble();
}

// The interests as kept: trimmed, blanks dropped, each once whatever its
// case (a chip and the same word typed count once), in the order given.
QStringList readInterests(const QJsonObject &body)
{
    const QJsonValue value = body.value("interests"_L1);
    // A missing or non-array field is invalidRequest. Faults in individual items are
    // invalidInterests.
    if (!value.isArray())
        fail(400, Errors::invalidRequest);
    QStringList interests;
    QSet<QString> seen;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            fail(400, Errors::invalidInterests);
        // simplified trims the ends and collapses inner runs of whitespace, so "  Ремонт   дома "
        // is kept as "Ремонт дома".
        const QString interest = item.toString().simplified();
        if (interest.isEmpty())
            continue;
        // Length is checked after simplifying and is counted in code points.
        if (codePointCount(interest) > FeedApi::kMaxInterestLength || !cleanText(interest, false))
            fail(400, Errors::invalidInterests);
        // Case folding makes "Ремонт" and "ремонт" one key, and the first spelling given is the
        // one kept.
        const QString key = interest.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        interests.append(interest);
        // Only distinct, non-blank items count toward the limit. 30 entries holding 20 distinct
        // interests pass, while a 21st distinct interest fails.
        if (interests.size() > FeedApi::kMaxInterests)
            fail(400, Errors::invalidInterests);
    }
    return interests;
}

} // namespace

const QStringList &FeedApi::topics()
{
    // Built once on the first call and shared by every preferences answer.
    static const QStringList list = {u"Продукты"_s,      u"Выпечка"_s,        u"Хозтовары"_s,
                                     u"Стройматериалы"_s, u"Ремонт"_s,         u"Мебель и дерево"_s,
                                     u"Красота"_s,        u"Услуги мастеров"_s, u"Доставка"_s,
                                     u"Скидки и акции"_s};
    return list;
}

FeedApi::FeedApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void FeedApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    router.add({Method::Get, u"feed"_s, SignedIn}, this, &FeedApi::page);
    router.add({Method::Get, u"feed/preferences"_s, SignedIn}, this, &FeedApi::preferences);
    router.add({Method::Post, u"feed/preferences"_s, SignedIn}, this, &FeedApi::savePreferences);
    router.add({Method::Post, u"feed/reaction"_s, SignedIn}, this, &FeedApi::react);
    router.add({Method::Post, u"feed/signal"_s, SignedIn}, this, &FeedApi::signal);
    // The object reposted into is in the body: the handler checks the
    // caller's role there.
    router.add({Method::Post, u"feed/repost"_s, SignedIn}, this, &FeedApi::repost);
    router.add({Method::Get, u"feed/posts/{post}/public"_s, SignedIn}, this, &FeedApi::publicPost);
}

QJsonObject FeedApi::preferencesRecord(const QString &accountId)
{
    const std::optional<QStringList> interests = FeedStore(m_db).interests(accountId);
    // initialized tells a saved empty list (true, []) apart from a dialog never answered (false,
    // []).
    return QJsonObject{{u"initialized"_s, interests.has_value()},
                       {u"interests"_s, QJsonArray::fromStringList(interests.value_or(QStringList()))},
                       {u"topics"_s, QJsonArray::fromStringList(topics())}};
}

QCoro::Task<ApiReply> FeedApi::page(RequestContext request)
{
    // Only the exact value "1" selects the saved list. Any other value gives the main feed.
    const bool saved = request.query.queryItemValue(u"saved"_s) == "1"_L1;
    const CursorList list = saved ? CursorList::Saved : CursorList::Feed;
    std::optional<FeedPosition> after;
    if (request.query.hasQueryItem(u"cursor"_s)) {
        // Cursors carry their list's tag, so a feed cursor sent with saved=1 fails to decode and
        // is answered 400 feed_cursor_expired.
        after = decodeCursor(list, request.query.queryItemValue(u"cursor"_s, QUrl::FullyDecoded));
        if (!after)
            fail(400, Errors::feedCursorExpired);
    }
    const QString accountId = request.caller.accountId;
    FeedStore store(m_db);
    // The extra row beyond kPageSize only tells whether a next page exists.
    QList<FeedRow> rows = saved ? store.savedPage(accountId, after, kPageSize + 1)
                                : store.feedPage(accountId, after, kPageSize + 1);
    const bool more = rows.size() > kPageSize;
    if (more)
        rows.resize(kPageSize);
    QList<qint64> seqs;
    for (const FeedRow &row : rows)
        seqs.append(row.seq);
    const QJsonValue cursor = more ? QJsonValue(encodeCursor(list, rows.last().position)) : QJsonValue();
    co_return ApiReply{200, QJsonObject{{u"posts"_s, postRecords(m_db, seqs, accountId)},
                                        {u"cursor"_s, cursor},
                                        {u"preferences"_s, preferencesRecord(accountId)},
                                        {u"as_of"_s, m_context.now()}}};
}

QCoro::Task<ApiReply> FeedApi::preferences(RequestContext request)
{
    co_return ApiReply{200, preferencesRecord(request.caller.accountId)};
}

QCoro::Task<ApiReply> FeedApi::savePreferences(RequestContext request)
{
    // Validation fails before anything is stored.
    const QStringList interests = readInterests(request.body);
    // Answering the dialog at all, even with no interests, is what stops it
    // from being asked again.
    FeedStore(m_db).setInterests(request.caller.accountId, interests, m_context.now());
    co_return ApiReply{200, preferencesRecord(request.caller.accountId)};
}

QCoro::Task<ApiReply> FeedApi::react(RequestContext request)
{
    const QString postId = requiredId(request.body, "post_id"_L1);
    const QJsonValue value = request.body.value("value"_L1);
    std::optional<QString> reaction;
    // Only the exact strings "like" and "dislike" set a reaction, and null clears it. A missing
    // key reads as undefined, which is not null, so it is 400.
    if (value.isString() && (value.toString() == "like"_L1 || value.toString() == "dislike"_L1))
        reaction = value.toString();
    else if (!value.isNull())
        fail(400, Errors::invalidRequest);

    const QString accountId = request.caller.accountId;
    FeedStore store(m_db);
    Transaction transaction(m_db);
    requireVisiblePost(store, postId);
    // The reaction is set and the counts are read in one transaction, so the answer reflects this
    // change.
    store.setReaction(postId, accountId, reaction, m_context.now());
    const ReactionCounts counts = store.reactions(postId, accountId);
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"reaction"_s, counts.mine ? QJsonValue(*counts.mine) : QJsonValue()},
                                        {u"like_count"_s, counts.likes},
                                        {u"dislike_count"_s, counts.dislikes}}};
}

QCoro::Task<ApiReply> FeedApi::signal(RequestContext request)
{
    const QJsonObject &body = request.body;
    const QString postId = requiredId(body, "post_id"_L1);
    const QString action = requiredText(body, "action"_L1);
    const QString accountId = request.caller.accountId;
    const qint64 now = m_context.now();
    FeedStore store(m_db);

    if (action == "save"_L1 || action == "hide"_L1) {
        // Sending enabled false undoes an earlier save or hide.
        const bool enabled = requiredBool(body, "enabled"_L1);
        Transaction transaction(m_db);
        requireVisiblePost(store, postId);
        if (action == "save"_L1)
            store.setSaved(postId, accountId, enabled, now);
        else
            store.setPostHidden(postId, accountId, enabled, now);
        transaction.commit();
        co_return ApiReply{200, QJsonObject{}};
    }
    // Any action other than save, hide or view is 400.
    if (action != "view"_L1)
        fail(400, Errors::invalidRequest);

    const QString kind = requiredText(body, "kind"_L1);
    if (kind != "photo"_L1 && kind != "video"_L1)
        fail(400, Errors::invalidRequest);
    // The duration must lie between 0 and one day in milliseconds (86,400,000).
    const double duration = requiredNumber(body, "duration_ms"_L1, 0, 24.0 * 60 * 60 * 1000);
    const double fraction = requiredNumber(body, "visible_fraction"_L1, 0, 1);
    // playing may be left out, and a missing value counts as not playing.
    const std::optional<bool> playing = optionalBool(body, "playing"_L1);
    // Visibility is checked only after the body is valid.
    const VisiblePost post = requireVisiblePost(store, postId);
    // Example: a photo seen for 2500 ms at 0.7 visible qualifies. A video with the same numbers
    // qualifies only if playing is true. 1999 ms or a fraction of exactly 0.65 never qualifies.
    const bool qualified = duration >= kQualifiedViewMs && fraction > kQualifiedFraction
                           && (kind == "photo"_L1 || playing.value_or(false));
    // One view per account and post, however often the post comes by; the
    // staff's own views of their object's posts are not counted.
    if (qualified && !roleIn(m_db, post.objectId, accountId))
        store.countView(postId, accountId, kind, now);
    // The answer is the same whether or not the view was counted.
    co_return ApiReply{200, QJsonObject{}};
}

QCoro::Task<ApiReply> FeedApi::repost(RequestContext request)
{
    const QString postId = requiredId(request.body, "post_id"_L1);
    const QString objectId = requiredId(request.body, "object_id"_L1);
    // Membership is checked before the post. A caller with no role in the object gets 404, while a
    // member whose role may not publish gets 403.
    const std::optional<Role> role = roleIn(m_db, objectId, request.caller.accountId);
    if (!role)
        fail(404, Errors::objectNotFound);
    if (!canPublishPosts(*role))
        fail(403, Errors::forbidden);

    FeedStore store(m_db);
    Transaction transaction(m_db);
    const VisiblePost named = requireVisiblePost(store, postId);
    // A repost of a repost reposts the source: authorship stays with the
    // one who published it.
    const VisiblePost source = named.originId.isEmpty() ? named : requireVisiblePost(store, named.originId);
    // Reposting into the very object that published the source is 409, even when the post named
    // was a repost made elsewhere.
    if (source.objectId == objectId)
        fail(409, Errors::repostNotAllowed);
    std::optional<QString> repost = store.repostOf(objectId, source.id);
    // Reposting the same source into the same object again keeps the one repost.
    if (!repost) {
        NewPost post;
        post.objectId = objectId;
        post.authorId = request.caller.accountId;
        post.originId = source.id;
        post.at = m_context.now();
        // A new repost is written only when none exists, so a repeat answers with the same
        // repost_id.
        repost = store.insertPost(post);
    }
    // Counted on the source, after any insert, inside the transaction.
    const int count = store.repostCount(source.id);
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"repost_count"_s, count}, {u"repost_id"_s, *repost}}};
}

QCoro::Task<ApiReply> FeedApi::publicPost(RequestContext request)
{
    FeedStore store(m_db);
    const VisiblePost post = requireVisiblePost(store, request.param(u"post"_s));
    // postRecords is given only this one post's seq, so the answer carries the first record it
    // returns.
    const QJsonArray records = postRecords(m_db, {post.seq}, request.caller.accountId);
    co_return ApiReply{200, QJsonObject{{u"post"_s, records.first()}}};
}

} // namespace kovra::service::feed
