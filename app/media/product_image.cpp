/*
 * Shows the picture at a product's photo_url through the shared PhotoCache of the given client.
 * Setting api or product reloads only once the QML component is complete, so all initial bindings
 * are in place first. load serves a cached picture at once, or subscribes to the cache's single
 * read for that address. The status then moves through Loading to Ready or Failed.
 */
#include "media/product_image.h"

#include "media/photo_cache.h"

#include "core/order_api.h"

namespace kovra {

namespace {

QString photoUrlOf(const QVariantMap &product)
{
    const QVariant value = product.value(QStringLiteral("photo_url"));
    // A missing or non-string photo_url yields an empty address, which load treats as no photo.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}

ProductImageItem::ProductImageItem(QQuickItem *parent) : PictureItem(parent) {}

ProductImageItem::~ProductImageItem()
{
    release();
}

void ProductImageItem::setApi(OrderApi *api)
{
    if (api == m_api)
        return;
    m_api = api;
    Q_EMIT apiChanged();
    // Another client reads with another session: what this one showed is void.
    m_loadedOnce = false;
    if (isComponentComplete())
        load();
}

void ProductImageItem::setProduct(const QVariantMap &product)
{
    if (product == m_product)
        return;
    m_product = product;
    m_url = photoUrlOf(product);
    Q_EMIT productChanged();
    if (isComponentComplete())
        load();
}

QString ProductImageItem::accessibleName() const
{
    return QStringLiteral("Фото: ") + m_product.value(QStringLiteral("name")).toString();
}

void ProductImageItem::componentComplete()
{
    PictureItem::componentComplete();
    load();
}

void ProductImageItem::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void ProductImageItem::release()
{
    // Only this item's subscription ends. The read itself goes on in the cache for other pictures
    // waiting on it, and its late finish can no longer replace a newer photo here.
    QObject::disconnect(m_readDone);
    m_read = nullptr;
}

void ProductImageItem::load()
{
    // Other changes of the record (stock, price, name) leave the picture be.
    if (m_loadedOnce && m_url == m_loadedUrl)
        return;
    if (m_url.isEmpty()) {
        release();
        m_loadedOnce = true;
        m_loadedUrl.clear();
        setImage(QImage());
        setStatus(NoPhoto);
        return;
    }
    PhotoCache *cache = PhotoCache::of(m_api);
    // Without a client the load is not marked as done, so a later setApi runs it again.
    if (!cache)
        return; // read once the client is given
    release();
    m_loadedOnce = true;
    m_loadedUrl = m_url;
    if (const std::optional<QImage> held = cache->cached(m_url)) {
        setImage(*held);
        setStatus(Ready);
        return;
    }
    // The previous frame stays until the new one is decoded.
    setStatus(Loading);
    m_read = cache->read(m_url);
    m_readDone = connect(m_read, &PhotoRead::finished, this, [this](const QImage &image) {
        release();
        if (image.isNull()) {
            setImage(QImage());
            setStatus(Failed);
        } else {
            setImage(image);
            setStatus(Ready);
        }
    });
}

}
