/*
 * Counts uploads per account over a sliding window. Each successful take appends the clock's
 * current time. Times older than the window are dropped from the front before the count is
 * compared with the limit. Once more than kSweepAbove accounts are held, accounts whose newest
 * time has aged out are erased first.
 */
#include "import/upload_allowance.h"

namespace kovra::service::import {

namespace {

// Accounts are few, but the table is swept now and then all the same.
constexpr qsizetype kSweepAbove = 1024;

} // namespace

UploadAllowance::UploadAllowance(Clock clock, int limit, qint64 windowMs)
    : m_clock(std::move(clock)), m_limit(limit), m_windowMs(windowMs)
{
}

bool UploadAllowance::take(const QString &accountId)
{
    const qint64 now = m_clock();
    if (m_taken.size() > kSweepAbove) {
        for (auto it = m_taken.begin(); it != m_taken.end();) {
            if (it->isEmpty() || it->last() <= now - m_windowMs)
                it = m_taken.erase(it);
            else
                ++it;
        }
    }
    QList<qint64> &times = m_taken[accountId];
    // A time exactly windowMs old already counts as outside. With a one-hour window, an upload at
    // 10:00 frees its slot at 11:00.
    while (!times.isEmpty() && times.first() <= now - m_windowMs)
        times.removeFirst();
    if (times.size() >= m_limit)
        return false;
    times.append(now);
    return true;
}

} // namespace kovra::service::import
