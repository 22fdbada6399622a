/*
 * Drives a courier route preview. The pickup and dropoff points plus a travel mode form a
 * signature, and each change of it calls schedule(), which clears the old route and starts a
 * single-shot debounce timer. When the timer fires, loadRoute requests and decodes the route. It
 * applies the answer only while the generation is unchanged, so answers for old inputs or after
 * dispose() are dropped. Map taps and mode choices go to handlers set by the owner, gated by the
 * disposed and enabled flags.
 */
#include "courier_route_map.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/screen_guard.h"

#include <QLocale>

#include <cmath>

namespace kovra {

namespace {

const QList<QPair<QString, QString>> &routeModes()
{
    // The first element of each pair is what chooseMode accepts and modes() offers as `value`; the
    // second is the shown label.
    static const QList<QPair<QString, QString>> list = {
        {QStringLiteral("walk"), QStringLiteral("Пешком")},
        {QStringLiteral("bicycle"), QStringLiteral("Вело")},
        {QStringLiteral("car"), QStringLiteral("Авто")},
    };
    return list;
}

bool knownMode(const QString &mode)
{
    for (const auto &entry : routeModes()) {
        if (entry.first == mode)
            return true;
    }
    return false;
}

QString shortest(double value)
{
    // Shortest round-trip text, so equal doubles always give equal signature parts, and 55.75
    // prints as 55.75.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A JSON number that is finite; text, booleans and nulls are not numbers.
std::optional<double> number(const QVariant &value)
{
    // Only numeric variant types pass, and NaN or infinity is rejected too, so a text "12" never
    // counts as a coordinate.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double result = value.toDouble();
        if (std::isfinite(result))
            return result;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

[[noreturn]] void malformed()
{
    throw OrderApiException(messages::badResponse);
}

}

CourierRouteMap::CourierRouteMap(OrderApi *api, QList<GeoPoint> points, QString mode, Options options,
                                 QObject *parent)
    : QObject(parent), m_api(api)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(options.debounce);
    // schedule() and dispose() stop the timer, so only the latest schedule fires.
    connect(&m_timer, &QTimer::timeout, this, [this] { loadRoute(m_generation); });
    m_points = std::move(points);
    m_mode = std::move(mode);
    m_signature = signature(m_points, m_mode);
    for (const GeoPoint &point : std::as_const(m_points))
        m_pointList.append(QVariantMap{{QStringLiteral("lat"), point.lat}, {QStringLiteral("lon"), point.lon}});
    schedule();
}

CourierRouteMap::~CourierRouteMap()
{
    dispose();
}

QString CourierRouteMap::signature(const QList<GeoPoint> &points, const QString &mode)
{
    QStringList parts;
    // Only the first two points enter the signature, the same two that loadRoute sends. For
    // example, mode car with (55.75,37.61),(55.76,37.62) gives "car:55.75,37.61;55.76,37.62".
    for (qsizetype i = 0; i < points.size() && i < 2; ++i)
        parts.append(shortest(points[i].lat) + QLatin1Char(',') + shortest(points[i].lon));
    return mode + QLatin1Char(':') + parts.join(QLatin1Char(';'));
}

QString CourierRouteMap::routeText(double distanceM, double durationS)
{
    // Tenths of a kilometre rounded half up from the metres, so that 3450 m
    // reads 3.5 whatever the binary value of 3.45 is.
    const double tenths = std::floor(distanceM / 100.0 + 0.5);
    // Minutes round up, so 61 s shows 2 min and 0 s shows 0.
    const double minutes = std::ceil(durationS / 60.0);
    return QString::number(tenths / 10.0, 'f', 1) + QStringLiteral(" км · ≈ ") + QString::number(minutes, 'f', 0)
           + QStringLiteral(" мин\nРасчётное время, без учёта пробок");
}

CourierRouteMap::Route CourierRouteMap::decodeRoute(const QVariantMap &answer)
{
    const QVariant geometry = answer.value(QStringLiteral("geometry"));
    // Any shape error anywhere in the answer throws badResponse, so a half-valid route is not
    // kept.
    if (geometry.typeId() != QMetaType::QVariantList)
        malformed();
    Route route;
    const QVariantList pairs = geometry.toList();
    route.geometry.reserve(pairs.size());
    for (const QVariant &pair : pairs) {
        if (pair.typeId() != QMetaType::QVariantList)
            malformed();
        const QVariantList coordinate = pair.toList();
        if (coordinate.size() != 2)
            malformed();
        const std::optional<double> lat = number(coordinate[0]);
        const std::optional<double> lon = number(coordinate[1]);
        // Coordinates beyond ±90 latitude or ±180 longitude count as malformed; they are not
        // clamped.
        if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180)
            malformed();
        route.geometry.append(GeoPoint{*lat, *lon});
    }
    const std::optional<double> distance = number(answer.value(QStringLiteral("distance_m")));
    const std::optional<double> duration = number(answer.value(QStringLiteral("duration_s")));
    // A negative distance or duration is rejected; zero is allowed.
    if (!distance || !duration || *distance < 0 || *duration < 0)
        malformed();
    route.distanceM = *distance;
    route.durationS = *duration;
    return route;
}

QVariantList CourierRouteMap::modes()
{
    QVariantList list;
    for (const auto &[value, label] : routeModes())
        list.append(QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("text"), label}});
    return list;
}

