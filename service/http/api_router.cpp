/*
 * Builds and serves the API route table. add checks each declaration's path, permission and body
 * and refuses duplicates by throwing std::logic_error, so a bad table stops start-up. find matches
 * a method and a slash-split path against the routes in the order added and fills in the captured
 * parameters. dispatch applies the route's checks in turn (token, temporary password, body, object
 * role) before calling the handler, and respond turns an ApiError into its status and code and any
 * other std::exception into a logged 500.
 */
#include "http/api_router.h"

#include "auth/object_access.h"
#include "auth/sessions.h"
#include "http/api_error.h"
#include "http/json_fields.h"
#include "service_log.h"

#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

const QString kObjectParam = u"object"_s;

QByteArray methodText(Method method)
{
    // Only two methods can be declared, so anything that is not Get is written as POST.
    return method == Method::Get ? "GET" : "POST";
}

BodyRule bodyRuleOf(const Body &body, const QUrlQuery &query = {})
{
    // A raw body streams to a file and every other body is buffered; the too-large code's text is
    // copied into bytes, and the query affects only a raw limit, through limitFor.
    return BodyRule{body.kind == Body::Kind::Raw ? BodyRule::Kind::File : BodyRule::Kind::Buffered,
                    body.limitFor(query), QByteArray(body.tooLarge.text().data(), body.tooLarge.text().size())};
}

BodyRule jsonBodyRule()
{
    // The standard JSON rule, which bodyRule gives to paths that no route matches.
    return bodyRuleOf(Body::json());
}

[[noreturn]] void refuseRoute(const RouteDeclaration &declared, const QString &reason)
{
    // Thrown from add at start-up, with a message that names the declaration, e.g. "route POST
    // feed/posts/{post}: the same route is declared twice".
    throw std::logic_error(u"route %1 %2: %3"_s.arg(QString::fromLatin1(methodText(declared.method)), declared.path, reason)
                               .toStdString());
}

} // namespace

qint64 Body::limitFor(const QUrlQuery &query) const
{
    if (limitQuery.isEmpty())
        return limit;
    const QString value = query.queryItemValue(limitQuery, QUrl::FullyDecoded);
    // E.g. raw(12 MiB).limitBy("purpose", {{"video", 80 MiB}}) yields 80 MiB for purpose=video and
    // 12 MiB for purpose=photo or for no purpose at all.
    for (const auto &[known, ownLimit] : limitsByValue) {
        if (known == value)
            return ownLimit;
    }
    return limit;
}

bool isObjectPermission(Permission permission)
{
    switch (permission) {
    case Permission::Public:
    case Permission::Session:
    case Permission::SignedIn:
        return false;
    case Permission::Visitor:
    case Permission::Member:
    case Permission::EditCatalogue:
    case Permission::Sell:
    case Permission::EditCatalogueOrSell:
    case Permission::ManageProfile:
    case Permission::ManageSelling:
    case Permission::ManageMembers:
    case Permission::PublishPosts:
        return true;
    }
    return false;
}

bool roleGrants(Role role, Permission permission)
{
    switch (permission) {
    case Permission::Visitor:
    // Visitor and Member need no particular power, so any role the caller holds satisfies them.
    case Permission::Member: return true;
    case Permission::EditCatalogue: return canEditCatalogue(role);
    case Permission::Sell: return canSell(role);
    case Permission::EditCatalogueOrSell: return canEditCatalogue(role) || canSell(role);
    case Permission::ManageProfile: return canManageProfile(role);
    case Permission::ManageSelling: return canManageSelling(role);
    case Permission::ManageMembers: return canManageMembers(role);
    case Permission::PublishPosts: return canPublishPosts(role);
    case Permission::Public:
    case Permission::Session:
    case Permission::SignedIn:
        break;
    }
    return false;
}

