/*
 * Draws the demo's logos and product photos and passes them through the same preparation as
 * uploads. seedMediaDemo first reads the database on the calling thread and queues one Picture for
 * each object row, ordered by seq, and one for each kDemoPhotos entry whose product exists. Each
 * Picture holds a new asset, a closure that draws it and, later, the preparation result.
 * QtConcurrent then draws, saves and prepares every picture in parallel without the database. A
 * last pass on the calling thread stores and attaches the pictures that succeeded.
 */
#include "demo/media_demo.h"

#include "auth/accounts.h"
#include "db/database.h"
#include "demo/demo_seed.h"
#include "media/media_preparation.h"
#include "media/media_store.h"
#include "service_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFuture>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtConcurrent/QtConcurrentMap>

#include <functional>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Logos are 512-pixel squares with transparent corners; the rounded square inside is inset 24
// pixels on every side.
constexpr int kLogoSide = 512;
// Smaller than an uploaded photo (up to 1080): the demo draws several at
// every first start, and cards show them small.
constexpr int kPhotoSide = 480;

// What the item in a product picture looks like.
enum class Shape { Sack, Loaf, Fruit, Bottle, Tin, Bucket };

// One product photo. object and product are the names looked up in the database, and shape picks
// the branch of drawItem.
struct DemoPhoto
{
    const char16_t *object;
    const char16_t *product;
    Shape shape;
    QRgb colour;
};

const DemoPhoto kDemoPhotos[] = {
    {u"Ковра Маркет", u"Хлеб белый", Shape::Loaf, 0xffd19a4e},
    {u"Ковра Маркет", u"Яблоки", Shape::Fruit, 0xffd8433b},
    {u"Ковра Маркет", u"Молоко 3,2% разливное", Shape::Bottle, 0xff4a90d9},
    {u"Ковра Маркет", u"Чай зелёный «Иссык-Куль», 100 г", Shape::Tin, 0xff3f9d5a},
    {u"Склад Восток", u"Цемент М400, 50 кг", Shape::Sack, 0xff8d8d8d},
    {u"Склад Восток", u"Краска водоэмульсионная", Shape::Bucket, 0xfff0b429},
};

// Colours of the logos, one after the other in the order the objects were
// made, so that every demo database looks alike.
const QRgb kLogoColours[] = {0xff1f8a70, 0xff3559c7, 0xffd0682c, 0xff8e44ad, 0xffc0392b, 0xff16817a};

// Takes the upper-cased first character of each space-separated word if it is a letter or digit,
// and stops at two. "Склад Восток" gives "СВ", while a word starting with a quote mark adds
// nothing. SkipEmptyParts ensures front() is only called on a non-empty word. With no letter
// found, the result is "K".
QString initials(const QString &name)
{
    QString letters;
    for (const QString &word : name.split(u' ', Qt::SkipEmptyParts)) {
        const QChar first = word.front();
        if (first.isLetterOrNumber())
            letters += first.toUpper();
        if (letters.size() == 2)
            break;
    }
    return letters.isEmpty() ? u"K"_s : letters;
}

