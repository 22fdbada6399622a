#include "live_clip_players.h"

namespace kovra {

LiveClipPlayers &LiveClipPlayers::shared()
{
    static LiveClipPlayers registry;
    return registry;
}

bool LiveClipPlayers::holds(const Holder *holder) const
{
    for (const Entry &entry : m_entries) {
        if (entry.holder == holder)
            return true;
    }
    return false;
}

void LiveClipPlayers::admit(Holder *holder, bool onScreen)
{
    leave(holder);
    ++m_made;
    m_entries.append(Entry{holder, onScreen, ++m_clock});
    while (m_entries.size() > qMax(1, m_limit)) {
        // The clip least recently on screen: one that has left the screen
        // before one that is still there, and among them the earliest.
        qsizetype victim = -1;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            const Entry &entry = m_entries[i];
            if (entry.holder == holder)
                continue;
            if (victim < 0)
                victim = i;
            const Entry &best = m_entries[victim];
            if ((!entry.onScreen && best.onScreen)
                || (entry.onScreen == best.onScreen && entry.stamp < best.stamp))
                victim = i;
        }
        Holder *released = m_entries.takeAt(victim).holder;
        // Taken out first: releasing calls back into leave().
        released->releasePlayer();
    }
}

void LiveClipPlayers::leave(Holder *holder)
{
    m_entries.removeIf([holder](const Entry &entry) { return entry.holder == holder; });
}

void LiveClipPlayers::seen(Holder *holder, bool onScreen)
{
    for (Entry &entry : m_entries) {
        if (entry.holder == holder && entry.onScreen != onScreen) {
            entry.onScreen = onScreen;
            entry.stamp = ++m_clock;
        }
    }
}

}
