// The demo map under /kovra/map/: the style pointing at this service, the
// TileJSON, tiles by XYZ address taken from the row-flipped tile store, and
// refusals, all without a token.

#include "service_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <zlib.h>

#include <cmath>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// A response split at its first blank line: head holds the status line and headers, body the rest.
struct Answer
{
    int status = 0;
    QByteArray head;
    QByteArray body;

    // Returns the first header with that name, ignoring case. Splitting on \n leaves a \r at each
    // line end, which trimmed() removes. A line without a colon, such as the status line, never
    // matches, and a missing header gives an empty array.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    // A body that is not a JSON object yields an empty object, so every lookup on it gives an
    // undefined value.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Sends one GET with Connection: close and returns the split answer. An empty host uses
// hostLine(port); otherwise the given Host header is sent, so a test can ask as localhost and see
// the URLs the service builds from that name.
Answer get(quint16 port, const QByteArray &target, const QByteArray &host = {})
{
    const QByteArray hostLineText = host.isEmpty() ? hostLine(port) : "Host: " + host + "\r\n";
    const QByteArray response = rawExchange(port, "GET " + target + " HTTP/1.1\r\n" + hostLineText + "Connection: close\r\n\r\n");
    const qsizetype end = response.indexOf("\r\n\r\n");
    Answer answer;
    answer.status = statusOf(response);
    answer.head = response.left(end);
    // Without a blank line there is no body; the status still comes from statusOf.
    answer.body = end < 0 ? QByteArray() : response.mid(end + 4);
    return answer;
}

// Inflates a whole gzip stream in 16 KiB steps; the 16 added to MAX_WBITS tells zlib to expect a
// gzip wrapper. The loop runs while inflate reports progress, and only a stream that reached its
// end counts. Truncated, corrupt or empty input gives an empty array.
QByteArray gunzip(const QByteArray &packed)
{
    z_stream stream = {};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    QByteArray out;
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // Each pass keeps only the bytes inflate wrote: the buffer size minus the space left free.
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

// The XYZ tile (rows from the north) holding a point at zoom z.
QPoint tileOf(double lat, double lon, int z)
{
    // Web Mercator tiling with n tiles per side. x follows longitude linearly, and y follows the
    // Mercator projection of latitude, counting from the north. At z = 0, n = 1, and every point
    // falls in tile (0, 0).
    const double n = std::pow(2.0, z);
    const double latRad = lat * M_PI / 180.0;
    return QPoint(int(std::floor((lon + 180.0) / 360.0 * n)),
                  int(std::floor((1.0 - std::asinh(std::tan(latRad)) / M_PI) / 2.0 * n)));
}

// What the build's tile store holds at a TMS address (rows from the south).
QByteArray storedTile(int z, int x, int tmsRow)
{
    QByteArray data;
    {
        // The connection lives in its own block so that the handle is destroyed before
        // removeDatabase. KOVRA_MAP_TILES is the store's path as a string literal from the build.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"stored"_s);
        db.setDatabaseName(QStringLiteral(KOVRA_MAP_TILES));
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(u"SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?"_s);
            query.addBindValue(z);
            query.addBindValue(x);
            query.addBindValue(tmsRow);
            // A missing tile, or a store that cannot be opened, gives an empty array.
            if (query.exec() && query.next())
                data = query.value(0).toByteArray();
        }
    }
    QSqlDatabase::removeDatabase(u"stored"_s);
    return data;
}

// Keeps only the URL's path, percent-encoded, so the request goes to this port whatever host the
// URL names.
QByteArray pathOf(const QString &url)
{
    return QUrl(url).path(QUrl::FullyEncoded).toLatin1();
}

} // namespace

