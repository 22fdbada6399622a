/*
 * Plans road routes by running routino's router as a child process and reading its text table.
 * plan builds the command line from the routing folder and the two points, then waits through
 * QCoro for the start and for the finish. It sorts each failure into Unreachable, when the
 * router's own stderr says no road or no way fits, or Unavailable for everything else, and passes
 * stdout to readRoute. readRoute sums the segment lengths and times and uses distanceM to reject a
 * route whose ends lie too far from the requested points.
 */
#include "map/route_planner.h"

#include "service_log.h"

#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kovra::service::maps {

namespace {

// The database's file name prefix, as planetsplitter made it at build time.
const QString kPrefix = u"bishkek"_s;
// A route over the demo map is a few kilobytes; anything near this is not one.
constexpr qint64 kMaxOutput = 4 * 1024 * 1024;

// Fixed notation with seven decimals, so 42.8746 is passed as "42.8746000" and a tiny value never
// turns into exponent form such as "1e-05", which QString::number's default format would give.
QString degrees(double value)
{
    return QString::number(value, 'f', 7);
}

} // namespace

// Haversine: h = sin²(dLat/2) + cos(lat1)·cos(lat2)·sin²(dLon/2), and the clamp keeps asin defined
// when rounding pushes sqrt(h) just above 1. One degree of latitude gives 6371008.8 × π/180 ≈ 111
// 195 m.
double distanceM(LatLon a, LatLon b)
{
    constexpr double kEarthRadiusM = 6371008.8;
    constexpr double kRadians = M_PI / 180.0;
    const double dLat = (b.lat - a.lat) * kRadians;
    const double dLon = (b.lon - a.lon) * kRadians;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(a.lat * kRadians) * std::cos(b.lat * kRadians) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(h)));
}

RoutePlanner::RoutePlanner(QString program, QString routingDir, int timeoutMs)
    : m_program(std::move(program)), m_routingDir(std::move(routingDir)), m_timeoutMs(timeoutMs)
{
}

// Only the nodes file and profiles.xml are looked for; the database's other files are not checked
// here.
bool RoutePlanner::available() const
{
    const QDir dir(m_routingDir);
    return QFile::exists(dir.filePath(kPrefix + u"-nodes.mem"_s)) && QFile::exists(dir.filePath(u"profiles.xml"_s));
}

QCoro::Task<std::variant<Route, RouteFailure>> RoutePlanner::plan(LatLon from, LatLon to, QString profile) const
{
    const QDir dir(m_routingDir);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setWorkingDirectory(m_routingDir);
    // Only to stdout: the router writes no file anywhere.
    const QStringList arguments{u"--dir="_s + m_routingDir,
                                u"--prefix="_s + kPrefix,
                                u"--profiles="_s + dir.filePath(u"profiles.xml"_s),
                                u"--profile="_s + profile,
                                u"--quickest"_s,
                                u"--output-text-all"_s,
                                u"--output-stdout"_s,
                                u"--quiet"_s,
                                u"--lat1="_s + degrees(from.lat),
                                u"--lon1="_s + degrees(from.lon),
                                u"--lat2="_s + degrees(to.lat),
                                u"--lon2="_s + degrees(to.lon)};
    auto awaitable = qCoro(process);
    const std::chrono::milliseconds limit(m_timeoutMs);
    // The same limit bounds the start and then the finish, so one run may last up to about twice
    // m_timeoutMs.
    const bool started = co_await awaitable.start(m_program, arguments, QIODevice::ReadOnly, limit);
    if (!started) {
        logLine(u"routes: the router %1 cannot be started: %2"_s.arg(m_program, process.errorString()));
        co_return RouteFailure::Unavailable;
    }
    const bool finished = co_await awaitable.waitForFinished(limit);
    if (!finished) {
        // After the kill, a short blocking wait collects the child before `process` goes out of
        // scope at co_return.
        process.kill();
        process.waitForFinished(1000);
        logLine(u"routes: the router took longer than %1 ms and was stopped"_s.arg(m_timeoutMs));
        co_return RouteFailure::Unavailable;
    }
    // Both channels are read only after the finish, since SeparateChannels keeps stderr apart for
    // the message check below.
    const QByteArray output = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    // A crash, or more than kMaxOutput (4 MiB) on stdout, is Unavailable without any attempt to
    // parse it.
    if (process.exitStatus() != QProcess::NormalExit || output.size() > kMaxOutput) {
        logLine(u"routes: the router failed"_s);
        co_return RouteFailure::Unavailable;
    }
    // routino says so on stderr, with exit code 1, when a point has no road
    // near it or no way joins the two.
    if (process.exitCode() != 0) {
        // Only these two stderr texts make Unreachable; any other nonzero exit code counts as
        // Unavailable.
        if (errors.contains("Cannot find node close to") || errors.contains("Cannot find route"))
            co_return RouteFailure::Unreachable;
        logLine(u"routes: the router ended with code %1"_s.arg(process.exitCode()));
        co_return RouteFailure::Unavailable;
    }
    // readRoute can also answer Unreachable for a badly snapped end; only Unavailable is logged as
    // unreadable output.
    const std::variant<Route, RouteFailure> route = readRoute(output, from, to);
    if (std::holds_alternative<RouteFailure>(route) && std::get<RouteFailure>(route) == RouteFailure::Unavailable)
        logLine(u"routes: the router's answer cannot be read"_s);
    co_return route;
}

// Blank and '#' lines are skipped, and only fields 0, 1, 4 and 5 are read. A single bad line makes
// the whole table Unavailable. For example, rows with 0 km/0 min and 0.5 km/1.2 min give 500 m and
// 72 s.
std::variant<Route, RouteFailure> RoutePlanner::readRoute(const QByteArray &table, LatLon from, LatLon to)
{
    // One line per point: latitude, longitude, node, kind, then the segment's
    // distance (km) and duration (min), running totals, speed, bearing, road.
    Route route;
    double kilometres = 0;
    double minutes = 0;
    for (const QByteArray &line : table.split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 8)
            return RouteFailure::Unavailable;
        bool latOk = false, lonOk = false, distanceOk = false, durationOk = false;
        const LatLon point{fields[0].trimmed().toDouble(&latOk), fields[1].trimmed().toDouble(&lonOk)};
        const double segmentKm = fields[4].trimmed().toDouble(&distanceOk);
        const double segmentMin = fields[5].trimmed().toDouble(&durationOk);
        if (!latOk || !lonOk || !distanceOk || !durationOk || std::abs(point.lat) > 90 || std::abs(point.lon) > 180
            || segmentKm < 0 || segmentMin < 0)
            return RouteFailure::Unavailable;
        route.geometry.append(point);
        kilometres += segmentKm;
        minutes += segmentMin;
    }
    // Fewer than two points, empty output included, cannot be a route.
    if (route.geometry.size() < 2)
        return RouteFailure::Unavailable;
    // For example, a first point 400 m from `from` exceeds kMaxSnapM (300) and makes the route
    // Unreachable even though the router found one.
    if (distanceM(from, route.geometry.first()) > kMaxSnapM || distanceM(to, route.geometry.last()) > kMaxSnapM)
        return RouteFailure::Unreachable;
    route.distanceM = kilometres * 1000;
    route.durationS = minutes * 60;
    return route;
}

} // namespace kovra::service::maps
