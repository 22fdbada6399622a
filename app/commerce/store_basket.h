#pragma once

#include "core/action_runner.h"
#include "core/auto_refresh.h"
#include "core/order_api.h"
#include "core/record_list_model.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace kovra {

class ApplicationLifecycle;
class Navigation;

// "Корзина": the buyer's carts, one per shop, with their quantities, prices
// and totals. A draft cart's quantities can be changed, its prices brought up
// to date and the cart sent to its shop; polling keeps the list current but
// never overwrites what a user action reloaded.
class StoreBasket : public QObject, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened from a shop's page")
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(kovra::RecordListModel *carts READ carts CONSTANT)

public:
    struct Options
    {
        Navigation *navigation = nullptr;          // the window's stack when null
        ApplicationLifecycle *lifecycle = nullptr; // the system's when null
        std::chrono::milliseconds refreshPeriod{6000};
    };

    StoreBasket(OrderApi *api, Options options, QObject *parent = nullptr);
    ~StoreBasket() override;

    // Pushes the page and loads it; it deletes itself when it is closed.
    static StoreBasket *present(OrderApi *api, Options options, QObject *parent = nullptr);

    // Starts the automatic refresh and the first load.
    void start();

    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override;
    void setError(const QString &error) override;
    QString error() const { return m_error; }
    bool empty() const { return !m_busy && m_carts->count() == 0; }
    RecordListModel *carts() const { return m_carts; }
    const QList<QVariantMap> &cartRecords() const { return m_records; }
    quint64 actionCounter() const { return m_actionCounter; }
    AutoRefresh *autoRefresh() const { return m_autoRefresh.get(); }

    Q_INVOKABLE void send(const QString &cartId);
    Q_INVOKABLE void acceptPrices(const QString &cartId);
    Q_INVOKABLE void changeLine(const QString &cartId, const QString &productId);
    Q_INVOKABLE void dismissError() { setError(QString()); }
    Q_INVOKABLE void requestClose() { Q_EMIT closeRequested(); }

    // The operations behind the actions, awaitable by tests.
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> load();
    QCoro::Task<void> refreshVisibleData();
    QCoro::Task<void> runSend(QString cartId);
    QCoro::Task<void> runAcceptPrices(QString cartId);
    QCoro::Task<void> change(QVariantMap cart, QVariantMap line);

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    void setCarts(const QList<QVariantMap> &carts);
    QVariantMap cartById(const QString &id) const;
    QCoro::Task<void> postAndLoad(QString path);

    OrderApi *m_api;
    Options m_options;
    std::unique_ptr<AutoRefresh> m_autoRefresh;
    RecordListModel *m_carts;
    QList<QVariantMap> m_records;
    bool m_busy = false;
    bool m_started = false;
    QString m_error;
    quint64 m_actionCounter = 0;
};

}
