#pragma once

#include <QString>

namespace kovra {

// An idempotency key for one confirmation: the prefix, the time in
// microseconds since the epoch, "-", and a secure random number below 2^30.
// The service stores the answer under it, so a retry after a lost answer
// repeats nothing.
QString makeClientKey(const QString &prefix);

}
