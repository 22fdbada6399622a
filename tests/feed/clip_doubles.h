/*
 * Test doubles for the clip code: a player whose readiness, failure, frames and buffering the test
 * triggers by hand, a factory that records each player it builds, a lifecycle that emits
 * foreground changes on demand, and an opener that records instead of opening. The factory keeps
 * only guarded pointers, so a player its clip has deleted shows up as a null entry in `made`,
 * while the list's size still counts every player made.
 */
#pragma once

#include "feed/clip_player.h"

#include "core/application_lifecycle.h"
#include "core/system_opener.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace kovra::test {

// A player the test drives: it becomes ready, fails or buffers when told,
// and plays and pauses as the clip asks.
class FakeClipPlayer : public ClipPlayer
{
    Q_OBJECT

public:
    explicit FakeClipPlayer(QUrl source) : source(std::move(source)) {}

    void play() override { setPlaying(true); }
    void pause() override { setPlaying(false); }
    bool isPlaying() const override { return playing; }
    bool isBuffering() const override { return buffering; }
    void setVolume(float value) override { volume = value; }

    void becomeReady() { Q_EMIT ready(); }
    void fail() { Q_EMIT failed(); }
    void showFrame() { Q_EMIT frameShown(); }
    void setBuffering(bool value)
    {
        buffering = value;
        Q_EMIT bufferingChanged();
    }

    QUrl source;
    bool playing = false;
    bool buffering = false;
    // -1 marks a volume never set, so a test can tell "never set" apart from a volume set to zero.
    float volume = -1;

private:
    // Emits playingChanged only on a real change, so a repeated play() or pause() stays silent.
    void setPlaying(bool value)
    {
        if (playing == value)
            return;
        playing = value;
        Q_EMIT playingChanged();
    }
};

// Makes fake players and keeps track of them (they are owned by the clips).
struct FakePlayerFactory
{
    QList<QPointer<FakeClipPlayer>> made;

    ClipPlayerFactory factory()
    {
        // The lambda captures this, so the FakePlayerFactory must outlive every clip that still
        // builds players with it.
        return [this](const QUrl &source, QObject *) -> std::unique_ptr<ClipPlayer> {
            auto player = std::make_unique<FakeClipPlayer>(source);
            made.append(player.get());
            return player;
        };
    }

    FakeClipPlayer *last() const { return made.isEmpty() ? nullptr : made.last().data(); }
};

class FakeLifecycle : public ApplicationLifecycle
{
public:
    void enter(bool active) { Q_EMIT activeChanged(active); }
};

class RecordingOpener : public SystemOpener
{
public:
    bool openFile(const QString &path) override
    {
        files.append(path);
        return true;
    }
    bool openAddress(const QUrl &address) override
    {
        addresses.append(address);
        return true;
    }

    QStringList files;
    QList<QUrl> addresses;
};

}
