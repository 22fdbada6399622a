#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kovra {

class ApplicationLifecycle;
class Navigation;

// Polling for screens whose data others change: a periodic tick that
// refreshes quietly, only while the application is in the foreground, only
// when the screen is the topmost, never two at once (ticks that meet a
// running refresh are dropped), and never again after the session was lost.
class AutoRefresh : public QObject
{
    Q_OBJECT

public:
    using Refresh = std::function<QCoro::Task<void>()>;
    using Enabled = std::function<bool()>;

    struct Options
    {
        std::chrono::milliseconds period{6000};
        Navigation *navigation = nullptr;          // the window's stack when null
        ApplicationLifecycle *lifecycle = nullptr; // the system's when null
    };

    // `screen` is the including screen's state: refreshing stops when it goes.
    AutoRefresh(QObject *screen, Refresh refreshVisibleData, Enabled autoRefreshEnabled = {});
    AutoRefresh(QObject *screen, Refresh refreshVisibleData, Enabled autoRefreshEnabled, Options options);

    void start();
    void stop();

    bool refreshing() const { return m_refreshing; }
    bool foreground() const { return m_foreground; }
    bool sessionLost() const { return m_sessionLost; }

    // One guarded refresh; the timer and the return to the foreground call it.
    QCoro::Task<void> refreshAutomatically();

private:
    void lifecycle(bool active);

    QPointer<QObject> m_screen;
    Refresh m_refresh;
    Enabled m_enabled;
    Options m_options;
    QTimer m_timer;
    bool m_refreshing = false;
    bool m_foreground = true;
    bool m_sessionLost = false;
};

}
