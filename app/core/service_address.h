#pragma once

#include <QString>
#include <QUrl>

namespace kovra {

// A bearer token must never travel in the clear to another machine: HTTPS,
// or plain HTTP to a loopback host only.
bool isTrustedServiceAddress(const QUrl &url);

// The configured base address as an absolute URI that always ends with "/".
// Throws std::invalid_argument for an address that is not trusted.
QUrl normaliseServiceAddress(QString address);

}
