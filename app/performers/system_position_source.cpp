/*
 * Adapts Qt Positioning's default system source to PositionSource. The constructor creates that
 * source as a child of this object, asks for all positioning methods and the shortest update
 * interval, and passes valid updates on as PositionFix values built by fixFromQt. An access error
 * marks the source denied, which permission() then reports, and any error other than NoError is
 * forwarded as errorOccurred. When the system has no source, servicesEnabled() is false and
 * starting or stopping updates does nothing.
 */
#include "system_position_source.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

namespace kovra {

PositionFix fixFromQt(const QGeoPositionInfo &info, bool mocked)
{
    PositionFix fix;
    fix.lat = info.coordinate().latitude();
    fix.lon = info.coordinate().longitude();
    fix.timestampMs = info.timestamp().toMSecsSinceEpoch();
    // Attributes the platform did not report leave accuracy and speed at their NaN defaults.
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
        fix.accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    if (info.hasAttribute(QGeoPositionInfo::GroundSpeed))
        fix.speed = info.attribute(QGeoPositionInfo::GroundSpeed);
    fix.mocked = mocked;
    return fix;
}

SystemPositionSource::SystemPositionSource(QObject *parent)
    : PositionSource(parent), m_source(QGeoPositionInfoSource::createDefaultSource(this))
{
    if (!m_source)
        return;
    m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    // An interval of zero asks for updates as often as the source delivers them, matching the
    // no-filter promise of startUpdates.
    m_source->setUpdateInterval(0);
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo &info) {
        // Invalid infos are dropped without a signal, so listeners only receive fixes that carry a
        // coordinate.
        if (info.isValid())
            Q_EMIT positionUpdated(fixFromQt(info, false));
    });
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        // Nothing here clears m_denied, so after one access error permission() reports Denied for
        // the life of the object.
        if (error == QGeoPositionInfoSource::AccessError)
            m_denied = true;
        if (error != QGeoPositionInfoSource::NoError)
            Q_EMIT errorOccurred();
    });
}

SystemPositionSource::~SystemPositionSource() = default;

QCoro::Task<PositionSource::Permission> SystemPositionSource::requestPermission()
{
    // Desktop systems ask the user themselves when updates start.
    co_return permission();
}

// The background flag is ignored; the system source has a single mode.
void SystemPositionSource::startUpdates(bool)
{
    if (m_source)
        m_source->startUpdates();
}

void SystemPositionSource::stopUpdates()
{
    if (m_source)
        m_source->stopUpdates();
}

}
