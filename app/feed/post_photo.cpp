/*
 * Shows a post picture through the shared photo cache. Completion, and any later change of api or
 * path, runs load(). load() either shows a cached image at once or starts a read and waits for it
 * to finish. release() cuts the pending read before each load and on destruction, so a result for
 * an old path is dropped.
 */
#include "post_photo.h"

#include "media/photo_cache.h"

#include "core/order_api.h"

namespace kovra {

PostPhotoItem::PostPhotoItem(QQuickItem *parent) : PictureItem(parent) {}

PostPhotoItem::~PostPhotoItem()
{
    release();
}

void PostPhotoItem::setApi(OrderApi *api)
{
    if (api == m_api)
        return;
    m_api = api;
    Q_EMIT apiChanged();
    if (isComponentComplete())
        load();
}

void PostPhotoItem::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    Q_EMIT pathChanged();
    if (isComponentComplete())
        load();
}

void PostPhotoItem::componentComplete()
{
    PictureItem::componentComplete();
    load();
}

void PostPhotoItem::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void PostPhotoItem::release()
{
    QObject::disconnect(m_readDone);
    m_read = nullptr;
}

void PostPhotoItem::load()
{
    release();
    if (m_path.isEmpty()) {
        setImage(QImage());
        setStatus(Empty);
        return;
    }
    PhotoCache *cache = PhotoCache::of(m_api);
    // Without a cache the status stays as it was, and setting api later runs load() again.
    if (!cache)
        return; // read once the client is given
    if (const std::optional<QImage> held = cache->cached(m_path)) {
        setImage(*held);
        setStatus(Ready);
        return;
    }
    setImage(QImage());
    setStatus(Loading);
    m_read = cache->read(m_path);
    // A null image from the read means it failed.
    m_readDone = connect(m_read, &PhotoRead::finished, this, [this](const QImage &image) {
        release();
        setImage(image);
        setStatus(image.isNull() ? Failed : Ready);
    });
}

}
