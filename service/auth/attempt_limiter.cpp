/*
 * Keeps, for each key, the times of its attempts still inside the window. Old times are pruned
 * from a key when it is tried, and the whole table is swept only when it has grown.
 */
#include "auth/attempt_limiter.h"

namespace kovra::service {

namespace {
// Above this many keys, stale ones are swept so the table cannot grow without end.
constexpr qsizetype kSweepAboveKeys = 4096;
} // namespace

bool AttemptLimiter::tryAttempt(const QString &key, qint64 nowMs)
{
    // The sweep runs only when a new key would join a table of more than 4096 keys; attempts on a
    // key already present never start it.
    if (m_attempts.size() > kSweepAboveKeys && !m_attempts.contains(key)) {
        pruneAll(nowMs);
        if (m_attempts.size() >= kMaxKeys)
            evictOldest();
    }
    QList<qint64> &times = m_attempts[key];
    // An attempt exactly windowMs old no longer counts: with a 600000 ms window, one made at 0 has
    // dropped out at 600000.
    times.removeIf([&](qint64 at) { return at <= nowMs - m_windowMs; });
    if (times.size() >= m_maxAttempts)
        return false;
    times.append(nowMs);
    return true;
}

void AttemptLimiter::forget(const QString &key)
{
    m_attempts.remove(key);
}

void AttemptLimiter::evictOldest()
{
    auto oldest = m_attempts.end();
    for (auto it = m_attempts.begin(); it != m_attempts.end(); ++it) {
        // Times are appended in order, so last() is each key's newest attempt; the scan is linear
        // over all keys.
        if (oldest == m_attempts.end() || it->last() < oldest->last())
            oldest = it;
    }
    if (oldest != m_attempts.end())
        m_attempts.erase(oldest);
}

void AttemptLimiter::pruneAll(qint64 nowMs)
{
    for (auto it = m_attempts.begin(); it != m_attempts.end();) {
        it->removeIf([&](qint64 at) { return at <= nowMs - m_windowMs; });
        it = it->isEmpty() ? m_attempts.erase(it) : std::next(it);
    }
}

} // namespace kovra::service
