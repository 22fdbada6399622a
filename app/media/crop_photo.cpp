#include "crop_photo.h"

#include "core/coroutine_lifetime.h"
#include "core/navigation.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kovra {

namespace {

const QString kUnsupported = QStringLiteral("Поддерживаются фото JPEG, PNG, WebP до 20 мегапикселей.");
const QString kUndecodable = QStringLiteral("Не удалось прочитать фото. Выберите JPEG, PNG или WebP.");
const QString kUnreadable = QStringLiteral("Не удалось прочитать фото.");

constexpr qint64 kMaxPixels = 20'000'000;
constexpr double kMaxScale = 4.0;
const QColor kCanvasColour(244, 247, 245);

// The integer closest to x, halves away from zero.
int nearest(double x)
{
    return int(std::lround(x));
}

double aspect(PhotoShape shape)
{
    return shape.cover ? 9.0 / 16.0 : 1.0;
}

// The largest height (and, but for covers, width) a picture leaves with.
int largestSide(PhotoShape shape)
{
    return shape.logo ? 512 : 1080;
}

// The fit-whole canvas, which is also the largest size a frame leaves with.
QSize canvasSize(PhotoShape shape)
{
    const int height = largestSide(shape);
    return QSize(shape.cover ? nearest(height * 9.0 / 16.0) : height, height);
}

int previewWidth(PhotoShape shape)
{
    return shape.cover ? 240 : 320;
}

// How far a photo may be brought down for pictures `width` wide: the most a
// frame can take from it is a quarter of its widest frame (scale 4), so
// detail beyond four times that width is never seen.
double reductionFor(QSize full, PhotoShape shape, int width)
{
    const double widest = std::min(double(full.width()), full.height() * aspect(shape));
    const double needed = kMaxScale * width;
    return widest > needed ? needed / widest : 1.0;
}

QSize reduced(QSize size, double factor)
{
    return QSize(std::max(1, int(std::ceil(size.width() * factor))), std::max(1, int(std::ceil(size.height() * factor))));
}

DecodedPhoto failed(const QString &error)
{
    return DecodedPhoto{QImage(), QSize(), error, QImage()};
}

DecodedPhoto decodeChecked(const QByteArray &bytes, PhotoShape shape)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);

    // The header alone decides whether the photo is one we take: a huge
    // picture is refused before a single pixel is decoded.
    static const QList<QByteArray> accepted = {"jpeg", "png", "webp"};
    if (!accepted.contains(reader.format()))
        return failed(kUnsupported);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return failed(kUndecodable);
    if (qint64(stored.width()) * stored.height() > kMaxPixels)
        return failed(kUnsupported);

    // The stored orientation turns the picture after reading; sizes asked of
    // the reader are in stored (unturned) terms.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize full = turned ? stored.transposed() : stored;
    const double factor = reductionFor(full, shape, canvasSize(shape).width());
    if (factor < 1.0)
        reader.setScaledSize(reduced(stored, factor));

    QImage image = reader.read();
    if (image.isNull())
        return failed(kUndecodable);
    // The pixels leave without their colour profile: bring them to sRGB now
    // so that the colours stay as the photo meant them.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    if (image.isNull())
        return failed(kUnreadable);
    const double previewFactor = reductionFor(full, shape, previewWidth(shape));
    const QSize previewSize = reduced(full, previewFactor);
    QImage previewImage = previewFactor < 1.0 && previewSize.width() < image.width()
        ? image.scaled(previewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        : image;
    return DecodedPhoto{image, full, QString(), previewImage};
}

// A picture that leaves as JPEG has no transparency: what was see-through is
// shown on white, as a viewer would show it, rather than the black that
// dropping the alpha channel would leave.
QImage flattened(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque;
}

