#pragma once

#include "http/http_message.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QString>

namespace kovra::service::maps {

// The demo map under "/kovra/map/", open to anybody (no token: it holds
// nothing private):
//   fiord/style.json          the map style, its addresses pointing here
//   fiord/LICENSE.md          the style's licence
//   tiles.json                TileJSON of the vector tiles
//   tiles/{z}/{x}/{y}.pbf     one vector tile (XYZ rows)
// The files come from a map folder made at build time (bishkek.mbtiles and
// fiord/). Without them every path is the JSON 404 and the service runs on:
// the client then shows its "map unavailable" text.
class MapArea
{
public:
    static constexpr QByteArrayView kPrefix = "/kovra/map/";

    explicit MapArea(const QString &folder);
    ~MapArea();
    MapArea(const MapArea &) = delete;
    MapArea &operator=(const MapArea &) = delete;

    // False when the folder lacks the tiles or the style; `problem()` says why.
    bool available() const { return m_available; }
    QString problem() const { return m_problem; }

    // `path` is the request path after kPrefix; `host` the request's Host
    // header, which the front has already checked names this service.
    HttpAnswer serve(QByteArrayView method, QByteArrayView path, QByteArrayView host) const;

private:
    HttpAnswer style(const QByteArray &base) const;
    HttpAnswer tileJson(const QByteArray &base) const;
    HttpAnswer tile(QByteArrayView zxy) const;

    QString m_connectionName;
    QSqlDatabase m_tiles;
    QByteArray m_style; // with kBase where the local address goes
    QByteArray m_licence;
    int m_minZoom = 0;
    int m_maxZoom = 0;
    QJsonArray m_bounds;
    QJsonArray m_center;
    QJsonArray m_vectorLayers;
    QString m_name;
    QString m_attribution;
    bool m_available = false;
    QString m_problem;
};

} // namespace kovra::service::maps
