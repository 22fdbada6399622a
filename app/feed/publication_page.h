#pragma once

#include "feed_context.h"
#include "post_list.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kovra {

class Navigation;
class OrderApi;

// "Публикация": one post on a page of its own, opened from a repost's
// details or from the personal cabinet. Its card acts like any other; the
// page's list holds only that post and removes nothing.
class PublicationPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened with openPublication")
    Q_PROPERTY(kovra::PostList *posts READ posts CONSTANT)
    Q_PROPERTY(QString postId READ postId CONSTANT)

public:
    PublicationPage(OrderApi *api, FeedContext context, const QVariantMap &post, QObject *parent = nullptr);

    PostList *posts() const { return m_posts; }
    QString postId() const { return m_postId; }

    Q_INVOKABLE void close();

private:
    void updateActive();

    Navigation *m_navigation;
    PostList *m_posts;
    QString m_postId;
};

// Reads the public copy of a post and pushes its page. Raises the service's
// failure (OrderApiException) for the caller's action wrapper to show. When
// `caller` is given and is gone by the time the answer comes, nothing opens.
QCoro::Task<void> openPublication(FeedContext context, OrderApi *api, QString postId,
                                  QPointer<QObject> caller = nullptr);

}
