#pragma once

#include "service_options.h"

#include <QString>

#include <functional>

namespace kovra::service {

class Database;
class Sessions;

// What every resource of the service works with, handed to each one's routes
// and store in one piece: the database, the sessions, the clock, the log and
// the options the service was started with (page size, password hash cost...).
struct ServiceContext
{
    Database &db;
    Sessions &sessions;
    ServiceOptions options;
    // Milliseconds since the epoch; tests of the parts may set their own.
    std::function<qint64()> clock;
    // One line to the service's log (see logLine: never a secret).
    std::function<void(const QString &)> log;

    qint64 now() const { return clock(); }
};

} // namespace kovra::service