class ServiceMapTest : public QObject
{
    Q_OBJECT

private slots:
    // One service for all map tests, started once; withoutMap starts its own.
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.failure()));
    }

    // The style reaches the tiles through this service alone: its vector
    // source's TileJSON, and from there the tile addresses, all name the
    // host the client used; the raster relief without a local copy is gone.
    void styleLeadsToTiles_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("127.0.0.1") << QByteArray();
        QTest::newRow("localhost") << QByteArray("localhost");
    }

    void styleLeadsToTiles()
    {
        QFETCH(QByteArray, host);
        const QByteArray hostPort = (host.isEmpty() ? QByteArray("127.0.0.1") : host) + ':'
            + QByteArray::number(m_service.port());
        const QString base = u"http://"_s + QString::fromLatin1(hostPort) + u"/kovra/map"_s;

        const Answer style = get(m_service.port(), "/kovra/map/fiord/style.json", hostPort);
        QCOMPARE(style.status, 200);
        QVERIFY(style.header("Content-Type").startsWith("application/json"));
        QVERIFY2(style.header("Cache-Control").contains("max-age="), style.head.constData());
        // The placeholder must not survive into the served style; it has to be replaced by the
        // address the client used.
        QVERIFY(!style.body.contains("__TILEJSON_DOMAIN__"));
        const QJsonObject root = style.json();
        const QJsonObject sources = root.value("sources"_L1).toObject();
        // Only the vector source is left; the raster relief would show as a second key.
        QCOMPARE(sources.keys(), QStringList{u"openmaptiles"_s});
        const QString tileJsonUrl = sources.value("openmaptiles"_L1).toObject().value("url"_L1).toString();
        QVERIFY2(tileJsonUrl.startsWith(base + u'/'), qPrintable(tileJsonUrl));
        QVERIFY(root.value("glyphs"_L1).toString().startsWith(base + u'/'));

        // Every layer of the committed style is still there.
        QFile original(QStringLiteral(KOVRA_MAP_DIR "/fiord/style.json"));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(root.value("layers"_L1).toArray(),
                 QJsonDocument::fromJson(original.readAll()).object().value("layers"_L1).toArray());

        // The TileJSON is fetched by the path the style named, with the same Host.
        const Answer tileJson = get(m_service.port(), pathOf(tileJsonUrl), hostPort);
        QCOMPARE(tileJson.status, 200);
        const QJsonObject tiles = tileJson.json();
        // With toInt(-1), a missing minzoom fails instead of reading as 0.
        QCOMPARE(tiles.value("minzoom"_L1).toInt(-1), 0);
        QCOMPARE(tiles.value("maxzoom"_L1).toInt(), 14);
        const QString tileUrl = tiles.value("tiles"_L1).toArray().at(0).toString();
        // The XYZ template counts rows from the north, unlike the store behind it.
        QCOMPARE(tileUrl, base + u"/tiles/{z}/{x}/{y}.pbf"_s);
        // TileJSON bounds are west, south, east and north in degrees. Longitude is checked against
        // items 0 and 2, latitude against 1 and 3.
        const QJsonArray bounds = tiles.value("bounds"_L1).toArray();
        QCOMPARE(bounds.size(), 4);
        // The centre of Bishkek lies on the map.
        QVERIFY(bounds.at(0).toDouble() < 74.6122 && 74.6122 < bounds.at(2).toDouble());
        QVERIFY(bounds.at(1).toDouble() < 42.8746 && 42.8746 < bounds.at(3).toDouble());
        QVERIFY(!tiles.value("vector_layers"_L1).toArray().isEmpty());

        const Answer licence = get(m_service.port(), "/kovra/map/fiord/LICENSE.md", hostPort);
        QCOMPARE(licence.status, 200);
        QVERIFY(licence.body.contains("OpenMapTiles"));
    }

    // The tile of Bishkek's centre by its XYZ address is the store's tile of
    // the flipped row, sent as stored (gzip, no Content-Encoding), and it
    // holds the street that runs there, named in Cyrillic.
    void tileByAddress()
    {
        // The store counts rows from the south, so XYZ row y at zoom z is stored as row 2^z - 1 -
        // y. At z = 2, for example, XYZ row 1 is stored row 2.
        const int z = 14;
        const QPoint xy = tileOf(42.8765, 74.6122, z);
        const QByteArray stored = storedTile(z, xy.x(), (1 << z) - 1 - xy.y());
        QVERIFY(!stored.isEmpty());

        const Answer tile = get(m_service.port(),
                                "/kovra/map/tiles/14/" + QByteArray::number(xy.x()) + '/' + QByteArray::number(xy.y()) + ".pbf");
        QCOMPARE(tile.status, 200);
        QCOMPARE(tile.header("Content-Type"), QByteArray("application/x-protobuf"));
        QVERIFY(tile.header("Content-Encoding").isEmpty());
        QVERIFY2(tile.header("Cache-Control").contains("max-age="), tile.head.constData());
        // The body must be the stored bytes unchanged, gzip magic bytes included, and must come
        // without a Content-Encoding header.
        QCOMPARE(tile.body, stored);
        QVERIFY(tile.body.startsWith("\x1f\x8b"));
        // The tile is inflated here only to find the street name as UTF-8 bytes inside it.
        QVERIFY(gunzip(tile.body).contains(u"проспект Чуй"_s.toUtf8()));
    }

    // Addresses and their statuses. 200 is for a stored tile, and 204 with an empty body for an
    // in-range address with no stored tile. Everything else gets 404 with the not_found error. At
    // z = 2 there are four columns and four rows, 0 to 3, so 4 is past the edge. Zoom 15 is past
    // the TileJSON's maxzoom of 14.
    void otherAddresses_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("whole world") << QByteArray("/kovra/map/tiles/0/0/0.pbf") << 200;
        QTest::newRow("empty tile far away") << QByteArray("/kovra/map/tiles/14/0/0.pbf") << 204;
        QTest::newRow("past the deepest zoom") << QByteArray("/kovra/map/tiles/15/23172/12035.pbf") << 404;
        QTest::newRow("column past the edge") << QByteArray("/kovra/map/tiles/2/4/1.pbf") << 404;
        QTest::newRow("row past the edge") << QByteArray("/kovra/map/tiles/2/1/4.pbf") << 404;
        QTest::newRow("leading zero") << QByteArray("/kovra/map/tiles/01/0/0.pbf") << 404;
        QTest::newRow("negative") << QByteArray("/kovra/map/tiles/1/-1/0.pbf") << 404;
        QTest::newRow("not a number") << QByteArray("/kovra/map/tiles/a/b/c.pbf") << 404;
        QTest::newRow("too few parts") << QByteArray("/kovra/map/tiles/1/0.pbf") << 404;
        QTest::newRow("too many parts") << QByteArray("/kovra/map/tiles/1/0/0/0.pbf") << 404;
        QTest::newRow("other extension") << QByteArray("/kovra/map/tiles/0/0/0.png") << 404;
        QTest::newRow("tile store itself") << QByteArray("/kovra/map/bishkek.mbtiles") << 404;
        // A parent-folder step must not let the path reach the store file.
        QTest::newRow("parent folder") << QByteArray("/kovra/map/fiord/../bishkek.mbtiles") << 404;
        QTest::newRow("area root") << QByteArray("/kovra/map/") << 404;
    }

    void otherAddresses()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        const Answer answer = get(m_service.port(), target);
        QCOMPARE(answer.status, status);
        if (status == 404)
            QCOMPARE(answer.json().value("error"_L1).toString(), u"not_found"_s);
        if (status == 204)
            QVERIFY(answer.body.isEmpty());
    }

    // A POST to a map address gets 404, as if the address did not exist, not a method error.
    void onlyGet()
    {
        const QByteArray response = rawExchange(m_service.port(),
                                                "POST /kovra/map/fiord/style.json HTTP/1.1\r\n" + hostLine(m_service.port())
                                                    + "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        QCOMPARE(statusOf(response), 404);
    }

    // Without its map the service runs on, says so in its log, and answers
    // the map's addresses with 404 (the client shows its "unavailable" text).
    void withoutMap()
    {
        // An empty folder passed as --map leaves the service with no style and no tiles. It must
        // still start and keep its API, which answers auth/me without a token with 401.
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        ServiceProcess service;
        QVERIFY2(service.start({u"--map"_s, empty.path()}), qPrintable(service.failure()));
        QCOMPARE(get(service.port(), "/kovra/map/fiord/style.json").status, 404);
        QCOMPARE(get(service.port(), "/kovra/map/tiles/0/0/0.pbf").status, 404);
        QVERIFY(service.log().contains(u"the map is not served"_s));
        QCOMPARE(get(service.port(), "/kovra/api/auth/me").status, 401);
    }

private:
    // Started in initTestCase and used by every test here except withoutMap.
    ServiceProcess m_service;
};

QTEST_GUILESS_MAIN(ServiceMapTest)
#include "tst_service_map.moc"
