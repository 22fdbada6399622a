#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace kovra::service {

// Counts attempts per key (an account name) in a sliding window. An attempt is
// counted when it starts, not when it fails, so that many parallel guesses are
// stopped as well as many sequential ones; a success forgets the key.
class AttemptLimiter
{
public:
    AttemptLimiter(int maxAttempts, qint64 windowMs) : m_maxAttempts(maxAttempts), m_windowMs(windowMs) {}

    // Records an attempt and returns true, or returns false when the key has
    // used up its attempts in the window.
    bool tryAttempt(const QString &key, qint64 nowMs);
    void forget(const QString &key);

private:
    void pruneAll(qint64 nowMs);

    int m_maxAttempts;
    qint64 m_windowMs;
    QHash<QString, QList<qint64>> m_attempts;
};

} // namespace kovra::service
