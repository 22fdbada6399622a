/*
 * Pairs a client key read from a JSON write body with the crypto::sha256 digest of that body. It
 * finds or records the earlier answer in idempotent_answers under object id, scope and key, so a
 * repeat gets the same answer and a reused key with another body gets 409.
 */
#include "http/idempotency.h"

#include "auth/crypto.h"
#include "db/database.h"
#include "http/api_error.h"
#include "http/json_fields.h"

#include <QJsonDocument>

namespace kovra::service {

IdempotencyKey IdempotencyKey::read(const QJsonObject &body, QLatin1StringView field)
{
    QString key = requiredText(body, field);
    // requiredText already refuses a key that is not a string; this step also refuses an empty key
    // and one longer than kMaxLength (100) QString units.
    if (key.isEmpty() || key.size() > kMaxLength)
        fail(400, Errors::invalidRequest);
    // The body is serialised again in compact form before hashing, so whitespace in the bytes sent
    // does not change the digest; the key field is part of what is hashed.
    return IdempotencyKey(std::move(key), crypto::sha256(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

void IdempotencyKey::requireSameBody(const QByteArray &storedHash) const
{
    if (storedHash != m_bodyHash)
        fail(409, Errors::idempotencyConflict);
}

std::optional<QJsonObject> storedAnswer(Database &db, const QString &objectId, QLatin1StringView scope,
                                        const IdempotencyKey &key)
{
    QSqlQuery earlier = db.run(QStringLiteral("SELECT request_hash, answer FROM idempotent_answers"
                                              " WHERE object_id = ? AND scope = ? AND client_key = ?"),
                               {objectId, QString(scope), key.key()});
    // No row means a first request. A row whose stored hash differs throws 409 before its answer
    // is read.
    if (!earlier.next())
        return std::nullopt;
    key.requireSameBody(earlier.value(0).toByteArray());
    return QJsonDocument::fromJson(earlier.value(1).toByteArray()).object();
}

void storeAnswer(Database &db, const QString &objectId, QLatin1StringView scope, const IdempotencyKey &key,
                 const QJsonObject &answer, qint64 at)
{
    db.run(QStringLiteral("INSERT INTO idempotent_answers (object_id, scope, client_key, request_hash, answer, created_at)"
                          " VALUES (?, ?, ?, ?, ?, ?)"),
           {objectId, QString(scope), key.key(), key.bodyHash(),
            QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)), at});
}

} // namespace kovra::service
