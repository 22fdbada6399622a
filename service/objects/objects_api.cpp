/*
 * Handles the business-object routes: listing the caller's objects with their role, creating one,
 * editing its profile, and checking whether a name is free. Request bodies pass through
 * readObjectFields, which validates them against kObjectKinds and kObjectTextFields on top of a
 * base record. Each write runs in a Transaction that first checks the name key is unused and then
 * calls the store functions. Replies come from recordFromRow reading a row laid out by
 * recordColumns, so the column constants must follow that order.
 */
#include "objects/objects_api.h"

#include "http/api_error.h"
#include "http/api_router.h"
#include "db/database.h"
#include "http/json_fields.h"
#include "auth/object_access.h"
#include "media/media_records.h"
#include "objects/object_names.h"
#include "objects/objects_store.h"
#include "service_context.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// checkName returns at most this many similar names.
constexpr int kNameMatches = 5;

// Columns of an object record: id, name, kind, available, the profile texts
// in kObjectTextFields order, logo and cover.
constexpr int kFirstTextColumn = 4;
// With eight text fields the texts fill columns 4 to 11, the logo is column 12 and the cover
// column 13. Queries that add columns after recordColumns read them from 14 on.
constexpr int kLogoColumn = kFirstTextColumn + int(kObjectTextFields.size());
constexpr int kCoverColumn = kLogoColumn + 1;

QString recordColumns()
{
    QString columns = u"o.id, o.name, o.kind, o.available"_s;
    for (const ObjectTextField &field : kObjectTextFields)
        columns += u", o."_s + field.key;
    // The logo column is named by media, and each query here that uses these columns also appends
    // media::kObjectLogoJoin.
    return columns + u", "_s + media::kObjectLogoColumn + u", o.cover_path"_s;
}

QJsonObject recordFromRow(const QSqlQuery &row, Role role)
{
    QJsonObject object{{u"id"_s, row.value(0).toString()},
                       {u"name"_s, row.value(1).toString()},
                       {u"kind"_s, row.value(2).toString()},
                       {u"role"_s, roleText(role)},
                       {u"available"_s, row.value(3).toBool()}};
    for (size_t i = 0; i < kObjectTextFields.size(); ++i) {
        // For roles without canManageProfile, confidential texts such as the owner's names are
        // left out of the reply entirely rather than sent empty.
        if (!kObjectTextFields[i].confidential || canManageProfile(role))
            object.insert(kObjectTextFields[i].key, row.value(kFirstTextColumn + int(i)).toString());
    }
    media::putObjectLogo(object, row.value(kLogoColumn));
    // A null cover path means there is no cover, and cover_url is then absent.
    if (!row.value(kCoverColumn).isNull())
        object.insert(u"cover_url"_s, row.value(kCoverColumn).toString());
    return object;
}

// Reads the editable part of an object from a request body. Keys the body
// leaves out keep their values in `base` (for a new object: empty texts,
// `available` true, and no name or kind, which are required).
ObjectFields readObjectFields(const QJsonObject &body, const ObjectFields &base)
{
    ObjectFields fields = base;
    const std::optional<QString> typedName = optionalText(body, "name"_L1, Errors::invalidName);
    // An empty folded name in base marks a new object, so a body without a name fails there. On
    // update, base holds the stored name, so the key may be left out.
    if (typedName) {
        const std::optional<ObjectName> name = objectName(*typedName);
        if (!name)
            fail(400, Errors::invalidName);
        fields.name = *name;
    } else if (base.name.folded.isEmpty()) {
        fail(400, Errors::invalidName);
    }
    // For a new object the base kind is empty, which kObjectKinds does not contain, so a missing
    // kind fails.
    fields.kind = optionalText(body, "kind"_L1, Errors::invalidKind).value_or(base.kind);
    if (!kObjectKinds.contains(fields.kind))
        fail(400, Errors::invalidKind);
    fields.available = optionalBool(body, "available"_L1).value_or(base.available);
    // Only texts present in the body replace base, and any text over its limit fails the whole
    // request. For example, a 301-code-point address fails and a 300-code-point one passes.
    for (const ObjectTextField &field : kObjectTextFields) {
        const std::optional<QString> text = optionalText(body, field.key);
        if (!text)
            continue;
        if (codePointCount(*text) > field.maxLength)
            fail(400, Errors::invalidText);
        fields.texts.insert(field.key, *text);
    }
    return fields;
}

} // namespace

ObjectsApi::ObjectsApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void ObjectsApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    // update needs ManageProfile on the object named in the path, which the router checks. The
    // other routes need only a signed-in caller, and checkName checks its object itself.
    router.add({Method::Get, u"business/objects"_s, SignedIn}, this, &ObjectsApi::list);
    router.add({Method::Post, u"business/objects"_s, SignedIn}, this, &ObjectsApi::create);
    router.add({Method::Post, u"business/objects/{object}"_s, ManageProfile}, this, &ObjectsApi::update);
    router.add({Method::Get, u"business/names"_s, SignedIn}, this, &ObjectsApi::checkName);
}

QCoro::Task<ApiReply> ObjectsApi::list(RequestContext request)
{
    // The join gives one row per object the caller belongs to, in creation order by seq. The
    // member's role follows the record columns, at column 14.
    QSqlQuery rows = m_db.run(u"SELECT "_s + recordColumns()
                                  + u", m.role FROM members m JOIN objects o ON o.id = m.object_id"_s
                                  + media::kObjectLogoJoin + u" WHERE m.account_id = ? ORDER BY o.seq"_s,
                              {request.caller.accountId});
    QJsonArray objects;
    while (rows.next()) {
        // An object whose role text roleFromText cannot read is dropped from the list.
        if (const std::optional<Role> role = roleFromText(rows.value(kCoverColumn + 1).toString()))
            objects.append(recordFromRow(rows, *role));
    }
    co_return ApiReply{200, QJsonObject{{u"objects"_s, objects}}};
}

