#pragma once

#include "http/api_types.h"

#include <QCoroTask>
#include <QStringList>

namespace kovra::service {
class ApiRouter;
class Database;
struct ServiceContext;
}

namespace kovra::service::feed {

// The reader's side of the feed:
//   GET  feed[?cursor=C][&saved=1]     a page of posts (20), newest first, with the
//                                      next page's cursor, the preferences and as_of
//   GET  feed/preferences              {initialized, interests, topics}
//   POST feed/preferences              {interests}: at most kMaxInterests
//   POST feed/reaction                 {post_id, value: "like" | "dislike" | null}
//   POST feed/signal                   {post_id, action: "save" | "hide", enabled}, or
//                                      {post_id, action: "view", kind, duration_ms,
//                                      visible_fraction, playing}
//   POST feed/repost                   {post_id, object_id}: into an object the caller
//                                      speaks for (owner, manager)
//   GET  feed/posts/{post}/public      {post}
// Every post named must be one readers may see (kVisiblePost): 404
// "post_not_found" otherwise, so unpublished posts cannot be probed.
class FeedApi
{
public:
    static constexpr int kPageSize = 20;
    static constexpr int kMaxInterests = 20;
    static constexpr int kMaxInterestLength = 60; // code points
    // The topics the interests dialog offers.
    static const QStringList &topics();

    explicit FeedApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> page(RequestContext request);
    QCoro::Task<ApiReply> preferences(RequestContext request);
    QCoro::Task<ApiReply> savePreferences(RequestContext request);
    QCoro::Task<ApiReply> react(RequestContext request);
    QCoro::Task<ApiReply> signal(RequestContext request);
    QCoro::Task<ApiReply> repost(RequestContext request);
    QCoro::Task<ApiReply> publicPost(RequestContext request);

    QJsonObject preferencesRecord(const QString &accountId);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service::feed
