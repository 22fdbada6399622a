// Checks a freshly made tile set before the build accepts it: the zoom range
// the service announces, and tiles at the top zoom that carry features in
// every layer the map style draws, with street names in Cyrillic where the
// style reads them. The build fails instead of shipping an empty map.
//
//   kovra-map-check TILES.mbtiles

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <protozero/pbf_reader.hpp>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

// The metadata's maxzoom must equal this value, and only tiles at this zoom are inspected.
constexpr int kTopZoom = 14;

// Inflates a gzip or zlib stream; empty on a damaged one.
std::string inflate(const QByteArray &packed)
{
    z_stream stream = {};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) // 32: detect gzip or zlib
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    std::string out;
    char buffer[16384];
    int status = Z_OK;
    // Output is inflated in 16 KiB chunks until the stream ends or an error occurs. Only
    // Z_STREAM_END keeps the result, so a truncated or uncompressed tile yields an empty string.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = ::inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

// Accumulated over every top-zoom tile, with one entry per layer name.
struct LayerSummary
{
    int features = 0;
    std::set<std::string> keys;
    std::set<std::string> names; // values of "name"
};

// Adds one vector tile's layers to `layers`; false when it cannot be read.
bool readTile(const std::string &data, std::map<std::string, LayerSummary> &layers)
{
    try {
        protozero::pbf_reader tile(data);
        while (tile.next(3)) { // Tile.layers
            protozero::pbf_reader layer = tile.get_message();
            std::string name;
            std::vector<std::string> keys;
            std::vector<std::string> values;
            std::vector<std::vector<uint32_t>> tags;
            while (layer.next()) {
                switch (layer.tag()) {
                case 1: name = layer.get_string(); break;
                case 2: {
                    protozero::pbf_reader feature = layer.get_message();
                    std::vector<uint32_t> featureTags;
                    while (feature.next()) {
                        if (feature.tag() == 2) {
                            // Tags are key-index/value-index pairs into this layer's keys and
                            // values lists.
                            const auto packed = feature.get_packed_uint32();
                            featureTags.assign(packed.begin(), packed.end());
                        } else {
                            feature.skip();
                        }
                    }
                    tags.push_back(std::move(featureTags));
                    break;
                }
                case 3: keys.push_back(layer.get_string()); break;
                case 4: {
                    protozero::pbf_reader value = layer.get_message();
                    std::string text;
                    while (value.next()) {
                        if (value.tag() == 1)
                            text = value.get_string();
                        else
                            value.skip();
                    }
                    // A non-string value is kept as empty text, so value indices stay aligned with
                    // the layer's list.
                    values.push_back(text);
                    break;
                }
                default: layer.skip();
                }
            }
            // operator[] creates the entry on first use, and a layer without a name field is filed
            // under "".
            LayerSummary &summary = layers[name];
            summary.features += int(tags.size());
            for (const std::vector<uint32_t> &featureTags : tags) {
                // An odd trailing index without a partner is ignored.
                for (size_t i = 0; i + 1 < featureTags.size(); i += 2) {
                    // A tag pointing past the keys or values makes the whole tile unreadable.
                    if (featureTags[i] >= keys.size() || featureTags[i + 1] >= values.size())
                        return false;
                    const std::string &key = keys[featureTags[i]];
                    summary.keys.insert(key);
                    if (key == "name")
                        summary.names.insert(values[featureTags[i + 1]]);
                }
            }
        }
    } catch (const protozero::exception &) {
        return false;
    }
    return true;
}

// For example, "Ч" (U+0427) is D0 A7 in UTF-8. Any such byte counts, and the sequence is not
// validated.
bool hasCyrillic(const std::string &text)
{
    // U+0400..U+04FF are encoded with a first byte 0xD0..0xD3.
    for (unsigned char c : text)
        if (c >= 0xD0 && c <= 0xD3)
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: kovra-map-check TILES.mbtiles\n");
        // Exit codes are 2 for wrong usage and 1 when any check fails.
        return 2;
    }
    const QString path = arguments.at(1);
    int problems = 0;
    // Each problem is printed and counted rather than ending the run, so one run reports every
    // failed check.
    const auto problem = [&](const std::string &text) {
        std::fprintf(stderr, "kovra-map-check: %s: %s\n", qPrintable(path), text.c_str());
        ++problems;
    };
    {
        // The inner block ends the db and query objects' lives before removeDatabase releases the
        // "tiles" connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tiles"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            problem("cannot open: " + db.lastError().text().toStdString());
            return 1;
        }
        std::map<std::string, std::string> metadata;
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT name, value FROM metadata"));
        while (query.next())
            metadata[query.value(0).toString().toStdString()] = query.value(1).toString().toStdString();
        // operator[] yields "" for a missing key, so a missing zoom value or format is reported as
        // a problem too.
        if (metadata["minzoom"] != "0" || metadata["maxzoom"] != std::to_string(kTopZoom))
            problem("zoom range is " + metadata["minzoom"] + ".." + metadata["maxzoom"] + ", not 0.."
                    + std::to_string(kTopZoom));
        if (metadata["format"] != "pbf")
            problem("format is not pbf");

        std::map<std::string, LayerSummary> layers;
        int tiles = 0;
        // `query` is reused; its metadata rows have all been consumed by this point.
        query.prepare(QStringLiteral("SELECT tile_data FROM tiles WHERE zoom_level = ?"));
        query.addBindValue(kTopZoom);
        query.exec();
        while (query.next()) {
            ++tiles;
            const std::string data = inflate(query.value(0).toByteArray());
            // An empty inflate result is reported the same way as a tile that cannot be parsed.
            if (data.empty() || !readTile(data, layers))
                problem("a tile at zoom " + std::to_string(kTopZoom) + " cannot be read");
        }
        if (tiles == 0)
            problem("no tiles at zoom " + std::to_string(kTopZoom));
        for (const char *name : {"transportation", "transportation_name", "building", "water", "waterway",
                                 "water_name", "park", "landuse", "landcover", "place"}) {
            // A layer absent from every tile gets a zero summary through operator[], so it fails
            // here.
            if (layers[name].features == 0)
                problem(std::string("no features in layer ") + name);
        }
        // The style prefers "name:nonlatin"/"name_en" over "name": either
        // would put a transliteration on a Russian map.
        const LayerSummary &names = layers["transportation_name"];
        for (const char *key : {"name_en", "name:latin", "name:nonlatin"})
            if (names.keys.count(key))
                problem(std::string("street names carry ") + key);
        int cyrillic = 0;
        for (const std::string &name : names.names)
            cyrillic += hasCyrillic(name) ? 1 : 0;
        // One Cyrillic street name is enough to pass.
        if (cyrillic == 0)
            problem("no street name in Cyrillic");
        // The summary is printed even when problems were found; the exit code carries the verdict.
        std::printf("kovra-map-check: %d tiles at zoom %d, %d street names\n", tiles, kTopZoom, int(names.names.size()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tiles"));
    return problems == 0 ? 0 : 1;
}