void ApiRouter::add(RouteDeclaration declared, Handler handler)
{
    static const QRegularExpression paramName(u"^[a-z][a-z0-9_]*$"_s);
    Route route{methodText(declared.method), {}, declared.permission, declared.body, declared.objectQuery,
                std::move(handler)};
    if (declared.path.isEmpty() || declared.path.startsWith(u'/'))
        refuseRoute(declared, u"the path is relative to the API and not empty"_s);
    QStringList names;
    for (const QString &part : declared.path.split(u'/')) {
        Segment segment{part, false};
        // A brace at either end makes the part a parameter, and the check below then demands both
        // braces and a lowercase name, so "{x" or "x}" is refused rather than matched literally.
        if (part.startsWith(u'{') || part.endsWith(u'}')) {
            segment.text = part.mid(1, part.size() - 2);
            segment.capture = true;
            if (!part.startsWith(u'{') || !part.endsWith(u'}') || !paramName.match(segment.text).hasMatch())
                refuseRoute(declared, u"\"%1\" is no parameter name"_s.arg(part));
            if (names.contains(segment.text))
                refuseRoute(declared, u"the parameter {%1} is named twice"_s.arg(segment.text));
            // Whatever follows "objects" is an object's id, whatever the
            // parameter is called; the one name keeps the permission check in
            // sight of the table.
            if (!route.segments.isEmpty() && !route.segments.last().capture
                && route.segments.last().text == "objects"_L1 && segment.text != kObjectParam)
                refuseRoute(declared, u"the object the path names is called {object}, not {%1}"_s.arg(segment.text));
            names.append(segment.text);
        } else if (part.isEmpty()) {
            refuseRoute(declared, u"the path has an empty segment"_s);
        }
        route.segments.append(segment);
    }
    // The object may come from the path or from objectQuery but not both, and naming it either way
    // is tied, in both directions, to an object permission.
    if (names.contains(kObjectParam) && !declared.objectQuery.isEmpty())
        refuseRoute(declared, u"the object is named twice, in the path and in the query"_s);
    const bool namesObject = names.contains(kObjectParam) || !declared.objectQuery.isEmpty();
    if (namesObject && !isObjectPermission(declared.permission))
        refuseRoute(declared, u"the path names an object but declares no permission in it"_s);
    if (!namesObject && isObjectPermission(declared.permission))
        refuseRoute(declared, u"a permission in an object needs {object} in the path"_s);
    // A GET route must keep the default JSON body, since dispatch refuses any body sent with a
    // GET.
    if (declared.method == Method::Get && (declared.body.kind != Body::Kind::Json || declared.body.limit != kJsonBodyLimit))
        refuseRoute(declared, u"GET carries no body"_s);
    if (declared.body.limit <= 0)
        refuseRoute(declared, u"the body limit is not positive"_s);
    if (!declared.body.limitQuery.isEmpty() && declared.body.kind != Body::Kind::Raw)
        refuseRoute(declared, u"only a raw body's limit may depend on the query"_s);
    for (const auto &[value, limit] : declared.body.limitsByValue) {
        if (limit <= 0)
            refuseRoute(declared, u"the body limit for %1=%2 is not positive"_s.arg(declared.body.limitQuery, value));
    }
    // Parameters match each other whatever their names, so "feed/posts/{post}" and
    // "feed/posts/{id}" under one method count as the same route, while literal parts must be
    // equal.
    for (const Route &other : m_routes) {
        if (other.method != route.method || other.segments.size() != route.segments.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < route.segments.size() && same; ++i) {
            const Segment &a = other.segments.at(i);
            const Segment &b = route.segments.at(i);
            same = a.capture == b.capture && (a.capture || a.text == b.text);
        }
        if (same)
            refuseRoute(declared, u"the same route is declared twice"_s);
    }
    m_routes.push_back(std::move(route));
}

BodyRule ApiRouter::bodyRule(QByteArrayView method, QByteArrayView path, QByteArrayView query) const
{
    // Only the route is wanted here, so find gets no parameter map; the query text is parsed only
    // to pick a raw limit.
    const Route *route = find(method, QString::fromLatin1(path), nullptr);
    return route ? bodyRuleOf(route->body, QUrlQuery(QString::fromLatin1(query))) : jsonBodyRule();
}

