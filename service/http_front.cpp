/*
 * Routes each request that Qt HTTP Server has parsed, using its percent-encoded path. Paths under
 * the API prefix become a raw API request for the API router. Paths under the download prefix hand
 * the rest of the path to the download area. Any other path gets a JSON 404 written straight to
 * the socket. listenOnLoopback installs a guarded TCP server, told about the static bodyLimit, and
 * binds it to this front before any request arrives.
 */
#include "http_front.h"

#include "api_router.h"
#include "download_area.h"
#include "http_response.h"
#include "json_fields.h"
#include "request_guard.h"

#include <QHttpServerRequest>
#include <QTcpSocket>

namespace kovra::service {

namespace {

// Gives the routers an upper-case method token. Any method outside these seven becomes "OTHER", so
// the routers see all such methods as one.
QByteArray methodText(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

// Lowercases the Connection header and looks for "close" anywhere in it, so "Keep-Alive, Close"
// also counts. The result decides whether the answer ends the connection.
bool wantsClose(const QHttpServerRequest &request)
{
    return request.value("connection").toLower().contains("close");
}

} // namespace

HttpFront::HttpFront(ApiRouter &api, const DownloadArea &downloads, QObject *parent)
    : QAbstractHttpServer(parent), m_api(api), m_downloads(downloads)
{
}

quint16 HttpFront::listenOnLoopback(quint16 port, QString *error)
{
    // The server gets this front as its Qt parent, so after a successful bind it lives as long as
    // the front. bodyLimit is handed over as the per-target limit for request bodies.
    auto *server = new GuardedTcpServer(&HttpFront::bodyLimit, this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        *error = server->errorString();
        // On a failed listen the server is deleted at once. The 0 returned is how callers see the
        // failure, since a bound port is never 0.
        delete server;
        return 0;
    }
    bind(server);
    // With port 0 the system chooses the port, and serverPort reports the one actually bound.
    return server->serverPort();
}

qint64 HttpFront::bodyLimit(QByteArrayView)
{
    // Every path takes JSON for now; upload paths will name larger limits here.
    return kJsonBodyLimit;
}

bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const bool closeAfter = wantsClose(request);
    const QByteArray method = methodText(request.method());
    // The prefix checks below compare raw bytes, so percent-escapes in the path are not decoded
    // before routing.
    const QByteArray path = request.url().path(QUrl::FullyEncoded).toLatin1();

    if (path.startsWith(kApiPrefix)) {
        // The prefix is cut off, so for "/kovra/api/inventory/imports/abc" the router sees
        // "inventory/imports/abc".
        RawApiRequest raw{method,
                          QString::fromLatin1(path.mid(kApiPrefix.size())),
                          request.query(),
                          request.value("authorization"),
                          request.value("content-type"),
                          request.body()};
        // closeAfter travels with the request because the router may answer later, after this
        // handler has returned.
        m_api.serve(socket, std::move(raw), closeAfter);
    } else if (path.startsWith(DownloadArea::kPrefix)) {
        m_downloads.serve(socket, method, QByteArrayView(path).sliced(DownloadArea::kPrefix.size()), closeAfter);
    } else {
        writeError(socket, 404, QStringLiteral("not_found"), closeAfter);
    }
    // True on every branch: the answer has either been written or is still pending with the router
    // or the download area.
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    writeError(socket, 404, QStringLiteral("not_found"), wantsClose(request));
}

} // namespace kovra::service
