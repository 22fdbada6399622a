#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace kovra::service {

class Database;

// A write the client may send again after a lost answer carries a key of its
// own choosing ("client_key"). The store keeps the key with the digest of the
// body and the answer given; a retry with the same key and body gets that
// answer, and the same key with another body is refused. The lookup comes
// before any check of the data, so a retry never reports a done change as a
// failure.
class IdempotencyKey
{
public:
    static constexpr qsizetype kMaxLength = 100;

    // The key from `field` of the body and the digest of the whole body;
    // 400 "invalid_request" unless the key is a text of 1 to kMaxLength characters.
    static IdempotencyKey read(const QJsonObject &body, QLatin1StringView field = QLatin1StringView("client_key"));

    const QString &key() const { return m_key; }
    const QByteArray &bodyHash() const { return m_bodyHash; }

    // For a request stored earlier under the same key with `storedHash`:
    // returns when this is the same request again (answer as then), 409
    // "idempotency_conflict" when the body differs.
    void requireSameBody(const QByteArray &storedHash) const;

private:
    IdempotencyKey(QString key, QByteArray bodyHash) : m_key(std::move(key)), m_bodyHash(std::move(bodyHash)) {}

    QString m_key;
    QByteArray m_bodyHash;
};

// Answers kept for keyed writes that have no record of their own to keep
// them in (a stock operation keeps its own): per object and `scope`, the kind
// of write ("publication", "pricing_apply").
//
// The answer given earlier to this key, when this request was answered
// before; 409 "idempotency_conflict" when the key was used with another body.
// Call inside the transaction that will write, before checking anything else.
std::optional<QJsonObject> storedAnswer(Database &db, const QString &objectId, QLatin1StringView scope,
                                        const IdempotencyKey &key);
// Keeps `answer` for the key; in the same transaction as the write it answers.
void storeAnswer(Database &db, const QString &objectId, QLatin1StringView scope, const IdempotencyKey &key,
                 const QJsonObject &answer, qint64 at);

} // namespace kovra::service
