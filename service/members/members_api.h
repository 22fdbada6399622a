#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

// The staff of a business object ("business/objects/{id}/members"): listing,
// granting or changing a role, and revoking, all for owners only. The owner
// role is never granted here, and the last owner of an object can be neither
// removed nor demoted, so no object is left without one.
class MembersApi
{
public:
    explicit MembersApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> list(RequestContext request);
    QCoro::Task<ApiReply> assign(RequestContext request);
    QCoro::Task<ApiReply> remove(RequestContext request);

    // The account named in the body, as sign-in reads it; 404
    // "account_not_found" when nobody is registered under it.
    QString requireAccountId(const RequestContext &request);
    // 403 "forbidden" when `accountId` is the object's only owner.
    void requireNotLastOwner(const QString &objectId, const QString &accountId);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service
