#pragma once

#include <QHash>
#include <QString>

namespace kovra::service {

// What the demo seeders hand on to each other: the moment the demo is made,
// the accounts' ids and the business objects they run.
struct DemoSeed
{
    static constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

    qint64 now = 0;
    // When the demo businesses opened: a month before now.
    qint64 start() const { return now - 30 * kDayMs; }

    QString passwordHash;          // of kDemoPassword, shared by the demo accounts
    QString temporaryHash;         // of kDemoTemporaryPassword
    QHash<QString, QString> accounts; // ids by the name before "@kovra.local"; "phone" for the phone account
    QString market;
    QString warehouse;
    QString workshop;
};

} // namespace kovra::service
