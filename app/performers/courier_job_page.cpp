/*
 * Shows one courier job: the route map, the courier's latest fix, contact and addresses, and the
 * status actions allowed for the viewer. The page keeps the job record in m_job and the tracking
 * fix in m_fix; refreshVisibleData reloads both and showMap rebuilds the map inputs from them.
 * present pushes the page and calls start, which begins the periodic refresh and a first load
 * whose failure becomes the error line. next and cancelDelivery post a status transition carrying
 * the job's revision, then ask the auto-refresh for another reload.
 */
#include "courier_job_page.h"

#include "performer_labels.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"

#include <QDateTime>

#include <cmath>
#include <utility>

namespace kovra {

using performers::flag;
using performers::text;

CourierJobPage::CourierJobPage(OrderApi *api, QVariantMap job, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_options(options), m_job(std::move(job))
{
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    AutoRefresh::Options refresh;
    refresh.period = m_options.refreshPeriod;
    refresh.navigation = m_options.navigation;
    refresh.lifecycle = m_options.lifecycle;
    // The first callback reloads job and tracking; the second one tells the auto-refresh that a
    // round may run only while m_busy is unset.
    m_autoRefresh = std::make_unique<AutoRefresh>(
        this, [this] { return refreshVisibleData(); }, [this] { return !m_busy; }, refresh);
    // The map is built at once from the job record passed in, before any request.
    showMap();
}

CourierJobPage::~CourierJobPage()
{
    m_autoRefresh->stop();
    // m_routeMap is null when the job has no pickup point.
    if (m_routeMap)
        m_routeMap->dispose();
}

CourierJobPage *CourierJobPage::present(OrderApi *api, QVariantMap job, Options options, QObject *parent)
{
    Navigation *navigation = options.navigation ? options.navigation : Navigation::instance();
    options.navigation = navigation;
    auto *page = new CourierJobPage(api, std::move(job), options, parent);
    QObject::connect(page, &CourierJobPage::closeRequested, navigation, [navigation, page] { navigation->close(page); });
    navigation->pushOwned(page, Navigation::Kind::Page);
    page->start();
    return page;
}

void CourierJobPage::start()
{
    // Guards against a second call, so only one first load runs.
    if (m_started)
        return;
    m_started = true;
    m_autoRefresh->start();
    firstRefresh();
}

void CourierJobPage::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

void CourierJobPage::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        Q_EMIT changed();
    }
}

QString CourierJobPage::jobPath() const
{
    return QStringLiteral("performers/jobs/") + text(m_job, QStringLiteral("id"));
}

QCoro::Task<void> CourierJobPage::refreshVisibleData()
{
    const ScreenGuard guard(this);
    const QString path = jobPath();
    // The two requests run one after the other; an exception from either leaves m_job and m_fix
    // unchanged and reaches the caller.
    auto jobCall = whileAlive(this, m_api->request(path));
    const QVariantMap jobAnswer = co_await jobCall;
    if (!guard.alive())
        co_return;
    auto trackingCall = whileAlive(this, m_api->request(path + QStringLiteral("/tracking")));
    const QVariantMap trackingAnswer = co_await trackingCall;
    if (!guard.alive())
        co_return;
    const QVariant job = jobAnswer.value(QStringLiteral("job"));
    if (job.typeId() == QMetaType::QVariantMap)
        m_job = job.toMap();
    const QVariant location = trackingAnswer.value(QStringLiteral("location"));
    // A tracking answer without a location map clears the fix, so a stale position is neither
    // drawn nor described.
    m_fix = location.typeId() == QMetaType::QVariantMap ? std::optional(location.toMap()) : std::nullopt;
    showMap();
    Q_EMIT changed();
}

