#pragma once

// The route table of "/kovra/api/". A resource declares each route once, with
// everything the router checks before its handler runs:
//
//   void CatalogueApi::addRoutes(ApiRouter &router)
//   {
//       using enum Permission;
//       router.add({Method::Get, u"business/objects/{object}/products"_s, Member}, this, &CatalogueApi::products);
//       router.add({Method::Post, u"business/objects/{object}/products/{product}"_s, EditCatalogue},
//                  this, &CatalogueApi::saveProduct);
//       // A body of raw bytes, streamed to a file and refused from the head over its limit:
//       router.add({Method::Post, u"business/objects/{object}/logo"_s, ManageProfile,
//                   Body::raw(8 << 20, Errors::bodyTooLarge)}, this, &ObjectsApi::uploadLogo);
//   }
//
//   QCoro::Task<ApiReply> CatalogueApi::saveProduct(RequestContext request)
//   {
//       // Only members whose role may edit the catalogue of request.objectId() get here.
//       const QString productId = request.param(u"product"_s);
//       const bool withPurchase = canEditCatalogue(request.role());
//       ...
//   }
//
// A path that names a business object calls its parameter "{object}" and
// declares a permission in that object; the router refuses (throws
// std::logic_error at start-up) a route that does not. A route whose object
// comes in the query instead (a raw upload has no room for it in the path)
// names that query parameter, and the same check applies to it:
//
//       router.add({Method::Post, u"inventory/import/upload"_s, EditCatalogueOrSell,
//                   Body::raw(4 << 20, Errors::xlsxFileLimit), u"object_id"_s}, this, &ImportApi::upload);
//
// A raw route whose files differ in size by kind may let a query parameter
// pick the limit (still from the head; other values keep the first limit):
//
//       Body::raw(12 << 20, Errors::mediaTooLarge).limitBy(u"purpose"_s, {{u"video"_s, 80 << 20}})

#include "auth/roles.h"
#include "http/api_types.h"
#include "http/error_codes.h"
#include "http/http_message.h"
#include "http/json_fields.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace kovra::service {

class Database;
class Sessions;

enum class Method { Get, Post };

// What a route needs of its caller. Every permission below Session also needs
// an account with a password of its own (not a temporary one); the object
// permissions need a role in the "{object}" of the path that grants them.
enum class Permission {
    Public,        // no token needed
    Session,       // any valid token, also of an account that must change its temporary password
    SignedIn,      // a valid token of an account with a password of its own
    Visitor,       // any signed-in account, in an object that exists: the public side of an
                   // object (its page, following it); a member's role comes along in
                   // RequestContext::objectRole, an outsider's is empty
    Member,        // any role in the object
    EditCatalogue, // canEditCatalogue
    Sell,          // canSell
    EditCatalogueOrSell, // canEditCatalogue or canSell: everyone who moves goods
    ManageProfile, // canManageProfile
    ManageSelling, // canManageSelling
    ManageMembers, // canManageMembers (owners)
    PublishPosts,  // canPublishPosts: the object's posts in the feed
};

// Whether the permission is a role in an object (and so needs "{object}").
bool isObjectPermission(Permission permission);
// Whether `role` holds the object permission.
bool roleGrants(Role role, Permission permission);

// How a POST route takes its body. GET routes carry none (a body is refused)
// and declare nothing here.
struct Body
{
    enum class Kind { Json, Raw };
    Kind kind = Kind::Json;
    qint64 limit = kJsonBodyLimit;
    ErrorCode tooLarge = Errors::bodyTooLarge;

    // A JSON object, read into memory, at most `limit` bytes.
    static Body json(qint64 limit = kJsonBodyLimit) { return Body{Kind::Json, limit, Errors::bodyTooLarge}; }
    // Raw bytes of any type, streamed to a temporary file (RequestContext::file);
    // over `limit` the head is answered 413 with `tooLarge`.
    static Body raw(qint64 limit, ErrorCode tooLarge = Errors::bodyTooLarge) { return Body{Kind::Raw, limit, tooLarge}; }

    // Raw bodies only: when the query parameter `parameter` has one of the
    // values, that value's limit holds instead of `limit`.
    QString limitQuery = {};
    QList<std::pair<QString, qint64>> limitsByValue = {};

    Body limitBy(QString parameter, QList<std::pair<QString, qint64>> limits) const
    {
        Body body = *this;
        body.limitQuery = std::move(parameter);
        body.limitsByValue = std::move(limits);
        return body;
    }
    // The limit for a request with this query.
    qint64 limitFor(const QUrlQuery &query) const;
};

// One row of the table. `path` is relative to "/kovra/api/"; a segment
// "{name}" captures a non-empty value under that name.
struct RouteDeclaration
{
    Method method;
    QString path;
    Permission permission;
    Body body = {};
    // The query parameter that names the object, for a route whose path does
    // not; the handler reads it as RequestContext::objectId().
    QString objectQuery = {};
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
    std::shared_ptr<UploadedFile> file;
};

// Maps "/kovra/api/" paths to handlers and applies what each route declares,
// in this order: unknown path or method → 404 "not_found"; missing or revoked
// token → 401 "login_required"; temporary password → 403
// "password_change_required"; the body (GET carries none, a JSON route a
// JSON object sent as application/json); then the caller's role in the
// object: none → 404 "object_not_found" (an object that does not exist and
// one the caller is no member of look the same), one without the permission
// → 403 "forbidden"; a visitor's route asks only that the object exists
// (404 "object_not_found" otherwise). Handlers are coroutines so that slow work (password
// hashing) can run off the event loop; the answer goes out when they finish.
// The table is complete before the front listens: the front asks bodyRule()
// from its own thread.
class ApiRouter
{
public:
    using Handler = std::function<QCoro::Task<ApiReply>(RequestContext)>;

    ApiRouter(Database &db, Sessions &sessions) : m_db(db), m_sessions(sessions) {}

    // Adds a route; throws std::logic_error, naming the route, when the
    // declaration is unsound (see the top of this file) or repeats one.
    void add(RouteDeclaration declared, Handler handler);

    template<class Owner>
    void add(RouteDeclaration declared, Owner *owner, QCoro::Task<ApiReply> (Owner::*method)(RequestContext))
    {
        add(std::move(declared), [owner, method](RequestContext request) { return (owner->*method)(std::move(request)); });
    }

    // The body rule of the route `method` `path` names, for a request with
    // this (percent-encoded) query (unknown routes take JSON bodies, to be
    // answered 404 once read).
    BodyRule bodyRule(QByteArrayView method, QByteArrayView path, QByteArrayView query = {}) const;

    // The answer to one request; errors become {"error": code} replies.
    QCoro::Task<ApiReply> respond(RawApiRequest request);

private:
    struct Segment
    {
        QString text;         // the literal text, or the parameter's name
        bool capture = false;
    };
    struct Route
    {
        QByteArray method;
        QList<Segment> segments;
        Permission permission;
        Body body;
        QString objectQuery;
        Handler handler;
    };

    const Route *find(QByteArrayView method, const QString &path, QHash<QString, QString> *params) const;
    QCoro::Task<ApiReply> dispatch(RawApiRequest request);

    Database &m_db;
    Sessions &m_sessions;
    std::vector<Route> m_routes;
};

} // namespace kovra::service
