/*
 * Backs the courier request form: taps on its route map place the pickup and dropoff points, the
 * mode selector changes how the route is drawn, and the fields collect addresses, districts and
 * instructions. Every change to the points or mode is pushed to the map through showPoints.
 * runSubmit checks both points, makes the client key once, posts jobBody to performers/jobs while
 * setSending locks the map, and on success emits closeRequested, which present connects to closing
 * the page.
 */
#include "courier_compose.h"

#include "performer_labels.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"

#include <chrono>

namespace kovra {

namespace {

QString marked(const std::optional<GeoPoint> &point)
{
    return point ? QStringLiteral("отмечено") : QStringLiteral("выберите пин");
}

int districtIndex(int index)
{
    // An index outside the district list, such as -1 from an empty selection, falls back to the
    // first district.
    return index >= 0 && index < performers::districts().size() ? index : 0;
}

}

CourierCompose::CourierCompose(OrderApi *api, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_options(options)
{
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    // The map starts with no points and the form's initial "car" mode, and reports taps and mode
    // changes back through the two handlers.
    m_routeMap = new CourierRouteMap(api, {}, m_mode, m_options.route, this);
    m_routeMap->setTapHandler([this](GeoPoint point) { placePoint(point); });
    m_routeMap->setModeHandler([this](const QString &mode) { setMode(mode); });
}

CourierCompose::~CourierCompose()
{
    m_routeMap->dispose();
}

CourierCompose *CourierCompose::present(OrderApi *api, Options options, QObject *parent)
{
    Navigation *navigation = options.navigation ? options.navigation : Navigation::instance();
    options.navigation = navigation;
    auto *form = new CourierCompose(api, options, parent);
    // The form is closed through the same navigation it was pushed onto, whoever emits
    // closeRequested.
    QObject::connect(form, &CourierCompose::closeRequested, navigation, [navigation, form] { navigation->close(form); });
    navigation->pushOwned(form, Navigation::Kind::Page);
    return form;
}

void CourierCompose::setPlacing(int placing)
{
    // Only 0 and 1 are accepted, and the selector is frozen while a job is being sent.
    if (m_sending || (placing != 0 && placing != 1) || placing == m_placing)
        return;
    m_placing = placing;
    Q_EMIT changed();
}

void CourierCompose::placePoint(GeoPoint point)
{
    if (m_sending)
        return;
    // Two taps place both points; after that a tap moves the dropoff point
    // until the selector asks for the pickup point again.
    if (m_placing == 1) {
        m_dropoff = point;
    } else {
        m_pickup = point;
        m_placing = 1;
    }
    showPoints();
    Q_EMIT changed();
}

void CourierCompose::setMode(const QString &mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    showPoints();
    Q_EMIT changed();
}

QList<GeoPoint> CourierCompose::mapPoints() const
{
    QList<GeoPoint> points;
    // Pickup comes first; if the selector was set to 1 before any pickup was placed, the list
    // holds the dropoff point alone.
    if (m_pickup)
        points.append(*m_pickup);
    if (m_dropoff)
        points.append(*m_dropoff);
    return points;
}

void CourierCompose::showPoints()
{
    // Also called on a mode change alone, so the map redraws the route for the new mode with the
    // same points.
    m_routeMap->setInputs(mapPoints(), m_mode);
}

QString CourierCompose::pointsLine() const
{
    return QStringLiteral("Забрать: ") + marked(m_pickup) + QStringLiteral(" · Доставить: ") + marked(m_dropoff);
}

void CourierCompose::setPickupAddress(const QString &text)
{
    if (text != m_pickupAddress) {
        m_pickupAddress = text;
        Q_EMIT changed();
    }
}

void CourierCompose::setDropoffAddress(const QString &text)
{
    if (text != m_dropoffAddress) {
        m_dropoffAddress = text;
        Q_EMIT changed();
    }
}

void CourierCompose::setInstructions(const QString &text)
{
    if (text != m_instructions) {
        m_instructions = text;
        Q_EMIT changed();
    }
}

QStringList CourierCompose::districts()
{
    return performers::districts();
}

void CourierCompose::setPickupDistrictIndex(int index)
{
    index = districtIndex(index);
    if (index != m_pickupDistrict) {
        m_pickupDistrict = index;
        Q_EMIT changed();
    }
}

void CourierCompose::setDropoffDistrictIndex(int index)
{
    index = districtIndex(index);
    if (index != m_dropoffDistrict) {
        m_dropoffDistrict = index;
        Q_EMIT changed();
    }
}

QString CourierCompose::submitText() const
{
    return m_sending ? QStringLiteral("Отправляем…") : QStringLiteral("Предложить доступным курьерам");
}

void CourierCompose::setError(const QString &error)
{
    if (error != m_error) {
        m_error = error;
        Q_EMIT changed();
    }
}

void CourierCompose::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    // While the job is on its way the points and the route stay as sent.
    if (sending)
        m_routeMap->setTapHandler({});
    else
        m_routeMap->setTapHandler([this](GeoPoint point) { placePoint(point); });
    m_routeMap->setModesEnabled(!sending);
    Q_EMIT changed();
}

QVariantMap CourierCompose::jobBody() const
{
    // Dereferences both points unchecked; runSubmit calls it only after checking that both are
    // set. Districts are sent by name, looked up from the stored indices.
    return {
        {QStringLiteral("client_key"), m_clientKey},
        {QStringLiteral("pickup_lat"), m_pickup->lat},
        {QStringLiteral("pickup_lon"), m_pickup->lon},
        {QStringLiteral("dropoff_lat"), m_dropoff->lat},
        {QStringLiteral("dropoff_lon"), m_dropoff->lon},
        {QStringLiteral("pickup_address"), m_pickupAddress},
        {QStringLiteral("dropoff_address"), m_dropoffAddress},
        {QStringLiteral("pickup_district"), performers::districts().at(m_pickupDistrict)},
        {QStringLiteral("dropoff_district"), performers::districts().at(m_dropoffDistrict)},
        {QStringLiteral("description"), m_instructions},
        {QStringLiteral("package_type"), QStringLiteral("parcel")},
        {QStringLiteral("route_mode"), m_mode},
    };
}

QCoro::Task<bool> CourierCompose::runSubmit()
{
    if (m_sending)
        co_return false;
    if (!m_pickup || !m_dropoff) {
        setError(QStringLiteral("Отметьте на карте обе точки."));
        co_return false;
    }
    // The key is made once and kept after a failure, so a repeated submission sends the same
    // client_key.
    if (m_clientKey.isEmpty()) {
        using namespace std::chrono;
        const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        m_clientKey = QStringLiteral("courier-") + QString::number(micros);
    }
    // The body is built before sending starts, so it holds the inputs as they were at the press.
    const QVariantMap body = jobBody();
    const ScreenGuard guard(this);
    // From here the map ignores taps and its mode selector is disabled until setSending(false).
    setSending(true);
    // The last failure stays on screen until another replaces it or the form closes.
    std::optional<QString> failure;
    try {
        auto call = whileAlive(this, m_api->request(QStringLiteral("performers/jobs"), body));
        co_await call;
    } catch (const OperationCancelled &) {
        // A cancellation returns false without ending the sending state or setting an error.
        co_return false;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    // When guard.alive() is false nothing more on the form is touched.
    if (!guard.alive())
        co_return false;
    // The error is set before sending ends; a success leaves any earlier error in place, since the
    // form is about to close.
    if (failure)
        setError(*failure);
    setSending(false);
    if (failure)
        co_return false;
    // Only a successful request closes the form.
    Q_EMIT closeRequested();
    co_return true;
}

}
