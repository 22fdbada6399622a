#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kovra::service {
class Database;
}

namespace kovra::service::feed {

// Where a post is in its life (posts.state): waiting for its files,
// shown, refused by the preparation, removed by its object.
inline const QString kPreparing = QStringLiteral("preparing");
inline const QString kPublished = QStringLiteral("published");
inline const QString kFailed = QStringLiteral("failed");
inline const QString kDeleted = QStringLiteral("deleted");

// The posts readers may see, as an SQL condition on the post "p" and its
// object "o": published by an object that is available. Everything a reader
// reaches (the feed, public pages, a single post, comments, reactions, the
// post's files) goes by this one rule.
inline constexpr auto kVisiblePost = "p.state = 'published' AND o.available = 1";

// A post as its author gives it. A repost names its source in `originId`
// and carries no texts, files or product of its own.
struct NewPost
{
    QString objectId;
    QString authorId;
    QString caption;
    QString tags;
    QString service;
    QString productId;        // empty: none
    QString originId;         // empty: not a repost
    QStringList mediaIds;     // prepared assets of the object, in display order
    QString coverId;          // a video's own still picture; empty: the video's poster
    QString state = kPublished;
    qint64 at = 0;            // created (and, when published, published) then
};

// A post as its object's staff write it: state, content and revision.
// `updatedAt` is the revision an edit names; it changes with the content
// only, not when the post's files finish preparing.
struct StoredPost
{
    qint64 seq = 0;
    QString id;
    QString objectId;
    QString authorId;
    QString originId;         // a repost's source; empty for an own post
    QString state;
    QString caption;
    QString tags;
    QString service;
    QString productId;
    QString coverId;
    QStringList mediaIds;     // in display order
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    bool isRepost() const { return !originId.isEmpty(); }
    // Same texts, product, files in the same order and cover.
    bool sameContent(const StoredPost &other) const;
};

// A change of a post's state that its files brought about.
struct SettledPost
{
    QString id;
    QString state;
};

// How the personal cabinet orders an account's posts: newest made first, or
// most viewed first. Both break ties by creation, newest first.
enum class CabinetOrder { Recent, Views };

// A post a reader may see.
struct VisiblePost
{
    qint64 seq = 0;
    QString id;
    QString objectId;
    QString originId;
};

// A place in a list that pages newest first: the stamp that orders it (when
// published, when saved) and the post's seq among equal stamps.
struct FeedPosition
{
    qint64 stamp = 0;
    qint64 seq = 0;
};

struct FeedRow
{
    qint64 seq = 0;
    FeedPosition position;
};

struct ReactionCounts
{
    std::optional<QString> mine;
    int likes = 0;
    int dislikes = 0;
};

// A comment as stored, with what its request left behind for a repeat.
struct StoredComment
{
    QString id;
    QString postId;
    QString accountId;
    QByteArray requestHash;
    QByteArray answer;
    bool deleted = false;
};

struct CommentRow
{
    qint64 seq = 0;
    QString id;
    QString text;
    QString accountId;
    QString account;
};

// Reads and writes the feed's tables. Writes that belong together are the
// caller's to wrap in one transaction.
class FeedStore
{
public:
    explicit FeedStore(Database &db) : m_db(db) {}

