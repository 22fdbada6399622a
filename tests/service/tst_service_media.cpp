// Media uploads against the real program: files made here with QtGui and
// ffmpeg go through "media/uploads" and come out prepared or refused with
// their code; who may upload what; the size limits from the head, the hourly
// and storage limits and the bounded queue; asking for an asset and retrying
// it; what a restart does with files left half done; and that nothing of a
// photo's metadata (EXIF, GPS) survives.

#include "service_process.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// The demo object that uploads go to; initTestCase and marketOf find it by this name.
const QString kMarket = u"Ковра Маркет"_s;
// 12 MiB (12 × 1 048 576 bytes), the largest photo upload accepted.
constexpr qint64 kPhotoLimit = 12'582'912;
// 80 MiB (80 × 1 048 576 bytes), the largest clip upload; sizeLimitsByPurpose announces twice
// this.
constexpr qint64 kVideoLimit = 83'886'080;

// Encodes the image in memory in the named Qt image format; a format Qt cannot write leaves the
// array empty. quality matters for lossy formats such as JPEG.
QByteArray encoded(const QImage &image, const char *format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A picture whose halves differ, so that a turn shows.
QImage halves(QSize size, QColor first, QColor second, bool leftRight = true)
{
    // ARGB32 keeps a transparent colour's alpha, which the logo row needs. With leftRight the
    // first colour fills the columns left of the middle, otherwise the rows above it; for a width
    // of 160 that is columns 0 to 79.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const bool inFirst = leftRight ? x < size.width() / 2 : y < size.height() / 2;
            image.setPixelColor(x, y, inFirst ? first : second);
        }
    }
    return image;
}

QImage plain(QSize size, QColor colour = QColor(40, 120, 200))
{
    // One colour throughout, with no alpha channel.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, the checksum PNG chunks carry. 0u -
// (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is folded
// in only then.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds one PNG chunk: the data's length as four big-endian bytes, the type, the data, and a CRC
// over type and data. With goodCrc false the CRC's low bit is flipped, so the chunk fails its
// check.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data, bool goodCrc = true)
{
    QByteArray chunk(4, 0);
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += type + data;
    QByteArray crc(4, 0);
    qToBigEndian(crc32(type + data) ^ (goodCrc ? 0u : 1u), crc.data());
    return chunk + crc;
}

// A PNG head announcing `size`, then `rest`.
QByteArray pngHead(QSize size, const QByteArray &rest)
{
    // IHDR data is 13 bytes: width and height as big-endian 32-bit numbers, then bit depth and
    // colour type. The last three bytes stay 0. Only this head is real, so a reader learns the
    // size without any valid pixels.
    QByteArray header(13, 0);
    qToBigEndian(quint32(size.width()), header.data());
    qToBigEndian(quint32(size.height()), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + rest;
}

// An EXIF block as a camera writes it: orientation 6 (the stored picture is
// to be turned a quarter clockwise) and a GPS position.
QByteArray exifWithGps()
{
    // TIFF header: MM marks big-endian byte order, then come the number 42 and the offset 8 of the
    // first IFD. All offsets count from the first M.
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    // u16 appends 16 bits big-endian; u32 appends two such halves, high first.
    const auto u16 = [](QByteArray &to, quint16 v) { to.append(char(v >> 8)).append(char(v & 0xff)); };
    const auto u32 = [&](QByteArray &to, quint32 v) { u16(to, quint16(v >> 16)); u16(to, quint16(v & 0xffff)); };
    // IFD0 at 8: orientation, the GPS IFD's place; 2 + 2 * 12 + 4 = 30 bytes.
    u16(tiff, 2);
    // Each entry is 12 bytes: tag, type, count, then the value or an offset. Orientation has type
    // 3, a 16-bit value padded to four bytes; the GPS pointer has type 4, a 32-bit offset to 38.
    u16(tiff, 0x0112); u16(tiff, 3); u32(tiff, 1); u16(tiff, 6); u16(tiff, 0);
    u16(tiff, 0x8825); u16(tiff, 4); u32(tiff, 1); u32(tiff, 38);
    // A zero next-IFD offset ends IFD0 at 8 + 30 = 38, where the GPS IFD starts.
    u32(tiff, 0);
    // GPS IFD at 38: latitude reference and latitude (three rationals at 68).
    u16(tiff, 2);
    // The latitude reference is ASCII of count 2, N and its terminator, padded to four bytes. The
    // latitude's three rationals take 24 bytes, too many for the entry, so it holds their offset:
    // 68, which is 38 + 30.
    u16(tiff, 0x0001); u16(tiff, 2); u32(tiff, 2); tiff.append("N\0\0\0", 4);
    u16(tiff, 0x0002); u16(tiff, 5); u32(tiff, 3); u32(tiff, 68);
    u32(tiff, 0);
    // Numerator and denominator pairs: 42/1 degrees, 51/1 minutes and 123456/10000 seconds.
    for (const quint32 part : {42u, 1u, 51u, 1u, 123456u, 10000u})
        u32(tiff, part);
    // The APP1 length counts its own two bytes but not the marker. With 8 + 30 + 30 + 24 = 92 TIFF
    // bytes and the six-byte Exif prefix the body is 98 bytes, so 100 is written.
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    u16(segment, quint16(body.size() + 2));
    return segment + body;
}

QByteArray withExif(const QByteArray &jpeg)
{
    // Puts the segment right after the JPEG's two-byte start-of-image marker.
    return jpeg.left(2) + exifWithGps() + jpeg.mid(2);
}

// Name inside the media folder for a URL of the form media/files/<name>, cutting off those 12
// characters. Any other value, null included, gives an empty name.
QString fileNameOf(const QJsonValue &url)
{
    const QString text = url.toString();
    return text.startsWith("media/files/"_L1) ? text.mid(12) : QString();
}

struct Tool
{
    int exitCode = -1;
    QByteArray out;
};

// Runs a program for up to two minutes with stdout kept apart from stderr, so JSON output stays
// parseable. On a timeout it returns -1 and no output, and the QProcess destructor kills the
// process.
Tool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120'000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

QJsonObject probe(const QString &path)
{
    // ffprobe prints streams and container format as JSON; a failed run gives an empty object.
    const Tool run = runTool(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-print_format"_s, u"json"_s, u"-show_streams"_s,
                                            u"-show_format"_s, path});
    return QJsonDocument::fromJson(run.out).object();
}

// First stream of the given codec type, such as video or audio, or an empty object if there is
// none.
QJsonObject firstStream(const QJsonObject &probed, const QString &type)
{
    for (const QJsonValue &stream : probed.value("streams"_L1).toArray()) {
        if (stream[u"codec_type"_s].toString() == type)
            return stream.toObject();
    }
    return {};
}

} // namespace

class ServiceMediaTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Made in initTestCase once the shared service's port is known.
    std::unique_ptr<ServiceHttp> m_http;
    QHash<QString, QString> m_tokens; // by role, "outsider" for an account of no object
    QString m_market;
    QString m_product;        // a product of the market
    QString m_foreignProduct; // a product of another of the owner's objects
    QTemporaryDir m_files;
    // Clip bytes by name, made with ffmpeg in m_files before any data row refers to them.
    QHash<QString, QByteArray> m_clips;

    // The raw file is the body, sent with a bearer token. An empty token still sends the header,
    // and the no-token row expects that to be refused with 401.
    static QList<QPair<QByteArray, QByteArray>> uploadHeaders(const QString &token)
    {
        return {{"Authorization", "Bearer " + token.toLatin1()},
                {"Content-Type", "application/octet-stream"},
                {"Connection", "close"}};
    }

    // The object, the purpose and any product go into the query string as they are, without
    // percent-encoding.
    static HttpResult upload(ServiceHttp &http, const QString &token, const QString &object, const QString &purpose,
                             const QByteArray &bytes, const QString &product = {})
    {
        QString path = u"/kovra/api/media/uploads?object_id=%1&purpose=%2"_s.arg(object, purpose);
        if (!product.isEmpty())
            path += u"&product_id="_s + product;
        return http.send("POST", path, bytes, uploadHeaders(token));
    }

    // Uploads to the market on the shared client with the role's token; an unknown or empty role
    // gives an empty token.
    HttpResult upload(const QString &role, const QString &purpose, const QByteArray &bytes, const QString &product = {})
    {
        return upload(*m_http, m_tokens.value(role), m_market, purpose, bytes, product);
    }

    // Asks for the asset until its preparation has ended (or a minute passed).
    static QJsonObject settled(ServiceHttp &http, const QString &token, const QString &id)
    {
        // Polls every 100 ms, up to 600 times, which is about a minute. It stops at the first
        // answer that is not 200 or no longer says preparing, and returns that asset, which may be
        // empty. After the last try it returns whatever it saw last.
        QJsonObject asset;
        for (int i = 0; i < 600; ++i) {
            const HttpResult answer = http.get(u"media/assets/"_s + id, token);
            asset = answer.json.value("asset"_L1).toObject();
            if (answer.status != 200 || asset.value("status"_L1).toString() != "preparing"_L1)
                return asset;
            QTest::qWait(100);
        }
        return asset;
    }

    static QString marketOf(ServiceHttp &http, const QString &token)
    {
        // Finds the market among the token's objects by name; empty if it is not listed.
        for (const QJsonValue &object : http.get(u"business/objects"_s, token).json.value("objects"_L1).toArray()) {
            if (object[u"name"_s].toString() == kMarket)
                return object[u"id"_s].toString();
        }
        return {};
    }

    // Writes the clip to m_files under the given name, with the output path as the last argument.
    // -y allows an overwrite and -v error keeps ffmpeg quiet. Returns the file's bytes, or an
    // empty array when ffmpeg fails.
    QByteArray makeClip(const QString &name, const QStringList &arguments)
    {
        const QString path = m_files.filePath(name);
        const Tool run = runTool(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-y"_s} + arguments + QStringList{path});
        if (run.exitCode != 0)
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Input arguments for ffmpeg's generated test picture at the given size and frame rate, cut to
    // the given number of seconds.
    static QStringList testPattern(const QString &size, int rate, int seconds)
    {
        return {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=%1:rate=%2"_s.arg(size).arg(rate), u"-t"_s,
                QString::number(seconds)};
    }

    // Output as H.264 with 4:2:0 pixels.
    static QStringList h264() { return {u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s}; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // The shared service runs with demo data, so the demo accounts, objects and products
        // exist.
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        const QList<std::pair<QString, QString>> accounts = {
            {u"owner"_s, u"owner@kovra.local"_s},     {u"manager"_s, u"manager@kovra.local"_s},
            {u"stock"_s, u"stock@kovra.local"_s},     {u"cashier"_s, u"cashier@kovra.local"_s},
            {u"viewer"_s, u"viewer@kovra.local"_s},   {u"outsider"_s, u"empty@kovra.local"_s}};
        for (const auto &[role, account] : accounts) {
            const QString token = m_http->login(account, u"kovra-demo"_s);
            QVERIFY2(!token.isEmpty(), qPrintable(account));
            m_tokens.insert(role, token);
        }
        const HttpResult objects = m_http->get(u"business/objects"_s, m_tokens.value(u"owner"_s));
        // m_product is the market's first product; m_foreignProduct is the first product of the
        // first other object listed.
        for (const QJsonValue &object : objects.json.value("objects"_L1).toArray()) {
            const QString id = object[u"id"_s].toString();
            const HttpResult products =
                m_http->get(u"business/objects/%1/products"_s.arg(id), m_tokens.value(u"owner"_s));
            const QString first = products.json.value("products"_L1).toArray().first()[u"id"_s].toString();
            if (object[u"name"_s].toString() == kMarket) {
                m_market = id;
                m_product = first;
            } else if (m_foreignProduct.isEmpty()) {
                m_foreignProduct = first;
            }
        }
        QVERIFY(!m_market.isEmpty() && !m_product.isEmpty() && !m_foreignProduct.isEmpty());

        // Tiny clips, so that the table stays quick.
        const QStringList aac = {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:sample_rate=22050"_s, u"-c:a"_s,
                                 u"aac"_s, u"-shortest"_s};
        // Only the vertical clip carries AAC audio, from a 440 Hz tone; -shortest ends the file
        // with the shorter stream.
        m_clips.insert(u"vertical"_s, makeClip(u"vertical.mp4"_s, testPattern(u"64x112"_s, 5, 2) + aac + h264()));
        m_clips.insert(u"mpeg4"_s, makeClip(u"mpeg4.mp4"_s, testPattern(u"64x112"_s, 5, 2) + QStringList{u"-c:v"_s, u"mpeg4"_s}));
        m_clips.insert(u"landscape"_s, makeClip(u"landscape.mp4"_s, testPattern(u"112x64"_s, 5, 2) + h264()));
        // One frame a second for 61 seconds keeps the clip small while passing the 60-second
        // limit.
        m_clips.insert(u"long"_s, makeClip(u"long.mp4"_s, testPattern(u"64x112"_s, 1, 61) + h264()));
        // Landscape pixels that the header turns upright, as phones record.
        m_clips.insert(u"turned"_s, makeClip(u"turned.mp4"_s, {u"-i"_s, m_files.filePath(u"landscape.mp4"_s),
                                                               u"-c"_s, u"copy"_s, u"-metadata:s:v:0"_s,
                                                               u"rotate=90"_s}));
        // The turned clip copies landscape.mp4's stream and adds rotate metadata, so the landscape
        // clip must be made first. Every clip made must be non-empty. The cut clip is added only
        // after that check, because it is sliced from the vertical one.
        for (auto it = m_clips.cbegin(); it != m_clips.cend(); ++it)
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        // Cut before the index at the end: no player can read it.
        m_clips.insert(u"cut"_s, m_clips.value(u"vertical"_s).left(m_clips.value(u"vertical"_s).size() / 2));
    }

    // What becomes of each kind of file: ready with the right type and
    // shape, or failed with the code the client turns into a phrase.
    void preparation_data()
    {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty: ready
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QSize>("size");    // of the prepared picture or clip's poster, upright

        // none is the empty string for the error and content-type columns.
        const QString none;
        QTest::newRow("square jpeg photo") << u"photo"_s << encoded(plain({300, 300}), "jpeg") << none
                                           << u"image/jpeg"_s << QSize(300, 300);
        // The longer side is brought to 1080 and the other scaled with it: 1500 × 1080 / 1501 ≈
        // 1079.3, kept as 1079. A one-pixel difference still counts as square.
        QTest::newRow("square png photo, a pixel off, shrunk to 1080")
            << u"photo"_s << encoded(plain({1500, 1501}), "png") << none << u"image/jpeg"_s << QSize(1079, 1080);
        // WebP goes in and JPEG comes out, as for PNG photos; only logos keep PNG.
        QTest::newRow("webp photo") << u"photo"_s << encoded(plain({200, 200}), "webp") << none << u"image/jpeg"_s
                                    << QSize(200, 200);
        QTest::newRow("portrait photo") << u"photo"_s << encoded(plain({300, 400}), "jpeg")
                                        << u"photo_square_required"_s << none << QSize();
        QTest::newRow("landscape photo") << u"photo"_s << encoded(plain({400, 300}), "jpeg")
                                         << u"photo_square_required"_s << none << QSize();
        QTest::newRow("landscape logo") << u"logo"_s << encoded(plain({400, 300}), "png")
                                        << u"photo_square_required"_s << none << QSize();
        // The left half is transparent. 600 × 600 comes out as a 512 × 512 PNG, and preparation
        // checks that pixel (10, 10) still has alpha 0.
        QTest::newRow("logo keeps png") << u"logo"_s << encoded(halves({600, 600}, Qt::transparent, Qt::red), "png")
                                        << none << u"image/png"_s << QSize(512, 512);
        // 1080 × 9 / 16 = 607.5, so 608 × 1080 passes as 9:16.
        QTest::newRow("9:16 cover") << u"cover"_s << encoded(plain({608, 1080}), "jpeg") << none << u"image/jpeg"_s
                                    << QSize(608, 1080);
        QTest::newRow("square cover") << u"cover"_s << encoded(plain({300, 300}), "jpeg")
                                      << u"cover_9_16_required"_s << none << QSize();
        // The content decides, not the name. Text is refused as not a photo format, and so is BMP,
        // though Qt can read it.
        QTest::newRow("text renamed to .jpg") << u"photo"_s << QByteArray("just some words, not a picture\n")
                                              << u"photo_format_required"_s << none << QSize();
        QTest::newRow("bmp") << u"photo"_s << encoded(plain({50, 50}), "bmp") << u"photo_format_required"_s << none
                             << QSize();
        const QByteArray brokenPixels = pngChunk("IDAT", QByteArray(64, 'x'), false) + pngChunk("IEND", {});
        // An IHDR announcing 40 × 40, then an IDAT of garbage with a wrong CRC, then IEND: the
        // head reads but the pixels do not.
        QTest::newRow("png head, broken pixels")
            << u"photo"_s << pngHead({40, 40}, brokenPixels)
            << u"photo_decode_failed"_s << none << QSize();
        // The pixel count is read from the header: over 20 megapixels the
        // file is refused before its (here broken) pixels are decoded.
        QTest::newRow("20 megapixels") << u"photo"_s << pngHead({4000, 5000}, brokenPixels)
                                       << u"photo_decode_failed"_s << none << QSize();
        // 4000 × 5000 = 20 000 000 is at the limit and goes on to decoding. 4001 × 5000 = 20 005
        // 000 is over it and is refused as too large.
        QTest::newRow("a column more") << u"photo"_s << pngHead({4001, 5000}, brokenPixels)
                                       << u"photo_too_large"_s << none << QSize();

        QTest::newRow("vertical h264 clip") << u"video"_s << m_clips.value(u"vertical"_s) << none << u"video/mp4"_s
                                            << QSize(64, 112);
        QTest::newRow("vertical mpeg4 clip") << u"video"_s << m_clips.value(u"mpeg4"_s) << none << u"video/mp4"_s
                                             << QSize(64, 112);
        // The stored pixels are 112 × 64; with the rotate tag the upright poster must be 64 × 112.
        QTest::newRow("landscape stream turned upright") << u"video"_s << m_clips.value(u"turned"_s) << none
                                                         << u"video/mp4"_s << QSize(64, 112);
        QTest::newRow("61 s clip") << u"video"_s << m_clips.value(u"long"_s) << u"video_duration_60"_s << none << QSize();
        QTest::newRow("landscape clip") << u"video"_s << m_clips.value(u"landscape"_s) << u"video_vertical_required"_s
                                        << none << QSize();
        // The cut clip and the JPEG below are both refused as not a video format.
        QTest::newRow("corrupt clip") << u"video"_s << m_clips.value(u"cut"_s) << u"video_format_required"_s << none
                                      << QSize();
        QTest::newRow("photo as video") << u"video"_s << encoded(plain({64, 112}), "jpeg") << u"video_format_required"_s
                                        << none << QSize();
    }

    void preparation()
    {
        QFETCH(QString, purpose);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QString, contentType);
        QFETCH(QSize, size);

        // Every upload is first accepted with 202 and the status preparing; the outcome comes only
        // from polling.
        const HttpResult sent = upload(u"owner"_s, purpose, bytes);
        QCOMPARE(sent.status, 202);
        const QJsonObject accepted = sent.json.value("asset"_L1).toObject();
        QCOMPARE(accepted.value("status"_L1).toString(), u"preparing"_s);
        QCOMPARE(accepted.value("purpose"_L1).toString(), purpose);
        const QString id = accepted.value("id"_L1).toString();

        const QJsonObject asset = settled(*m_http, m_tokens.value(u"owner"_s), id);
        const QDir media(m_service.dataDir() + u"/media"_s);
        // Whether received/<id>.upload still exists tells a failed file from a prepared one.
        const bool uploadKept = media.exists(u"received/%1.upload"_s.arg(id));
        if (!error.isEmpty()) {
            QCOMPARE(asset.value("status"_L1).toString(), u"failed"_s);
            QCOMPARE(asset.value("error"_L1).toString(), error);
            QVERIFY(asset.value("url"_L1).isNull());
            QVERIFY2(uploadKept, "a failed file keeps its upload for a retry");
            return;
        }
        QCOMPARE(asset.value("status"_L1).toString(), u"ready"_s);
        QVERIFY(asset.value("error"_L1).isNull());
        QVERIFY2(!uploadKept, "a prepared file's upload is removed");
        // url and poster_url are relative, and fileNameOf turns them into names inside the media
        // folder. Pictures get a poster too, at most 320 pixels wide.
        const QString file = media.filePath(fileNameOf(asset.value("url"_L1)));
        const QString poster = media.filePath(fileNameOf(asset.value("poster_url"_L1)));
        QVERIFY(QFileInfo(file).isFile() && QFileInfo(poster).isFile());

        if (purpose != "video"_L1) {
            QImageReader prepared(file);
            // Only image/png rows expect PNG; every other picture must come out as JPEG.
            QCOMPARE(prepared.format(), contentType == "image/png"_L1 ? QByteArray("png") : QByteArray("jpeg"));
            QCOMPARE(prepared.size(), size);
            const QImage posterImage(poster);
            QVERIFY(!posterImage.isNull() && posterImage.width() <= 320);
            if (purpose == "logo"_L1)
                QVERIFY2(QImage(file).pixelColor(10, 10).alpha() == 0, "a logo keeps its transparent parts");
            return;
        }
        // Clips play everywhere: H.264 in MP4, the index first, and the
        // poster shows the picture upright.
        const QJsonObject probed = probe(file);
        // The output must be H.264 in MP4 whatever was sent, so the MPEG-4 row has been
        // re-encoded.
        QCOMPARE(firstStream(probed, u"video"_s).value("codec_name"_L1).toString(), u"h264"_s);
        QVERIFY(probed.value("format"_L1)[u"format_name"_s].toString().contains(u"mp4"_s));
        QFile clip(file);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QByteArray head = clip.readAll();
        // moov is the MP4 index and mdat the media data; with the index first, a player need not
        // reach the file's end to start.
        QVERIFY2(head.indexOf("moov") < head.indexOf("mdat"), "the index comes before the media data");
        QCOMPARE(QImageReader(poster).format(), QByteArray("jpeg"));
        QCOMPARE(QImageReader(poster).size(), size);
        // Only the vertical clip was made with audio, so only its row checks for an AAC stream.
        if (QByteArray(QTest::currentDataTag()) == "vertical h264 clip")
            QCOMPARE(firstStream(probed, u"audio"_s).value("codec_name"_L1).toString(), u"aac"_s);
    }

    // A camera's photo: turned by its EXIF orientation, then written afresh,
    // so neither the orientation nor the GPS position leaves the service.
    void photoMetadataIsDropped()
    {
        // 160 × 90, red on the left and blue on the right, with an EXIF segment holding
        // orientation 6 and a GPS latitude. Stored it is landscape; turned it is 90 × 160, which
        // is 9:16.
        const QByteArray camera = withExif(encoded(halves({160, 90}, Qt::red, Qt::blue), "jpeg", 95));
        QVERIFY(camera.contains("Exif"));
        // QBuffer needs a non-const array, hence the copy. Qt's reader must read orientation 6 as
        // a quarter turn, which shows the segment is well formed.
        QByteArray cameraCopy = camera;
        QBuffer cameraBuffer(&cameraCopy);
        QCOMPARE(QImageReader(&cameraBuffer).transformation(), QImageIOHandler::TransformationRotate90);
        // Stored landscape, upright 9:16: only a turned picture passes as a cover.
        const HttpResult sent = upload(u"manager"_s, u"cover"_s, camera);
        // A cover must be 9:16, so this upload becomes ready only if the service applied the turn.
        QCOMPARE(sent.status, 202);
        const QJsonObject asset =
            settled(*m_http, m_tokens.value(u"manager"_s), sent.json.value("asset"_L1)[u"id"_s].toString());
        QCOMPARE(asset.value("status"_L1).toString(), u"ready"_s);

        const QDir media(m_service.dataDir() + u"/media"_s);
        // The prepared file and its poster are both checked.
        for (const char *key : {"url", "poster_url"}) {
            QFile file(media.filePath(fileNameOf(asset.value(QLatin1StringView(key)))));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(!bytes.contains("Exif") && !bytes.contains(QByteArray("\xff\xe1", 2)), key);
            QVERIFY2(!bytes.contains(QByteArray("\x00\x01\xe2\x40\x00\x00\x27\x10", 8)), "the latitude is gone");
            QByteArray copy = bytes;
            QBuffer buffer(&copy);
            QImageReader reader(&buffer);
            // No orientation is left, so the pixels themselves must stand upright, taller than
            // wide.
            QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
            const QImage upright = reader.read();
            QVERIFY(upright.height() > upright.width());
            // The left of the stored picture is now its top.
            const QColor top = upright.pixelColor(upright.width() / 2, upright.height() / 5);
            const QColor bottom = upright.pixelColor(upright.width() / 2, upright.height() * 4 / 5);
            // A quarter turn clockwise puts the stored left edge at the top. The samples at one
            // fifth and four fifths of the height stay clear of the seam and its JPEG blur, so the
            // top must be red and the bottom blue.
            QVERIFY2(top.red() > 200 && top.blue() < 60, key);
            QVERIFY2(bottom.blue() > 200 && bottom.red() < 60, key);
        }
    }

    // Logos and post media belong to the object's profile (owner, manager);
    // product photos to the catalogue (also stock), for the object's own
    // products only.
    void uploadRights_data()
    {
        // Each row sends the same 64 × 64 PNG; only role, purpose and product vary, and the status
        // and its error code are checked.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QString>("product"); // "own", "foreign" or none
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        QTest::newRow("owner logo") << u"owner"_s << u"logo"_s << QString() << 202 << QString();
        QTest::newRow("manager video") << u"manager"_s << u"video"_s << QString() << 202 << QString();
        QTest::newRow("stock logo") << u"stock"_s << u"logo"_s << QString() << 403 << u"forbidden"_s;
        QTest::newRow("cashier logo") << u"cashier"_s << u"logo"_s << QString() << 403 << u"forbidden"_s;
        QTest::newRow("viewer cover") << u"viewer"_s << u"cover"_s << QString() << 403 << u"forbidden"_s;
        QTest::newRow("stock post photo") << u"stock"_s << u"photo"_s << QString() << 403 << u"forbidden"_s;
        // An account outside the object gets 404, not 403, so it cannot learn that the object
        // exists.
        QTest::newRow("outsider logo") << u"outsider"_s << u"logo"_s << QString() << 404 << u"object_not_found"_s;
        QTest::newRow("outsider product photo")
            << u"outsider"_s << u"photo"_s << u"own"_s << 404 << u"object_not_found"_s;
        QTest::newRow("stock product photo") << u"stock"_s << u"photo"_s << u"own"_s << 202 << QString();
        QTest::newRow("cashier product photo") << u"cashier"_s << u"photo"_s << u"own"_s << 403 << u"forbidden"_s;
        QTest::newRow("viewer product photo") << u"viewer"_s << u"photo"_s << u"own"_s << 403 << u"forbidden"_s;
        // A product of another object is not found under this market, even though the owner holds
        // both.
        QTest::newRow("another object's product")
            << u"owner"_s << u"photo"_s << u"foreign"_s << 404 << u"product_not_found"_s;
        // Video is not a purpose a product takes.
        QTest::newRow("product video") << u"owner"_s << u"video"_s << u"own"_s << 400 << u"invalid_request"_s;
        QTest::newRow("unknown purpose") << u"owner"_s << u"sticker"_s << QString() << 400 << u"invalid_request"_s;
        // An empty role finds no token in m_tokens.
        QTest::newRow("no token") << QString() << u"logo"_s << QString() << 401 << u"login_required"_s;
    }

    void uploadRights()
    {
        QFETCH(QString, role);
        QFETCH(QString, purpose);
        QFETCH(QString, product);
        QFETCH(int, status);
        QFETCH(QString, error);
        // own and foreign pick the products found in initTestCase; anything else sends no
        // product_id.
        const QString productId = product == "own"_L1 ? m_product : product == "foreign"_L1 ? m_foreignProduct : QString();
        const HttpResult sent = upload(role, purpose, encoded(plain({64, 64}), "png"), productId);
        QCOMPARE(sent.status, status);
        QCOMPARE(sent.error(), error);
        // Only an accepted upload carries an asset.
        QCOMPARE(sent.json.contains("asset"_L1), status == 202);
    }

    // Without object_id the upload is answered as one aimed at an object that does not exist. An
    // empty body is a bad request.
    void uploadNamesAnObject()
    {
        const HttpResult unnamed = m_http->send("POST", u"/kovra/api/media/uploads?purpose=logo"_s, "x",
                                                uploadHeaders(m_tokens.value(u"owner"_s)));
        QCOMPARE(unnamed.status, 404);
        QCOMPARE(unnamed.error(), u"object_not_found"_s);
        const HttpResult empty = upload(u"owner"_s, u"logo"_s, QByteArray());
        QCOMPARE(empty.status, 400);
    }

    // Photos up to 12 MiB, clips up to 80 MiB, as the client allows;
    // refused from the head, the purpose deciding which limit holds.
    void sizeLimitsByPurpose()
    {
        // Exactly the limit is accepted, and one byte more is refused as a photo but accepted as a
        // video, so the purpose picks the limit. None of these bytes are real media.
        QByteArray bytes(kPhotoLimit, 'x');
        QCOMPARE(upload(u"owner"_s, u"photo"_s, bytes).status, 202);
        bytes.append('x');
        const HttpResult photo = upload(u"owner"_s, u"photo"_s, bytes);
        QCOMPARE(photo.status, 413);
        QCOMPARE(photo.error(), u"media_too_large"_s);
        QCOMPARE(upload(u"owner"_s, u"video"_s, bytes).status, 202);

        // Far over: answered from the head without waiting for the body.
        const QByteArray head = "POST /kovra/api/media/uploads?object_id=" + m_market.toLatin1()
                                + "&purpose=video HTTP/1.1\r\n" + hostLine(m_service.port())
                                + "Authorization: Bearer " + m_tokens.value(u"owner"_s).toLatin1()
                                + "\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                                + QByteArray::number(kVideoLimit * 2) + "\r\n\r\n";
        // Only the head goes out, announcing 160 MiB with no body, so the 413 must come from
        // Content-Length alone.
        const QByteArray answer = rawExchange(m_service.port(), head);
        QCOMPARE(statusOf(answer), 413);
        QVERIFY(answer.contains("media_too_large"));
    }

    // Members may follow the object's files; others cannot tell them from
    // files that do not exist. Retrying takes a failed file back to the
    // worker; pressing it again, or on a ready file, changes nothing.
    void assetsAndRetry()
    {
        // A 300 × 200 JPEG fails as not square and gives a failed asset to work with.
        const HttpResult sent = upload(u"owner"_s, u"photo"_s, encoded(plain({300, 200}), "jpeg"));
        const QString id = sent.json.value("asset"_L1)[u"id"_s].toString();
        QCOMPARE(settled(*m_http, m_tokens.value(u"owner"_s), id).value("error"_L1).toString(),
                 u"photo_square_required"_s);

        // A viewer of the market may read its assets. An outsider gets the same 404 as an id that
        // does not exist.
        QCOMPARE(m_http->get(u"media/assets/"_s + id, m_tokens.value(u"viewer"_s)).status, 200);
        const HttpResult foreign = m_http->get(u"media/assets/"_s + id, m_tokens.value(u"outsider"_s));
        QCOMPARE(foreign.status, 404);
        QCOMPARE(m_http->get(u"media/assets/no-such-asset"_s, m_tokens.value(u"owner"_s)).status, 404);
        // Retrying takes rights: the outsider still sees nothing, the viewer is forbidden, and an
        // unknown action is a bad request.
        QCOMPARE(m_http->post(u"media/assets/"_s + id, {{u"action"_s, u"retry"_s}}, m_tokens.value(u"outsider"_s)).status,
                 404);
        QCOMPARE(m_http->post(u"media/assets/"_s + id, {{u"action"_s, u"retry"_s}}, m_tokens.value(u"viewer"_s)).status,
                 403);
        QCOMPARE(m_http->post(u"media/assets/"_s + id, {{u"action"_s, u"delete"_s}}, m_tokens.value(u"owner"_s)).status,
                 400);

        // The same upload again fails the same way.
        HttpResult retried = m_http->post(u"media/assets/"_s + id, {{u"action"_s, u"retry"_s}}, m_tokens.value(u"owner"_s));
        // Retry answers at once; its outcome is polled again.
        QCOMPARE(retried.status, 200);
        QCOMPARE(settled(*m_http, m_tokens.value(u"owner"_s), id).value("error"_L1).toString(),
                 u"photo_square_required"_s);
        // A file that could not be prepared before (a worker fault, a full
        // disk) is prepared from its kept upload.
        QFile kept(m_service.dataDir() + u"/media/received/%1.upload"_s.arg(id));
        // Overwriting the kept upload with a square JPEG lets the next retry succeed from it; the
        // manager may retry as well.
        QVERIFY(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
        kept.write(encoded(plain({200, 200}), "jpeg"));
        kept.close();
        retried = m_http->post(u"media/assets/"_s + id, {{u"action"_s, u"retry"_s}}, m_tokens.value(u"manager"_s));
        QCOMPARE(retried.status, 200);
        const QJsonObject ready = settled(*m_http, m_tokens.value(u"owner"_s), id);
        QCOMPARE(ready.value("status"_L1).toString(), u"ready"_s);
        // Retrying a ready asset answers 200 with the asset exactly as it was.
        retried = m_http->post(u"media/assets/"_s + id, {{u"action"_s, u"retry"_s}}, m_tokens.value(u"owner"_s));
        QCOMPARE(retried.status, 200);
        QCOMPARE(retried.json.value("asset"_L1).toObject(), ready);
    }

    // An account's uploads in an hour, and the bytes the media may hold
    // (a failed file's upload is kept and counts).
    void hourlyAndStorageLimits()
    {
        // The demo's own pictures are held too: the limit leaves room for
        // 300 000 bytes on top of them.
        ServiceProcess service;
        // A first run with --demo fills a fresh data folder. It is then stopped, so the file can
        // be read for the bytes the demo media already hold.
        QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure()));
        QVERIFY(service.stop());
        qint64 demoBytes = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"held"_s);
            db.setDatabaseName(service.dataDir() + u"/kovra.sqlite"_s);
            QVERIFY(db.open());
            QSqlQuery query(db);
            // A stored file's bytes always count. An upload's bytes count only while upload_name
            // is set, that is while the upload is kept.
            QVERIFY(query.exec(u"SELECT COALESCE(SUM(stored_bytes + CASE WHEN upload_name IS NULL THEN 0"
                               " ELSE upload_bytes END), 0) FROM media_assets"_s));
            QVERIFY(query.next());
            demoBytes = query.value(0).toLongLong();
            // The query is released before close, and the handle before removeDatabase, as Qt
            // needs to drop the connection.
            query = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"held"_s);
        // Restarted on the same folder without --demo, with two uploads an hour and room for 300
        // 000 bytes beyond the demo's.
        QVERIFY2(service.start({u"--media-hourly-limit"_s, u"2"_s, u"--media-storage-bytes"_s,
                                QString::number(demoBytes + 300'000)}),
                 qPrintable(service.failure()));
        ServiceHttp http(service.port());
        const QString owner = http.login(u"owner@kovra.local"_s, u"kovra-demo"_s);
        const QString manager = http.login(u"manager@kovra.local"_s, u"kovra-demo"_s);
        const QString market = marketOf(http, owner);
        QVERIFY(!market.isEmpty());
        const QByteArray photo = encoded(plain({100, 100}), "jpeg");
        // The owner's two logos use up the hour, so the third is refused with 429.
        QCOMPARE(upload(http, owner, market, u"logo"_s, photo).status, 202);
        QCOMPARE(upload(http, owner, market, u"logo"_s, photo).status, 202);
        const HttpResult third = upload(http, owner, market, u"logo"_s, photo);
        QCOMPARE(third.status, 429);
        QCOMPARE(third.error(), u"media_hourly_limit"_s);
        // Another account has its own hour.
        const HttpResult big = upload(http, manager, market, u"video"_s, QByteArray(200'000, 'v'));
        // 200 000 bytes of one letter are no video, so preparation fails, yet the kept upload
        // still counts. A second 200 000 would bring the total to at least 400 000 over the demo's
        // bytes, past the 300 000 allowed, hence 507.
        QCOMPARE(big.status, 202);
        QCOMPARE(settled(http, manager, big.json.value("asset"_L1)[u"id"_s].toString()).value("status"_L1).toString(),
                 u"failed"_s);
        const HttpResult full = upload(http, manager, market, u"video"_s, QByteArray(200'000, 'v'));
        QCOMPARE(full.status, 507);
        QCOMPARE(full.error(), u"media_storage_full"_s);
        QVERIFY(service.stop());
    }

    // The queue is bounded; what a stopped service left waiting is prepared
    // after the next start, or failed when its upload is gone.
    void queueAndRestart()
    {
        ServiceProcess service;
        // --media-paused keeps anything from being prepared, so uploads stay waiting, and
        // --media-queue 2 allows two waiting files.
        QVERIFY2(service.start({u"--demo"_s, u"--media-paused"_s, u"--media-queue"_s, u"2"_s}),
                 qPrintable(service.failure()));
        // std::optional lets the client be rebuilt with emplace for the restarted process.
        std::optional<ServiceHttp> http(std::in_place, service.port());
        QString owner = http->login(u"owner@kovra.local"_s, u"kovra-demo"_s);
        const QString market = marketOf(*http, owner);
        QVERIFY(!market.isEmpty());
        const HttpResult first = upload(*http, owner, market, u"photo"_s, encoded(plain({120, 120}), "jpeg"));
        const HttpResult second = upload(*http, owner, market, u"photo"_s, encoded(plain({120, 120}), "jpeg"));
        QCOMPARE(first.status, 202);
        QCOMPARE(second.status, 202);
        // The third upload finds the queue full and gets 503 with no asset.
        const HttpResult third = upload(*http, owner, market, u"photo"_s, encoded(plain({120, 120}), "jpeg"));
        QCOMPARE(third.status, 503);
        QCOMPARE(third.error(), u"media_queue_full"_s);
        const QString kept = first.json.value("asset"_L1)[u"id"_s].toString();
        const QString lost = second.json.value("asset"_L1)[u"id"_s].toString();
        QCOMPARE(http->get(u"media/assets/"_s + kept, owner).json.value("asset"_L1)[u"status"_s].toString(),
                 u"preparing"_s);
        QVERIFY(service.stop());

        // With the service stopped, one waiting file loses its upload and the other keeps it.
        QVERIFY(QFile::remove(service.dataDir() + u"/media/received/%1.upload"_s.arg(lost)));
        // Started again without the pause, the kept file is prepared and the one without an upload
        // fails as upload_interrupted. Retrying it gives 409, since nothing is left to prepare
        // from.
        QVERIFY2(service.start(), qPrintable(service.failure()));
        http.emplace(service.port());
        // A fresh login for the new client.
        owner = http->login(u"owner@kovra.local"_s, u"kovra-demo"_s);
        QCOMPARE(settled(*http, owner, kept).value("status"_L1).toString(), u"ready"_s);
        const QJsonObject interrupted = settled(*http, owner, lost);
        QCOMPARE(interrupted.value("status"_L1).toString(), u"failed"_s);
        QCOMPARE(interrupted.value("error"_L1).toString(), u"upload_interrupted"_s);
        const HttpResult retry = http->post(u"media/assets/"_s + lost, {{u"action"_s, u"retry"_s}}, owner);
        QCOMPARE(retry.status, 409);
        QCOMPARE(retry.error(), u"invalid_media"_s);
        QVERIFY(service.stop());
    }
};

QTEST_GUILESS_MAIN(ServiceMediaTest)
#include "tst_service_media.moc"
