#include "feed/posts_api.h"

#include "auth/object_access.h"
#include "db/database.h"
#include "feed/feed_store.h"
#include "feed/post_records.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "http/json_fields.h"
#include "media/media_preparation.h"
#include "media/media_store.h"
#include "service_context.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kovra::service::feed {

namespace {

// What a save asks for; for an edit, a key left out keeps what the post has.
struct Draft
{
    std::optional<QString> caption;
    std::optional<QString> tags;
    std::optional<QString> service;
    std::optional<QString> productId; // "" for null: no product
    std::optional<QStringList> mediaIds;
    std::optional<QString> coverId;   // "" for null: no cover
};

void checkText(const QString &text, int maxLength, bool multiLine)
{
    if (codePointCount(text) > maxLength)
        fail(400, Errors::invalidText);
    for (const QChar c : text) {
        if (multiLine && (c == u'\n' || c == u'\r' || c == u'\t'))
            continue;
        if (c.category() == QChar::Other_Control)
            fail(400, Errors::invalidText);
    }
}

std::optional<QString> readText(const QJsonObject &body, QLatin1StringView key, int maxLength, bool multiLine)
{
    const std::optional<QString> text = optionalText(body, key);
    if (text)
        checkText(*text, maxLength, multiLine);
    return text;
}

// An id or null under `key`; nothing when the key is left out.
std::optional<QString> readNullableId(const QJsonObject &body, QLatin1StringView key)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined())
        return std::nullopt;
    if (value.isNull())
        return QString();
    if (!value.isString() || value.toString().isEmpty())
        fail(400, Errors::invalidRequest);
    return value.toString();
}

Draft readDraft(const QJsonObject &body)
{
    Draft draft;
    draft.caption = readText(body, "caption"_L1, PostsApi::kMaxCaption, true);
    draft.tags = readText(body, "tags"_L1, PostsApi::kMaxShortText, false);
    draft.service = readText(body, "service"_L1, PostsApi::kMaxShortText, false);
    draft.productId = readNullableId(body, "product_id"_L1);
    draft.coverId = readNullableId(body, "cover_id"_L1);
    const QJsonValue media = body.value("media_ids"_L1);
    if (!media.isUndefined()) {
        if (!media.isArray())
            fail(400, Errors::invalidRequest);
        QStringList ids;
        for (const QJsonValue &id : media.toArray()) {
            if (!id.isString() || id.toString().isEmpty())
                fail(400, Errors::invalidRequest);
            ids.append(id.toString());
        }
        draft.mediaIds = ids;
    }
    return draft;
}

StoredPost applied(const Draft &draft, StoredPost post)
{
    post.caption = draft.caption.value_or(post.caption);
    post.tags = draft.tags.value_or(post.tags);
    post.service = draft.service.value_or(post.service);
    post.productId = draft.productId.value_or(post.productId);
    post.mediaIds = draft.mediaIds.value_or(post.mediaIds);
    post.coverId = draft.coverId.value_or(post.coverId);
    return post;
}

void checkProduct(Database &db, const QString &objectId, const QString &productId)
{
    if (!productId.isEmpty()
        && !db.scalar(u"SELECT 1 FROM products WHERE id = ? AND object_id = ?"_s, {productId, objectId}).isValid())
        fail(404, Errors::productNotFound);
}

// The files `wanted` names, checked against what they are and what shows
// them; `before` is the post as it stands (none for a new post), whose own
// files may stay whatever state they are in.
void checkFiles(media::MediaStore &store, const StoredPost &wanted, const std::optional<StoredPost> &before)
{
    const QStringList &ids = wanted.mediaIds;
    if (ids.isEmpty() || ids.size() > PostsApi::kMaxPhotos || QSet<QString>(ids.begin(), ids.end()).size() != ids.size())
        fail(400, Errors::invalidMedia);
    const auto usable = [&](const QString &id, const QStringList &purposes) {
        const std::optional<media::MediaAsset> asset = store.find(id);
        // Another object's uploads look like ones that do not exist.
        if (!asset || asset->objectId != wanted.objectId)
            fail(404, Errors::invalidMedia);
        // A product's photo belongs to the catalogue.
        if (!purposes.contains(asset->purpose) || !asset->productId.isEmpty())
            fail(400, Errors::invalidMedia);
        const bool ours = before && (before->mediaIds.contains(id) || before->coverId == id);
        if (store.usedElsewhere(id, before ? before->id : QString()))
            fail(409, Errors::mediaAlreadyUsed);
        if (ours)
            return *asset;
        if (asset->status == media::kFailed)
            fail(400, Errors::invalidMedia);
        // A published post never waits again: an edit takes prepared files only.
        if (before && asset->status != media::kReady)
            fail(409, Errors::mediaNotReady);
        return *asset;
    };
    bool video = false;
    for (const QString &id : ids)
        video = usable(id, {u"photo"_s, u"video"_s}).purpose == "video"_L1 || video;
    if (video && ids.size() != 1)
        fail(400, Errors::invalidMedia);
    if (!wanted.coverId.isEmpty()) {
        // A cover is a video's still picture.
        if (!video || ids.contains(wanted.coverId))
            fail(400, Errors::invalidMedia);
        usable(wanted.coverId, {u"cover"_s});
    }
}

