/*
 * Serves the auth routes. Each handler checks its input, and for password work it takes a HashLane
 * ticket, passes the per-key limiter and awaits a hash on the lane's threads. Other requests run
 * while it waits, so handlers read the account or session again afterwards before acting on it.
 * Registration stores a pending challenge holding the password hash and a keyed hash of the code.
 * Verification turns that challenge into an account and a session inside one transaction.
 */
#include "auth/accounts_api.h"

#include "auth/accounts.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "auth/crypto.h"
#include "db/database.h"
#include "http/json_fields.h"
#include "service_context.h"
#include "auth/sessions.h"

#include <QCoroFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Both limiters use a 10-minute window of 600000 ms.
constexpr qint64 kLimitWindowMs = 10 * 60 * 1000;
constexpr int kSignInAttempts = 10;
constexpr int kRegistrationRequests = 5;

bool passwordLengthOk(const QString &password)
{
    // Counts code points, so a character outside the BMP counts once; lengths from 6 to 128 are
    // accepted.
    const qsizetype length = codePointCount(password);
    return length >= 6 && length <= 128;
}


} // namespace

HashLane::HashLane(int limit) : m_limit(limit)
{
    // The thread count bounds how many hashes run at once, while m_limit bounds how many may be
    // waiting or running.
    m_pool.setMaxThreadCount(QThread::idealThreadCount());
}

HashLane::Ticket HashLane::enter()
{
    // With a limit of 8 and eight live tickets, the ninth request is refused with 429 rather than
    // queued.
    if (m_pending >= m_limit)
        fail(429, Errors::tooManyAttempts);
    return Ticket(*this);
}

// PBKDF2 takes a noticeable fraction of a second; it runs on the lane's
// threads so that other requests are answered meanwhile.
QFuture<QString> HashLane::hash(const QString &password)
{
    return QtConcurrent::run(&m_pool, [password] { return crypto::hashPassword(password); });
}

QFuture<bool> HashLane::verify(const QString &password, const QString &stored)
{
    // The strings are captured by value because the work runs on another thread after the call
    // returns.
    return QtConcurrent::run(&m_pool, [password, stored] {
        const bool known = !stored.isEmpty();
        // With no stored hash the decoy is verified instead, so an unknown account takes as long.
        // `known` then makes the result false whatever the decoy yields.
        const bool matches = crypto::verifyPassword(password, known ? stored : crypto::decoyPasswordHash());
        return known && matches;
    });
}

AccountsApi::AccountsApi(ServiceContext &context, QByteArray codeKey)
    : m_context(context), m_db(context.db), m_sessions(context.sessions), m_codeKey(std::move(codeKey)),
      m_signInAttempts(kSignInAttempts, kLimitWindowMs),
      m_registrationRequests(kRegistrationRequests, kLimitWindowMs)
{
}

QByteArray AccountsApi::codeHash(const QString &challengeId, const QString &code) const
{
    // The challenge id is part of the MAC input, so the same code under another challenge gives a
    // different hash.
    return crypto::hmacSha256(m_codeKey, (challengeId + u':' + code).toUtf8());
}

void AccountsApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    // Public routes need no session; Session routes get their caller from one.
    router.add({Method::Post, u"auth/login"_s, Public}, this, &AccountsApi::login);
    router.add({Method::Post, u"auth/register/request"_s, Public}, this, &AccountsApi::requestRegistration);
    router.add({Method::Post, u"auth/register/verify"_s, Public}, this, &AccountsApi::verifyRegistration);
    router.add({Method::Post, u"auth/change-password"_s, Session}, this, &AccountsApi::changePassword);
    router.add({Method::Post, u"auth/logout"_s, Session}, this, &AccountsApi::logout);
    router.add({Method::Get, u"auth/me"_s, Session}, this, &AccountsApi::me);
    router.add({Method::Get, u"auth/capabilities"_s, Public}, this, &AccountsApi::capabilities);
}

