#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace kovra::service::import {

// Workbook uploads an account may make: at most `limit` in any rolling
// window of `windowMs`, by the service's clock. An upload is counted when it
// is let through to be read, whatever the file turns out to be.
class UploadAllowance
{
public:
    using Clock = std::function<qint64()>; // milliseconds

    static constexpr int kHourlyLimit = 12;
    static constexpr qint64 kWindowMs = 60 * 60 * 1000;

    explicit UploadAllowance(Clock clock, int limit = kHourlyLimit, qint64 windowMs = kWindowMs);

    // Counts one upload of the account; false when its allowance is spent.
    bool take(const QString &accountId);

private:
    Clock m_clock;
    int m_limit;
    qint64 m_windowMs;
    QHash<QString, QList<qint64>> m_taken; // account → upload times in the window, oldest first
};

} // namespace kovra::service::import