QString CourierRouteMap::summary() const
{
    return m_route ? routeText(m_route->distanceM, m_route->durationS) : QString();
}

QString CourierRouteMap::errorLine() const
{
    return m_error.isEmpty() ? QString() : QStringLiteral("Маршрут не построен: ") + m_error;
}

void CourierRouteMap::setInputs(QList<GeoPoint> points, QString mode)
{
    if (m_disposed)
        return;
    const QString next = signature(points, mode);
    // The point list for QML is rebuilt whenever any point differs. A change past the second point
    // leaves the signature as it was and does not reschedule.
    if (points != m_points) {
        m_points = std::move(points);
        m_pointList.clear();
        for (const GeoPoint &point : std::as_const(m_points))
            m_pointList.append(QVariantMap{{QStringLiteral("lat"), point.lat}, {QStringLiteral("lon"), point.lon}});
        Q_EMIT pointsChanged();
    }
    // The mode is part of the signature: a new mode always schedules.
    m_mode = std::move(mode);
    if (next != m_signature) {
        m_signature = next;
        schedule();
    }
}

void CourierRouteMap::setTapHandler(TapHandler handler)
{
    const bool was = tapEnabled();
    m_tapHandler = std::move(handler);
    if (was != tapEnabled())
        Q_EMIT changed();
}

void CourierRouteMap::setModeHandler(ModeHandler handler)
{
    const bool was = showsModes();
    m_modeHandler = std::move(handler);
    if (was != showsModes())
        Q_EMIT changed();
}

void CourierRouteMap::setModesEnabled(bool enabled)
{
    if (enabled != m_modesEnabled) {
        m_modesEnabled = enabled;
        Q_EMIT changed();
    }
}

void CourierRouteMap::dispose()
{
    m_disposed = true;
    // With the timer stopped and the generation moved on, no further load starts. setInputs and
    // the handlers are ignored from here on.
    ++m_generation;
    m_timer.stop();
}

void CourierRouteMap::tap(double lat, double lon)
{
    // Non-finite coordinates are dropped before reaching the owner's handler.
    if (m_tapHandler && !m_disposed && std::isfinite(lat) && std::isfinite(lon))
        m_tapHandler(GeoPoint{lat, lon});
}

void CourierRouteMap::chooseMode(const QString &mode)
{
    // Unknown modes are ignored, so the handler only sees walk, bicycle or car.
    if (m_modeHandler && m_modesEnabled && !m_disposed && knownMode(mode))
        m_modeHandler(mode);
}

void CourierRouteMap::setGeometry(const QList<GeoPoint> &geometry)
{
    const bool wasEmpty = m_routeLine.isEmpty();
    m_routeLine.clear();
    for (const GeoPoint &point : geometry)
        m_routeLine.append(QVariant(QVariantList{point.lat, point.lon}));
    // No routeChanged is emitted when an empty line stays empty, as on repeated schedule() calls.
    if (!(wasEmpty && m_routeLine.isEmpty()))
        Q_EMIT routeChanged();
}

void CourierRouteMap::schedule()
{
    m_timer.stop();
    // Moving the generation makes an answer still in flight for the old inputs get dropped when it
    // arrives.
    ++m_generation;
    setGeometry({});
    m_route.reset();
    m_error.clear();
    // With fewer than two points there is nothing to route: the map is not loading and no timer
    // runs.
    m_loading = m_points.size() >= 2;
    if (m_loading)
        m_timer.start();
    Q_EMIT changed();
}

QCoro::Task<void> CourierRouteMap::loadRoute(quint64 generation)
{
    if (generation != m_generation || m_points.size() < 2)
        co_return;
    const ScreenGuard guard(this, &m_generation);
    // Copied before the await, so the request uses the points as they were when the load began.
    const GeoPoint pickup = m_points[0];
    const GeoPoint dropoff = m_points[1];
    const QVariantMap body{{QStringLiteral("pickup_lat"), pickup.lat},   {QStringLiteral("pickup_lon"), pickup.lon},
                           {QStringLiteral("dropoff_lat"), dropoff.lat}, {QStringLiteral("dropoff_lon"), dropoff.lon},
                           {QStringLiteral("mode"), m_mode}};
    std::optional<Route> route;
    QString failure;
    try {
        auto call = whileAlive(this, m_api->request(QStringLiteral("performers/route"), body));
        const QVariantMap answer = co_await call;
        if (!guard.current())
            co_return;
        route = decodeRoute(answer);
    } catch (const OperationCancelled &) {
        // A cancelled call ends without touching the state: no error line and no route.
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        // Any other exception shows the generic message instead of escaping the coroutine.
        failure = messages::genericFailure;
    }
    // An answer for inputs that have changed meanwhile, or for a map that is gone.
    if (!guard.current())
        co_return;
    m_loading = false;
    if (route) {
        m_route = std::move(route);
        setGeometry(m_route->geometry);
    } else {
        m_route.reset();
        setGeometry({});
        // An empty message from the service falls back to the generic failure text.
        m_error = failure.isEmpty() ? messages::genericFailure : failure;
    }
    Q_EMIT changed();
}

}