QCoro::Task<ApiReply> AccountsApi::login(RequestContext request)
{
    // The key is `email` for phone numbers too.
    const QString typed = requiredText(request.body, "email"_L1).left(kAccountTextMax);
    const QString password = requiredText(request.body, "password"_L1);
    const QString key = signInKey(typed);
    const std::optional<AccountRow> before = findAccount(m_db, key);
    HashLane &lane = before ? m_accountHashes : m_otherHashes;
    // A full lane refuses before the limiter counts: no password was tried.
    const HashLane::Ticket ticket = lane.enter();
    // The attempt is counted before the password is checked, and a successful sign-in forgets the
    // key below, so only failed and still-running attempts add up.
    if (!m_signInAttempts.tryAttempt(key, m_context.now()))
        fail(429, Errors::tooManyAttempts);

    // The ticket stays held across the await below and is released when the coroutine's locals are
    // destroyed.
    const QString stored = before ? before->passwordHash : QString();
    const bool matches = co_await lane.verify(password, stored);

    // The password may have changed while the hash was computed.
    const std::optional<AccountRow> account = findAccount(m_db, key);
    // The sign-in is also refused when the stored hash changed during verification, because
    // `matches` was computed against the old one.
    if (!matches || !account || account->passwordHash != stored)
        fail(401, Errors::invalidCredentials);
    m_signInAttempts.forget(key);
    // The session is opened for the account as it was read again after hashing.
    co_return ApiReply{200, QJsonObject{{u"token"_s, m_sessions.open(account->id)},
                                        {u"must_change_password"_s, account->mustChangePassword}}};
}

QCoro::Task<ApiReply> AccountsApi::requestRegistration(RequestContext request)
{
    // Cut to 255 characters, one past the limit, so an over-long e-mail address still fails the
    // 254-character check instead of being shortened into a valid one.
    const QString typed = requiredText(request.body, "account"_L1).left(kAccountTextMax + 1);
    const QString password = requiredText(request.body, "password"_L1);
    const std::optional<Channel> channel = channelFromText(requiredText(request.body, "channel"_L1));
    if (!channel)
        fail(400, Errors::invalidAccount);
    const std::optional<QString> account = normalizedAccount(typed, *channel);
    if (!account)
        fail(400, Errors::invalidAccount);
    if (!passwordLengthOk(password))
        fail(400, Errors::invalidRegistration);
    // Checked before the costly hash and again after it, since another registration for the name
    // may finish meanwhile.
    if (findAccount(m_db, *account))
        fail(409, Errors::accountExists);
    const HashLane::Ticket ticket = m_otherHashes.enter();
    // At most 5 requests per stored account name in the window, counted only after a lane ticket
    // was granted.
    if (!m_registrationRequests.tryAttempt(*account, m_context.now()))
        fail(429, Errors::tooManyAttempts);

    const QString passwordHash = co_await m_otherHashes.hash(password);
    if (findAccount(m_db, *account))
        fail(409, Errors::accountExists);

    // 16 random bytes, base64url-encoded, name the challenge.
    const QString challengeId = crypto::base64Url(crypto::randomBytes(16));
    const QString code = crypto::newConfirmationCode();
    const qint64 now = m_context.now();
    // A challenge past its time answers like an unknown one; nothing to keep.
    m_db.run(u"DELETE FROM registration_challenges WHERE expires_at <= ?"_s, {now});
    // Only the keyed hash of the code is stored, never the code itself; the challenge expires
    // codeTtlMs after now.
    m_db.run(u"INSERT INTO registration_challenges (id, account, channel, password_hash, code_hash,"
             " expires_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
             {challengeId, *account, channelText(*channel), passwordHash, codeHash(challengeId, code),
              now + m_context.options.codeTtlMs, now});
    // This service sends no mail or SMS: its log is where the code arrives.
    m_context.log(u"confirmation code for %1: %2"_s.arg(*account, code));
    co_return ApiReply{200, QJsonObject{{u"challenge_id"_s, challengeId}}};
}

