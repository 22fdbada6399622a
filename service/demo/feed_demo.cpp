/*
 * Builds the demo feed. seedFeedDemo maps each scripted post to its object and has preparePictures
 * draw and prepare every photo at once on pool threads, reusing a cache folder between runs. It
 * then inserts the posts oldest first and adds two reposts (one of a later-removed source), a
 * failed-preparation post, follows, reactions, comments, views and the buyer's saved posts and
 * interests. Every time is derived from seed.now, with one post every eleven hours going back, and
 * the ids list keeps kPosts' indices so the later steps can address posts by position.
 * addDemoClipPost separately adds one preparing post for the demo clip.
 */
#include "demo/feed_demo.h"

#include "auth/accounts.h"
#include "auth/crypto.h"
#include "db/database.h"
#include "demo/demo_seed.h"
#include "demo/feed_pictures.h"
#include "feed/feed_store.h"
#include "feed/post_records.h"
#include "media/media_preparation.h"
#include "media/media_store.h"
#include "service_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Posts step back 11 of these each: index 0 is 11 h before now, and index 31, the last, is 352 h
// back.
constexpr qint64 kHourMs = 60LL * 60 * 1000;
// Larger than the goods' photos: a post's picture fills the card's width.
constexpr int kPictureSide = 640;
// Part of the cached files' names: a change of the drawings or of their
// list draws them anew.
constexpr int kPictureVersion = 1;

// Market, Warehouse and Workshop resolve to ids held in the seed; Bereke is looked up by name in
// seedFeedDemo.
enum class Who { Market, Warehouse, Workshop, Bereke };

// An empty service string gives the row an empty service; a null product leaves the row's
// productId empty.
struct DemoPost
{
    Who object;
    const char16_t *caption;
    const char16_t *tags;
    const char16_t *service;
    const char16_t *product; // a good of the object by name, or null
    // Each drawing becomes one asset, in this order; an empty list gives a post without media.
    std::vector<FeedPicture> pictures;
};

