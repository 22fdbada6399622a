#pragma once

#include "core/action_runner.h"
#include "core/auto_refresh.h"
#include "core/order_api.h"
#include "map/courier_route_map.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kovra {

class Navigation;
class ApplicationLifecycle;

// One delivery job for either of its parties: its state, the addresses and
// contact the service reveals to them, the courier's last fix, and the steps
// the viewer may take in this state.
class CourierJobPage : public QObject, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened from the performers page")
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString performerLine READ performerLine NOTIFY changed)
    Q_PROPERTY(QString pickupLine READ pickupLine NOTIFY changed)
    Q_PROPERTY(QString dropoffLine READ dropoffLine NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString contactLine READ contactLine NOTIFY changed)
    Q_PROPERTY(QString fixLine READ fixLine NOTIFY changed)
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY changed)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY changed)
    // The job's points and route; null for a job without coordinates.
    Q_PROPERTY(kovra::CourierRouteMap *routeMap READ routeMap NOTIFY changed)

public:
    struct Options
    {
        Navigation *navigation = nullptr;
        ApplicationLifecycle *lifecycle = nullptr;
        std::chrono::milliseconds refreshPeriod{6000};
        CourierRouteMap::Options route;
    };

    CourierJobPage(OrderApi *api, QVariantMap job, Options options, QObject *parent = nullptr);
    ~CourierJobPage() override;

    // Pushes the page and starts it; it deletes itself when it is closed.
    static CourierJobPage *present(OrderApi *api, QVariantMap job, Options options, QObject *parent = nullptr);

    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override;
    void setError(const QString &error) override;
    QString error() const { return m_error; }

    const QVariantMap &job() const { return m_job; }
    const std::optional<QVariantMap> &fix() const { return m_fix; }
    QString title() const;
    QString performerLine() const;
    QString pickupLine() const;
    QString dropoffLine() const;
    QString description() const;
    QString contactLine() const;
    QString fixLine() const;
    bool offered() const;
    // The state the assignee's main button moves to ("" when none).
    QString nextTarget() const;
    QString nextLabel() const;
    bool canCancel() const;
    AutoRefresh *autoRefresh() const { return m_autoRefresh.get(); }
    CourierRouteMap *routeMap() const { return m_routeMap; }

    void start();
    Q_INVOKABLE void next();
    Q_INVOKABLE void cancelDelivery();
    Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

    QCoro::Task<void> refreshVisibleData();
    QCoro::Task<void> firstRefresh();
    QCoro::Task<bool> transition(QString target);

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    QString jobPath() const;
    // Brings the map in line with the job and the fix: pickup, dropoff and
    // the courier, in the job's route mode.
    void showMap();

    OrderApi *m_api;
    Options m_options;
    std::unique_ptr<AutoRefresh> m_autoRefresh;
    QVariantMap m_job;
    std::optional<QVariantMap> m_fix;
    CourierRouteMap *m_routeMap = nullptr;
    QString m_error;
    bool m_busy = false;
    bool m_started = false;
};

}
