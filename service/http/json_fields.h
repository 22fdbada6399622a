#pragma once

#include "http/error_codes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kovra::service {

// Largest JSON request body the API accepts.
inline constexpr qint64 kJsonBodyLimit = 1024 * 1024;

// Decodes a POST body of at most `limit` bytes: it must be strict UTF-8 JSON
// holding an object.
// Throws ApiError 400 "invalid_json" (not UTF-8, not JSON) or
// "invalid_request" (JSON of another shape), 413 "body_too_large".
QJsonObject parseJsonObjectBody(const QByteArray &body, qint64 limit = kJsonBodyLimit);

// True when a Content-Type header names JSON (any charset parameter must be utf-8).
bool isJsonContentType(QByteArrayView contentType);

// Field readers: a field of the wrong JSON type is a malformed request
// (400 with `code`, "invalid_request" unless the caller names a better one).
QString requiredText(const QJsonObject &body, QLatin1StringView key,
                     ErrorCode code = Errors::invalidRequest);
std::optional<QString> optionalText(const QJsonObject &body, QLatin1StringView key,
                                    ErrorCode code = Errors::invalidRequest);
std::optional<bool> optionalBool(const QJsonObject &body, QLatin1StringView key,
                                 ErrorCode code = Errors::invalidRequest);

// Length in Unicode code points (an emoji counts once).
qsizetype codePointCount(const QString &text);

} // namespace kovra::service
