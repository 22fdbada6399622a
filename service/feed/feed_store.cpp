/*
 * Keeps the feed's posts, their files, readers' reactions, saves, hides, follows, views, comments
 * and chosen interests in SQL tables, one statement per step through the shared Database. Posts
 * move from preparing or failed to published as their files' statuses change (settle and its
 * callers), and published_at is stamped once, on first publication, so a post keeps its place in
 * the feed. Each paged list selects a post's seq and an ordering stamp, which readRows turns into
 * a FeedRow whose position the next page passes back as `after`. Visibility to readers always
 * comes from the kVisiblePost condition joined with the post's object.
 */
#include "feed/feed_store.h"

#include "auth/accounts.h"
#include "db/database.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

using namespace Qt::StringLiterals;

namespace kovra::service::feed {

namespace {

// The shared visibility condition as a QString, appended to every query that joins posts "p" with
// objects "o".
const QString kVisible = QLatin1StringView(kVisiblePost);

// An invalid QVariant binds NULL; a null QString would bind '' (see
// Database::run), which the foreign keys refuse.
QVariant orNull(const QString &text)
{
    // Used for the author, product, origin and cover columns, so an empty id stores NULL rather
    // than an empty string.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Bounds of a page that goes newest first: the rows strictly before `after`
// in that order, or all of them.
FeedPosition upperBound(const std::optional<FeedPosition> &after)
{
    // Without a cursor, both parts are the largest qint64, so `stamp < max` admits every row. For
    // example, {1700, 9} passes `1700 < max`.
    return after.value_or(FeedPosition{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()});
}

// Every query fed here must select seq first and the ordering stamp second. The stamp goes to
// position.stamp, and seq fills both the row's seq and position.seq.
QList<FeedRow> readRows(QSqlQuery &rows)
{
    QList<FeedRow> page;
    while (rows.next())
        page.append(FeedRow{rows.value(0).toLongLong(), {rows.value(1).toLongLong(), rows.value(0).toLongLong()}});
    return page;
}

// Column order follows kCommentColumns. A comment counts as deleted when deleted_at holds any
// value.
StoredComment readComment(const QSqlQuery &row)
{
    return StoredComment{row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                         row.value(3).toByteArray(), row.value(4).toByteArray(), !row.value(5).isNull()};
}

// The order of these columns is the index order readComment reads.
const QString kCommentColumns = u"id, post_id, account_id, request_hash, answer, deleted_at"_s;

// The order of these columns is the index order readPost reads. Files are not a column, and post()
// adds them from post_media.
const QString kPostColumns = u"seq, id, object_id, author_id, origin_id, state, caption, tags, service, product_id,"
                             " cover_id, created_at, updated_at"_s;

// Leaves mediaIds empty; only post() fills them.
StoredPost readPost(const QSqlQuery &row)
{
    StoredPost post;
    post.seq = row.value(0).toLongLong();
    post.id = row.value(1).toString();
    post.objectId = row.value(2).toString();
    post.authorId = row.value(3).toString();
    post.originId = row.value(4).toString();
    post.state = row.value(5).toString();
    post.caption = row.value(6).toString();
    post.tags = row.value(7).toString();
    post.service = row.value(8).toString();
    post.productId = row.value(9).toString();
    post.coverId = row.value(10).toString();
    post.createdAt = row.value(11).toLongLong();
    post.updatedAt = row.value(12).toLongLong();
    return post;
}

// Builds the placeholder list for an IN clause: 3 gives "?, ?, ?". cabinetPage returns before
// calling this with 0, so it never builds an empty "IN ()".
QString marks(qsizetype count)
{
    QStringList list;
    list.fill(u"?"_s, count);
    return list.join(u", "_s);
}

} // namespace

// Compares only what an author writes, never id, state, seq or the timestamps, so a stored post
// and one built from a request can match.
bool StoredPost::sameContent(const StoredPost &other) const
{
    return caption == other.caption && tags == other.tags && service == other.service && productId == other.productId
           && coverId == other.coverId && mediaIds == other.mediaIds;
}

// published_at is filled only when the post starts out published. A preparing post gets it later
// from settle or setState.
QString FeedStore::insertPost(const NewPost &post)
{
    const QString id = newId();
    const bool published = post.state == kPublished;
    m_db.run(u"INSERT INTO posts (id, object_id, author_id, caption, tags, service, product_id, origin_id, cover_id,"
             " state, created_at, updated_at, published_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
             {id, post.objectId, orNull(post.authorId), post.caption, post.tags, post.service, orNull(post.productId),
              orNull(post.originId), orNull(post.coverId), post.state, post.at, post.at,
              published ? QVariant(post.at) : QVariant()});
    // Positions run from 0 in list order, which post() uses to read the files back in display
    // order.
    for (qsizetype i = 0; i < post.mediaIds.size(); ++i)
        m_db.run(u"INSERT INTO post_media (post_id, position, asset_id) VALUES (?, ?, ?)"_s, {id, i, post.mediaIds.at(i)});
    return id;
}

// COALESCE keeps the first publication moment. A post published at 100, moved to another state and
// published again at 300 still has published_at 100, so the feed does not move it to the top.
void FeedStore::setState(const QString &postId, const QString &state, qint64 at)
{
    // A post takes its place in the feed when it is first published.
    m_db.run(u"UPDATE posts SET state = ?, updated_at = ?,"
             " published_at = CASE WHEN ? = 'published' THEN COALESCE(published_at, ?) ELSE published_at END"
             " WHERE id = ?"_s,
             {state, at, state, at, postId});
}

// Returns nothing only for an unknown id. Deleted posts come back too, with no files, because
// deletePost clears post_media.
std::optional<StoredPost> FeedStore::post(const QString &postId)
{
    QSqlQuery row = m_db.run(u"SELECT "_s + kPostColumns + u" FROM posts WHERE id = ?"_s, {postId});
    // An unknown id gives no row.
    if (!row.next())
        return std::nullopt;
    StoredPost post = readPost(row);
    QSqlQuery media = m_db.run(u"SELECT asset_id FROM post_media WHERE post_id = ? ORDER BY position"_s, {postId});
    while (media.next())
        post.mediaIds.append(media.value(0).toString());
    return post;
}

// Both checks are needed: without a first file or an author there is nothing to look up, so the
// create is never treated as a repeat.
std::optional<StoredPost> FeedStore::sameCreate(const NewPost &wanted)
{
    if (wanted.mediaIds.isEmpty() || wanted.authorId.isEmpty())
        return std::nullopt;
    // A file shows in one post only, so its first file names the candidate.
    const QVariant id = m_db.scalar(u"SELECT p.id FROM post_media m JOIN posts p ON p.id = m.post_id"
                                    " WHERE m.asset_id = ? AND p.object_id = ? AND p.author_id = ?"
                                    " AND p.origin_id IS NULL AND p.state <> 'deleted'"_s,
                                    {wanted.mediaIds.first(), wanted.objectId, wanted.authorId});
    // An invalid value means no standing own post of this author and object shows that first file.
    if (!id.isValid())
        return std::nullopt;
    std::optional<StoredPost> found = post(id.toString());
    // Only the content fields are set, because sameContent compares nothing else.
    StoredPost asked;
    asked.caption = wanted.caption;
    asked.tags = wanted.tags;
    asked.service = wanted.service;
    asked.productId = wanted.productId;
    asked.coverId = wanted.coverId;
    asked.mediaIds = wanted.mediaIds;
    // The same first file but another caption, tag, product, cover or file order means the request
    // is not a repeat, so the caller makes a new post.
    if (!found || !found->sameContent(asked))
        return std::nullopt;
    return found;
}

// Sets the revision to after.updatedAt and does not touch state or published_at.
void FeedStore::updateContent(const StoredPost &before, const StoredPost &after)
{
    m_db.run(u"UPDATE posts SET caption = ?, tags = ?, service = ?, product_id = ?, cover_id = ?, updated_at = ?"
             " WHERE id = ?"_s,
             {after.caption, after.tags, after.service, orNull(after.productId), orNull(after.coverId), after.updatedAt,
              after.id});
    // When the file list is unchanged, post_media is left alone; otherwise it is rewritten
    // completely.
    if (before.mediaIds == after.mediaIds)
        return;
    // Old rows go first so the new positions 0..n-1 start from an empty list.
    m_db.run(u"DELETE FROM post_media WHERE post_id = ?"_s, {after.id});
    for (qsizetype i = 0; i < after.mediaIds.size(); ++i)
        m_db.run(u"INSERT INTO post_media (post_id, position, asset_id) VALUES (?, ?, ?)"_s,
                 {after.id, i, after.mediaIds.at(i)});
}

// Unknown and already deleted posts return an empty list, so a repeated delete never hands back
// the same assets to be released twice.
QStringList FeedStore::deletePost(const QString &postId, qint64 at)
{
    const std::optional<StoredPost> found = post(postId);
    if (!found || found->state == kDeleted)
        return {};
    // The shown assets are gathered before the update clears the cover and the delete removes the
    // files.
    QStringList shown = found->mediaIds;
    if (!found->coverId.isEmpty())
        shown.append(found->coverId);
    // The revision always moves forward: updated_at 100 with `at` 90 becomes 101, so an edit that
    // names revision 100 no longer matches.
    m_db.run(u"UPDATE posts SET state = 'deleted', cover_id = NULL, updated_at = MAX(updated_at + 1, ?) WHERE id = ?"_s,
             {at, postId});
    m_db.run(u"DELETE FROM post_media WHERE post_id = ?"_s, {postId});
    return shown;
}

std::optional<QString> FeedStore::settle(const QString &postId, qint64 at)
{
    // An unknown post reads as an empty state, which fails this check like any published or
    // deleted post, and nothing is written.
    const QString current = m_db.scalar(u"SELECT state FROM posts WHERE id = ?"_s, {postId}).toString();
    if (current != kPreparing && current != kFailed)
        return std::nullopt;
    // UNION ALL keeps every status, counting the cover with the files; any duplicates do not
    // change the result.
    QSqlQuery statuses = m_db.run(u"SELECT a.status FROM post_media m JOIN media_assets a ON a.id = m.asset_id"
                                  " WHERE m.post_id = ? UNION ALL SELECT a.status FROM posts p"
                                  " JOIN media_assets a ON a.id = p.cover_id WHERE p.id = ?"_s,
                                  {postId, postId});
    bool any = false;
    bool failed = false;
    bool preparing = false;
    while (statuses.next()) {
        any = true;
        const QString status = statuses.value(0).toString();
        failed = failed || status == kFailed;
        preparing = preparing || status == kPreparing;
    }
    // A post left without any file has nothing to show.
    const QString state = failed || !any ? kFailed : preparing ? kPreparing : kPublished;
    // An unchanged state writes nothing and returns nothing, so callers report only real changes.
    if (state == current)
        return std::nullopt;
    // Not a change of the content: the revision stays, so an edit opened
    // while the files were being prepared still saves.
    m_db.run(u"UPDATE posts SET state = ?,"
             " published_at = CASE WHEN ? = 'published' THEN COALESCE(published_at, ?) ELSE published_at END"
             " WHERE id = ?"_s,
             {state, state, at, postId});
    return state;
}

// Picks the waiting or refused posts that show the asset as a file or as the cover, then settles
// each one. The ids are read in full first, so each settle's own queries and updates run after
// this select has finished.
QList<SettledPost> FeedStore::settlePostsOf(const QString &assetId, qint64 at)
{
    QStringList ids;
    QSqlQuery rows = m_db.run(u"SELECT p.id FROM posts p WHERE p.state IN ('preparing', 'failed') AND (p.cover_id = ?"
                              " OR EXISTS (SELECT 1 FROM post_media m WHERE m.post_id = p.id AND m.asset_id = ?))"_s,
                              {assetId, assetId});
    while (rows.next())
        ids.append(rows.value(0).toString());
    QList<SettledPost> settled;
    for (const QString &id : ids) {
        if (const std::optional<QString> state = settle(id, at))
            settled.append({id, *state});
    }
    return settled;
}

// Same as settlePostsOf for every waiting or refused post, in seq order, so the returned changes
// come oldest post first.
QList<SettledPost> FeedStore::settleAll(qint64 at)
{
    QStringList ids;
    QSqlQuery rows = m_db.run(u"SELECT id FROM posts WHERE state IN ('preparing', 'failed') ORDER BY seq"_s);
    while (rows.next())
        ids.append(rows.value(0).toString());
    QList<SettledPost> settled;
    for (const QString &id : ids) {
        if (const std::optional<QString> state = settle(id, at))
            settled.append({id, *state});
    }
    return settled;
}

QList<qint64> FeedStore::ownPosts(const QString &objectId, int limit)
{
    // There is no visibility join: preparing and failed own posts are included, reposts are not.
    QSqlQuery rows = m_db.run(u"SELECT seq FROM posts WHERE object_id = ? AND origin_id IS NULL AND state <> 'deleted'"
                              " ORDER BY created_at DESC, seq DESC LIMIT ?"_s,
                              {objectId, limit});
    QList<qint64> seqs;
    while (rows.next())
        seqs.append(rows.value(0).toLongLong());
    return seqs;
}

// Both orders page by a (stamp, seq) position: the creation time in Recent and the count of views
// before asOf in Views. `p.seq <= lastSeq` hides posts made after the list's moment.
QList<FeedRow> FeedStore::cabinetPage(const QStringList &objectIds, CabinetOrder order, qint64 asOf, qint64 lastSeq,
                                      const std::optional<FeedPosition> &after, int limit)
{
    // No objects means no posts; this also keeps marks() from building an empty IN list.
    if (objectIds.isEmpty())
        return {};
    const FeedPosition bound = upperBound(after);
    QVariantList values;
    for (const QString &id : objectIds)
        values.append(id);
    const QString mine = u"p.object_id IN ("_s + marks(objectIds.size()) + u") AND p.state <> 'deleted' AND p.seq <= ?"_s;
    QString sql;
    if (order == CabinetOrder::Recent) {
        // Rows strictly after the bound in (created_at DESC, seq DESC) order. With the bound {500,
        // 42}, rows created before 500 pass, and those at 500 pass only with seq below 42.
        sql = u"SELECT p.seq, p.created_at FROM posts p WHERE "_s + mine
              + u" AND (p.created_at < ? OR (p.created_at = ? AND p.seq < ?))"
                " ORDER BY p.created_at DESC, p.seq DESC LIMIT ?"_s;
        // Values follow the placeholders in order: object ids, lastSeq, stamp twice, seq, limit.
        values += QVariantList{lastSeq, bound.stamp, bound.stamp, bound.seq, limit};
    } else {
        // Views counted before the list's moment only: the order holds still
        // while views keep coming, so pages neither repeat nor skip a post.
        sql = u"SELECT seq, views FROM (SELECT p.seq AS seq, (SELECT COUNT(*) FROM post_views v"
              " WHERE v.post_id = p.id AND v.created_at < ?) AS views FROM posts p WHERE "_s
              + mine + u") WHERE views < ? OR (views = ? AND seq < ?) ORDER BY views DESC, seq DESC LIMIT ?"_s;
        // asOf binds the subquery's `?`, which comes before the object ids in the SQL text, so it
        // goes at the front.
        values = QVariantList{asOf} + values;
        // The stamp here is a view count. The bound {5, 40} keeps posts with fewer than 5 views,
        // or 5 views and seq below 40.
        values += QVariantList{lastSeq, bound.stamp, bound.stamp, bound.seq, limit};
    }
    QSqlQuery rows = m_db.run(sql, values);
    return readRows(rows);
}

qint64 FeedStore::lastPostSeq()
{
    // 0 for an empty table, so a list taken then admits no post through `seq <= lastSeq`.
    return m_db.scalar(u"SELECT COALESCE(MAX(seq), 0) FROM posts"_s).toLongLong();
}

std::optional<VisiblePost> FeedStore::visiblePost(const QString &postId)
{
    // Joins the object so kVisible can check its availability as well as the post's state.
    QSqlQuery row = m_db.run(u"SELECT p.seq, p.id, p.object_id, p.origin_id FROM posts p"
                             " JOIN objects o ON o.id = p.object_id WHERE p.id = ? AND "_s
                                 + kVisible,
                             {postId});
    if (!row.next())
        return std::nullopt;
    return VisiblePost{row.value(0).toLongLong(), row.value(1).toString(), row.value(2).toString(),
                       row.value(3).toString()};
}

std::optional<QString> FeedStore::repostOf(const QString &objectId, const QString &sourceId)
{
    // Any state but deleted counts as standing. A second repost by the same object can therefore
    // be found before it is published.
    const QVariant id = m_db.scalar(u"SELECT id FROM posts WHERE object_id = ? AND origin_id = ? AND state <> 'deleted'"_s,
                                    {objectId, sourceId});
    return id.isValid() ? std::optional(id.toString()) : std::nullopt;
}

int FeedStore::repostCount(const QString &sourceId)
{
    // Only published reposts are counted; waiting, failed and deleted ones are not.
    return m_db.scalar(u"SELECT COUNT(*) FROM posts WHERE origin_id = ? AND state = 'published'"_s, {sourceId}).toInt();
}

bool FeedStore::showsPublicly(const QString &assetId)
{
    // Either branch is enough. LIMIT 1 applies to the whole union, and a valid value means at
    // least one visible post shows the asset.
    return m_db.scalar(u"SELECT 1 FROM post_media m JOIN posts p ON p.id = m.post_id JOIN objects o ON o.id = p.object_id"
                       " WHERE m.asset_id = ? AND "_s
                           + kVisible
                           + u" UNION ALL SELECT 1 FROM posts p JOIN objects o ON o.id = p.object_id"
                             " WHERE p.cover_id = ? AND "_s
                           + kVisible + u" LIMIT 1"_s,
                       {assetId, assetId})
        .isValid();
}

// Posts hidden by the account, or belonging to an object it hid, are left out. Ties on
// published_at are broken by seq, matching the bound check.
QList<FeedRow> FeedStore::feedPage(const QString &accountId, const std::optional<FeedPosition> &after, int limit)
{
    const FeedPosition bound = upperBound(after);
    // Values follow the placeholders in order: stamp, stamp and seq for the bound, the account
    // twice for the two hide checks, then limit.
    QSqlQuery rows = m_db.run(u"SELECT p.seq, p.published_at FROM posts p JOIN objects o ON o.id = p.object_id"
                              " WHERE "_s + kVisible
                                  + u" AND (p.published_at < ? OR (p.published_at = ? AND p.seq < ?))"
                                    " AND NOT EXISTS (SELECT 1 FROM post_hides h WHERE h.account_id = ? AND h.post_id = p.id)"
                                    " AND NOT EXISTS (SELECT 1 FROM object_hides h WHERE h.account_id = ?"
                                    " AND h.object_id = p.object_id)"
                                    " ORDER BY p.published_at DESC, p.seq DESC LIMIT ?"_s,
                              {bound.stamp, bound.stamp, bound.seq, accountId, accountId, limit});
    return readRows(rows);
}

// The stamp is saved_at, which setSaved never overwrites on a repeated save, so a post saved again
// keeps its place on the page.
QList<FeedRow> FeedStore::savedPage(const QString &accountId, const std::optional<FeedPosition> &after, int limit)
{
    const FeedPosition bound = upperBound(after);
    QSqlQuery rows = m_db.run(u"SELECT p.seq, s.saved_at FROM post_saves s JOIN posts p ON p.id = s.post_id"
                              " JOIN objects o ON o.id = p.object_id WHERE s.account_id = ? AND "_s
                                  + kVisible
                                  + u" AND (s.saved_at < ? OR (s.saved_at = ? AND p.seq < ?))"
                                    " ORDER BY s.saved_at DESC, p.seq DESC LIMIT ?"_s,
                              {accountId, bound.stamp, bound.stamp, bound.seq, limit});
    return readRows(rows);
}

QList<qint64> FeedStore::objectPosts(const QString &objectId, int limit)
{
    // Same visibility and order as the feed, narrowed to one object, without hides or paging.
    QSqlQuery rows = m_db.run(u"SELECT p.seq FROM posts p JOIN objects o ON o.id = p.object_id"
                              " WHERE p.object_id = ? AND "_s
                                  + kVisible + u" ORDER BY p.published_at DESC, p.seq DESC LIMIT ?"_s,
                              {objectId, limit});
    QList<qint64> seqs;
    while (rows.next())
        seqs.append(rows.value(0).toLongLong());
    return seqs;
}

void FeedStore::setReaction(const QString &postId, const QString &accountId, const std::optional<QString> &value,
                            qint64 at)
{
    // Passing no value removes the account's reaction.
    if (!value) {
        m_db.run(u"DELETE FROM post_reactions WHERE post_id = ? AND account_id = ?"_s, {postId, accountId});
        return;
    }
    // One reaction per post and account. A new value replaces the old one and its time.
    m_db.run(u"INSERT INTO post_reactions (post_id, account_id, value, updated_at) VALUES (?, ?, ?, ?)"
             " ON CONFLICT (post_id, account_id) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"_s,
             {postId, accountId, *value, at});
}

ReactionCounts FeedStore::reactions(const QString &postId, const QString &accountId)
{
    // Three subqueries give exactly one row. The first is NULL when the account has not reacted.
    QSqlQuery row = m_db.run(u"SELECT (SELECT value FROM post_reactions WHERE post_id = ? AND account_id = ?),"
                             " (SELECT COUNT(*) FROM post_reactions WHERE post_id = ? AND value = 'like'),"
                             " (SELECT COUNT(*) FROM post_reactions WHERE post_id = ? AND value = 'dislike')"_s,
                             {postId, accountId, postId, postId});
    ReactionCounts counts;
    // Only the values 'like' and 'dislike' are counted; any other stored value appears only as the
    // account's own.
    if (row.next()) {
        if (!row.value(0).isNull())
            counts.mine = row.value(0).toString();
        counts.likes = row.value(1).toInt();
        counts.dislikes = row.value(2).toInt();
    }
    return counts;
}

void FeedStore::setSaved(const QString &postId, const QString &accountId, bool saved, qint64 at)
{
    // INSERT OR IGNORE makes saving twice a no-op, so the first saved_at stays.
    if (saved)
        m_db.run(u"INSERT OR IGNORE INTO post_saves (account_id, post_id, saved_at) VALUES (?, ?, ?)"_s,
                 {accountId, postId, at});
    else
        m_db.run(u"DELETE FROM post_saves WHERE account_id = ? AND post_id = ?"_s, {accountId, postId});
}

void FeedStore::setPostHidden(const QString &postId, const QString &accountId, bool hidden, qint64 at)
{
    // A repeated hide keeps its first created_at. Unhiding removes the row, which feedPage checks.
    if (hidden)
        m_db.run(u"INSERT OR IGNORE INTO post_hides (account_id, post_id, created_at) VALUES (?, ?, ?)"_s,
                 {accountId, postId, at});
    else
        m_db.run(u"DELETE FROM post_hides WHERE account_id = ? AND post_id = ?"_s, {accountId, postId});
}

void FeedStore::setObjectHidden(const QString &objectId, const QString &accountId, bool hidden, qint64 at)
{
    // Hiding an object removes all its posts from the account's feed through the object_hides
    // check in feedPage.
    if (hidden)
        m_db.run(u"INSERT OR IGNORE INTO object_hides (account_id, object_id, created_at) VALUES (?, ?, ?)"_s,
                 {accountId, objectId, at});
    else
        m_db.run(u"DELETE FROM object_hides WHERE account_id = ? AND object_id = ?"_s, {accountId, objectId});
}

void FeedStore::setFollowing(const QString &objectId, const QString &accountId, bool following, qint64 at)
{
    // Following twice keeps the first row. Unfollowing deletes it, and so does followerCount's
    // count.
    if (following)
        m_db.run(u"INSERT OR IGNORE INTO object_follows (object_id, account_id, created_at) VALUES (?, ?, ?)"_s,
                 {objectId, accountId, at});
    else
        m_db.run(u"DELETE FROM object_follows WHERE object_id = ? AND account_id = ?"_s, {objectId, accountId});
}

int FeedStore::followerCount(const QString &objectId)
{
    return m_db.scalar(u"SELECT COUNT(*) FROM object_follows WHERE object_id = ?"_s, {objectId}).toInt();
}

bool FeedStore::isFollowing(const QString &objectId, const QString &accountId)
{
    // Any row means following; an invalid value means no row.
    return m_db.scalar(u"SELECT 1 FROM object_follows WHERE object_id = ? AND account_id = ?"_s, {objectId, accountId})
        .isValid();
}

bool FeedStore::countView(const QString &postId, const QString &accountId, const QString &kind, qint64 at)
{
    QSqlQuery insert = m_db.run(u"INSERT OR IGNORE INTO post_views (post_id, account_id, kind, created_at)"
                                " VALUES (?, ?, ?, ?)"_s,
                                {postId, accountId, kind, at});
    // An ignored insert affects no rows, so this is true only when a new view was stored and
    // counted.
    return insert.numRowsAffected() > 0;
}

std::optional<StoredComment> FeedStore::commentByRequest(const QString &accountId, const QString &requestId)
{
    // Finds a comment by the request that made it, so a repeated request can be matched by its
    // hash and answered with the kept answer.
    QSqlQuery row = m_db.run(u"SELECT "_s + kCommentColumns
                                 + u" FROM post_comments WHERE account_id = ? AND request_id = ?"_s,
                             {accountId, requestId});
    if (!row.next())
        return std::nullopt;
    return readComment(row);
}

std::optional<StoredComment> FeedStore::comment(const QString &commentId)
{
    // Returns deleted comments too, with `deleted` set.
    QSqlQuery row = m_db.run(u"SELECT "_s + kCommentColumns + u" FROM post_comments WHERE id = ?"_s, {commentId});
    if (!row.next())
        return std::nullopt;
    return readComment(row);
}

QString FeedStore::insertComment(const QString &postId, const QString &accountId, const QString &text,
                                 const QString &requestId, const QByteArray &requestHash, qint64 at)
{
    const QString id = newId();
    // The answer starts as '{}' until keepAnswer stores the real one.
    m_db.run(u"INSERT INTO post_comments (id, post_id, account_id, text, request_id, request_hash, answer, created_at)"
             " VALUES (?, ?, ?, ?, ?, ?, '{}', ?)"_s,
             {id, postId, accountId, text, requestId, requestHash, at});
    return id;
}

void FeedStore::keepAnswer(const QString &commentId, const QByteArray &answer)
{
    // The bytes are stored as UTF-8 text and read back by readComment as bytes.
    m_db.run(u"UPDATE post_comments SET answer = ? WHERE id = ?"_s, {QString::fromUtf8(answer), commentId});
}

void FeedStore::deleteComment(const QString &commentId, qint64 at)
{
    // COALESCE keeps the first deletion moment, so deleting again changes nothing.
    m_db.run(u"UPDATE post_comments SET deleted_at = COALESCE(deleted_at, ?) WHERE id = ?"_s, {at, commentId});
}

int FeedStore::commentCount(const QString &postId)
{
    // Deleted comments are not counted, matching what comments() lists.
    return m_db.scalar(u"SELECT COUNT(*) FROM post_comments WHERE post_id = ? AND deleted_at IS NULL"_s, {postId})
        .toInt();
}

QList<CommentRow> FeedStore::comments(const QString &postId, qint64 before, int limit)
{
    // Pages by seq alone. If a page ends at seq 120, passing 120 gives the older comments below
    // it, newest first.
    QSqlQuery rows = m_db.run(u"SELECT c.seq, c.id, c.text, c.account_id, a.account FROM post_comments c"
                              " JOIN accounts a ON a.id = c.account_id"
                              " WHERE c.post_id = ? AND c.deleted_at IS NULL AND c.seq < ?"
                              " ORDER BY c.seq DESC LIMIT ?"_s,
                              {postId, before > 0 ? before : std::numeric_limits<qint64>::max(), limit});
    QList<CommentRow> list;
    while (rows.next())
        list.append(CommentRow{rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toString(),
                               rows.value(3).toString(), rows.value(4).toString()});
    return list;
}

std::optional<CommentRow> FeedStore::lastComment(const QString &postId)
{
    // The first row of a page from the top with limit 1 is the newest comment that is not deleted.
    const QList<CommentRow> newest = comments(postId, 0, 1);
    return newest.isEmpty() ? std::nullopt : std::optional(newest.first());
}

std::optional<QStringList> FeedStore::interests(const QString &accountId)
{
    // No row means the account never chose, which differs from an empty stored list.
    const QVariant stored = m_db.scalar(u"SELECT interests FROM feed_preferences WHERE account_id = ?"_s, {accountId});
    if (!stored.isValid())
        return std::nullopt;
    QStringList list;
    // Text that does not parse as a JSON array gives an empty array, so the result is an empty
    // list, not nothing.
    for (const QJsonValue &item : QJsonDocument::fromJson(stored.toString().toUtf8()).array())
        list.append(item.toString());
    return list;
}

void FeedStore::setInterests(const QString &accountId, const QStringList &interests, qint64 at)
{
    // Stored as a compact JSON array of strings, the form interests() parses. The upsert keeps one
    // row per account.
    const QString stored = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(interests)).toJson(QJsonDocument::Compact));
    m_db.run(u"INSERT INTO feed_preferences (account_id, interests, updated_at) VALUES (?, ?, ?)"
             " ON CONFLICT (account_id) DO UPDATE SET interests = excluded.interests, updated_at = excluded.updated_at"_s,
             {accountId, stored, at});
}

} // namespace kovra::service::feed
