#include "map/map_area.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <optional>

using namespace Qt::StringLiterals;

namespace kovra::service::maps {

namespace {

// Stands for "http://<host>/kovra/map" in the prepared style.
constexpr QByteArrayView kBase = "@KOVRA_MAP_BASE@";
// The style names its tile service by this placeholder.
constexpr QByteArrayView kStylePlaceholder = "https://__TILEJSON_DOMAIN__";

// The style is read again by a client at most every 12 hours; tiles change
// only with a new build of the map, yet a day keeps a rebuilt map visible soon.
constexpr QByteArrayView kStyleCache = "public, max-age=43200";
constexpr QByteArrayView kTileCache = "public, max-age=86400";

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A decimal number of at most 8 digits without sign or leading zeros.
std::optional<int> smallNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 8 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

QJsonArray numbers(const QString &commaSeparated)
{
    QJsonArray result;
    for (const QString &part : commaSeparated.split(u',')) {
        bool ok = false;
        const double value = part.trimmed().toDouble(&ok);
        if (!ok)
            return {};
        result.append(value);
    }
    return result;
}

HttpAnswer bytesAnswer(QByteArray body, QByteArray contentType, QByteArrayView cache)
{
    HttpAnswer answer;
    answer.contentType = std::move(contentType);
    answer.body = std::move(body);
    answer.cacheControl = cache.toByteArray();
    return answer;
}

} // namespace

MapArea::MapArea(const QString &folder)
    : m_connectionName(u"kovra-map-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    const QDir dir(folder);
    const QString tilesPath = dir.filePath(u"bishkek.mbtiles"_s);
    const std::optional<QByteArray> style = readFile(dir.filePath(u"fiord/style.json"_s));
    const std::optional<QByteArray> licence = readFile(dir.filePath(u"fiord/LICENSE.md"_s));
    if (!style || !licence || !QFile::exists(tilesPath)) {
        m_problem = u"no map in %1 (bishkek.mbtiles, fiord/style.json, fiord/LICENSE.md)"_s.arg(folder);
        return;
    }

    // The style's own tile service becomes this one: its vector source reads
    // the TileJSON here; its raster relief source has no local copy and goes
    // (no layer of the style draws it).
    QByteArray localStyle = *style;
    localStyle.replace(kStylePlaceholder, kBase);
    QJsonParseError parseError;
    QJsonObject root = QJsonDocument::fromJson(localStyle, &parseError).object();
    if (parseError.error != QJsonParseError::NoError || !root.value("sources"_L1).isObject()) {
        m_problem = u"the map style is not valid JSON: %1"_s.arg(parseError.errorString());
        return;
    }
    QJsonObject sources = root.value("sources"_L1).toObject();
    for (auto source = sources.begin(); source != sources.end();) {
        if (source.value().toObject().value("type"_L1).toString() == "raster"_L1)
            source = sources.erase(source);
        else
            ++source;
    }
    QJsonObject vector = sources.value("openmaptiles"_L1).toObject();
    vector.insert(u"url"_s, QString::fromLatin1(kBase) + u"/tiles.json"_s);
    sources.insert(u"openmaptiles"_s, vector);
    root.insert(u"sources"_s, sources);
    m_style = QJsonDocument(root).toJson(QJsonDocument::Compact);
    m_licence = *licence;

    m_tiles = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
    m_tiles.setDatabaseName(tilesPath);
    m_tiles.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
    if (!m_tiles.open()) {
        m_problem = u"cannot open %1: %2"_s.arg(tilesPath, m_tiles.lastError().text());
        return;
    }
    QSqlQuery query(m_tiles);
    if (!query.exec(u"SELECT name, value FROM metadata"_s)) {
        m_problem = u"%1 has no tile metadata"_s.arg(tilesPath);
        return;
    }
    while (query.next()) {
        const QString key = query.value(0).toString();
        const QString value = query.value(1).toString();
        if (key == "minzoom"_L1)
            m_minZoom = value.toInt();
        else if (key == "maxzoom"_L1)
            m_maxZoom = value.toInt();
        else if (key == "bounds"_L1)
            m_bounds = numbers(value);
        else if (key == "center"_L1)
            m_center = numbers(value);
        else if (key == "name"_L1)
            m_name = value;
        else if (key == "attribution"_L1)
            m_attribution = value;
        else if (key == "json"_L1)
            m_vectorLayers = QJsonDocument::fromJson(value.toUtf8()).object().value("vector_layers"_L1).toArray();
    }
    if (m_maxZoom < m_minZoom || m_maxZoom > 22 || m_bounds.size() != 4) {
        m_problem = u"%1 has no usable zoom range or bounds"_s.arg(tilesPath);
        return;
    }
    m_available = true;
}

MapArea::~MapArea()
{
    if (m_tiles.isValid()) {
        m_tiles.close();
        m_tiles = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

HttpAnswer MapArea::serve(QByteArrayView method, QByteArrayView path, QByteArrayView host) const
{
    if (!m_available || method != "GET")
        return HttpAnswer::error(404, Errors::notFound);
    // The addresses in the style and TileJSON name the host the client used
    // (127.0.0.1, localhost or [::1]: the front accepts no other).
    const QByteArray base = "http://" + host.toByteArray().trimmed().toLower() + "/kovra/map";
    if (path == "fiord/style.json")
        return style(base);
    if (path == "fiord/LICENSE.md")
        return bytesAnswer(m_licence, "text/markdown; charset=utf-8", kStyleCache);
    if (path == "tiles.json")
        return tileJson(base);
    if (path.startsWith("tiles/") && path.endsWith(".pbf"))
        return tile(path.sliced(6).chopped(4));
    return HttpAnswer::error(404, Errors::notFound);
}

HttpAnswer MapArea::style(const QByteArray &base) const
{
    QByteArray body = m_style;
    body.replace(kBase, base);
    return bytesAnswer(std::move(body), kJsonContentType.toByteArray(), kStyleCache);
}

HttpAnswer MapArea::tileJson(const QByteArray &base) const
{
    QJsonObject json{
        {u"tilejson"_s, u"3.0.0"_s},
        {u"name"_s, m_name},
        {u"attribution"_s, m_attribution},
        {u"scheme"_s, u"xyz"_s},
        {u"format"_s, u"pbf"_s},
        {u"tiles"_s, QJsonArray{QString::fromUtf8(base) + u"/tiles/{z}/{x}/{y}.pbf"_s}},
        {u"minzoom"_s, m_minZoom},
        {u"maxzoom"_s, m_maxZoom},
        {u"bounds"_s, m_bounds},
        {u"vector_layers"_s, m_vectorLayers},
    };
    if (m_center.size() == 3)
        json.insert(u"center"_s, m_center);
    return bytesAnswer(jsonBytes(json), kJsonContentType.toByteArray(), kStyleCache);
}

HttpAnswer MapArea::tile(QByteArrayView zxy) const
{
    const qsizetype first = zxy.indexOf('/');
    const qsizetype second = first < 0 ? -1 : zxy.sliced(first + 1).indexOf('/');
    if (second < 0)
        return HttpAnswer::error(404, Errors::notFound);
    const std::optional<int> z = smallNumber(zxy.first(first));
    const std::optional<int> x = smallNumber(zxy.sliced(first + 1, second));
    const std::optional<int> y = smallNumber(zxy.sliced(first + 2 + second));
    // Beyond the tile set's zooms nothing is stored: the client draws the
    // deepest zoom larger.
    if (!z || !x || !y || *z < m_minZoom || *z > m_maxZoom)
        return HttpAnswer::error(404, Errors::notFound);
    const int size = 1 << *z;
    if (*x >= size || *y >= size)
        return HttpAnswer::error(404, Errors::notFound);

    // The tile store numbers rows from the south (TMS); addresses from the north.
    QSqlQuery query(m_tiles);
    query.setForwardOnly(true);
    query.prepare(u"SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?"_s);
    query.addBindValue(*z);
    query.addBindValue(*x);
    query.addBindValue(size - 1 - *y);
    if (!query.exec())
        return HttpAnswer::error(500, Errors::internalError);
    if (!query.next()) {
        // Within the zooms, a tile with nothing on it is not stored: no
        // content, not an error.
        HttpAnswer empty = bytesAnswer({}, "application/x-protobuf", kTileCache);
        empty.status = 204;
        return empty;
    }
    // The stored bytes are gzip-compressed and go out exactly so, as
    // application/x-protobuf without Content-Encoding: the client inflates
    // gzip tiles itself, and no HTTP stack between may inflate them first.
    return bytesAnswer(query.value(0).toByteArray(), "application/x-protobuf", kTileCache);
}

} // namespace kovra::service::maps
