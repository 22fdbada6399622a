/*
 * Escapes the text, prefixes the program name, and writes the whole line to stderr in one fwrite
 * followed by a flush.
 */
#include "service_log.h"

#include "text_rules.h"

#include <cstdio>

namespace kovra::service {

void logLine(const QString &text)
{
    const QByteArray line = QByteArrayLiteral("kovra-service: ") + escapedForLog(text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace kovra::service
