/*
 * Writes HTTP/1.1 answers by hand on a raw socket. writeHead composes the status line and a fixed
 * set of headers. writeJson serializes the object compactly and writes the head, then the body,
 * then calls finishExchange. writeError wraps a code as {"error": code} and goes through
 * writeJson. The order head, body, finishExchange is required: closing first would drop the
 * answer.
 */
#include "http_response.h"

#include <QJsonDocument>
#include <QTcpSocket>

namespace kovra::service {

namespace {

// A status missing from this list still goes out, with the generic phrase "Status". HTTP clients
// act on the number, not the phrase.
QByteArrayView reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject errorObject(const QString &code)
{
    return QJsonObject{{QStringLiteral("error"), code}};
}

void writeHead(QTcpSocket *socket, int status, QByteArrayView contentType, qint64 contentLength,
               bool closeAfter, QByteArrayView cacheControl)
{
    QByteArray head;
    head.reserve(256);
    // For example, status 404 gives "HTTP/1.1 404 Not Found\r\n".
    head += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status).toByteArray() + "\r\n";
    head += "Content-Type: " + contentType.toByteArray() + "\r\n";
    // The length must match the body bytes exactly, because a connection kept open reads the next
    // request right after them.
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += "Cache-Control: " + cacheControl.toByteArray() + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    // The empty line ends the head; the body starts after it.
    head += "\r\n";
    socket->write(head);
}

void writeJson(QTcpSocket *socket, int status, const QJsonObject &object, bool closeAfter)
{
    const QByteArray body = jsonBytes(object);
    // The length comes from the bytes already serialized, so it always matches what is written
    // next.
    writeHead(socket, status, kJsonContentType, body.size(), closeAfter);
    socket->write(body);
    finishExchange(socket, closeAfter);
}

void writeError(QTcpSocket *socket, int status, const QString &code, bool closeAfter)
{
    writeJson(socket, status, errorObject(code), closeAfter);
}

void finishExchange(QTcpSocket *socket, bool closeAfter)
{
    // When closeAfter is false nothing happens, and the socket stays open for the client's next
    // request.
    if (closeAfter)
        socket->disconnectFromHost();
}

} // namespace kovra::service
