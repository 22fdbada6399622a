/*
 * Serves an object's staff list: listing members with their roles, giving or changing a role, and
 * removing a member. Each route requires the ManageMembers permission for the object in its path.
 * Accounts are named by the text the user typed and resolved through signInKey and findAccount.
 * Changes run in a transaction under two rules: the owner role is never given here, and no change
 * may remove the last owner.
 */
#include "members/members_api.h"

#include "auth/account_names.h"
#include "auth/accounts.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "db/database.h"
#include "http/json_fields.h"
#include "objects/objects_store.h"
#include "service_context.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kovra::service {

MembersApi::MembersApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void MembersApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    router.add({Method::Get, u"business/objects/{object}/members"_s, ManageMembers}, this, &MembersApi::list);
    router.add({Method::Post, u"business/objects/{object}/members"_s, ManageMembers}, this, &MembersApi::assign);
    router.add({Method::Post, u"business/objects/{object}/members/remove"_s, ManageMembers}, this,
               &MembersApi::remove);
}

QCoro::Task<ApiReply> MembersApi::list(RequestContext request)
{
    const QString objectId = request.objectId();
    // In the order access was first given; a changed role keeps its place.
    QSqlQuery rows = m_db.run(u"SELECT a.account, m.role FROM members m JOIN accounts a ON a.id = m.account_id"
                              " WHERE m.object_id = ? ORDER BY m.rowid"_s,
                              {objectId});
    QJsonArray members;
    while (rows.next())
        members.append(QJsonObject{{u"account"_s, rows.value(0).toString()}, {u"role"_s, rows.value(1).toString()}});
    co_return ApiReply{200, QJsonObject{{u"members"_s, members}}};
}

QString MembersApi::requireAccountId(const RequestContext &request)
{
    // requiredText is given invalidAccount as the error for a bad field. The typed text is passed
    // through signInKey before the look-up, and an unknown account ends the request with 404.
    const QString typed = requiredText(request.body, "account"_L1, Errors::invalidAccount);
    const std::optional<AccountRow> account = findAccount(m_db, signInKey(typed));
    if (!account)
        fail(404, Errors::accountNotFound);
    return account->id;
}

void MembersApi::requireNotLastOwner(const QString &objectId, const QString &accountId)
{
    // Only a current owner is checked; a non-member or a member with any other role returns at
    // once.
    const QVariant role = m_db.scalar(u"SELECT role FROM members WHERE object_id = ? AND account_id = ?"_s,
                                      {objectId, accountId});
    if (!role.isValid() || roleFromText(role.toString()) != Role::Owner)
        return;
    const qint64 owners = m_db.scalar(u"SELECT COUNT(*) FROM members WHERE object_id = ? AND role = 'owner'"_s,
                                      {objectId})
                              .toLongLong();
    // For example, with owners A and B the count is 2 and A may be changed or removed. With A as
    // the only owner the count is 1 and the request fails with 403.
    if (owners <= 1)
        fail(403, Errors::forbidden);
}

QCoro::Task<ApiReply> MembersApi::assign(RequestContext request)
{
    const QString objectId = request.objectId();
    // Role text that roleFromText does not recognise gives nullopt, which ends the request with
    // 400.
    const std::optional<Role> role = roleFromText(requiredText(request.body, "role"_L1));
    if (!role)
        fail(400, Errors::invalidRequest);
    // Ownership is never handed out through the staff list.
    if (*role == Role::Owner)
        fail(403, Errors::forbidden);
    // The account is resolved before the transaction begins, so a 404 never opens one.
    const QString accountId = requireAccountId(request);

    Transaction transaction(m_db);
    // The membership check and the change that depends on it share one transaction.
    const bool member = m_db.scalar(u"SELECT 1 FROM members WHERE object_id = ? AND account_id = ?"_s,
                                    {objectId, accountId})
                            .isValid();
    if (member) {
        // Any role given here is not owner, so for an owner this is a demotion and needs the
        // last-owner check.
        requireNotLastOwner(objectId, accountId);
        m_db.run(u"UPDATE members SET role = ? WHERE object_id = ? AND account_id = ?"_s,
                 {roleText(*role), objectId, accountId});
    } else {
        // A new member is inserted as a new row; list orders by rowid, so the member appears last.
        addMember(m_db, objectId, accountId, *role, m_context.now());
    }
    transaction.commit();
    co_return ApiReply{200, QJsonObject{}};
}

QCoro::Task<ApiReply> MembersApi::remove(RequestContext request)
{
    const QString objectId = request.objectId();
    const QString accountId = requireAccountId(request);

    Transaction transaction(m_db);
    const bool member = m_db.scalar(u"SELECT 1 FROM members WHERE object_id = ? AND account_id = ?"_s,
                                    {objectId, accountId})
                            .isValid();
    // Removing someone who is not a member answers 404, the same code as an unknown account.
    if (!member)
        fail(404, Errors::accountNotFound);
    // The last owner cannot remove themselves or be removed by another manager.
    requireNotLastOwner(objectId, accountId);
    m_db.run(u"DELETE FROM members WHERE object_id = ? AND account_id = ?"_s, {objectId, accountId});
    transaction.commit();
    co_return ApiReply{200, QJsonObject{}};
}

} // namespace kovra::service
