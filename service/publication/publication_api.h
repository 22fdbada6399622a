#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

// Showing or hiding a batch of an object's products in the public catalogue
// (the shop's storefront and the marketplace search), in two steps: a preview
// of what would change, with a digest of the data it was made from, and a
// confirmation of exactly that preview under a client key. Owners and
// managers only. Publishing never makes a post in the feed.
class PublicationApi
{
public:
    explicit PublicationApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> publication(RequestContext request);
    QJsonObject preview(const QString &objectId, const QJsonObject &body);
    QJsonObject confirm(const QString &objectId, const QJsonObject &body);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service
