/*
 * Maps each Role to the text stored in the members table and back, and decides which roles may do
 * what. Each permission check takes a Role and returns a bool, the shape requirePermission accepts
 * as a function pointer.
 */
#include "auth/roles.h"

namespace kovra::service {

QString roleText(Role role)
{
    switch (role) {
    case Role::Owner: return QStringLiteral("owner");
    case Role::Manager: return QStringLiteral("manager");
    case Role::Stock: return QStringLiteral("stock");
    case Role::Cashier: return QStringLiteral("cashier");
    case Role::Viewer: return QStringLiteral("viewer");
    }
    // Reached only for a value outside the five enumerators; roleFromText then matches no role to
    // the empty text.
    return {};
}

std::optional<Role> roleFromText(const QString &text)
{
    // Tries each role against its text, so the mapping is written only once, in roleText. The
    // match is exact and case-sensitive: "Owner" gives nothing.
    for (Role role : {Role::Owner, Role::Manager, Role::Stock, Role::Cashier, Role::Viewer}) {
        if (roleText(role) == text)
            return role;
    }
    return std::nullopt;
}

bool canEditCatalogue(Role role)
{
    // Stock may edit but not sell, Cashier may sell but not edit, and Viewer may do neither.
    return role == Role::Owner || role == Role::Manager || role == Role::Stock;
}

bool canSell(Role role)
{
    return role == Role::Owner || role == Role::Manager || role == Role::Cashier;
}

bool canManageProfile(Role role)
{
    return role == Role::Owner || role == Role::Manager;
}

bool canManageSelling(Role role)
{
    return role == Role::Owner || role == Role::Manager;
}

bool canManageMembers(Role role)
{
    return role == Role::Owner;
}

bool canPublishPosts(Role role)
{
    return role == Role::Owner || role == Role::Manager;
}

} // namespace kovra::service
