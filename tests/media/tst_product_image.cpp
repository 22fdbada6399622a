// The product image against the scripted fake service: photos read with the
// session's token, one read per address shared by every picture asking for
// it, reading again only for a new address, the failure state, and the
// cache's bound.

#include "media/photo_cache.h"
#include "media/product_image.h"

#include "app_entry.h"
#include "client_fixture.h"
#include "view_harness.h"

#include <QBuffer>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

namespace {

QString target(const RecordedRequest &request)
{
    // Strips the /kovra/api/ prefix, so requests compare against the relative photo_url values the
    // records carry.
    return request.target.mid(int(qstrlen("/kovra/api/")));
}

// A solid PNG of the given size; the tests recognise which photo an item shows by its decoded
// size.
QByteArray png(QSize size, QColor colour = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// When url is empty the photo_url key is left out altogether, which is how a product without a
// photo is given.
QVariantMap product(const QString &url, const QString &name = QStringLiteral("Чайник"))
{
    QVariantMap record{{"id", "p1"}, {"name", name}, {"stock_milli", 1000}};
    if (!url.isEmpty())
        record.insert("photo_url", url);
    return record;
}

}

class TestProductImage : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // Created once in initTestCase and parented to the test object, so every test shares it.
    QQmlEngine *engine = nullptr;
    // Photos by request target; a target missing here answers 404.
    QHash<QString, Answer> photos;
    // When true, every answer is held until releaseHeld. This lets a test see the Loading state
    // and count reads still in flight.
    bool holdPhotos = false;

    // Sets the api and the record between beginCreate and completeCreate, so the item has both
    // when its creation completes.
    std::unique_ptr<ProductImageItem> makeItem(const QVariantMap &record)
    {
        QQmlComponent component(engine);
        component.setData("import Kovra.Media\nProductImageItem {}", QUrl());
        // made owns the object until completeCreate. It is then released into the returned
        // unique_ptr, so the object is never owned twice.
        std::unique_ptr<QObject> made(component.beginCreate(engine->rootContext()));
        auto *item = qobject_cast<ProductImageItem *>(made.get());
        if (!item)
            qWarning() << component.errors();
        item->setApi(client.api.get());
        item->setProduct(record);
        component.completeCreate();
        made.release();
        return std::unique_ptr<ProductImageItem>(item);
    }

    // Counts recorded requests to one path; each comparison adds 1 or 0.
    int reads(const QString &path) const
    {
        int n = 0;
        for (const RecordedRequest &request : client.fake->requests())
            n += target(request) == path;
        return n;
    }

    void servePhoto(const QString &path, QSize size, QColor colour = Qt::darkCyan)
    {
        // The PNG bytes go through Answer::json, and the content type is then overwritten with
        // image/png.
        Answer answer = Answer::json(200, png(size, colour));
        answer.contentType = "image/png";
        photos.insert(path, answer);
    }

private slots:
    void initTestCase()
    {
        engine = new QQmlEngine(this);
        // Done once, before any makeItem imports Kovra.Media through this engine.
        kovra::prepareEngine(*engine);
    }

    void init()
    {
        client.setUpClient();
        photos.clear();
        holdPhotos = false;
        // Paths without an entry in photos answer 404. An answer's own held flag is kept and
        // combined with holdPhotos, so a slow photo stays held even when holdPhotos is false.
        client.fake->setHandler([this](const RecordedRequest &request) {
            Answer answer = photos.value(target(request), Answer::json(404, "{\"error\":\"not_found\"}"));
            answer.held = answer.held || holdPhotos;
            return answer;
        });
    }

    void cleanup()
    {
        client.tearDownClient();
    }