QImage drawLogo(const QString &name, int index)
{
    QImage image(kLogoSide, kLogoSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // The colour is the index modulo the six colours, so index 7 takes the colour at position 1. A
    // logo's colour depends only on its row's position in the query.
    const QColor base = QColor::fromRgb(kLogoColours[size_t(index) % std::size(kLogoColours)]);
    const QRectF square(24, 24, kLogoSide - 48, kLogoSide - 48);
    // Flat colours: they look clean small and keep the PNG quick to write.
    painter.setPen(Qt::NoPen);
    painter.setBrush(base);
    painter.drawRoundedRect(square, 104, 104);
    painter.setBrush(base.lighter(112));
    // The lighter top half is a rounded rectangle of half the height, so its lower corners would
    // be rounded too. The rectangle from 128 (top + 104) down to the middle at 256 squares them
    // off. It stays inside the base shape, because the base's top corners end at 128.
    painter.drawRoundedRect(QRectF(square.left(), square.top(), square.width(), square.height() / 2), 104, 104);
    painter.drawRect(QRectF(square.left(), square.top() + 104, square.width(), square.height() / 2 - 104));

    const QString letters = initials(name);
    QFont font;
    font.setBold(true);
    font.setPixelSize(letters.size() > 1 ? 190 : 240);
    painter.setFont(font);
    // The letters are drawn 6 pixels lower in translucent black as a shadow, then in white over
    // it.
    painter.setPen(QColor(0, 0, 0, 50));
    painter.drawText(square.translated(0, 6), Qt::AlignCenter, letters);
    painter.setPen(Qt::white);
    painter.drawText(square, Qt::AlignCenter, letters);
    return image;
}

// Every size is a fraction of the box's width w and height h around its centre c, so each shape
// scales with the box. The 4-unit pen in the colour darkened by 1.35 and the colour as fill are
// what most parts use.
void drawItem(QPainter &painter, Shape shape, const QColor &colour, const QRectF &box)
{
    const QColor dark = colour.darker(135);
    const QPointF c = box.center();
    const qreal w = box.width();
    const qreal h = box.height();
    painter.setPen(QPen(dark, 4));
    painter.setBrush(colour);
    switch (shape) {
    case Shape::Sack: {
        QPainterPath sack;
        sack.moveTo(c.x() - w * 0.30, box.top() + h * 0.12);
        sack.quadTo(c.x(), box.top(), c.x() + w * 0.30, box.top() + h * 0.12);
        sack.quadTo(c.x() + w * 0.42, c.y(), c.x() + w * 0.36, box.bottom());
        sack.lineTo(c.x() - w * 0.36, box.bottom());
        sack.quadTo(c.x() - w * 0.42, c.y(), c.x() - w * 0.30, box.top() + h * 0.12);
        painter.drawPath(sack);
        painter.setBrush(QColor(255, 255, 255, 200));
        painter.drawRoundedRect(QRectF(c.x() - w * 0.22, c.y() - h * 0.05, w * 0.44, h * 0.28), 8, 8);
        break;
    }
    case Shape::Loaf:
        painter.drawRoundedRect(QRectF(box.left() + w * 0.08, c.y() - h * 0.22, w * 0.84, h * 0.5), h * 0.22, h * 0.22);
        painter.setPen(QPen(dark, 6, Qt::SolidLine, Qt::RoundCap));
        for (int i = -1; i <= 1; ++i)
            painter.drawLine(QPointF(c.x() + i * w * 0.2 - 18, c.y() - h * 0.12), QPointF(c.x() + i * w * 0.2 + 18, c.y() + h * 0.05));
        break;
    case Shape::Fruit:
        // The leaf has no outline, so the pen is put back after each leaf, and the fill is reset
        // at the loop's top for the next fruit.
        for (const QPointF &at : {QPointF(c.x() - w * 0.18, c.y() + h * 0.08), QPointF(c.x() + w * 0.18, c.y() + h * 0.08),
                                  QPointF(c.x(), c.y() - h * 0.14)}) {
            painter.setBrush(colour);
            painter.drawEllipse(at, w * 0.2, h * 0.19);
            painter.setBrush(QColor(60, 140, 60));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(at + QPointF(w * 0.05, -h * 0.2), w * 0.06, h * 0.03);
            painter.setPen(QPen(dark, 4));
        }
        break;
    case Shape::Bottle: {
        QPainterPath bottle;
        const qreal neck = w * 0.1;
        bottle.moveTo(c.x() - neck, box.top());
        bottle.lineTo(c.x() + neck, box.top());
        bottle.lineTo(c.x() + neck, box.top() + h * 0.2);
        bottle.quadTo(c.x() + w * 0.26, box.top() + h * 0.28, c.x() + w * 0.26, box.top() + h * 0.42);
        bottle.lineTo(c.x() + w * 0.26, box.bottom());
        bottle.lineTo(c.x() - w * 0.26, box.bottom());
        bottle.lineTo(c.x() - w * 0.26, box.top() + h * 0.42);
        bottle.quadTo(c.x() - w * 0.26, box.top() + h * 0.28, c.x() - neck, box.top() + h * 0.2);
        bottle.closeSubpath();
        painter.setBrush(QColor(250, 252, 255));
        painter.drawPath(bottle);
        painter.setBrush(colour);
        painter.drawRect(QRectF(c.x() - w * 0.26, c.y(), w * 0.52, h * 0.26));
        break;
    }
    case Shape::Tin:
        painter.drawRoundedRect(QRectF(c.x() - w * 0.28, box.top() + h * 0.1, w * 0.56, h * 0.9), 14, 14);
        painter.setBrush(dark);
        painter.drawRoundedRect(QRectF(c.x() - w * 0.31, box.top() + h * 0.04, w * 0.62, h * 0.12), 8, 8);
        painter.setBrush(QColor(255, 255, 255, 210));
        painter.drawEllipse(QPointF(c.x(), c.y() + h * 0.1), w * 0.14, w * 0.14);
        break;
    case Shape::Bucket: {
        QPainterPath bucket;
        bucket.moveTo(c.x() - w * 0.34, box.top() + h * 0.2);
        bucket.lineTo(c.x() + w * 0.34, box.top() + h * 0.2);
        bucket.lineTo(c.x() + w * 0.28, box.bottom());
        bucket.lineTo(c.x() - w * 0.28, box.bottom());
        bucket.closeSubpath();
        painter.drawPath(bucket);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(c.x() - w * 0.3, box.top(), w * 0.6, h * 0.4), 0, 180 * 16);
        painter.setBrush(QColor(255, 255, 255, 220));
        painter.drawRect(QRectF(c.x() - w * 0.22, c.y(), w * 0.44, h * 0.2));
        break;
    }
    }
}