QCoro::Task<ApiReply> ApiRouter::respond(RawApiRequest request)
{
    try {
        co_return co_await dispatch(std::move(request));
    } catch (const ApiError &error) {
        co_return ApiReply{error.status(), errorObject(error.code().toString())};
    } catch (const std::exception &error) {
        logLine(QStringLiteral("internal error: %1").arg(QString::fromUtf8(error.what())));
        co_return ApiReply{500, errorObject(Errors::internalError.toString())};
    }
}

const ApiRouter::Route *ApiRouter::find(QByteArrayView method, const QString &path,
                                        QHash<QString, QString> *params) const
{
    // The path is split before it is percent-decoded, so an encoded slash inside a value stays
    // within one segment.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const Route &route : m_routes) {
        if (route.method != method || route.segments.size() != segments.size())
            continue;
        QHash<QString, QString> captured;
        bool matches = true;
        for (qsizetype i = 0; i < segments.size() && matches; ++i) {
            const Segment &segment = route.segments.at(i);
            if (segment.capture) {
                const QString value = QUrl::fromPercentEncoding(segments.at(i).toUtf8());
                // An empty capture, as in a path ending with a slash, makes the route fail to
                // match.
                matches = !value.isEmpty();
                captured.insert(segment.text, value);
            } else {
                matches = segment.text == segments.at(i);
            }
        }
        if (matches) {
            // Each route starts with a fresh map, so only the matching route's captures reach the
            // caller.
            if (params)
                *params = std::move(captured);
            return &route;
        }
    }
    return nullptr;
}

QCoro::Task<ApiReply> ApiRouter::dispatch(RawApiRequest raw)
{
    RequestContext request;
    const Route *found = find(raw.method, raw.path, &request.params);
    if (!found)
        fail(404, Errors::notFound);

    request.query = raw.query;
    // The object named in the query is stored under the same "object" key a path capture would
    // use, so objectId() works the same for both kinds of route.
    if (!found->objectQuery.isEmpty())
        request.params.insert(kObjectParam, raw.query.queryItemValue(found->objectQuery, QUrl::FullyDecoded));
    if (found->permission != Permission::Public) {
        const std::optional<Caller> caller = m_sessions.authenticate(raw.authorization);
        if (!caller)
            fail(401, Errors::loginRequired);
        // Session routes are exempt, so an account with a temporary password can still use them.
        if (found->permission != Permission::Session && caller->mustChangePassword)
            fail(403, Errors::passwordChangeRequired);
        request.caller = *caller;
    }
    if (raw.method == "GET") {
        if (!raw.body.isEmpty())
            fail(400, Errors::invalidRequest);
    } else if (found->body.kind == Body::Kind::Raw) {
        // The front refused larger bodies from the head; this holds for
        // files handed over by anything else too.
        if (raw.file && raw.file->size() > found->body.limitFor(raw.query))
            fail(413, found->body.tooLarge);
        request.file = std::move(raw.file);
    } else {
        // A browser page cannot send application/json across origins without
        // a preflight, which this service never grants.
        if (!isJsonContentType(raw.contentType))
            fail(415, Errors::unsupportedMediaType);
        request.body = parseJsonObjectBody(raw.body, found->body.limit);
    }
    // A visitor only needs the object to exist; whatever role the caller has there is recorded,
    // without any check.
    if (found->permission == Permission::Visitor) {
        if (!objectExists(m_db, request.objectId()))
            fail(404, Errors::objectNotFound);
        request.objectRole = roleIn(m_db, request.objectId(), request.caller.accountId);
    } else if (isObjectPermission(found->permission)) {
        // A member whose role lacks the permission gets 403 forbidden; the role is kept so
        // handlers need not look it up again.
        const Role role = requireMember(m_db, request.objectId(), request.caller);
        if (!roleGrants(role, found->permission))
            fail(403, Errors::forbidden);
        request.objectRole = role;
    }
    // The handler runs only after every check has passed; ApiErrors it throws still reach respond
    // through this co_await.
    co_return co_await found->handler(std::move(request));
}

} // namespace kovra::service
