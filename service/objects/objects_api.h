#pragma once

#include "http/api_types.h"
#include "auth/roles.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;

// Business objects: the caller's list with roles, creating an object, editing
// its profile, and the service-wide name check ("business/...").
class ObjectsApi
{
public:
    explicit ObjectsApi(Database &db) : m_db(db) {}

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> list(ApiRequest request);
    QCoro::Task<ApiReply> create(ApiRequest request);
    QCoro::Task<ApiReply> update(ApiRequest request);
    QCoro::Task<ApiReply> checkName(ApiRequest request);

    QJsonObject record(const QString &objectId, Role role);
    // `key` is the name's look-alike key (ObjectName::key).
    bool nameTaken(const QString &key, const QString &exceptObjectId);
    void requireNameFree(const QString &key, const QString &exceptObjectId);

    Database &m_db;
};

} // namespace kovra::service
