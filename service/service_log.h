#pragma once

#include <QString>

namespace kovra::service {

// Writes one line to stderr, prefixed with the program name, and flushes it so
// that a supervising process sees it at once. Callers never pass a password,
// a token or a hash; the one secret that is logged on purpose is the
// registration code, because this service has no mail or SMS to send it by.
// Control, bidi and invisible characters are written escaped ("\u{1b}"), so
// text from a client cannot hide or forge what follows it.
void logLine(const QString &text);

} // namespace kovra::service
