#pragma once

#include "core/record_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace kovra {

class BusinessHome;
class Navigation;
class OrderApi;

// The workspace's carts: the account's own carts as a buyer (the cart
// section), the orders buyers sent to the selected object (the seller's
// tab), adding a product to the buyer's draft cart of its shop, and the
// single-flight reload of the incoming orders. It lives inside the workspace
// and acts through the workspace's `run`, so its actions share the busy flag,
// the banner and the action generation.
class Carts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the workspace")
    Q_PROPERTY(kovra::RecordListModel *ownCarts READ ownCarts CONSTANT)
    Q_PROPERTY(bool hasOwnCarts READ hasOwnCarts NOTIFY changed)
    Q_PROPERTY(kovra::RecordListModel *incoming READ incoming CONSTANT)
    Q_PROPERTY(QString incomingCountLine READ incomingCountLine NOTIFY changed)
    Q_PROPERTY(bool incomingLoading READ incomingLoading NOTIFY changed)
    Q_PROPERTY(QString incomingError READ incomingError NOTIFY changed)
    Q_PROPERTY(QString incomingErrorLine READ incomingErrorLine NOTIFY changed)
    Q_PROPERTY(bool showsNoIncoming READ showsNoIncoming NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(int basketCount READ basketCount NOTIFY changed)
    Q_PROPERTY(QString basketLabel READ basketLabel NOTIFY changed)

public:
    Carts(BusinessHome *home, OrderApi *api, Navigation *navigation);
    ~Carts() override;

    RecordListModel *ownCarts() const { return m_ownCards; }
    bool hasOwnCarts() const { return !m_own.isEmpty(); }
    const QList<QVariantMap> &ownRecords() const { return m_own; }
    RecordListModel *incoming() const { return m_incomingCards; }
    const QList<QVariantMap> &incomingRecords() const { return m_incoming; }
    QString incomingCountLine() const;
    bool incomingLoading() const { return m_loading; }
    QString incomingError() const { return m_incomingError; }
    QString incomingErrorLine() const;
    bool showsNoIncoming() const { return m_incoming.isEmpty() && !m_loading && m_incomingError.isEmpty(); }
    QString message() const { return m_message; }
    int basketCount() const;
    QString basketLabel() const;
    quint64 incomingGeneration() const { return m_incomingGeneration; }
    // How long a short message stays (tests shorten it).
    void setMessageTime(std::chrono::milliseconds time) { m_messageTimer.setInterval(time); }

    // One cart card's contents: the buyer's (`seller` false) or the shop's.
    static QVariantMap cartContents(const QVariantMap &cart, bool seller = false);

    // The incoming-orders tab is the one shown: the object section, a
    // selected object, the right to sell and its tab current.
    bool incomingActive() const;

    // GET "carts": the account's carts as a buyer.
    QCoro::Task<void> loadCarts();
    // Reloads the selected object's incoming orders, never twice at once for
    // one object: a call while one runs is folded into one more afterwards.
    // A lost session is passed on; other failures stay in the tab.
    QCoro::Task<void> refreshIncoming();
    // The same, for callers that do not wait: every failure stays here.
    void requestIncoming();
    // Another object is selected: its orders and their error go at once.
    void clearIncoming();
    // The quiet reload of the cart section (automatic refresh).
    QCoro::Task<void> refreshVisibleData();

    QCoro::Task<void> runAddToCart(QVariantMap product);
    QCoro::Task<void> runChangeCartLine(QVariantMap cart, QVariantMap line);
    QCoro::Task<void> runSubmit(QVariantMap cart);
    QCoro::Task<void> runReprice(QVariantMap cart);
    QCoro::Task<void> runConfirm(QVariantMap cart);

    // Finds a cart (own or incoming) and one of its lines by id, for views.
    QVariantMap ownCart(const QString &id) const;
    QVariantMap incomingCart(const QString &id) const;
    static QVariantMap lineOf(const QVariantMap &cart, const QString &productId);

Q_SIGNALS:
    void changed();

private:
    void setOwn(const QList<QVariantMap> &carts);
    void setIncoming(const QList<QVariantMap> &carts);
    void showMessage(const QString &text);
    QCoro::Task<void> refreshIncomingQuietly();

    BusinessHome *m_home;
    OrderApi *m_api;
    Navigation *m_navigation;

    QList<QVariantMap> m_own;
    RecordListModel *m_ownCards;
    QList<QVariantMap> m_incoming;
    RecordListModel *m_incomingCards;

    // The incoming-orders bookkeeping.
    QString m_inFlightId;
    bool m_repeatRequested = false;
    bool m_loading = false;
    QString m_incomingError;
    quint64 m_incomingGeneration = 0;

    QString m_message;
    QTimer m_messageTimer;
};

}
