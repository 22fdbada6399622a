/*
 * Keeps update checks running for the client and works out whether the banner shows. start() fills
 * any unset Options with the shared service, navigation and lifecycle. It then asks for a check
 * once the service's initialize() completes, on every timer tick, and on every return to the
 * foreground; timer checks run only while the window counts as in front. Changes from the service
 * and from the navigation stack are both forwarded as changed(), which re-evaluates bannerShown
 * and bannerText.
 */
#include "update_gate.h"

#include "update_page.h"
#include "update_service.h"

#include "core/application_lifecycle.h"
#include "core/navigation.h"
#include "core/screen_guard.h"

namespace kovra {

UpdateGate::UpdateGate(QObject *parent) : UpdateGate(Options{}, parent) {}

UpdateGate::UpdateGate(Options options, QObject *parent) : QObject(parent), m_options(options)
{
    m_timer.setInterval(m_options.period);
    connect(&m_timer, &QTimer::timeout, this, &UpdateGate::checkIfForeground);
}

UpdateGate::~UpdateGate() = default;

void UpdateGate::start()
{
    // start() must run only once: QML calls it from componentComplete, and a second run would
    // double every connection.
    if (m_started)
        return;
    m_started = true;
    if (!m_options.service)
        m_options.service = UpdateService::shared();
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    if (!m_options.lifecycle)
        m_options.lifecycle = ApplicationLifecycle::system();

    // Foreground until told otherwise: the window is not activated yet when
    // the gate starts, and the first check must not wait for that.
    m_foreground = true;
    // Activation updates the foreground flag and also asks for a check at once, without waiting
    // for the next tick.
    connect(m_options.lifecycle, &ApplicationLifecycle::activeChanged, this, [this](bool active) {
        m_foreground = active;
        if (active)
            m_options.service->check();
    });
    connect(m_options.service, &UpdateService::changed, this, &UpdateGate::changed);
    connect(m_options.navigation, &Navigation::stackChanged, this, &UpdateGate::changed);

    // The coroutine awaits initialize() and then runs the first check, but only if guard.alive()
    // still holds; this covers a gate destroyed while it waited.
    [](UpdateGate *gate) -> QCoro::Task<void> {
        const ScreenGuard guard(gate);
        UpdateService *service = gate->m_options.service;
        co_await service->initialize();
        if (guard.alive())
            gate->checkIfForeground();
    }(this);
    // The timer starts immediately, so a tick can arrive before initialize() has read the package;
    // check() returns early while the installed version is empty.
    m_timer.start();
}

void UpdateGate::checkIfForeground()
{
    // check() applies the enabled switch and the throttle itself, so calling it on every tick adds
    // no extra fetches.
    if (m_foreground)
        m_options.service->check();
}

bool UpdateGate::bannerShown() const
{
    const UpdateService *service = m_options.service;
    // A null service or navigation hides the banner. isCovered(this) asks whether anything is
    // stacked above the screen holding the gate.
    return service && service->enabled() && service->available() && !service->latestDismissed()
        && m_options.navigation && !m_options.navigation->isCovered(this);
}

QString UpdateGate::bannerText() const
{
    // The text is built from whatever latestVersion() holds now; bannerShown decides whether it is
    // displayed.
    return m_options.service ? QStringLiteral("Доступна Kovra ") + m_options.service->latestVersion() : QString();
}

void UpdateGate::openDetails()
{
    if (!m_options.service)
        return;
    UpdatePage::present(m_options.navigation, m_options.service, this);
}

void UpdateGate::dismiss()
{
    if (m_options.service)
        m_options.service->dismiss();
}

}
