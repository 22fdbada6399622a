// The route table on its own: what a route declares is checked before its
// handler runs (token, temporary password, body, role in the object the path
// names), the handler gets the named parameters and the role, and a
// declaration that would leave an object unguarded stops the start.

#include "auth/accounts.h"
#include "auth/sessions.h"
#include "db/database.h"
#include "db/schema.h"
#include "http/api_router.h"
#include "objects/object_names.h"
#include "objects/objects_store.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>

#include <memory>

using namespace kovra::service;
using namespace Qt::StringLiterals;

namespace {

// Does nothing and answers a default ApiReply; it is handed only to declarations that the tests
// expect add() to refuse with a std::logic_error.
QCoro::Task<ApiReply> answerNothing(RequestContext)
{
    co_return ApiReply{};
}

} // namespace

// Builds one database, one session store and one router in initTestCase and keeps them for every
// test function, so a route added in one test (such as clips/upload) is still there for the ones
// after it.
class ServiceRouterTest : public QObject
{
    Q_OBJECT

private:
    // Holds the SQLite file and the files handed over as uploads; being declared first, it is
    // destroyed last, after the database.
    QTemporaryDir m_dir;
    // Members are destroyed in reverse order: the router goes first, then the sessions, then the
    // database they both refer to.
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Sessions> m_sessions;
    std::unique_ptr<ApiRouter> m_router;
    QHash<QString, QByteArray> m_tokens; // "Bearer ..." by account name
    QString m_objectId;
    // Counts runs of the shared recording handler; tests compare it before and after a call to
    // tell whether the checks let the request reach the handler.
    int m_handled = 0;
    // The context the last handler run received; it only describes the current call when that call
    // answered with success, since a refused call leaves it as it was.
    RequestContext m_seen;

    QString addAccount(const QString &name, bool temporaryPassword = false)
    {
        const QString id = insertAccount(*m_db, name + u"@kovra.local"_s, Channel::Email, u"x"_s, temporaryPassword);
        m_tokens.insert(name, "Bearer " + m_sessions->open(id).toLatin1());
        return id;
    }

    // Builds a request with an empty query and the token of the named account; a name with no
    // token, such as an empty one, sends an empty authorization. A GET never carries a body.
    ApiReply call(const QByteArray &method, const QString &path, const QString &account,
                  const QByteArray &contentType = "application/json", const QByteArray &body = {},
                  std::shared_ptr<UploadedFile> file = {})
    {
        RawApiRequest request{method,      path, {}, m_tokens.value(account), contentType, method == "GET" ? QByteArray() : body,
                              std::move(file)};
        // A POST with neither body nor file gets "{}", so JSON routes see a valid object and the
        // route's permission decides the answer.
        if (method == "POST" && body.isEmpty() && !request.file)
            request.body = "{}";
        // Blocks until the router's coroutine finishes, so each call is checked in order within
        // one test.
        return QCoro::waitFor(m_router->respond(std::move(request)));
    }

private Q_SLOTS:
    // Sets up an owner who creates the object, four staff each holding one role in it, an outsider
    // with a session but no membership, and "temp" with a temporary password.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = std::make_unique<Database>(m_dir.filePath(u"router.sqlite"_s));
        // The schema must be in place before Sessions or any insert touches the tables.
        migrateSchema(*m_db);
        m_sessions = std::make_unique<Sessions>(*m_db);
        const QString owner = addAccount(u"owner"_s);
        ObjectFields fields;
        fields.name = *kovra::service::objectName(u"Лавка"_s);
        fields.kind = u"shop"_s;
        m_objectId = insertObject(*m_db, fields, owner, 1);
        const QList<std::pair<QString, Role>> staff = {{u"manager"_s, Role::Manager},
                                                       {u"stock"_s, Role::Stock},
                                                       {u"cashier"_s, Role::Cashier},
                                                       {u"viewer"_s, Role::Viewer}};
        // The owner is not added as a member here; the rows expecting role "owner" rely on
        // insertObject recording the owner.
        for (const auto &[name, role] : staff)
            addMember(*m_db, m_objectId, addAccount(name), role, 1);
        addAccount(u"outsider"_s);
        addAccount(u"temp"_s, true);

