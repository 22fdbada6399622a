#include "members/members_api.h"

#include "auth/account_names.h"
#include "auth/accounts.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "db/database.h"
#include "http/json_fields.h"
#include "auth/object_access.h"
#include "objects/objects_store.h"

#include <QDateTime>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kovra::service {

void MembersApi::addRoutes(ApiRouter &router)
{
    router.get(u"business/objects/{id}/members"_s, Access::Workspace,
               [this](ApiRequest r) { return list(std::move(r)); });
    router.post(u"business/objects/{id}/members"_s, Access::Workspace,
                [this](ApiRequest r) { return assign(std::move(r)); });
    router.post(u"business/objects/{id}/members/remove"_s, Access::Workspace,
                [this](ApiRequest r) { return remove(std::move(r)); });
}

QCoro::Task<ApiReply> MembersApi::list(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    requirePermission(m_db, objectId, request.caller, canManageMembers);
    // In the order access was first given; a changed role keeps its place.
    QSqlQuery rows = m_db.run(u"SELECT a.account, m.role FROM members m JOIN accounts a ON a.id = m.account_id"
                              " WHERE m.object_id = ? ORDER BY m.rowid"_s,
                              {objectId});
    QJsonArray members;
    while (rows.next())
        members.append(QJsonObject{{u"account"_s, rows.value(0).toString()}, {u"role"_s, rows.value(1).toString()}});
    co_return ApiReply{200, QJsonObject{{u"members"_s, members}}};
}

QString MembersApi::requireAccountId(const ApiRequest &request)
{
    const QString typed = requiredText(request.body, "account"_L1, "invalid_account");
    const std::optional<AccountRow> account = findAccount(m_db, signInKey(typed));
    if (!account)
        fail(404, "account_not_found");
    return account->id;
}

void MembersApi::requireNotLastOwner(const QString &objectId, const QString &accountId)
{
    const QVariant role = m_db.scalar(u"SELECT role FROM members WHERE object_id = ? AND account_id = ?"_s,
                                      {objectId, accountId});
    if (!role.isValid() || roleFromText(role.toString()) != Role::Owner)
        return;
    const qint64 owners = m_db.scalar(u"SELECT COUNT(*) FROM members WHERE object_id = ? AND role = 'owner'"_s,
                                      {objectId})
                              .toLongLong();
    if (owners <= 1)
        fail(403, "forbidden");
}

QCoro::Task<ApiReply> MembersApi::assign(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    requirePermission(m_db, objectId, request.caller, canManageMembers);
    const std::optional<Role> role = roleFromText(requiredText(request.body, "role"_L1));
    if (!role)
        fail(400, "invalid_request");
    // Ownership is never handed out through the staff list.
    if (*role == Role::Owner)
        fail(403, "forbidden");
    const QString accountId = requireAccountId(request);

    Transaction transaction(m_db);
    const bool member = m_db.scalar(u"SELECT 1 FROM members WHERE object_id = ? AND account_id = ?"_s,
                                    {objectId, accountId})
                            .isValid();
    if (member) {
        requireNotLastOwner(objectId, accountId);
        m_db.run(u"UPDATE members SET role = ? WHERE object_id = ? AND account_id = ?"_s,
                 {roleText(*role), objectId, accountId});
    } else {
        addMember(m_db, objectId, accountId, *role, QDateTime::currentMSecsSinceEpoch());
    }
    transaction.commit();
    co_return ApiReply{200, QJsonObject{}};
}

QCoro::Task<ApiReply> MembersApi::remove(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    requirePermission(m_db, objectId, request.caller, canManageMembers);
    const QString accountId = requireAccountId(request);

    Transaction transaction(m_db);
    const bool member = m_db.scalar(u"SELECT 1 FROM members WHERE object_id = ? AND account_id = ?"_s,
                                    {objectId, accountId})
                            .isValid();
    if (!member)
        fail(404, "account_not_found");
    requireNotLastOwner(objectId, accountId);
    m_db.run(u"DELETE FROM members WHERE object_id = ? AND account_id = ?"_s, {objectId, accountId});
    transaction.commit();
    co_return ApiReply{200, QJsonObject{}};
}

} // namespace kovra::service
