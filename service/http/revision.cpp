/*
 * Compares the revision an edit names with the stored one, read from JSON text or a number.
 */
#include "http/revision.h"

#include "http/api_error.h"

namespace kovra::service {

QString revisionText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return {};
}

void requireRevision(const QJsonObject &body, qint64 current, ErrorCode stale)
{
    if (revisionText(body.value(QLatin1StringView("revision"))) != QString::number(current))
        fail(409, stale);
}

} // namespace kovra::service
