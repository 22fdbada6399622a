#pragma once

#include "auth/attempt_limiter.h"
#include "http/api_types.h"
#include "map/route_planner.h"

#include <QCoroTask>

namespace kovra::service {

class ApiRouter;
struct ServiceContext;

namespace maps {

// POST "performers/route": a road route between two points for a mode
// ("walk", "bicycle", "car"), as [lat, lon] pairs with its length and the
// time it takes. Only within Kyrgyzstan ("route_out_of_coverage"); a point
// far from every road gets "route_unreachable". Each account may ask for a
// limited number of routes a minute ("route_rate_limit"), and only so many
// routes are computed at once ("router_busy"); a router that is missing,
// fails or takes too long is "router_unavailable". Coordinates are never
// written to the log.
class RoutesApi
{
public:
    // Kyrgyzstan's bounding box, with a little room along its borders.
    static constexpr double kSouth = 39.1, kNorth = 43.3, kWest = 69.2, kEast = 80.3;

    RoutesApi(ServiceContext &context, const QString &routingDir);

    void addRoutes(ApiRouter &router);

private:
    QCoro::Task<ApiReply> route(RequestContext request);

    ServiceContext &m_context;
    RoutePlanner m_planner;
    AttemptLimiter m_minuteLimit;
    int m_running = 0;
};

} // namespace maps
} // namespace kovra::service
