/*
 * Accepts https with any host, or plain http only to the name "localhost" or a literal loopback
 * IP, and builds the base URL from a configured address.
 */
#include "service_address.h"

#include <QHostAddress>

#include <stdexcept>

namespace kovra {

bool isTrustedServiceAddress(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

QUrl normaliseServiceAddress(QString address)
{
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    const QUrl url(address, QUrl::StrictMode);
    if (!isTrustedServiceAddress(url))
        throw std::invalid_argument("the service address must be https, or http to a loopback host");
    return url;
}

}
