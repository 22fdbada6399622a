// Writing posts through the real service: who may create, edit, remove and
// list an object's posts; which files a post may show (and that nothing
// changes when they are refused); a create repeated after a lost answer; the
// revision rule of edits; removal done twice, of reposts, and of the files
// nothing shows any more; the personal cabinet across the account's objects,
// paged by a cursor that holds still while posts and views keep coming; and
// a post waiting for its files until the worker has prepared them.
//
// The service runs with media preparation paused until the last tests, so
// an upload stays "preparing" for as long as a test needs; ready files are
// made through the service's own media store, with their files in its folder.

#include "dropping_proxy.h"
#include "service_process.h"

#include "db/database.h"
#include "feed/feed_store.h"
#include "media/media_preparation.h"
#include "media/media_store.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QUrl>
#include <QUuid>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;
namespace feed = kovra::service::feed;
namespace media = kovra::service::media;

namespace {

// Collects the "id" of each record in the array's order. A record without an id adds an empty
// string, so a compared list still keeps its length.
QStringList idsOf(const QJsonArray &records)
{
    QStringList ids;
    for (const QJsonValue &record : records)
        ids.append(record.toObject().value(u"id"_s).toString());
    return ids;
}

// Encodes a solid-colour image of the given size as JPEG bytes in memory. Only the size matters to
// the tests: 120×120 uploads are expected to prepare, while the 160×90 one is expected to fail
// with photo_square_required.
QByteArray jpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

// Builds a complete create body with fixed tags, an empty service and a null product. The media
// ids keep their given order, because the tests compare the stored order with it. An empty cover
// becomes JSON null, so the body names no cover at all.
QJsonObject postBody(const QStringList &media, const QString &caption = u"Новая публикация"_s,
                     const QString &cover = {})
{
    return QJsonObject{{u"caption"_s, caption},
                       {u"tags"_s, u"#тест"_s},
                       {u"service"_s, QString()},
                       {u"product_id"_s, QJsonValue()},
                       {u"media_ids"_s, QJsonArray::fromStringList(media)},
                       {u"cover_id"_s, cover.isEmpty() ? QJsonValue() : QJsonValue(cover)}};
}

} // namespace

// One service process serves every test slot, so posts, assets and views pile up from slot to
// slot. The fixture reaches the service two ways: m_http goes through its HTTP API as a logged-in
// account, and m_db opens its SQLite file directly to seed rows and read back what a request
// changed.
class ServicePostsTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Rebuilt from the service's new port when preparingThenPublished restarts the process.
    std::unique_ptr<ServiceHttp> m_http;
    // Writes through this handle skip the service's permission checks entirely. The seeding
    // helpers rely on that.
    std::unique_ptr<kovra::service::Database> m_db;
    QHash<QString, QString> m_tokens; // by the name before "@kovra.local"
    // Account ids from the accounts table, keyed the same way as m_tokens.
    QHash<QString, QString> m_accounts;
    // Ids of the three demo objects, looked up by name in initTestCase.
    QString m_market;
    QString m_warehouse;
    QString m_workshop;
    // Raised by each addPost so that every seeded post gets a caption of its own.
    int m_serial = 0;

    // An account that never logged in gives an empty string, which sends the request with an empty
    // token.
    QString token(const QString &who) const { return m_tokens.value(who); }
    // Milliseconds since the epoch, used as the creation time of seeded rows.
    qint64 now() const { return QDateTime::currentMSecsSinceEpoch(); }
    QString mediaDir() const { return media::mediaFolder(m_service.dataDir()); }

    // An asset of the object in `status`; a ready one has its files (random
    // bytes) in the media folder.
    media::MediaAsset addAsset(const QString &objectId, const QString &purpose, const QString &status = media::kReady,
                               const QString &productId = {})
    {
        // Each asset gets a fresh id in the braceless UUID form that the API uses.
        media::MediaAsset asset;
        asset.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        asset.objectId = objectId;
        asset.productId = productId;
        asset.purpose = purpose;
        asset.createdAt = now();
        // The store writes through the test's own database handle, not through the service's API.
        media::MediaStore store(*m_db);
        // A preparing or failed asset gets only its row and no files. A failed one is also marked
        // with the photoSquareRequired error. The status is set on the returned copy so callers
        // can read it.
        if (status != media::kReady) {
            store.insert(asset);
            if (status == media::kFailed)
                store.failed(asset.id, media::PreparationError::photoSquareRequired, now());
            asset.status = status;
            return asset;
        }
        // The Id128 form has no braces or dashes. The file and its poster share this stem, so a
        // file removal can be checked by name.
        const QString stem = QUuid::createUuid().toString(QUuid::Id128);
        asset.fileName = stem + (purpose == "video"_L1 ? u".mp4"_s : u".jpg"_s);
        asset.posterName = stem + u"-poster.jpg"_s;
        asset.contentType = purpose == "video"_L1 ? u"video/mp4"_s : u"image/jpeg"_s;
        // Both names get 1000 filler bytes. If the folder cannot be written, qFatal stops the
        // whole run, because every later check that a file disappeared would be meaningless.
        for (const QString &name : {asset.fileName, asset.posterName}) {
            QFile file(QDir(mediaDir()).filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1000, 'm')) != 1000)
                qFatal("cannot write %s", qPrintable(file.fileName()));
        }
        // The row is inserted first and then marked prepared as of its creation time, so it is
        // ready from the moment it exists.
        store.insert(asset);
        store.prepared(asset, asset.createdAt);
        asset.status = media::kReady;
        return asset;
    }

    QString readyPhoto(const QString &objectId) { return addAsset(objectId, u"photo"_s).id; }

    // A published post of the object with one ready photo, by its owner.
    QString addPost(const QString &objectId)
    {
        // Inserted straight through FeedStore, with the owner as author, so no permission or file
        // checks run. insertPost returns the new post's id, and the post is published with one
        // ready photo.
        feed::NewPost post;
        post.objectId = objectId;
        post.authorId = m_accounts.value(u"owner"_s);
        post.caption = u"Пост %1"_s.arg(++m_serial);
        post.mediaIds = {readyPhoto(objectId)};
        post.at = now();
        return feed::FeedStore(*m_db).insertPost(post);
    }

    // An empty object id means "Ковра Маркет".
    HttpResult create(const QString &who, const QJsonObject &body, const QString &objectId = {})
    {
        return m_http->post(u"feed/objects/"_s + (objectId.isEmpty() ? m_market : objectId) + u"/posts"_s, body,
                            token(who));
    }

    // Edits and removals go to the same path; the body decides which one happens. remove sends
    // only action=delete.
    HttpResult edit(const QString &who, const QString &postId, const QJsonObject &body)
    {
        return m_http->post(u"feed/posts/"_s + postId, body, token(who));
    }

    HttpResult remove(const QString &who, const QString &postId)
    {
        return m_http->post(u"feed/posts/"_s + postId, {{u"action"_s, u"delete"_s}}, token(who));
    }

    // Searches the object's own post list as `who` sees it. The result is empty both when the post
    // is not listed and when the list request itself is refused, so callers that test isEmpty
    // treat both cases alike.
    QJsonObject owned(const QString &who, const QString &postId, const QString &objectId = {})
    {
        const HttpResult list = m_http->get(u"feed/objects/"_s + (objectId.isEmpty() ? m_market : objectId) + u"/posts"_s,
                                            token(who));
        for (const QJsonValue &post : list.json.value(u"posts"_s).toArray()) {
            if (post.toObject().value(u"id"_s).toString() == postId)
                return post.toObject();
        }
        return {};
    }

    // Reads the state column directly, so it also sees deleted and preparing posts. An unknown id
    // gives an empty string.
    QString stateOf(const QString &postId)
    {
        return m_db->scalar(u"SELECT state FROM posts WHERE id = ?"_s, {postId}).toString();
    }

    // Ordered by position, which is the order the post shows its files in.
    QStringList mediaOf(const QString &postId)
    {
        QStringList ids;
        QSqlQuery rows = m_db->run(u"SELECT asset_id FROM post_media WHERE post_id = ? ORDER BY position"_s, {postId});
        while (rows.next())
            ids.append(rows.value(0).toString());
        return ids;
    }

    // Posts that show the asset, as a file or as a cover, deleted ones too.
    int postsShowing(const QString &assetId)
    {
        // Adds the rows naming the asset as a file to the posts naming it as cover. An asset used
        // both ways would count 2. Deleted posts still count for as long as their rows remain.
        return m_db->scalar(u"SELECT (SELECT COUNT(*) FROM post_media WHERE asset_id = ?)"
                            " + (SELECT COUNT(*) FROM posts WHERE cover_id = ?)"_s,
                            {assetId, assetId})
            .toInt();
    }

    // object_id is always sent, empty for the whole cabinet. The object id and the cursor are
    // percent-encoded; sort comes from test data and is sent as it is.
    HttpResult cabinetPage(const QString &who, const QString &sort, const QString &objectId = {},
                           const QString &cursor = {})
    {
        QString path = u"feed/cabinet?object_id="_s + QString::fromLatin1(QUrl::toPercentEncoding(objectId))
                       + u"&sort="_s + sort;
        if (!cursor.isEmpty())
            path += u"&cursor="_s + QString::fromLatin1(QUrl::toPercentEncoding(cursor));
        return m_http->get(path, token(who));
    }

    // The whole cabinet, page by page; `between` runs before each next page.
    QList<QJsonObject> wholeCabinet(const QString &who, const QString &sort, const std::function<void()> &between = {},
                                    const QString &objectId = {})
    {
        // Follows cursors for up to 100 pages. An error status, a page of more than 20 records, or
        // running out of pages all give an empty list, so the caller's comparisons fail. Only a
        // JSON null cursor ends the listing normally.
        QList<QJsonObject> posts;
        QString cursor;
        for (int page = 0; page < 100; ++page) {
            const HttpResult answer = cabinetPage(who, sort, objectId, cursor);
            if (answer.status != 200) {
                qWarning() << answer.status << answer.body;
                return {};
            }
            const QJsonArray records = answer.json.value(u"posts"_s).toArray();
            if (records.size() > 20) {
                qWarning() << "a page of" << records.size();
                return {};
            }
            for (const QJsonValue &record : records)
                posts.append(record.toObject());
            const QJsonValue next = answer.json.value(u"cursor"_s);
            if (next.isNull())
                return posts;
            cursor = next.toString();
            // Runs after one page has been read and before the next is asked for, so whatever it
            // changes happens in the middle of paging.
            if (between)
                between();
        }
        return {};
    }

    // Same as idsOf, but for records already converted to objects.
    static QStringList ids(const QList<QJsonObject> &records)
    {
        QStringList list;
        for (const QJsonObject &record : records)
            list.append(record.value(u"id"_s).toString());
        return list;
    }

    // Sends a two-second view of a photo that was 0.66 visible. If the status is not 200, QCOMPARE
    // fails the test and returns only from this helper; the calling slot keeps running.
    void view(const QString &who, const QString &postId)
    {
        const HttpResult answer = m_http->post(u"feed/signal"_s,
                                               {{u"post_id"_s, postId}, {u"action"_s, u"view"_s}, {u"kind"_s, u"photo"_s},
                                                {u"duration_ms"_s, 2000}, {u"visible_fraction"_s, 0.66}},
                                               token(who));
        QCOMPARE(answer.status, 200);
    }

    // Sends the raw bytes as a photo upload for "Ковра Маркет". This uses the full API path and
    // its own headers rather than the JSON helpers; each upload closes its connection.
    HttpResult upload(const QString &who, const QByteArray &bytes)
    {
        return m_http->send("POST", u"/kovra/api/media/uploads?object_id=%1&purpose=photo"_s.arg(m_market), bytes,
                            {{"Authorization", "Bearer " + token(who).toLatin1()},
                             {"Content-Type", "application/octet-stream"},
                             {"Connection", "close"}});
    }

    // Waits until the post no longer waits for its files (or a minute
    // passed) and returns its state.
    QString settledState(const QString &postId)
    {
        // Polls every 100 ms at most 600 times, which is about a minute. Whatever state the post
        // has after that is returned, so a post still preparing shows up as a failed comparison.
        for (int i = 0; i < 600 && stateOf(postId) == "preparing"_L1; ++i)
            QTest::qWait(100);
        return stateOf(postId);
    }

