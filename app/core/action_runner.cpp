#include "action_runner.h"

#include "coroutine_lifetime.h"

namespace kovra {

namespace {

// Clears busy when the action ends, however it ends, if the screen still exists.
class BusyScope
{
public:
    BusyScope(ActionHost &host, const ScreenGuard &guard) : m_host(host), m_guard(guard) { m_host.setBusy(true); }
    ~BusyScope()
    {
        if (m_guard.alive())
            m_host.setBusy(false);
    }

private:
    ActionHost &m_host;
    const ScreenGuard &m_guard;
};

}

QCoro::Task<bool> runAction(QObject *screen, ActionHost &host, std::function<QCoro::Task<void>()> action,
                            QString fallback)
{
    if (host.isBusy())
        co_return false;
    const LiveFrames frame;
    const ScreenGuard guard(screen);
    BusyScope busy(host, guard);
    host.setError(QString());
    QString failure;
    try {
        // Released the moment the screen goes away; the action's own call
        // still ends by itself and finds its guard dead.
        auto awaited = whileAlive<void>(screen, std::move(action));
        co_await awaited;
        co_return true;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = fallback;
    }
    if (guard.alive())
        host.setError(failure);
    co_return false;
}

}
