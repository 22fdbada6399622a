#include "auth/object_access.h"

#include "http/api_error.h"
#include "http/api_types.h"
#include "db/database.h"

namespace kovra::service {

Role requireMember(Database &db, const QString &objectId, const Caller &caller)
{
    const QVariant role = db.scalar(QStringLiteral("SELECT role FROM members WHERE object_id = ? AND account_id = ?"),
                                    {objectId, caller.accountId});
    const std::optional<Role> parsed = role.isValid() ? roleFromText(role.toString()) : std::nullopt;
    if (!parsed)
        fail(404, Errors::objectNotFound);
    return *parsed;
}

Role requirePermission(Database &db, const QString &objectId, const Caller &caller, bool (*permitted)(Role))
{
    const Role role = requireMember(db, objectId, caller);
    if (!permitted(role))
        fail(403, Errors::forbidden);
    return role;
}

} // namespace kovra::service
