#pragma once

#include "media/picture_item.h"

#include "core/order_api.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kovra {

class OrderApi;
class PhotoRead;

// A picture of a post (a photo page, a clip's still picture, an object's
// logo) read from the service by its media path, decoded off the UI thread
// and kept in the client's bounded photo cache, which every card shares.
// `Ready` comes with the first frame; the card counts a photo page as
// loaded only then.
class PostPhotoItem : public PictureItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovra::OrderApi *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum Status { Empty, Loading, Failed, Ready };
    Q_ENUM(Status)

    explicit PostPhotoItem(QQuickItem *parent = nullptr);
    ~PostPhotoItem() override;

    OrderApi *api() const { return m_api; }
    void setApi(OrderApi *api);
    QString path() const { return m_path; }
    void setPath(const QString &path);
    Status status() const { return m_status; }

Q_SIGNALS:
    void apiChanged();
    void pathChanged();
    void statusChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void setStatus(Status status);
    void release();

    QPointer<OrderApi> m_api;
    QString m_path;
    Status m_status = Empty;
    QPointer<PhotoRead> m_read;
    QMetaObject::Connection m_readDone;
};

}
