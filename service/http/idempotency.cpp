#include "http/idempotency.h"

#include "auth/crypto.h"
#include "http/api_error.h"
#include "http/json_fields.h"

#include <QJsonDocument>

namespace kovra::service {

IdempotencyKey IdempotencyKey::read(const QJsonObject &body, QLatin1StringView field)
{
    QString key = requiredText(body, field);
    if (key.isEmpty() || key.size() > kMaxLength)
        fail(400, Errors::invalidRequest);
    return IdempotencyKey(std::move(key), crypto::sha256(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

void IdempotencyKey::requireSameBody(const QByteArray &storedHash) const
{
    if (storedHash != m_bodyHash)
        fail(409, Errors::idempotencyConflict);
}

} // namespace kovra::service