// Newest first; one post every eleven hours or so, going back two weeks.
const std::vector<DemoPost> kPosts = {
    {Who::Market, u"Свежий хлеб из нашей пекарни — каждое утро с 7:00. Тандырные лепёшки ещё горячие.",
     u"#выпечка #хлеб #утро", u"", u"Лепёшка тандырная", {{Motif::Loaves, u"Хлеб с утра", 0xffd19a4e}}},
    {Who::Bereke, u"Кефир и сметана от фермы в Аламедине, свежие каждый день.", u"#молочное #ферма", u"",
     u"Кефир 1% 1 л", {{Motif::Jug, u"Кефир с фермы", 0xff4a90d9}}},
    {Who::Workshop, u"Отреставрировали бабушкин комод: до и после. Листайте!", u"#реставрация #мебель",
     u"Реставрация мебели", nullptr,
     {{Motif::Chest, u"До", 0xff8a6a4f}, {Motif::Chest, u"После", 0xffb5651d}}},
    {Who::Market, u"Яблоки нового урожая из Иссык-Кульской области. Сладкие и хрустящие.", u"#фрукты #урожай", u"",
     u"Яблоки", {{Motif::Apples, u"Яблоки Иссык-Куля", 0xffd8433b}, {Motif::Apples, u"Новый урожай", 0xff9fbf3b}}},
    {Who::Warehouse, u"Цемент М400 в мешках по 50 кг — отгрузка со склада в день заказа.", u"#стройка #цемент",
     u"Отгрузка со склада", nullptr, {{Motif::Sacks, u"Цемент М400", 0xff8d8d8d}}},
    {Who::Market, u"Скидка 10% на хозтовары до конца недели.", u"#акция #хозтовары", u"", nullptr,
     {{Motif::Percent, u"−10% на хозтовары", 0xffe0493a},
      {Motif::Bucket, u"Чистота в доме", 0xff3aa6e0},
      {Motif::Jars, u"И всё для кухни", 0xff6a9b3e}}},
    {Who::Bereke, u"Сыр «Российский» на развес — отрежем сколько нужно.", u"#сыр #молочное", u"",
     u"Сыр «Российский»", {{Motif::Cheese, u"Сыр на развес", 0xfff0b429}}},
    {Who::Market, u"Доставка по городу за два часа. Заказывайте в Kovra — привезём к двери.", u"#доставка",
     u"Доставка по городу", nullptr, {{Motif::Boxes, u"Доставка за 2 часа", 0xff2f7d6d}}},
    {Who::Workshop, u"Столы из карагача на заказ: любой размер, масло или лак.", u"#столярка #дерево",
     u"Столярные работы", nullptr, {{Motif::Table, u"Столы из карагача", 0xff9c6b3a}}},
    {Who::Market, u"Зелёный чай «Иссык-Куль» снова в наличии.", u"#чай", u"", u"Чай зелёный «Иссык-Куль», 100 г",
     {{Motif::Teapot, u"Снова в наличии", 0xff3f9d5a}}},
    {Who::Warehouse, u"Краска водоэмульсионная: новые оттенки для стен и потолков.", u"#краска #ремонт", u"", nullptr,
     {{Motif::Bucket, u"Новые оттенки", 0xfff0b429}, {Motif::Bucket, u"Для потолков", 0xff7fb3d5}}},
    {Who::Bereke, u"Рис девзира для настоящего плова — отборный, узгенский.", u"#плов #рис", u"", u"Рис девзира",
     {{Motif::Sacks, u"Девзира для плова", 0xffc0392b}}},
    {Who::Market, u"Новая полка со специями у кассы: зира, барбарис, красный перец.", u"#специи", u"", nullptr,
     {{Motif::Jars, u"Специи у кассы", 0xffb0452b}}},
    {Who::Workshop, u"Ремонт стульев за один день: перетяжка, склейка, покраска.", u"#ремонт #мебель",
     u"Ремонт мебели", nullptr, {{Motif::Chair, u"Ремонт за один день", 0xff6d4c41}}},
    {Who::Market, u"Самса с тыквой — сезонная выпечка, только до конца осени.", u"#выпечка #самса", u"",
     u"Самса с тыквой", {{Motif::Loaves, u"Самса с тыквой", 0xffe67e22}}},
    {Who::Bereke, u"Яйца куриные, десяток — по хорошей цене всю неделю.", u"#яйца", u"", u"Яйца куриные, 10 шт.",
     {{Motif::Eggs, u"Десяток яиц", 0xffd4a373}}},
    {Who::Warehouse, u"Кирпич облицовочный под заказ, от тысячи штук. Доставим манипулятором.", u"#кирпич #стройка",
     u"Погрузка и доставка", nullptr, {{Motif::Bricks, u"Кирпич под заказ", 0xffb5533c}}},
    {Who::Market, u"Мы открываемся на час раньше: с 7:00 до 23:00 без выходных.", u"#новости", u"", nullptr,
     {{Motif::Storefront, u"С 7:00 до 23:00", 0xff1f8a70}}},
    {Who::Workshop, u"Резные полки ручной работы — каждая в одном экземпляре.", u"#резьба #ручнаяработа", u"",
     nullptr, {{Motif::Shelf, u"Резные полки", 0xffa0522d}}},
    {Who::Market, u"Айран и курут от проверенных поставщиков.", u"#молочное", u"", u"Айран",
     {{Motif::Jug, u"Айран каждый день", 0xff5dade2}}},
    {Who::Bereke, u"Масло сливочное 82% — для выпечки и к завтраку.", u"#масло #молочное", u"",
     u"Масло сливочное 82%, 180 г", {{Motif::Cheese, u"Сливочное 82%", 0xfff4d03f}}},
    {Who::Market, u"Оплата по QR-коду на кассе и при доставке.", u"#оплата", u"Оплата QR", nullptr,
     {{Motif::Storefront, u"Платите по QR", 0xff3559c7}}},
    {Who::Warehouse, u"Склад работает без выходных с 8:00 до 18:00.", u"#склад", u"", nullptr,
     {{Motif::Boxes, u"Без выходных", 0xff607d8b}}},
    {Who::Workshop, u"Мастер-класс по резьбе по дереву в субботу. Запись по телефону.", u"#мастеркласс", u"",
     nullptr, {{Motif::Chisel, u"Мастер-класс в субботу", 0xff8e44ad}}},
    {Who::Market, u"Пиалы ручной работы от мастеров из Таласа.", u"#посуда #ручнаяработа", u"",
     u"Пиала ручной работы", {{Motif::Teapot, u"Пиалы из Таласа", 0xff16817a}}},
    {Who::Bereke, u"Чай чёрный листовой к дастархану.", u"#чай", u"", u"Чай чёрный листовой, 250 г",
     {{Motif::Teapot, u"Чай к дастархану", 0xff7b3f00}}},
    {Who::Market, u"Пополнили запас круп: гречка, нут, чечевица.", u"#крупы", u"", u"Гречка ядрица",
     {{Motif::Sacks, u"Крупы в наличии", 0xffa67c52}}},
    {Who::Warehouse, u"Оптовым покупателям — скидки от объёма. Пишите, посчитаем.", u"#опт", u"", nullptr,
     {{Motif::Percent, u"Скидки на опт", 0xff2c3e50}}},
    {Who::Workshop, u"Новые образцы морилки и лака — приходите выбрать цвет.", u"#мебель", u"", nullptr,
     {{Motif::Jars, u"Морилка и лак", 0xff795548}}},
    {Who::Market, u"Шины и колёса для тачек — теперь и у нас.", u"#сад #хозтовары", u"", nullptr,
     {{Motif::Wheel, u"Колёса для тачек", 0xff455a64}}},
    {Who::Bereke, u"Мы открылись! Молочные продукты и бакалея рядом с домом.", u"#новости", u"", nullptr,
     {{Motif::Storefront, u"Лавка Береке открыта", 0xff27ae60}}},
    {Who::Market, u"Спасибо, что выбираете нас! Ваши отзывы помогают нам становиться лучше.", u"#отзывы", u"",
     nullptr, {{Motif::Heart, u"Спасибо вам!", 0xffe74c3c}}},
};

