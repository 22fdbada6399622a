// Prepared media through the real service: files served raw with byte
// ranges only while attached to something the caller may see, a product's
// photo only to the accounts that may see the product (and never a 401 to a
// valid session), the logo and product photo attachments with their checks,
// records that name the attached files, and the demo's drawn pictures.
//
// Assets are made the way the preparation leaves them: a row through the
// service's own media store and, for a ready one, its file in the media
// folder. The bytes are random: serving never looks inside them.

#include "service_process.h"

#include "db/database.h"
#include "demo/media_demo.h"
#include "media/media_preparation.h"
#include "media/media_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTest>
#include <QUuid>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;
namespace media = kovra::service::media;

namespace {

QByteArray randomBytes(qsizetype size)
{
    // The buffer is left uninitialised because the loop below overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // Each byte is drawn uniformly from 0 to 255. Tests compare the served bytes with these, so
    // the content only has to be known, not meaningful.
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The value of a header line in a raw answer, or nothing.
QByteArray headerOf(const QByteArray &response, const QByteArray &name)
{
    const QByteArray head = response.left(response.indexOf("\r\n\r\n") + 2);
    // Searching with the leading "\r\n" skips the status line and stops a name from matching the
    // tail of a longer one. For example, "\r\nRange: " does not hit "\r\nContent-Range: ". The
    // match is exact, case included.
    const qsizetype at = head.indexOf("\r\n" + name + ": ");
    if (at < 0)
        return {};
    // Skips the CRLF (2), the name and ": " (2). For "Content-Length" (14 characters) found at
    // offset 30, the value starts at 30 + 14 + 4 = 48.
    const qsizetype from = at + name.size() + 4;
    // The value runs to the next CRLF, which always exists because `head` keeps the CRLF that ends
    // the last header.
    return head.mid(from, head.indexOf("\r\n", from) - from);
}

// Everything after the blank line that ends the headers. The offset 4 skips that "\r\n\r\n".
QByteArray bodyOf(const QByteArray &response)
{
    // The body is taken as raw bytes, with no decoding of chunks or encodings.
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

} // namespace

// Every slot shares one service process started in demo mode, its database and its media folder.
// Changes made by one test, such as the market's logo or the workshop's logo, stay visible to
// later ones. Qt runs each `_data` function just before its test, in declaration order.
class ServiceMediaFilesTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Created in initTestCase once the service's port is known.
    std::unique_ptr<ServiceHttp> m_http;
    // Opened on the service's own SQLite file, so the tests can insert assets through the media
    // store without uploading anything.
    std::unique_ptr<kovra::service::Database> m_db;
    // Also holds "temp", an account with a temporary password, and, after productPhotoReaders
    // first runs, "revoked", a buyer session that has been signed out.
    QHash<QString, QString> m_tokens; // by the name before "@kovra.local"
    // Ids of the three demo objects, found by their names in initTestCase.
    QString m_market;
    QString m_warehouse;
    QString m_workshop;
    // Counter that makes each new product's name and code unique. productPhotoReplacedAndRemoved
    // rebuilds the last product's code from it.
    int m_serial = 0;

    // An unknown name gives an empty string, and file() then sends no Authorization header.
    QString token(const QString &who) const { return m_tokens.value(who); }

    // An asset of `objectId` in `status`; a ready one has `bytes` as its file.
    media::MediaAsset addAsset(const QString &objectId, const QString &purpose, const QString &status = media::kReady,
                               const QByteArray &bytes = randomBytes(2048), const QString &productId = {})
    {
        // The row is first inserted as preparing, the way an upload starts. It is then moved to
        // failed or ready through the store. When `status` is kPreparing, it stays preparing and
        // has no file.
        media::MediaAsset asset;
        asset.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        asset.objectId = objectId;
        asset.productId = productId;
        asset.purpose = purpose;
        asset.status = media::kPreparing;
        asset.createdAt = QDateTime::currentMSecsSinceEpoch();
        media::MediaStore store(*m_db);
        store.insert(asset);
        if (status == media::kFailed) {
            // The failure reason is a fixed code, and the creation time is reused as the failure
            // time.
            store.failed(asset.id, u"photo_decode_failed"_s, asset.createdAt);
            asset.status = media::kFailed;
        } else if (status == media::kReady) {
            // Id128 gives a plain run of hex digits with no braces or dashes, so file names hold
            // only hex and an extension.
            const QString stem = QUuid::createUuid().toString(QUuid::Id128);
            // Only the "logo" purpose gets a PNG name and content type. Every other purpose gets
            // JPEG, which the tests later check in the served Content-Type.
            const bool logo = purpose == "logo"_L1;
            asset.fileName = stem + (logo ? u".png"_s : u".jpg"_s);
            asset.posterName = stem + u"-poster"_s + (logo ? u".png"_s : u".jpg"_s);
            asset.contentType = logo ? u"image/png"_s : u"image/jpeg"_s;
            // The stored size is that of the main file only, not of the poster.
            asset.storedBytes = bytes.size();
            const QDir folder(media::mediaFolder(m_service.dataDir()));
            // Writes the main file and a poster made from its first 64 bytes. The service serves
            // both under the same visibility rule, which several tests check.
            for (const auto &[name, content] : {std::pair{asset.fileName, bytes}, std::pair{asset.posterName, bytes.left(64)}}) {
                QFile file(folder.filePath(name));
                // A failed or short write stops the whole test process, so no test sees a ready
                // row whose file is missing or partial.
                if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                    qFatal("cannot write %s", qPrintable(file.fileName()));
            }
            // The row is marked prepared only after both files exist on disk.
            store.prepared(asset, asset.createdAt);
            asset.status = media::kReady;
        }
        // The returned copy's status is set by hand on each branch to match what the store now
        // holds.
        return asset;
    }

    // Creates a product in `object` as the owner. The caller's `fields` are inserted after the
    // defaults, so they override them, as with `listed` and `active`. A failed save only logs a
    // warning: the caller gets an empty object, and its later checks fail.
    QJsonObject newProduct(const QString &object, const QJsonObject &fields = {})
    {
        // The name and the code take the same serial. For example, the 7th product gets the name
        // number 7 and the code "MEDIA-7".
        QJsonObject body{{u"name"_s, u"Медиатовар %1"_s.arg(++m_serial)}, {u"unit"_s, u"pcs"_s},
                         {u"sale_cents"_s, 1000}, {u"codes"_s, QJsonArray{u"MEDIA-%1"_s.arg(m_serial)}}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            body.insert(it.key(), it.value());
        const HttpResult saved = m_http->post(u"business/objects/"_s + object + u"/products"_s, body, token(u"owner"_s));
        if (saved.status != 200)
            qWarning() << saved.status << saved.body;
        return saved.json.value(u"product"_s).toObject();
    }

    // `expected` is the photo id the caller last saw, null meaning none. A null `mediaId` removes
    // the photo. The service answers 409 "photo_changed" when `expected` no longer matches.
    HttpResult setPhoto(const QString &productId, const QJsonValue &mediaId, const QJsonValue &expected,
                        const QString &who = u"owner"_s)
    {
        return m_http->post(u"feed/products/"_s + productId + u"/photo"_s,
                            {{u"media_id"_s, mediaId}, {u"expected_photo_id"_s, expected}}, token(who));
    }

    // A null `mediaId` removes the object's logo.
    HttpResult setLogo(const QString &objectId, const QJsonValue &mediaId, const QString &who = u"owner"_s)
    {
        return m_http->post(u"feed/objects/"_s + objectId + u"/logo"_s, {{u"media_id"_s, mediaId}}, token(who));
    }

    // GET of a media file, with the bearer token of `who` (none when empty).
    HttpResult file(const QString &path, const QString &who = {})
    {
        // Connection: close is always sent. The bearer header is added by hand because send()
        // takes raw headers.
        auto headers = QList<QPair<QByteArray, QByteArray>>{{"Connection", "close"}};
        if (!who.isEmpty())
            headers.append({"Authorization", "Bearer " + token(who).toLatin1()});
        // `path` is relative to the API prefix, the same form as the "media/files/…" URLs the
        // service returns.
        return m_http->send("GET", u"/kovra/api/"_s + path, {}, headers);
    }

    // Finds `id` among the objects `who` can list. It returns an empty object when the object is
    // not there, and a record without `logo_url` when there is no logo.
    QJsonObject ownObject(const QString &id, const QString &who = u"owner"_s)
    {
        for (const QJsonValue &object : m_http->get(u"business/objects"_s, token(who)).json.value(u"objects"_s).toArray()) {
            if (object.toObject().value(u"id"_s).toString() == id)
                return object.toObject();
        }
        return {};
    }

    // Pages through the owner's catalogue of `object` using the `next_offset` the service returns,
    // up to 50 pages. It returns an empty object if the product is never found.
    QJsonObject catalogueProduct(const QString &object, const QString &id)
    {
        QString next;
        for (int page = 0; page < 50; ++page) {
            const HttpResult answer = m_http->get(u"business/objects/"_s + object + u"/products"_s
                                                      + (next.isEmpty() ? QString() : u"?offset="_s + next),
                                                  token(u"owner"_s));
            for (const QJsonValue &p : answer.json.value(u"products"_s).toArray()) {
                if (p.toObject().value(u"id"_s).toString() == id)
                    return p.toObject();
            }
            const QJsonValue offset = answer.json.value(u"next_offset"_s);
            // The last page has `next_offset` null or absent, and either one ends the walk.
            if (offset.isNull() || offset.isUndefined())
                break;
            // The offset goes back as a decimal query value.
            next = QString::number(offset.toInteger());
        }
        return {};
    }

private slots:
    // The demo flag seeds the accounts, the three objects, their pictures and the background clip
    // that the tests below rely on.
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        // The five demo accounts share one password. A missing token fails the run at once and
        // names the account.
        for (const QString &who : {u"owner"_s, u"manager"_s, u"cashier"_s, u"viewer"_s, u"buyer"_s}) {
            m_tokens.insert(who, m_http->login(who + u"@kovra.local"_s, u"kovra-demo"_s));
            QVERIFY2(!m_tokens.value(who).isEmpty(), qPrintable(who));
        }
        // This account has its own password. Its session must change the password first, which the
        // 403 row of productPhotoReaders checks.
        m_tokens.insert(u"temp"_s, m_http->login(u"temp@kovra.local"_s, u"kovra-temp"_s));
        QVERIFY(!m_tokens.value(u"temp"_s).isEmpty());
        // The demo objects are told apart only by name, because their ids are generated at
        // seeding.
        for (const QJsonValue &value : m_http->get(u"business/objects"_s, token(u"owner"_s)).json.value(u"objects"_s).toArray()) {
            const QJsonObject object = value.toObject();
            const QString name = object.value(u"name"_s).toString();
            if (name == u"Ковра Маркет"_s)
                m_market = object.value(u"id"_s).toString();
            else if (name == u"Склад Восток"_s)
                m_warehouse = object.value(u"id"_s).toString();
            else if (name == u"Мастерская Ала-Тоо"_s)
                m_workshop = object.value(u"id"_s).toString();
        }
        QVERIFY(!m_market.isEmpty() && !m_warehouse.isEmpty() && !m_workshop.isEmpty());
        // Opened after the service has started, so the database file already exists. It is the
        // same file the service writes.
        m_db = std::make_unique<kovra::service::Database>(QDir(m_service.dataDir()).filePath(u"kovra.sqlite"_s));
    }

    // The demo's objects come with drawn logos anyone may load: square PNGs
    // with transparent corners; some products of the two stores with photos.
    void demoPictures()
    {
        // Listed as the owner, who sees all three demo objects.
        const QJsonArray objects = m_http->get(u"business/objects"_s, token(u"owner"_s)).json.value(u"objects"_s).toArray();
        QVERIFY(objects.size() >= 3);
        for (const QJsonValue &value : objects) {
            const QJsonObject object = value.toObject();
            const QString url = object.value(u"logo_url"_s).toString();
            // Logo URLs are relative media paths. The request below sends no token, because logos
            // are public.
            QVERIFY2(url.startsWith(u"media/files/"_s), qPrintable(object.value(u"name"_s).toString()));
            const HttpResult logo = file(url);
            QCOMPARE(logo.status, 200);
            QCOMPARE(logo.contentType, QByteArray("image/png"));
            const QImage image = QImage::fromData(logo.body, "PNG");
            QCOMPARE(image.size(), QSize(512, 512));
            // For a 512×512 image, pixel (0,0) must be fully transparent and the centre (256,256)
            // fully opaque.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(image.pixel(256, 256)), 255);
        }
        // Only the two stores are checked, and only the first page of each catalogue. Each must
        // have at least one product with a photo.
        for (const QString &object : {m_market, m_warehouse}) {
            const HttpResult page = m_http->get(u"business/objects/"_s + object + u"/products"_s, token(u"owner"_s));
            int withPhoto = 0;
            for (const QJsonValue &value : page.json.value(u"products"_s).toArray()) {
                const QString url = value.toObject().value(u"photo_url"_s).toString();
                if (url.isEmpty())
                    continue;
                ++withPhoto;
                // Product photos need an authorised reader, here the owner.
                const HttpResult photo = file(url, u"owner"_s);
                QCOMPARE(photo.status, 200);
                QCOMPARE(photo.contentType, QByteArray("image/jpeg"));
                const QImage image = QImage::fromData(photo.body, "JPEG");
                QVERIFY(!image.isNull());
                // Demo photos are square.
                QCOMPARE(image.width(), image.height());
            }
            QVERIFY2(withPhoto > 0, qPrintable(object));
        }
    }

    // The demo's clip for the feed is made in the background after the start:
    // a real vertical MP4 through the preparation, under its fixed id, shown
    // by a post of "Ковра Маркет" and so served to anyone, without a token.
    void demoClip()
    {
        // Read straight from the database, because the clip has no upload request to wait on.
        media::MediaStore store(*m_db);
        std::optional<media::MediaAsset> clip;
        // Polls for up to 120 s, because the clip is made in the background after the start. The
        // assignment inside the condition keeps the last lookup for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT((clip = store.find(kovra::service::kDemoClipAssetId)) && clip->ready(), 120'000);
        QCOMPARE(clip->purpose, u"video"_s);
        QCOMPARE(clip->objectId, m_market);
        QCOMPARE(clip->contentType, u"video/mp4"_s);
        QCOMPARE(QSize(clip->width, clip->height), QSize(360, 640));
        // Accepts a duration within 500 ms either side of 4 s.
        QVERIFY2(clip->durationMs >= 3500 && clip->durationMs <= 4500, qPrintable(QString::number(clip->durationMs)));
        const QDir folder(media::mediaFolder(m_service.dataDir()));
        // Over 10 000 bytes on disk, so a real encoded video rather than a placeholder.
        QVERIFY(QFileInfo(folder.filePath(clip->fileName)).size() > 10'000);
        QVERIFY(QFile::exists(folder.filePath(clip->posterName)));
        // The clip and its poster are fetched with no token.
        const HttpResult served = file(u"media/files/"_s + clip->fileName);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.contentType, QByteArray("video/mp4"));
        QCOMPARE(file(u"media/files/"_s + clip->posterName).status, 200);
    }

    // One byte range of a public file, as a video player seeks in it.
    void ranges_data()
    {
        // Columns for one request and its expected answer. `first` and `length` pick the expected
        // slice of the file.
        QTest::addColumn<QByteArray>("range"); // empty: no Range header
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("contentRange");

        // The file size. The last byte's index is 200 002, which is where open-ended and suffix
        // ranges end.
        const qint64 size = 200'003;
        const QByteArray total = '/' + QByteArray::number(size);
        // A plain 200 carries no Content-Range, so headerOf gives an empty value that matches the
        // empty column.
        QTest::newRow("whole file") << QByteArray() << 200 << qint64(0) << size << QByteArray();
        QTest::newRow("first bytes") << QByteArray("bytes=0-1") << 206 << qint64(0) << qint64(2) << "bytes 0-1" + total;
        QTest::newRow("middle") << QByteArray("bytes=100000-149999") << 206 << qint64(100000) << qint64(50000)
                                << "bytes 100000-149999" + total;
        QTest::newRow("from an offset to the end") << QByteArray("bytes=199000-") << 206 << qint64(199000)
                                                   << size - 199000 << "bytes 199000-200002" + total;
        // A suffix range of 3 bytes maps to offsets 200 000 to 200 002.
        QTest::newRow("last bytes") << QByteArray("bytes=-3") << 206 << size - 3 << qint64(3) << "bytes 200000-200002" + total;
        QTest::newRow("last byte alone") << QByteArray("bytes=200002-200002") << 206 << size - 1 << qint64(1)
                                         << "bytes 200002-200002" + total;
        QTest::newRow("start at the end") << QByteArray("bytes=200003-") << 416 << qint64(0) << qint64(0)
                                          << "bytes */" + QByteArray::number(size);
        QTest::newRow("empty suffix") << QByteArray("bytes=-0") << 416 << qint64(0) << qint64(0)
                                      << "bytes */" + QByteArray::number(size);
        // A range that cannot be parsed is ignored, and the whole file comes back with 200.
        QTest::newRow("malformed: whole file") << QByteArray("bytes=x-1") << 200 << qint64(0) << size << QByteArray();
    }

    void ranges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, length);
        QFETCH(QByteArray, contentRange);
        // The fixture is built on the first row only and kept in members for the rows that follow.
        if (m_rangeLogo.id.isEmpty()) {
            m_rangeBytes = randomBytes(200'003);
            // Attached as the workshop's logo, which replaces the demo logo there. Once attached,
            // the file is public and can be fetched with no token.
            m_rangeLogo = addAsset(m_workshop, u"logo"_s, media::kReady, m_rangeBytes);
            QCOMPARE(setLogo(m_workshop, m_rangeLogo.id).status, 200);
        }
        // A raw exchange is used so the Range header goes out exactly as given and the answer's
        // headers and bytes can be read directly.
        const QByteArray response = rawExchange(
            m_service.port(), "GET /kovra/api/media/files/" + m_rangeLogo.fileName.toLatin1() + " HTTP/1.1\r\n"
                                  + hostLine(m_service.port()) + (range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n")
                                  + "Connection: close\r\n\r\n");
        QCOMPARE(statusOf(response), status);
        QCOMPARE(headerOf(response, "Content-Range"), contentRange);
        // A 416 carries only the JSON error body, so the other header checks do not apply.
        if (status == 416) {
            QCOMPARE(bodyOf(response), QByteArray("{\"error\":\"range_not_satisfiable\"}"));
            return;
        }
        QCOMPARE(headerOf(response, "Content-Type"), QByteArray("image/png"));
        QCOMPARE(headerOf(response, "Accept-Ranges"), QByteArray("bytes"));
        QCOMPARE(headerOf(response, "Content-Length"), QByteArray::number(length));
        // The body must be exactly bytes `first` to `first + length - 1` of the file that was
        // written.
        QVERIFY(bodyOf(response) == m_rangeBytes.mid(first, length));
    }

    // Who gets a product's photo: the object's staff always, any signed-in
    // account while a shop offers the product; a valid session without
    // rights gets 404 (a 401 would sign the client out), a missing or
    // revoked token the 401 of every authorised path.
    void productPhotoReaders_data()
    {
        // The keys match the fixtures built on the first row of productPhotoReaders.
        QTest::addColumn<QString>("product"); // which fixture product
        QTest::addColumn<QString>("who");     // "" = no token, "revoked" = a token signed out
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // Staff of the market (owner, cashier and viewer) read the photo even when the product is
        // not listed.
        QTest::newRow("owner, unlisted") << u"unlisted"_s << u"owner"_s << 200 << QString();
        QTest::newRow("cashier, unlisted") << u"unlisted"_s << u"cashier"_s << 200 << QString();
        QTest::newRow("viewer, unlisted") << u"unlisted"_s << u"viewer"_s << 200 << QString();
        // Another signed-in account gets 404, not 403, for a product it may not see.
        QTest::newRow("outsider, unlisted") << u"unlisted"_s << u"buyer"_s << 404 << u"not_found"_s;
        QTest::newRow("outsider, offered in the shop") << u"listed"_s << u"buyer"_s << 200 << QString();
        // Listed but inactive counts as not offered, so outsiders get 404.
        QTest::newRow("outsider, withdrawn") << u"inactive"_s << u"buyer"_s << 404 << u"not_found"_s;
        // A listing in the warehouse does not count as shop stock for outsiders.
        QTest::newRow("outsider, listed in a warehouse") << u"warehouse"_s << u"buyer"_s << 404 << u"not_found"_s;
        // The cashier is staff of the market, not of the warehouse, so gets the outsider's 404.
        QTest::newRow("cashier of another object, warehouse") << u"warehouse"_s << u"cashier"_s << 404 << u"not_found"_s;
        // Without a token, even a product offered in the shop gets 401.
        QTest::newRow("no token") << u"unlisted"_s << QString() << 401 << u"login_required"_s;
        QTest::newRow("no token, offered in the shop") << u"listed"_s << QString() << 401 << u"login_required"_s;
        QTest::newRow("revoked token") << u"unlisted"_s << u"revoked"_s << 401 << u"login_required"_s;
        // The temporary-password account is refused with 403 even for a listed product.
        QTest::newRow("temporary password") << u"listed"_s << u"temp"_s << 403 << u"password_change_required"_s;
    }

    void productPhotoReaders()
    {
        QFETCH(QString, product);
        QFETCH(QString, who);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Built once, on the first row. For each case it creates a product, a ready photo uploaded
        // for that product and the photo's attachment, and it also creates a revoked token.
        if (m_readerPhotos.isEmpty()) {
            const QList<std::tuple<QString, QString, QJsonObject>> fixtures = {
                {u"unlisted"_s, m_market, {{u"listed"_s, false}}},
                {u"listed"_s, m_market, {{u"listed"_s, true}}},
                {u"inactive"_s, m_market, {{u"listed"_s, true}, {u"active"_s, false}}},
                {u"warehouse"_s, m_warehouse, {{u"listed"_s, true}}},
            };
            for (const auto &[key, object, fields] : fixtures) {
                const QString id = newProduct(object, fields).value(u"id"_s).toString();
                // The asset names the product as its target, as an upload for that product would.
                const media::MediaAsset photo = addAsset(object, u"photo"_s, media::kReady, randomBytes(3000), id);
                // A new product has no photo, so the expected photo is null.
                const HttpResult set = setPhoto(id, photo.id, QJsonValue());
                QCOMPARE(set.status, 200);
                // Each case stores the URL the service gives in its answer.
                m_readerPhotos.insert(key, set.json.value(u"product"_s).toObject().value(u"photo_url"_s).toString());
            }
            // A fresh buyer session is signed out. Its token stays well-formed but revoked, and
            // the buyer's own token in m_tokens stays valid.
            const QString revoked = m_http->login(u"buyer@kovra.local"_s, u"kovra-demo"_s);
            QCOMPARE(m_http->post(u"auth/logout"_s, QJsonObject{}, revoked).status, 200);
            m_tokens.insert(u"revoked"_s, revoked);
        }
        // An empty `who` means no Authorization header.
        const HttpResult answer = file(m_readerPhotos.value(product), who);
        QCOMPARE(answer.status, status);
        if (status == 200) {
            QCOMPARE(answer.contentType, QByteArray("image/jpeg"));
            // 3000 bytes is the size of the fixture photo.
            QCOMPARE(answer.body.size(), 3000);
        } else {
            QCOMPARE(answer.error(), error);
        }
    }

    // Files that are not shown anywhere, and names that try to leave the
    // media folder: the same 404 as an unknown name.
    void hiddenFiles_data()
    {
        // `target` is the raw request path, and `authorization` the full header value or empty for
        // none.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("authorization");

        // A ready photo with no product, attached to nothing.
        const media::MediaAsset unattached = addAsset(m_market, u"photo"_s);
        const media::MediaAsset loose = addAsset(m_market, u"logo"_s);
        // A logo that was attached and then removed.
        const QString previous = ownObject(m_market).value(u"logo_url"_s).toString();
        const media::MediaAsset removed = addAsset(m_market, u"logo"_s);
        QCOMPARE(setLogo(m_market, removed.id).status, 200);
        QCOMPARE(file(u"media/files/"_s + removed.fileName).status, 200);
        QCOMPARE(setLogo(m_market, QJsonValue()).status, 200);
        // A removed logo drops the field from the record altogether rather than leaving it empty.
        QVERIFY(!ownObject(m_market).contains(u"logo_url"_s));
        // A plain file in the media folder that no asset names.
        QFile stray(QDir(media::mediaFolder(m_service.dataDir())).filePath(u"stray.png"_s));
        // A file on disk that no asset row names.
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.write("png");
        stray.close();

        const QByteArray owner = "Bearer " + token(u"owner"_s).toLatin1();
        // Builds the raw path for a media file name.
        const auto path = [](const QString &name) { return "/kovra/api/media/files/" + name.toLatin1(); };
        // Even the owner of the object is refused a ready file that nothing shows.
        QTest::newRow("attached to nothing") << path(unattached.fileName) << owner;
        QTest::newRow("attached to nothing, its poster") << path(unattached.posterName) << owner;
        QTest::newRow("logo never attached") << path(loose.fileName) << QByteArray();
        QTest::newRow("logo removed") << path(removed.fileName) << QByteArray();
        QTest::newRow("logo removed, its poster") << path(removed.posterName) << owner;
        // The last path segment of the earlier logo URL, which is its file name.
        QTest::newRow("replaced logo") << path(previous.section(u'/', -1)) << QByteArray();
        QTest::newRow("file of no asset") << path(u"stray.png"_s) << owner;
        QTest::newRow("unknown name") << path(u"0123456789abcdef.jpg"_s) << owner;
        QTest::newRow("no name") << QByteArray("/kovra/api/media/files/") << owner;
        // Names that reach outside the media folder, plainly or percent-encoded, get the same 404.
        QTest::newRow("the database") << QByteArray("/kovra/api/media/files/../kovra.sqlite") << owner;
        QTest::newRow("encoded parent folder") << QByteArray("/kovra/api/media/files/..%2Fkovra.sqlite") << owner;
        QTest::newRow("encoded slash") << path(u"received%2F"_s + unattached.fileName) << owner;
        // A sub-folder name, and a name starting with a dot, are answered like unknown names.
        QTest::newRow("a sub-folder") << QByteArray("/kovra/api/media/files/received") << owner;
        QTest::newRow("hidden name") << QByteArray("/kovra/api/media/files/.stray.png") << owner;
    }

    void hiddenFiles()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, authorization);
        const QByteArray response = rawExchange(
            m_service.port(), "GET " + target + " HTTP/1.1\r\n" + hostLine(m_service.port())
                                  + (authorization.isEmpty() ? QByteArray() : "Authorization: " + authorization + "\r\n")
                                  + "Connection: close\r\n\r\n");
        QCOMPARE(statusOf(response), 404);
        // All these rows get the same body, so an answer never tells a hidden file from an absent
        // one.
        QCOMPARE(bodyOf(response), QByteArray("{\"error\":\"not_found\"}"));
    }

    void logoSetAndRemoved()
    {
        const media::MediaAsset logo = addAsset(m_market, u"logo"_s);
        // A manager may set the logo, and a successful set answers with an empty JSON object.
        const HttpResult set = setLogo(m_market, logo.id, u"manager"_s);
        QCOMPARE(set.status, 200);
        QCOMPARE(set.json, QJsonObject());
        const QString url = u"media/files/"_s + logo.fileName;
        QCOMPARE(ownObject(m_market, u"manager"_s).value(u"logo_url"_s).toString(), url);
        // A cashier cannot set the logo, but sees the same URL on the record.
        QCOMPARE(ownObject(m_market, u"cashier"_s).value(u"logo_url"_s).toString(), url);
        // The public record in the marketplace search names it too.
        const HttpResult found = m_http->post(u"market/search"_s, {{u"query"_s, u"Ковра Маркет"_s}}, token(u"buyer"_s));
        bool listed = false;
        for (const QJsonValue &object : found.json.value(u"objects"_s).toArray()) {
            if (object.toObject().value(u"id"_s).toString() == m_market) {
                QCOMPARE(object.toObject().value(u"logo_url"_s).toString(), url);
                listed = true;
            }
        }
        QVERIFY(listed);
        const HttpResult served = file(url);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.contentType, QByteArray("image/png"));
        // The attached logo's poster is served as well.
        QCOMPARE(file(u"media/files/"_s + logo.posterName).status, 200);

        // Setting it again changes nothing; removing takes it off the record
        // and out of sight.
        QCOMPARE(setLogo(m_market, logo.id).status, 200);
        QCOMPARE(setLogo(m_market, QJsonValue()).status, 200);
        QVERIFY(!ownObject(m_market).contains(u"logo_url"_s));
        QCOMPARE(file(url).status, 404);
        // Removing when no logo is set still answers 200.
        QCOMPARE(setLogo(m_market, QJsonValue()).status, 200);
    }

    void logoRefused_data()
    {
        QTest::addColumn<QString>("asset"); // which fixture asset; "" = the body's media_id is left out
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // A photo asset cannot be a logo, which is a 400, while another object's logo is 404.
        QTest::newRow("a product photo") << u"photo"_s << u"owner"_s << 400 << u"invalid_media"_s;
        QTest::newRow("another object's logo") << u"other object"_s << u"owner"_s << 404 << u"invalid_media"_s;
        // A logo still being prepared is a conflict, 409, rather than a bad request.
        QTest::newRow("still being prepared") << u"preparing"_s << u"owner"_s << 409 << u"media_not_ready"_s;
        QTest::newRow("failed preparation") << u"failed"_s << u"owner"_s << 400 << u"invalid_media"_s;
        QTest::newRow("unknown id") << u"unknown"_s << u"owner"_s << 404 << u"invalid_media"_s;
        QTest::newRow("no media_id") << QString() << u"owner"_s << 400 << u"invalid_request"_s;
        // Viewer and cashier are staff but may not set the logo. An outsider does not see the
        // object at all.
        QTest::newRow("viewer") << u"ready"_s << u"viewer"_s << 403 << u"forbidden"_s;
        QTest::newRow("cashier") << u"ready"_s << u"cashier"_s << 403 << u"forbidden"_s;
        QTest::newRow("outsider") << u"ready"_s << u"buyer"_s << 404 << u"object_not_found"_s;
    }

    void logoRefused()
    {
        QFETCH(QString, asset);
        QFETCH(QString, who);
        QFETCH(int, status);
        QFETCH(QString, error);
        // The object keeps the logo it has.
        const media::MediaAsset kept = addAsset(m_market, u"logo"_s);
        QCOMPARE(setLogo(m_market, kept.id).status, 200);

        QString id;
        if (asset == "photo"_L1)
            id = addAsset(m_market, u"photo"_s).id;
        else if (asset == "other object"_L1)
            id = addAsset(m_warehouse, u"logo"_s).id;
        else if (asset == "preparing"_L1)
            id = addAsset(m_market, u"logo"_s, media::kPreparing).id;
        else if (asset == "failed"_L1)
            id = addAsset(m_market, u"logo"_s, media::kFailed).id;
        else if (asset == "unknown"_L1)
            id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        else if (asset == "ready"_L1)
            id = addAsset(m_market, u"logo"_s).id;
        // The empty asset name sends a body without media_id.
        const HttpResult answer = asset.isEmpty()
                                      ? m_http->post(u"feed/objects/"_s + m_market + u"/logo"_s, QJsonObject{}, token(who))
                                      : setLogo(m_market, id, who);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        // Checked through the owner's view, whoever made the refused request.
        QCOMPARE(ownObject(m_market).value(u"logo_url"_s).toString(), u"media/files/"_s + kept.fileName);
    }

    // Replacing and removing a product's photo, each step against the photo
    // the caller saw; the records of the catalogue, a code's look-up and the
    // marketplace search follow it.
    void productPhotoReplacedAndRemoved()
    {
        // Listed, so the marketplace search further down can find it.
        const QJsonObject created = newProduct(m_market, {{u"listed"_s, true}});
        const QString id = created.value(u"id"_s).toString();
        // A new product's record has neither photo field.
        QVERIFY(!created.contains(u"photo_id"_s) && !created.contains(u"photo_url"_s));
        const media::MediaAsset first = addAsset(m_market, u"photo"_s, media::kReady, randomBytes(1000), id);
        const media::MediaAsset second = addAsset(m_market, u"photo"_s); // uploaded without naming a product

        const HttpResult set = setPhoto(id, first.id, QJsonValue());
        QCOMPARE(set.status, 200);
        // The answer carries the product's full catalogue record.
        QJsonObject product = set.json.value(u"product"_s).toObject();
        QCOMPARE(product.value(u"id"_s).toString(), id);
        QCOMPARE(product.value(u"photo_id"_s).toString(), first.id);
        QCOMPARE(product.value(u"photo_url"_s).toString(), u"media/files/"_s + first.fileName);
        QVERIFY(product.contains(u"purchase_cents"_s)); // the catalogue's record for an editor of it

        // Someone who opened the editor before that change is refused.
        const HttpResult stale = setPhoto(id, second.id, QJsonValue());
        QCOMPARE(stale.status, 409);
        QCOMPARE(stale.error(), u"photo_changed"_s);
        QCOMPARE(catalogueProduct(m_market, id).value(u"photo_id"_s).toString(), first.id);

        // The manager passes the current photo as expected, so the replacement goes through.
        const HttpResult replaced = setPhoto(id, second.id, first.id, u"manager"_s);
        QCOMPARE(replaced.status, 200);
        QCOMPARE(replaced.json.value(u"product"_s).toObject().value(u"photo_id"_s).toString(), second.id);
        // The same request again (its answer was lost) is no conflict.
        QCOMPARE(setPhoto(id, second.id, first.id).status, 200);
        // Once replaced, the old photo's file is no longer served, even to the owner.
        QCOMPARE(file(u"media/files/"_s + first.fileName, u"owner"_s).status, 404);
        QCOMPARE(file(u"media/files/"_s + second.fileName, u"owner"_s).status, 200);

        const QString url = u"media/files/"_s + second.fileName;
        QCOMPARE(catalogueProduct(m_market, id).value(u"photo_url"_s).toString(), url);
        const QString code = u"MEDIA-%1"_s.arg(m_serial);
        // Looked up by code as a cashier.
        const HttpResult lookedUp = m_http->get(u"business/objects/"_s + m_market + u"/products/lookup?code="_s + code,
                                                token(u"cashier"_s));
        QCOMPARE(lookedUp.json.value(u"product"_s).toObject().value(u"photo_url"_s).toString(), url);
        const HttpResult found = m_http->post(u"market/search"_s, {{u"query"_s, created.value(u"name"_s).toString()}},
                                              token(u"buyer"_s));
        const QJsonArray products = found.json.value(u"products"_s).toArray();
        QVERIFY(!products.isEmpty());
        QCOMPARE(products.first().toObject().value(u"id"_s).toString(), id);
        QCOMPARE(products.first().toObject().value(u"photo_url"_s).toString(), url);
        // The public search record leaves out the purchase price that the catalogue record
        // carries.
        QVERIFY(!products.first().toObject().contains(u"purchase_cents"_s));

        // A null media id removes the photo, with the current photo as expected.
        const HttpResult removed = setPhoto(id, QJsonValue(), second.id);
        QCOMPARE(removed.status, 200);
        product = removed.json.value(u"product"_s).toObject();
        QVERIFY(!product.contains(u"photo_id"_s) && !product.contains(u"photo_url"_s));
        QVERIFY(!catalogueProduct(m_market, id).contains(u"photo_url"_s));
        // The removed photo's file is no longer served.
        QCOMPARE(file(url, u"owner"_s).status, 404);
        // Removing what is gone already is no conflict either, but a stale
        // photo id with a new one is.
        QCOMPARE(setPhoto(id, QJsonValue(), second.id).status, 200);
        // Expecting `second` when there is no photo at all is a conflict.
        QCOMPARE(setPhoto(id, first.id, second.id).error(), u"photo_changed"_s);
    }

    void productPhotoRefused_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // A photo uploaded for another product of the same object is a bad request.
        QTest::newRow("uploaded for another product") << u"other product"_s << u"owner"_s << 400 << u"invalid_media"_s;
        QTest::newRow("a logo") << u"logo"_s << u"owner"_s << 400 << u"invalid_media"_s;
        // Another object's photo answers 404, like an unknown id.
        QTest::newRow("another object's photo") << u"other object"_s << u"owner"_s << 404 << u"invalid_media"_s;
        QTest::newRow("still being prepared") << u"preparing"_s << u"owner"_s << 409 << u"media_not_ready"_s;
        QTest::newRow("failed preparation") << u"failed"_s << u"owner"_s << 400 << u"invalid_media"_s;
        QTest::newRow("unknown id") << u"unknown"_s << u"owner"_s << 404 << u"invalid_media"_s;
        // Leaving out expected_photo_id is malformed, unlike sending it as null.
        QTest::newRow("no expected_photo_id") << u"no expected"_s << u"owner"_s << 400 << u"invalid_request"_s;
        // media_id must be a string. The number 7 is refused before any lookup.
        QTest::newRow("media_id not text") << u"number"_s << u"owner"_s << 400 << u"invalid_request"_s;
        QTest::newRow("cashier") << u"ready"_s << u"cashier"_s << 403 << u"forbidden"_s;
        QTest::newRow("viewer") << u"ready"_s << u"viewer"_s << 403 << u"forbidden"_s;
        // A buyer who may not edit the product gets product_not_found, the same as for an unknown
        // product.
        QTest::newRow("outsider") << u"ready"_s << u"buyer"_s << 404 << u"product_not_found"_s;
        QTest::newRow("unknown product") << u"unknown product"_s << u"owner"_s << 404 << u"product_not_found"_s;
    }

    void productPhotoRefused()
    {
        QFETCH(QString, asset);
        QFETCH(QString, who);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Each row makes its own product, plus a sibling to own the "other product" photo.
        const QString product = newProduct(m_market).value(u"id"_s).toString();
        const QString sibling = newProduct(m_market).value(u"id"_s).toString();
        // Left as a QJsonValue so the "number" row can send a non-string.
        QJsonValue id;
        if (asset == "other product"_L1)
            id = addAsset(m_market, u"photo"_s, media::kReady, randomBytes(100), sibling).id;
        else if (asset == "logo"_L1)
            id = addAsset(m_market, u"logo"_s).id;
        else if (asset == "other object"_L1)
            id = addAsset(m_warehouse, u"photo"_s).id;
        else if (asset == "preparing"_L1)
            id = addAsset(m_market, u"photo"_s, media::kPreparing).id;
        else if (asset == "failed"_L1)
            id = addAsset(m_market, u"photo"_s, media::kFailed).id;
        else if (asset == "unknown"_L1)
            id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        else if (asset == "number"_L1)
            id = 7;
        else
            id = addAsset(m_market, u"photo"_s, media::kReady, randomBytes(100), product).id;

        HttpResult answer;
        // Sent without expected_photo_id.
        if (asset == "no expected"_L1)
            answer = m_http->post(u"feed/products/"_s + product + u"/photo"_s, {{u"media_id"_s, id}}, token(who));
        else
            answer = setPhoto(asset == "unknown product"_L1 ? QUuid::createUuid().toString(QUuid::WithoutBraces) : product,
                              id, QJsonValue(), who);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        // Whatever the refusal, the product still has no photo.
        QVERIFY(!catalogueProduct(m_market, product).contains(u"photo_id"_s));
    }

private:
    // Empty id until the first row of ranges creates it.
    media::MediaAsset m_rangeLogo;
    // The exact content of that logo's file, for comparing the slices that are served.
    QByteArray m_rangeBytes;
    QHash<QString, QString> m_readerPhotos; // photo_url by fixture product
};

// Runs every slot under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(ServiceMediaFilesTest)
#include "tst_service_media_files.moc"
