#include "clip_video.h"

#include "visible_fraction.h"

#include "core/application_lifecycle.h"
#include "core/order_api.h"
#include "core/system_opener.h"

#include <QElapsedTimer>
#include <QQuickWindow>

#include <cmath>

namespace kovra {

namespace {

qint64 steadyNow()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

}

ClipVideo::ClipVideo(QQuickItem *parent)
    : QQuickItem(parent), m_factory(&makeMediaClipPlayer), m_registry(&LiveClipPlayers::shared()),
      m_opener(&SystemOpener::system())
{
    m_hintTimer.setSingleShot(true);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] {
        m_hintVisible = false;
        Q_EMIT stateChanged();
    });
    connect(&m_viewTimer, &QTimer::timeout, this, &ClipVideo::checkView);
    m_startLimit.setSingleShot(true);
    connect(&m_startLimit, &QTimer::timeout, this, &ClipVideo::failedToStart);
    setTiming(Timing{});
    setLifecycle(ApplicationLifecycle::system());
}

ClipVideo::~ClipVideo()
{
    m_registry->leave(this);
    disconnect(m_lifecycleConnection);
    if (m_player) {
        m_player->disconnect(this);
        m_player.reset();
    }
}

void ClipVideo::setRegistry(LiveClipPlayers *registry)
{
    if (!registry || registry == m_registry)
        return;
    m_registry->leave(this);
    m_registry = registry;
    if (m_player)
        m_registry->admit(this, m_onScreen);
}

void ClipVideo::setLifecycle(ApplicationLifecycle *lifecycle)
{
    disconnect(m_lifecycleConnection);
    m_lifecycle = lifecycle;
    if (lifecycle)
        m_lifecycleConnection =
            connect(lifecycle, &ApplicationLifecycle::activeChanged, this, &ClipVideo::setForeground);
}

void ClipVideo::setTiming(Timing timing)
{
    m_timing = std::move(timing);
    m_hintTimer.setInterval(m_timing.hint);
    m_viewTimer.setInterval(m_timing.viewTick);
    m_startLimit.setInterval(m_timing.startLimit);
}

qint64 ClipVideo::now() const
{
    return m_timing.now ? m_timing.now() : steadyNow();
}

void ClipVideo::setApi(OrderApi *api)
{
    if (m_api == api)
        return;
    m_api = api;
    Q_EMIT inputsChanged();
    reconcile();
}

void ClipVideo::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // Coming back to the list is a new look at the clip: it may take a
    // player again even if its last one went to another clip.
    if (active)
        m_waitingToReturn = false;
    Q_EMIT inputsChanged();
    reconcile();
}

void ClipVideo::setUrl(const QString &url)
{
    if (m_url == url)
        return;
    m_url = url;
    // Another video (the post was edited): the old player, or its failure,
    // says nothing about the new one.
    if (m_phase != Phase::Idle) {
        m_startLimit.stop();
        disposePlayer(Disposal::Now);
        m_registry->leave(this);
        m_phase = Phase::Idle;
        m_error.clear();
        updateViewTimer();
        Q_EMIT stateChanged();
    }
    Q_EMIT inputsChanged();
    reconcile();
}

void ClipVideo::setPosterUrl(const QString &url)
{
    if (m_posterUrl == url)
        return;
    m_posterUrl = url;
    Q_EMIT inputsChanged();
}

void ClipVideo::setVideoOutput(QObject *output)
{
    if (m_videoOutput == output)
        return;
    m_videoOutput = output;
    Q_EMIT inputsChanged();
}

QUrl ClipVideo::posterSource() const
{
    if (!m_api || m_posterUrl.isEmpty())
        return {};
    return QUrl(m_api->mediaUrl(m_posterUrl));
}

qreal ClipVideo::preferredHeight() const
{
    const QQuickWindow *shown = window();
    return clipHeight(width(), shown ? shown->height() : 800);
}

void ClipVideo::setVisibleFraction(double fraction)
{
    if (std::abs(fraction - m_fraction) < 1e-6)
        return;
    m_fraction = fraction;
    setOnScreen(clipOnScreen(fraction));
}

void ClipVideo::setOnScreen(bool onScreen)
{
    if (onScreen == m_onScreen)
        return;
    // Coming back into view lets a clip whose player went to another one
    // take a player again.
    if (onScreen)
        m_waitingToReturn = false;
    m_onScreen = onScreen;
    m_registry->seen(this, onScreen);
    reconcile();
}

void ClipVideo::setForeground(bool foreground)
{
    if (m_foreground == foreground)
        return;
    m_foreground = foreground;
    if (!foreground)
        resetStopwatch();
    reconcile();
}

void ClipVideo::reconcile()
{
    const ClipPlan plan = planClip({m_active, m_onScreen, m_foreground, m_pausedByUser, m_waitingToReturn});
    if (plan.create && m_phase == Phase::Idle)
        start();
    if (m_phase == Phase::Ready) {
        if (plan.play)
            m_player->play();
        else
            m_player->pause();
    }
}

