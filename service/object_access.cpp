/*
 * Resolves the caller's role in a business object from the members table, and turns a missing
 * membership or a refused permission into a failed request through fail.
 */
#include "object_access.h"

#include "api_error.h"
#include "api_types.h"
#include "database.h"

namespace kovra::service {

Role requireMember(Database &db, const QString &objectId, const Caller &caller)
{
    const QVariant role = db.scalar(QStringLiteral("SELECT role FROM members WHERE object_id = ? AND account_id = ?"),
                                    {objectId, caller.accountId});
    // A caller who is not a member, an unknown object and a role text that roleFromText cannot
    // read all get the same 404.
    const std::optional<Role> parsed = role.isValid() ? roleFromText(role.toString()) : std::nullopt;
    if (!parsed)
        fail(404, "object_not_found");
    return *parsed;
}

Role requirePermission(Database &db, const QString &objectId, const Caller &caller, bool (*permitted)(Role))
{
    const Role role = requireMember(db, objectId, caller);
    if (!permitted(role))
        fail(403, "forbidden");
    return role;
}

} // namespace kovra::service
