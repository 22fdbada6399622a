#pragma once

#include "http/error_codes.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kovra::service {

// A record that may be edited from two places carries a revision, a number
// the service raises on every change. An edit names the revision it was made
// from ("revision"); one made from an older revision is refused, so nobody
// overwrites a change they have not seen.

// Revisions travel as opaque text; a number that a client turned it into is
// read the same way. Anything else reads as no revision (never current).
QString revisionText(const QJsonValue &value);

// 409 `stale` unless the body's "revision" is `current`.
void requireRevision(const QJsonObject &body, qint64 current, ErrorCode stale);

} // namespace kovra::service
