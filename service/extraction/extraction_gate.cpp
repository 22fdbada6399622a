/*
 * Admits extractions with a rolling window per account and one running flag for the whole service,
 * keeping each account's admission times in a hash. tryStart trims the caller's old times, checks
 * the limit and then the flag. Only on admission does it record the time and set the flag; finish
 * clears the flag.
 */
#include "extraction/extraction_gate.h"

namespace kovra::service {

namespace {

// Accounts are few, but the table is swept now and then all the same.
constexpr qsizetype kSweepAbove = 1024;

} // namespace

ExtractionGate::ExtractionGate(Clock clock, int hourlyLimit, qint64 windowMs)
    : m_clock(std::move(clock)), m_hourlyLimit(hourlyLimit), m_windowMs(windowMs)
{
}

ExtractionGate::Answer ExtractionGate::tryStart(const QString &accountId)
{
    const qint64 now = m_clock();
    // Sweeps only when more than 1024 accounts are kept, so the usual call costs one hash lookup.
    if (m_started.size() > kSweepAbove)
        forgetOld(now);
    // operator[] adds an empty list for a new account even when it is then refused; forgetOld
    // later removes such entries.
    QList<qint64> &times = m_started[accountId];
    // A time exactly one window old is dropped: with a one-hour window, a start at 0 no longer
    // counts at now = 3 600 000.
    while (!times.isEmpty() && times.first() <= now - m_windowMs)
        times.removeFirst();
    if (times.size() >= m_hourlyLimit)
        return Answer::HourlyLimit;
    if (m_running)
        return Answer::Busy;
    m_running = true;
    m_started[accountId].append(now);
    return Answer::Admitted;
}

void ExtractionGate::finish()
{
    m_running = false;
}

void ExtractionGate::forgetOld(qint64 now)
{
    for (auto it = m_started.begin(); it != m_started.end();) {
        // An account goes when its list is empty or its newest time is out of the window, which
        // means all its times are.
        if (it->isEmpty() || it->last() <= now - m_windowMs)
            it = m_started.erase(it);
        else
            ++it;
    }
}

} // namespace kovra::service