void ClipVideo::start()
{
    // Without an address there is nothing to start yet; the inputs may
    // still be arriving.
    if (m_phase != Phase::Idle || !m_api || m_url.isEmpty())
        return;
    m_phase = Phase::Starting;
    m_frameShown = false;
    m_player = m_factory(QUrl(m_api->mediaUrl(m_url)), m_videoOutput);
    if (!m_player) {
        failedToStart();
        return;
    }
    ClipPlayer *player = m_player.get();
    connect(player, &ClipPlayer::ready, this, &ClipVideo::becameReady);
    connect(player, &ClipPlayer::failed, this, &ClipVideo::failedToStart);
    connect(player, &ClipPlayer::frameShown, this, [this] {
        if (m_frameShown)
            return;
        m_frameShown = true;
        Q_EMIT stateChanged();
    });
    player->setVolume(m_muted ? 0.0f : 1.0f);
    m_startLimit.start();
    Q_EMIT stateChanged();
    // Last: it may release other clips' players, which repaint on their own.
    m_registry->admit(this, m_onScreen);
}

void ClipVideo::becameReady()
{
    if (m_phase != Phase::Starting)
        return;
    m_startLimit.stop();
    m_phase = Phase::Ready;
    Q_EMIT stateChanged();
    updateViewTimer();
    reconcile();
}

void ClipVideo::failedToStart()
{
    m_startLimit.stop();
    // The player goes, and the clip keeps its failure so that it does not
    // try again: the user can open the video outside the client. The player
    // may be the sender of the failure being handled.
    disposePlayer(Disposal::Later);
    m_registry->leave(this);
    m_phase = Phase::Failed;
    m_error = kFailure;
    updateViewTimer();
    Q_EMIT stateChanged();
}

void ClipVideo::disposePlayer(Disposal disposal)
{
    if (!m_player)
        return;
    m_player->disconnect(this);
    m_player->pause();
    if (disposal == Disposal::Later)
        m_player.release()->deleteLater();
    else
        m_player.reset();
    m_frameShown = false;
}

void ClipVideo::releasePlayer()
{
    if (m_phase != Phase::Starting && m_phase != Phase::Ready)
        return;
    m_startLimit.stop();
    // Called while another clip starts, never from this player's own
    // signals: its decoder and buffers go at once.
    disposePlayer(Disposal::Now);
    m_phase = Phase::Idle;
    m_waitingToReturn = true;
    updateViewTimer();
    Q_EMIT stateChanged();
}

void ClipVideo::updateViewTimer()
{
    // The rule can hold only while there is a player; without one the
    // stopwatch stays at zero and nothing needs to tick.
    if (m_phase == Phase::Ready && !m_viewReported) {
        if (!m_viewTimer.isActive())
            m_viewTimer.start();
    } else {
        m_viewTimer.stop();
        resetStopwatch();
    }
}

void ClipVideo::checkView()
{
    const bool steady = m_active && m_foreground && m_onScreen && m_phase == Phase::Ready && m_player
        && m_player->isPlaying() && !m_player->isBuffering() && !m_viewReported;
    if (!steady) {
        resetStopwatch();
        return;
    }
    const qint64 at = now();
    if (!m_stopwatchRunning) {
        m_stopwatchRunning = true;
        m_stopwatchStart = at;
    }
    if (at - m_stopwatchStart < m_timing.viewAfter.count())
        return;
    m_viewReported = true;
    updateViewTimer();
    Q_EMIT viewQualified();
}

void ClipVideo::toggle()
{
    if (m_phase == Phase::Starting || m_phase == Phase::Failed)
        return;
    // A tap is a look at the clip, however much of it shows.
    if (!m_onScreen) {
        m_onScreen = true;
        m_registry->seen(this, true);
    }
    m_waitingToReturn = false;
    if (m_phase == Phase::Idle) {
        m_pausedByUser = false;
        Q_EMIT stateChanged();
        start();
        return;
    }
    m_pausedByUser = m_player->isPlaying();
    reconcile();
    m_hintVisible = true;
    m_hintTimer.start();
    Q_EMIT stateChanged();
}

void ClipVideo::toggleMute()
{
    if (m_phase != Phase::Ready)
        return;
    m_muted = !m_muted;
    m_player->setVolume(m_muted ? 0.0f : 1.0f);
    Q_EMIT stateChanged();
}

void ClipVideo::openExternally()
{
    if (m_api && !m_url.isEmpty())
        m_opener->openAddress(QUrl(m_api->mediaUrl(m_url)));
}

void ClipVideo::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemSceneChange)
        watchWindow(data.window);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        setVisibleFraction(visibleFraction(this));
    QQuickItem::itemChange(change, data);
}

void ClipVideo::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    if (now.width() != before.width())
        Q_EMIT preferredHeightChanged();
}

void ClipVideo::watchWindow(QQuickWindow *window)
{
    disconnect(m_frameConnection);
    disconnect(m_windowHeightConnection);
    if (!window)
        return;
    // Scrolling moves the clip without touching its own geometry; every
    // frame of the window is when what is visible may have changed.
    m_frameConnection = connect(window, &QQuickWindow::afterAnimating, this,
                                [this] { setVisibleFraction(visibleFraction(this)); });
    m_windowHeightConnection =
        connect(window, &QWindow::heightChanged, this, &ClipVideo::preferredHeightChanged);
    Q_EMIT preferredHeightChanged();
}

}