QCoro::Task<ApiReply> AccountsApi::verifyRegistration(RequestContext request)
{
    const QString challengeId = requiredText(request.body, "challenge_id"_L1);
    const QString code = requiredText(request.body, "code"_L1).trimmed();

    // An unknown, expired, used or locked challenge all get the same 410 answer.
    QSqlQuery row = m_db.run(u"SELECT account, channel, password_hash, code_hash, expires_at, attempts, used"
                             " FROM registration_challenges WHERE id = ?"_s,
                             {challengeId});
    if (!row.next())
        fail(410, Errors::codeExpiredOrLocked);
    const QString account = row.value(0).toString();
    // A channel text that does not parse falls back to Email.
    const Channel channel = channelFromText(row.value(1).toString()).value_or(Channel::Email);
    const QString passwordHash = row.value(2).toString();
    const QByteArray expected = row.value(3).toByteArray();
    // Expiry is exclusive: at now == expires_at the code is already refused. The challenge is
    // locked once kCodeAttempts (5) wrong codes have been counted.
    const bool usable = m_context.now() < row.value(4).toLongLong() && row.value(5).toInt() < kCodeAttempts
        && !row.value(6).toBool();
    if (!usable)
        fail(410, Errors::codeExpiredOrLocked);
    // The hashes are compared in constant time. A wrong code is counted before the refusal, so
    // after the fifth wrong code the challenge is no longer usable.
    if (!crypto::equalConstantTime(codeHash(challengeId, code), expected)) {
        m_db.run(u"UPDATE registration_challenges SET attempts = attempts + 1 WHERE id = ?"_s, {challengeId});
        fail(400, Errors::invalidCode);
    }

    // The existence check, marking the challenge used, the insert and opening the session all
    // happen in one transaction, committed only at the end.
    Transaction transaction(m_db);
    if (findAccount(m_db, account))
        fail(409, Errors::accountExists);
    m_db.run(u"UPDATE registration_challenges SET used = 1 WHERE id = ?"_s, {challengeId});
    const QString accountId = insertAccount(m_db, account, channel, passwordHash, false);
    const QString token = m_sessions.open(accountId);
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"token"_s, token}}};
}

QCoro::Task<ApiReply> AccountsApi::changePassword(RequestContext request)
{
    const QString password = requiredText(request.body, "password"_L1);
    if (!passwordLengthOk(password))
        fail(400, Errors::passwordLength);
    const HashLane::Ticket ticket = m_accountHashes.enter();
    // Uses the lane of existing accounts, since the caller holds a session of one.
    const QString passwordHash = co_await m_accountHashes.hash(password);

    // The session may have been closed while the hash was computed.
    const std::optional<Caller> caller = m_sessions.byTokenHash(request.caller.tokenHash);
    if (!caller)
        fail(401, Errors::loginRequired);
    Transaction transaction(m_db);
    m_db.run(u"UPDATE accounts SET password_hash = ?, must_change_password = 0 WHERE id = ?"_s,
             {passwordHash, caller->accountId});
    // Whoever knew the old password loses every session opened with it.
    m_sessions.revokeAll(caller->accountId);
    // The new session is opened after revokeAll, so the returned token is the one that survives.
    const QString token = m_sessions.open(caller->accountId);
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"token"_s, token}}};
}

QCoro::Task<ApiReply> AccountsApi::logout(RequestContext request)
{
    // Only the calling session is closed; other sessions of the account stay open.
    m_sessions.revoke(request.caller.tokenHash);
    co_return ApiReply{200, QJsonObject{}};
}

QCoro::Task<ApiReply> AccountsApi::me(RequestContext request)
{
    // Answered from the caller resolved for this request, without reading the database.
    co_return ApiReply{200, QJsonObject{{u"id"_s, request.caller.accountId},
                                        {u"account"_s, request.caller.account},
                                        {u"must_change_password"_s, request.caller.mustChangePassword}}};
}

QCoro::Task<ApiReply> AccountsApi::capabilities(RequestContext)
{
    // A fixed answer: both channels are reported as open for registration.
    co_return ApiReply{200, QJsonObject{{u"email_registration"_s, true}, {u"phone_registration"_s, true}}};
}

} // namespace kovra::service
