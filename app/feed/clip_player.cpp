/*
 * Wraps QMediaPlayer as a ClipPlayer. The constructor silences audio, loops the clip, sends frames
 * to the given output and starts loading the source. Media status and error signals are folded
 * into the once-only ready and failed signals and a buffering flag, while playback state changes
 * are relayed as playingChanged. frameShown is raised by the first valid frame seen on the
 * player's video sink.
 */
#include "clip_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

namespace kovra {

namespace {

class MediaClipPlayer : public ClipPlayer
{
public:
    MediaClipPlayer(const QUrl &source, QObject *videoOutput)
    {
        m_player.setAudioOutput(&m_audio);
        // Volume 0 keeps a new clip silent until setVolume is called.
        m_audio.setVolume(0);
        m_player.setLoops(QMediaPlayer::Infinite);
        if (videoOutput)
            m_player.setVideoOutput(videoOutput);
        // With no output given the sink may be null, and then frameShown is never emitted.
        if (QVideoSink *sink = m_player.videoSink()) {
            m_frames = connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
                if (!frame.isValid())
                    return;
                // Only the first picture matters here; later ones go straight
                // to the output without passing through this object.
                disconnect(m_frames);
                Q_EMIT frameShown();
            });
        }
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &MediaClipPlayer::statusChanged);
        connect(&m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError)
                fail();
        });
        connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &ClipPlayer::playingChanged);
        m_player.setSource(source);
    }

    void play() override
    {
        // After a failure play() does nothing, and a playing clip is not started again.
        if (!m_failed && !isPlaying())
            m_player.play();
    }
    void pause() override
    {
        if (m_player.playbackState() == QMediaPlayer::PlayingState)
            m_player.pause();
    }
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    bool isBuffering() const override { return m_buffering; }
    void setVolume(float volume) override { m_audio.setVolume(volume); }

private:
    void statusChanged(QMediaPlayer::MediaStatus status)
    {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
        // End of media also counts as loaded, so a clip can become ready through any of these
        // three states.
        case QMediaPlayer::EndOfMedia:
            setBuffering(false);
            becomeReady();
            break;
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::StalledMedia:
            // Waiting for data counts only once the clip has started; the
            // first load is the start's own progress.
            setBuffering(m_ready);
            break;
        case QMediaPlayer::InvalidMedia:
            // Invalid media fails the same way as a player error.
            fail();
            break;
        default:
            break;
        }
    }

    void becomeReady()
    {
        // Together these make ready come at most once and never after a failure; failed can still
        // follow ready.
        if (m_ready || m_failed)
            return;
        m_ready = true;
        Q_EMIT ready();
    }

    void fail()
    {
        if (m_failed)
            return;
        m_failed = true;
        Q_EMIT failed();
    }

    void setBuffering(bool buffering)
    {
        // bufferingChanged is emitted only on a real change.
        if (m_buffering == buffering)
            return;
        m_buffering = buffering;
        Q_EMIT bufferingChanged();
    }

    // The output outlives the player that writes to it.
    QAudioOutput m_audio;
    // Members are destroyed in reverse order, so the player goes before the audio output it uses.
    QMediaPlayer m_player;
    QMetaObject::Connection m_frames;
    bool m_ready = false;
    bool m_failed = false;
    bool m_buffering = false;
};

}

std::unique_ptr<ClipPlayer> makeMediaClipPlayer(const QUrl &source, QObject *videoOutput)
{
    // The caller owns the player; it gets no QObject parent here.
    return std::make_unique<MediaClipPlayer>(source, videoOutput);
}

}
