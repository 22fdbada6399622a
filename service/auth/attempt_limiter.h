#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace kovra::service {

// Counts attempts per key (an account name) in a sliding window. An attempt is
// counted when it starts, not when it fails, so that many parallel guesses are
// stopped as well as many sequential ones; a success forgets the key. The
// table holds at most kMaxKeys keys: when it is full, the key whose newest
// attempt is oldest makes room. (Callers cut keys to a bounded length.)
class AttemptLimiter
{
public:
    static constexpr qsizetype kMaxKeys = 16384;

    AttemptLimiter(int maxAttempts, qint64 windowMs) : m_maxAttempts(maxAttempts), m_windowMs(windowMs) {}

    // Records an attempt and returns true, or returns false when the key has
    // used up its attempts in the window.
    bool tryAttempt(const QString &key, qint64 nowMs);
    void forget(const QString &key);
    qsizetype keyCount() const { return m_attempts.size(); }

private:
    void pruneAll(qint64 nowMs);
    void evictOldest();

    int m_maxAttempts;
    qint64 m_windowMs;
    QHash<QString, QList<qint64>> m_attempts;
};

} // namespace kovra::service