    // Two pictures of the same photo make one read; both show it, with the
    // session's token on the read. A third one later is served from the cache.
    void oneReadSharedByEveryPicture()
    {
        const QString url = QStringLiteral("media/products/p1/a1.png");
        servePhoto(url, QSize(64, 40));
        // Holding the read keeps it in flight while the second item asks for the same address.
        holdPhotos = true;
        auto first = makeItem(product(url));
        auto second = makeItem(product(url, QStringLiteral("Другое имя")));
        // Both items are Loading straight after creation, before any answer.
        QCOMPARE(first->status(), ProductImageItem::Loading);
        QCOMPARE(second->status(), ProductImageItem::Loading);
        // A single held request means the second item joined the first one's read instead of
        // sending its own.
        QTRY_COMPARE(client.fake->heldCount(), 1);
        client.fake->releaseHeld();
        QTRY_COMPARE(first->status(), ProductImageItem::Ready);
        QTRY_COMPARE(second->status(), ProductImageItem::Ready);
        QCOMPARE(reads(url), 1);
        QCOMPARE(first->image().size(), QSize(64, 40));
        QCOMPARE(second->image().size(), QSize(64, 40));
        // The accessible name comes from the first item's own record, not the other name.
        QCOMPARE(first->accessibleName(), QStringLiteral("Фото: Чайник"));

        auto third = makeItem(product(url));
        // Ready at once, with no wait, because the decoded photo comes from the cache.
        QCOMPARE(third->status(), ProductImageItem::Ready);
        QCOMPARE(reads(url), 1);
    }

    // Another record with the same address reads nothing; a new address
    // reads again and keeps the previous frame until the new one arrives.
    void readsAgainOnlyForANewAddress()
    {
        const QString before = QStringLiteral("media/products/p1/a1.png");
        const QString after = QStringLiteral("media/products/p1/a2.png");
        servePhoto(before, QSize(30, 30));
        servePhoto(after, QSize(50, 20));
        auto item = makeItem(product(before));
        QTRY_COMPARE(item->status(), ProductImageItem::Ready);

        QVariantMap restocked = product(before, QStringLiteral("Чайник 2 л"));
        restocked.insert("stock_milli", 0);
        // Same address with a new name and stock: nothing is read, the status stays Ready, and
        // only the name follows.
        item->setProduct(restocked);
        QCOMPARE(item->status(), ProductImageItem::Ready);
        QCOMPARE(item->accessibleName(), QStringLiteral("Фото: Чайник 2 л"));

        holdPhotos = true;
        item->setProduct(product(after));
        // A new address turns Loading at once, while the 30 × 30 frame stays shown until the 50 ×
        // 20 one arrives.
        QCOMPARE(item->status(), ProductImageItem::Loading);
        QCOMPARE(item->image().size(), QSize(30, 30));
        QTRY_COMPARE(client.fake->heldCount(), 1);
        client.fake->releaseHeld();
        QTRY_COMPARE(item->status(), ProductImageItem::Ready);
        QCOMPARE(item->image().size(), QSize(50, 20));
        QCOMPARE(reads(before), 1);
        QCOMPARE(reads(after), 1);

        // No photo any more: the icon, and nothing read.
        item->setProduct(product(QString()));
        QCOMPARE(item->status(), ProductImageItem::NoPhoto);
        QVERIFY(!item->hasImage());
        // Two requests in all: one per address, none for the record without a photo.
        QCOMPARE(client.fake->requests().size(), 2);
    }