QImage drawPhoto(const DemoPhoto &photo)
{
    QImage image(kPhotoSide, kPhotoSide, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QColor colour = QColor::fromRgb(photo.colour);
    QLinearGradient background(0, 0, 0, kPhotoSide);
    background.setColorAt(0, QColor::fromHsv(colour.hsvHue(), 25, 250));
    background.setColorAt(1, QColor::fromHsv(colour.hsvHue(), 45, 225));
    painter.fillRect(image.rect(), background);
    // The shelf it stands on and its shadow.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 35));
    // The shadow sits at 318, just under the item box, whose bottom is at 70 + 245 = 315.
    painter.drawEllipse(QPointF(kPhotoSide / 2.0, 318), 150, 22);

    drawItem(painter, photo.shape, colour, QRectF(130, 70, 220, 245));

    // The name on a label across the bottom.
    const QRectF label(28, 352, kPhotoSide - 56, 100);
    painter.setPen(QPen(colour.darker(120), 2));
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawRoundedRect(label, 18, 18);
    QFont font;
    font.setBold(true);
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(QColor(40, 44, 52));
    const QString name = QString::fromUtf16(photo.product);
    QFontMetricsF metrics(font);
    // Above 392 pixels (the label's 424 less 32), the name drops to 24 pixels. The painter holds
    // its own copy of the font, so the font is set again after the change. The text then wraps
    // inside the label.
    if (metrics.horizontalAdvance(name) > label.width() - 32)
        font.setPixelSize(24);
    painter.setFont(font);
    painter.drawText(label.adjusted(16, 8, -16, -8), Qt::AlignCenter | Qt::TextWordWrap, name);
    return image;
}

// One drawn picture on its way through the preparation.
struct Picture
{
    media::MediaAsset asset;
    // Drawing is kept as a closure so that it runs on a worker thread inside blockingMap, not
    // while the list is being built.
    std::function<QImage()> draw;
    media::PreparedMedia prepared;
};

} // namespace