namespace {

// A point from two keys of a record: both finite numbers within range.
std::optional<GeoPoint> pointAt(const QVariantMap &record, const QString &latKey, const QString &lonKey)
{
    const QVariant lat = record.value(latKey);
    const QVariant lon = record.value(lonKey);
    // Only numeric types count; a number sent as a string, such as "42.8", gives no point.
    const auto isNumber = [](const QVariant &value) {
        const int type = value.typeId();
        return type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong
               || type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::Float;
    };
    if (!isNumber(lat) || !isNumber(lon))
        return std::nullopt;
    const GeoPoint point{lat.toDouble(), lon.toDouble()};
    // Coordinates out of range, such as latitude 91 or longitude -181, also give no point.
    if (!std::isfinite(point.lat) || !std::isfinite(point.lon) || std::abs(point.lat) > 90
        || std::abs(point.lon) > 180)
        return std::nullopt;
    return point;
}

}

void CourierJobPage::showMap()
{
    // Without a pickup_lat key the map is taken down and released; a key holding an unusable value
    // instead keeps the map with no points.
    if (!m_job.contains(QStringLiteral("pickup_lat"))) {
        if (m_routeMap) {
            CourierRouteMap *gone = std::exchange(m_routeMap, nullptr);
            gone->dispose();
            gone->deleteLater();
        }
        return;
    }
    // The courier is drawn only beside both route points, so that a lone
    // point never makes the courier's fix an end of the route.
    QList<GeoPoint> points;
    const std::optional<GeoPoint> pickup = pointAt(m_job, QStringLiteral("pickup_lat"), QStringLiteral("pickup_lon"));
    const std::optional<GeoPoint> dropoff =
        pointAt(m_job, QStringLiteral("dropoff_lat"), QStringLiteral("dropoff_lon"));
    const std::optional<GeoPoint> courier =
        m_fix ? pointAt(*m_fix, QStringLiteral("lat"), QStringLiteral("lon")) : std::nullopt;
    // Points go in the order pickup, dropoff, courier: with all three valid the map gets three,
    // with only a pickup one, and a dropoff without a pickup gives none.
    if (pickup) {
        points.append(*pickup);
        if (dropoff) {
            points.append(*dropoff);
            if (courier)
                points.append(*courier);
        }
    }
    QString mode = text(m_job, QStringLiteral("route_mode"));
    // Jobs without a route mode are drawn as by car, the form's default.
    if (mode.isEmpty())
        mode = QStringLiteral("car");
    if (m_routeMap)
        m_routeMap->setInputs(std::move(points), std::move(mode));
    else
        m_routeMap = new CourierRouteMap(m_api, std::move(points), std::move(mode), m_options.route, this);
}

QCoro::Task<void> CourierJobPage::firstRefresh()
{
    const ScreenGuard guard(this);
    std::optional<QString> failure;
    try {
        // Only this first load turns a failure into the error line; a cancellation stays silent.
        co_await refreshVisibleData();
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (guard.alive() && failure)
        setError(*failure);
}

QCoro::Task<bool> CourierJobPage::transition(QString target)
{
    // The revision is taken from the record as last loaded or returned by a transition.
    const QVariantMap body{{QStringLiteral("status"), target},
                           {QStringLiteral("revision"), m_job.value(QStringLiteral("revision"))}};
    const QString path = jobPath() + QStringLiteral("/transition");
    // Captures path and body by value; it replaces m_job only when the answer carries a job map,
    // and then redraws the map from it.
    std::function<QCoro::Task<void>()> action = [this, path, body]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        auto call = whileAlive(this, m_api->request(path, body));
        const QVariantMap answer = co_await call;
        if (!guard.alive())
            co_return;
        const QVariant job = answer.value(QStringLiteral("job"));
        if (job.typeId() == QMetaType::QVariantMap) {
            m_job = job.toMap();
            showMap();
            Q_EMIT changed();
        }
    };
    const ScreenGuard guard(this);
    // runAction receives the page, the action and the fallback message; its boolean result is what
    // transition returns.
    const bool done = co_await runAction(this, *this, std::move(action), messages::genericFailure);
    if (done && guard.alive())
        m_autoRefresh->refreshAutomatically();
    co_return done;
}

void CourierJobPage::next()
{
    const QString target = nextTarget();
    // Does nothing while busy or when the viewer has no next step.
    if (!target.isEmpty() && !m_busy)
        transition(target);
}

