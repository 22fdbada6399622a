/*
 * Keeps each import session as one row of import_sessions, storing its rows and choices as compact
 * JSON text and parsing them back on lookup. insert writes a new session. showed records the last
 * preview's choices and digest and extends the expiry, but only while the session is unapplied.
 * applied stamps the confirmation and result and sets a longer expiry. purge deletes every row
 * whose expiry has passed. Lookups match on both id and account, and every `now` is in
 * milliseconds, since the lifetimes added to it are.
 */
#include "import/import_store.h"

#include "db/database.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace kovra::service::import {

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

void ImportStore::insert(const ImportSession &session)
{
    m_db.run(u"INSERT INTO import_sessions (id, object_id, account_id, mode, rows, choices, digest, created_at,"
             " expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
             {session.id, session.objectId, session.accountId, session.mode, compact(session.rows),
              compact(session.choices), session.digest, session.createdAt, session.expiresAt});
}

std::optional<ImportSession> ImportStore::find(const QString &id, const QString &accountId)
{
    QSqlQuery row = m_db.run(u"SELECT id, object_id, account_id, mode, rows, choices, digest, created_at, expires_at,"
                             " applied_at, confirm_hash, result FROM import_sessions WHERE id = ? AND account_id = ?"_s,
                             {id, accountId});
    if (!row.next())
        return std::nullopt;
    ImportSession session;
    session.id = row.value(0).toString();
    session.objectId = row.value(1).toString();
    session.accountId = row.value(2).toString();
    session.mode = row.value(3).toString();
    // Text that is not a JSON array parses to an empty array here, not to an error; choices and
    // result behave the same way with objects.
    session.rows = QJsonDocument::fromJson(row.value(4).toByteArray()).array();
    session.choices = QJsonDocument::fromJson(row.value(5).toByteArray()).object();
    session.digest = row.value(6).toByteArray();
    session.createdAt = row.value(7).toLongLong();
    session.expiresAt = row.value(8).toLongLong();
    // applied_at is written only by applied(), so a non-null value is what marks a session
    // applied; the time itself is not kept in the struct.
    session.applied = !row.value(9).isNull();
    session.confirmHash = row.value(10).toByteArray();
    session.result = QJsonDocument::fromJson(row.value(11).toByteArray()).object();
    return session;
}

void ImportStore::showed(const QString &id, const QJsonObject &choices, const QByteArray &digest, qint64 now)
{
    // The applied_at test keeps a late preview from overwriting an applied import: its choices,
    // digest and longer result lifetime stay as they were.
    m_db.run(u"UPDATE import_sessions SET choices = ?, digest = ?, expires_at = ? WHERE id = ? AND applied_at IS NULL"_s,
             {compact(choices), digest, now + kPreviewLifetimeMs, id});
}

void ImportStore::applied(const QString &id, const QByteArray &confirmHash, const QJsonObject &result, qint64 now)
{
    // There is no applied_at test here, so a second call replaces the hash and result and starts
    // the result lifetime again from `now`.
    m_db.run(u"UPDATE import_sessions SET applied_at = ?, confirm_hash = ?, result = ?, expires_at = ? WHERE id = ?"_s,
             {now, confirmHash, compact(result), now + kResultLifetimeMs, id});
}

void ImportStore::purge(qint64 now)
{
    // The comparison is strict: a session whose expires_at equals `now` survives this purge.
    m_db.run(u"DELETE FROM import_sessions WHERE expires_at < ?"_s, {now});
}

} // namespace kovra::service::import