void seedMediaDemo(ServiceContext &context, const DemoSeed &seed)
{
    Database &db = context.db;
    const QString mediaDir = media::mediaFolder(context.options.dataDir);
    const QString received = media::receivedFolder(mediaDir);
    // Without the received folder no temporary PNG can be written, so the whole media seed is
    // skipped with a log line.
    if (!QDir().mkpath(received)) {
        context.log(u"demo pictures left out: cannot create %1"_s.arg(received));
        return;
    }
    const auto newAsset = [&](const QString &objectId, const QString &purpose, const QString &productId) {
        media::MediaAsset asset;
        asset.id = newId();
        asset.objectId = objectId;
        asset.productId = productId;
        // Drawn by the service, not uploaded by anyone (no account id): no
        // account's hourly uploads count them.
        asset.purpose = purpose;
        asset.createdAt = seed.now;
        return asset;
    };

    QList<Picture> pictures;
    QSqlQuery objects = db.run(u"SELECT id, name FROM objects ORDER BY seq"_s);
    // index counts rows, so each object takes the next logo colour. The lambda copies name and
    // index because it runs later, after the query has moved on.
    for (int index = 0; objects.next(); ++index) {
        const QString name = objects.value(1).toString();
        pictures.append({newAsset(objects.value(0).toString(), u"logo"_s, {}), [name, index] { return drawLogo(name, index); },
                         {}});
    }
    for (const DemoPhoto &photo : kDemoPhotos) {
        // The product is looked up by both names and only the first matching row is used; no row
        // means no photo for that entry.
        QSqlQuery product = db.run(u"SELECT p.id, p.object_id FROM products p JOIN objects o ON o.id = p.object_id"
                                   " WHERE o.name = ? AND p.name = ?"_s,
                                   {QString::fromUtf16(photo.object), QString::fromUtf16(photo.product)});
        if (!product.next())
            continue;
        const QString productId = product.value(0).toString();
        // The closure refers to the kDemoPhotos entry itself, which lives for the whole program.
        pictures.append({newAsset(product.value(1).toString(), u"photo"_s, productId), [&photo] { return drawPhoto(photo); }, {}});
    }

    // Drawing and preparing touch no database: both cores share the work.
    QtConcurrent::blockingMap(pictures, [&received, &mediaDir](Picture &picture) {
        // blockingMap returns only once every picture is done. Each worker writes only its own
        // Picture and a file named after its asset id, so no two workers share a file.
        const QString upload = QDir(received).filePath(u"demo-"_s + picture.asset.id + u".png"_s);
        // Stored without compression: it is read once, at once.
        if (!picture.draw().save(upload, "PNG", 100)) {
            picture.prepared.error = u"preparation_failed"_s;
            return;
        }
        // The size is read before prepareMedia so the asset carries its upload byte count. The
        // temporary file is removed afterwards whatever the preparation's outcome.
        picture.asset.uploadBytes = QFileInfo(upload).size();
        picture.prepared = media::prepareMedia(picture.asset, upload, mediaDir);
        QFile::remove(upload);
    });

    // The store is used only here, on the calling thread, in list order: logos first, then photos.
    media::MediaStore store(db);
    for (const Picture &picture : pictures) {
        if (!picture.prepared.ok()) {
            context.log(u"demo %1 of %2 not made: %3"_s.arg(picture.asset.purpose, picture.asset.objectId,
                                                             picture.prepared.error));
            continue;
        }
        // The asset is inserted, then updated with the preparation's result, and only then
        // attached to its object or product.
        store.insert(picture.asset);
        store.prepared(picture.prepared.applyTo(picture.asset), seed.now);
        // A "logo" goes to its object; any other purpose, which here is only "photo", goes to its
        // product.
        if (picture.asset.purpose == "logo"_L1)
            store.setObjectLogo(picture.asset.objectId, picture.asset.id, seed.now);
        else
            store.setProductPhoto(picture.asset.productId, picture.asset.id, seed.now);
    }
}

} // namespace kovra::service
