// The feed through the real service: who may see which post and its files,
// the feed and saved posts paged by a cursor that neither repeats nor skips
// while posts are added, hides, reactions and views, reposts of reposts,
// comments stored once per request id and paged, the preferences' limit,
// follows, public object pages and their catalogue, and that none of these
// public views carries a purchase price, owner names or roles; last, the demo
// feed as buyer@kovra.local finds it.
//
// Posts are made the way the authoring steps will make them: through the
// service's own feed store, with ready media assets whose files lie in the
// media folder (random bytes: serving never looks inside them).

#include "service_process.h"

#include "db/database.h"
#include "feed/feed_store.h"
#include "media/media_preparation.h"
#include "media/media_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;
namespace feed = kovra::service::feed;
namespace media = kovra::service::media;

namespace {

// The array is sized without filling and then every byte is set to a value from 0 to 255. The
// content is random, so media serving is the only thing these files can test.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A record without an id contributes an empty text, so a broken record still shows up in list
// comparisons.
QStringList idsOf(const QJsonArray &records)
{
    QStringList ids;
    for (const QJsonValue &record : records)
        ids.append(record.toObject().value(u"id"_s).toString());
    return ids;
}

// Every key anywhere in a JSON value, and every text value.
void walk(const QJsonValue &value, QSet<QString> &keys, QStringList &texts)
{
    // The walk recurses through objects and arrays at any depth. It collects every object key and
    // every string value; numbers, booleans and nulls add nothing. This lets
    // publicViewsCarryNothingPrivate forbid a key anywhere in an answer.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            keys.insert(it.key());
            walk(it.value(), keys, texts);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            walk(item, keys, texts);
    } else if (value.isString()) {
        texts.append(value.toString());
    }
}

// Twelve random bytes give 24 lowercase hex characters. commentRefused shows that the service
// refuses six characters and 24 non-hex ones.
QString randomRequestId()
{
    return QString::fromLatin1(randomBytes(12).toHex());
}

} // namespace

