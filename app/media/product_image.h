#pragma once

#include "media/picture_item.h"

#include "core/order_api.h"

#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kovra {

class PhotoRead;

// The loading behind `ProductImage`: a product's main photo read through the
// client's authorised media read (never as a public address), shared with
// every other picture of the same photo through the client's PhotoCache. It
// reads again only when the product's `photo_url` changes, and keeps showing
// the previous frame until the new one is decoded. The view adds the icons.
class ProductImageItem : public PictureItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovra::OrderApi *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QVariantMap product READ product WRITE setProduct NOTIFY productChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY productChanged)

public:
    enum Status { NoPhoto, Loading, Failed, Ready };
    Q_ENUM(Status)

    explicit ProductImageItem(QQuickItem *parent = nullptr);
    ~ProductImageItem() override;

    OrderApi *api() const { return m_api; }
    void setApi(OrderApi *api);
    QVariantMap product() const { return m_product; }
    void setProduct(const QVariantMap &product);
    Status status() const { return m_status; }
    QString accessibleName() const;
    QString photoUrl() const { return m_url; }

Q_SIGNALS:
    void apiChanged();
    void productChanged();
    void statusChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void setStatus(Status status);
    void release();

    QPointer<OrderApi> m_api;
    QVariantMap m_product;
    QString m_url;
    QString m_loadedUrl; // the address the last load was for
    bool m_loadedOnce = false;
    Status m_status = NoPhoto;
    QPointer<PhotoRead> m_read;
    QMetaObject::Connection m_readDone;
};

}
