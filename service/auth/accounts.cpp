/*
 * Reads and inserts rows of the accounts table through positional query parameters, and makes the
 * random ids that new rows use.
 */
#include "auth/accounts.h"

#include "db/database.h"

#include <QDateTime>
#include <QUuid>

namespace kovra::service {

std::optional<AccountRow> findAccount(Database &db, const QString &account)
{
    // Looks the name up in its stored form and reads only the first matching row.
    QSqlQuery row = db.run(QStringLiteral("SELECT id, account, password_hash, must_change_password"
                                          " FROM accounts WHERE account = ?"),
                           {account});
    if (!row.next())
        return std::nullopt;
    return AccountRow{row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                      row.value(3).toBool()};
}

QString insertAccount(Database &db, const QString &account, Channel channel,
                      const QString &passwordHash, bool mustChangePassword)
{
    const QString id = newId();
    // The channel is stored as its text and the flag as 1 or 0; created_at is milliseconds since
    // the epoch.
    db.run(QStringLiteral("INSERT INTO accounts (id, account, channel, password_hash, must_change_password,"
                          " created_at) VALUES (?, ?, ?, ?, ?, ?)"),
           {id, account, channelText(channel), passwordHash, mustChangePassword ? 1 : 0,
            QDateTime::currentMSecsSinceEpoch()});
    return id;
}

QString newId()
{
    // A 36-character UUID with hyphens and no braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace kovra::service
