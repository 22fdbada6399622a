#include "media/photo_cache.h"

#include "core/order_api.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace kovra {

namespace {

// Pixels read from one photo at most; the service prepares product photos far
// smaller, so anything beyond this is not a photo of ours.
constexpr qint64 kMostPixels = 40'000'000;

QCoro::Task<void> readAndDecode(QPointer<OrderApi> api, QPointer<PhotoCache> cache, QPointer<PhotoRead> read,
                                QString path, std::function<void(PhotoRead *, QImage)> done)
{
    QImage image;
    try {
        const QByteArray bytes = co_await api->readMedia(path);
        // Decoding a large JPEG takes long enough to stutter a scrolling grid.
        image = co_await QtConcurrent::run(&PhotoCache::decode, bytes);
    } catch (...) {
        // Any failure is shown the same way: the picture is unavailable.
        image = QImage();
    }
    if (cache && read)
        done(read, std::move(image));
}

}

PhotoCache::PhotoCache(OrderApi *api, qsizetype bound, QObject *parent) : QObject(parent), m_api(api)
{
    m_images.setMaxCost(bound);
}

PhotoCache::~PhotoCache() = default;

PhotoCache *PhotoCache::of(OrderApi *api)
{
    if (!api)
        return nullptr;
    if (auto *existing = api->findChild<PhotoCache *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new PhotoCache(api, kDefaultBound, api);
}

std::optional<QImage> PhotoCache::cached(const QString &path)
{
    if (const QImage *image = m_images.object(path))
        return *image;
    return std::nullopt;
}

PhotoRead *PhotoCache::read(const QString &path)
{
    if (PhotoRead *running = m_pending.value(path))
        return running;
    auto *read = new PhotoRead(path, this);
    m_pending.insert(path, read);
    fetch(read);
    return read;
}

void PhotoCache::fetch(PhotoRead *read)
{
    if (!m_api) {
        // Finished on the next turn, after the caller has connected.
        QMetaObject::invokeMethod(
            this,
            [this, read] {
                m_pending.remove(read->path());
                Q_EMIT read->finished(QImage());
                read->deleteLater();
            },
            Qt::QueuedConnection);
        return;
    }
    readAndDecode(m_api, this, read, read->path(), [this](PhotoRead *finished, QImage image) {
        m_pending.remove(finished->path());
        if (!image.isNull()) {
            // Larger than the whole bound: shown, but not kept.
            const qsizetype cost = image.sizeInBytes();
            if (cost <= m_images.maxCost())
                m_images.insert(finished->path(), new QImage(image), cost);
        }
        Q_EMIT finished->finished(image);
        finished->deleteLater();
    });
}

QImage PhotoCache::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMostPixels)
        return {};
    if (size.width() > kLargestSide || size.height() > kLargestSide)
        reader.setScaledSize(size.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The format the scene graph uploads without another conversion.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}
