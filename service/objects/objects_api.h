#pragma once

#include "http/api_types.h"
#include "auth/roles.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

// Business objects: the caller's list with roles, creating an object, editing
// its profile, and the service-wide name check ("business/...").
class ObjectsApi
{
public:
    explicit ObjectsApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> list(RequestContext request);
    QCoro::Task<ApiReply> create(RequestContext request);
    QCoro::Task<ApiReply> update(RequestContext request);
    QCoro::Task<ApiReply> checkName(RequestContext request);

    QJsonObject record(const QString &objectId, Role role);
    // `key` is the name's look-alike key (ObjectName::key).
    bool nameTaken(const QString &key, const QString &exceptObjectId);
    void requireNameFree(const QString &key, const QString &exceptObjectId);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service
