#pragma once

#include "position_source.h"

#include <QPointer>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

namespace kovra {

// Turns a Qt Positioning update into a fix; `mocked` comes from the source.
PositionFix fixFromQt(const QGeoPositionInfo &info, bool mocked);

// Qt Positioning's default source of the system (GeoClue on Linux). Missing
// when the system has none; refused when it reports an access error.
class SystemPositionSource : public PositionSource
{
    Q_OBJECT

public:
    explicit SystemPositionSource(QObject *parent = nullptr);
    ~SystemPositionSource() override;

    bool servicesEnabled() const override { return m_source != nullptr; }
    Permission permission() const override { return m_denied ? Permission::Denied : Permission::Granted; }
    QCoro::Task<Permission> requestPermission() override;
    void startUpdates(bool background) override;
    void stopUpdates() override;

private:
    QGeoPositionInfoSource *m_source = nullptr;
    bool m_denied = false;
};

}
