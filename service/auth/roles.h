#pragma once

#include <QString>

#include <optional>

namespace kovra::service {

// An account's role in a business object, and what each role may do there.
enum class Role { Owner, Manager, Stock, Cashier, Viewer };

QString roleText(Role role);
std::optional<Role> roleFromText(const QString &text);

// Products, categories, product photos, receipts of goods.
bool canEditCatalogue(Role role);
// Shipments, incoming orders.
bool canSell(Role role);
// The object's profile and logo, the owner's names.
bool canManageProfile(Role role);
// What the public sees of the goods and at what price: showing and hiding
// products in the catalogue, the automatic pricing rules and applying them.
bool canManageSelling(Role role);
// Listing, granting and revoking members.
bool canManageMembers(Role role);
// Speaking for the object in the feed: its posts and reposts.
bool canPublishPosts(Role role);

} // namespace kovra::service
