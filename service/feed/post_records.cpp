/*
 * Turns a list of post seqs into JSON post records for one reading account. One main query reads
 * each post's own content, counters and the reader's reaction, save and follow flags. A second
 * query replaces each repost's content with its source's, when that source is still visible.
 * Media, linked products and repost counts are then loaded in one batch each for all collected
 * contents, keyed by post id or product id. The records are finally assembled in the caller's seq
 * order, with extra status fields in the owned view.
 */
#include "feed/post_records.h"

#include "db/database.h"
#include "media/media_records.h"
#include "search/market_search.h"
#include "search/public_records.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace kovra::service::feed {

namespace {

// Builds the placeholder list for an IN clause, for example "?, ?, ?" for a count of 3. A count of
// 0 gives an empty string, so callers return before querying when they have no ids.
QString marks(qsizetype count)
{
    QStringList list;
    list.fill(u"?"_s, count);
    return list.join(u", "_s);
}

// Turns any iterable into the bound values for those placeholders, in the same order as the items.
template<class List>
QVariantList values(const List &items)
{
    QVariantList list;
    for (const auto &item : items)
        list.append(item);
    return list;
}

QJsonValue textOrNull(const QVariant &value)
{
    return value.isNull() ? QJsonValue() : QJsonValue(value.toString());
}

// What a post shows: its own texts, files and product, or, for a repost,
// its source's.
struct Content
{
    QString postId;
    QString objectId;
    QString objectName;
    QString caption;
    QString tags;
    QString service;
    QString productId;
    QString coverId;
};

// A post as first read. `reaction` is null when the reader has not reacted. `content` stays empty
// for a repost until its visible source is found.
struct PostRow
{
    QString id;
    QJsonObject object;
    QString originId;
    QString state;
    qint64 updatedAt = 0;
    int views = 0;
    int saves = 0;
    int likes = 0;
    int dislikes = 0;
    int comments = 0;
    QJsonValue reaction;
    bool saved = false;
    bool following = false;
    int followers = 0;
    std::optional<Content> content; // none: a repost whose source is gone
};

// Reads eight consecutive columns starting at `from`. Their order must match kContentColumns,
// which both queries splice in at different offsets (1 after the seq, 0 alone).
Content readContent(const QSqlQuery &row, int from)
{
    return Content{row.value(from).toString(),     row.value(from + 1).toString(), row.value(from + 2).toString(),
                   row.value(from + 3).toString(), row.value(from + 4).toString(), row.value(from + 5).toString(),
                   row.value(from + 6).toString(), row.value(from + 7).toString()};
}

const QString kContentColumns = u"p.id, p.object_id, o.name, p.caption, p.tags, p.service, p.product_id, p.cover_id"_s;

// The files of these posts in display order; a video's poster is its cover
// when it has one that is ready, else the still picture its preparation made.
// Readers get the prepared files only; the posts in `whole` show every file
// as its asset record, prepared or not. `listPosters` gives public photos
// their small picture too, for lists that show one per post.
QHash<QString, QJsonArray> mediaOf(Database &db, const QList<Content> &contents, const QSet<QString> &whole,
                                   bool listPosters)
{
    QHash<QString, QJsonArray> media;
    // Nothing to look up: this also avoids an `IN ()` clause with no placeholders.
    if (contents.isEmpty())
        return media;
    QStringList ids;
    QStringList covers;
    for (const Content &content : contents) {
        ids.append(content.postId);
        if (!content.coverId.isEmpty())
            covers.append(content.coverId);
    }
    QHash<QString, QString> coverFiles;
    if (!covers.isEmpty()) {
        // Only covers that are ready and have a file count. Any other cover is left out of
        // coverFiles, so its post maps to an empty name below.
        QSqlQuery rows = db.run(u"SELECT id, file_name FROM media_assets WHERE status = 'ready' AND file_name IS NOT NULL"
                                " AND id IN ("_s + marks(covers.size()) + u")"_s,
                                values(covers));
        while (rows.next())
            coverFiles.insert(rows.value(0).toString(), rows.value(1).toString());
    }
    QHash<QString, QString> coverOfPost;
    for (const Content &content : contents)
        coverOfPost.insert(content.postId, coverFiles.value(content.coverId));

    // Rows come ordered by post and position, so appending to each post's array keeps display
    // order.
    QSqlQuery rows = db.run(u"SELECT m.post_id, a.purpose, a.file_name, a.poster_name, a.id, a.status, a.error"
                            " FROM post_media m JOIN media_assets a ON a.id = m.asset_id"
                            " WHERE m.post_id IN ("_s
                                + marks(ids.size()) + u") ORDER BY m.post_id, m.position"_s,
                            values(ids));
    while (rows.next()) {
        const QString postId = rows.value(0).toString();
        // A file counts as ready only with the ready status and a stored file name. Anything else
        // has no URL to show.
        const bool ready = rows.value(5).toString() == media::kReady && !rows.value(2).isNull();
        const bool full = whole.contains(postId);
        // A reader never sees unfinished files. Only posts in `whole` keep them, with a null url.
        if (!ready && !full)
            continue;
        // Any purpose other than "video" is shown as a photo.
        const QString purpose = rows.value(1).toString() == "video"_L1 ? u"video"_s : u"photo"_s;
        QJsonObject item{{u"purpose"_s, purpose},
                         {u"url"_s, ready ? QJsonValue(media::fileUrl(rows.value(2).toString())) : QJsonValue()}};
        QJsonValue poster;
        if (ready && !rows.value(3).isNull())
            poster = media::fileUrl(rows.value(3).toString());
        if (purpose == "video"_L1) {
            const QString cover = coverOfPost.value(postId);
            // A video's poster is its post's ready cover when there is one. Otherwise it is the
            // asset's own poster file, or null when the asset is not ready or has none.
            item.insert(u"poster_url"_s, !cover.isEmpty() ? QJsonValue(media::fileUrl(cover)) : poster);
        } else if (full || listPosters) {
            item.insert(u"poster_url"_s, poster);
        }
        // The asset id, status and error let staff see a failed or still-preparing file.
        if (full) {
            item.insert(u"id"_s, rows.value(4).toString());
            item.insert(u"status"_s, rows.value(5).toString());
            item.insert(u"error"_s, textOrNull(rows.value(6)));
        }
        media[postId].append(item);
    }
    return media;
}

// Public records of the linked products a shop offers now, by id, each with
// `own_object`: whether the reader belongs to the product's object (and so
// cannot order it).
QHash<QString, QJsonObject> productsOf(Database &db, const QSet<QString> &productIds, const QString &accountId)
{
    QHash<QString, QJsonObject> products;
    if (productIds.isEmpty())
        return products;
    const QStringList ids(productIds.begin(), productIds.end());
    // The kPublicProduct condition keeps only products offered now. A linked id that fails it is
    // missing from the result, and its post shows a null product.
    QSqlQuery rows = db.run(u"SELECT p.seq FROM products p JOIN objects o ON o.id = p.object_id WHERE p.id IN ("_s
                                + marks(ids.size()) + u") AND "_s + QLatin1StringView(kPublicProduct),
                            values(ids));
    QList<qint64> seqs;
    while (rows.next())
        seqs.append(rows.value(0).toLongLong());
    QSet<QString> own;
    // The reader's memberships are read once and checked against every product's object.
    QSqlQuery memberships = db.run(u"SELECT object_id FROM members WHERE account_id = ?"_s, {accountId});
    while (memberships.next())
        own.insert(memberships.value(0).toString());
    for (const QJsonValue &value : public_records::products(db, seqs)) {
        QJsonObject product = value.toObject();
        product.insert(u"own_object"_s, own.contains(product.value(u"object_id"_s).toString()));
        products.insert(product.value(u"id"_s).toString(), product);
    }
    return products;
}

QHash<QString, int> repostCounts(Database &db, const QList<Content> &contents)
{
    QHash<QString, int> counts;
    if (contents.isEmpty())
        return counts;
    QStringList ids;
    for (const Content &content : contents)
        ids.append(content.postId);
    // Counts only published reposts, grouped by the source id. A post with none has no entry, and
    // lookups then give 0.
    QSqlQuery rows = db.run(u"SELECT origin_id, COUNT(*) FROM posts WHERE state = 'published' AND origin_id IN ("_s
                                + marks(ids.size()) + u") GROUP BY origin_id"_s,
                            values(ids));
    while (rows.next())
        counts.insert(rows.value(0).toString(), rows.value(1).toInt());
    return counts;
}

} // namespace