// The post of "Лавка Береке" that "Ковра Маркет" reposted and that was
// removed afterwards; its photo went with it, so none is drawn.
const DemoPost kRemovedSource = {Who::Bereke, u"Акция выходного дня: мука первый сорт со скидкой.", u"#акция",
                                 u"", u"Мука первый сорт", {}};

// A post of "Ковра Маркет" whose photo the preparation gave up on (it took
// too long while the machine was busy): the post shows as failed in the
// shop's own list, and "Повторить подготовку" prepares the kept upload.
const DemoPost kFailedPost = {Who::Market, u"Новые чайники и пиалы к осени — скоро на полках.", u"#посуда #новинки",
                              u"", nullptr, {{Motif::Teapot, u"Скоро на полках", 0xff8e5a2b}}};

// Comments by the demo accounts, by account name and text.
struct DemoComment
{
    // A name as accountIdOf takes it: the part before the domain, or "phone".
    const char *account;
    const char16_t *text;
};

// More than a page of them under the newest post: the comments sheet pages.
const DemoComment kBreadTalk[] = {
    {"owner", u"Сегодня испекли двести лепёшек — приходите до обеда."},
    {"seller", u"Берём у вас хлеб для нашей лавки, всегда свежий."},
    {"manager", u"С понедельника добавим ржаной."},
    {"phone", u"А с кунжутом будут?"},
    {"owner", u"Будут, с 8 утра."},
    {"courier", u"Вчера отвёз три заказа с вашими лепёшками, все довольны."},
    {"cashier", u"Утром очередь, приходите к семи."},
    {"buyer", u"Лепёшки отличные, спасибо!"},
    {"plumber", u"Лучший хлеб в районе."},
    {"seller", u"Поддерживаю!"},
    {"viewer", u"Во сколько заканчивается выпечка?"},
    {"manager", u"Последняя партия в 16:00."},
    {"electrician", u"Беру каждый день по дороге на работу."},
    {"hairdresser", u"Очень вкусно с каймаком."},
    {"courier2", u"Можно заказать с доставкой?"},
    {"owner", u"Да, через Kovra, доставка за два часа."},
    {"phone", u"Спасибо, заказал."},
    {"stock", u"Муку завезли, завтра будет больше."},
    {"courier3", u"Ещё тёплые доехали."},
    {"buyer", u"Можно оставить пару лепёшек до вечера?"},
    {"cashier", u"Конечно, отложим на кассе."},
    {"seller", u"Хорошего дня всем!"},
    {"manager", u"Спасибо за отзывы!"},
    {"viewer", u"Завтра приду пораньше."},
    {"buyer", u"Беру каждое утро, очень свежий хлеб!"},
};

