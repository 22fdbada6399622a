/*
 * Checks and reads JSON request bodies. parseJsonObjectBody applies the size cap, then strict
 * UTF-8, then the parse, and throws through fail with 413 or 400. The field readers then take
 * typed values and throw 400 on a wrong type.
 */
#include "http/json_fields.h"

#include "http/api_error.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace kovra::service {

QJsonObject parseJsonObjectBody(const QByteArray &body, qint64 limit)
{
    if (body.size() > limit)
        fail(413, Errors::bodyTooLarge);
    // QJsonDocument would quietly replace broken UTF-8; refuse it instead.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoded text is not used; decoding only lets hasError report malformed UTF-8 before the
    // parse.
    const QString decoded = decoder.decode(body);
    Q_UNUSED(decoded)
    if (decoder.hasError())
        fail(400, Errors::invalidJson);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        // Empty or whitespace-only input holds no JSON value at all, so it skips the retry below.
        if (body.trimmed().isEmpty())
            fail(400, Errors::invalidJson);
        // Qt 6.4 reads only an object or an array at the top; a lone value is
        // still JSON, only of the wrong shape.
        QJsonParseError wrapped;
        // Bracketing tells a lone value from garbage: body 42 parses as [42] and gives
        // invalid_request, while {x becomes [{x], still fails, and gives invalid_json.
        QJsonDocument::fromJson('[' + body + ']', &wrapped);
        fail(400, wrapped.error == QJsonParseError::NoError ? Errors::invalidRequest : Errors::invalidJson);
    }
    if (!document.isObject())
        fail(400, Errors::invalidRequest);
    return document.object();
}

bool isJsonContentType(QByteArrayView contentType)
{
    const QList<QByteArray> parts = contentType.toByteArray().split(';');
    if (parts.first().trimmed().toLower() != "application/json")
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed().toLower();
        if (parameter.startsWith("charset=")) {
            // Strips "charset=" (8 bytes) and one pair of quotes, so charset="UTF-8" passes. A
            // header without a charset parameter is accepted.
            QByteArray charset = parameter.mid(8);
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
            if (charset != "utf-8" && charset != "utf8")
                return false;
        }
    }
    return true;
}

QString requiredText(const QJsonObject &body, QLatin1StringView key, ErrorCode code)
{
    const QJsonValue value = body.value(key);
    if (!value.isString())
        fail(400, code);
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject &body, QLatin1StringView key, ErrorCode code)
{
    const QJsonValue value = body.value(key);
    // An absent field gives nullopt, but an explicit null is not a string and gives 400.
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        fail(400, code);
    return value.toString();
}

std::optional<bool> optionalBool(const QJsonObject &body, QLatin1StringView key, ErrorCode code)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isBool())
        fail(400, code);
    return value.toBool();
}

qsizetype codePointCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A valid surrogate pair advances two units and counts once; a lone surrogate counts as
        // one on its own.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

} // namespace kovra::service