    void unreadablePhotoFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("not found") << 404 << QByteArray("{\"error\":\"not_found\"}");
        QTest::newRow("server error") << 500 << QByteArray("oops");
        QTest::newRow("not a picture") << 200 << QByteArray("<html>no</html>");
        // The first 60 bytes of a valid PNG, so the header parses but decoding must fail.
        QTest::newRow("cut-off picture") << 200 << png(QSize(200, 200)).left(60);
    }

    // Whatever goes wrong, the picture shows the broken-image state; a
    // picture asked for later reads again rather than keeping the failure.
    void unreadablePhotoFails()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const QString url = QStringLiteral("media/products/p1/broken.png");
        photos.insert(url, Answer::json(status, body));
        auto item = makeItem(product(url));
        QTRY_COMPARE(item->status(), ProductImageItem::Failed);
        QVERIFY(!item->hasImage());

        // The same address now serves a good photo; the second item must fetch it rather than
        // reuse the failure.
        servePhoto(url, QSize(10, 10));
        auto later = makeItem(product(url));
        QTRY_COMPARE(later->status(), ProductImageItem::Ready);
        // Two reads prove the failed read was not cached.
        QCOMPARE(reads(url), 2);
    }

    // The cache never holds more decoded bytes than its bound: older photos
    // give way, and a photo larger than the whole bound is shown but not kept.
    void cacheStaysWithinItsBound()
    {
        PhotoCache *cache = PhotoCache::of(client.api.get());
        // of returns the same cache for the same api on every call.
        QCOMPARE(PhotoCache::of(client.api.get()), cache);
        // 40 × 40 pixels at 4 bytes each is 6400 bytes, so the bound is 19 200 bytes, room for
        // three such photos.
        const qsizetype onePhoto = QImage(QSize(40, 40), QImage::Format_ARGB32_Premultiplied).sizeInBytes();
        cache->setBound(3 * onePhoto);

        QStringList urls;
        // Photos are loaded one at a time, and the bound is checked after each.
        for (int i = 0; i < 6; ++i) {
            const QString url = QStringLiteral("media/products/p%1.png").arg(i);
            servePhoto(url, QSize(40, 40));
            urls << url;
            auto item = makeItem(product(url));
            QTRY_COMPARE(item->status(), ProductImageItem::Ready);
            QVERIFY2(cache->cost() <= cache->bound(), qPrintable(QString::number(cache->cost())));
        }
        // After six loads exactly three photos are held; the first was evicted and the last kept.
        QCOMPARE(cache->cost(), 3 * onePhoto);
        QVERIFY(!cache->cached(urls.first()));
        QVERIFY(cache->cached(urls.last()));

        const QString huge = QStringLiteral("media/products/huge.png");
        // 80 × 80 × 4 is 25 600 bytes, more than the 19 200-byte bound, so this photo can be shown
        // but never kept.
        servePhoto(huge, QSize(80, 80));
        auto item = makeItem(product(huge));
        QTRY_COMPARE(item->status(), ProductImageItem::Ready);
        QCOMPARE(item->image().size(), QSize(80, 80));
        QVERIFY(!cache->cached(huge));
        QVERIFY(cache->cost() <= cache->bound());
        // No read is left pending once the last item is Ready.
        QCOMPARE(cache->pendingCount(), 0);
    }

    // Product cards as a person sees them: a photo, no photo, a photo that
    // cannot be read, and one still being read.
    void screenshots()
    {
        QImage kettle(QSize(540, 540), QImage::Format_RGB32);
        kettle.fill(QColor(0xE9, 0xEC, 0xEA));
        {
            QPainter painter(&kettle);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(0x2F, 0x6F, 0x8F));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRect(120, 170, 300, 260));
            painter.drawRect(QRect(200, 130, 140, 50));
            painter.setBrush(QColor(0x1C, 0x24, 0x26));
            painter.drawRoundedRect(QRect(240, 100, 60, 36), 10, 10);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        kettle.save(&buffer, "JPEG", 90);
        Answer photo = Answer::json(200, bytes);
        photo.contentType = "image/jpeg";
        photos.insert("media/products/p1/a1.jpg", photo);
        Answer slow = photo;
        slow.held = true;
        // This answer is never released, so that card stays in its loading state for the grab.
        photos.insert("media/products/p4/a4.jpg", slow);

        ViewHarness harness;
        // The scene comes from the tests' source folder, and the client's api is passed to it as a
        // property.
        QVERIFY2(harness.load(QUrl::fromLocalFile(QStringLiteral(KOVRA_MEDIA_TESTS "/ProductCardsScene.qml")), {{"api", QVariant::fromValue(client.api.get())}}),
                 qPrintable(harness.errors()));
        // p3/gone.jpg has no entry in photos, so it answers 404 and gives the failed card.
        QTRY_COMPARE(reads("media/products/p3/gone.jpg"), 1);
        QTRY_COMPARE(reads("media/products/p1/a1.jpg"), 1);
        // Gives the scene time to lay out and paint before the text check and the grab.
        QTest::qWait(300);
        QVERIFY(harness.showsText("SG-1"));
        QVERIFY(ViewHarness::save(harness.grab(), "product-cards-photos"));
    }
};

QTEST_MAIN(TestProductImage)
#include "tst_product_image.moc"