QStringList filesOf(const StoredPost &post)
{
    QStringList files = post.mediaIds;
    if (!post.coverId.isEmpty())
        files.append(post.coverId);
    return files;
}

struct Manageable
{
    StoredPost post;
    Role role;
};

// The post when the caller is a member of its object; 404 otherwise, so
// posts of other objects cannot be probed; 403 for a member who may not
// write the object's posts.
Manageable manageablePost(Database &db, const QString &postId, const QString &accountId)
{
    std::optional<StoredPost> post = FeedStore(db).post(postId);
    const std::optional<Role> role = post ? roleIn(db, post->objectId, accountId) : std::nullopt;
    if (!role)
        fail(404, Errors::postNotFound);
    if (!canPublishPosts(*role))
        fail(403, Errors::forbidden);
    return {*post, *role};
}

} // namespace

PostsApi::PostsApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void PostsApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    router.add({Method::Post, u"feed/objects/{object}/posts"_s, PublishPosts}, this, &PostsApi::create);
    router.add({Method::Get, u"feed/objects/{object}/posts"_s, PublishPosts}, this, &PostsApi::ownPosts);
    // The post's object is not in the path: the handler finds it and checks
    // the caller's role there.
    router.add({Method::Post, u"feed/posts/{post}"_s, SignedIn}, this, &PostsApi::change);
    router.add({Method::Get, u"feed/edit-capabilities"_s, SignedIn}, this, &PostsApi::capabilities);
}

QString PostsApi::mediaDir() const
{
    return media::mediaFolder(QDir(m_context.options.dataDir).absolutePath());
}

QJsonObject PostsApi::ownedRecord(qint64 seq, const QString &accountId)
{
    return postRecords(m_db, {seq}, accountId, RecordView::Owned).first().toObject();
}

QCoro::Task<ApiReply> PostsApi::create(RequestContext request)
{
    const Draft draft = readDraft(request.body);
    if (!draft.mediaIds)
        fail(400, Errors::invalidRequest);
    NewPost post;
    post.objectId = request.objectId();
    post.authorId = request.caller.accountId;
    post.caption = draft.caption.value_or(QString());
    post.tags = draft.tags.value_or(QString());
    post.service = draft.service.value_or(QString());
    post.productId = draft.productId.value_or(QString());
    post.mediaIds = *draft.mediaIds;
    post.coverId = draft.coverId.value_or(QString());
    post.state = kPreparing;
    post.at = m_context.now();

    FeedStore store(m_db);
    media::MediaStore files(m_db);
    Transaction transaction(m_db);
    // Sent again after its answer was lost: the post it made, not a refusal
    // of its own files as used.
    if (const std::optional<StoredPost> made = store.sameCreate(post)) {
        const QJsonObject record = ownedRecord(made->seq, request.caller.accountId);
        transaction.commit();
        co_return ApiReply{200, QJsonObject{{u"post"_s, record}}};
    }
    checkProduct(m_db, post.objectId, post.productId);
    StoredPost wanted;
    wanted.objectId = post.objectId;
    wanted.mediaIds = post.mediaIds;
    wanted.coverId = post.coverId;
    checkFiles(files, wanted, std::nullopt);
    const QString id = store.insertPost(post);
    // Published at once when every file is ready; else when the last one is.
    store.settle(id, post.at);
    const QJsonObject record = ownedRecord(store.post(id)->seq, request.caller.accountId);
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"post"_s, record}}};
}

