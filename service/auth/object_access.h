#pragma once

#include "auth/roles.h"

#include <QString>

#include <optional>

namespace kovra::service {

class Database;
struct Caller;

bool objectExists(Database &db, const QString &objectId);

// The account's role in an object; none when it is no member (or the object
// does not exist).
std::optional<Role> roleIn(Database &db, const QString &objectId, const QString &accountId);

// The caller's role in an object. An object that does not exist and one the
// caller is no member of look the same: 404 "object_not_found".
Role requireMember(Database &db, const QString &objectId, const Caller &caller);

// As requireMember, and 403 "forbidden" when the role lacks the permission.
Role requirePermission(Database &db, const QString &objectId, const Caller &caller,
                       bool (*permitted)(Role));

} // namespace kovra::service