        m_router = std::make_unique<ApiRouter>(*m_db, *m_sessions);
        // The shared handler records every context it receives and answers 200 with an empty
        // object, so a 200 in the rows means the checks let the request through.
        const auto record = [this](RequestContext request) -> QCoro::Task<ApiReply> {
            ++m_handled;
            m_seen = request;
            co_return ApiReply{200, QJsonObject{}};
        };
        using enum Permission;
        // One path per permission, each declared for both GET and POST so a row may pick either
        // method; nothing is declared for DELETE.
        const QList<std::pair<QString, Permission>> routes = {
            {u"open"_s, Public},
            {u"session"_s, Session},
            {u"signed"_s, SignedIn},
            {u"business/objects/{object}/things/{thing}"_s, Member},
            {u"business/objects/{object}/edit"_s, EditCatalogue},
            {u"business/objects/{object}/sell"_s, Sell},
            {u"business/objects/{object}/profile"_s, ManageProfile},
            {u"business/objects/{object}/selling"_s, ManageSelling},
            {u"business/objects/{object}/staff"_s, ManageMembers},
            {u"business/objects/{object}/page"_s, Visitor},
        };
        for (const auto &[path, permission] : routes) {
            m_router->add({Method::Get, path, permission}, record);
            m_router->add({Method::Post, path, permission}, record);
        }
        // A raw route: the body arrives as a file of at most 5000 bytes, and one that is too large
        // is answered with the bodyTooLarge code.
        m_router->add({Method::Post, u"business/objects/{object}/upload"_s, EditCatalogue,
                       Body::raw(5000, Errors::bodyTooLarge)},
                      record);
        // No {object} in this path; the trailing "object_id" names the query parameter that
        // carries the object, exercised in objectNamedInTheQuery.
        m_router->add({Method::Post, u"goods/upload"_s, EditCatalogueOrSell, Body::raw(5000, Errors::xlsxFileLimit),
                       u"object_id"_s},
                      record);
    }

    // Who gets through to the handler of each kind of route, and what the
    // others are answered; "@" in a path stands for the object's id.
    void checksBeforeTheHandler_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("account");
        // status is the expected answer; code is the expected "error" field, empty on success;
        // role is the role text the handler sees, empty where the route names no object.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("role");

        const QString thing = u"business/objects/@/things/t"_s;
        QTest::newRow("public, no token") << QByteArray("GET") << u"open"_s << QString() << 200 << QString() << QString();
        QTest::newRow("session, no token") << QByteArray("GET") << u"session"_s << QString() << 401 << u"login_required"_s << QString();
        // Session admits an account that still has a temporary password, while SignedIn (next row)
        // refuses it with 403.
        QTest::newRow("session, temporary password") << QByteArray("POST") << u"session"_s << u"temp"_s << 200 << QString() << QString();
        QTest::newRow("signed in, temporary password") << QByteArray("GET") << u"signed"_s << u"temp"_s << 403 << u"password_change_required"_s << QString();
        QTest::newRow("signed in, outsider") << QByteArray("GET") << u"signed"_s << u"outsider"_s << 200 << QString() << QString();
        QTest::newRow("member, viewer") << QByteArray("GET") << thing << u"viewer"_s << 200 << QString() << u"viewer"_s;
        QTest::newRow("member, no token") << QByteArray("GET") << thing << QString() << 401 << u"login_required"_s << QString();
        QTest::newRow("member, temporary password") << QByteArray("GET") << thing << u"temp"_s << 403 << u"password_change_required"_s << QString();
        // A non-member of an existing object gets the same 404 object_not_found as a caller naming
        // an object that does not exist.
        QTest::newRow("member, outsider") << QByteArray("GET") << thing << u"outsider"_s << 404 << u"object_not_found"_s << QString();
        QTest::newRow("member, no such object") << QByteArray("GET") << u"business/objects/nothing/things/t"_s << u"owner"_s << 404 << u"object_not_found"_s << QString();
        // EditCatalogue admits stock but not cashier; Sell, below, admits cashier but not stock.
        QTest::newRow("edit, stock") << QByteArray("POST") << u"business/objects/@/edit"_s << u"stock"_s << 200 << QString() << u"stock"_s;
        QTest::newRow("edit, cashier") << QByteArray("POST") << u"business/objects/@/edit"_s << u"cashier"_s << 403 << u"forbidden"_s << QString();
        QTest::newRow("edit, outsider") << QByteArray("POST") << u"business/objects/@/edit"_s << u"outsider"_s << 404 << u"object_not_found"_s << QString();
        QTest::newRow("sell, cashier") << QByteArray("POST") << u"business/objects/@/sell"_s << u"cashier"_s << 200 << QString() << u"cashier"_s;
        QTest::newRow("sell, stock") << QByteArray("POST") << u"business/objects/@/sell"_s << u"stock"_s << 403 << u"forbidden"_s << QString();
        QTest::newRow("profile, manager") << QByteArray("POST") << u"business/objects/@/profile"_s << u"manager"_s << 200 << QString() << u"manager"_s;
        QTest::newRow("profile, viewer") << QByteArray("GET") << u"business/objects/@/profile"_s << u"viewer"_s << 403 << u"forbidden"_s << QString();
        QTest::newRow("selling, manager") << QByteArray("POST") << u"business/objects/@/selling"_s << u"manager"_s << 200 << QString() << u"manager"_s;
        QTest::newRow("selling, stock") << QByteArray("POST") << u"business/objects/@/selling"_s << u"stock"_s << 403 << u"forbidden"_s << QString();
        QTest::newRow("selling, cashier") << QByteArray("GET") << u"business/objects/@/selling"_s << u"cashier"_s << 403 << u"forbidden"_s << QString();
        // ManageMembers admits only the owner; even a manager is refused.
        QTest::newRow("staff, owner") << QByteArray("GET") << u"business/objects/@/staff"_s << u"owner"_s << 200 << QString() << u"owner"_s;
        QTest::newRow("staff, manager") << QByteArray("POST") << u"business/objects/@/staff"_s << u"manager"_s << 403 << u"forbidden"_s << QString();
        // A path no route matches and a method no route declares both answer 404 not_found.
        QTest::newRow("unknown path") << QByteArray("GET") << u"business/objects/@/nothing"_s << u"owner"_s << 404 << u"not_found"_s << QString();
        QTest::newRow("unknown method") << QByteArray("DELETE") << u"signed"_s << u"owner"_s << 404 << u"not_found"_s << QString();
    }

    void checksBeforeTheHandler()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, account);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, role);

        // m_handled accumulates across rows, so only the increase made by this call is checked.
        const int handledBefore = m_handled;
        // replace() edits the fetched copy in place, putting the real object id where "@" stands.
        const ApiReply reply = call(method, path.replace(u"@"_s, m_objectId), account);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body.value(u"error"_s).toString(), code);
        // The handler runs exactly once on success and never when the checks refuse.
        QCOMPARE(m_handled, handledBefore + (status == 200 ? 1 : 0));
        if (status == 200) {
            QCOMPARE(m_seen.objectRole ? roleText(*m_seen.objectRole) : QString(), role);
            // The rows leave role empty only for routes that name no object, so an empty role also
            // means no object id reaches the handler.
            QCOMPARE(m_seen.objectId(), role.isEmpty() ? QString() : m_objectId);
            // The handler sees the caller as the full account address, or an empty account when no
            // token was sent.
            QCOMPARE(m_seen.caller.account, account.isEmpty() ? QString() : account + u"@kovra.local"_s);
        }
    }

    // Parameters arrive by name and decoded; the body is checked before the
    // role, as a handler of its own would have done.
    void parametersAndBodies()
    {
        // The last segment is percent-encoded; the handler is expected to get it decoded, as "п
        // x".
        const QString thing = u"business/objects/%1/things/%D0%BF%20x"_s.arg(m_objectId);
        QCOMPARE(call("GET", thing, u"viewer"_s).status, 200);
        QCOMPARE(m_seen.param(u"thing"_s), u"п x"_s);
        QCOMPARE(m_seen.param(u"object"_s), m_objectId);

        // Member routes take POST too; the JSON body reaches the handler parsed.
        QCOMPARE(call("POST", thing, u"viewer"_s, "application/json", R"({"a": 1})").status, 200);
        QCOMPARE(m_seen.body.value(u"a"_s).toInt(), 1);
        // The outsider would be refused with 404 on its role, so getting unsupported_media_type
        // here shows the content type is checked before the role.
        QCOMPARE(call("POST", thing, u"outsider"_s, "text/plain", "{}").body.value(u"error"_s).toString(),
                 u"unsupported_media_type"_s);
        // Valid JSON that is not an object is refused as invalid_request.
        QCOMPARE(call("POST", thing, u"outsider"_s, "application/json", "[1]").body.value(u"error"_s).toString(),
                 u"invalid_request"_s);
    }

    // A raw-body route takes a file of any type under its own limit; JSON
    // routes keep theirs.
    void rawBodies()
    {
        const QString upload = u"business/objects/%1/upload"_s.arg(m_objectId);
        // bodyRule answers from the method and path alone: File with the declared 5000-byte limit
        // for the raw route, Buffered with kJsonBodyLimit for a JSON route.
        const BodyRule raw = m_router->bodyRule("POST", upload.toLatin1());
        QCOMPARE(raw.kind, BodyRule::Kind::File);
        QCOMPARE(raw.limit, qint64(5000));
        // Any id in the {object} segment matches the pattern; no object is looked up here.
        const BodyRule json = m_router->bodyRule("POST", "business/objects/x/edit");
        QCOMPARE(json.kind, BodyRule::Kind::Buffered);
        QCOMPARE(json.limit, kJsonBodyLimit);

        const auto file = std::make_shared<UploadedFile>(m_dir.filePath(u"upload.bin"_s));
        QCOMPARE(call("POST", upload, u"stock"_s, "image/jpeg", {}, file).status, 200);
        // The handler gets the very same shared UploadedFile, compared by pointer.
        QCOMPARE(m_seen.file, file);
        // A file body does not skip the role check: a cashier is still refused on an EditCatalogue
        // route.
        QCOMPARE(call("POST", upload, u"cashier"_s, "image/jpeg", {}, file).status, 403);
    }

    // A query parameter may pick a raw route's limit: the front asks for it
    // from the head, and a file handed over past it is refused all the same.
    void rawLimitPickedByTheQuery()
    {
        // Answers 202 and does not touch m_handled, so its answers cannot be mixed up with those
        // of the shared handler.
        const auto record = [this](RequestContext request) -> QCoro::Task<ApiReply> {
            m_seen = request;
            co_return ApiReply{202, QJsonObject{}};
        };
        // The default limit is 1000 bytes; only a "kind" parameter equal to "long" raises it to
        // 5000.
        m_router->add({Method::Post, u"clips/upload"_s, Permission::SignedIn,
                       Body::raw(1000, Errors::mediaTooLarge).limitBy(u"kind"_s, {{u"long"_s, 5000}})},
                      record);
        // Other parameters are ignored and the escaped spelling is expected to match like the
        // plain one; "short", empty, missing and "longer" all fall back to 1000, so the value must
        // match exactly.
        const QList<std::pair<QByteArray, qint64>> limits = {
            {"kind=long", 5000}, {"kind=%6Cong", 5000}, {"x=1&kind=long", 5000},
            {"kind=short", 1000}, {"kind=", 1000}, {"", 1000}, {"kind=longer", 1000}};
        for (const auto &[query, limit] : limits) {
            const BodyRule rule = m_router->bodyRule("POST", "clips/upload", query);
            QCOMPARE(rule.kind, BodyRule::Kind::File);
            QVERIFY2(rule.limit == limit, query.constData());
            QCOMPARE(rule.tooLargeCode, QByteArray("media_too_large"));
        }

        // The file goes when the request lets go of it: one for each request.
        const auto send = [&](const QString &query) {
            // The file is written again before every send, since each request lets go of its own
            // file; 3000 bytes lie between the two limits.
            QFile bytes(m_dir.filePath(u"clip.bin"_s));
            if (bytes.open(QIODevice::WriteOnly))
                bytes.write(QByteArray(3000, 'c'));
            bytes.close();
            // The route needs only SignedIn, so the viewer's token is enough.
            RawApiRequest request{"POST", u"clips/upload"_s, QUrlQuery(query), m_tokens.value(u"viewer"_s),
                                  "application/octet-stream", {},
                                  std::make_shared<UploadedFile>(m_dir.filePath(u"clip.bin"_s))};
            return QCoro::waitFor(m_router->respond(std::move(request)));
        };
        QCOMPARE(send(u"kind=long"_s).status, 202);
        // The same 3000 bytes pass under kind=long but are refused under kind=short, so the router
        // checks the handed-over file against the limit itself.
        const ApiReply refused = send(u"kind=short"_s);
        QCOMPARE(refused.status, 413);
        QCOMPARE(refused.body.value(u"error"_s).toString(), u"media_too_large"_s);

        // Only raw bodies have such limits.
        QString message;
        // limitBy on a JSON body is a declaration error that add() reports by throwing
        // std::logic_error.
        try {
            m_router->add({Method::Post, u"clips/notes"_s, Permission::SignedIn,
                           Body::json().limitBy(u"kind"_s, {{u"long"_s, 5000}})},
                          record);
        } catch (const std::logic_error &error) {
            message = QString::fromUtf8(error.what());
        }
        QVERIFY2(message.contains(u"only a raw body"_s), qPrintable(message));
    }

    // A raw upload names its object in the query; the same checks apply to
    // it as to an object in the path.
    // The public side of an object: any signed-in account gets through to
    // an object that exists, its role there (if any) along with it.
    void visitorRoutes_data()
    {
        // Visitor lets any signed-in account reach an existing object; unlike Member, an outsider
        // gets 200 here.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("role");

        const QString page = u"business/objects/@/page"_s;
        QTest::newRow("outsider") << page << u"outsider"_s << 200 << QString() << QString();
        QTest::newRow("cashier") << page << u"cashier"_s << 200 << QString() << u"cashier"_s;
        QTest::newRow("owner") << page << u"owner"_s << 200 << QString() << u"owner"_s;
        // An object that does not exist is still refused.
        QTest::newRow("no such object") << u"business/objects/nothing/page"_s << u"outsider"_s << 404
                                        << u"object_not_found"_s << QString();
        QTest::newRow("no token") << page << QString() << 401 << u"login_required"_s << QString();
        QTest::newRow("temporary password") << page << u"temp"_s << 403 << u"password_change_required"_s << QString();
    }

    // The handler gets the object id even when the caller has no role in it.
    void visitorRoutes()
    {
        QFETCH(QString, path);
        QFETCH(QString, account);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, role);

        const int handledBefore = m_handled;
        const ApiReply reply = call("GET", path.replace(u"@"_s, m_objectId), account);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body.value(u"error"_s).toString(), code);
        QCOMPARE(m_handled, handledBefore + (status == 200 ? 1 : 0));
        if (status == 200) {
            QCOMPARE(m_seen.objectId(), m_objectId);
            QCOMPARE(m_seen.objectRole ? roleText(*m_seen.objectRole) : QString(), role);
        }
    }

    // EditCatalogueOrSell admits stock and cashier but not viewer; without object_id even the
    // owner gets object_not_found.
    void objectNamedInTheQuery_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("stock") << u"stock"_s << true << 200 << QString();
        QTest::newRow("cashier") << u"cashier"_s << true << 200 << QString();
        QTest::newRow("viewer") << u"viewer"_s << true << 403 << u"forbidden"_s;
        QTest::newRow("outsider") << u"outsider"_s << true << 404 << u"object_not_found"_s;
        QTest::newRow("no object named") << u"owner"_s << false << 404 << u"object_not_found"_s;
    }

    void objectNamedInTheQuery()
    {
        QFETCH(QString, account);
        QFETCH(bool, named);
        QFETCH(int, status);
        QFETCH(QString, code);
        const auto file = std::make_shared<UploadedFile>(m_dir.filePath(u"goods.bin"_s));
        // The extra "mode" parameter shows that other query parameters do not disturb finding
        // object_id.
        RawApiRequest request{"POST", u"goods/upload"_s,
                              QUrlQuery(named ? u"mode=x&object_id="_s + m_objectId : u"mode=x"_s),
                              m_tokens.value(account), "application/octet-stream", {}, file};
        const ApiReply reply = QCoro::waitFor(m_router->respond(std::move(request)));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body.value(u"error"_s).toString(), code);
        if (status == 200) {
            QCOMPARE(m_seen.objectId(), m_objectId);
            // The staff accounts are named after their roles, so the role text must equal the
            // account name.
            QCOMPARE(roleText(m_seen.role()), account);
        }
        // The too-large code comes from the declaration's Errors::xlsxFileLimit.
        QCOMPARE(m_router->bodyRule("POST", "goods/upload").tooLargeCode, QByteArray("xlsx_file_limit"));
    }

    // Declarations the router refuses when the service starts.
    void refusesUnsoundRoutes_data()
    {
        // Method and Permission go through the table as int and are cast back in
        // refusesUnsoundRoutes.
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("permission");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<QString>("reason");

        const auto row = [](const char *name, Method method, const QString &path, Permission permission, bool raw,
                            const QString &reason) {
            QTest::newRow(name) << int(method) << path << int(permission) << raw << reason;
        };
        using enum Permission;
        // A route with {object} must declare an object permission; SignedIn and Public are refused
        // alike.
        row("object without a permission", Method::Post, u"business/objects/{object}/carts"_s, SignedIn, false,
            u"names an object but declares no permission"_s);
        row("public object route", Method::Get, u"business/objects/{object}"_s, Public, false,
            u"names an object but declares no permission"_s);
        row("object under another name", Method::Get, u"business/objects/{id}/carts"_s, SignedIn, false,
            u"called {object}"_s);
        // An object permission needs an {object} segment in the path to check against.
        row("object permission without object", Method::Get, u"performers/jobs/{job}"_s, Member, false,
            u"needs {object}"_s);
        row("parameter named twice", Method::Get, u"business/objects/{object}/a/{object}"_s, Member, false,
            u"named twice"_s);
        row("parameter of capitals", Method::Get, u"jobs/{Job}"_s, SignedIn, false, u"no parameter name"_s);
        row("half a parameter", Method::Get, u"jobs/{job"_s, SignedIn, false, u"no parameter name"_s);
        row("empty segment", Method::Get, u"jobs//x"_s, SignedIn, false, u"empty segment"_s);
        row("absolute path", Method::Get, u"/jobs"_s, SignedIn, false, u"relative"_s);
        row("GET with a raw body", Method::Get, u"jobs"_s, SignedIn, true, u"GET carries no body"_s);
        // Refused because initTestCase already declared GET "signed".
        row("same as another route", Method::Get, u"signed"_s, SignedIn, false, u"declared twice"_s);
        // It differs from the things/{thing} route only in a parameter name, and that counts as
        // the same route.
        row("same shape as another route", Method::Get, u"business/objects/{object}/things/{other}"_s, Member, false,
            u"declared twice"_s);
    }

    void refusesAnObjectNamedTwice()
    {
        QString message;
        try {
            // The object is named both in the path and through the object_id query parameter,
            // which add() refuses.
            m_router->add({Method::Post, u"business/objects/{object}/goods"_s, Permission::Sell, Body::raw(100),
                           u"object_id"_s},
                          answerNothing);
        } catch (const std::logic_error &error) {
            message = QString::fromUtf8(error.what());
        }
        QVERIFY2(message.contains(u"named twice"_s), qPrintable(message));
    }

    void refusesUnsoundRoutes()
    {
        QFETCH(int, method);
        QFETCH(QString, path);
        QFETCH(int, permission);
        QFETCH(bool, raw);
        QFETCH(QString, reason);

        // Raw rows use a 100-byte raw body, the others a JSON body.
        const RouteDeclaration declared{Method(method), path, Permission(permission), raw ? Body::raw(100) : Body::json()};
        QString message;
        // If add() does not throw, message stays empty and the contains() checks below fail.
        try {
            m_router->add(declared, answerNothing);
        } catch (const std::logic_error &error) {
            message = QString::fromUtf8(error.what());
        }
        QVERIFY2(message.contains(reason), qPrintable(message));
        // The message must also name the path, so a refused start points at the route that caused
        // it.
        QVERIFY2(message.contains(path), qPrintable(message));
    }
};

// Runs the tests under a QCoreApplication with no GUI; the event loop it provides serves
// QCoro::waitFor.
QTEST_GUILESS_MAIN(ServiceRouterTest)
#include "tst_service_router.moc"
