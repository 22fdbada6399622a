#include "auto_refresh.h"

#include "application_lifecycle.h"
#include "coroutine_lifetime.h"
#include "navigation.h"
#include "order_api_exception.h"

namespace kovra {

AutoRefresh::AutoRefresh(QObject *screen, Refresh refreshVisibleData, Enabled autoRefreshEnabled)
    : AutoRefresh(screen, std::move(refreshVisibleData), std::move(autoRefreshEnabled), Options{})
{
}

AutoRefresh::AutoRefresh(QObject *screen, Refresh refreshVisibleData, Enabled autoRefreshEnabled, Options options)
    : QObject(screen), m_screen(screen), m_refresh(std::move(refreshVisibleData)),
      m_enabled(std::move(autoRefreshEnabled)), m_options(options)
{
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    if (!m_options.lifecycle)
        m_options.lifecycle = ApplicationLifecycle::system();
    m_timer.setInterval(m_options.period);
    connect(&m_timer, &QTimer::timeout, this, [this] { refreshAutomatically(); });
}

void AutoRefresh::start()
{
    // Foreground until told otherwise: at start the window may not be
    // activated yet, and the first refresh must not wait for that.
    m_foreground = true;
    connect(m_options.lifecycle, &ApplicationLifecycle::activeChanged, this, &AutoRefresh::lifecycle,
            Qt::UniqueConnection);
    m_timer.start();
}

void AutoRefresh::stop()
{
    m_timer.stop();
    disconnect(m_options.lifecycle, nullptr, this, nullptr);
}

void AutoRefresh::lifecycle(bool active)
{
    m_foreground = active;
    if (active)
        refreshAutomatically();
}

QCoro::Task<void> AutoRefresh::refreshAutomatically()
{
    if (!m_screen || !m_foreground || m_sessionLost || m_refreshing || (m_enabled && !m_enabled()))
        co_return;
    if (m_options.navigation->isCovered(m_screen))
        co_return;

    // This object is a child of the screen: both go together.
    const QPointer<AutoRefresh> self(this);
    m_refreshing = true;
    bool lost = false;
    try {
        // A copy: the refresh may outlive this object and its screen.
        auto refreshed = whileAlive<void>(this, Refresh(m_refresh));
        co_await refreshed;
    } catch (const SessionExpiredException &) {
        lost = true;
    } catch (...) {
        // Quiet: the screen keeps what it shows; the next tick tries again.
    }
    if (!self)
        co_return;
    if (lost)
        m_sessionLost = true;
    m_refreshing = false;
}

}
