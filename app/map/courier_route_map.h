#pragma once

#include "geo_point.h"

#include "core/order_api.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace kovra {

// A road route between the first two points of a delivery map: asked of the
// service once the inputs have been still for a moment, drawn on the map and
// summed up as distance and travel time. Points beyond the second (the
// courier) are only drawn. The owner supplies the inputs; a change of the
// mode or of either route point asks again, anything else does not.
class CourierRouteMap : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that shows the map")
    // [{lat, lon}, ...] in role order: pickup, dropoff, then the courier.
    Q_PROPERTY(QVariantList points READ pointList NOTIFY pointsChanged)
    // [[lat, lon], ...]; empty while there is no route.
    Q_PROPERTY(QVariantList route READ routeLine NOTIFY routeChanged)
    Q_PROPERTY(bool tapEnabled READ tapEnabled NOTIFY changed)
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    // The selector is offered only when the owner takes mode changes.
    Q_PROPERTY(bool showsModes READ showsModes NOTIFY changed)
    Q_PROPERTY(bool modesEnabled READ modesEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList modes READ modes CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString error READ errorLine NOTIFY changed)

public:
    using TapHandler = std::function<void(GeoPoint)>;
    using ModeHandler = std::function<void(const QString &)>;

    struct Options
    {
        // How long the inputs must stay unchanged before the route is asked for.
        std::chrono::milliseconds debounce{600};
    };

    // The route as the service computed it.
    struct Route
    {
        QList<GeoPoint> geometry;
        double distanceM = 0;
        double durationS = 0;
    };

    // Schedules the first route at once (nothing is asked with fewer than two points).
    CourierRouteMap(OrderApi *api, QList<GeoPoint> points, QString mode, Options options,
                    QObject *parent = nullptr);
    ~CourierRouteMap() override;

    // New inputs from the owner; a new route only when the signature changed.
    void setInputs(QList<GeoPoint> points, QString mode);
    // Empty: the map takes no taps.
    void setTapHandler(TapHandler handler);
    // Empty: no mode selector.
    void setModeHandler(ModeHandler handler);
    void setModesEnabled(bool enabled);
    // The wait before the route is asked for; a pending wait starts over.
    void setDebounce(std::chrono::milliseconds debounce) { m_timer.setInterval(debounce); }
    // The owner is going away: a late answer changes nothing.
    void dispose();

    // The mode, ":", then the first two points as "lat,lon" joined by ";".
    static QString signature(const QList<GeoPoint> &points, const QString &mode);
    // "3.4 км · ≈ 13 мин\nРасчётное время, без учёта пробок".
    static QString routeText(double distanceM, double durationS);
    // The route answer, or a failure when any part of it is not as agreed.
    static Route decodeRoute(const QVariantMap &answer);

    const QList<GeoPoint> &points() const { return m_points; }
    const std::optional<Route> &routeAnswer() const { return m_route; }
    QVariantList pointList() const { return m_pointList; }
    QVariantList routeLine() const { return m_routeLine; }
    bool tapEnabled() const { return bool(m_tapHandler); }
    QString mode() const { return m_mode; }
    bool showsModes() const { return bool(m_modeHandler); }
    bool modesEnabled() const { return m_modesEnabled; }
    static QVariantList modes();
    bool loading() const { return m_loading; }
    QString summary() const;
    QString error() const { return m_error; }
    QString errorLine() const;
    quint64 generation() const { return m_generation; }
    bool scheduled() const { return m_timer.isActive(); }

    Q_INVOKABLE void tap(double lat, double lon);
    Q_INVOKABLE void chooseMode(const QString &mode);

Q_SIGNALS:
    void changed();
    void pointsChanged();
    void routeChanged();

private:
    void schedule();
    QCoro::Task<void> loadRoute(quint64 generation);
    void setGeometry(const QList<GeoPoint> &geometry);

    OrderApi *m_api;
    QList<GeoPoint> m_points;
    QVariantList m_pointList;
    QString m_mode;
    QString m_signature;
    TapHandler m_tapHandler;
    ModeHandler m_modeHandler;
    bool m_modesEnabled = true;
    QTimer m_timer;
    quint64 m_generation = 0;
    std::optional<Route> m_route;
    QVariantList m_routeLine;
    QString m_error;
    bool m_loading = false;
    bool m_disposed = false;
};

}
