#pragma once

#include <QByteArray>
#include <QJsonObject>

class QTcpSocket;

namespace kovra::service {

inline constexpr QByteArrayView kJsonContentType = "application/json; charset=utf-8";

// The service writes its answers itself instead of through QHttpServerResponder:
// some answers go out after the request handler has returned (password hashing
// runs on a worker thread) or before the request was read whole (the body
// guard), and the 6.4 responder is tied to the lifetime of the request object.

QByteArray jsonBytes(const QJsonObject &object);
QJsonObject errorObject(const QString &code);

// Status line and headers; the body follows with writeBody or a streamer.
void writeHead(QTcpSocket *socket, int status, QByteArrayView contentType, qint64 contentLength,
               bool closeAfter, QByteArrayView cacheControl = "no-store");

void writeJson(QTcpSocket *socket, int status, const QJsonObject &object, bool closeAfter);
void writeError(QTcpSocket *socket, int status, const QString &code, bool closeAfter);

// Ends one exchange: closes the connection when the client asked for that
// (the socket still delivers what is queued before it closes).
void finishExchange(QTcpSocket *socket, bool closeAfter);

} // namespace kovra::service