// The whole photo on the shape's canvas. Placement follows `logical` (the
// photo's full size) so that a photo read scaled down lands exactly where the
// full one would.
QImage fitCanvas(const QImage &image, QSize logical, PhotoShape shape)
{
    const QSize size = canvasSize(shape);
    QImage canvas(size, shape.logo ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    canvas.fill(shape.logo ? QColor(Qt::transparent) : kCanvasColour);
    if (image.isNull() || logical.isEmpty())
        return canvas;
    const double factor = std::min(double(size.width()) / logical.width(), double(size.height()) / logical.height());
    const int width = std::max(1, nearest(logical.width() * factor));
    const int height = std::max(1, nearest(logical.height() * factor));
    const QPoint at((size.width() - width) / 2, (size.height() - height) / 2);
    const QImage photo = image.size() == QSize(width, height)
        ? image
        : image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    if (!shape.logo && photo.hasAlphaChannel())
        painter.fillRect(QRect(at, photo.size()), Qt::white);
    painter.drawImage(at, photo);
    painter.end();
    return canvas;
}

// The crop mapped onto the decoded pixels, which may be fewer than the full
// size; never empty and never outside the image.
QRect decodedRect(const QRect &crop, QSize full, QSize decoded)
{
    if (full == decoded)
        return crop;
    const double kx = double(decoded.width()) / full.width();
    const double ky = double(decoded.height()) / full.height();
    auto span = [](int start, int length, double factor, int limit) {
        int from = std::clamp(nearest(start * factor), 0, limit - 1);
        int to = std::clamp(nearest((start + length) * factor), from + 1, limit);
        return std::pair(from, to);
    };
    const auto [left, right] = span(crop.left(), crop.width(), kx, decoded.width());
    const auto [top, bottom] = span(crop.top(), crop.height(), ky, decoded.height());
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// A fresh image holding only the pixels: no text, resolution or profile of
// the original goes along into the file.
QImage pixelsOnly(const QImage &image, QImage::Format format)
{
    const QImage converted = image.convertToFormat(format);
    QImage clean(converted.size(), format);
    if (clean.isNull())
        return clean;
    const qsizetype line = std::min(converted.bytesPerLine(), clean.bytesPerLine());
    for (int y = 0; y < converted.height(); ++y)
        std::copy_n(converted.constScanLine(y), line, clean.scanLine(y));
    return clean;
}

QByteArray encode(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (image.isNull() || !writer.write(image))
        return {};
    return bytes;
}

}

DecodedPhoto decodePhoto(const QByteArray &bytes, PhotoShape shape)
{
    try {
        return decodeChecked(bytes, shape);
    } catch (...) {
        // Out of memory or anything else the codec throws.
        return failed(kUnreadable);
    }
}

QImage fitPhoto(const QImage &image, PhotoShape shape)
{
    return fitCanvas(image, image.size(), shape);
}

QRect cropRect(QSize fullSize, PhotoShape shape, const PhotoFraming &framing)
{
    if (fullSize.isEmpty())
        return {};
    const double a = aspect(shape);
    const double scale = std::clamp(framing.scale, 1.0, kMaxScale);
    const double horizontal = std::clamp(framing.horizontal, 0.0, 1.0);
    const double vertical = std::clamp(framing.vertical, 0.0, 1.0);
    const double imageWidth = fullSize.width();
    const double imageHeight = fullSize.height();
    const double cropWidth = std::min(imageWidth, imageHeight * a) / scale;
    const double cropHeight = cropWidth / a;
    // Each edge and length is rounded on its own, so a frame pushed to the
    // far edge can round one pixel past it; it is held inside instead.
    const int width = std::clamp(nearest(cropWidth), 1, fullSize.width());
    const int height = std::clamp(nearest(cropHeight), 1, fullSize.height());
    const int left = std::clamp(nearest((imageWidth - cropWidth) * horizontal), 0, fullSize.width() - width);
    const int top = std::clamp(nearest((imageHeight - cropHeight) * vertical), 0, fullSize.height() - height);
    return QRect(left, top, width, height);
}

QSize framedSize(QSize fullSize, PhotoShape shape, const PhotoFraming &framing)
{
    return framing.fitWhole ? canvasSize(shape) : cropRect(fullSize, shape, framing).size();
}

QSize finalSize(QSize framed, PhotoShape shape)
{
    const int largest = largestSide(shape);
    if (framed.width() > largest || framed.height() > largest)
        return canvasSize(shape);
    return framed;
}

QImage renderFrame(const DecodedPhoto &photo, PhotoShape shape, const PhotoFraming &framing, QSize size)
{
    if (photo.image.isNull() || size.isEmpty())
        return {};
    QImage framed;
    if (framing.fitWhole) {
        framed = fitCanvas(photo.image, photo.fullSize, shape);
    } else {
        const QRect crop = cropRect(photo.fullSize, shape, framing);
        framed = photo.image.copy(decodedRect(crop, photo.fullSize, photo.image.size()));
    }
    if (framed.size() != size)
        framed = framed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return shape.logo ? framed : flattened(framed);
}

QByteArray encodeFrame(const DecodedPhoto &photo, PhotoShape shape, const PhotoFraming &framing)
{
    const QSize size = finalSize(framedSize(photo.fullSize, shape, framing), shape);
    const QImage picture = renderFrame(photo, shape, framing, size);
    if (shape.logo)
        return encode(pixelsOnly(picture, QImage::Format_ARGB32), "png", -1);
    return encode(pixelsOnly(picture, QImage::Format_RGB888), "jpeg", 92);
}

CropPhoto::CropPhoto(QByteArray bytes, PhotoShape shape, QObject *parent) : QObject(parent), m_shape(shape)
{
    m_framing.fitWhole = shape.logo;
    connect(&m_decoding, &QFutureWatcher<DecodedPhoto>::finished, this, &CropPhoto::decodedReady);
    // Decoding a large photo takes a moment: the dialog shows its progress
    // meanwhile instead of freezing the window.
    m_decoding.setFuture(QtConcurrent::run([bytes = std::move(bytes), shape] { return decodePhoto(bytes, shape); }));
}

CropPhoto::~CropPhoto()
{
    // A decoding still running ends on its own; nobody takes its result.
    m_decoding.disconnect(this);
}

QString CropPhoto::title() const
{
    if (m_shape.logo)
        return QStringLiteral("Кадр логотипа");
    if (m_shape.cover)
        return QStringLiteral("Обложка видео");
    return QStringLiteral("Квадратное фото");
}

QUrl CropPhoto::preview() const
{
    if (m_previewBytes.isEmpty())
        return {};
    return QUrl(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(m_previewBytes.toBase64()));
}

void CropPhoto::decodedReady()
{
    if (m_decoding.future().resultCount() == 0) {
        setError(kUnreadable);
        return;
    }
    DecodedPhoto photo = m_decoding.result();
    if (!photo.error.isEmpty() || photo.image.isNull()) {
        setError(photo.error.isEmpty() ? kUnreadable : photo.error);
        return;
    }
    m_photo = std::move(photo);
    rebuildPreview();
    Q_EMIT stateChanged();
}

void CropPhoto::rebuildPreview()
{
    if (!decoded())
        return;
    const QSize framed = framedSize(m_photo.fullSize, m_shape, m_framing);
    const int width = previewWidth(m_shape);
    const QSize size(width, std::max(1, nearest(double(width) * framed.height() / std::max(1, framed.width()))));
    QByteArray bytes;
    try {
        const DecodedPhoto small{m_photo.previewImage, m_photo.fullSize, QString(), m_photo.previewImage};
        bytes = encode(flattened(renderFrame(small, m_shape, m_framing, size)), "jpeg", 90);
    } catch (...) {
        bytes.clear();
    }
    if (bytes.isEmpty()) {
        setError(kUnreadable);
        return;
    }
    m_previewBytes = std::move(bytes);
    m_previewFraming = m_framing;
    Q_EMIT previewChanged();
    Q_EMIT stateChanged();
}

void CropPhoto::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT stateChanged();
}

