#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kovra::service {
class Database;
}

namespace kovra::service::import {

// One import between its upload and its confirmation (import_sessions).
struct ImportSession
{
    QString id;
    QString objectId;
    QString accountId;
    QString mode;
    QJsonArray rows;      // ImportRow::toJson of each data row
    QJsonObject choices;  // of the last preview shown
    QByteArray digest;    // of the live data that preview relied on
    qint64 createdAt = 0;
    qint64 expiresAt = 0;
    bool applied = false;
    QByteArray confirmHash;
    QJsonObject result;
};

class ImportStore
{
public:
    // A preview is good for this long after it was last shown.
    static constexpr qint64 kPreviewLifetimeMs = 30 * 60 * 1000;
    // An applied import answers a repeated confirmation for this long.
    static constexpr qint64 kResultLifetimeMs = 24 * 60 * 60 * 1000;

    explicit ImportStore(Database &db) : m_db(db) {}

    void insert(const ImportSession &session);
    // The account's import with that id; another account's is no import at all.
    std::optional<ImportSession> find(const QString &id, const QString &accountId);
    // The preview just shown: its choices and digest, and a new lifetime.
    void showed(const QString &id, const QJsonObject &choices, const QByteArray &digest, qint64 now);
    void applied(const QString &id, const QByteArray &confirmHash, const QJsonObject &result, qint64 now);
    // Forgets imports past their lifetime.
    void purge(qint64 now);

private:
    Database &m_db;
};

} // namespace kovra::service::import