struct PostTalk
{
    // Must be below kPosts.size(), because talk() reads ids.at(post).
    int post; // index in kPosts
    std::vector<DemoComment> comments;
};

const std::vector<PostTalk> kTalks = {
    {1, {{"buyer", u"Кефир правда вкусный, беру второй раз."}, {"seller", u"Спасибо! Завтра будет ряженка."}}},
    {2, {{"owner", u"Комод как новый."}, {"phone", u"Спасибо! Работали две недели."}, {"buyer", u"Красота!"}}},
    {3, {{"buyer", u"А зелёные будут?"}, {"manager", u"Да, на следующей неделе."}}},
    {5, {{"viewer", u"Порошок тоже со скидкой?"}, {"cashier", u"Да, всё из раздела хозтоваров."}}},
    {7, {{"buyer", u"Привезли быстро, спасибо курьеру."}}},
    {9, {{"seller", u"Отличный чай, берём к себе в лавку."}}},
    {13, {{"stock", u"Починили мне стул за день, рекомендую."}}},
};

QString accountIdOf(Database &db, const QString &name)
{
    const QString account = name == "phone"_L1 ? u"+996555000111"_s : name + u"@kovra.local"_s;
    return db.scalar(u"SELECT id FROM accounts WHERE account = ?"_s, {account}).toString();
}

// One picture of a post on its way to a prepared asset.
struct Picture
{
    // Counts from 1 across all posts in kPosts order, so a picture keeps the same cache file names
    // from run to run.
    int number = 0; // across the whole demo: names the cached files
    FeedPicture drawing;
    media::MediaAsset asset;
    // Its ok() decides whether the asset is stored; a failed result drops the picture.
    media::PreparedMedia prepared;
};

QString cachedName(int number, bool poster)
{
    // Number 3 gives "demo-post-3-v1.jpg", or "demo-post-3-v1-poster.jpg" for the poster.
    return u"demo-post-%1-v%2%3.jpg"_s.arg(number).arg(kPictureVersion).arg(poster ? u"-poster"_s : QString());
}

// The prepared picture from the cache, copied into the media folder under
// fresh names; false when it is not cached (or cannot be copied).
bool fromCache(Picture &picture, const QString &cacheDir, const QString &mediaDir)
{
    // An empty cacheDir means caching is off.
    if (cacheDir.isEmpty())
        return false;
    const QString file = QDir(cacheDir).filePath(cachedName(picture.number, false));
    const QString poster = QDir(cacheDir).filePath(cachedName(picture.number, true));
    // The header's size both shows that the main file is a readable image and gives the width and
    // height recorded below.
    const QSize size = QImageReader(file).size();
    if (!size.isValid() || !QFile::exists(poster))
        return false;
    // A fresh stem for each copy gives every demo database its own media files, even though they
    // come from the same cached ones.
    const QString stem = QUuid::createUuid().toString(QUuid::Id128);
    media::PreparedMedia prepared;
    prepared.fileName = stem + u".jpg"_s;
    prepared.posterName = stem + u"-poster.jpg"_s;
    const QDir media(mediaDir);
    if (!QFile::copy(file, media.filePath(prepared.fileName))) {
        return false;
    }
    // If the poster cannot be copied, the main file already copied is removed so it is not left
    // alone in the media folder.
    if (!QFile::copy(poster, media.filePath(prepared.posterName))) {
        QFile::remove(media.filePath(prepared.fileName));
        return false;
    }
    prepared.contentType = u"image/jpeg"_s;
    prepared.width = size.width();
    prepared.height = size.height();
    // Measured on the copies in the media folder: the main file plus its poster.
    prepared.storedBytes = QFileInfo(media.filePath(prepared.fileName)).size()
                           + QFileInfo(media.filePath(prepared.posterName)).size();
    picture.prepared = prepared;
    return true;
}