// The service runs with demo data. A second database handle on the same file lets tests insert
// ready media and posts directly and read counts the HTTP answers do not show. Posts made by one
// test stay for the later ones, which is why tests compare against fresh posts or filter by
// m_demoPosts.
class ServiceFeedTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    std::unique_ptr<ServiceHttp> m_http;
    std::unique_ptr<kovra::service::Database> m_db;
    // Filled in initTestCase for eleven demo accounts. token() returns an empty text for an
    // unknown name, which gives a request with no token at all.
    QHash<QString, QString> m_tokens; // by the name before "@kovra.local"
    QHash<QString, QString> m_accounts; // account ids, by the same names
    QString m_market;
    QString m_warehouse;
    QString m_workshop;
    QString m_bereke;
    QString m_closed; // an object of owner@ switched off
    // Taken right after the demo clip has settled and before any test adds posts, so it holds only
    // what the demo made.
    QSet<QString> m_demoPosts; // the posts the demo made
    // Shared counter that gives captions and made product names distinct numbers across all tests.
    int m_serial = 0;

    QString token(const QString &who) const { return m_tokens.value(who); }

    qint64 now() const { return QDateTime::currentMSecsSinceEpoch(); }

    // A ready asset of the object with its file (and poster) in the media folder.
    media::MediaAsset addAsset(const QString &objectId, const QString &purpose)
    {
        // The id is a UUID with dashes. The file stem is the 32-hex-character form, so file names
        // never reveal the id. A purpose of video gets an mp4 name and type; any other purpose
        // gets a jpeg.
        media::MediaAsset asset;
        asset.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        asset.objectId = objectId;
        asset.purpose = purpose;
        asset.createdAt = now();
        const QString stem = QUuid::createUuid().toString(QUuid::Id128);
        asset.fileName = stem + (purpose == "video"_L1 ? u".mp4"_s : u".jpg"_s);
        asset.posterName = stem + u"-poster.jpg"_s;
        asset.contentType = purpose == "video"_L1 ? u"video/mp4"_s : u"image/jpeg"_s;
        const QDir folder(media::mediaFolder(m_service.dataDir()));
        // Both the file and its poster get 1500 random bytes. A failed open or short write aborts
        // the whole run, since every later check would fail obscurely.
        for (const QString &name : {asset.fileName, asset.posterName}) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(randomBytes(1500)) != 1500)
                qFatal("cannot write %s", qPrintable(file.fileName()));
        }
        media::MediaStore store(*m_db);
        store.insert(asset);
        // Inserting and then marking the asset prepared in the store makes it ready. The local
        // copy's status is set to match, because the store calls act on the database rows.
        store.prepared(asset, asset.createdAt);
        asset.status = media::kReady;
        return asset;
    }

    // A post's id, plus the media file names needed to check who may fetch them.
    struct Fixture
    {
        QString id;
        QStringList files; // the names of its media files, posters too
    };

    // A post of the object with `photos` photos (or one video with a cover),
    // in `state`, published now.
    Fixture addPost(const QString &objectId, int photos = 1, const QString &state = feed::kPublished,
                    bool video = false, const QString &productId = {})
    {
        // The caption number comes from the shared counter, so each post's caption differs.
        feed::NewPost post;
        post.objectId = objectId;
        post.caption = u"Пост %1"_s.arg(++m_serial);
        post.tags = u"#тест"_s;
        post.productId = productId;
        post.state = state;
        post.at = now();
        Fixture fixture;
        // A video post has one clip and a separate cover. Its files are ordered clip, clip's
        // poster, cover, and whoSeesWhat relies on positions 0 and 2. The cover's own poster is
        // not listed.
        if (video) {
            const media::MediaAsset clip = addAsset(objectId, u"video"_s);
            const media::MediaAsset cover = addAsset(objectId, u"cover"_s);
            post.mediaIds = {clip.id};
            post.coverId = cover.id;
            fixture.files = {clip.fileName, clip.posterName, cover.fileName};
        }
        // The loop condition skips photos for a video post. photos of 0 without video gives a post
        // with no media.
        for (int i = 0; i < photos && !video; ++i) {
            const media::MediaAsset photo = addAsset(objectId, u"photo"_s);
            post.mediaIds.append(photo.id);
            fixture.files.append(photo.fileName);
            fixture.files.append(photo.posterName);
        }
        // The post is inserted through the service's own store. It appears to readers according to
        // its state and its object's availability.
        fixture.id = feed::FeedStore(*m_db).insertPost(post);
        return fixture;
    }

    // GET of a media file, with the bearer token of `who` (none when empty).
    int fileStatus(const QString &name, const QString &who = {})
    {
        // Connection close is sent with each file request. A bearer token is added only for a
        // named reader. send takes the full path from the root, unlike get and post, which are
        // relative to the API base.
        auto headers = QList<QPair<QByteArray, QByteArray>>{{"Connection", "close"}};
        if (!who.isEmpty())
            headers.append({"Authorization", "Bearer " + token(who).toLatin1()});
        return m_http->send("GET", u"/kovra/api/media/files/"_s + name, {}, headers).status;
    }

    QJsonObject publicPost(const QString &id, const QString &who)
    {
        // Only the post object of the answer is returned. An error answer yields an empty object.
        const HttpResult answer = m_http->get(u"feed/posts/"_s + id + u"/public"_s, token(who));
        return answer.json.value(u"post"_s).toObject();
    }

    HttpResult feedPage(const QString &who, const QString &cursor = {}, bool saved = false)
    {
        // The query is built piece by piece. A cursor abc on the saved list gives
        // feed?cursor=abc&saved=1. With neither, the path is just feed?, which the service takes
        // as the first feed page.
        QString path = u"feed?"_s;
        if (!cursor.isEmpty())
            path += u"cursor="_s + QString::fromLatin1(QUrl::toPercentEncoding(cursor)) + u"&"_s;
        if (saved)
            path += u"saved=1"_s;
        return m_http->get(path, token(who));
    }

    // Every post of the feed (or the saved posts), page by page; `between`
    // runs before each next page.
    QStringList wholeFeed(const QString &who, bool saved = false, const std::function<void()> &between = {},
                          QList<QJsonObject> *records = nullptr)
    {
        QStringList ids;
        QString cursor;
        // Paging stops at a null cursor. A non-200 page, a page of more than 20 posts, or 100
        // pages without an end all return an empty list, so callers' comparisons fail on it.
        for (int page = 0; page < 100; ++page) {
            const HttpResult answer = feedPage(who, cursor, saved);
            if (answer.status != 200) {
                qWarning() << answer.status << answer.body;
                return {};
            }
            const QJsonArray posts = answer.json.value(u"posts"_s).toArray();
            if (posts.size() > 20) {
                qWarning() << "a page of" << posts.size();
                return {};
            }
            ids += idsOf(posts);
            for (const QJsonValue &post : posts) {
                if (records)
                    records->append(post.toObject());
            }
            const QJsonValue next = answer.json.value(u"cursor"_s);
            if (next.isNull())
                return ids;
            cursor = next.toString();
            // between runs only when another page follows, after one page has been read and before
            // the next is requested.
            if (between)
                between();
        }
        return {};
    }

    QString objectNamed(const QString &name)
    {
        // Returns an empty text when no object has that name.
        return m_db->scalar(u"SELECT id FROM objects WHERE name = ?"_s, {name}).toString();
    }

    QString listedProductOf(const QString &objectId)
    {
        // The first listed, active product of the object in seq order, or an empty text when there
        // is none.
        return m_db->scalar(u"SELECT id FROM products WHERE object_id = ? AND listed = 1 AND active = 1"
                            " ORDER BY seq LIMIT 1"_s,
                            {objectId})
            .toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        m_db = std::make_unique<kovra::service::Database>(QDir(m_service.dataDir()).filePath(u"kovra.sqlite"_s));
        // The demo accounts all share one password; each token and database account id is stored
        // under the name before the @.
        for (const QString &who : {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s, u"buyer"_s,
                                   u"seller"_s, u"empty"_s, u"courier"_s, u"plumber"_s, u"electrician"_s}) {
            m_tokens.insert(who, m_http->login(who + u"@kovra.local"_s, u"kovra-demo"_s));
            QVERIFY2(!m_tokens.value(who).isEmpty(), qPrintable(who));
            m_accounts.insert(who, m_db->scalar(u"SELECT id FROM accounts WHERE account = ?"_s,
                                                {who + u"@kovra.local"_s}).toString());
        }
        // The demo's objects are found by their names in the database. All four must exist for the
        // tests that post into them.
        m_market = objectNamed(u"Ковра Маркет"_s);
        m_warehouse = objectNamed(u"Склад Восток"_s);
        m_workshop = objectNamed(u"Мастерская Ала-Тоо"_s);
        m_bereke = objectNamed(u"Лавка Береке"_s);
        QVERIFY(!m_market.isEmpty() && !m_warehouse.isEmpty() && !m_workshop.isEmpty() && !m_bereke.isEmpty());
        // An extra object of the owner account, which tests switch off and on to check what an
        // unavailable object hides.
        const HttpResult created = m_http->post(u"business/objects"_s,
                                                {{u"name"_s, u"Закрытая лавка"_s}, {u"kind"_s, u"shop"_s}},
                                                token(u"owner"_s));
        QCOMPARE(created.status, 200);
        m_closed = created.json.value(u"object"_s).toObject().value(u"id"_s).toString();
        // The demo's clip arrives as the newest post in the background; the
        // tests of order wait for it, so that it does not arrive half way.
        QTRY_VERIFY_WITH_TIMEOUT(m_service.log().contains(u"demo clip ready"_s)
                                     || m_service.log().contains(u"the demo clip is not made"_s),
                                 120'000);
        // Every post in the database at this point was made by the demo, because no test has run
        // yet.
        QSqlQuery posts = m_db->run(u"SELECT id FROM posts"_s);
        while (posts.next())
            m_demoPosts.insert(posts.value(0).toString());
    }

    // Who may see a post (the single post, the feed) and its files, by the
    // post's state and its object's: a reader sees published posts of
    // available objects and nothing else; their files go to anyone, without
    // a token (video players send none), and every other post's files to
    // nobody, its own object's staff included.
    void whoSeesWhat_data()
    {
        // A row names the kind of post, the reader (empty for no token), the status and error of
        // the single-post request, and the status every one of its files answers with.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("who"); // "" = no token
        QTest::addColumn<int>("postStatus");
        QTest::addColumn<QString>("postError");
        QTest::addColumn<int>("fileAnswer");

        QTest::newRow("published, another account") << u"published"_s << u"buyer"_s << 200 << QString() << 200;
        QTest::newRow("published, its staff") << u"published"_s << u"cashier"_s << 200 << QString() << 200;
        QTest::newRow("published, no token") << u"published"_s << QString() << 401 << u"login_required"_s << 200;
        QTest::newRow("clip with a cover, another account") << u"clip"_s << u"buyer"_s << 200 << QString() << 200;
        QTest::newRow("clip with a cover, no token") << u"clip"_s << QString() << 401 << u"login_required"_s << 200;
        // Four hidden kinds times three readers give twelve rows. With no token the post answers
        // 401 login_required; with any token, even the owner's, it answers 404 post_not_found as
        // if absent. Every file answers 404 in all twelve.
        for (const QString &fixture : {u"preparing"_s, u"failed"_s, u"deleted"_s, u"closed object"_s}) {
            for (const QString &who : {u"buyer"_s, u"owner"_s, QString()}) {
                const int status = who.isEmpty() ? 401 : 404;
                QTest::addRow("%s, %s", qPrintable(fixture), who.isEmpty() ? "no token" : qPrintable(who))
                    << fixture << who << status << (who.isEmpty() ? u"login_required"_s : u"post_not_found"_s) << 404;
            }
        }
    }

    // Each row builds its own fresh post, so the rows do not depend on one another.
    void whoSeesWhat()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, who);
        QFETCH(int, postStatus);
        QFETCH(QString, postError);
        QFETCH(int, fileAnswer);

        Fixture post;
        if (fixture == "published"_L1)
            post = addPost(m_market, 2);
        else if (fixture == "clip"_L1)
            post = addPost(m_market, 0, feed::kPublished, true);
        else if (fixture == "preparing"_L1 || fixture == "failed"_L1)
            post = addPost(m_market, 1, fixture == "preparing"_L1 ? feed::kPreparing : feed::kFailed);
        else if (fixture == "deleted"_L1) {
            // The file is served before deletion, so the 404 checked later comes from the state
            // change and not from a missing file.
            post = addPost(m_market);
            QCOMPARE(fileStatus(post.files.first()), 200);
            feed::FeedStore(*m_db).setState(post.id, feed::kDeleted, now());
        } else if (fixture == "closed object"_L1) {
            post = addPost(m_closed);
            // The post is made while its object is available; the object is switched off only
            // afterwards.
            m_db->run(u"UPDATE objects SET available = 0 WHERE id = ?"_s, {m_closed});
        }
        // The guard switches the closed object back on when the test returns, including after a
        // failed comparison. Later tests and rows then find it available.
        const auto reopen = qScopeGuard([&] { m_db->run(u"UPDATE objects SET available = 1 WHERE id = ?"_s, {m_closed}); });

        const HttpResult single = m_http->get(u"feed/posts/"_s + post.id + u"/public"_s, token(who));
        QCOMPARE(single.status, postStatus);
        QCOMPARE(single.error(), postError);
        // Files are fetched with the row's reader token. For published posts the no-token rows
        // prove that files need none.
        for (const QString &file : post.files)
            QVERIFY2(fileStatus(file, who) == fileAnswer, qPrintable(file));
        // The feed itself requires a token, so it is checked only for named readers.
        if (!who.isEmpty()) {
            // The newest posts lead the feed.
            const QStringList top = idsOf(feedPage(who).json.value(u"posts"_s).toArray());
            // The new post is the newest, so if the reader may see it, it must be on the very
            // first page.
            QCOMPARE(top.contains(post.id), postStatus == 200);
        }
        if (fixture == "clip"_L1 && !who.isEmpty()) {
            const QJsonArray items = single.json.value(u"post"_s).toObject().value(u"media"_s).toArray();
            QCOMPARE(items.size(), 1);
            const QJsonObject clip = items.first().toObject();
            QCOMPARE(clip.value(u"purpose"_s).toString(), u"video"_s);
            // The media URL is relative to the API base and points at the clip's own file,
            // position 0 of the fixture's files.
            QCOMPARE(clip.value(u"url"_s).toString(), u"media/files/"_s + post.files.at(0));
            // The cover, not the still picture the preparation made.
            QCOMPARE(clip.value(u"poster_url"_s).toString(), u"media/files/"_s + post.files.at(2));
        }
    }

    // Paging through the whole feed while new posts keep coming: the pages
    // hold exactly the posts there were at the start, in the same order,
    // none twice and none missing; the new ones lead the next first page.
    void cursorStableWhilePostsAreAdded()
    {
        // The viewer's feed at the start must exceed 30 posts. With at most 20 posts a page, that
        // means at least two pages, and every id must be distinct.
        const QStringList before = wholeFeed(u"viewer"_s);
        QVERIFY(before.size() > 30);
        QCOMPARE(QSet<QString>(before.begin(), before.end()).size(), before.size());

        QStringList added;
        // Every page turn adds two posts, one to each of two objects.
        const QStringList during = wholeFeed(u"viewer"_s, false, [&] {
            added.append(addPost(m_bereke).id);
            added.append(addPost(m_workshop).id);
        });
        // Posts added during paging must not appear on later pages and must not shift any earlier
        // post.
        QCOMPARE(during, before);
        // Each turn adds two posts, so at least four means at least two turns, which is three or
        // more pages.
        QVERIFY(added.size() >= 4);

        // The added posts are now the newest and lead the first page, newest first. Reversing them
        // must give the order they were made in.
        QStringList newest = idsOf(feedPage(u"viewer"_s).json.value(u"posts"_s).toArray()).mid(0, added.size());
        std::reverse(newest.begin(), newest.end());
        QCOMPARE(newest, added);
    }

    // A cursor this service did not hand out for that list is refused with
    // the code that makes the client start from the top again.
    void cursorRefused_data()
    {
        // Each row's cursor must be refused. Plain garbage and an empty value are refused
        // outright. The encoded rows are URL-safe base64 without padding, each changing one part
        // of the dotted text, as the row names say: non-numbers, a negative value, another
        // version, or a cursor made for another list.
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<bool>("saved");

        const auto encoded = [](QByteArrayView plain) {
            return QString::fromLatin1(plain.toByteArray().toBase64(QByteArray::Base64UrlEncoding
                                                                    | QByteArray::OmitTrailingEquals));
        };
        QTest::newRow("garbage") << u"garbage!"_s << false;
        // The empty row still sends cursor= with no value. This differs from sending no cursor,
        // which asks for the first page.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not numbers") << encoded("f1.x.y") << false;
        QTest::newRow("a negative stamp") << encoded("f1.-5.3") << false;
        QTest::newRow("another version") << encoded("f9.1000.3") << false;
        QTest::newRow("the saved posts' on the feed") << encoded("s1.1000.3") << false;
        QTest::newRow("the feed's on the saved posts") << encoded("f1.1000.3") << true;
        QTest::newRow("a comment page's") << encoded("c1.0.3") << false;
    }

    // Every refusal carries feed_cursor_expired, which the client treats as a signal to start over
    // from the top.
    void cursorRefused()
    {
        QFETCH(QString, cursor);
        QFETCH(bool, saved);
        const HttpResult answer = m_http->get(u"feed?cursor="_s + QString::fromLatin1(QUrl::toPercentEncoding(cursor))
                                                  + (saved ? u"&saved=1"_s : QString()),
                                              token(u"buyer"_s));
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.error(), u"feed_cursor_expired"_s);
    }

    // Every page answers the preferences and a first-page mark.
    void pageCarriesPreferencesAndMark()
    {
        // The empty account's feed still spans several pages of demo posts, so the first page's
        // cursor leads to a second page.
        const HttpResult first = feedPage(u"empty"_s);
        QCOMPARE(first.status, 200);
        // as_of must be a positive JSON number, the mark the first page carries.
        QVERIFY(first.json.value(u"as_of"_s).isDouble());
        QVERIFY(first.json.value(u"as_of"_s).toInteger() > 0);
        const QJsonObject preferences = first.json.value(u"preferences"_s).toObject();
        QVERIFY(preferences.contains(u"initialized"_s));
        QVERIFY(preferences.value(u"topics"_s).toArray().size() >= 8);
        const HttpResult next = feedPage(u"empty"_s, first.json.value(u"cursor"_s).toString());
        QCOMPARE(next.status, 200);
        // The preferences on a later page equal those on the first.
        QCOMPARE(next.json.value(u"preferences"_s).toObject(), preferences);
        QVERIFY(next.json.value(u"as_of"_s).toInteger() > 0);
    }

    // Saved posts, newest save first, across pages; taking one out of the
    // saved posts leaves the rest in their order, and a post that is no longer
    // public leaves the list.
    void savedView()
    {
        // 23 saves are more than one page of 20, so the saved list is checked across a page
        // boundary. Prepending builds the expected order, newest save first.
        QStringList saved;
        const QStringList feedIds = wholeFeed(u"cashier"_s);
        for (int i = 0; i < 23; ++i) {
            const QString id = feedIds.at(i);
            QCOMPARE(m_http->post(u"feed/signal"_s, {{u"post_id"_s, id}, {u"action"_s, u"save"_s}, {u"enabled"_s, true}},
                                  token(u"cashier"_s)).status,
                     200);
            saved.prepend(id);
            // Two milliseconds between saves give each save its own moment, so their order is
            // fully determined.
            QTest::qWait(2); // each its own moment of saving
        }
        // The saved list must come back exactly in save order, across pages.
        QCOMPARE(wholeFeed(u"cashier"_s, true), saved);
        const HttpResult page = feedPage(u"cashier"_s, {}, true);
        for (const QJsonValue &post : page.json.value(u"posts"_s).toArray())
            QVERIFY(post.toObject().value(u"saved"_s).toBool());

        // Saving it again keeps its place.
        QCOMPARE(m_http->post(u"feed/signal"_s, {{u"post_id"_s, saved.last()}, {u"action"_s, u"save"_s}, {u"enabled"_s, true}},
                              token(u"cashier"_s)).status,
                 200);
        // Un-saving the fourth one must leave the others in place, with nothing shifted around the
        // gap.
        QCOMPARE(m_http->post(u"feed/signal"_s, {{u"post_id"_s, saved.at(3)}, {u"action"_s, u"save"_s}, {u"enabled"_s, false}},
                              token(u"cashier"_s)).status,
                 200);
        saved.removeAt(3);
        // This post is saved last, so it would lead the list. Once deleted it must disappear from
        // the saved list.
        const Fixture gone = addPost(m_warehouse);
        QCOMPARE(m_http->post(u"feed/signal"_s, {{u"post_id"_s, gone.id}, {u"action"_s, u"save"_s}, {u"enabled"_s, true}},
                              token(u"cashier"_s)).status,
                 200);
        feed::FeedStore(*m_db).setState(gone.id, feed::kDeleted, now());
        QCOMPARE(wholeFeed(u"cashier"_s, true), saved);
        // Another account's saved posts are its own.
        QVERIFY(!wholeFeed(u"courier"_s, true).contains(saved.first()));
    }

    // Hiding a post takes it out of that account's feed alone; hiding an
    // object takes out all its posts; both come back when undone.
    void hides()
    {
        // A fresh warehouse post; the stock account, one of its staff, sees it in its feed.
        const Fixture post = addPost(m_warehouse);
        const auto inFeed = [this](const QString &who) { return wholeFeed(who); };
        QVERIFY(inFeed(u"stock"_s).contains(post.id));

        const auto hidePost = [&](bool enabled) {
            return m_http->post(u"feed/signal"_s, {{u"post_id"_s, post.id}, {u"action"_s, u"hide"_s}, {u"enabled"_s, enabled}},
                                token(u"stock"_s));
        };
        // Hiding is per account: the post leaves the stock account's feed but stays in the
        // plumber's.
        QCOMPARE(hidePost(true).status, 200);
        QVERIFY(!inFeed(u"stock"_s).contains(post.id));
        QVERIFY(inFeed(u"plumber"_s).contains(post.id));
        // Still there for whoever opens it directly.
        QCOMPARE(m_http->get(u"feed/posts/"_s + post.id + u"/public"_s, token(u"stock"_s)).status, 200);
        // Undoing the hide brings the post back into the feed.
        QCOMPARE(hidePost(false).status, 200);
        QVERIFY(inFeed(u"stock"_s).contains(post.id));

        const auto hideObject = [&](bool enabled) {
            return m_http->post(u"feed/objects/"_s + m_warehouse + u"/hide"_s, {{u"enabled"_s, enabled}}, token(u"stock"_s));
        };
        // The answer echoes the new hide state of the object.
        const HttpResult hidden = hideObject(true);
        QCOMPARE(hidden.status, 200);
        QCOMPARE(hidden.json.value(u"enabled"_s).toBool(), true);
        QList<QJsonObject> records;
        // All posts of the hidden object are gone from the whole feed, the demo's warehouse posts
        // included, while other objects' posts remain.
        wholeFeed(u"stock"_s, false, {}, &records);
        QVERIFY(!records.isEmpty());
        for (const QJsonObject &record : records)
            QVERIFY(record.value(u"object_id"_s).toString() != m_warehouse);
        // Unhiding the object brings its posts back, the fresh one among them.
        QCOMPARE(hideObject(false).status, 200);
        QVERIFY(inFeed(u"stock"_s).contains(post.id));
    }

    // Rows without a post_id get a fresh published post, so each is refused for its body alone. A
    // view needs a known kind, a fraction of at most 1, and a numeric duration.
    void signalRefused_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        QTest::newRow("unknown action") << QJsonObject{{u"action"_s, u"share"_s}} << 400 << u"invalid_request"_s;
        QTest::newRow("save without enabled") << QJsonObject{{u"action"_s, u"save"_s}} << 400 << u"invalid_request"_s;
        QTest::newRow("view of no kind") << QJsonObject{{u"action"_s, u"view"_s}, {u"kind"_s, u"audio"_s},
                                                        {u"duration_ms"_s, 2000}, {u"visible_fraction"_s, 0.66}}
                                         << 400 << u"invalid_request"_s;
        QTest::newRow("view, fraction past 1") << QJsonObject{{u"action"_s, u"view"_s}, {u"kind"_s, u"photo"_s},
                                                              {u"duration_ms"_s, 2000}, {u"visible_fraction"_s, 1.5}}
                                               << 400 << u"invalid_request"_s;
        QTest::newRow("view, duration a text") << QJsonObject{{u"action"_s, u"view"_s}, {u"kind"_s, u"photo"_s},
                                                              {u"duration_ms"_s, u"2000"_s}, {u"visible_fraction"_s, 0.66}}
                                               << 400 << u"invalid_request"_s;
        // Only this row names a post, a made-up id, so it is refused as an unknown post rather
        // than as malformed.
        QTest::newRow("unknown post") << QJsonObject{{u"post_id"_s, u"nothing"_s}, {u"action"_s, u"hide"_s}, {u"enabled"_s, true}}
                                      << 404 << u"post_not_found"_s;
    }

    // The post is added only when the body lacks one, leaving the unknown-post row's id as it is.
    void signalRefused()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        if (!body.contains(u"post_id"_s))
            body.insert(u"post_id"_s, addPost(m_market).id);
        const HttpResult answer = m_http->post(u"feed/signal"_s, body, token(u"buyer"_s));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
    }

    // A view counts once per account and post, and only when it qualified:
    // long enough, visible enough, and for a clip while it played.
    void viewsCountedOnce()
    {
        // A view sends duration and visible fraction. The playing flag is sent only for a video.
        const QString post = addPost(m_market).id;
        const auto view = [&](const QString &who, const QString &kind, int duration, double fraction, bool playing) {
            QJsonObject body{{u"post_id"_s, post}, {u"action"_s, u"view"_s}, {u"kind"_s, kind},
                             {u"duration_ms"_s, duration}, {u"visible_fraction"_s, fraction}};
            if (kind == "video"_L1)
                body.insert(u"playing"_s, playing);
            QCOMPARE(m_http->post(u"feed/signal"_s, body, token(who)).status, 200);
        };
        // Counted views are read from the post_views table, since no answer in these tests reports
        // them.
        const auto views = [&] {
            return m_db->scalar(u"SELECT COUNT(*) FROM post_views WHERE post_id = ?"_s, {post}).toInt();
        };
        // These three fail one condition each: 1200 ms is too short, a fraction of 0.4 is too
        // little visible, and a video that is not playing does not count. 2000 ms at 0.66 then
        // counts, but only once for the same account.
        view(u"buyer"_s, u"photo"_s, 1200, 0.9, false);
        view(u"buyer"_s, u"photo"_s, 2000, 0.4, false);
        view(u"buyer"_s, u"video"_s, 2000, 0.66, false);
        QCOMPARE(views(), 0);
        view(u"buyer"_s, u"photo"_s, 2000, 0.66, false);
        view(u"buyer"_s, u"photo"_s, 2000, 0.66, false);
        QCOMPARE(views(), 1);
        // Another account's playing video view is that account's first qualifying view and counts.
        view(u"seller"_s, u"video"_s, 2000, 0.66, true);
        QCOMPARE(views(), 2);
    }

    // A reaction is the account's one at a time; the answer carries the
    // counts the card shows.
    void reactions_data()
    {
        // A row lists the values sent in turn, the reaction of the last answer, and the expected
        // like and dislike counts apart from the seller's.
        QTest::addColumn<QStringList>("values"); // sent in turn; "null" for null
        QTest::addColumn<QString>("reaction");   // the last answer's; "" = null
        QTest::addColumn<int>("likes");
        QTest::addColumn<int>("dislikes");

        QTest::newRow("like") << QStringList{u"like"_s} << u"like"_s << 1 << 0;
        QTest::newRow("like twice") << QStringList{u"like"_s, u"like"_s} << u"like"_s << 1 << 0;
        QTest::newRow("like, then dislike") << QStringList{u"like"_s, u"dislike"_s} << u"dislike"_s << 0 << 1;
        QTest::newRow("like, then taken back") << QStringList{u"like"_s, u"null"_s} << QString() << 0 << 0;
    }

    void reactions()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, reaction);
        QFETCH(int, likes);
        QFETCH(int, dislikes);
        // A fresh post per row, liked first by the seller, so every like count expected below is
        // one higher than the buyer's own part.
        const QString post = addPost(m_bereke).id;
        // Someone else's like counts too.
        QCOMPARE(m_http->post(u"feed/reaction"_s, {{u"post_id"_s, post}, {u"value"_s, u"like"_s}}, token(u"seller"_s)).status,
                 200);
        HttpResult answer;
        for (const QString &value : values)
            answer = m_http->post(u"feed/reaction"_s,
                                  {{u"post_id"_s, post}, {u"value"_s, value == "null"_L1 ? QJsonValue() : QJsonValue(value)}},
                                  token(u"buyer"_s));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json.value(u"reaction"_s).toString(), reaction);
        // A taken-back reaction is a JSON null, not an empty text.
        QCOMPARE(answer.json.value(u"reaction"_s).isNull(), reaction.isEmpty());
        QCOMPARE(answer.json.value(u"like_count"_s).toInt(), likes + 1);
        QCOMPARE(answer.json.value(u"dislike_count"_s).toInt(), dislikes);
        // The public post shows the same count and the reader's own reaction as the reaction
        // answer did.
        const QJsonObject record = publicPost(post, u"buyer"_s);
        QCOMPARE(record.value(u"like_count"_s).toInt(), likes + 1);
        QCOMPARE(record.value(u"reaction"_s), answer.json.value(u"reaction"_s));
        // An unknown reaction value is refused as a bad request.
        QCOMPARE(m_http->post(u"feed/reaction"_s, {{u"post_id"_s, post}, {u"value"_s, u"love"_s}}, token(u"buyer"_s)).status,
                 400);
    }

    // Reposting a repost reposts its source; the source's object cannot
    // repost it, nor can an account that does not speak for the object
    // reposted into. A repost shows its source's files, texts and product,
    // until the source is removed.
    void repostOfARepost()
    {
        // The source post is linked to one of its object's listed products, so the repost can be
        // shown carrying it.
        const QString product = listedProductOf(m_bereke);
        const Fixture source = addPost(m_bereke, 2, feed::kPublished, false, product);
        const auto repost = [&](const QString &postId, const QString &objectId, const QString &who) {
            return m_http->post(u"feed/repost"_s, {{u"post_id"_s, postId}, {u"object_id"_s, objectId}}, token(who));
        };

        // The owner account reposts the source into its workshop; the answer carries the source's
        // repost count.
        const HttpResult first = repost(source.id, m_workshop, u"owner"_s);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.json.value(u"repost_count"_s).toInt(), 1);
        const QString firstId = first.json.value(u"repost_id"_s).toString();
        // The manager reposts that repost into the market. The new post's origin in the database
        // is the source itself, not the first repost, and the source's count rises to two.
        const HttpResult second = repost(firstId, m_market, u"manager"_s);
        QCOMPARE(second.status, 200);
        QCOMPARE(second.json.value(u"repost_count"_s).toInt(), 2);
        const QString secondId = second.json.value(u"repost_id"_s).toString();
        QCOMPARE(m_db->scalar(u"SELECT origin_id FROM posts WHERE id = ?"_s, {secondId}).toString(), source.id);
        // The same source into the same object again: still the one repost.
        const HttpResult again = repost(source.id, m_market, u"owner"_s);
        // Reposting the same source into the same object, even by another account, answers the
        // existing repost and adds nothing.
        QCOMPARE(again.json.value(u"repost_id"_s).toString(), secondId);
        QCOMPARE(again.json.value(u"repost_count"_s).toInt(), 2);

        // Each refusal has its own status: 409 for the source's own object, 403 for a role that
        // may not publish, 404 object_not_found for an account with no role in the target, and 404
        // post_not_found for an unknown post.
        const QList<std::tuple<QString, QString, QString, int, QString>> refused = {
            {firstId, m_bereke, u"seller"_s, 409, u"repost_not_allowed"_s},  // back into the source's object
            {source.id, m_bereke, u"seller"_s, 409, u"repost_not_allowed"_s},
            {source.id, m_market, u"cashier"_s, 403, u"forbidden"_s},        // a role that does not publish
            {source.id, m_market, u"buyer"_s, 404, u"object_not_found"_s},   // no role at all
            {u"nothing"_s, m_market, u"owner"_s, 404, u"post_not_found"_s},
        };
        for (const auto &[postId, objectId, who, status, error] : refused) {
            const HttpResult answer = repost(postId, objectId, who);
            QCOMPARE(answer.status, status);
            QCOMPARE(answer.error(), error);
        }

        // The public record of the source, which the reposts must mirror.
        const QJsonObject original = publicPost(source.id, u"buyer"_s);
        const QJsonObject shown = publicPost(secondId, u"buyer"_s);
        QCOMPARE(original.value(u"repost_count"_s).toInt(), 2);
        QCOMPARE(shown.value(u"object_id"_s).toString(), m_market);
        QCOMPARE(shown.value(u"origin_id"_s).toString(), source.id);
        QCOMPARE(shown.value(u"origin_object"_s).toObject(),
                 (QJsonObject{{u"id"_s, m_bereke}, {u"name"_s, u"Лавка Береке"_s}}));
        // A repost shows its source's media, texts, service and product as its own. Only the
        // object it was reposted into and the origin fields tell it apart.
        for (const QString &key : {u"media"_s, u"caption"_s, u"tags"_s, u"service"_s, u"product"_s})
            QCOMPARE(shown.value(key), original.value(key));
        QCOMPARE(shown.value(u"media"_s).toArray().size(), 2);
        QCOMPARE(shown.value(u"product"_s).toObject().value(u"id"_s).toString(), product);
        QCOMPARE(shown.value(u"repost_count"_s).toInt(), 2);

        // Deleting the source leaves the repost an orphan. The origin id stays, but the origin
        // object, media, caption and product are emptied, it cannot be reposted again, and the
        // source's files are no longer served.
        feed::FeedStore(*m_db).setState(source.id, feed::kDeleted, now());
        const QJsonObject orphan = publicPost(secondId, u"buyer"_s);
        QCOMPARE(orphan.value(u"origin_id"_s).toString(), source.id);
        QVERIFY(orphan.value(u"origin_object"_s).isNull());
        QCOMPARE(orphan.value(u"media"_s).toArray(), QJsonArray());
        QCOMPARE(orphan.value(u"caption"_s).toString(), QString());
        QVERIFY(orphan.value(u"product"_s).isNull());
        QCOMPARE(repost(secondId, m_warehouse, u"owner"_s).error(), u"post_not_found"_s);
        for (const QString &file : source.files)
            QCOMPARE(fileStatus(file), 404);
    }

    // A comment sent again with its request id (an answer lost on the way)
    // answers the first comment and stores no second one; the id with
    // another text, or under another post, is a conflict.
    void commentOncePerRequest()
    {
        // Two fresh posts: one to comment on, and another to reuse the same request id on.
        const QString post = addPost(m_market).id;
        const QString other = addPost(m_market).id;
        const QString path = u"feed/posts/"_s + post + u"/comments"_s;
        const QString requestId = randomRequestId();
        const QJsonObject body{{u"text"_s, u"Есть ли доставка?"_s}, {u"request_id"_s, requestId}};

        const HttpResult first = m_http->post(path, body, token(u"buyer"_s));
        QCOMPARE(first.status, 200);
        QCOMPARE(first.json.value(u"comment_count"_s).toInt(), 1);
        const QJsonObject comment = first.json.value(u"comment"_s).toObject();
        QCOMPARE(comment.value(u"text"_s).toString(), u"Есть ли доставка?"_s);
        // The author appears by name, and mine marks the reader's own comment.
        QCOMPARE(comment.value(u"author"_s).toString(), u"buyer"_s);
        QCOMPARE(comment.value(u"mine"_s).toBool(), true);

        // Someone else comments meanwhile; the repeat still answers as then.
        QCOMPARE(m_http->post(path, {{u"text"_s, u"Есть"_s}, {u"request_id"_s, randomRequestId()}}, token(u"owner"_s)).status,
                 200);
        // The repeat answers the first answer exactly, down to its comment count of 1, although a
        // second comment exists by now.
        const HttpResult repeat = m_http->post(path, body, token(u"buyer"_s));
        QCOMPARE(repeat.status, 200);
        QCOMPARE(repeat.json, first.json);
        // The database holds the buyer's one comment and the owner's one, with no duplicate.
        QCOMPARE(m_db->scalar(u"SELECT COUNT(*) FROM post_comments WHERE post_id = ?"_s, {post}).toInt(), 2);

        const HttpResult otherText = m_http->post(path, {{u"text"_s, u"Другой текст"_s}, {u"request_id"_s, requestId}},
                                                  token(u"buyer"_s));
        // The same request id with different text, or under another post, is refused with 409
        // idempotency_conflict and is never treated as a repeat.
        QCOMPARE(otherText.status, 409);
        QCOMPARE(otherText.error(), u"idempotency_conflict"_s);
        const HttpResult otherPost = m_http->post(u"feed/posts/"_s + other + u"/comments"_s, body, token(u"buyer"_s));
        QCOMPARE(otherPost.status, 409);
        QCOMPARE(otherPost.error(), u"idempotency_conflict"_s);
        // Another account's request ids are its own.
        QCOMPARE(m_http->post(path, body, token(u"seller"_s)).json.value(u"comment_count"_s).toInt(), 3);

        // Deleted since: the repeat is still answered as the first time, and
        // brings nothing back.
        const QString id = comment.value(u"id"_s).toString();
        // Deleting goes through the same path with an action body.
        QCOMPARE(m_http->post(path, {{u"action"_s, u"delete"_s}, {u"id"_s, id}}, token(u"buyer"_s)).status, 200);
        // After deletion the repeat still answers as the first time and brings no comment back.
        // Two comments remain: the owner's and the seller's.
        QCOMPARE(m_http->post(path, body, token(u"buyer"_s)).json, first.json);
        const HttpResult list = m_http->get(path, token(u"buyer"_s));
        QVERIFY(!idsOf(list.json.value(u"comments"_s).toArray()).contains(id));
        QCOMPARE(list.json.value(u"comment_count"_s).toInt(), 2);
    }

    void commentRefused_data()
    {
        // The requestId column uses undefined to send a fresh id, null to send none, and a string
        // to send it as is.
        QTest::addColumn<QJsonValue>("text");
        QTest::addColumn<QJsonValue>("requestId"); // undefined: a fresh one; null: none
        const QJsonValue fresh(QJsonValue::Undefined);
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        QTest::newRow("spaces only") << QJsonValue(u"   \n "_s) << fresh << 400 << u"invalid_comment"_s;
        QTest::newRow("empty") << QJsonValue(QString()) << fresh << 400 << u"invalid_comment"_s;
        // The limit is 1000 after trimming and counted in code points. 1001 letters fail, 1000
        // letters with blanks around them pass, and 1000 emoji, which are 2000 UTF-16 units, pass.
        QTest::newRow("1001 characters") << QJsonValue(QString(1001, u'ы')) << fresh << 400 << u"invalid_comment"_s;
        QTest::newRow("1000 characters and blanks") << QJsonValue(u"  "_s + QString(1000, u'ы') + u"  "_s) << fresh
                                                    << 200 << QString();
        QTest::newRow("1000 emoji") << QJsonValue(u"🙂"_s.repeated(1000)) << fresh << 200 << QString();
        // A control character inside the text refuses the comment.
        QTest::newRow("a control character") << QJsonValue(u"при"_s + QChar(7) + u"вет"_s) << fresh << 400 << u"invalid_comment"_s;
        QTest::newRow("not a text") << QJsonValue(5) << fresh << 400 << u"invalid_comment"_s;
        // Request ids must be well formed: six characters are too short and 24 non-hex characters
        // are refused, both as invalid_request.
        QTest::newRow("request id too short") << QJsonValue(u"Привет"_s) << QJsonValue(u"abc123"_s) << 400
                                              << u"invalid_request"_s;
        QTest::newRow("request id not hex") << QJsonValue(u"Привет"_s) << QJsonValue(QString(24, u'z')) << 400
                                            << u"invalid_request"_s;
        QTest::newRow("no request id") << QJsonValue(u"Привет"_s) << QJsonValue(QJsonValue::Null) << 400
                                       << u"invalid_request"_s;
    }

    // Each row comments on a fresh post, so the database count shows whether this row stored
    // anything.
    void commentRefused()
    {
        QFETCH(QJsonValue, text);
        QFETCH(QJsonValue, requestId);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString post = addPost(m_market).id;
        QJsonObject body{{u"text"_s, text}};
        if (requestId.isString())
            body.insert(u"request_id"_s, requestId);
        else if (requestId.isUndefined())
            body.insert(u"request_id"_s, randomRequestId());
        const HttpResult answer = m_http->post(u"feed/posts/"_s + post + u"/comments"_s, body, token(u"buyer"_s));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        QCOMPARE(m_db->scalar(u"SELECT COUNT(*) FROM post_comments WHERE post_id = ?"_s, {post}).toInt(),
                 status == 200 ? 1 : 0);
        // The stored text is the trimmed one.
        if (status == 200)
            QCOMPARE(answer.json.value(u"comment"_s).toObject().value(u"text"_s).toString(), text.toString().trimmed());
    }

    // Comments page newest first by a stable key: comments written while
    // the reader pages are not met again and none is skipped; a deleted one
    // leaves the pages and the count, the post's last comment follows.
    void commentPaging()
    {
        // 45 comments: every third one, from i = 0, is the owner's, so 15 are the owner's and 30
        // the buyer's. Prepending keeps the list newest first.
        const QString post = addPost(m_workshop).id;
        const QString path = u"feed/posts/"_s + post + u"/comments"_s;
        QStringList written;
        const auto write = [&](const QString &who, const QString &text) {
            const HttpResult answer = m_http->post(path, {{u"text"_s, text}, {u"request_id"_s, randomRequestId()}}, token(who));
            written.prepend(answer.json.value(u"comment"_s).toObject().value(u"id"_s).toString());
            return answer;
        };
        for (int i = 0; i < 45; ++i)
            write(i % 3 ? u"buyer"_s : u"owner"_s, u"Комментарий %1"_s.arg(i));
        // A copy is taken now, because writes during paging keep extending written.
        const QStringList expected = written;

        QStringList seen;
        QString cursor;
        int pages = 0;
        // After each page the seller adds a comment. Being newer than the cursor, it must never
        // appear on later pages. 45 comments at 20 a page make 20, 20 and 5, so three pages.
        do {
            const HttpResult page = m_http->get(cursor.isEmpty() ? path
                                                                 : path + u"?cursor="_s
                                                                       + QString::fromLatin1(QUrl::toPercentEncoding(cursor)),
                                                token(u"buyer"_s));
            QCOMPARE(page.status, 200);
            const QJsonArray comments = page.json.value(u"comments"_s).toArray();
            QVERIFY(comments.size() <= 20);
            for (const QJsonValue &comment : comments) {
                const QJsonObject record = comment.toObject();
                // mine is true exactly for the buyer's comments, the reader here.
                QCOMPARE(record.value(u"mine"_s).toBool(), record.value(u"author"_s).toString() == u"buyer"_s);
            }
            seen += idsOf(comments);
            // A null cursor reads as an empty text, which ends the loop.
            cursor = page.json.value(u"cursor"_s).toString();
            write(u"seller"_s, u"Пока листают"_s);
            ++pages;
        } while (!cursor.isEmpty() && pages < 10);
        QCOMPARE(seen, expected);
        QCOMPARE(pages, 3);

        // Deleting: one's own, never another's.
        const HttpResult first = m_http->get(path, token(u"buyer"_s));
        // The count is the 45 written plus one seller comment per page, 48.
        const int count = first.json.value(u"comment_count"_s).toInt();
        QCOMPARE(count, 45 + pages);
        const QJsonArray newest = first.json.value(u"comments"_s).toArray();
        // The newest comment is the seller's last one, written after the third page.
        const QString sellers = newest.at(0).toObject().value(u"id"_s).toString();
        // The buyer may not delete the seller's comment; the answer is 404, as if it did not
        // exist.
        const HttpResult refused = m_http->post(path, {{u"action"_s, u"delete"_s}, {u"id"_s, sellers}}, token(u"buyer"_s));
        QCOMPARE(refused.status, 404);
        // Even its author cannot delete it through another post's path, since the id must belong
        // to the post named.
        QCOMPARE(m_http->post(u"feed/posts/"_s + addPost(m_market).id + u"/comments"_s,
                              {{u"action"_s, u"delete"_s}, {u"id"_s, sellers}}, token(u"seller"_s))
                     .status,
                 404);
        QCOMPARE(publicPost(post, u"buyer"_s).value(u"last_comment"_s).toObject().value(u"id"_s).toString(), sellers);
        // Deleting the same comment three times answers 200 each time and lowers the count only
        // once.
        for (int i = 0; i < 3; ++i) {
            const HttpResult deleted = m_http->post(path, {{u"action"_s, u"delete"_s}, {u"id"_s, sellers}}, token(u"seller"_s));
            QCOMPARE(deleted.status, 200);
            QCOMPARE(deleted.json.value(u"comment_count"_s).toInt(), count - 1);
        }
        // The post's last comment falls back to the next newest.
        const QJsonObject last = publicPost(post, u"buyer"_s).value(u"last_comment"_s).toObject();
        QCOMPARE(last.value(u"id"_s).toString(), newest.at(1).toObject().value(u"id"_s).toString());
        QCOMPARE(m_http->get(path, token(u"buyer"_s)).json.value(u"comment_count"_s).toInt(), count - 1);
        // An unknown action and a malformed cursor are both bad requests.
        QCOMPARE(m_http->post(path, {{u"action"_s, u"remove"_s}, {u"id"_s, sellers}}, token(u"seller"_s)).status, 400);
        QCOMPARE(m_http->get(path + u"?cursor=zz"_s, token(u"buyer"_s)).status, 400);
    }

    // The interests: at most 20, each a short text; the same interest twice
    // (in any case) is one; blanks are dropped. Answering at all marks the
    // preferences initialized.
    void interests_data()
    {
        // Twenty interests are allowed and a twenty-first is refused. Repeats that differ only in
        // case or surrounding blanks are dropped, as are blank entries, and the order of the rest
        // is kept. 61 characters is refused. A non-list is a malformed request rather than bad
        // interests.
        QTest::addColumn<QJsonValue>("interests");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("kept");

        QStringList twenty;
        for (int i = 1; i <= 20; ++i)
            twenty.append(u"Интерес %1"_s.arg(i));
        QTest::newRow("none") << QJsonValue(QJsonArray()) << 200 << QString() << QStringList();
        QTest::newRow("twenty") << QJsonValue(QJsonArray::fromStringList(twenty)) << 200 << QString() << twenty;
        QTest::newRow("twenty-one") << QJsonValue(QJsonArray::fromStringList(twenty + QStringList{u"Ещё"_s})) << 400
                                    << u"invalid_interests"_s << QStringList();
        QTest::newRow("twenty and repeats") << QJsonValue(QJsonArray::fromStringList(
                                                   twenty + QStringList{u"интерес 1"_s, u" Интерес 2 "_s}))
                                            << 200 << QString() << twenty;
        QTest::newRow("blanks trimmed and dropped")
            << QJsonValue(QJsonArray{u"  Выпечка "_s, u""_s, u"   "_s, u"Ремонт"_s}) << 200 << QString()
            << QStringList{u"Выпечка"_s, u"Ремонт"_s};
        QTest::newRow("not a text") << QJsonValue(QJsonArray{u"Выпечка"_s, 5}) << 400 << u"invalid_interests"_s
                                    << QStringList();
        QTest::newRow("too long") << QJsonValue(QJsonArray{QString(61, u'ж')}) << 400 << u"invalid_interests"_s
                                  << QStringList();
        QTest::newRow("not a list") << QJsonValue(u"Выпечка"_s) << 400 << u"invalid_request"_s << QStringList();
    }

    // The empty account's preferences row is deleted before each row, so every row starts
    // uninitialized.
    void interests()
    {
        QFETCH(QJsonValue, interests);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QStringList, kept);
        // A fresh account each time: registration is not this test's
        // business, the preferences row is.
        m_db->run(u"DELETE FROM feed_preferences WHERE account_id = ?"_s, {m_accounts.value(u"empty"_s)});
        const HttpResult before = m_http->get(u"feed/preferences"_s, token(u"empty"_s));
        QCOMPARE(before.json.value(u"initialized"_s).toBool(), false);

        const HttpResult answer = m_http->post(u"feed/preferences"_s, {{u"interests"_s, interests}}, token(u"empty"_s));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        const QJsonObject stored = m_http->get(u"feed/preferences"_s, token(u"empty"_s)).json;
        // Only an accepted request initializes the preferences. A refused one stores nothing,
        // which is why kept is empty for refused rows.
        QCOMPARE(stored.value(u"initialized"_s).toBool(), status == 200);
        QStringList interestsKept;
        for (const QJsonValue &value : stored.value(u"interests"_s).toArray())
            interestsKept.append(value.toString());
        QCOMPARE(interestsKept, kept);
        // The answer to a save is the stored preferences as a later read returns them.
        if (status == 200)
            QCOMPARE(answer.json, stored);
    }

    // Following counts each account once; the count and the account's own
    // state agree on the page, on the object's posts and in the answer.
    void followCounts()
    {
        // The starting count is read first, because other accounts, demo ones included, may
        // already follow the workshop.
        const QString post = addPost(m_workshop).id;
        const auto follow = [&](const QString &who, bool enabled) {
            return m_http->post(u"feed/objects/"_s + m_workshop + u"/follow"_s, {{u"enabled"_s, enabled}}, token(who));
        };
        const int start = m_http->get(u"feed/objects/"_s + m_workshop, token(u"courier"_s)).json.value(u"follower_count"_s).toInt();
        const HttpResult first = follow(u"courier"_s, true);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.json, (QJsonObject{{u"enabled"_s, true}, {u"follower_count"_s, start + 1}}));
        // Following twice counts the courier once.
        QCOMPARE(follow(u"courier"_s, true).json.value(u"follower_count"_s).toInt(), start + 1);
        QCOMPARE(follow(u"electrician"_s, true).json.value(u"follower_count"_s).toInt(), start + 2);

        const QJsonObject page = m_http->get(u"feed/objects/"_s + m_workshop, token(u"courier"_s)).json;
        QCOMPARE(page.value(u"following"_s).toBool(), true);
        QCOMPARE(page.value(u"follower_count"_s).toInt(), start + 2);
        // The post record carries the same following flag and count as the object page does.
        const QJsonObject record = publicPost(post, u"courier"_s);
        QCOMPARE(record.value(u"following"_s).toBool(), true);
        QCOMPARE(record.value(u"follower_count"_s).toInt(), start + 2);
        // Following is per account: the cashier does not follow.
        QCOMPARE(publicPost(post, u"cashier"_s).value(u"following"_s).toBool(), false);

        // Unfollowing twice lowers the count once. The courier then follows again.
        QCOMPARE(follow(u"courier"_s, false).json, (QJsonObject{{u"enabled"_s, false}, {u"follower_count"_s, start + 1}}));
        QCOMPARE(follow(u"courier"_s, false).json.value(u"follower_count"_s).toInt(), start + 1);
        QCOMPARE(follow(u"courier"_s, true).status, 200);

        const HttpResult unknown = m_http->post(u"feed/objects/nothing/follow"_s, {{u"enabled"_s, true}}, token(u"courier"_s));
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.error(), u"object_not_found"_s);
        // A body without enabled is a bad request.
        QCOMPARE(m_http->post(u"feed/objects/"_s + m_workshop + u"/follow"_s, QJsonObject{}, token(u"courier"_s)).status, 400);
    }

    // An object's public page: its public profile, whether the reader may
    // manage its goods, its posts newest first, and its goods.
    void publicPage_data()
    {
        // Managing goods belongs to the object's owner and stock keeper. A cashier, a buyer and
        // another object's owner may not.
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("canManage");

        QTest::newRow("shop, a buyer") << u"market"_s << u"buyer"_s << false;
        QTest::newRow("shop, its owner") << u"market"_s << u"owner"_s << true;
        QTest::newRow("shop, its stock keeper") << u"market"_s << u"stock"_s << true;
        QTest::newRow("shop, its cashier") << u"market"_s << u"cashier"_s << false;
        QTest::newRow("warehouse, a buyer") << u"warehouse"_s << u"buyer"_s << false;
        QTest::newRow("another shop, the first one's owner") << u"bereke"_s << u"owner"_s << false;
    }

    void publicPage()
    {
        QFETCH(QString, object);
        QFETCH(QString, who);
        QFETCH(bool, canManage);
        // The row's short name picks one of the demo objects found in initTestCase.
        const QString id = object == "market"_L1 ? m_market : object == "warehouse"_L1 ? m_warehouse : m_bereke;
        const HttpResult answer = m_http->get(u"feed/objects/"_s + id, token(who));
        QCOMPARE(answer.status, 200);
        const QJsonObject page = answer.json;
        const QJsonObject profile = page.value(u"object"_s).toObject();
        QCOMPARE(profile.value(u"id"_s).toString(), id);
        // Profile fields are texts even when empty, and the logo is a relative media URL.
        for (const QString &key : {u"name"_s, u"kind"_s, u"description"_s, u"services"_s, u"address"_s, u"contact"_s})
            QVERIFY2(profile.value(key).isString(), qPrintable(key));
        QVERIFY(profile.value(u"logo_url"_s).toString().startsWith(u"media/files/"_s));
        QCOMPARE(page.value(u"can_manage"_s).toBool(), canManage);
        QVERIFY(page.value(u"categories"_s).isArray());

        const QJsonArray posts = page.value(u"posts"_s).toArray();
        QVERIFY(!posts.isEmpty());
        // Posts must be newest first by their publication time in the database; equal times are
        // allowed.
        qint64 previous = std::numeric_limits<qint64>::max();
        for (const QJsonValue &value : posts) {
            const QJsonObject post = value.toObject();
            QCOMPARE(post.value(u"object_id"_s).toString(), id);
            const qint64 published = m_db->scalar(u"SELECT published_at FROM posts WHERE id = ?"_s,
                                                  {post.value(u"id"_s).toString()}).toLongLong();
            QVERIFY(published <= previous);
            previous = published;
        }
        const bool shop = object != "warehouse"_L1;
        const QJsonArray products = page.value(u"products"_s).toArray();
        QVERIFY(!products.isEmpty());
        for (const QJsonValue &value : products) {
            const QJsonObject product = value.toObject();
            QCOMPARE(product.value(u"object_id"_s).toString(), id);
            QVERIFY(product.value(u"listed"_s).toBool() && product.value(u"active"_s).toBool());
            // A warehouse's goods are shown, their photos stay with its staff.
            if (!shop)
                QVERIFY(!product.contains(u"photo_url"_s));
        }
        if (!shop) {
            const int withPhotos = m_db->scalar(u"SELECT COUNT(*) FROM products WHERE object_id = ? AND listed = 1"
                                                " AND active = 1 AND photo_id IS NOT NULL"_s,
                                                {id}).toInt();
            QVERIFY(withPhotos > 0);
        }
    }

    void publicPageRefused()
    {
        // An unknown object is 404, a page without a token 401, an unknown object's catalogue 404,
        // and a non-numeric offset 400.
        const HttpResult unknown = m_http->get(u"feed/objects/nothing"_s, token(u"buyer"_s));
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.error(), u"object_not_found"_s);
        QCOMPARE(m_http->get(u"feed/objects/"_s + m_market).status, 401);
        QCOMPARE(m_http->get(u"feed/objects/nothing/catalog?offset=0"_s, token(u"buyer"_s)).status, 404);
        QCOMPARE(m_http->get(u"feed/objects/"_s + m_market + u"/catalog?offset=x"_s, token(u"buyer"_s)).status, 400);
        // An object switched off keeps its page (the marketplace lists it),
        // without posts: its posts are not public while it is off.
        addPost(m_closed);
        // The object is switched back on immediately after the request and before any comparison,
        // so a failure cannot leave it off.
        m_db->run(u"UPDATE objects SET available = 0 WHERE id = ?"_s, {m_closed});
        const HttpResult closed = m_http->get(u"feed/objects/"_s + m_closed, token(u"buyer"_s));
        m_db->run(u"UPDATE objects SET available = 1 WHERE id = ?"_s, {m_closed});
        QCOMPARE(closed.status, 200);
        QCOMPARE(closed.json.value(u"object"_s).toObject().value(u"available"_s).toBool(), false);
        QCOMPARE(closed.json.value(u"posts"_s).toArray(), QJsonArray());
    }

    // The catalogue pages by a stable key: goods made while a reader pages
    // come at the end, none is met twice or skipped; only listed, active
    // goods are shown.
    void catalogueStablePaging()
    {
        // A null offset asks for the first page as offset 0; otherwise the number handed back is
        // sent.
        const auto page = [&](const QJsonValue &offset) {
            return m_http->get(u"feed/objects/"_s + m_market + u"/catalog?offset="_s
                                   + (offset.isNull() ? u"0"_s : QString::number(offset.toInteger())),
                               token(u"buyer"_s));
        };
        QStringList seen;
        QStringList made;
        QJsonValue offset;
        int pages = 0;
        // After each page a product is made. Even-numbered pages make a listed one, odd ones an
        // unlisted one. made keeps the listed ones.
        do {
            const HttpResult answer = page(offset);
            QCOMPARE(answer.status, 200);
            // At most 50 products a page. The next offset is a number, or null after the last
            // page.
            QVERIFY(answer.json.value(u"products"_s).toArray().size() <= 50);
            QCOMPARE(answer.json.value(u"can_manage"_s).toBool(), false);
            QVERIFY(!answer.json.value(u"categories"_s).toArray().isEmpty());
            seen += idsOf(answer.json.value(u"products"_s).toArray());
            offset = answer.json.value(u"next_offset"_s);
            QVERIFY(offset.isNull() || offset.isDouble());
            const HttpResult created = m_http->post(
                u"business/objects/"_s + m_market + u"/products"_s,
                {{u"name"_s, u"Новинка %1"_s.arg(++m_serial)}, {u"unit"_s, u"pcs"_s}, {u"sale_cents"_s, 1000},
                 {u"listed"_s, pages % 2 == 0}, {u"codes"_s, QJsonArray{u"NEW-%1"_s.arg(m_serial)}}},
                token(u"owner"_s));
            QCOMPARE(created.status, 200);
            if (pages % 2 == 0)
                made.append(created.json.value(u"product"_s).toObject().value(u"id"_s).toString());
            ++pages;
        } while (!offset.isNull() && pages < 20);

        // All listed, active products in seq order after paging. If paging took three pages, the
        // third page's product was made after the last read, so it is left out: 3 is odd, so one
        // is dropped. With two pages, the product made after the first page is expected at the end
        // of the second.
        QStringList expected;
        QSqlQuery rows = m_db->run(u"SELECT id FROM products WHERE object_id = ? AND listed = 1 AND active = 1"
                                   " ORDER BY seq"_s,
                                   {m_market});
        while (rows.next())
            expected.append(rows.value(0).toString());
        // Every shown good once, in the order made, the last one made after
        // the last page excepted.
        QCOMPARE(seen, expected.mid(0, expected.size() - (pages % 2 == 1 ? 1 : 0)));
        // The product made after the first page was met on a later page, so new goods come at the
        // end rather than being skipped.
        QVERIFY(seen.contains(made.first()));
    }

    // Public views carry nothing private: no purchase prices, stock counts,
    // owner names, roles, members, and no account's address or number.
    void publicViewsCarryNothingPrivate()
    {
        // The post links a product and gets a comment, so the answers contain product and comment
        // records to search.
        const QString post = addPost(m_market, 1, feed::kPublished, false, listedProductOf(m_market)).id;
        QCOMPARE(m_http->post(u"feed/posts/"_s + post + u"/comments"_s,
                              {{u"text"_s, u"Привет от продавца"_s}, {u"request_id"_s, randomRequestId()}}, token(u"seller"_s))
                     .status,
                 200);
        QList<QJsonObject> answers;
        // The owner account is checked as well as the buyer, because even staff of the market must
        // not get private fields through the public views.
        for (const QString &who : {u"buyer"_s, u"owner"_s}) {
            answers.append(feedPage(who).json);
            answers.append(m_http->get(u"feed/posts/"_s + post + u"/public"_s, token(who)).json);
            answers.append(m_http->get(u"feed/posts/"_s + post + u"/comments"_s, token(who)).json);
            for (const QString &object : {m_market, m_warehouse, m_bereke}) {
                answers.append(m_http->get(u"feed/objects/"_s + object, token(who)).json);
                answers.append(m_http->get(u"feed/objects/"_s + object + u"/catalog?offset=0"_s, token(who)).json);
            }
        }
        // The product is really present, so the key check below covers a product record.
        QVERIFY(!publicPost(post, u"owner"_s).value(u"product"_s).isNull());
        for (const QJsonObject &answer : answers) {
            // No error answers, so every view checked has its full content.
            QVERIFY(!answer.contains(u"error"_s));
            QSet<QString> keys;
            QStringList texts;
            walk(answer, keys, texts);
            // These keys must appear nowhere, at any depth of any answer.
            for (const QString &key : {u"purchase_cents"_s, u"stock_milli"_s, u"owner_last_name"_s, u"owner_first_name"_s,
                                      u"owner_patronymic"_s, u"role"_s, u"members"_s, u"account"_s, u"account_id"_s})
                QVERIFY2(!keys.contains(key), qPrintable(key));
            // Comment writers appear by name, never by their account.
            for (const QString &who : m_tokens.keys())
                QVERIFY2(!texts.contains(who + u"@kovra.local"_s), qPrintable(who));
        }
    }

    // The demo's feed as buyer@ finds it: more than one page of posts with
    // photos and the clip on top, a repost and a repost whose source is
    // gone, goods linked, buyer@'s follows, saved posts, likes and comments.
    void demoFeed()
    {
        // The demo has initialized the buyer's preferences, and its feed spans more than one page.
        const HttpResult first = feedPage(u"buyer"_s);
        QCOMPARE(first.json.value(u"preferences"_s).toObject().value(u"initialized"_s).toBool(), true);
        QVERIFY(!first.json.value(u"cursor"_s).isNull());
        QList<QJsonObject> posts;
        QString cursor;
        // The whole feed is read, keeping only demo posts in feed order, since other tests have
        // added theirs.
        do {
            const HttpResult page = feedPage(u"buyer"_s, cursor);
            for (const QJsonValue &post : page.json.value(u"posts"_s).toArray()) {
                // Only the demo's own posts: the other tests add theirs.
                if (m_demoPosts.contains(post.toObject().value(u"id"_s).toString()))
                    posts.append(post.toObject());
            }
            cursor = page.json.value(u"cursor"_s).toString();
        } while (!cursor.isEmpty());
        QVERIFY(posts.size() >= 30);

        int photos = 0, products = 0, mine = 0, liked = 0, reposts = 0, orphans = 0, followed = 0;
        for (const QJsonObject &post : posts) {
            const QJsonArray media = post.value(u"media"_s).toArray();
            // A post whose first media is a photo counts, and its file is fetched without a token.
            if (!media.isEmpty() && media.first().toObject().value(u"purpose"_s) == u"photo"_s) {
                ++photos;
                QCOMPARE(fileStatus(media.first().toObject().value(u"url"_s).toString().section(u'/', -1)), 200);
            }
            // Each boolean adds 0 or 1 to its count.
            products += post.value(u"product"_s).isObject();
            mine += post.value(u"last_comment"_s).toObject().value(u"mine"_s).toBool();
            liked += post.value(u"reaction"_s) == u"like"_s;
            followed += post.value(u"following"_s).toBool();
            // A post with an origin is a repost. An orphan has no origin object and no media,
            // while a live repost shows its source's media.
            if (!post.value(u"origin_id"_s).isNull()) {
                if (post.value(u"origin_object"_s).isNull()) {
                    ++orphans;
                    QCOMPARE(media.size(), 0);
                } else {
                    ++reposts;
                    QVERIFY(!media.isEmpty());
                }
            }
        }
        QVERIFY(photos >= 25);
        QVERIFY(products >= 5);
        QVERIFY(mine >= 2);
        QVERIFY(liked >= 3);
        QVERIFY(followed >= 10);
        QCOMPARE(reposts, 1);
        QCOMPARE(orphans, 1);
        // The buyer has exactly three saved posts, all from the demo, since savedView saved posts
        // as the cashier.
        QCOMPARE(wholeFeed(u"buyer"_s, true).size(), 3);

        // A post with more than a page of comments.
        int longest = 0;
        // The most comments on any demo post must exceed one comment page of 20.
        for (const QJsonObject &post : posts)
            longest = std::max(longest, post.value(u"comment_count"_s).toInt());
        QVERIFY(longest > 20);

        // The clip, when this machine could make it, leads the demo's posts
        // and plays for anyone.
        if (m_service.log().contains(u"demo clip ready"_s)) {
            // The clip is the newest demo post, so it is first among the filtered posts.
            const QJsonObject clip = posts.first();
            const QJsonObject video = clip.value(u"media"_s).toArray().first().toObject();
            QCOMPARE(video.value(u"purpose"_s).toString(), u"video"_s);
            QCOMPARE(fileStatus(video.value(u"url"_s).toString().section(u'/', -1)), 200);
            QCOMPARE(fileStatus(video.value(u"poster_url"_s).toString().section(u'/', -1)), 200);
        }
    }

    // The demo's photos are drawn and prepared on a first start and kept in
    // the cache; the next fresh demo database copies them: the same pictures,
    // byte for byte, under names of its own, with the same records.
    void demoPhotosFromTheCache()
    {
        // A temporary cache folder is set for both started services. The guard restores or unsets
        // the old value, so the rest of the run sees the original environment.
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        const QByteArray previous = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        const auto restore = qScopeGuard([&] {
            if (previous.isNull())
                qunsetenv("XDG_CACHE_HOME");
            else
                qputenv("XDG_CACHE_HOME", previous);
        });
        ServiceProcess drawn;
        QVERIFY2(drawn.start({u"--demo"_s}), qPrintable(drawn.failure()));
        // The first service is stopped before the second starts. The second service must find the
        // pictures in the cache the first one filled.
        QVERIFY(drawn.stop());
        // At least 60 demo post pictures were written to the service's cache folder.
        QVERIFY(QDir(cache.filePath(u"kovra-service"_s)).entryList({u"demo-post-*.jpg"_s}).size() >= 60);
        ServiceProcess copied;
        QVERIFY2(copied.start({u"--demo"_s}), qPrintable(copied.failure()));
        QVERIFY(copied.stop());

        // The prepared ones: the demo's failed post keeps only an upload.
        const QString photos = u"SELECT a.file_name, a.poster_name, a.width, a.height, a.stored_bytes, a.content_type"
                               " FROM posts p JOIN post_media m ON m.post_id = p.id JOIN media_assets a ON a.id = m.asset_id"
                               " WHERE a.purpose = 'photo' AND a.status = 'ready' ORDER BY p.caption, m.position"_s;
        // Both databases are opened directly. The query orders photos by caption and position, so
        // the two runs line up row by row.
        kovra::service::Database first(QDir(drawn.dataDir()).filePath(u"kovra.sqlite"_s));
        kovra::service::Database second(QDir(copied.dataDir()).filePath(u"kovra.sqlite"_s));
        QSqlQuery a = first.run(photos);
        QSqlQuery b = second.run(photos);
        int compared = 0;
        while (a.next()) {
            QVERIFY(b.next());
            // The file names differ, but width, height, stored size and type are equal. Every
            // picture is square.
            QVERIFY(b.value(0).toString() != a.value(0).toString());
            for (const int column : {2, 3, 4, 5})
                QCOMPARE(b.value(column), a.value(column));
            QCOMPARE(a.value(2).toInt(), a.value(3).toInt()); // square
            // The file and its poster must be byte-for-byte equal between the two runs.
            for (const int column : {0, 1}) {
                QFile drawnFile(QDir(media::mediaFolder(drawn.dataDir())).filePath(a.value(column).toString()));
                QFile copiedFile(QDir(media::mediaFolder(copied.dataDir())).filePath(b.value(column).toString()));
                QVERIFY(drawnFile.open(QIODevice::ReadOnly) && copiedFile.open(QIODevice::ReadOnly));
                QVERIFY(drawnFile.readAll() == copiedFile.readAll());
            }
            ++compared;
        }
        // Both runs have the same number of prepared photos, and at least 30 were compared.
        QVERIFY(!b.next());
        QVERIFY(compared >= 30);
    }
};

// The test needs no GUI application; it only drives HTTP requests and the database.
QTEST_GUILESS_MAIN(ServiceFeedTest)
#include "tst_service_feed.moc"
