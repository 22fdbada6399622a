#pragma once

#include "http/api_types.h"

#include <QCoroTask>
#include <QString>

namespace kovra::service {
class ApiRouter;
class Database;
struct ServiceContext;
}

namespace kovra::service::feed {

// Writing posts, for the owner and managers of the object that publishes them
// (canPublishPosts); other members are refused with 403 "forbidden", anyone
// else finds neither the object nor the post (404):
//   POST feed/objects/{object}/posts   a new post: {caption, tags, service, product_id,
//                                      media_ids, cover_id}; answers {post}
//   GET  feed/objects/{object}/posts   the object's own posts in every state: {posts}
//   POST feed/posts/{post}             an edit of the same keys, each optional (absent:
//                                      unchanged), with `expected_updated_at`; answers {post}
//   POST feed/posts/{post}             {action: "delete"}: answers {}
//   GET  feed/edit-capabilities        {media_edit: true}: files of a post may be changed
// Records are the owned view of postRecords (status, files with their state).
//
// The files: one to kMaxPhotos photos or exactly one video, optionally with a
// cover picture; each an upload of this object with that purpose (404
// "invalid_media" for another object's or an unknown one, 400 "invalid_media"
// for a wrong purpose, a wrong mix, a failed file or a product's photo), shown
// by nothing else (409 "media_already_used"). A new post may name files still
// being prepared: it waits, "preparing", and is published when the last one is
// ready ("failed" while one of them failed; retrying it brings it back). An
// edit may add only prepared files (409 "media_not_ready"), so a published post
// never goes back to waiting. Texts: caption at most kMaxCaption code points,
// tags and service at most kMaxShortText each, no control characters but
// line breaks and tabs in the caption (400 "invalid_text").
//
// Repeats after a lost answer do what was asked once: a create sent again by
// its author with the same object, files and texts answers the post it made;
// an edit whose wanted content is already the post's answers the post as it
// is, whatever revision it names; deleting a deleted post succeeds. Otherwise
// an edit whose `expected_updated_at` is not the post's `updated_at` is refused
// with 409 "post_changed". Files that no post, logo or product shows any more
// after an edit or a delete are removed with their asset.
class PostsApi
{
public:
    static constexpr int kMaxPhotos = 5;
    static constexpr int kMaxCaption = 2000;  // code points
    static constexpr int kMaxShortText = 500; // code points
    static constexpr int kMaxOwnPosts = 200;  // in the object's own list, newest made first

    explicit PostsApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> create(RequestContext request);
    QCoro::Task<ApiReply> ownPosts(RequestContext request);
    QCoro::Task<ApiReply> change(RequestContext request);
    QCoro::Task<ApiReply> capabilities(RequestContext request);

    ApiReply edit(const RequestContext &request);
    ApiReply remove(const RequestContext &request);
    QJsonObject ownedRecord(qint64 seq, const QString &accountId);
    QString mediaDir() const;

    ServiceContext &m_context;
    Database &m_db;
};

// Brings the posts that show the asset up to date with its files (see
// FeedStore::settle) and logs what got published or failed. For the media
// worker's listener: runs inside its transaction.
void settlePostsShowing(ServiceContext &context, const QString &assetId);
// The same for every post waiting or refused, at start (a change of a file
// whose post was not followed, by a service stopped in between).
void settlePendingPosts(ServiceContext &context);

} // namespace kovra::service::feed