// A phone account keeps its first four and last three characters; for example "+12345678901"
// becomes "+123 ••• 901". An e-mail account keeps what precedes "@". An account with no "@", or
// one starting with it, is returned whole.
QString authorName(const QString &account)
{
    if (account.startsWith(u'+'))
        return account.left(4) + u" ••• "_s + account.right(3);
    const qsizetype at = account.indexOf(u'@');
    return at > 0 ? account.left(at) : account;
}

QJsonObject commentRecord(const CommentRow &comment, const QString &accountId)
{
    // `mine` compares the comment's account id, not the shown author text, with the reader.
    return QJsonObject{{u"id"_s, comment.id},
                       {u"author"_s, authorName(comment.account)},
                       {u"text"_s, comment.text},
                       {u"mine"_s, comment.accountId == accountId}};
}

QJsonArray postRecords(Database &db, const QList<qint64> &seqs, const QString &accountId, RecordView view)
{
    const bool owned = view == RecordView::Owned;
    // Returns an empty array without querying, as the placeholder list would be empty.
    if (seqs.isEmpty())
        return {};
    QHash<qint64, PostRow> posts;
    // The three reader-id binds come first because the three reader subqueries come before the IN
    // list in the SQL. Column indices: 0 seq, 1–8 content, 9 kind, 10 available, 11 logo, 12
    // origin, 13 updated, 14–23 counters and flags.
    QSqlQuery rows = db.run(
        u"SELECT p.seq, "_s + kContentColumns + u", o.kind, o.available, "_s + media::kObjectLogoColumn
            + u", p.origin_id, p.updated_at,"
              " (SELECT COUNT(*) FROM post_reactions r WHERE r.post_id = p.id AND r.value = 'like'),"
              " (SELECT COUNT(*) FROM post_reactions r WHERE r.post_id = p.id AND r.value = 'dislike'),"
              " (SELECT COUNT(*) FROM post_comments c WHERE c.post_id = p.id AND c.deleted_at IS NULL),"
              " (SELECT r.value FROM post_reactions r WHERE r.post_id = p.id AND r.account_id = ?),"
              " EXISTS (SELECT 1 FROM post_saves s WHERE s.post_id = p.id AND s.account_id = ?),"
              " EXISTS (SELECT 1 FROM object_follows f WHERE f.object_id = p.object_id AND f.account_id = ?),"
              " (SELECT COUNT(*) FROM object_follows f WHERE f.object_id = p.object_id),"
              " p.state, (SELECT COUNT(*) FROM post_views v WHERE v.post_id = p.id),"
              " (SELECT COUNT(*) FROM post_saves s WHERE s.post_id = p.id)"
              " FROM posts p JOIN objects o ON o.id = p.object_id"_s
            + media::kObjectLogoJoin + u" WHERE p.seq IN ("_s + marks(seqs.size()) + u")"_s,
        QVariantList{accountId, accountId, accountId} + values(seqs));
    QSet<QString> origins;
    while (rows.next()) {
        PostRow post;
        const Content own = readContent(rows, 1);
        post.id = own.postId;
        post.object = QJsonObject{{u"id"_s, own.objectId},
                                  {u"name"_s, own.objectName},
                                  {u"kind"_s, rows.value(9).toString()},
                                  {u"available"_s, rows.value(10).toBool()},
                                  {u"logo_url"_s, QJsonValue()}};
        media::putObjectLogo(post.object, rows.value(11));
        post.originId = rows.value(12).toString();
        post.updatedAt = rows.value(13).toLongLong();
        post.likes = rows.value(14).toInt();
        post.dislikes = rows.value(15).toInt();
        post.comments = rows.value(16).toInt();
        post.reaction = textOrNull(rows.value(17));
        post.saved = rows.value(18).toBool();
        post.following = rows.value(19).toBool();
        post.followers = rows.value(20).toInt();
        post.state = rows.value(21).toString();
        post.views = rows.value(22).toInt();
        post.saves = rows.value(23).toInt();
        // Only an original post uses its own columns as content; a repost waits for its source.
        if (post.originId.isEmpty())
            post.content = own;
        else
            origins.insert(post.originId);
        // Keyed by seq so the output can follow the caller's order, whatever order the database
        // returned.
        posts.insert(rows.value(0).toLongLong(), post);
    }

    // Sources of reposts, while readers may see them.
    QHash<QString, Content> sources;
    if (!origins.isEmpty()) {
        const QStringList ids(origins.begin(), origins.end());
        // kVisiblePost filters sources a reader may not see. Such a repost keeps no content and
        // shows no media, texts, product or origin object.
        QSqlQuery sourceRows = db.run(u"SELECT "_s + kContentColumns
                                          + u" FROM posts p JOIN objects o ON o.id = p.object_id WHERE p.id IN ("_s
                                          + marks(ids.size()) + u") AND "_s + QLatin1StringView(kVisiblePost),
                                      values(ids));
        while (sourceRows.next()) {
            const Content source = readContent(sourceRows, 0);
            sources.insert(source.postId, source);
        }
    }
    QList<Content> contents;
    QSet<QString> productIds;
    // Only the staff's own posts show every file; a repost's files stay the source's public ones.
    QSet<QString> whole; // own posts in the owned view: every file
    for (PostRow &post : posts) {
        if (owned && post.originId.isEmpty())
            whole.insert(post.id);
        if (!post.originId.isEmpty() && sources.contains(post.originId))
            post.content = sources.value(post.originId);
        if (post.content) {
            contents.append(*post.content);
            if (!post.content->productId.isEmpty())
                productIds.insert(post.content->productId);
        }
    }
    // In the owned view photos also get a poster_url for list display.
    const QHash<QString, QJsonArray> media = mediaOf(db, contents, whole, owned);
    const QHash<QString, QJsonObject> products = productsOf(db, productIds, accountId);
    // Counts are looked up by the content's post id, so a repost reports its source's repost
    // count.
    const QHash<QString, int> reposts = repostCounts(db, contents);

    FeedStore store(db);
    media::MediaStore covers(db);
    QJsonArray list;
    for (const qint64 seq : seqs) {
        // A seq with no matching post row is skipped. A seq given twice yields its record twice.
        if (!posts.contains(seq))
            continue;
        const PostRow &post = posts[seq];
        // A repost whose source is gone gets empty texts and ids from the default Content.
        const Content content = post.content.value_or(Content{});
        QJsonObject record{{u"id"_s, post.id},
                           {u"object_id"_s, post.object.value(u"id"_s)},
                           {u"object"_s, post.object},
                           {u"media"_s, post.content ? media.value(content.postId) : QJsonArray()},
                           {u"caption"_s, content.caption},
                           {u"tags"_s, content.tags},
                           {u"service"_s, content.service},
                           {u"product"_s, products.contains(content.productId) ? QJsonValue(products.value(content.productId))
                                                                                : QJsonValue()},
                           {u"origin_id"_s, post.originId.isEmpty() ? QJsonValue() : QJsonValue(post.originId)},
                           {u"origin_object"_s, QJsonValue()},
                           {u"following"_s, post.following},
                           {u"follower_count"_s, post.followers},
                           {u"saved"_s, post.saved},
                           {u"reaction"_s, post.reaction},
                           {u"like_count"_s, post.likes},
                           {u"dislike_count"_s, post.dislikes},
                           // A repost counts the reposts of its source: reposting a
                           // repost reposts the source.
                           {u"repost_count"_s, post.content ? reposts.value(content.postId) : 0},
                           {u"comment_count"_s, post.comments},
                           {u"last_comment"_s, QJsonValue()},
                           {u"updated_at"_s, post.updatedAt}};
        // origin_object stays null for an original post and for a repost whose source is no longer
        // visible.
        if (!post.originId.isEmpty() && post.content)
            record.insert(u"origin_object"_s, QJsonObject{{u"id"_s, content.objectId}, {u"name"_s, content.objectName}});
        // The newest comment is read with one query per post, and only for posts whose count says
        // one exists.
        if (post.comments > 0) {
            if (const std::optional<CommentRow> last = store.lastComment(post.id))
                record.insert(u"last_comment"_s, commentRecord(*last, accountId));
        }
        if (owned) {
            record.insert(u"status"_s, post.state);
            record.insert(u"view_count"_s, post.views);
            record.insert(u"save_count"_s, post.saves);
            // True for every original post. For a repost, true only when its source was found
            // visible above.
            record.insert(u"origin_available"_s, post.originId.isEmpty() || post.content.has_value());
            std::optional<media::MediaAsset> cover;
            // Only an original post's cover is read, as the full asset record; a repost's
            // cover_asset is always null.
            if (post.originId.isEmpty() && !content.coverId.isEmpty())
                cover = covers.find(content.coverId);
            record.insert(u"cover_asset"_s, cover ? QJsonValue(cover->toJson()) : QJsonValue());
        }
        list.append(record);
    }
    return list;
}

} // namespace kovra::service::feed
