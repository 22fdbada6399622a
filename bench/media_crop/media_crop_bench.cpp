#include "media/crop_photo.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>

// What framing a photo costs. The decode runs off the UI thread; the preview
// (on every slider release) and the final encode run on it, so they should
// stay well inside a frame or two. For each photo: the decoded size (large
// photos are read scaled down), the time to decode, to rebuild the preview
// cropped and fitted whole, to encode the final bytes, and the process's peak
// memory after the step. The first row also pays for loading the codecs.

namespace {

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QByteArray photo(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(230, 200, 150));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(size.width() / 3, size.height() / 3, size.width() / 3, size.height() / 3), Qt::red);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// The preview leaves the dialog as a small JPEG, as the dialog shows it.
QByteArray previewJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image.convertToFormat(QImage::Format_RGB32));
    return bytes;
}

double millis(QElapsedTimer &timer)
{
    const double elapsed = timer.nsecsElapsed() / 1e6;
    timer.restart();
    return elapsed;
}

}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    struct Case
    {
        const char *name;
        QSize size;
        const char *format;
        kovra::PhotoShape shape;
    };
    const Case cases[] = {
        {"square, 12 MP jpeg", {4000, 3000}, "jpeg", {}},
        {"square, 19.4 MP jpeg", {4400, 4400}, "jpeg", {}},
        {"cover, 20 MP jpeg", {4000, 5000}, "jpeg", {true, false}},
        {"logo, 19.4 MP jpeg", {4400, 4400}, "jpeg", {false, true}},
        {"logo, 19.4 MP png", {4400, 4400}, "png", {false, true}},
    };
    std::printf("%-22s %11s %11s %11s %9s %11s %11s %9s %10s\n", "photo", "full", "decoded", "for preview",
                "decode ms", "preview ms", "fitted ms", "final ms", "peak MiB");
    for (const Case &item : cases) {
        const QByteArray bytes = photo(item.size, item.format);
        QElapsedTimer timer;
        timer.start();
        const kovra::DecodedPhoto decoded = kovra::decodePhoto(bytes, item.shape);
        const double decode = millis(timer);
        if (!decoded.error.isEmpty()) {
            std::printf("%-22s refused: %s\n", item.name, qPrintable(decoded.error));
            continue;
        }
        kovra::PhotoFraming framing{2.0, 0.3, 0.6, false};
        // The preview draws from the small copy, as the dialog does.
        const kovra::DecodedPhoto small{decoded.previewImage, decoded.fullSize, QString(), decoded.previewImage};
        const QSize previewSize(item.shape.cover ? 240 : 320, item.shape.cover ? 427 : 320);
        const QByteArray preview = previewJpeg(kovra::renderFrame(small, item.shape, framing, previewSize));
        const double cropped = millis(timer);
        framing.fitWhole = true;
        const QByteArray fitted = previewJpeg(kovra::renderFrame(small, item.shape, framing, previewSize));
        const double whole = millis(timer);
        framing.fitWhole = false;
        const QByteArray final = kovra::encodeFrame(decoded, item.shape, framing);
        const double encode = millis(timer);
        std::printf("%-22s %5dx%-5d %5dx%-5d %5dx%-5d %9.1f %11.1f %11.1f %9.1f %10.1f\n", item.name,
                    decoded.fullSize.width(), decoded.fullSize.height(), decoded.image.width(), decoded.image.height(),
                    decoded.previewImage.width(), decoded.previewImage.height(), decode, cropped, whole, encode,
                    peakKiB() / 1024.0);
        if (preview.isEmpty() || fitted.isEmpty() || final.isEmpty())
            return 1;
    }
    return 0;
}
