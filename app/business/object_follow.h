#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace kovra {

class OrderApi;

// The follow toggle on an object card: "Вы подписаны" or "Подписаться" with
// the follower count, one request at a time. It keeps its own copy of the
// object record (`id`, `following`, `follower_count`) and writes into it
// what the service confirmed and what the social state reports, so a follow
// made in a post card shows on the card and the reverse.
class ObjectFollow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovra::OrderApi *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QVariantMap object READ object WRITE setObject NOTIFY changed)
    Q_PROPERTY(bool following READ following NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // The follower count as shown; empty while the service has not sent one.
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    // The tooltip and accessible name: the label, and ": " with the count.
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // A failure, shown for a few seconds.
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit ObjectFollow(QObject *parent = nullptr);
    ObjectFollow(OrderApi *api, const QVariantMap &object, QObject *parent = nullptr);

    OrderApi *api() const { return m_api; }
    void setApi(OrderApi *api);
    const QVariantMap &object() const { return m_object; }
    void setObject(const QVariantMap &object);

    bool following() const;
    QString label() const;
    QString countText() const;
    QString toolTip() const;
    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    void setMessageTime(std::chrono::milliseconds time) { m_messageTimer.setInterval(time); }

    Q_INVOKABLE void toggle() { runToggle(); }
    QCoro::Task<void> runToggle();

    // The social-state listener.
    void socialChanged();

Q_SIGNALS:
    void apiChanged();
    void changed();

private:
    QString objectId() const;
    void showMessage(const QString &text);

    QPointer<OrderApi> m_api;
    QVariantMap m_object;
    bool m_busy = false;
    QString m_message;
    QTimer m_messageTimer;
};

}