void CourierJobPage::cancelDelivery()
{
    if (canCancel() && !m_busy)
        transition(QStringLiteral("cancelled"));
}

QString CourierJobPage::title() const
{
    const QString status = text(m_job, QStringLiteral("status"));
    const QString label = performers::statusLabel(status);
    // When statusLabel gives back the raw status, the generic "Доставка" title is shown instead.
    return label == status ? QStringLiteral("Доставка") : label;
}

QString CourierJobPage::performerLine() const
{
    const QString name = text(m_job.value(QStringLiteral("performer")).toMap(), QStringLiteral("name"));
    return name.isEmpty() ? QString() : QStringLiteral("Исполнитель: ") + name;
}

QString CourierJobPage::pickupLine() const
{
    const QString address = text(m_job, QStringLiteral("pickup_address"));
    return QStringLiteral("Забрать: ") + (address.isEmpty() ? text(m_job, QStringLiteral("pickup_district")) : address);
}

QString CourierJobPage::dropoffLine() const
{
    const QString address = text(m_job, QStringLiteral("dropoff_address"));
    return QStringLiteral("Доставить: ")
           + (address.isEmpty() ? text(m_job, QStringLiteral("dropoff_district")) : address);
}

QString CourierJobPage::description() const
{
    return text(m_job, QStringLiteral("description"));
}

QString CourierJobPage::contactLine() const
{
    const QString contact = text(m_job, QStringLiteral("contact"));
    if (contact.isEmpty())
        return {};
    // The creator sees the performer's contact, anyone else the customer's.
    return (flag(m_job, QStringLiteral("is_creator")) ? QStringLiteral("Контакт исполнителя")
                                                       : QStringLiteral("Контакт заказчика"))
           + QStringLiteral(": ") + contact;
}

QString CourierJobPage::fixLine() const
{
    if (!m_fix)
        return QStringLiteral("Свежая геопозиция исполнителя сейчас недоступна.");
    // Missing values read as zero: no accuracy gives "0 м" and no observed_at gives the time of
    // epoch zero.
    const double accuracy = m_fix->value(QStringLiteral("accuracy")).toDouble();
    const qint64 observed = m_fix->value(QStringLiteral("observed_at")).toLongLong();
    const QString time = QDateTime::fromMSecsSinceEpoch(observed).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QString qa = m_fix->value(QStringLiteral("qa")).toInt() == 1 ? QStringLiteral("QA: контрольная точка · ")
                                                                       : QString();
    // The accuracy is rounded to whole metres, so 12.6 becomes "13 м".
    return qa + QStringLiteral("GPS · точность %1 м · ").arg(std::llround(accuracy)) + time;
}

bool CourierJobPage::offered() const
{
    return text(m_job, QStringLiteral("status")) == QLatin1String("offered");
}

QString CourierJobPage::nextTarget() const
{
    // Only the assignee advances the job, one step at a time: accepted to on_way, on_way to
    // picked_up, picked_up to delivered; any other status has no next step.
    if (!flag(m_job, QStringLiteral("is_assignee")))
        return {};
    const QString status = text(m_job, QStringLiteral("status"));
    if (status == QLatin1String("accepted"))
        return QStringLiteral("on_way");
    if (status == QLatin1String("on_way"))
        return QStringLiteral("picked_up");
    if (status == QLatin1String("picked_up"))
        return QStringLiteral("delivered");
    return {};
}

QString CourierJobPage::nextLabel() const
{
    const QString target = nextTarget();
    return target.isEmpty() ? QString() : performers::statusLabel(target);
}

bool CourierJobPage::canCancel() const
{
    const QString status = text(m_job, QStringLiteral("status"));
    const bool beforePickup = status == QLatin1String("accepted") || status == QLatin1String("on_way");
    // The creator may cancel while the job is offered, accepted or on its way, the assignee only
    // while accepted or on its way; from picked_up on, neither can.
    if (flag(m_job, QStringLiteral("is_creator")) && (beforePickup || status == QLatin1String("offered")))
        return true;
    return flag(m_job, QStringLiteral("is_assignee")) && beforePickup;
}

}
