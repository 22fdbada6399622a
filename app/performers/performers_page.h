#pragma once

#include "courier_location.h"

#include "core/action_runner.h"
#include "core/auto_refresh.h"
#include "core/order_api.h"
#include "core/record_list_model.h"
#include "map/courier_route_map.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class AppVisibility;
class ApplicationLifecycle;
class CourierCompose;
class CourierJobPage;
class Navigation;

// "Исполнители": the own performer profile, the courier's working mode,
// offers nearby, the own delivery jobs and the catalogue of performers. The
// four reads are refreshed together; leaving while working asks first.
class PerformersPage : public QObject, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened from the workspace menu")
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    Q_PROPERTY(QString profileName READ profileName NOTIFY changed)
    Q_PROPERTY(bool isCourier READ isCourier NOTIFY changed)
    Q_PROPERTY(QString locationStatus READ locationStatus NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString profileButtonText READ profileButtonText NOTIFY changed)
    Q_PROPERTY(QString professionFilter READ professionFilter NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QVariantList filterChips READ filterChips NOTIFY changed)
    Q_PROPERTY(bool leaveQuestion READ leaveQuestion NOTIFY changed)
    Q_PROPERTY(kovra::RecordListModel *offers READ offers CONSTANT)
    Q_PROPERTY(kovra::RecordListModel *jobs READ jobs CONSTANT)
    Q_PROPERTY(kovra::RecordListModel *performers READ performers CONSTANT)

public:
    struct Options
    {
        Navigation *navigation = nullptr;          // the window's stack when null
        ApplicationLifecycle *lifecycle = nullptr; // the system's when null
        AppVisibility *visibility = nullptr;       // the system's when null
        std::chrono::milliseconds refreshPeriod{6000};
        CourierLocation::Options location;
        CourierRouteMap::Options route; // the maps of the job form and the job pages
        std::function<void()> openLocationSettings; // the desktop's location settings when empty
    };

    PerformersPage(OrderApi *api, Options options, QObject *parent = nullptr);
    ~PerformersPage() override;

    // Pushes the page; it deletes itself when it is closed.
    static PerformersPage *present(OrderApi *api, Options options, QObject *parent = nullptr);

    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override;
    void setError(const QString &error) override;
    QString error() const { return m_error; }

    bool hasProfile() const { return m_profile.has_value(); }
    const std::optional<QVariantMap> &profile() const { return m_profile; }
    QString profileName() const;
    bool isCourier() const;
    QString locationStatus() const { return m_location->status(); }
    bool working() const { return m_location->working(); }
    QString profileButtonText() const;
    QString professionFilter() const { return m_profession; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QVariantList filterChips() const;
    bool leaveQuestion() const { return m_leaveQuestion; }
    RecordListModel *offers() const { return m_offers; }
    RecordListModel *jobs() const { return m_jobs; }
    RecordListModel *performers() const { return m_performers; }
    CourierLocation *location() const { return m_location.get(); }
    AutoRefresh *autoRefresh() const { return m_autoRefresh.get(); }
    bool leaveConfirmed() const { return m_leaveConfirmed; }

    // Starts the automatic refresh and the first read.
    void start();

    Q_INVOKABLE void editProfile();
    // "Вызвать курьера": the job form; the page refreshes when it closes.
    Q_INVOKABLE void callCourier() { openCompose(); }
    Q_INVOKABLE void accept(const QString &jobId);
    Q_INVOKABLE void decline(const QString &jobId);
    Q_INVOKABLE void setWorking(bool on);
    Q_INVOKABLE void openJob(int row);
    Q_INVOKABLE void chooseProfession(const QString &key);
    Q_INVOKABLE void openLocationSettings();
    // The back action: asks first while working mode is on.
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void stay();
    Q_INVOKABLE void leaveAndStop();
    Q_INVOKABLE void dismissError() { setError(QString()); }

    // The operations behind the actions, awaitable by tests.
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> refreshVisibleData();
    QCoro::Task<void> firstRefresh();
    QCoro::Task<void> saveProfile(QVariantMap body);
    QCoro::Task<void> runEditProfile();
    QCoro::Task<void> runAccept(QString jobId);
    QCoro::Task<void> runLeave();
    // Opens the job page for `job`; the page refreshes when it comes back.
    CourierJobPage *openJobRecord(const QVariantMap &job);
    CourierCompose *openCompose();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    void showPerformers();

    OrderApi *m_api;
    Options m_options;
    std::unique_ptr<AutoRefresh> m_autoRefresh;
    std::unique_ptr<CourierLocation> m_location;
    std::optional<QVariantMap> m_profile;
    QList<QVariantMap> m_allPerformers;
    RecordListModel *m_offers;
    RecordListModel *m_jobs;
    RecordListModel *m_performers;
    QString m_profession;
    QString m_query;
    QString m_error;
    bool m_busy = false;
    bool m_started = false;
    bool m_leaveQuestion = false;
    bool m_leaveConfirmed = false;
};

}
