#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <variant>

namespace kovra::service::maps {

struct LatLon
{
    double lat = 0;
    double lon = 0;
};

// Metres between two points on the Earth's surface (haversine).
double distanceM(LatLon a, LatLon b);

struct Route
{
    QList<LatLon> geometry; // from the road point nearest the start to the one nearest the end
    double distanceM = 0;
    double durationS = 0;
};

enum class RouteFailure {
    Unreachable, // a point is far from any road usable by the profile, or no way joins them
    Unavailable, // the router is missing, failed, or took too long
};

// Road routes over the demo map's routino database. Each route is one run of
// routino's router as a separate program, killed when it takes longer than
// the time limit, so a stuck or crashing router never takes the service
// with it.
class RoutePlanner
{
public:
    // The router snaps each point to the nearest road; a point farther than
    // this from every road is not somewhere a courier can be met.
    static constexpr double kMaxSnapM = 300;

    RoutePlanner(QString program, QString routingDir, int timeoutMs);

    // Whether the routing database is there at all.
    bool available() const;

    // `profile` is one of the profiles in the routing folder's profiles.xml
    // ("foot", "bicycle", "motorcar").
    QCoro::Task<std::variant<Route, RouteFailure>> plan(LatLon from, LatLon to, QString profile) const;

    // Reads the router's "--output-text-all" table; a route whose ends lie
    // farther than kMaxSnapM from `from` and `to` is unreachable.
    static std::variant<Route, RouteFailure> readRoute(const QByteArray &table, LatLon from, LatLon to);

private:
    QString m_program;
    QString m_routingDir;
    int m_timeoutMs;
};

} // namespace kovra::service::maps