private slots:
    // --demo seeds the accounts, objects and posts the tests look up. --media-paused keeps every
    // upload preparing until the restart in preparingThenPublished. Each demo account logs in with
    // the shared demo password, and a missing token stops the run.
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s, u"--media-paused"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        m_db = std::make_unique<kovra::service::Database>(QDir(m_service.dataDir()).filePath(u"kovra.sqlite"_s));
        for (const QString &who : {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s, u"buyer"_s,
                                   u"seller"_s, u"empty"_s}) {
            m_tokens.insert(who, m_http->login(who + u"@kovra.local"_s, u"kovra-demo"_s));
            QVERIFY2(!m_tokens.value(who).isEmpty(), qPrintable(who));
            m_accounts.insert(who, m_db->scalar(u"SELECT id FROM accounts WHERE account = ?"_s,
                                                {who + u"@kovra.local"_s}).toString());
        }
        // Finds an object's id by its demo name; the check that follows fails if any of the three
        // is missing.
        const auto named = [&](const QString &name) {
            return m_db->scalar(u"SELECT id FROM objects WHERE name = ?"_s, {name}).toString();
        };
        m_market = named(u"Ковра Маркет"_s);
        m_warehouse = named(u"Склад Восток"_s);
        m_workshop = named(u"Мастерская Ала-Тоо"_s);
        QVERIFY(!m_market.isEmpty() && !m_warehouse.isEmpty() && !m_workshop.isEmpty());
    }

    // The demo as owner@ and manager@ find it: "Ковра Маркет"'s own list
    // holds published posts, the clip's post waiting for its clip (media
    // preparation is paused) and a post whose photo failed, retryable; the
    // cabinet spans owner@'s three objects with a repost and a repost whose
    // source was removed.
    void demoOwnedListAndCabinet()
    {
        // media_edit must be on, because later tests change a post's files through edits.
        QCOMPARE(m_http->get(u"feed/edit-capabilities"_s, token(u"owner"_s)).json.value(u"media_edit"_s), QJsonValue(true));
        // The owner and the manager must see the same kind of list for "Ковра Маркет".
        for (const QString &who : {u"owner"_s, u"manager"_s}) {
            const HttpResult list = m_http->get(u"feed/objects/"_s + m_market + u"/posts"_s, token(who));
            QCOMPARE(list.status, 200);
            // Keeps one post per status; the last one seen wins. The set comparison then requires
            // exactly these three statuses.
            QHash<QString, QJsonObject> byStatus;
            for (const QJsonValue &value : list.json.value(u"posts"_s).toArray()) {
                const QJsonObject post = value.toObject();
                // The object's own list holds no reposts: every post in it has a null origin_id.
                QVERIFY(post.value(u"origin_id"_s).isNull());
                byStatus.insert(post.value(u"status"_s).toString(), post);
            }
            QCOMPARE(QSet<QString>(byStatus.keyBegin(), byStatus.keyEnd()),
                     (QSet<QString>{u"published"_s, u"preparing"_s, u"failed"_s}));
            // The failed post's first file reports failed with an error text. Its received upload
            // is still on disk as <id>.upload, and demoFailedPostRetried later retries this same
            // post.
            const QJsonObject failedFile = byStatus.value(u"failed"_s).value(u"media"_s).toArray().first().toObject();
            QCOMPARE(failedFile.value(u"status"_s).toString(), u"failed"_s);
            QVERIFY(!failedFile.value(u"error"_s).toString().isEmpty());
            QVERIFY(QFile::exists(QDir(media::receivedFolder(mediaDir()))
                                      .filePath(failedFile.value(u"id"_s).toString() + u".upload"_s)));
            const QJsonObject published = byStatus.value(u"published"_s);
            QCOMPARE(published.value(u"media"_s).toArray().first().toObject().value(u"status"_s).toString(), u"ready"_s);
        }

        // Across the owner's cabinet, every counter must be a JSON number. A repost with its
        // source available names the source's object. One whose source is gone shows no files.
        const QList<QJsonObject> cabinet = wholeCabinet(u"owner"_s, u"recent"_s);
        QSet<QString> objects;
        int reposts = 0;
        int orphans = 0;
        for (const QJsonObject &post : cabinet) {
            objects.insert(post.value(u"object_id"_s).toString());
            for (const QString &counter : {u"view_count"_s, u"like_count"_s, u"dislike_count"_s, u"save_count"_s,
                                           u"comment_count"_s, u"repost_count"_s})
                QVERIFY2(post.value(counter).isDouble(), qPrintable(counter));
            if (post.value(u"origin_id"_s).isNull())
                continue;
            if (post.value(u"origin_available"_s).toBool()) {
                ++reposts;
                QVERIFY(!post.value(u"origin_object"_s).toObject().value(u"name"_s).toString().isEmpty());
            } else {
                ++orphans;
                QCOMPARE(post.value(u"media"_s).toArray().size(), 0);
            }
        }
        // Exactly the owner's three objects appear, with no others.
        QCOMPARE(objects, (QSet<QString>{m_market, m_warehouse, m_workshop}));
        QVERIFY(reposts >= 1);
        QVERIFY(orphans >= 1);
    }

    // Who may do what with an object's posts: its owner and managers write
    // and list them; its other staff are refused; anyone else finds neither
    // the object nor the post. A refusal changes nothing.
    void roleAction_data()
    {
        // Four actions times six accounts give 24 rows. The owner and manager succeed; the stock
        // keeper, cashier and viewer get 403; the buyer gets 404.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        for (const QString &action : {u"create"_s, u"edit"_s, u"delete"_s, u"list"_s}) {
            const auto row = [&](const QString &who, int status, const QString &error) {
                QTest::addRow("%s %s", qPrintable(who), qPrintable(action)) << who << action << status << error;
            };
            row(u"owner"_s, 200, {});
            row(u"manager"_s, 200, {});
            for (const QString &staff : {u"stock"_s, u"cashier"_s, u"viewer"_s})
                row(staff, 403, u"forbidden"_s);
            // Edit and delete address the post and the other two address the object, so an
            // outsider misses whichever one the path names.
            const bool byPost = action == "edit"_L1 || action == "delete"_L1;
            row(u"buyer"_s, 404, byPost ? u"post_not_found"_s : u"object_not_found"_s);
        }
    }

    void roleAction()
    {
        QFETCH(QString, who);
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QString, error);

        // Each row makes its own post and photo, so one row's removal or create cannot change what
        // another row sees.
        const QString post = addPost(m_market);
        const QString photo = readyPhoto(m_market);
        // The current revision is sent with the edit, so only the account's role can make it fail.
        const qint64 revision = m_db->scalar(u"SELECT updated_at FROM posts WHERE id = ?"_s, {post}).toLongLong();
        HttpResult answer;
        if (action == "create"_L1)
            answer = create(who, postBody({photo}));
        else if (action == "edit"_L1)
            answer = edit(who, post, {{u"caption"_s, u"Изменено"_s}, {u"tags"_s, QString()}, {u"service"_s, QString()},
                                      {u"expected_updated_at"_s, revision}});
        else if (action == "delete"_L1)
            answer = remove(who, post);
        else
            answer = m_http->get(u"feed/objects/"_s + m_market + u"/posts"_s, token(who));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);

        // Checks that a refusal changed nothing. A create refused leaves the photo shown by no
        // post, an edit refused leaves the caption, and a delete refused leaves the post
        // published.
        const bool done = status == 200;
        if (action == "create"_L1) {
            QCOMPARE(postsShowing(photo), done ? 1 : 0);
            if (done) {
                const QJsonObject made = answer.json.value(u"post"_s).toObject();
                QCOMPARE(made.value(u"status"_s).toString(), u"published"_s);
                QCOMPARE(mediaOf(made.value(u"id"_s).toString()), QStringList{photo});
            }
        } else if (action == "edit"_L1) {
            QCOMPARE(m_db->scalar(u"SELECT caption FROM posts WHERE id = ?"_s, {post}).toString() == u"Изменено"_s, done);
        } else if (action == "delete"_L1) {
            QCOMPARE(stateOf(post), done ? u"deleted"_s : u"published"_s);
        } else if (done) {
            QVERIFY(idsOf(answer.json.value(u"posts"_s).toArray()).contains(post));
        }
    }

    // The files a post may show. Names stand for assets made for each row:
    // photoN and video are ready uploads of the shop, "own" the photo the
    // edited post already shows.
    void filesChecked_data()
    {
        // Each name in `files` and `cover` is replaced in filesChecked by an asset made fresh for
        // the row. An empty cover means the body names none.
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        const QStringList five{u"photo1"_s, u"photo2"_s, u"photo3"_s, u"photo4"_s, u"photo5"_s};
        // Five photos are accepted and a sixth is refused. A video takes one cover, and photos
        // take none. A cover asset cannot stand as a photo, and a photo cannot be a cover.
        QTest::newRow("five photos") << false << five << QString() << 200 << QString();
        QTest::newRow("a video and its cover") << false << QStringList{u"video"_s} << u"cover"_s << 200 << QString();
        // A create may name a file that is still preparing, while the edit row below is refused
        // with media_not_ready.
        QTest::newRow("a file still being prepared") << false << QStringList{u"preparing"_s} << QString() << 200 << QString();
        QTest::newRow("another object's upload") << false << QStringList{u"foreign"_s} << QString() << 404 << u"invalid_media"_s;
        QTest::newRow("an unknown file") << false << QStringList{u"unknown"_s} << QString() << 404 << u"invalid_media"_s;
        QTest::newRow("no files") << false << QStringList() << QString() << 400 << u"invalid_media"_s;
        QTest::newRow("six photos") << false << five + QStringList{u"photo6"_s} << QString() << 400 << u"invalid_media"_s;
        QTest::newRow("a video and a photo") << false << QStringList{u"video"_s, u"photo1"_s} << QString() << 400
                                             << u"invalid_media"_s;
        QTest::newRow("a photo twice") << false << QStringList{u"photo1"_s, u"photo1"_s} << QString() << 400
                                       << u"invalid_media"_s;
        QTest::newRow("photos with a cover") << false << QStringList{u"photo1"_s} << u"cover"_s << 400 << u"invalid_media"_s;
        QTest::newRow("a cover as a photo") << false << QStringList{u"cover"_s} << QString() << 400 << u"invalid_media"_s;
        QTest::newRow("a photo as the cover") << false << QStringList{u"video"_s} << u"photo1"_s << 400 << u"invalid_media"_s;
        QTest::newRow("a failed file") << false << QStringList{u"failed"_s} << QString() << 400 << u"invalid_media"_s;
        QTest::newRow("a product's photo") << false << QStringList{u"product"_s} << QString() << 400 << u"invalid_media"_s;
        // Files already shown by another post, as a file or as its cover, give 409
        // media_already_used.
        QTest::newRow("another post's photo") << false << QStringList{u"used"_s} << QString() << 409
                                              << u"media_already_used"_s;
        QTest::newRow("another post's cover") << false << QStringList{u"video"_s} << u"usedCover"_s << 409
                                              << u"media_already_used"_s;
        QTest::newRow("edit: a photo added") << true << QStringList{u"own"_s, u"photo1"_s} << QString() << 200 << QString();
        QTest::newRow("edit: a file still being prepared") << true << QStringList{u"own"_s, u"preparing"_s} << QString()
                                                           << 409 << u"media_not_ready"_s;
        QTest::newRow("edit: another object's upload") << true << QStringList{u"own"_s, u"foreign"_s} << QString() << 404
                                                       << u"invalid_media"_s;
        QTest::newRow("edit: another post's photo") << true << QStringList{u"used"_s} << QString() << 409
                                                    << u"media_already_used"_s;
    }

    void filesChecked()
    {
        // Each row starts from a fresh edited post ("own") and a fresh other post holding a video
        // and a cover. These make the "used" and "usedCover" assets.
        QFETCH(bool, editing);
        QFETCH(QStringList, files);
        QFETCH(QString, cover);
        QFETCH(int, status);
        QFETCH(QString, error);

        const QString edited = addPost(m_market);
        const QStringList before = mediaOf(edited);
        feed::NewPost other;
        other.objectId = m_market;
        other.mediaIds = {addAsset(m_market, u"video"_s).id};
        other.coverId = addAsset(m_market, u"cover"_s).id;
        other.at = now();
        feed::FeedStore(*m_db).insertPost(other);
        // Any product of "Ковра Маркет" will do here. The asset tied to it makes a product's
        // photo, which a post may not show.
        const QString product = m_db->scalar(u"SELECT id FROM products WHERE object_id = ? LIMIT 1"_s, {m_market}).toString();

        // "unknown" is a new UUID that no row has, and "foreign" is a ready photo of "Склад
        // Восток".
        QHash<QString, QString> assets{{u"own"_s, before.first()},
                                       {u"foreign"_s, readyPhoto(m_warehouse)},
                                       {u"unknown"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                       {u"video"_s, addAsset(m_market, u"video"_s).id},
                                       {u"cover"_s, addAsset(m_market, u"cover"_s).id},
                                       {u"preparing"_s, addAsset(m_market, u"photo"_s, media::kPreparing).id},
                                       {u"failed"_s, addAsset(m_market, u"photo"_s, media::kFailed).id},
                                       {u"product"_s, addAsset(m_market, u"photo"_s, media::kReady, product).id},
                                       {u"used"_s, other.mediaIds.first()},
                                       {u"usedCover"_s, other.coverId}};
        for (int i = 1; i <= 6; ++i)
            assets.insert(u"photo%1"_s.arg(i), readyPhoto(m_market));
        // An empty cover name looks up an empty id, and postBody then sends a null cover.
        QStringList ids;
        for (const QString &name : files)
            ids.append(assets.value(name));
        const QString coverId = assets.value(cover);

        // Counted before the request, so a refusal can be shown to have made no post.
        const qint64 posts = m_db->scalar(u"SELECT COUNT(*) FROM posts"_s).toLongLong();
        HttpResult answer;
        // The edit sends only media_ids, with no revision, so the file rules alone decide the
        // answer.
        if (editing)
            answer = edit(u"manager"_s, edited, {{u"media_ids"_s, QJsonArray::fromStringList(ids)}});
        else
            answer = create(u"manager"_s, postBody(ids, u"Файлы"_s, coverId));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);

        if (status != 200) {
            // Nothing was made or changed; the files are where they were.
            QCOMPARE(m_db->scalar(u"SELECT COUNT(*) FROM posts"_s).toLongLong(), posts);
            QCOMPARE(mediaOf(edited), before);
            // After a refusal, each named asset is shown by as many posts as before: one for the
            // "used" assets and none for the rest. "own" is left out because the mediaOf check
            // above already covers it.
            for (const QString &name : files + QStringList{cover}) {
                if (!name.isEmpty() && name != "own"_L1)
                    QVERIFY2(postsShowing(assets.value(name)) == (name.startsWith(u"used"_s) ? 1 : 0), qPrintable(name));
            }
            return;
        }
        const QJsonObject post = answer.json.value(u"post"_s).toObject();
        // On success, the stored order, the answer's order and the named order all match. A
        // missing cover_asset gives an empty id, which equals the empty cover. The post waits as
        // preparing only if it named a preparing file.
        QCOMPARE(mediaOf(post.value(u"id"_s).toString()), ids);
        QStringList shown;
        for (const QJsonValue &item : post.value(u"media"_s).toArray())
            shown.append(item.toObject().value(u"id"_s).toString());
        QCOMPARE(shown, ids);
        QCOMPARE(post.value(u"cover_asset"_s).toObject().value(u"id"_s).toString(), coverId);
        QCOMPARE(post.value(u"status"_s).toString(), files.contains(u"preparing"_s) ? u"preparing"_s : u"published"_s);
    }

    // Texts within their limits, counted in characters (an emoji once);
    // a product must be one of the object's own.
    void textsChecked_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // Lengths are counted in characters. Each emoji is two UTF-16 units in a QString, so 2000
        // of them are 4000 units and still pass.
        QTest::newRow("a caption of 2000") << QJsonObject{{u"caption"_s, QString(2000, u'я')}} << 200 << QString();
        QTest::newRow("2000 emoji") << QJsonObject{{u"caption"_s, u"😀"_s.repeated(2000)}} << 200 << QString();
        // A caption may span lines and contain tabs, but tags may not contain a line break. A
        // control character such as BEL is refused anywhere.
        QTest::newRow("a caption over lines") << QJsonObject{{u"caption"_s, u"Первая строка\nвторая\tстрока"_s}} << 200
                                              << QString();
        QTest::newRow("a caption of 2001") << QJsonObject{{u"caption"_s, QString(2001, u'я')}} << 400 << u"invalid_text"_s;
        QTest::newRow("tags of 501") << QJsonObject{{u"tags"_s, QString(501, u'#')}} << 400 << u"invalid_text"_s;
        QTest::newRow("a service of 501") << QJsonObject{{u"service"_s, QString(501, u'у')}} << 400 << u"invalid_text"_s;
        QTest::newRow("tags over lines") << QJsonObject{{u"tags"_s, u"#раз\n#два"_s}} << 400 << u"invalid_text"_s;
        QTest::newRow("a control character") << QJsonObject{{u"caption"_s, u"звонок \u0007"_s}} << 400 << u"invalid_text"_s;
        // A field of the wrong JSON type is a malformed request, not a text error.
        QTest::newRow("a caption that is a number") << QJsonObject{{u"caption"_s, 5}} << 400 << u"invalid_request"_s;
        // "warehouse" and "market" are placeholders. textsChecked swaps each for a real product id
        // of that object.
        QTest::newRow("another object's product") << QJsonObject{{u"product_id"_s, u"warehouse"_s}} << 404
                                                   << u"product_not_found"_s;
        QTest::newRow("its own product") << QJsonObject{{u"product_id"_s, u"market"_s}} << 200 << QString();
    }

    void textsChecked()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(int, status);
        QFETCH(QString, error);

        // One the shop offers, so that the post's record shows it.
        const auto productOf = [&](const QString &objectId) {
            return m_db->scalar(u"SELECT id FROM products WHERE object_id = ? AND listed = 1 AND active = 1 LIMIT 1"_s,
                                {objectId}).toString();
        };
        // The placeholder becomes a listed, active product of the named object.
        if (fields.contains(u"product_id"_s))
            fields.insert(u"product_id"_s, productOf(fields.value(u"product_id"_s) == u"market"_s ? m_market : m_warehouse));
        // Every row runs twice: first as a create with a full body that the row's fields override,
        // then as an edit that sends only those fields.
        for (const bool editing : {false, true}) {
            const QString post = addPost(m_market);
            const QString caption = m_db->scalar(u"SELECT caption FROM posts WHERE id = ?"_s, {post}).toString();
            QJsonObject body = editing ? QJsonObject{} : postBody({readyPhoto(m_market)});
            for (auto it = fields.begin(); it != fields.end(); ++it)
                body.insert(it.key(), it.value());
            const HttpResult answer = editing ? edit(u"owner"_s, post, body) : create(u"owner"_s, body);
            // QVERIFY2 is used so the failure message says which of the two runs failed.
            QVERIFY2(answer.status == status, editing ? "edit" : "create");
            QCOMPARE(answer.error(), error);
            // A saved post echoes the caption and the product that were sent. A refused edit
            // leaves the stored caption unchanged. A refused create is checked by its answer only.
            if (status == 200) {
                const QJsonObject saved = answer.json.value(u"post"_s).toObject();
                if (fields.contains(u"caption"_s))
                    QCOMPARE(saved.value(u"caption"_s), fields.value(u"caption"_s));
                if (fields.contains(u"product_id"_s))
                    QCOMPARE(saved.value(u"product"_s).toObject().value(u"id"_s), fields.value(u"product_id"_s));
            } else if (editing) {
                QCOMPARE(m_db->scalar(u"SELECT caption FROM posts WHERE id = ?"_s, {post}).toString(), caption);
            }
        }
    }

    // A create whose answer the network lost is sent again: the same request
    // by the same account answers the post it made, once; anything else that
    // names the same files is another post and finds them used.
    void createRepeatedAfterLostAnswer_data()
    {
        // Empty means the repeat is byte-for-byte the same body from the same account.
        QTest::addColumn<QString>("again"); // how the repeat differs
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        QTest::newRow("the same request") << QString() << 200 << QString();
        QTest::newRow("another caption") << u"caption"_s << 409 << u"media_already_used"_s;
        QTest::newRow("the files in another order") << u"order"_s << 409 << u"media_already_used"_s;
        QTest::newRow("by another manager of the object") << u"account"_s << 409 << u"media_already_used"_s;
        // Removing the first post also removes the files nothing else shows, so the repeat names
        // files that are no longer there.
        QTest::newRow("after the post was removed") << u"removed"_s << 404 << u"invalid_media"_s;
    }

    void createRepeatedAfterLostAnswer()
    {
        QFETCH(QString, again);
        QFETCH(int, status);
        QFETCH(QString, error);

        // The proxy forwards to the service but drops the answer to any POST ending in /posts. The
        // request is carried out while the client sees status 0. Only `lossy` goes through the
        // proxy; the repeat goes direct.
        DroppingProxy proxy(m_service.port());
        QVERIFY(proxy.listen());
        ServiceHttp lossy(proxy.port());
        const QStringList files{readyPhoto(m_market), readyPhoto(m_market)};
        const QJsonObject body = postBody(files, u"Потерянный ответ"_s);
        proxy.loseAnswers([](const QByteArray &method, const QByteArray &target, const QByteArray &) {
            return method == "POST" && target.endsWith("/posts");
        });
        const HttpResult lost = lossy.post(u"feed/objects/"_s + m_market + u"/posts"_s, body, token(u"owner"_s));
        QCOMPARE(lost.status, 0);
        QVERIFY(proxy.dropped() >= 1);
        // The post is found through the row of its first file, which proves the service created it
        // although no answer arrived.
        const QString made = m_db->scalar(u"SELECT post_id FROM post_media WHERE asset_id = ?"_s, {files.first()}).toString();
        QVERIFY2(!made.isEmpty(), "the service made the post");
        if (again == "removed"_L1)
            QCOMPARE(remove(u"owner"_s, made).status, 200);

        // Each row changes one thing: the caption, the file order or the account. The files
        // themselves stay the same.
        QJsonObject repeat = body;
        if (again == "caption"_L1)
            repeat.insert(u"caption"_s, u"Другой текст"_s);
        if (again == "order"_L1)
            repeat.insert(u"media_ids"_s, QJsonArray{files.at(1), files.at(0)});
        // The 200 case must hand back the first post's id rather than make a second post.
        const HttpResult answer = create(again == "account"_L1 ? u"manager"_s : u"owner"_s, repeat);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        if (status == 200)
            QCOMPARE(answer.json.value(u"post"_s).toObject().value(u"id"_s).toString(), made);
        // Whatever the answer, the files show in the one post made first.
        QCOMPARE(m_db->scalar(u"SELECT COUNT(DISTINCT post_id) FROM post_media WHERE asset_id IN (?, ?)"_s,
                              {files.at(0), files.at(1)}).toInt(),
                 again == "removed"_L1 ? 0 : 1);
    }

    // An edit names the revision it was made from: one made from an older
    // revision is refused and changes nothing, unless what it asks is already
    // so (a repeat after a lost answer). Each change raises the revision;
    // preparing files does not.
    void editRevision()
    {
        // The revision is the post's updated_at as the owner's list shows it, and it must be set.
        const QString post = addPost(m_market);
        const qint64 opened = owned(u"owner"_s, post).value(u"updated_at"_s).toInteger();
        QVERIFY(opened > 0);
        const auto save = [&](const QString &who, const QString &caption, qint64 revision) {
            return edit(who, post, {{u"caption"_s, caption}, {u"tags"_s, u"#тест"_s}, {u"service"_s, QString()},
                                    {u"expected_updated_at"_s, revision}});
        };

        // The manager edits from the opened revision, which succeeds and raises updated_at above
        // it.
        const HttpResult first = save(u"manager"_s, u"Правка менеджера"_s, opened);
        QCOMPARE(first.status, 200);
        const qint64 changed = first.json.value(u"post"_s).toObject().value(u"updated_at"_s).toInteger();
        QVERIFY(changed > opened);

        // The owner's edit from the same old revision is now stale, so it is refused and the
        // manager's caption stays.
        const HttpResult stale = save(u"owner"_s, u"Правка владельца"_s, opened);
        QCOMPARE(stale.status, 409);
        QCOMPARE(stale.error(), u"post_changed"_s);
        QCOMPARE(owned(u"owner"_s, post).value(u"caption"_s).toString(), u"Правка менеджера"_s);

        // The manager's save again, its answer lost: done already.
        const HttpResult repeated = save(u"manager"_s, u"Правка менеджера"_s, opened);
        QCOMPARE(repeated.status, 200);
        QCOMPARE(repeated.json.value(u"post"_s).toObject().value(u"updated_at"_s).toInteger(), changed);

        // The owner edits from the current revision, which succeeds and raises it. The public
        // view, read as the buyer, shows the owner's caption.
        const HttpResult fresh = save(u"owner"_s, u"Правка владельца"_s, changed);
        QCOMPARE(fresh.status, 200);
        QVERIFY(fresh.json.value(u"post"_s).toObject().value(u"updated_at"_s).toInteger() > changed);
        QCOMPARE(m_http->get(u"feed/posts/"_s + post + u"/public"_s, token(u"buyer"_s))
                     .json.value(u"post"_s).toObject().value(u"caption"_s).toString(),
                 u"Правка владельца"_s);
    }

    // Removing is done once, however often it is asked: the post leaves
    // every list, the files nothing else shows go with it (rows and files),
    // and an edit of it finds nothing.
    void removeTwice()
    {
        // A video with a cover is made, which means four files on disk: the clip, the cover and a
        // poster for each.
        const media::MediaAsset clip = addAsset(m_market, u"video"_s);
        const media::MediaAsset cover = addAsset(m_market, u"cover"_s);
        const HttpResult made = create(u"owner"_s, postBody({clip.id}, u"Ролик"_s, cover.id));
        QCOMPARE(made.status, 200);
        const QString post = made.json.value(u"post"_s).toObject().value(u"id"_s).toString();
        QCOMPARE(m_http->get(u"feed/posts/"_s + post + u"/public"_s, token(u"buyer"_s)).status, 200);
        const QStringList files{clip.fileName, clip.posterName, cover.fileName, cover.posterName};
        for (const QString &file : files)
            QVERIFY(QFile::exists(QDir(mediaDir()).filePath(file)));

        // The manager's removal and then the owner's both answer 200 with an empty object; the
        // second one does nothing more.
        for (const QString &who : {u"manager"_s, u"owner"_s}) {
            const HttpResult answer = remove(who, post);
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.json, QJsonObject());
        }
        // The post row remains as deleted, but it is gone from the public view, the owned list and
        // the cabinet. Its four files and both asset rows are gone as well.
        QCOMPARE(stateOf(post), u"deleted"_s);
        QCOMPARE(m_http->get(u"feed/posts/"_s + post + u"/public"_s, token(u"buyer"_s)).status, 404);
        QVERIFY(owned(u"owner"_s, post).isEmpty());
        QVERIFY(!ids(wholeCabinet(u"owner"_s, u"recent"_s)).contains(post));
        for (const QString &file : files)
            QVERIFY2(!QFile::exists(QDir(mediaDir()).filePath(file)), qPrintable(file));
        QCOMPARE(m_db->scalar(u"SELECT COUNT(*) FROM media_assets WHERE id IN (?, ?)"_s, {clip.id, cover.id}).toInt(), 0);
        // An edit of a removed post is answered as if the post never existed, and so is removing
        // an id that never existed.
        const HttpResult edited = edit(u"owner"_s, post, {{u"caption"_s, u"Поздно"_s}});
        QCOMPARE(edited.status, 404);
        QCOMPARE(edited.error(), u"post_not_found"_s);
        QCOMPARE(remove(u"owner"_s, u"nothing"_s).status, 404);
    }

    // An edit lets go of the files it replaces: they are removed, while an
    // upload not yet attached to anything stays for the composer.
    void editReleasesReplacedFiles()
    {
        // `waiting` is a ready upload that no post uses. It stands for what the composer is still
        // holding.
        const media::MediaAsset first = addAsset(m_market, u"photo"_s);
        const media::MediaAsset second = addAsset(m_market, u"photo"_s);
        const media::MediaAsset waiting = addAsset(m_market, u"photo"_s);
        const HttpResult made = create(u"owner"_s, postBody({first.id}));
        const QString post = made.json.value(u"post"_s).toObject().value(u"id"_s).toString();
        // Replacing `first` with `second` removes the file and the row of `first`. The files of
        // `second` and `waiting` remain.
        QCOMPARE(edit(u"owner"_s, post, {{u"media_ids"_s, QJsonArray{second.id}}}).status, 200);
        QCOMPARE(mediaOf(post), QStringList{second.id});
        QVERIFY(!QFile::exists(QDir(mediaDir()).filePath(first.fileName)));
        QVERIFY(!m_db->scalar(u"SELECT 1 FROM media_assets WHERE id = ?"_s, {first.id}).isValid());
        for (const media::MediaAsset &kept : {second, waiting})
            QVERIFY(QFile::exists(QDir(mediaDir()).filePath(kept.fileName)));
    }

    // Removing a repost takes the repost alone; removing a source leaves its
    // reposts, which then show no source.
    void removeReposts()
    {
        // Two reposts of one source into the owner's other objects. Each answer's repost_id must
        // be present.
        const QString source = addPost(m_market);
        const auto repostInto = [&](const QString &objectId) {
            const HttpResult answer = m_http->post(u"feed/repost"_s, {{u"post_id"_s, source}, {u"object_id"_s, objectId}},
                                                   token(u"owner"_s));
            return answer.json.value(u"repost_id"_s).toString();
        };
        const QString warehouseRepost = repostInto(m_warehouse);
        const QString workshopRepost = repostInto(m_workshop);
        QVERIFY(!warehouseRepost.isEmpty() && !workshopRepost.isEmpty());
        // The name of the source's photo file, used to check when that file is removed.
        const QString file = m_db->scalar(u"SELECT a.file_name FROM post_media m JOIN media_assets a ON a.id = m.asset_id"
                                          " WHERE m.post_id = ?"_s,
                                          {source}).toString();

        // Removing one repost leaves the source, its file and the other repost published.
        QCOMPARE(remove(u"owner"_s, warehouseRepost).status, 200);
        QCOMPARE(stateOf(source), u"published"_s);
        QVERIFY(QFile::exists(QDir(mediaDir()).filePath(file)));
        QCOMPARE(stateOf(workshopRepost), u"published"_s);

        // After the source is removed, neither it nor the removed repost is in the cabinet. The
        // remaining repost keeps origin_id but reports its source unavailable, with no object. The
        // photo file is removed, because a repost does not keep its source's files.
        QCOMPARE(remove(u"owner"_s, source).status, 200);
        QHash<QString, QJsonObject> cabinet;
        for (const QJsonObject &post : wholeCabinet(u"owner"_s, u"recent"_s))
            cabinet.insert(post.value(u"id"_s).toString(), post);
        QVERIFY(!cabinet.contains(source) && !cabinet.contains(warehouseRepost));
        const QJsonObject orphan = cabinet.value(workshopRepost);
        QCOMPARE(orphan.value(u"origin_id"_s).toString(), source);
        QCOMPARE(orphan.value(u"origin_available"_s), QJsonValue(false));
        QVERIFY(orphan.value(u"origin_object"_s).isNull());
        QVERIFY(!QFile::exists(QDir(mediaDir()).filePath(file)));
        // A repost has no texts or files to edit.
        QCOMPARE(edit(u"owner"_s, workshopRepost, {{u"caption"_s, u"Текст"_s}}).status, 400);
    }

    // The cabinet's objects are the account's, each saying whether it may
    // edit and remove their posts; its posts are theirs alone.
    void cabinetObjects_data()
    {
        // The expected object names, in the answer's order. A "+" after a name means can_manage is
        // true.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("objects"); // names, "+" for can_manage

        QTest::newRow("owner") << u"owner"_s
                               << QStringList{u"Ковра Маркет+"_s, u"Склад Восток+"_s, u"Мастерская Ала-Тоо+"_s};
        QTest::newRow("manager") << u"manager"_s << QStringList{u"Ковра Маркет+"_s};
        QTest::newRow("stock keeper in two objects") << u"stock"_s
                                                     << QStringList{u"Ковра Маркет"_s, u"Склад Восток"_s};
        QTest::newRow("viewer") << u"viewer"_s << QStringList{u"Ковра Маркет"_s};
        QTest::newRow("member of nothing") << u"empty"_s << QStringList();
    }

    void cabinetObjects()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, objects);

        // The objects come with the first page. Names are compared in order, and the ids are kept
        // to check each post's object.
        const HttpResult first = cabinetPage(who, u"recent"_s);
        QCOMPARE(first.status, 200);
        QStringList names;
        QSet<QString> ids;
        for (const QJsonValue &value : first.json.value(u"objects"_s).toArray()) {
            const QJsonObject object = value.toObject();
            names.append(object.value(u"name"_s).toString() + (object.value(u"can_manage"_s).toBool() ? u"+"_s : QString()));
            ids.insert(object.value(u"id"_s).toString());
        }
        QCOMPARE(names, objects);
        const QList<QJsonObject> posts = wholeCabinet(who, u"recent"_s);
        // An account with no objects gets no posts. Any other account gets posts, and only posts
        // of its own objects.
        QCOMPARE(posts.isEmpty(), objects.isEmpty());
        for (const QJsonObject &post : posts)
            QVERIFY(ids.contains(post.value(u"object_id"_s).toString()));

        // Narrowed to one of its objects: that object's posts, reposts too.
        if (ids.contains(m_warehouse)) {
            const QList<QJsonObject> narrowed = wholeCabinet(who, u"recent"_s, {}, m_warehouse);
            QVERIFY(!narrowed.isEmpty());
            for (const QJsonObject &post : narrowed)
                QCOMPARE(post.value(u"object_id"_s).toString(), m_warehouse);
        }
    }

    // Paging through the cabinet while posts are made and views counted:
    // the pages hold exactly the list of the first page's moment, in its
    // order, none twice and none missing; the new posts come with the next
    // first page. Ordered by views, the counts go down, ties newest first.
    void cabinetCursorStable_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::newRow("recent") << u"recent"_s;
        QTest::newRow("views") << u"views"_s;
    }

    void cabinetCursorStable()
    {
        QFETCH(QString, sort);
        // More than 40 posts at 20 or fewer per page means at least three pages. `between`
        // therefore runs at least twice, which the check on `added` relies on.
        const QList<QJsonObject> before = wholeCabinet(u"owner"_s, sort);
        QVERIFY(before.size() > 40);
        const QStringList listed = ids(before);
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()).size(), listed.size());
        // When sorted by views, each count must be less than or equal to the one before it.
        if (sort == "views"_L1) {
            for (qsizetype i = 1; i < before.size(); ++i)
                QVERIFY(before.at(i).value(u"view_count"_s).toInt() <= before.at(i - 1).value(u"view_count"_s).toInt());
        }

        // Views for the published posts near the end, which would move them
        // up if they counted at once.
        QStringList late;
        // Collects up to six original published posts, starting from the end of the list. These
        // are the ones that extra views would move up if views counted at once.
        for (qsizetype i = before.size() - 1; i >= 0 && late.size() < 6; --i) {
            if (before.at(i).value(u"status"_s) == u"published"_s && before.at(i).value(u"origin_id"_s).isNull())
                late.append(before.at(i).value(u"id"_s).toString());
        }
        QStringList added;
        int turn = 0;
        // Before each next page, a new post is made, alternating between "Ковра Маркет" and
        // "Мастерская Ала-Тоо", and three outside accounts view one of the late posts in turn. The
        // paged result must still be exactly `before`, in the same order.
        const QList<QJsonObject> during = wholeCabinet(u"owner"_s, sort, [&] {
            added.append(addPost(turn % 2 == 0 ? m_market : m_workshop));
            for (const QString &who : {u"buyer"_s, u"seller"_s, u"empty"_s})
                view(who, late.at(turn % late.size()));
            ++turn;
        });
        QCOMPARE(ids(during), ids(before));
        QVERIFY(added.size() >= 2);

        // A fresh listing holds every added post. Sorted by recent, they lead newest first: for
        // added a, b, c it starts with c, b, a, which reversed equals `added`.
        const QStringList next = ids(wholeCabinet(u"owner"_s, sort));
        for (const QString &post : added)
            QVERIFY(next.contains(post));
        if (sort == "recent"_L1) {
            QStringList newest = next.mid(0, added.size());
            std::reverse(newest.begin(), newest.end());
            QCOMPARE(newest, added);
        }
    }

    // A cursor is good for the list it was handed out for only.
    void cabinetCursorRefused_data()
    {
        // The placeholders "all" and "market" become real cursors taken from the owner's first
        // recent page of that list. The rows then use them with another sort or another scope.
        QTest::addColumn<QString>("cursor"); // "all" / "market": a real one of that list
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QString>("objectId");

        // Encodes text as URL-safe Base64 without padding. The two rows below use it for made-up
        // cursors that must also be refused.
        const auto encoded = [](QByteArrayView plain) {
            return QString::fromLatin1(plain.toByteArray().toBase64(QByteArray::Base64UrlEncoding
                                                                    | QByteArray::OmitTrailingEquals));
        };
        QTest::newRow("garbage") << u"garbage!"_s << u"recent"_s << QString();
        QTest::newRow("empty") << QString() << u"recent"_s << QString();
        QTest::newRow("the feed's") << encoded("f1.1000.3") << u"recent"_s << QString();
        QTest::newRow("a position past its moment") << encoded("kr1.1000.5.1000.9.") << u"recent"_s << QString();
        QTest::newRow("of the other order") << u"all"_s << u"views"_s << QString();
        QTest::newRow("of all objects, for one") << u"all"_s << u"recent"_s << u"market"_s;
        QTest::newRow("of one object, for all") << u"market"_s << u"recent"_s << QString();
    }

    void cabinetCursorRefused()
    {
        QFETCH(QString, cursor);
        QFETCH(QString, sort);
        QFETCH(QString, objectId);
        // The real cursors come from the "recent" sort, so the "views" row uses a cursor from the
        // other order.
        if (cursor == "all"_L1 || cursor == "market"_L1) {
            cursor = cabinetPage(u"owner"_s, u"recent"_s, cursor == "market"_L1 ? m_market : QString())
                         .json.value(u"cursor"_s).toString();
            QVERIFY(!cursor.isEmpty());
        }
        if (objectId == "market"_L1)
            objectId = m_market;
        // Unlike cabinetPage, this path sends the cursor parameter even when it is empty. Every
        // row must end in 400 feed_cursor_expired.
        QString path = u"feed/cabinet?object_id="_s + objectId + u"&sort="_s + sort + u"&cursor="_s
                       + QString::fromLatin1(QUrl::toPercentEncoding(cursor));
        const HttpResult answer = m_http->get(path, token(u"owner"_s));
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.error(), u"feed_cursor_expired"_s);
    }

    void cabinetRefused()
    {
        // The manager does not belong to "Склад Восток", so it is not found. "likes" is not a sort
        // the cabinet takes. Without a token, the answer is 401.
        const HttpResult foreign = cabinetPage(u"manager"_s, u"recent"_s, m_warehouse);
        QCOMPARE(foreign.status, 404);
        QCOMPARE(foreign.error(), u"object_not_found"_s);
        QCOMPARE(cabinetPage(u"owner"_s, u"likes"_s).status, 400);
        QCOMPARE(m_http->get(u"feed/cabinet?sort=recent"_s).status, 401);
    }

    // The counters show what others did: views by the post's own staff are
    // not counted.
    void ownViewsNotCounted()
    {
        // The owner and the cashier are staff of "Ковра Маркет", so of the four views only the
        // buyer's and the seller's count, which makes 2.
        const QString post = addPost(m_market);
        for (const QString &who : {u"owner"_s, u"cashier"_s, u"buyer"_s, u"seller"_s})
            view(who, post);
        QCOMPARE(owned(u"manager"_s, post).value(u"view_count"_s).toInt(), 2);
    }

    // A new post may name files still being prepared: it waits, out of
    // every public view, and takes its place at the top of the feed when the
    // worker has prepared them, or fails with a file. Its revision stays.
    // The service is started again here with preparation running.
    void preparingThenPublished()
    {
        // Three square photos and one wide one are uploaded by the manager. With preparation
        // paused, all four stay preparing.
        const QString square = upload(u"manager"_s, jpeg({120, 120})).json.value(u"asset"_s).toObject().value(u"id"_s).toString();
        const QString second = upload(u"manager"_s, jpeg({120, 120})).json.value(u"asset"_s).toObject().value(u"id"_s).toString();
        const QString wide = upload(u"manager"_s, jpeg({160, 90})).json.value(u"asset"_s).toObject().value(u"id"_s).toString();
        const QString extra = upload(u"manager"_s, jpeg({120, 120})).json.value(u"asset"_s).toObject().value(u"id"_s).toString();
        QVERIFY(!square.isEmpty() && !second.isEmpty() && !wide.isEmpty() && !extra.isEmpty());

        // The post is accepted while it waits, and both of its files report preparing.
        const HttpResult waiting = create(u"manager"_s, postBody({square, second}, u"Два фото"_s));
        QCOMPARE(waiting.status, 200);
        const QJsonObject made = waiting.json.value(u"post"_s).toObject();
        const QString post = made.value(u"id"_s).toString();
        QCOMPARE(made.value(u"status"_s).toString(), u"preparing"_s);
        for (const QJsonValue &item : made.value(u"media"_s).toArray())
            QCOMPARE(item.toObject().value(u"status"_s).toString(), u"preparing"_s);
        // The post with the wide photo is created too; it fails only once the worker prepares the
        // photo.
        const QString refused = create(u"manager"_s, postBody({wide}, u"Широкое фото"_s))
                                    .json.value(u"post"_s).toObject().value(u"id"_s).toString();
        // A waiting post is not public, so the buyer gets 404.
        QCOMPARE(m_http->get(u"feed/posts/"_s + post + u"/public"_s, token(u"buyer"_s)).status, 404);
        // Its texts may change meanwhile; its files only for prepared ones.
        const HttpResult caption = edit(u"manager"_s, post, {{u"caption"_s, u"Два фото, подпись"_s},
                                                              {u"expected_updated_at"_s, made.value(u"updated_at"_s)}});
        QCOMPARE(caption.status, 200);
        const qint64 revision = caption.json.value(u"post"_s).toObject().value(u"updated_at"_s).toInteger();
        QCOMPARE(edit(u"manager"_s, post, {{u"media_ids"_s, QJsonArray{square, second, extra}}}).error(),
                 u"media_not_ready"_s);

        // Restarted without --media-paused, so the worker prepares the uploads. The same data
        // folder is used, so m_db still reads the service's file.
        QVERIFY(m_service.stop());
        QVERIFY2(m_service.start(), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());

        // Once prepared, the post is published with the revision left by the caption edit, and its
        // files have media/files/ URLs. It comes first in the buyer's feed.
        QCOMPARE(settledState(post), u"published"_s);
        const QJsonObject published = owned(u"owner"_s, post);
        QCOMPARE(published.value(u"status"_s).toString(), u"published"_s);
        QCOMPARE(published.value(u"updated_at"_s).toInteger(), revision);
        for (const QJsonValue &item : published.value(u"media"_s).toArray())
            QVERIFY(item.toObject().value(u"url"_s).toString().startsWith(u"media/files/"_s));
        QCOMPARE(idsOf(m_http->get(u"feed"_s, token(u"buyer"_s)).json.value(u"posts"_s).toArray()).value(0), post);

        // The wide photo fails with photo_square_required, which fails its post, and the failed
        // post is not public.
        QCOMPARE(settledState(refused), u"failed"_s);
        const QJsonObject failed = owned(u"owner"_s, refused);
        QCOMPARE(failed.value(u"media"_s).toArray().first().toObject().value(u"error"_s).toString(),
                 u"photo_square_required"_s);
        QCOMPARE(m_http->get(u"feed/posts/"_s + refused + u"/public"_s, token(u"buyer"_s)).status, 404);
    }

    // The demo's failed post: retrying its file sends the post back to
    // waiting, and the worker publishes it.
    void demoFailedPostRetried()
    {
        // The demo's failed post of "Ковра Маркет" is found by state and caption. The service is
        // running again with preparation on.
        const QString post = m_db->scalar(u"SELECT id FROM posts WHERE object_id = ? AND state = 'failed'"
                                          " AND caption LIKE '%пиалы%'"_s,
                                          {m_market}).toString();
        QVERIFY(!post.isEmpty());
        const QString file = mediaOf(post).value(0);
        // Retrying the post's first file through the media API sends the post back to waiting, and
        // the worker then publishes it.
        const HttpResult retry = m_http->post(u"media/assets/"_s + file, {{u"action"_s, u"retry"_s}}, token(u"manager"_s));
        QCOMPARE(retry.status, 200);
        QCOMPARE(settledState(post), u"published"_s);
        QCOMPARE(m_http->get(u"feed/posts/"_s + post + u"/public"_s, token(u"buyer"_s)).status, 200);
    }
};

// Slots run in the order they are declared, so demoFailedPostRetried runs after the restart that
// turns preparation on.
QTEST_GUILESS_MAIN(ServicePostsTest)
#include "tst_service_posts.moc"
