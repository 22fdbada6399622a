/*
 * Answers membership questions about business objects from the members table and turns them into
 * API refusals. requirePermission builds on requireMember, which builds on roleIn, so a missing
 * object and a lack of membership both end in 404 before any permission check can give 403.
 */
#include "auth/object_access.h"

#include "http/api_error.h"
#include "http/api_types.h"
#include "db/database.h"

namespace kovra::service {

bool objectExists(Database &db, const QString &objectId)
{
    return db.scalar(QStringLiteral("SELECT 1 FROM objects WHERE id = ?"), {objectId}).isValid();
}

std::optional<Role> roleIn(Database &db, const QString &objectId, const QString &accountId)
{
    // An empty account id is answered as no member, without a query.
    if (accountId.isEmpty())
        return std::nullopt;
    const QVariant role = db.scalar(QStringLiteral("SELECT role FROM members WHERE object_id = ? AND account_id = ?"),
                                    {objectId, accountId});
    // A stored role text that roleFromText does not know also counts as no membership.
    return role.isValid() ? roleFromText(role.toString()) : std::nullopt;
}

Role requireMember(Database &db, const QString &objectId, const Caller &caller)
{
    const std::optional<Role> role = roleIn(db, objectId, caller.accountId);
    if (!role)
        fail(404, Errors::objectNotFound);
    return *role;
}

Role requirePermission(Database &db, const QString &objectId, const Caller &caller, bool (*permitted)(Role))
{
    const Role role = requireMember(db, objectId, caller);
    if (!permitted(role))
        fail(403, Errors::forbidden);
    return role;
}

} // namespace kovra::service
