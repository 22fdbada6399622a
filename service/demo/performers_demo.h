#pragma once

#include <QString>

namespace kovra::service {

class Database;

// Demo couriers and performers, and delivery jobs of owner@kovra.local in
// every state (see the README's table). Runs inside the demo seeding's
// transaction; `passwordHash` is the shared demo password's hash.
void seedPerformersDemo(Database &db, const QString &passwordHash, qint64 now);

} // namespace kovra::service
