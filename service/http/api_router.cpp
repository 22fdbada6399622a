#include "http/api_router.h"

#include "http/api_error.h"
#include "http/json_fields.h"
#include "service_log.h"
#include "auth/sessions.h"

#include <QUrl>

namespace kovra::service {

namespace {

bool isCapture(const QString &segment)
{
    return segment.size() > 2 && segment.startsWith(QLatin1Char('{')) && segment.endsWith(QLatin1Char('}'));
}

BodyRule jsonBody()
{
    return BodyRule{BodyRule::Kind::Buffered, kJsonBodyLimit, "body_too_large"};
}

} // namespace

void ApiRouter::get(const QString &pattern, Access access, Handler handler)
{
    add("GET", pattern, access, std::move(handler));
}

void ApiRouter::post(const QString &pattern, Access access, Handler handler)
{
    add("POST", pattern, access, std::move(handler));
}

void ApiRouter::add(QByteArray method, const QString &pattern, Access access, Handler handler)
{
    m_routes.push_back(
        Route{std::move(method), pattern.split(QLatin1Char('/')), access, std::move(handler), jsonBody()});
}

BodyRule ApiRouter::bodyRule(QByteArrayView method, QByteArrayView path) const
{
    const Route *route = find(method, QString::fromLatin1(path), nullptr);
    return route ? route->body : jsonBody();
}

QCoro::Task<ApiReply> ApiRouter::respond(RawApiRequest request)
{
    try {
        co_return co_await dispatch(std::move(request));
    } catch (const ApiError &error) {
        co_return ApiReply{error.status(), errorObject(error.code())};
    } catch (const std::exception &error) {
        logLine(QStringLiteral("internal error: %1").arg(QString::fromUtf8(error.what())));
        co_return ApiReply{500, errorObject(QStringLiteral("internal_error"))};
    }
}

const ApiRouter::Route *ApiRouter::find(QByteArrayView method, const QString &path, QStringList *params) const
{
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const Route &route : m_routes) {
        if (route.method != method || route.segments.size() != segments.size())
            continue;
        QStringList captured;
        bool matches = true;
        for (qsizetype i = 0; i < segments.size() && matches; ++i) {
            if (isCapture(route.segments.at(i))) {
                const QString value = QUrl::fromPercentEncoding(segments.at(i).toUtf8());
                matches = !value.isEmpty();
                captured.append(value);
            } else {
                matches = route.segments.at(i) == segments.at(i);
            }
        }
        if (matches) {
            if (params)
                *params = captured;
            return &route;
        }
    }
    return nullptr;
}

QCoro::Task<ApiReply> ApiRouter::dispatch(RawApiRequest raw)
{
    QStringList params;
    const Route *found = find(raw.method, raw.path, &params);
    if (!found)
        fail(404, "not_found");

    ApiRequest request;
    request.params = params;
    request.query = raw.query;
    if (found->access != Access::Public) {
        const std::optional<Caller> caller = m_sessions.authenticate(raw.authorization);
        if (!caller)
            fail(401, "login_required");
        if (found->access == Access::Workspace && caller->mustChangePassword)
            fail(403, "password_change_required");
        request.caller = *caller;
    }
    if (raw.method == "GET") {
        if (!raw.body.isEmpty())
            fail(400, "invalid_request");
    } else {
        // A browser page cannot send application/json across origins without
        // a preflight, which this service never grants.
        if (!isJsonContentType(raw.contentType))
            fail(415, "unsupported_media_type");
        request.body = parseJsonObjectBody(raw.body);
    }
    co_return co_await found->handler(std::move(request));
}

} // namespace kovra::service
