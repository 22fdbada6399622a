#pragma once

#include "position_source.h"

#include "core/order_api.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kovra {

// The courier's working-mode switch and GPS reporter. While working mode is
// on (a working session `stream` from the service) it posts positions: the
// first fix at once, then at most every 4 s while faster than 0.7 m/s and
// every 20 s otherwise (unknown speed counts as slow), counted from the last
// attempt, so a failing service is not hammered; never more than one post in
// flight; fixes 46 s old or older, or more than 10 s ahead of this clock, are
// not sent.
class CourierLocation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the performers page")
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)

public:
    using Clock = std::function<qint64()>; // ms since the Unix epoch

    static constexpr double kFastSpeed = 0.7;
    static constexpr qint64 kFastIntervalS = 4;
    static constexpr qint64 kSlowIntervalS = 20;
    static constexpr qint64 kMaxAgeS = 45;
    static constexpr qint64 kMaxAheadMs = 10'000;

    struct Options
    {
        PositionSourceFactory source; // PositionSource::createDefault when empty
        Clock clock;                  // the system clock when empty
    };

    CourierLocation(OrderApi *api, Options options, QObject *parent = nullptr);
    ~CourierLocation() override;

    QString status() const { return m_status; }
    bool working() const { return m_stream.has_value(); }
    const std::optional<QString> &stream() const { return m_stream; }
    qint64 sequence() const { return m_sequence; }
    bool sending() const { return m_sending; }
    bool subscribed() const { return m_subscribed; }
    PositionSource *source() const { return m_source.get(); }

    // Switches working mode on; throws OrderApiException with the message to
    // show (location off, no permission, or the service's refusal).
    QCoro::Task<void> start(QVariantMap profile);
    // Switches working mode off here and, when the service still has this
    // session, there; failures there are ignored.
    QCoro::Task<void> stop();
    void setActiveJob(bool active);
    // Ends everything; no notifications afterwards.
    void dispose();

    // One fix from the source (public for the tests' fake source as well).
    void positionStep(const PositionFix &fix);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> post(PositionFix fix, QString stream, quint64 generation, qint64 seq);
    void subscribe();
    void cancelSubscription();
    void setStatus(const QString &status);
    void notify();
    qint64 now() const;

    QPointer<OrderApi> m_api;
    Options m_options;
    std::unique_ptr<PositionSource> m_source;
    std::optional<QString> m_stream;
    bool m_subscribed = false;
    qint64 m_sequence = 0;
    quint64 m_generation = 0;
    bool m_sending = false;
    bool m_disposed = false;
    bool m_background = false;
    std::optional<qint64> m_lastAttemptAt;
    QString m_status;
};

}