// Keeps a prepared picture in the cache, each file replaced in one step so
// that another demo service reading the cache never finds half a file.
void keepInCache(const Picture &picture, const QString &cacheDir, const QString &mediaDir)
{
    // Without a usable cache folder the picture is simply not kept; the demo itself is unaffected.
    if (cacheDir.isEmpty() || !QDir().mkpath(cacheDir))
        return;
    // The suffix is unique per call, so concurrent writers never share a partial file.
    const QString suffix = u".%1.part"_s.arg(QUuid::createUuid().toString(QUuid::Id128));
    for (const bool poster : {false, true}) {
        const QString target = QDir(cacheDir).filePath(cachedName(picture.number, poster));
        const QString partial = target + suffix;
        const QString source = QDir(mediaDir).filePath(poster ? picture.prepared.posterName : picture.prepared.fileName);
        // If the copy or the rename fails, the partial file is removed and that cached file stays
        // missing. fromCache, which needs both files, then just misses next time.
        if (!QFile::copy(source, partial)
            || std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
            QFile::remove(partial);
    }
}

// Runs on a pool thread. It tries the cache first; otherwise it draws the picture as a PNG upload,
// prepares it like any upload into mediaDir, deletes the temporary upload and caches the result on
// success. A failed save marks the picture failed so preparePictures leaves it out.
void makePicture(Picture &picture, const QString &received, const QString &cacheDir, const QString &mediaDir)
{
    if (fromCache(picture, cacheDir, mediaDir))
        return;
    // The asset id in the name keeps parallel workers from writing the same file.
    const QString upload = QDir(received).filePath(u"demo-"_s + picture.asset.id + u".png"_s);
    if (!drawFeedPicture(picture.drawing, kPictureSide).save(upload, "PNG", 100)) {
        picture.prepared.error = media::PreparationError::preparationFailed;
        return;
    }
    picture.asset.uploadBytes = QFileInfo(upload).size();
    picture.prepared = media::prepareMedia(picture.asset, upload, mediaDir);
    QFile::remove(upload);
    if (picture.prepared.ok())
        keepInCache(picture, cacheDir, mediaDir);
}

// Ready photo assets for every picture of the posts, in the posts' order;
// a picture that could not be made is left out (and logged).
QList<QStringList> preparePictures(ServiceContext &context, const DemoSeed &seed,
                                   const QList<std::pair<const DemoPost *, QString>> &posts, const QString &cacheDir)
{
    const QString mediaDir = media::mediaFolder(context.options.dataDir);
    const QString received = media::receivedFolder(mediaDir);
    QList<Picture> pictures;
    // One list per post, sized up front, so a post whose pictures all fail still has an empty
    // entry at its own index.
    QList<QStringList> assets(posts.size());
    // Without the received folder nothing can be drawn, so every post gets no photos.
    if (!QDir().mkpath(received)) {
        context.log(u"demo posts without photos: cannot create %1"_s.arg(received));
        return assets;
    }
    // owners[k] is the post index of pictures[k], mapping each flat picture back to its post after
    // the parallel step.
    QList<qsizetype> owners;
    int number = 0;
    for (qsizetype i = 0; i < posts.size(); ++i) {
        for (const FeedPicture &drawing : posts.at(i).first->pictures) {
            Picture picture;
            picture.number = ++number;
            picture.drawing = drawing;
            picture.asset.id = newId();
            picture.asset.objectId = posts.at(i).second;
            // Drawn by the service, not uploaded by anyone: no account's
            // hourly uploads count them.
            picture.asset.purpose = u"photo"_s;
            picture.asset.createdAt = seed.now;
            pictures.append(picture);
            owners.append(i);
        }
    }
    // Drawing, preparing and copying touch no database: both cores share the work.
    QtConcurrent::blockingMap(pictures, [&](Picture &picture) { makePicture(picture, received, cacheDir, mediaDir); });

    // Database writes happen only here, on the calling thread and in picture order, so each post's
    // asset ids keep its drawings' order.
    media::MediaStore store(context.db);
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const Picture &picture = pictures.at(i);
        // A failed picture is logged with its number and error and gets no asset row; its post
        // simply has one photo fewer.
        if (!picture.prepared.ok()) {
            context.log(u"demo post photo %1 not made: %2"_s.arg(picture.number).arg(picture.prepared.error));
            continue;
        }
        store.insert(picture.asset);
        // The asset row is inserted first and then marked prepared at seed.now with the
        // preparation's result.
        store.prepared(picture.prepared.applyTo(picture.asset), seed.now);
        assets[owners.at(i)].append(picture.asset.id);
    }
    return assets;
}

QString productNamed(Database &db, const QString &objectId, const char16_t *name)
{
    // A null name means the post links no good, so the lookup is skipped.
    if (!name)
        return {};
    // Matches the exact name within one object only, so goods of another object with the same name
    // are not linked.
    return db.scalar(u"SELECT id FROM products WHERE object_id = ? AND name = ?"_s, {objectId, QString::fromUtf16(name)})
        .toString();
}

