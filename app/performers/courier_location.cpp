/*
 * Implements the working-mode switch and GPS reporting. start checks location services and
 * permission, asks the service to enable work, and on getting a stream subscribes to the position
 * source. Each fix passes positionStep's throttle and freshness checks into post, which sends it
 * with a per-session sequence number. A generation counter, bumped by start, stop and dispose,
 * lets a post that finishes late tell whether its session is still current before it touches
 * status. stop and dispose drop the stream, unsubscribe and hand the stream to switchOff.
 */
#include "courier_location.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"

#include <QDateTime>

#include <cmath>

namespace kovra {

namespace {

const QString kOff = QStringLiteral("Рабочий режим выключен");
const QString kWaiting = QStringLiteral("Ожидаем свежую GPS-точку");
const QString kStale = QStringLiteral("GPS-точка устарела");
const QString kUnavailable = QStringLiteral("GPS недоступен. Проверьте разрешения и сигнал.");
const QString kStopped = QStringLiteral("Передача GPS остановлена");

QString text(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    // A missing key or any non-string value gives an empty string, so a stream sent as a number
    // counts as absent.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Tells the service that this working session is over, when it still is
// this one. Holds nothing of the tracker, so that it also finishes after the
// tracker went away; any failure leaves the local state off all the same.
QCoro::Task<void> switchOff(QPointer<OrderApi> api, QString stream)
{
    const LiveFrames frame;
    try {
        if (!api)
            co_return;
        // Reads the current profile first, so a session whose stream has since changed is left
        // alone; the api is checked again after the await because it may be destroyed meanwhile.
        const QVariantMap me = co_await api->request(QStringLiteral("performers/me"));
        if (!api)
            co_return;
        const QVariantMap profile = me.value(QStringLiteral("profile")).toMap();
        if (profile.isEmpty() || text(profile, QStringLiteral("stream")) != stream)
            co_return;
        // Sends back the revision just read.
        const QVariantMap body{{QStringLiteral("enabled"), false},
                               {QStringLiteral("stream"), stream},
                               {QStringLiteral("revision"), profile.value(QStringLiteral("revision"))}};
        co_await api->request(QStringLiteral("performers/me/work"), body);
    } catch (...) {
    }
}

}

CourierLocation::CourierLocation(OrderApi *api, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_options(std::move(options)), m_status(kOff)
{
    if (!m_options.source)
        m_options.source = [] { return PositionSource::createDefault(); };
}

CourierLocation::~CourierLocation()
{
    // Disposing here still sends switchOff for a live session when the object is destroyed without
    // dispose.
    if (!m_disposed)
        dispose();
}

qint64 CourierLocation::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentMSecsSinceEpoch();
}

void CourierLocation::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

void CourierLocation::setStatus(const QString &status)
{
    m_status = status;
}

QCoro::Task<void> CourierLocation::start(QVariantMap profile)
{
    if (m_disposed)
        co_return;
    // The source is created once and reused by later starts, so its signals are connected only
    // once.
    if (!m_source) {
        m_source = m_options.source();
        connect(m_source.get(), &PositionSource::positionUpdated, this, &CourierLocation::positionStep);
        connect(m_source.get(), &PositionSource::errorOccurred, this, [this] {
            // Errors while unsubscribed are ignored, so a late error cannot overwrite the stopped
            // status.
            if (m_disposed || !m_subscribed)
                return;
            setStatus(kUnavailable);
            notify();
        });
    }
    const QPointer<CourierLocation> self(this);
    if (!m_source->servicesEnabled())
        throw OrderApiException(QStringLiteral("Включите геолокацию телефона."));
    PositionSource::Permission permission = m_source->permission();
    // Only Denied triggers a request; any other value that is not Granted goes straight to the
    // throw.
    if (permission == PositionSource::Permission::Denied) {
        auto asked = whileAlive(this, m_source->requestPermission());
        permission = co_await asked;
    }
    if (permission != PositionSource::Permission::Granted)
        throw OrderApiException(QStringLiteral("Нет разрешения на геолокацию. Разрешите её в настройках устройства."));

    const QVariantMap body{{QStringLiteral("enabled"), true},
                           {QStringLiteral("revision"), profile.value(QStringLiteral("revision"))}};
    auto call = whileAlive(this, m_api->request(QStringLiteral("performers/me/work"), body));
    const QVariantMap answer = co_await call;
    // The object may have been destroyed or disposed while awaiting the service.
    if (!self || m_disposed)
        co_return;
    const QString stream = text(answer.value(QStringLiteral("profile")).toMap(), QStringLiteral("stream"));
    if (stream.isEmpty())
        throw OrderApiException(messages::genericFailure);

    // The new generation makes posts still in flight for an earlier session skip their status
    // update; the sequence restarts so the first fix goes out as seq 1, and clearing the last
    // attempt lets it go at once.
    ++m_generation;
    m_stream = stream;
    m_sequence = 0;
    m_lastAttemptAt.reset();
    cancelSubscription();
    setStatus(kWaiting);
    notify();
    subscribe();
}

void CourierLocation::subscribe()
{
    cancelSubscription();
    if (m_disposed || !m_stream || !m_source)
        return;
    m_subscribed = true;
    m_source->startUpdates(m_background);
}

void CourierLocation::cancelSubscription()
{
    if (m_subscribed && m_source)
        m_source->stopUpdates();
    m_subscribed = false;
}

void CourierLocation::positionStep(const PositionFix &fix)
{
    // While a post is in flight, new fixes are dropped, not queued.
    if (m_disposed || !m_subscribed || !m_stream || m_sending)
        return;
    const qint64 at = now();
    const qint64 interval = fix.speed > kFastSpeed ? kFastIntervalS : kSlowIntervalS; // NaN compares false
    // Integer division truncates: at the slow interval, an attempt 19 999 ms after the last gives
    // 19 and is skipped, while 20 000 ms gives 20 and is sent.
    if (m_lastAttemptAt && (at - *m_lastAttemptAt) / 1000 < interval)
        return;
    // 45 999 ms old gives 45 and is still sent; 46 000 ms gives 46 and only marks the status
    // stale, without counting as an attempt.
    if ((at - fix.timestampMs) / 1000 > kMaxAgeS) {
        setStatus(kStale);
        notify();
        return;
    }
    // A fix from the future is a wrong clock; the service refuses it anyway.
    if (fix.timestampMs - at > kMaxAheadMs)
        return;
    m_sending = true;
    m_lastAttemptAt = at;
    // The sequence grows only for fixes actually posted.
    post(fix, *m_stream, m_generation, ++m_sequence);
}

QCoro::Task<void> CourierLocation::post(PositionFix fix, QString stream, quint64 generation, qint64 seq)
{
    const QPointer<CourierLocation> self(this);
    // True only while the session that posted this fix is still the current one.
    auto holds = [self, stream, generation] {
        return self && !self->m_disposed && self->m_generation == generation && self->m_stream == stream;
    };
    const QVariantMap body{{QStringLiteral("stream"), stream},
                           {QStringLiteral("seq"), seq},
                           {QStringLiteral("lat"), fix.lat},
                           {QStringLiteral("lon"), fix.lon},
                           {QStringLiteral("accuracy"), std::isnan(fix.accuracy) ? 0.0 : fix.accuracy},
                           {QStringLiteral("observed_at"), fix.timestampMs},
                           {QStringLiteral("mocked"), fix.mocked}};
    std::optional<QString> failure;
    bool sessionOver = false;
    bool activeJob = false;
    try {
        auto call = whileAlive(this, m_api->request(QStringLiteral("performers/me/location"), body));
        const QVariantMap answer = co_await call;
        activeJob = answer.value(QStringLiteral("active_job")).toBool();
    } catch (const SessionExpiredException &error) {
        failure = error.message();
        sessionOver = true;
    } catch (const OrderApiException &error) {
        failure = error.message();
        sessionOver = error.code() == QStringLiteral("work_session_changed");
    } catch (const OperationCancelled &) {
        co_return;
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!self)
        co_return;
    if (holds()) {
        if (!failure) {
            setStatus(QStringLiteral("GPS передан · точность %1 м")
                          .arg(std::isnan(fix.accuracy) ? 0 : qRound64(fix.accuracy)));
            setActiveJob(activeJob);
        } else {
            setStatus(QStringLiteral("Точка не передана: ") + *failure);
            if (sessionOver) {
                // Working mode is off on this device now.
                m_stream.reset();
                cancelSubscription();
            }
        }
    }
    // m_sending is cleared even for an outdated session, but notify fires only if no start, stop
    // or dispose happened meanwhile, since those already notified.
    m_sending = false;
    if (m_generation == generation)
        notify();
}

void CourierLocation::setActiveJob(bool active)
{
    Q_UNUSED(active) // the desktop never reports in the background, delivery or not
    if (!m_stream || m_disposed)
        return;
    // Acts only when background reporting is on, switching back to foreground updates.
    if (m_background) {
        m_background = false;
        subscribe();
        notify();
    }
}

QCoro::Task<void> CourierLocation::stop()
{
    ++m_generation;
    m_background = false;
    // Clearing the stream before the await makes working() false at once and makes positionStep
    // ignore further fixes.
    const std::optional<QString> dropped = std::exchange(m_stream, std::nullopt);
    cancelSubscription();
    if (dropped) {
        const QPointer<CourierLocation> self(this);
        try {
            auto call = whileAlive(this, switchOff(m_api, *dropped));
            co_await call;
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    setStatus(kStopped);
    notify();
}

void CourierLocation::dispose()
{
    if (m_disposed)
        return;
    // Bumping the generation keeps pending posts off the state; switchOff is not awaited because
    // it holds only the api pointer and a copy of the stream.
    ++m_generation;
    m_disposed = true;
    const std::optional<QString> dropped = std::exchange(m_stream, std::nullopt);
    cancelSubscription();
    if (dropped)
        switchOff(m_api, *dropped); // runs to its end on its own
    // Cuts the source's signals off from this object, so nothing arrives after dispose.
    if (m_source)
        disconnect(m_source.get(), nullptr, this, nullptr);
}

}