QCoro::Task<ApiReply> PostsApi::ownPosts(RequestContext request)
{
    const QList<qint64> seqs = FeedStore(m_db).ownPosts(request.objectId(), kMaxOwnPosts);
    co_return ApiReply{200, QJsonObject{{u"posts"_s, postRecords(m_db, seqs, request.caller.accountId,
                                                                  RecordView::Owned)}}};
}

QCoro::Task<ApiReply> PostsApi::change(RequestContext request)
{
    const QJsonValue action = request.body.value("action"_L1);
    if (action.isUndefined())
        co_return edit(request);
    if (action != QJsonValue(u"delete"_s))
        fail(400, Errors::invalidRequest);
    co_return remove(request);
}

ApiReply PostsApi::edit(const RequestContext &request)
{
    const Draft draft = readDraft(request.body);
    const QJsonValue expected = request.body.value("expected_updated_at"_L1);
    if (!expected.isUndefined() && (!expected.isDouble() || std::trunc(expected.toDouble()) != expected.toDouble()))
        fail(400, Errors::invalidRequest);

    FeedStore store(m_db);
    media::MediaStore files(m_db);
    Transaction transaction(m_db);
    const StoredPost before = manageablePost(m_db, request.param(u"post"_s), request.caller.accountId).post;
    if (before.state == kDeleted)
        fail(404, Errors::postNotFound);
    // A repost has no texts or files of its own to edit.
    if (before.isRepost())
        fail(400, Errors::invalidRequest);
    StoredPost after = applied(draft, before);
    // What was asked is already so (a repeat after a lost answer, or nothing
    // changed): done, whichever revision it was made from.
    if (after.sameContent(before)) {
        const QJsonObject record = ownedRecord(before.seq, request.caller.accountId);
        transaction.commit();
        return ApiReply{200, QJsonObject{{u"post"_s, record}}};
    }
    if (!expected.isUndefined() && expected.toInteger() != before.updatedAt)
        fail(409, Errors::postChanged);
    if (after.productId != before.productId)
        checkProduct(m_db, before.objectId, after.productId);
    if (after.mediaIds != before.mediaIds || after.coverId != before.coverId)
        checkFiles(files, after, before);

    const qint64 now = m_context.now();
    after.updatedAt = std::max(now, before.updatedAt + 1);
    store.updateContent(before, after);
    // A post waiting for a file, or refused for one, may have let go of it.
    store.settle(before.id, now);
    QStringList released = filesOf(before);
    for (const QString &kept : filesOf(after))
        released.removeAll(kept);
    const media::MediaLeftovers leftovers = files.dropUnused(released);
    const QJsonObject record = ownedRecord(before.seq, request.caller.accountId);
    transaction.commit();
    media::removeLeftovers(mediaDir(), leftovers);
    return ApiReply{200, QJsonObject{{u"post"_s, record}}};
}

ApiReply PostsApi::remove(const RequestContext &request)
{
    FeedStore store(m_db);
    media::MediaStore files(m_db);
    Transaction transaction(m_db);
    const StoredPost post = manageablePost(m_db, request.param(u"post"_s), request.caller.accountId).post;
    // Deleting it again (the first answer lost, or pressed twice) is done.
    const media::MediaLeftovers leftovers = files.dropUnused(store.deletePost(post.id, m_context.now()));
    transaction.commit();
    media::removeLeftovers(mediaDir(), leftovers);
    return ApiReply{200, QJsonObject{}};
}

QCoro::Task<ApiReply> PostsApi::capabilities(RequestContext)
{
    co_return ApiReply{200, QJsonObject{{u"media_edit"_s, true}}};
}

namespace {

void logSettled(ServiceContext &context, const QList<SettledPost> &settled)
{
    for (const SettledPost &post : settled)
        context.log(u"post %1 %2"_s.arg(post.id, post.state));
}

} // namespace

void settlePostsShowing(ServiceContext &context, const QString &assetId)
{
    logSettled(context, FeedStore(context.db).settlePostsOf(assetId, context.now()));
}

void settlePendingPosts(ServiceContext &context)
{
    Transaction transaction(context.db);
    const QList<SettledPost> settled = FeedStore(context.db).settleAll(context.now());
    transaction.commit();
    logSettled(context, settled);
}

} // namespace kovra::service::feed
