#pragma once

#include "http/api_types.h"

#include <optional>

namespace kovra::service {

class Database;

// Bearer tokens: 256 random bits handed to the client once; the database
// keeps only their SHA-256. A token stays valid until it is revoked (sign-out,
// password change).
class Sessions
{
public:
    explicit Sessions(Database &db) : m_db(db) {}

    // Opens a session for an account and returns its token.
    QString open(const QString &accountId);

    // The caller behind an "Authorization: Bearer <token>" header value, or
    // nothing for a missing, unknown or revoked token.
    std::optional<Caller> authenticate(QByteArrayView authorization);
    std::optional<Caller> byTokenHash(const QByteArray &tokenHash);

    void revoke(const QByteArray &tokenHash);
    void revokeAll(const QString &accountId);

private:
    Database &m_db;
};

} // namespace kovra::service