QCoro::Task<ApiReply> ObjectsApi::create(RequestContext request)
{
    // An empty base makes name and kind required and lets available default to true.
    const ObjectFields fields = readObjectFields(request.body, ObjectFields{});
    // The name check and the insert share one transaction. A 409 from requireNameFree leaves
    // before commit, so nothing is inserted.
    Transaction transaction(m_db);
    requireNameFree(fields.name.key, QString());
    const QString id = insertObject(m_db, fields, request.caller.accountId, m_context.now());
    transaction.commit();
    // insertObject makes the creator the owner, so the record is shown with owner rights.
    co_return ApiReply{200, QJsonObject{{u"object"_s, record(id, Role::Owner)}}};
}

QCoro::Task<ApiReply> ObjectsApi::update(RequestContext request)
{
    const QString id = request.objectId();
    const Role role = request.role();

    // name_folded and name_key follow the record columns at 14 and 15, so the stored name can
    // serve as the base.
    QSqlQuery row = m_db.run(u"SELECT "_s + recordColumns() + u", o.name_folded, o.name_key FROM objects o"_s
                                 + media::kObjectLogoJoin + u" WHERE o.id = ?"_s,
                             {id});
    if (!row.next())
        fail(404, Errors::objectNotFound);
    ObjectFields current;
    current.name = ObjectName{row.value(1).toString(), row.value(kCoverColumn + 1).toString(),
                              row.value(kCoverColumn + 2).toString()};
    current.kind = row.value(2).toString();
    current.available = row.value(3).toBool();
    for (size_t i = 0; i < kObjectTextFields.size(); ++i)
        current.texts.insert(kObjectTextFields[i].key, row.value(kFirstTextColumn + int(i)).toString());

    // With the stored row as base, keys missing from the body keep their current values, the name
    // included.
    const ObjectFields input = readObjectFields(request.body, current);
    // The kind is chosen once, when the object is created.
    if (input.kind != current.kind)
        fail(400, Errors::invalidKind);

    Transaction transaction(m_db);
    // The object's own id is excluded, so keeping its name or changing only its case does not
    // count as taken.
    requireNameFree(input.name.key, id);
    updateObject(m_db, id, input, m_context.now());
    transaction.commit();
    // The reply is read back after commit, using the role resolved for this request.
    co_return ApiReply{200, QJsonObject{{u"object"_s, record(id, role)}}};
}

QCoro::Task<ApiReply> ObjectsApi::checkName(RequestContext request)
{
    const QString typed = request.query.queryItemValue(u"name"_s, QUrl::FullyDecoded);
    const QString exclude = request.query.queryItemValue(u"exclude"_s, QUrl::FullyDecoded);
    // Only someone who may rename an object may ask about its own name. (The
    // object is named in the query, so the route table cannot check this.)
    if (!exclude.isEmpty())
        requirePermission(m_db, exclude, request.caller, canManageProfile);
    // The typed name passes the same rules as on save, so a name rejected here would also be
    // rejected on create or update.
    const std::optional<ObjectName> name = objectName(typed);
    if (!name)
        fail(400, Errors::invalidName);

    // Availability depends only on the look-alike key, while the matches below also use the folded
    // form for containment. The bindings follow the question marks in order: the excluded id, the
    // key and folded forms for the filter and ordering, then kNameMatches for LIMIT.
    const bool taken = nameTaken(name->key, exclude);
    // Similar names: one contains the other, or they look alike; the same
    // name first, then look-alikes, then the names that contain what was
    // typed, then the closest in length.
    QSqlQuery rows = m_db.run(u"SELECT id, name FROM objects"
                              " WHERE id <> ? AND (name_key = ? OR instr(name_folded, ?) > 0 OR instr(?, name_folded) > 0)"
                              " ORDER BY name_folded = ? DESC, name_key = ? DESC, instr(name_folded, ?) > 0 DESC,"
                              " abs(length(name_folded) - length(?)), seq LIMIT ?"_s,
                              {exclude, name->key, name->folded, name->folded, name->folded, name->key, name->folded,
                               name->folded, kNameMatches});
    QJsonArray matches;
    while (rows.next())
        matches.append(QJsonObject{{u"id"_s, rows.value(0).toString()}, {u"name"_s, rows.value(1).toString()}});
    co_return ApiReply{200, QJsonObject{{u"available"_s, !taken}, {u"matches"_s, matches}}};
}

// Re-reads one object for a reply; a missing row fails with 404.
QJsonObject ObjectsApi::record(const QString &objectId, Role role)
{
    QSqlQuery row = m_db.run(u"SELECT "_s + recordColumns() + u" FROM objects o"_s + media::kObjectLogoJoin
                                 + u" WHERE o.id = ?"_s,
                             {objectId});
    if (!row.next())
        fail(404, Errors::objectNotFound);
    return recordFromRow(row, role);
}

bool ObjectsApi::nameTaken(const QString &key, const QString &exceptObjectId)
{
    // Any row with the same key and a different id makes the name taken; isValid tests whether a
    // row came back at all.
    return m_db.scalar(u"SELECT 1 FROM objects WHERE name_key = ? AND id <> ?"_s, {key, exceptObjectId})
        .isValid();
}

void ObjectsApi::requireNameFree(const QString &key, const QString &exceptObjectId)
{
    if (nameTaken(key, exceptObjectId))
        fail(409, Errors::nameTaken);
}

} // namespace kovra::service
