#pragma once

#include "auth/account_names.h"

#include <QString>

#include <optional>

namespace kovra::service {

class Database;

struct AccountRow
{
    QString id;
    QString account;
    QString passwordHash;
    bool mustChangePassword = false;
};

// `account` is the stored form (see normalizedAccount).
std::optional<AccountRow> findAccount(Database &db, const QString &account);

// Inserts an account and returns its id. Throws DatabaseError when the name is taken.
QString insertAccount(Database &db, const QString &account, Channel channel,
                      const QString &passwordHash, bool mustChangePassword);

// Random identifier for a new row.
QString newId();

} // namespace kovra::service
