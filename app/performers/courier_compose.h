#pragma once

#include "map/courier_route_map.h"
#include "map/geo_point.h"

#include "core/order_api.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kovra {

class Navigation;

// "Вызвать курьера": two points marked on the map, the route between them,
// addresses, districts and private instructions, offered to the couriers
// nearby. The form makes its client key at the first submission and keeps
// it, so a submission repeated after a lost answer creates no second job.
class CourierCompose : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened from the performers page")
    // 0: a tap places the pickup point, 1: the dropoff point.
    Q_PROPERTY(int placing READ placing WRITE setPlacing NOTIFY changed)
    Q_PROPERTY(QString pointsLine READ pointsLine NOTIFY changed)
    Q_PROPERTY(QString pickupAddress READ pickupAddress WRITE setPickupAddress NOTIFY changed)
    Q_PROPERTY(QString dropoffAddress READ dropoffAddress WRITE setDropoffAddress NOTIFY changed)
    Q_PROPERTY(QString instructions READ instructions WRITE setInstructions NOTIFY changed)
    Q_PROPERTY(QStringList districts READ districts CONSTANT)
    Q_PROPERTY(int pickupDistrictIndex READ pickupDistrictIndex WRITE setPickupDistrictIndex NOTIFY changed)
    Q_PROPERTY(int dropoffDistrictIndex READ dropoffDistrictIndex WRITE setDropoffDistrictIndex NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString submitText READ submitText NOTIFY changed)
    Q_PROPERTY(kovra::CourierRouteMap *routeMap READ routeMap CONSTANT)

public:
    struct Options
    {
        Navigation *navigation = nullptr; // the window's stack when null
        CourierRouteMap::Options route;
    };

    CourierCompose(OrderApi *api, Options options, QObject *parent = nullptr);
    ~CourierCompose() override;

    // Pushes the form as a page; it deletes itself when it is closed.
    static CourierCompose *present(OrderApi *api, Options options, QObject *parent = nullptr);

    int placing() const { return m_placing; }
    void setPlacing(int placing);
    const std::optional<GeoPoint> &pickup() const { return m_pickup; }
    const std::optional<GeoPoint> &dropoff() const { return m_dropoff; }
    QString pointsLine() const;
    QString mode() const { return m_mode; }
    QString pickupAddress() const { return m_pickupAddress; }
    void setPickupAddress(const QString &text);
    QString dropoffAddress() const { return m_dropoffAddress; }
    void setDropoffAddress(const QString &text);
    QString instructions() const { return m_instructions; }
    void setInstructions(const QString &text);
    static QStringList districts();
    int pickupDistrictIndex() const { return m_pickupDistrict; }
    void setPickupDistrictIndex(int index);
    int dropoffDistrictIndex() const { return m_dropoffDistrict; }
    void setDropoffDistrictIndex(int index);
    QString error() const { return m_error; }
    bool sending() const { return m_sending; }
    QString submitText() const;
    CourierRouteMap *routeMap() const { return m_routeMap; }
    // Empty until the first submission.
    QString clientKey() const { return m_clientKey; }

    // A tap on the map (also what the map calls).
    void placePoint(GeoPoint point);
    // The route map's mode selector.
    void setMode(const QString &mode);

    Q_INVOKABLE void submit() { runSubmit(); }
    Q_INVOKABLE void close() { Q_EMIT closeRequested(); }
    // The submission, awaitable by tests: true when the job was created.
    QCoro::Task<bool> runSubmit();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    QList<GeoPoint> mapPoints() const;
    void showPoints();
    void setSending(bool sending);
    void setError(const QString &error);
    QVariantMap jobBody() const;

    OrderApi *m_api;
    Options m_options;
    CourierRouteMap *m_routeMap;
    std::optional<GeoPoint> m_pickup;
    std::optional<GeoPoint> m_dropoff;
    int m_placing = 0;
    QString m_mode = QStringLiteral("car");
    QString m_pickupAddress;
    QString m_dropoffAddress;
    QString m_instructions;
    int m_pickupDistrict = 0;
    int m_dropoffDistrict = 0;
    QString m_error;
    bool m_sending = false;
    QString m_clientKey;
};

}
