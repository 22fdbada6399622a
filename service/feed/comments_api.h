#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {
class ApiRouter;
class Database;
struct ServiceContext;
}

namespace kovra::service::feed {

// Comments under a post readers may see (404 "post_not_found" otherwise):
//   GET  feed/posts/{post}/comments[?cursor=C]  {comments, cursor, comment_count}: newest
//                                               first, kPageSize a page
//   POST feed/posts/{post}/comments             {text, request_id}: a new comment, answered
//                                               {comment_count, comment}; the same request_id
//                                               with the same body answers as the first time
//                                               and stores nothing, with another body
//                                               409 "idempotency_conflict"
//   POST feed/posts/{post}/comments             {action: "delete", id}: removes the caller's
//                                               own comment, answered {comment_count}; another
//                                               account's comment is 404
class CommentsApi
{
public:
    static constexpr int kPageSize = 20;
    static constexpr int kMaxLength = 1000; // code points, after trimming

    explicit CommentsApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> list(RequestContext request);
    QCoro::Task<ApiReply> write(RequestContext request);

    ApiReply add(const RequestContext &request);
    ApiReply remove(const RequestContext &request);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service::feed
