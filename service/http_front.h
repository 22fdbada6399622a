#pragma once

#include <QAbstractHttpServer>

namespace kovra::service {

class ApiRouter;
class DownloadArea;

// The HTTP side of the service: takes requests from Qt HTTP Server and hands
// "/kovra/api/..." to the API router and "/downloads/kovra/..." to the
// download area; any other path gets the JSON 404.
class HttpFront : public QAbstractHttpServer
{
public:
    static constexpr QByteArrayView kApiPrefix = "/kovra/api/";

    HttpFront(ApiRouter &api, const DownloadArea &downloads, QObject *parent = nullptr);

    // Listens on 127.0.0.1 only; port 0 picks a free port. Returns the port,
    // or 0 with `error` set.
    quint16 listenOnLoopback(quint16 port, QString *error);

    // The largest request body accepted for a request target.
    static qint64 bodyLimit(QByteArrayView target);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    ApiRouter &m_api;
    const DownloadArea &m_downloads;
};

} // namespace kovra::service
