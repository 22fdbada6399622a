#pragma once

#include "http/api_types.h"

#include <QCoroTask>

#include <optional>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

// A shop's automatic pricing: its rules (markup and tax over the purchase
// price), a preview of the prices they give, and applying them to chosen
// products, which also puts those products on automatic pricing. Owners and
// managers only. Showing products in the catalogue is not touched here.
class PricingApi
{
public:
    explicit PricingApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> settings(RequestContext request);
    QCoro::Task<ApiReply> saveSettings(RequestContext request);
    QCoro::Task<ApiReply> preview(RequestContext request);
    QCoro::Task<ApiReply> apply(RequestContext request);

    ServiceContext &m_context;
    Database &m_db;
};

// A percentage as a person types it: digits with at most two after a point
// or a comma ("12", "12.5", "12,05"), surrounding spaces ignored. Gives
// hundredths of a percent, or nothing for any other text or a value above
// `maxBps`.
std::optional<qint64> percentToBps(const QString &typed, qint64 maxBps);

} // namespace kovra::service
