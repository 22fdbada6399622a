#pragma once

#include "http/api_types.h"
#include "performers/performers_store.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;

// Performer profiles, working sessions with courier fixes, offers and the
// delivery job state machine. Every job route answers "job_not_found" to
// anybody but the job's two parties, so job ids cannot be probed; coordinates
// are stored, never logged, and offers carry districts and a rounded distance
// only.
class PerformersApi
{
public:
    explicit PerformersApi(Database &db) : m_db(db), m_store(db) {}

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> me(ApiRequest request);
    QCoro::Task<ApiReply> saveProfile(ApiRequest request);
    QCoro::Task<ApiReply> search(ApiRequest request);
    QCoro::Task<ApiReply> jobs(ApiRequest request);
    QCoro::Task<ApiReply> offers(ApiRequest request);
    QCoro::Task<ApiReply> createJob(ApiRequest request);
    QCoro::Task<ApiReply> job(ApiRequest request);
    QCoro::Task<ApiReply> tracking(ApiRequest request);
    QCoro::Task<ApiReply> accept(ApiRequest request);
    QCoro::Task<ApiReply> decline(ApiRequest request);
    QCoro::Task<ApiReply> transition(ApiRequest request);
    QCoro::Task<ApiReply> work(ApiRequest request);
    QCoro::Task<ApiReply> location(ApiRequest request);

    // Whether an offered job is shown to this courier now.
    bool offeredTo(const QString &jobId, const QString &accountId, qint64 now);

    Database &m_db;
    PerformersStore m_store;
};

} // namespace kovra::service
