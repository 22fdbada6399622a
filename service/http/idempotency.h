#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

namespace kovra::service {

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

} // namespace kovra::service
