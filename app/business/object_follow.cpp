/*
 * Holds a follow button's state for one object record. The label, count and tooltip come from the
 * record's "following" and "follower_count" fields. runToggle sends the opposite state to the
 * service and writes the answer back into the record, and socialChanged copies follow state
 * published through the client's SocialState when it concerns this record. A failure shows a
 * message that a single-shot timer clears after four seconds.
 */
#include "object_follow.h"

#include "object_labels.h"

#include "core/error_catalogue.h"
#include "core/order_api.h"
#include "core/screen_guard.h"
#include "core/social_state.h"

namespace kovra {

namespace {

bool isAbsent(const QVariant &value)
{
    // Both a missing key and an explicit null count as absent.
    return !value.isValid() || value.isNull();
}

}

ObjectFollow::ObjectFollow(QObject *parent) : QObject(parent)
{
    // Each showMessage restarts the timer, so the newest message gets the full four seconds.
    m_messageTimer.setSingleShot(true);
    m_messageTimer.setInterval(4000);
    connect(&m_messageTimer, &QTimer::timeout, this, [this] {
        m_message.clear();
        Q_EMIT changed();
    });
}

ObjectFollow::ObjectFollow(OrderApi *api, const QVariantMap &object, QObject *parent) : ObjectFollow(parent)
{
    setObject(object);
    setApi(api);
}

void ObjectFollow::setApi(OrderApi *api)
{
    if (api == m_api)
        return;
    // Disconnects from the old client's social state so its changes no longer reach this record.
    if (m_api)
        disconnect(m_api->socialState(), nullptr, this, nullptr);
    m_api = api;
    if (m_api)
        connect(m_api->socialState(), &SocialState::changed, this, &ObjectFollow::socialChanged);
    Q_EMIT apiChanged();
}

void ObjectFollow::setObject(const QVariantMap &object)
{
    // An equal record emits nothing.
    if (object == m_object)
        return;
    m_object = object;
    Q_EMIT changed();
}

QString ObjectFollow::objectId() const
{
    return text(m_object, QStringLiteral("id"));
}

bool ObjectFollow::following() const
{
    // Only a real true counts as following.
    return exactlyTrue(m_object.value(QStringLiteral("following")));
}

QString ObjectFollow::label() const
{
    return following() ? QStringLiteral("Вы подписаны") : QStringLiteral("Подписаться");
}

QString ObjectFollow::countText() const
{
    const QVariant count = m_object.value(QStringLiteral("follower_count"));
    // A missing or null count gives empty text, so the tooltip shows the label alone, while 0
    // shows "0".
    return isAbsent(count) ? QString() : QString::number(count.toLongLong());
}

QString ObjectFollow::toolTip() const
{
    const QString count = countText();
    // For example, following with 12 followers gives "Вы подписаны: 12".
    return count.isEmpty() ? label() : label() + QStringLiteral(": ") + count;
}

QCoro::Task<void> ObjectFollow::runToggle()
{
    const QString id = objectId();
    // Ignored while a toggle runs, without a client, or for a record without an id.
    if (m_busy || !m_api || id.isEmpty())
        co_return;
    const ScreenGuard guard(this);
    m_busy = true;
    Q_EMIT changed();
    const bool wanted = !following();
    QString failure;
    try {
        QVariantMap body;
        body.insert(QStringLiteral("enabled"), wanted);
        const QVariantMap answer =
            co_await m_api->request(QStringLiteral("feed/objects/") + id + QStringLiteral("/follow"), std::move(body));
        // A toggle that now shows another object leaves that record alone.
        if (guard.alive() && objectId() == id) {
            const QVariant enabled = answer.value(QStringLiteral("enabled"));
            // When the answer lacks "enabled", the requested state is assumed.
            m_object.insert(QStringLiteral("following"), isAbsent(enabled) ? wanted : exactlyTrue(enabled));
            // An answer without a count keeps the one shown; 0 would be a
            // count nobody sent.
            const QVariant count = answer.value(QStringLiteral("follower_count"));
            if (!isAbsent(count))
                m_object.insert(QStringLiteral("follower_count"), count);
        }
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!guard.alive())
        co_return;
    // Busy clears even when the record now shows another object.
    m_busy = false;
    if (!failure.isEmpty())
        showMessage(failure);
    Q_EMIT changed();
}

void ObjectFollow::socialChanged()
{
    if (!m_api)
        return;
    const SocialState *social = m_api->socialState();
    const QString id = objectId();
    // Applies only updates about the object SocialState last touched, and only when that is this
    // record's id.
    if (id.isEmpty() || social->lastObjectId() != id)
        return;
    const QVariantMap state = social->followState(id);
    if (state.isEmpty())
        return;
    bool differs = false;
    for (auto it = state.begin(); it != state.end(); ++it) {
        // A null count in the shared state never overwrites a count already shown.
        if (it.key() == QLatin1String("follower_count") && isAbsent(it.value()))
            continue;
        // Only differing keys are written, so an identical state emits nothing.
        if (m_object.value(it.key()) != it.value()) {
            m_object.insert(it.key(), it.value());
            differs = true;
        }
    }
    if (differs)
        Q_EMIT changed();
}

void ObjectFollow::showMessage(const QString &text)
{
    m_message = text;
    m_messageTimer.start();
}

}