void CropPhoto::setFraming(const PhotoFraming &framing)
{
    if (framing == m_framing || m_finished)
        return;
    m_framing = framing;
    Q_EMIT framingChanged();
}

void CropPhoto::setScale(double scale)
{
    if (!std::isfinite(scale))
        return;
    PhotoFraming framing = m_framing;
    framing.scale = std::clamp(scale, 1.0, kMaxScale);
    setFraming(framing);
}

void CropPhoto::setHorizontal(double horizontal)
{
    if (!std::isfinite(horizontal))
        return;
    PhotoFraming framing = m_framing;
    framing.horizontal = std::clamp(horizontal, 0.0, 1.0);
    setFraming(framing);
}

void CropPhoto::setVertical(double vertical)
{
    if (!std::isfinite(vertical))
        return;
    PhotoFraming framing = m_framing;
    framing.vertical = std::clamp(vertical, 0.0, 1.0);
    setFraming(framing);
}

void CropPhoto::setFitWhole(bool fitWhole)
{
    if (fitWhole == m_framing.fitWhole || m_finished)
        return;
    PhotoFraming framing = m_framing;
    framing.fitWhole = fitWhole;
    setFraming(framing);
    rebuildPreview();
}

void CropPhoto::settle()
{
    if (decoded() && m_previewFraming != m_framing)
        rebuildPreview();
}

void CropPhoto::accept()
{
    if (m_finished || !decoded())
        return;
    QByteArray bytes;
    try {
        bytes = encodeFrame(m_photo, m_shape, m_framing);
    } catch (...) {
        bytes.clear();
    }
    if (bytes.isEmpty()) {
        setError(kUnreadable);
        return;
    }
    m_result = std::move(bytes);
    m_finished = true;
    Q_EMIT finished();
}

void CropPhoto::cancel()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished();
}

QCoro::Task<std::optional<QByteArray>> cropPhoto(Navigation *navigation, QObject *caller, QByteArray bytes,
                                                 PhotoShape shape)
{
    auto *dialog = new CropPhoto(std::move(bytes), shape);
    const QPointer<CropPhoto> guard(dialog);
    navigation->push(dialog, Navigation::Kind::Dialog);
    // Closed from outside (the window going away) or the asking screen gone:
    // nothing chosen.
    QObject::connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        if (state == dialog)
            dialog->cancel();
    });
    if (caller)
        QObject::connect(caller, &QObject::destroyed, dialog, &CropPhoto::cancel);
    auto finished = signalOrGone(dialog, &CropPhoto::finished);
    co_await finished;
    std::optional<QByteArray> framed;
    if (guard) {
        framed = dialog->result();
        navigation->close(dialog);
        // The decoded photo goes with the dialog.
        dialog->deleteLater();
    }
    co_return framed;
}

}