    // Posts.
    QString insertPost(const NewPost &post);
    void setState(const QString &postId, const QString &state, qint64 at);
    // Any post but an unknown one, deleted ones too.
    std::optional<StoredPost> post(const QString &postId);
    // The standing own post that `post`'s author made in its object with
    // exactly its content: a create sent again after its answer was lost.
    std::optional<StoredPost> sameCreate(const NewPost &post);
    // Writes the post's texts, product, files and cover and its revision.
    void updateContent(const StoredPost &before, const StoredPost &after);
    // Takes the post out of every list for good and lets go of its files;
    // returns the assets it showed (its files and cover). The row stays, so
    // that reposts and comments still find what they point at.
    QStringList deletePost(const QString &postId, qint64 at);
    // A post waiting for its files or refused for one follows them: failed
    // while one of them failed, preparing while one is being prepared,
    // published once all are ready (taking its place in the feed then).
    // Returns the new state when it changed.
    std::optional<QString> settle(const QString &postId, qint64 at);
    // settle() for every waiting or refused post that shows the asset, or,
    // without one, for all of them.
    QList<SettledPost> settlePostsOf(const QString &assetId, qint64 at);
    QList<SettledPost> settleAll(qint64 at);
    // The object's own posts (no reposts) in any state but deleted, newest
    // made first.
    QList<qint64> ownPosts(const QString &objectId, int limit);
    // A page of the posts (own posts and reposts, any state but deleted) of
    // the objects, in `order`, of those that existed at the page's moment
    // (`lastSeq`: the newest post then; `asOf`: the views counted then),
    // strictly after `after` in that order. A row's position is its
    // creation time or its views as of `asOf`, and its seq.
    QList<FeedRow> cabinetPage(const QStringList &objectIds, CabinetOrder order, qint64 asOf, qint64 lastSeq,
                               const std::optional<FeedPosition> &after, int limit);
    qint64 lastPostSeq();
    // The post when readers may see it; nothing for an unknown, unpublished
    // or deleted post and for one of an unavailable object.
    std::optional<VisiblePost> visiblePost(const QString &postId);
    // The object's standing repost of the source, if it has one.
    std::optional<QString> repostOf(const QString &objectId, const QString &sourceId);
    int repostCount(const QString &sourceId);
    // Whether the prepared file of this asset is shown by a post readers may
    // see (as one of its files or as its video's cover).
    bool showsPublicly(const QString &assetId);

    // Pages, newest first, of at most `limit` rows after `after` (none: from
    // the top). The feed: every visible post the account hid neither itself
    // nor with its object, by the moment it was published. Saved posts: the
    // account's, still visible, by the moment they were saved.
    QList<FeedRow> feedPage(const QString &accountId, const std::optional<FeedPosition> &after, int limit);
    QList<FeedRow> savedPage(const QString &accountId, const std::optional<FeedPosition> &after, int limit);
    // The visible posts of one object, newest first.
    QList<qint64> objectPosts(const QString &objectId, int limit);

    // What an account does with a post or an object. Setting what is
    // already so changes nothing (a saved post keeps the moment it was first
    // saved).
    void setReaction(const QString &postId, const QString &accountId, const std::optional<QString> &value, qint64 at);
    ReactionCounts reactions(const QString &postId, const QString &accountId);
    void setSaved(const QString &postId, const QString &accountId, bool saved, qint64 at);
    void setPostHidden(const QString &postId, const QString &accountId, bool hidden, qint64 at);
    void setObjectHidden(const QString &objectId, const QString &accountId, bool hidden, qint64 at);
    void setFollowing(const QString &objectId, const QString &accountId, bool following, qint64 at);
    int followerCount(const QString &objectId);
    bool isFollowing(const QString &objectId, const QString &accountId);
    // Counts the account's first view of the post; false when it had one.
    bool countView(const QString &postId, const QString &accountId, const QString &kind, qint64 at);

    // Comments.
    std::optional<StoredComment> commentByRequest(const QString &accountId, const QString &requestId);
    std::optional<StoredComment> comment(const QString &commentId);
    // Returns the new comment's id; the answer is kept by keepAnswer.
    QString insertComment(const QString &postId, const QString &accountId, const QString &text,
                          const QString &requestId, const QByteArray &requestHash, qint64 at);
    void keepAnswer(const QString &commentId, const QByteArray &answer);
    void deleteComment(const QString &commentId, qint64 at);
    int commentCount(const QString &postId);
    // Newest first, after the comment with seq `before` (0: from the newest).
    QList<CommentRow> comments(const QString &postId, qint64 before, int limit);
    std::optional<CommentRow> lastComment(const QString &postId);

    // The interests the account chose; nothing until it answered once.
    std::optional<QStringList> interests(const QString &accountId);
    void setInterests(const QString &accountId, const QStringList &interests, qint64 at);

private:
    Database &m_db;
};

} // namespace kovra::service::feed
