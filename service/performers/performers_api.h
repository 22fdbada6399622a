#pragma once

#include "http/api_types.h"
#include "performers/performers_store.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

// Performer profiles, working sessions with courier fixes, offers and the
// delivery job state machine. Every job route answers "job_not_found" to
// anybody but the job's two parties, so job ids cannot be probed; coordinates
// are stored, never logged, and offers carry districts and a rounded distance
// only.
class PerformersApi
{
public:
    explicit PerformersApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> me(RequestContext request);
    QCoro::Task<ApiReply> saveProfile(RequestContext request);
    QCoro::Task<ApiReply> search(RequestContext request);
    QCoro::Task<ApiReply> jobs(RequestContext request);
    QCoro::Task<ApiReply> offers(RequestContext request);
    QCoro::Task<ApiReply> createJob(RequestContext request);
    QCoro::Task<ApiReply> job(RequestContext request);
    QCoro::Task<ApiReply> tracking(RequestContext request);
    QCoro::Task<ApiReply> accept(RequestContext request);
    QCoro::Task<ApiReply> decline(RequestContext request);
    QCoro::Task<ApiReply> transition(RequestContext request);
    QCoro::Task<ApiReply> work(RequestContext request);
    QCoro::Task<ApiReply> location(RequestContext request);

    // Whether an offered job is shown to this courier now.
    bool offeredTo(const QString &jobId, const QString &accountId, qint64 now);

    ServiceContext &m_context;
    Database &m_db;
    PerformersStore m_store;
};

} // namespace kovra::service
