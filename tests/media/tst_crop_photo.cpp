// The cropping dialog: where the frame lands in the photo, the sizes and
// formats that leave it, transparency, stored orientation, photos refused on
// their header, large photos read scaled down, the dialog's own state, and
// pictures of it for a person to look at.

#include "core/navigation.h"
#include "media/crop_photo.h"

#include "photo_fixtures.h"
#include "view_harness.h"

#include <QLinearGradient>
#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

Q_DECLARE_METATYPE(kovra::PhotoShape)
Q_DECLARE_METATYPE(kovra::PhotoFraming)

namespace {

const PhotoShape kSquare{};
const PhotoShape kCover{true, false};
const PhotoShape kLogo{false, true};

const QString kUnsupported = QStringLiteral("Поддерживаются фото JPEG, PNG, WebP до 20 мегапикселей.");
const QString kUndecodable = QStringLiteral("Не удалось прочитать фото. Выберите JPEG, PNG или WebP.");

PhotoFraming framing(double scale, double horizontal, double vertical, bool fitWhole = false)
{
    return PhotoFraming{scale, horizontal, vertical, fitWhole};
}

// Waits for the dialog to finish reading its photo, one way or the other.
bool settled(const CropPhoto &dialog)
{
    return QTest::qWaitFor([&dialog] { return !dialog.working(); }, 10000);
}

// An item of the window by object name, popups included.
QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> pending{from};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (item->objectName() == name)
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

// A photo worth looking at: a sky, a floor and a boxed product with a label.
QImage scene(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(96, 150, 196));
    sky.setColorAt(1, QColor(222, 214, 190));
    painter.fillRect(image.rect(), sky);
    painter.fillRect(QRect(0, size.height() * 2 / 3, size.width(), size.height() / 3), QColor(120, 92, 64));
    const QRect box(size.width() / 3, size.height() / 3, size.width() / 3, size.height() / 2);
    painter.fillRect(box, QColor(200, 60, 40));
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(std::max(12, size.width() / 14));
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("ЧАЙ"));
    return image;
}

}

class CropPhotoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Where the frame lands, in the photo's own pixels.
    void cropGeometry_data()
    {
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<PhotoShape>("shape");
        QTest::addColumn<PhotoFraming>("framing");
        QTest::addColumn<QRect>("expected");

        QTest::newRow("portrait square, top") << QSize(600, 900) << kSquare << framing(1, 0.5, 0) << QRect(0, 0, 600, 600);
        QTest::newRow("portrait square, bottom") << QSize(600, 900) << kSquare << framing(1, 0.5, 1)
                                                 << QRect(0, 300, 600, 600);
        QTest::newRow("landscape square, centre") << QSize(1600, 1200) << kSquare << framing(1, 0.5, 0.5)
                                                  << QRect(200, 0, 1200, 1200);
        QTest::newRow("cover of 2000x3000, centre") << QSize(2000, 3000) << kCover << framing(1, 0.5, 0.5)
                                                    << QRect(156, 0, 1688, 3000);
        QTest::newRow("cover of 2000x3000, left") << QSize(2000, 3000) << kCover << framing(1, 0, 0.5)
                                                  << QRect(0, 0, 1688, 3000);
        // 312.5 and 1687.5 both round up: the frame would reach column 2000.
        QTest::newRow("cover of 2000x3000, right edge") << QSize(2000, 3000) << kCover << framing(1, 1, 0.5)
                                                        << QRect(312, 0, 1688, 3000);
        QTest::newRow("cover of a landscape, right edge") << QSize(1920, 1080) << kCover << framing(1, 1, 0)
                                                          << QRect(1312, 0, 608, 1080);
        // 50.5 wide at 50.5: without holding it in, row and column 101 would be taken.
        QTest::newRow("odd square zoomed, last column and row") << QSize(101, 101) << kSquare << framing(2, 1, 1)
                                                                << QRect(50, 50, 51, 51);
        QTest::newRow("odd square zoomed, first column and row") << QSize(101, 101) << kSquare << framing(2, 0, 0)
                                                                 << QRect(0, 0, 51, 51);
        QTest::newRow("cover zoomed four times") << QSize(1080, 1920) << kCover << framing(4, 0.5, 0.5)
                                                 << QRect(405, 720, 270, 480);
        QTest::newRow("logo zoomed, far corner") << QSize(1000, 800) << kLogo << framing(4, 1, 1)
                                                 << QRect(800, 600, 200, 200);
        QTest::newRow("one pixel as a cover") << QSize(1, 1) << kCover << framing(1, 1, 1) << QRect(0, 0, 1, 1);
        QTest::newRow("scale past the range is held at 4") << QSize(400, 400) << kSquare << framing(9, 0, 0)
                                                           << QRect(0, 0, 100, 100);
    }

    void cropGeometry()
    {
        QFETCH(QSize, photo);
        QFETCH(PhotoShape, shape);
        QFETCH(PhotoFraming, framing);
        QFETCH(QRect, expected);
        const QRect crop = cropRect(photo, shape, framing);
        QCOMPARE(crop, expected);
        QVERIFY(QRect(QPoint(0, 0), photo).contains(crop));
    }

    // What leaves the dialog for a real photo: size and format.
    void framedPictures_data()
    {
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<PhotoShape>("shape");
        QTest::addColumn<PhotoFraming>("framing");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("input");

        QTest::newRow("cover of 2000x3000 brought down") << QSize(2000, 3000) << kCover << framing(1, 0.5, 0.5)
                                                         << QSize(608, 1080) << QByteArray("jpeg") << QByteArray("jpeg");
        QTest::newRow("small square not enlarged") << QSize(500, 500) << kSquare << framing(1, 0.5, 0.5)
                                                   << QSize(500, 500) << QByteArray("jpeg") << QByteArray("jpeg");
        QTest::newRow("small square fitted whole is enlarged")
            << QSize(500, 500) << kSquare << framing(1, 0.5, 0.5, true) << QSize(1080, 1080) << QByteArray("jpeg")
            << QByteArray("jpeg");
        QTest::newRow("large square brought down") << QSize(1600, 1200) << kSquare << framing(1, 0.5, 0.5)
                                                   << QSize(1080, 1080) << QByteArray("jpeg") << QByteArray("jpeg");
        QTest::newRow("zoomed square under the limit") << QSize(1600, 1200) << kSquare << framing(4, 0.5, 0.5)
                                                       << QSize(300, 300) << QByteArray("jpeg") << QByteArray("jpeg");
        QTest::newRow("cover fitted whole") << QSize(1000, 1000) << kCover << framing(1, 0.5, 0.5, true)
                                            << QSize(608, 1080) << QByteArray("jpeg") << QByteArray("jpeg");
        QTest::newRow("logo fitted whole") << QSize(300, 150) << kLogo << framing(1, 0.5, 0.5, true)
                                           << QSize(512, 512) << QByteArray("png") << QByteArray("jpeg");
        QTest::newRow("logo cropped, small") << QSize(400, 300) << kLogo << framing(1, 0.5, 0.5)
                                             << QSize(300, 300) << QByteArray("png") << QByteArray("jpeg");
        QTest::newRow("logo cropped, large") << QSize(900, 700) << kLogo << framing(1, 0.5, 0.5)
                                             << QSize(512, 512) << QByteArray("png") << QByteArray("jpeg");
        QTest::newRow("square from webp") << QSize(800, 600) << kSquare << framing(1, 0.5, 0.5) << QSize(600, 600)
                                          << QByteArray("jpeg") << QByteArray("webp");
        QTest::newRow("logo from png") << QSize(800, 600) << kLogo << framing(1, 0.5, 0.5) << QSize(512, 512)
                                       << QByteArray("png") << QByteArray("png");
    }

    void framedPictures()
    {
        QFETCH(QSize, photo);
        QFETCH(PhotoShape, shape);
        QFETCH(PhotoFraming, framing);
        QFETCH(QSize, expected);
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, input);
        const DecodedPhoto decodedPhoto = decodePhoto(encoded(scene(photo), input.constData()), shape);
        QVERIFY2(decodedPhoto.error.isEmpty(), qPrintable(decodedPhoto.error));
        QCOMPARE(decodedPhoto.fullSize, photo);
        const QByteArray bytes = encodeFrame(decodedPhoto, shape, framing);
        QCOMPARE(formatOf(bytes), format);
        QCOMPARE(QImage::fromData(bytes).size(), expected);
    }

    // The frame takes the pixels it says: bands of colour tell which ones.
    void takesTheChosenPixels_data()
    {
        QTest::addColumn<QImage>("photo");
        QTest::addColumn<PhotoShape>("shape");
        QTest::addColumn<PhotoFraming>("framing");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<QColor>("colour");

        const QImage portrait = bands(QSize(600, 900), {Qt::red, Qt::green, Qt::blue}, Qt::Vertical);
        QTest::newRow("top square starts red") << portrait << kSquare << framing(1, 0.5, 0) << QPoint(300, 10)
                                               << QColor(Qt::red);
        QTest::newRow("top square ends green") << portrait << kSquare << framing(1, 0.5, 0) << QPoint(300, 590)
                                               << QColor(Qt::green);
        QTest::newRow("bottom square starts green") << portrait << kSquare << framing(1, 0.5, 1) << QPoint(300, 10)
                                                    << QColor(Qt::green);
        QTest::newRow("bottom square ends blue") << portrait << kSquare << framing(1, 0.5, 1) << QPoint(300, 590)
                                                 << QColor(Qt::blue);

        // A one-pixel rim on the right and bottom: the frame pushed to the far
        // corner must end with it, and the pixel before it is not the rim.
        QImage rimmed(101, 101, QImage::Format_ARGB32);
        rimmed.fill(Qt::blue);
        for (int i = 0; i < 101; ++i) {
            rimmed.setPixelColor(100, i, Qt::red);
            rimmed.setPixelColor(i, 100, Qt::red);
        }
        QTest::newRow("last column") << rimmed << kLogo << framing(2, 1, 1) << QPoint(50, 20) << QColor(Qt::red);
        QTest::newRow("last row") << rimmed << kLogo << framing(2, 1, 1) << QPoint(20, 50) << QColor(Qt::red);
        QTest::newRow("inside the rim") << rimmed << kLogo << framing(2, 1, 1) << QPoint(49, 49) << QColor(Qt::blue);
        QTest::newRow("first column") << rimmed << kLogo << framing(2, 0, 0) << QPoint(0, 0) << QColor(Qt::blue);
    }

    void takesTheChosenPixels()
    {
        QFETCH(QImage, photo);
        QFETCH(PhotoShape, shape);
        QFETCH(PhotoFraming, framing);
        QFETCH(QPoint, probe);
        QFETCH(QColor, colour);
        // Lossless in, so that only the output's own encoding blurs colours.
        const DecodedPhoto decodedPhoto = decodePhoto(encoded(photo, "png"), shape);
        QVERIFY2(decodedPhoto.error.isEmpty(), qPrintable(decodedPhoto.error));
        const QImage framed = decoded(encodeFrame(decodedPhoto, shape, framing));
        QVERIFY(!framed.isNull());
        const QColor actual = framed.pixelColor(probe);
        QVERIFY2(near(actual, colour), qPrintable(actual.name(QColor::HexArgb)));
    }

    // JPEG has no transparency: see-through pixels become white, never
    // black. Logos keep theirs, and their fitted surround is see-through.
    void transparency_data()
    {
        QTest::addColumn<PhotoShape>("shape");
        QTest::addColumn<PhotoFraming>("framing");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<QColor>("colour");

        QTest::newRow("square crop: clear corner is white") << kSquare << framing(1, 0.5, 0.5) << QPoint(5, 5)
                                                            << QColor(Qt::white);
        QTest::newRow("square crop: the mark stays") << kSquare << framing(1, 0.5, 0.5) << QPoint(150, 150)
                                                     << QColor(Qt::red);
        QTest::newRow("square fitted: clear corner of the photo is white")
            << kSquare << framing(1, 0.5, 0.5, true) << QPoint(5, 5) << QColor(Qt::white);
        QTest::newRow("cover fitted: surround is the canvas colour")
            << kCover << framing(1, 0.5, 0.5, true) << QPoint(300, 5) << QColor(244, 247, 245);
        QTest::newRow("cover fitted: clear photo corner is white")
            << kCover << framing(1, 0.5, 0.5, true) << QPoint(5, 240) << QColor(Qt::white);
        QTest::newRow("logo crop: clear corner stays clear") << kLogo << framing(1, 0.5, 0.5) << QPoint(5, 5)
                                                             << QColor(0, 0, 0, 0);
        QTest::newRow("logo fitted: clear surround") << kLogo << framing(1, 0.5, 0.5, true) << QPoint(5, 5)
                                                     << QColor(0, 0, 0, 0);
        QTest::newRow("logo fitted: the mark stays") << kLogo << framing(1, 0.5, 0.5, true) << QPoint(256, 256)
                                                     << QColor(Qt::red);
    }

    void transparency()
    {
        QFETCH(PhotoShape, shape);
        QFETCH(PhotoFraming, framing);
        QFETCH(QPoint, probe);
        QFETCH(QColor, colour);
        // A clear 300x300 picture with a red mark in the middle.
        QImage photo(300, 300, QImage::Format_ARGB32);
        photo.fill(Qt::transparent);
        QPainter(&photo).fillRect(QRect(100, 100, 100, 100), Qt::red);
        const DecodedPhoto decodedPhoto = decodePhoto(encoded(photo, "png"), shape);
        QVERIFY2(decodedPhoto.error.isEmpty(), qPrintable(decodedPhoto.error));
        const QByteArray bytes = encodeFrame(decodedPhoto, shape, framing);
        const QImage framed = decoded(bytes);
        const QColor actual = framed.pixelColor(probe);
        QVERIFY2(near(actual, colour, 4), qPrintable(actual.name(QColor::HexArgb)));
        if (shape.logo) {
            QCOMPARE(formatOf(bytes), QByteArray("png"));
            QVERIFY(QImage::fromData(bytes).hasAlphaChannel());
        }
    }

    // A logo fitted whole: the photo in the middle of a clear 512 square,
    // placed by whole pixels.
    void logoFittedWhole()
    {
        const DecodedPhoto decodedPhoto = decodePhoto(encoded(bands(QSize(300, 150), {Qt::blue}, Qt::Horizontal), "png"),
                                                      kLogo);
        // 300x150 grows by 512/300 to 512x256, top edge at (512-256)/2 = 128.
        const QImage framed = decoded(encodeFrame(decodedPhoto, kLogo, framing(1, 0.5, 0.5, true)));
        QCOMPARE(framed.size(), QSize(512, 512));
        QCOMPARE(framed.pixelColor(256, 127).alpha(), 0);
        QCOMPARE(framed.pixelColor(256, 128).alpha(), 255);
        QCOMPARE(framed.pixelColor(256, 383).alpha(), 255);
        QCOMPARE(framed.pixelColor(256, 384).alpha(), 0);
        QCOMPARE(framed.pixelColor(0, 256).alpha(), 255);
        QCOMPARE(framed.pixelColor(511, 256).alpha(), 255);
    }

    // The stored orientation turns the pixels upright, and the picture that
    // leaves carries no orientation (or any other metadata) of its own.
    void orientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("upright");
        QTest::addColumn<QColor>("topLeft");
        QTest::addColumn<QColor>("bottomRight");

        // Stored: 80x40, left half red, right half blue.
        QTest::newRow("as stored (1)") << 1 << QSize(80, 40) << QColor(Qt::red) << QColor(Qt::blue);
        QTest::newRow("upside down (3)") << 3 << QSize(80, 40) << QColor(Qt::blue) << QColor(Qt::red);
        // Turned a quarter clockwise: the stored left edge is the top.
        QTest::newRow("turned right (6)") << 6 << QSize(40, 80) << QColor(Qt::red) << QColor(Qt::blue);
        QTest::newRow("turned left (8)") << 8 << QSize(40, 80) << QColor(Qt::blue) << QColor(Qt::red);
    }

    void orientation()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, upright);
        QFETCH(QColor, topLeft);
        QFETCH(QColor, bottomRight);
        const QByteArray jpeg = withOrientation(
            encoded(bands(QSize(80, 40), {Qt::red, Qt::blue}, Qt::Horizontal), "jpeg"), quint16(orientation));

        const DecodedPhoto decodedPhoto = decodePhoto(jpeg, kLogo);
        QVERIFY2(decodedPhoto.error.isEmpty(), qPrintable(decodedPhoto.error));
        QCOMPARE(decodedPhoto.fullSize, upright);
        QCOMPARE(decodedPhoto.image.size(), upright);
        QVERIFY(near(decodedPhoto.image.pixelColor(2, 2), topLeft, 40));
        QVERIFY(near(decodedPhoto.image.pixelColor(upright.width() - 3, upright.height() - 3), bottomRight, 40));

        // Left as a square photo (JPEG): upright pixels, nothing to turn them again.
        const QByteArray framed = encodeFrame(decodedPhoto, kSquare, framing(1, 0, 0));
        QVERIFY(!framed.contains(QByteArray("Exif\0\0", 6)));
        QBuffer buffer;
        buffer.setData(framed);
        buffer.open(QIODevice::ReadOnly);
        QImageReader again(&buffer);
        QCOMPARE(again.transformation(), QImageIOHandler::TransformationNone);
        const QImage image = decoded(framed);
        QVERIFY(near(image.pixelColor(2, 2), topLeft, 40));
    }

    // Photos refused on their header alone, and ones that pass it but do not
    // decode. The headers claim their sizes; no such pixels exist anywhere,
    // so a decoder that got past the check would fail with the other message.
    void refusedPhotos_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");

        QTest::newRow("20 000 000 pixels pass the check") << pngClaiming(4000, 5000) << kUndecodable;
        QTest::newRow("one column more is refused") << pngClaiming(4001, 5000) << kUnsupported;
        QTest::newRow("12000 x 12000 is refused") << pngClaiming(12000, 12000) << kUnsupported;
        QTest::newRow("not a picture") << QByteArray("%PDF-1.4 just text") << kUnsupported;
        QTest::newRow("nothing at all") << QByteArray() << kUnsupported;
        QTest::newRow("a picture of another format")
            << encoded(bands(QSize(20, 20), {Qt::red}, Qt::Horizontal), "bmp") << kUnsupported;
    }

    void refusedPhotos()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const DecodedPhoto decodedPhoto = decodePhoto(bytes, kSquare);
        QCOMPARE(decodedPhoto.error, message);
        QVERIFY(decodedPhoto.image.isNull());

        // The dialog shows it and stays open, with nothing to use.
        CropPhoto dialog(bytes, kSquare);
        QVERIFY(settled(dialog));
        QCOMPARE(dialog.error(), message);
        QVERIFY(!dialog.decoded());
        dialog.accept();
        QVERIFY(!dialog.isFinished());
        dialog.cancel();
        QVERIFY(dialog.isFinished());
        QVERIFY(!dialog.result());
    }

    // A photo with more detail than any frame can use is read scaled down;
    // frames are still placed by its full size.
    void largePhotoReadScaled_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Upright: 2400 x 2100, red above blue. Logos use at most 4 x 512 =
        // 2048 pixels across their widest frame.
        const QImage upright = bands(QSize(2400, 2100), {Qt::red, Qt::blue}, Qt::Vertical);
        QTest::newRow("png") << encoded(upright, "png");
        // Stored a quarter turn back, to be turned right when read: the size
        // asked of the reader is the stored one.
        QTest::newRow("jpeg turned right")
            << withOrientation(encoded(upright.transformed(QTransform().rotate(-90)), "jpeg"), 6);
    }

    void largePhotoReadScaled()
    {
        QFETCH(QByteArray, bytes);
        const QSize full(2400, 2100);
        const DecodedPhoto decodedPhoto = decodePhoto(bytes, kLogo);
        QVERIFY2(decodedPhoto.error.isEmpty(), qPrintable(decodedPhoto.error));
        QCOMPARE(decodedPhoto.fullSize, full);
        QVERIFY(decodedPhoto.image.height() >= 2048);
        QVERIFY(decodedPhoto.image.height() < full.height());
        // Read in proportion: neither squeezed nor turned the wrong way.
        QVERIFY(std::abs(decodedPhoto.image.width() * 2100.0 / 2400.0 - decodedPhoto.image.height()) < 2);

        // Fitted whole by the full size: 512 x 448 at (0, 32), as from the full photo.
        const QImage fitted = decoded(encodeFrame(decodedPhoto, kLogo, framing(1, 0.5, 0.5, true)));
        QCOMPARE(fitted.pixelColor(256, 31).alpha(), 0);
        QCOMPARE(fitted.pixelColor(256, 32).alpha(), 255);
        QCOMPARE(fitted.pixelColor(256, 479).alpha(), 255);
        QCOMPARE(fitted.pixelColor(256, 480).alpha(), 0);

        // The bottom-right frame at scale 4 is all blue and still full size.
        const QImage corner = decoded(encodeFrame(decodedPhoto, kLogo, framing(4, 1, 1)));
        QCOMPARE(corner.size(), QSize(512, 512));
        QVERIFY(near(corner.pixelColor(0, 0), Qt::blue, 4));
        QVERIFY(near(corner.pixelColor(511, 511), Qt::blue, 4));
        // The top frame at scale 1 meets the boundary where the full photo has it.
        const QImage top = decoded(encodeFrame(decodedPhoto, kLogo, framing(1, 0.5, 0)));
        QCOMPARE(top.size(), QSize(512, 512));
        QVERIFY(near(top.pixelColor(256, 250), Qt::red, 4));   // full row 1025
        QVERIFY(near(top.pixelColor(256, 262), Qt::blue, 4));  // full row 1074
    }

    // The dialog's state: the fit switch starts as the logo flag, sliders
    // move the frame and the preview follows only when they settle, and the
    // answer is the framed photo, or none when cancelled.
    void dialogState_data()
    {
        QTest::addColumn<PhotoShape>("shape");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("preview");
        QTest::addColumn<QSize>("answer");

        QTest::newRow("square") << kSquare << QStringLiteral("Квадратное фото") << QSize(320, 320) << QSize(1080, 1080);
        // 240 x 3000/1688 = 426.5...
        QTest::newRow("cover") << kCover << QStringLiteral("Обложка видео") << QSize(240, 427) << QSize(608, 1080);
        QTest::newRow("logo") << kLogo << QStringLiteral("Кадр логотипа") << QSize(320, 320) << QSize(512, 512);
    }

    void dialogState()
    {
        QFETCH(PhotoShape, shape);
        QFETCH(QString, title);
        QFETCH(QSize, preview);
        QFETCH(QSize, answer);
        CropPhoto dialog(encoded(scene(QSize(2000, 3000)), "jpeg"), shape);
        QCOMPARE(dialog.title(), title);
        QCOMPARE(dialog.fitWhole(), shape.logo);
        QVERIFY(settled(dialog));
        QVERIFY2(dialog.error().isEmpty(), qPrintable(dialog.error()));
        QVERIFY(dialog.decoded());
        QVERIFY(dialog.preview().toString().startsWith("data:image/jpeg;base64,"));

        // The preview shows the crop, whatever the shape's default.
        dialog.setFitWhole(false);
        QCOMPARE(QImage::fromData(dialog.previewBytes()).size(), preview);

        QSignalSpy previews(&dialog, &CropPhoto::previewChanged);
        const QByteArray before = dialog.previewBytes();
        dialog.setScale(2.5);
        dialog.setVertical(0.1);
        QCOMPARE(dialog.scale(), 2.5);
        QCOMPARE(previews.count(), 0);
        QCOMPARE(dialog.previewBytes(), before);
        dialog.settle();
        QCOMPARE(previews.count(), 1);
        QVERIFY(dialog.previewBytes() != before);
        dialog.settle(); // nothing moved since
        QCOMPARE(previews.count(), 1);

        // The switch rebuilds at once; the fitted preview is the canvas's shape.
        dialog.setFitWhole(true);
        QCOMPARE(previews.count(), 2);
        const QSize fitted = QImage::fromData(dialog.previewBytes()).size();
        QCOMPARE(fitted.width(), preview.width());
        QCOMPARE(fitted.height(), shape.cover ? 426 : 320); // 240 x 1080/608 = 426.3

        QSignalSpy finished(&dialog, &CropPhoto::finished);
        dialog.accept();
        QCOMPARE(finished.count(), 1);
        QVERIFY(dialog.result());
        QCOMPARE(QImage::fromData(*dialog.result()).size(), answer);
        // Once answered, nothing changes it.
        dialog.cancel();
        QCOMPARE(finished.count(), 1);
        QVERIFY(dialog.result());
    }

    void cancelledDialogAnswersNone()
    {
        CropPhoto dialog(encoded(scene(QSize(400, 400)), "png"), kSquare);
        QVERIFY(settled(dialog));
        dialog.cancel();
        QVERIFY(dialog.isFinished());
        QVERIFY(!dialog.result());
    }

    // The views at the window's size, for a person to look at.
    void screenshots_data()
    {
        QTest::addColumn<PhotoShape>("shape");
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");

        QTest::newRow("square") << kSquare << QSize(1600, 1200) << QStringLiteral("crop-photo-square")
                                << QStringLiteral("Квадратное фото");
        QTest::newRow("cover") << kCover << QSize(1920, 1080) << QStringLiteral("crop-photo-cover")
                               << QStringLiteral("Обложка видео");
        QTest::newRow("logo") << kLogo << QSize(1200, 800) << QStringLiteral("crop-photo-logo")
                              << QStringLiteral("Кадр логотипа");
    }

    void screenshots()
    {
        QFETCH(PhotoShape, shape);
        QFETCH(QSize, photo);
        QFETCH(QString, name);
        QFETCH(QString, title);
        auto dialog = std::make_unique<CropPhoto>(encoded(scene(photo), "jpeg"), shape);
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&CropPhoto::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue<QObject *>(dialog.get())}}),
                 qPrintable(harness.errors()));
        QTRY_VERIFY(harness.showsText(title));
        QVERIFY(settled(*dialog));
        QVERIFY(harness.showsText("Выберите кадр. Проверьте, что товар и надписи помещаются."));
        QVERIFY(harness.showsText("Вписать целиком без обрезки"));
        QVERIFY(harness.showsText("Использовать кадр"));
        // The preview is a picture the view can show, not a broken address.
        QQuickItem *preview = findItem(harness.window().contentItem(), QStringLiteral("cropPreview"));
        QVERIFY(preview);
        QTRY_COMPARE(preview->property("status").toInt(), 1 /* Image.Ready */);
        QVERIFY(preview->property("paintedHeight").toReal() > 200);
        QVERIFY(ViewHarness::save(harness.grab(), name));

        if (!shape.logo) {
            dialog->setScale(2);
            dialog->setHorizontal(0.2);
            dialog->settle();
            QVERIFY(ViewHarness::save(harness.grab(), name + QStringLiteral("-zoomed")));
        }
        dialog->setFitWhole(!dialog->fitWhole());
        QTest::qWait(300); // the switch's knob finishes its slide
        QVERIFY(ViewHarness::save(harness.grab(), name + QStringLiteral("-switched")));
    }

    // The view's sliders: a drag moves the frame at every step and the
    // preview follows once on release; keys move it a step and settle.
    void slidersInTheView()
    {
        auto dialog = std::make_unique<CropPhoto>(encoded(scene(QSize(1600, 1200)), "jpeg"), kSquare);
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&CropPhoto::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue<QObject *>(dialog.get())}}),
                 qPrintable(harness.errors()));
        QVERIFY(settled(*dialog));
        QQuickItem *scale = findItem(harness.window().contentItem(), QStringLiteral("scaleSlider"));
        QVERIFY(scale);
        QQuickItem *track = findItem(scale, QStringLiteral("track"));
        QVERIFY(track);
        QTRY_VERIFY(track->isEnabled());
        QSignalSpy previews(dialog.get(), &CropPhoto::previewChanged);

        const QPointF start = track->mapToScene(QPointF(10, track->height() / 2));
        const QPointF end = track->mapToScene(QPointF(track->width() * 0.7, track->height() / 2));
        QTest::mousePress(&harness.window(), Qt::LeftButton, {}, start.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(&harness.window(), (start + (end - start) * step / 10.0).toPoint());
        QVERIFY(dialog->scale() > 2.5);
        QCOMPARE(previews.count(), 0);
        QTest::mouseRelease(&harness.window(), Qt::LeftButton, {}, end.toPoint());
        QTRY_COMPARE(previews.count(), 1);

        const double before = dialog->scale();
        track->forceActiveFocus();
        QTest::keyClick(&harness.window(), Qt::Key_Left);
        QVERIFY(dialog->scale() < before);
        QTRY_COMPARE(previews.count(), 2);

        // Fitting whole leaves nothing for the sliders to move.
        dialog->setFitWhole(true);
        QTRY_VERIFY(!track->isEnabled());
    }

    // A click beside the dialog does not close it; Escape is "Отмена".
    void closesOnlyOnPurpose()
    {
        auto dialog = std::make_unique<CropPhoto>(encoded(scene(QSize(600, 600)), "png"), kSquare);
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&CropPhoto::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue<QObject *>(dialog.get())}}),
                 qPrintable(harness.errors()));
        QVERIFY(settled(*dialog));
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, QPoint(30, 30));
        QTest::qWait(50);
        QVERIFY(!dialog->isFinished());
        QTest::keyClick(&harness.window(), Qt::Key_Escape);
        QTRY_VERIFY(dialog->isFinished());
        QVERIFY(!dialog->result());
    }

    void screenshotOfRefusal()
    {
        auto dialog = std::make_unique<CropPhoto>(pngClaiming(12000, 12000), kSquare);
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&CropPhoto::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue<QObject *>(dialog.get())}}),
                 qPrintable(harness.errors()));
        QTRY_VERIFY(harness.showsText(kUnsupported));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("crop-photo-refused")));
    }
};

QTEST_MAIN(CropPhotoTest)
#include "tst_crop_photo.moc"
