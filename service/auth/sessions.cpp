/*
 * Stores and checks bearer sessions in the sessions table. open makes a random token, records only
 * its SHA-256 together with the account and time, and hands the plain token back once.
 * authenticate takes the token out of the header, hashes it and looks the hash up through
 * byTokenHash, which joins the account and skips revoked rows. revoke and revokeAll set a flag
 * instead of deleting, so a revoked hash simply stops matching.
 */
#include "auth/sessions.h"

#include "auth/crypto.h"
#include "db/database.h"

#include <QDateTime>

namespace kovra::service {

QString Sessions::open(const QString &accountId)
{
    const QString token = crypto::newToken();
    // The token is base64url text, so toLatin1 gives the same bytes that authenticate later hashes
    // from the header.
    m_db.run(QStringLiteral("INSERT INTO sessions (token_hash, account_id, created_at) VALUES (?, ?, ?)"),
             {crypto::tokenHash(token.toLatin1()), accountId, QDateTime::currentMSecsSinceEpoch()});
    return token;
}

std::optional<Caller> Sessions::authenticate(QByteArrayView authorization)
{
    const QByteArrayView scheme("bearer ");
    const QByteArray header = authorization.toByteArray().trimmed();
    // The scheme is matched case-insensitively after trimming. A header no longer than "bearer "
    // itself is refused, so "Bearer abc" passes and "Bearer" does not.
    if (header.size() <= scheme.size() || header.first(scheme.size()).toLower() != scheme)
        return std::nullopt;
    const QByteArray token = header.mid(scheme.size()).trimmed();
    // Tokens over 512 bytes are refused before hashing; newToken's are 43 characters.
    if (token.isEmpty() || token.size() > 512)
        return std::nullopt;
    return byTokenHash(crypto::tokenHash(token));
}

std::optional<Caller> Sessions::byTokenHash(const QByteArray &tokenHash)
{
    QSqlQuery row = m_db.run(QStringLiteral(
                                 "SELECT a.id, a.account, a.must_change_password FROM sessions s"
                                 " JOIN accounts a ON a.id = s.account_id"
                                 " WHERE s.token_hash = ? AND s.revoked = 0"),
                             {tokenHash});
    if (!row.next())
        return std::nullopt;
    // The token hash goes into the Caller in the form that revoke takes.
    return Caller{row.value(0).toString(), row.value(1).toString(), row.value(2).toBool(), tokenHash};
}

void Sessions::revoke(const QByteArray &tokenHash)
{
    m_db.run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE token_hash = ?"), {tokenHash});
}

void Sessions::revokeAll(const QString &accountId)
{
    m_db.run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE account_id = ?"), {accountId});
}

} // namespace kovra::service
