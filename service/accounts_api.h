#pragma once

#include "api_types.h"
#include "attempt_limiter.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;
class Sessions;

// Sign-in, self-registration with a confirmation code, the forced change of a
// temporary password, sign-out and the account record ("auth/...").
class AccountsApi
{
public:
    static constexpr qint64 kDefaultCodeTtlMs = 10 * 60 * 1000;
    static constexpr int kCodeAttempts = 5;

    AccountsApi(Database &db, Sessions &sessions, qint64 codeTtlMs = kDefaultCodeTtlMs);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> login(ApiRequest request);
    QCoro::Task<ApiReply> requestRegistration(ApiRequest request);
    QCoro::Task<ApiReply> verifyRegistration(ApiRequest request);
    QCoro::Task<ApiReply> changePassword(ApiRequest request);
    QCoro::Task<ApiReply> logout(ApiRequest request);
    QCoro::Task<ApiReply> me(ApiRequest request);
    QCoro::Task<ApiReply> capabilities(ApiRequest request);

    Database &m_db;
    Sessions &m_sessions;
    qint64 m_codeTtlMs;
    AttemptLimiter m_signInAttempts;
    AttemptLimiter m_registrationRequests;
};

} // namespace kovra::service
