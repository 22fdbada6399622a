#pragma once

#include "clip_player.h"
#include "clip_policy.h"
#include "live_clip_players.h"

#include "core/order_api.h"

#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace kovra {

class ApplicationLifecycle;
class SystemOpener;

// The video of a video post inside its card. The player is made only when
// the clip first comes into view (or is tapped); it plays muted and looping
// while the card is active, the clip is on screen and the application is in
// the foreground, and pauses otherwise. The user can pause, resume and turn
// the sound on. Two seconds of steady playback report one view. The item
// covers the clip and watches how much of itself is visible.
class ClipVideo : public QQuickItem, private LiveClipPlayers::Holder
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovra::OrderApi *api READ api WRITE setApi NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString posterUrl READ posterUrl WRITE setPosterUrl NOTIFY inputsChanged)
    Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY inputsChanged)
    Q_PROPERTY(QUrl posterSource READ posterSource NOTIFY inputsChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY stateChanged)
    Q_PROPERTY(bool initialised READ initialised NOTIFY stateChanged)
    Q_PROPERTY(bool showsVideo READ showsVideo NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool pausedByUser READ pausedByUser NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY stateChanged)
    Q_PROPERTY(bool hintVisible READ hintVisible NOTIFY stateChanged)
    Q_PROPERTY(qreal preferredHeight READ preferredHeight NOTIFY preferredHeightChanged)

public:
    static inline const QString kFailure = QStringLiteral("Видео не удалось воспроизвести в этом приложении.");

    enum class Phase { Idle, Starting, Ready, Failed };

    struct Timing
    {
        std::chrono::milliseconds viewTick{200};    // how often the view rule runs
        std::chrono::milliseconds viewAfter{2000};  // steady playback that makes a view
        std::chrono::milliseconds hint{700};        // the pause icon after a tap
        std::chrono::milliseconds startLimit{30000}; // a player that never gets ready has failed
        std::function<qint64()> now;                // milliseconds, monotonic; a steady clock when empty
    };

    explicit ClipVideo(QQuickItem *parent = nullptr);
    ~ClipVideo() override;

    // Platform pieces; tests give doubles before the clip is shown.
    void setPlayerFactory(ClipPlayerFactory factory) { m_factory = std::move(factory); }
    void setRegistry(LiveClipPlayers *registry);
    void setLifecycle(ApplicationLifecycle *lifecycle);
    void setOpener(SystemOpener *opener) { m_opener = opener; }
    void setTiming(Timing timing);

    OrderApi *api() const { return m_api; }
    void setApi(OrderApi *api);
    bool active() const { return m_active; }
    void setActive(bool active);
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QString posterUrl() const { return m_posterUrl; }
    void setPosterUrl(const QString &url);
    QObject *videoOutput() const { return m_videoOutput; }
    void setVideoOutput(QObject *output);
    QUrl posterSource() const;

    Phase phase() const { return m_phase; }
    bool starting() const { return m_phase == Phase::Starting; }
    bool initialised() const { return m_phase == Phase::Ready; }
    bool showsVideo() const { return m_phase == Phase::Ready && m_frameShown; }
    QString error() const { return m_error; }
    bool pausedByUser() const { return m_pausedByUser; }
    bool muted() const { return m_muted; }
    bool hintVisible() const { return m_hintVisible; }
    bool onScreen() const { return m_onScreen; }
    bool foreground() const { return m_foreground; }
    bool viewReported() const { return m_viewReported; }
    ClipPlayer *player() const { return m_player.get(); }
    qreal preferredHeight() const;

    // How much of the clip is visible; the item feeds it from every frame of
    // its window, tests directly.
    void setVisibleFraction(double fraction);
    // The view rule; the clip runs it every `viewTick` while it has a player.
    void checkView();

    // The tap on the clip: start, pause or resume.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void toggleMute();
    // Hands the video's address to the system, for a clip that cannot play here.
    Q_INVOKABLE void openExternally();

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();
    void preferredHeightChanged();
    // Two seconds of steady playback; once per clip.
    void viewQualified();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;

private:
    void releasePlayer() override;
    void reconcile();
    void start();
    void becameReady();
    void failedToStart();
    enum class Disposal { Now, Later };
    void disposePlayer(Disposal disposal);
    void setForeground(bool foreground);
    void setOnScreen(bool onScreen);
    void updateViewTimer();
    void resetStopwatch() { m_stopwatchRunning = false; }
    qint64 now() const;
    void watchWindow(QQuickWindow *window);

    QPointer<OrderApi> m_api;
    bool m_active = false;
    QString m_url;
    QString m_posterUrl;
    QPointer<QObject> m_videoOutput;

    ClipPlayerFactory m_factory;
    LiveClipPlayers *m_registry;
    QPointer<ApplicationLifecycle> m_lifecycle;
    QMetaObject::Connection m_lifecycleConnection;
    SystemOpener *m_opener;
    Timing m_timing;

    std::unique_ptr<ClipPlayer> m_player;
    Phase m_phase = Phase::Idle;
    bool m_frameShown = false;
    QString m_error;
    double m_fraction = 0;
    bool m_onScreen = false;
    bool m_foreground = true;
    bool m_pausedByUser = false;
    bool m_waitingToReturn = false;
    bool m_muted = true;
    bool m_hintVisible = false;
    bool m_viewReported = false;
    bool m_stopwatchRunning = false;
    qint64 m_stopwatchStart = 0;

    QTimer m_hintTimer;
    QTimer m_viewTimer;
    QTimer m_startLimit;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_windowHeightConnection;
};

}