void addComment(Database &db, const QString &postId, const QString &accountId, const QString &text, qint64 at)
{
    feed::FeedStore store(db);
    // Stored as a sent comment is, with a key and digest of its own, so the
    // rows look like any other.
    const QString requestId = QString::fromLatin1(crypto::randomBytes(12).toHex());
    // The digest is a SHA-256 over this compact JSON body, so it depends on both the text and the
    // random request id.
    const QJsonObject body{{u"text"_s, text}, {u"request_id"_s, requestId}};
    const QString id = store.insertComment(postId, accountId, text, requestId,
                                           crypto::sha256(QJsonDocument(body).toJson(QJsonDocument::Compact)), at);
    // The account's sign-in name goes into the kept answer's record next to its id.
    const QString account = db.scalar(u"SELECT account FROM accounts WHERE id = ?"_s, {accountId}).toString();
    // Counted after the insert, so the kept answer includes this comment.
    const QJsonObject answer{{u"comment_count"_s, store.commentCount(postId)},
                             {u"comment"_s, feed::commentRecord({0, id, text, accountId, account}, accountId)}};
    store.keepAnswer(id, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// kFailedPost: its picture drawn as an upload would arrive, kept in the
// received folder for a retry, and its asset failed as a preparation that
// ran out of time fails.
void addFailedPost(ServiceContext &context, const DemoSeed &seed, feed::FeedStore &store)
{
    const QString received = media::receivedFolder(media::mediaFolder(context.options.dataDir));
    media::MediaAsset asset;
    asset.id = newId();
    asset.objectId = seed.market;
    asset.purpose = u"photo"_s;
    // The upload keeps its own name in the received folder, where a retried preparation reads it.
    asset.uploadName = asset.id + u".upload"_s;
    // Three hours back, newer than every scripted post, the newest of which is 11 h back.
    asset.createdAt = seed.now - 3 * kHourMs;
    const QString upload = QDir(received).filePath(asset.uploadName);
    // If the folder or picture cannot be written, the failed post is skipped with a log line, and
    // no asset or post row is made.
    if (!QDir().mkpath(received)
        || !drawFeedPicture(kFailedPost.pictures.front(), kPictureSide).save(upload, "PNG")) {
        context.log(u"the demo's failed post is not made: cannot write %1"_s.arg(upload));
        return;
    }
    asset.uploadBytes = QFileInfo(upload).size();
    media::MediaStore files(context.db);
    files.insert(asset);
    // Recorded as a timeout ten minutes after the upload.
    files.failed(asset.id, media::PreparationError::preparationTimeout, asset.createdAt + 10 * 60 * 1000);

    feed::NewPost post;
    post.objectId = seed.market;
    post.authorId = seed.accounts.value(u"manager"_s);
    post.caption = QString::fromUtf16(kFailedPost.caption);
    post.tags = QString::fromUtf16(kFailedPost.tags);
    post.mediaIds = {asset.id};
    post.state = feed::kPreparing;
    post.at = asset.createdAt;
    // Inserted as preparing and settled at upload time, as the clip post is.
    store.settle(store.insertPost(post), asset.createdAt);
}

} // namespace

void seedFeedDemo(ServiceContext &context, const DemoSeed &seed, const QString &cacheDir)
{
    Database &db = context.db;
    // The Bereke object is not held in the seed, so it is found by its name.
    const QString bereke = db.scalar(u"SELECT id FROM objects WHERE name = ?"_s, {u"Лавка Береке"_s}).toString();
    const auto objectOf = [&](Who who) {
        switch (who) {
        case Who::Market: return seed.market;
        case Who::Warehouse: return seed.warehouse;
        case Who::Workshop: return seed.workshop;
        case Who::Bereke: return bereke;
        }
        // Reached by none of the four values; it keeps every path returning a value.
        return QString();
    };
    const auto authorOf = [&](const QString &objectId) {
        // Every scripted post, repost and removed post is authored by its object's owner member.
        return db.scalar(u"SELECT account_id FROM members WHERE object_id = ? AND role = 'owner'"_s, {objectId}).toString();
    };

    // The pictures of every post at once.
    QList<std::pair<const DemoPost *, QString>> drawn;
    for (const DemoPost &post : kPosts)
        drawn.append({&post, objectOf(post.object)});
    const QList<QStringList> assets = preparePictures(context, seed, drawn, cacheDir);

    // Oldest first, so that creation order follows time.
    feed::FeedStore store(db);
    // Index 0 gives now − 11 h and index 7 gives now − 88 h; higher indices are older.
    const auto stampOf = [&](qsizetype index) { return seed.now - (index + 1) * 11 * kHourMs; };
    QList<QString> ids(kPosts.size());
    // Iterating backwards inserts the oldest post first, while ids[i] still lines up with
    // kPosts[i] for the steps below.
    for (qsizetype i = qsizetype(kPosts.size()) - 1; i >= 0; --i) {
        const DemoPost &post = kPosts.at(size_t(i));
        feed::NewPost row;
        row.objectId = objectOf(post.object);
        row.authorId = authorOf(row.objectId);
        row.caption = QString::fromUtf16(post.caption);
        row.tags = QString::fromUtf16(post.tags);
        row.service = QString::fromUtf16(post.service);
        row.productId = productNamed(db, row.objectId, post.product);
        // Shares kPosts' indices, because preparePictures got the posts in that order.
        row.mediaIds = assets.at(i);
        row.at = stampOf(i);
        ids[i] = store.insertPost(row);
    }

    // A repost of a post of the shop by the warehouse, half a day after it.
    const qsizetype deliveryPost = 7;
    feed::NewPost repost;
    repost.objectId = seed.warehouse;
    repost.authorId = authorOf(seed.warehouse);
    repost.originId = ids.at(deliveryPost);
    // stampOf(7) + 5 h = now − 83 h.
    repost.at = stampOf(deliveryPost) + 5 * kHourMs;
    store.insertPost(repost);

    // A post of "Лавка Береке" reposted by "Ковра Маркет" and removed since.
    feed::NewPost removed;
    removed.objectId = bereke;
    removed.authorId = authorOf(bereke);
    removed.caption = QString::fromUtf16(kRemovedSource.caption);
    removed.tags = QString::fromUtf16(kRemovedSource.tags);
    removed.productId = productNamed(db, bereke, kRemovedSource.product);
    // stampOf(10) − 2 h = now − 123 h. The repost follows 3 h later at now − 120 h, and the source
    // is deleted at stampOf(4) = now − 55 h, so the repost outlives its source.
    removed.at = stampOf(10) - 2 * kHourMs;
    const QString removedId = store.insertPost(removed);
    feed::NewPost orphan;
    orphan.objectId = seed.market;
    orphan.authorId = authorOf(seed.market);
    orphan.originId = removedId;
    orphan.at = removed.at + 3 * kHourMs;
    store.insertPost(orphan);
    store.deletePost(removedId, stampOf(4));

    // Runs after the scripted posts, so its post is created last although its time is newer than
    // all of theirs.
    addFailedPost(context, seed, store);

    // Who follows whom.
    const QList<std::pair<const char *, QList<QString>>> follows = {
        {"buyer", {seed.market, bereke}},   {"seller", {seed.market, seed.workshop}},
        {"owner", {bereke}},                {"manager", {seed.warehouse, bereke}},
        {"phone", {seed.market}},           {"courier", {seed.market, bereke}},
        {"courier2", {seed.market}},        {"plumber", {seed.workshop, seed.warehouse}},
        {"hairdresser", {bereke}},          {"electrician", {seed.market, seed.warehouse}},
    };
    // A name with no account, or an object with an empty id, adds no follow; follows are dated
    // seed.start(), a month back.
    for (const auto &[name, objects] : follows) {
        const QString account = accountIdOf(db, QString::fromLatin1(name));
        for (const QString &object : objects) {
            if (!account.isEmpty() && !object.isEmpty())
                store.setFollowing(object, account, true, seed.start());
        }
    }

    // Reactions: a fixed pattern over the accounts, so counts differ from
    // post to post and buyer@ has liked and disliked some.
    const char *reactors[] = {"owner", "manager", "stock", "cashier", "viewer", "phone", "seller",
                              "buyer", "courier", "courier2", "courier3", "plumber", "electrician", "hairdresser"};
    for (qsizetype i = 0; i < ids.size(); ++i) {
        for (size_t j = 0; j < std::size(reactors); ++j) {
            // pick runs from 0 to 9: 0–4 is a like, 5 a dislike, and 6–9 no reaction. For buyer (j
            // = 7), post 0 gives 119 % 10 = 9 (none), post 1 gives 150 % 10 = 0 (like), and post 6
            // gives 305 % 10 = 5 (dislike).
            const int pick = int((i * 31 + qsizetype(j) * 17) % 10);
            if (pick > 5)
                continue;
            const QString account = accountIdOf(db, QString::fromLatin1(reactors[j]));
            if (!account.isEmpty())
                store.setReaction(ids.at(i), account, pick == 5 ? u"dislike"_s : u"like"_s, stampOf(i) + kHourMs);
        }
    }

    // Comments, oldest first under each post.
    const auto talk = [&](qsizetype post, const auto &comments) {
        // The first comment comes 20 min after the post and each next one 7 min later; a skipped
        // account still moves the clock on. The 25th bread comment lands at 188 min.
        qint64 at = stampOf(post) + 20 * 60 * 1000;
        for (const DemoComment &comment : comments) {
            const QString account = accountIdOf(db, QString::fromLatin1(comment.account));
            if (!account.isEmpty())
                addComment(db, ids.at(post), account, QString::fromUtf16(comment.text), at);
            at += 7 * 60 * 1000;
        }
    };
    // Post 0, the newest, gets the long thread.
    talk(0, kBreadTalk);
    for (const PostTalk &post : kTalks)
        talk(post.post, post.comments);

    // Views by accounts from outside each post's object, more for some posts
    // than for others, so the cabinet's order by views differs from the
    // order by date.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString objectId = objectOf(kPosts.at(size_t(i)).object);
        // wanted runs from 0 to 12: post 0 wants 5 views, and post 1 wants 42 % 13 = 3.
        const int wanted = int((i * 37 + 5) % 13);
        int counted = 0;
        // Starts at a post-dependent offset into reactors and makes one pass at most, so a post
        // gets fewer views than wanted when members and missing accounts use up the list.
        for (size_t j = 0; j < std::size(reactors) && counted < wanted; ++j) {
            const QString account = accountIdOf(db, QString::fromLatin1(reactors[(size_t(i) + j) % std::size(reactors)]));
            // Members of the post's own object are not outside viewers and are skipped.
            if (account.isEmpty()
                || db.scalar(u"SELECT 1 FROM members WHERE object_id = ? AND account_id = ?"_s, {objectId, account})
                       .isValid())
                continue;
            // Each view comes j + 1 minutes after the post.
            store.countView(ids.at(i), account, u"photo"_s, stampOf(i) + (qint64(j) + 1) * 60 * 1000);
            ++counted;
        }
    }

    // buyer@: three saved posts and its interests answered.
    const QString buyer = accountIdOf(db, u"buyer"_s);
    if (!buyer.isEmpty()) {
        for (const qsizetype post : {3, 6, 9})
            store.setSaved(ids.at(post), buyer, true, seed.now - (post + 1) * kHourMs);
        store.setInterests(buyer, {u"Продукты"_s, u"Выпечка"_s, u"Скидки и акции"_s}, seed.start());
    }
}

void addDemoClipPost(Database &db, const QString &objectId, const QString &clipAssetId, qint64 at)
{
    feed::FeedStore store(db);
    // Any post already linking this asset makes the call return, so repeated calls add at most one
    // post per clip.
    if (db.scalar(u"SELECT 1 FROM post_media WHERE asset_id = ?"_s, {clipAssetId}).isValid())
        return;
    feed::NewPost post;
    post.objectId = objectId;
    // Authored by the object's owner member, as the seeded posts are.
    post.authorId = db.scalar(u"SELECT account_id FROM members WHERE object_id = ? AND role = 'owner'"_s, {objectId})
                        .toString();
    post.caption = u"Как мы собираем заказы: четыре секунды из нашего зала."_s;
    post.tags = u"#видео #доставка"_s;
    post.service = u"Доставка по городу"_s;
    post.mediaIds = {clipAssetId};
    post.state = feed::kPreparing;
    post.at = at;
    // Published at once when the clip is ready, else when it gets ready.
    store.settle(store.insertPost(post), at);
}

} // namespace kovra::service
