/*
 * Builds an idempotency key by joining the prefix, the wall-clock time in microseconds, a dash and
 * a random number from the system generator.
 */
#include "client_key.h"

#include <QRandomGenerator>

#include <chrono>

namespace kovra {

QString makeClientKey(const QString &prefix)
{
    using namespace std::chrono;
    const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return prefix + QString::number(micros) + QLatin1Char('-')
        + QString::number(QRandomGenerator::system()->bounded(1073741824));
}

}
