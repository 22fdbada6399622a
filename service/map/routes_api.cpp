/*
 * Serves POST performers/route. The handler checks the body's coordinates and mode, then the
 * coverage box, the router's presence, the count of routes in flight and the account's per-minute
 * limit, in that order, and awaits RoutePlanner::plan. m_running is shared by every request to
 * this object. The Seat guard raises it before the await and lowers it afterwards, so routesAtOnce
 * caps concurrent router runs. Failures map to 400 for bad input, 422 for out of coverage or
 * unreachable, 429 for the rate limit and 503 for busy or unavailable.
 */
#include "map/routes_api.h"

#include "http/api_error.h"
#include "http/api_router.h"
#include "service_context.h"

#include <QDir>
#include <QJsonArray>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace kovra::service::maps {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;

// A missing key, a string, a non-finite number or a magnitude above `limit` (90 for latitude, 180
// for longitude) all answer 400 invalidCoordinates.
double coordinate(const QJsonObject &body, QLatin1StringView key, double limit)
{
    const QJsonValue value = body.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble()) || std::abs(value.toDouble()) > limit)
        fail(400, Errors::invalidCoordinates);
    return value.toDouble();
}

// Six decimals of a degree are about 10 cm.
double rounded(double degrees)
{
    // For example, 42.87461234 becomes 42.874612.
    return std::round(degrees * 1e6) / 1e6;
}

// The bounds are inclusive, so a point exactly on the box edge is covered.
bool covered(LatLon point)
{
    return point.lat >= RoutesApi::kSouth && point.lat <= RoutesApi::kNorth && point.lon >= RoutesApi::kWest
        && point.lon <= RoutesApi::kEast;
}

} // namespace

// The limiter is given the configured per-minute count and a span of 60 000 ms.
RoutesApi::RoutesApi(ServiceContext &context, const QString &routingDir)
    : m_context(context),
      m_planner(context.options.routerProgram, routingDir, context.options.routeTimeoutMs),
      m_minuteLimit(context.options.routeMinuteLimit, kMinuteMs)
{
}

void RoutesApi::addRoutes(ApiRouter &router)
{
    router.add({Method::Post, u"performers/route"_s, Permission::SignedIn}, this, &RoutesApi::route);
}

QCoro::Task<ApiReply> RoutesApi::route(RequestContext request)
{
    const QJsonObject &body = request.body;
    const LatLon from{coordinate(body, "pickup_lat"_L1, 90), coordinate(body, "pickup_lon"_L1, 180)};
    const LatLon to{coordinate(body, "dropoff_lat"_L1, 90), coordinate(body, "dropoff_lon"_L1, 180)};
    static const QHash<QString, QString> profiles{
        {u"walk"_s, u"foot"_s}, {u"bicycle"_s, u"bicycle"_s}, {u"car"_s, u"motorcar"_s}};
    // A missing or unknown mode yields an empty string from value(), which is then refused with
    // 400.
    const QString profile = profiles.value(body.value("mode"_L1).toString());
    if (profile.isEmpty())
        fail(400, Errors::invalidRouteMode);
    if (!covered(from) || !covered(to))
        fail(422, Errors::routeOutOfCoverage);
    if (!m_planner.available())
        fail(503, Errors::routerUnavailable);
    // A route refused as busy costs the account nothing.
    if (m_running >= m_context.options.routesAtOnce)
        fail(503, Errors::routerBusy);
    // Only a request that passes every earlier check reaches the limiter.
    if (!m_minuteLimit.tryAttempt(request.caller.accountId, m_context.now()))
        fail(429, Errors::routeRateLimit);

    // Seat raises the counter on construction and lowers it in its destructor, so the count drops
    // even when the coroutine frame is destroyed while suspended.
    struct Seat
    {
        int &running;
        explicit Seat(int &count) : running(++count) {}
        ~Seat() { --running; }
    };
    std::optional<Seat> seat(std::in_place, m_running);
    const std::variant<Route, RouteFailure> planned = co_await m_planner.plan(from, to, profile);
    // The seat is released as soon as the router returns, before the failure check or the reply.
    seat.reset();
    if (const RouteFailure *failure = std::get_if<RouteFailure>(&planned))
        fail(*failure == RouteFailure::Unreachable ? 422 : 503,
             *failure == RouteFailure::Unreachable ? Errors::routeUnreachable : Errors::routerUnavailable);

    const Route &route = std::get<Route>(planned);
    QJsonArray geometry;
    for (const LatLon &point : route.geometry)
        geometry.append(QJsonArray{rounded(point.lat), rounded(point.lon)});
    // Whole metres and seconds are sent, so 1234.6 m becomes 1235.
    co_return ApiReply{200, QJsonObject{{u"geometry"_s, geometry},
                                        {u"distance_m"_s, qint64(std::llround(route.distanceM))},
                                        {u"duration_s"_s, qint64(std::llround(route.durationS))}}};
}

} // namespace kovra::service::maps
