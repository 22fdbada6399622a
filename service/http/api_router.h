#pragma once

#include "http/api_types.h"
#include "http/http_message.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace kovra::service {

class Sessions;

// Who may call a route.
enum class Access {
    Public,    // no token needed
    Session,   // any valid token, also one of an account that still has a temporary password
    Workspace, // a valid token of an account with a password of its own
};

// One API request as it came off the wire, before routing.
struct RawApiRequest
{
    QByteArray method;
    QString path; // relative to "/kovra/api/", still percent-encoded
    QUrlQuery query;
    QByteArray authorization;
    QByteArray contentType;
    QByteArray body;
};

// Maps "/kovra/api/" paths to handlers and applies the rules every route
// shares, in this order: unknown path or method → 404 "not_found"; missing or
// revoked token → 401 "login_required"; temporary password → 403
// "password_change_required"; then the body: GET carries none, POST carries a
// JSON object. Handlers are coroutines so that slow work (password hashing)
// can run off the event loop; the answer goes out when they finish. Each
// route carries the rule for its body, which the HTTP front applies from the
// request head; the table is complete before the front listens.
class ApiRouter
{
public:
    using Handler = std::function<QCoro::Task<ApiReply>(ApiRequest)>;

    explicit ApiRouter(Sessions &sessions) : m_sessions(sessions) {}

    // `pattern` is a relative path whose "{name}" segments capture a value.
    void get(const QString &pattern, Access access, Handler handler);
    void post(const QString &pattern, Access access, Handler handler);

    // The body rule of the route `method` `path` names (unknown routes take
    // JSON bodies, to be answered 404 once read).
    BodyRule bodyRule(QByteArrayView method, QByteArrayView path) const;

    // The answer to one request; errors become {"error": code} replies.
    QCoro::Task<ApiReply> respond(RawApiRequest request);

private:
    struct Route
    {
        QByteArray method;
        QStringList segments;
        Access access;
        Handler handler;
        BodyRule body;
    };

    const Route *find(QByteArrayView method, const QString &path, QStringList *params) const;
    QCoro::Task<ApiReply> dispatch(RawApiRequest request);
    void add(QByteArray method, const QString &pattern, Access access, Handler handler);

    Sessions &m_sessions;
    std::vector<Route> m_routes;
};

} // namespace kovra::service
