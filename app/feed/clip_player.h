#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace kovra {

// The network video player behind a clip. The real one decodes with Qt
// Multimedia; tests drive a double through the same signals. A player loops
// its clip and starts paused; `ready` or `failed` comes once.
class ClipPlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    // Waiting for data in the middle of playback (not the first load).
    virtual bool isBuffering() const = 0;
    // 0 is silent, 1 full volume.
    virtual void setVolume(float volume) = 0;

Q_SIGNALS:
    // The clip can play: its first data arrived and the decoder knows it.
    void ready();
    // It cannot be played, before or after `ready`.
    void failed();
    void playingChanged();
    void bufferingChanged();
    // The first picture has reached the video output.
    void frameShown();
};

// Makes a player for a clip's address; frames go to `videoOutput` (a
// VideoOutput item of the view, or null when nothing shows them).
using ClipPlayerFactory = std::function<std::unique_ptr<ClipPlayer>(const QUrl &source, QObject *videoOutput)>;

// Qt Multimedia's player with its own audio output.
std::unique_ptr<ClipPlayer> makeMediaClipPlayer(const QUrl &source, QObject *videoOutput);

}
