#pragma once

#include "http/api_types.h"
#include "auth/attempt_limiter.h"

#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>

#include <utility>

namespace kovra::service {

class ApiRouter;
class Database;
class Sessions;
struct ServiceContext;

// Password hashes waiting for or running on one pool of threads, bounded: past
// the bound a request is refused at once (429 "too_many_attempts") instead of
// queueing behind the others, so a flood costs its sender, not the next
// caller. A ticket counts one pending hash for as long as the handler holds it.
class HashLane
{
public:
    explicit HashLane(int limit);

    class Ticket
    {
    public:
        explicit Ticket(HashLane &lane) : m_lane(&lane) { ++lane.m_pending; }
        Ticket(Ticket &&other) noexcept : m_lane(std::exchange(other.m_lane, nullptr)) {}
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        ~Ticket()
        {
            if (m_lane)
                --m_lane->m_pending;
        }

    private:
        HashLane *m_lane;
    };

    Ticket enter();
    QFuture<QString> hash(const QString &password);
    // True when `password` matches `stored`; an empty `stored` (no such
    // account) costs as much and is false.
    QFuture<bool> verify(const QString &password, const QString &stored);

private:
    int m_limit;
    int m_pending = 0;
    QThreadPool m_pool;
};

// Sign-in, self-registration with a confirmation code, the forced change of a
// temporary password, sign-out and the account record ("auth/...").
//
// Hashes for existing accounts and the rest (unknown accounts, registrations)
// run in separate lanes: a flood of sign-ins to made-up accounts fills only
// its own lane, and the owner of a real account still signs in within the
// client's 15 s. (Which accounts exist is no secret here: registration says
// "account_exists".)
//
// Sign-ins are also limited per account (10 attempts in 10 minutes). That lets
// anyone who knows an account name hold off its owner's sign-ins for the rest
// of the window; it stays because without it one account's password could be
// guessed at the full rate the hash allows, which no lane bound prevents.
class AccountsApi
{
public:
    static constexpr int kCodeAttempts = 5;
    static constexpr int kPendingHashesPerLane = 8;
    // Longest account text a limiter or a lookup ever sees (the longest
    // e-mail address); longer input is cut, never kept whole.
    static constexpr qsizetype kAccountTextMax = 254;

    // `codeKey` keys the hash pending registration codes are stored as; it is
    // kept outside the database, so that a copy of the database alone does
    // not give the codes away (six digits are quickly tried against a plain hash).
    // Codes live for the options' codeTtlMs.
    AccountsApi(ServiceContext &context, QByteArray codeKey);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> login(RequestContext request);
    QCoro::Task<ApiReply> requestRegistration(RequestContext request);
    QCoro::Task<ApiReply> verifyRegistration(RequestContext request);
    QCoro::Task<ApiReply> changePassword(RequestContext request);
    QCoro::Task<ApiReply> logout(RequestContext request);
    QCoro::Task<ApiReply> me(RequestContext request);
    QCoro::Task<ApiReply> capabilities(RequestContext request);
    QByteArray codeHash(const QString &challengeId, const QString &code) const;

    ServiceContext &m_context;
    Database &m_db;
    Sessions &m_sessions;
    QByteArray m_codeKey;
    AttemptLimiter m_signInAttempts;
    AttemptLimiter m_registrationRequests;
    HashLane m_accountHashes{kPendingHashesPerLane};
    HashLane m_otherHashes{kPendingHashesPerLane};
};

} // namespace kovra::service
