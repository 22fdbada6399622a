#pragma once

#include <QList>

namespace kovra {

// Keeps at most a few clip players alive across every list of posts, so that
// a long feed does not hold a decoder for each clip it has shown. When a clip
// starts a player beyond the limit, the player of the clip least recently on
// screen is released; that clip shows its poster again until it comes back.
class LiveClipPlayers
{
public:
    // What the registry asks of a clip that holds a player.
    class Holder
    {
    public:
        virtual ~Holder() = default;
        // Dispose the player now; the clip may start another one later.
        virtual void releasePlayer() = 0;
    };

    static constexpr int kDefaultLimit = 3;

    explicit LiveClipPlayers(int limit = kDefaultLimit) : m_limit(limit) {}

    // The registry of the whole client.
    static LiveClipPlayers &shared();

    // `holder` has just made a player; others are released to stay in the limit.
    void admit(Holder *holder, bool onScreen);
    // `holder` disposed its player (or went away).
    void leave(Holder *holder);
    // The holder came on screen or left it.
    void seen(Holder *holder, bool onScreen);

    int live() const { return int(m_entries.size()); }
    // Players made since the start.
    quint64 made() const { return m_made; }
    int limit() const { return m_limit; }
    bool holds(const Holder *holder) const;

private:
    struct Entry
    {
        Holder *holder;
        bool onScreen;
        quint64 stamp; // when it last came on screen or left it
    };

    int m_limit;
    quint64 m_clock = 0;
    quint64 m_made = 0;
    QList<Entry> m_entries;
};

}
