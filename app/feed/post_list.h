#pragma once

#include "feed_context.h"

#include "core/record_list_model.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kovra {

class OrderApi;

// The posts of one list on screen (the feed, a public page, a single post)
// and what their cards share. The cards read their post from here and write
// the values the service confirmed back into the same record, so the list
// sees every change its cards make. A card marks its post hidden and then
// calls the list's change notification, which decides what leaves the list.
class PostList : public RecordListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that shows the posts")
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    using ChangeNotification = std::function<QCoro::Task<void>(QString postId)>;

    PostList(OrderApi *api, FeedContext context, QObject *parent = nullptr);

    OrderApi *api() const { return m_api; }
    const FeedContext &context() const { return m_context; }

    // True while the list is the one on screen; cards pause clips and view
    // reports while it is false.
    bool active() const { return m_active; }
    void setActive(bool active);

    std::optional<QVariantMap> post(const QString &id) const;
    // Writes a post record back in place (matched by `id`); other rows stay.
    void updatePost(const QVariantMap &post);

    void setChangeNotification(ChangeNotification notification) { m_changed = std::move(notification); }
    // Called by a card after it has marked its post `_hidden`/`_hideObject`.
    QCoro::Task<void> notifyChanged(QString postId);

Q_SIGNALS:
    void activeChanged();
    // A record was written back (by a card or by the list's owner).
    void postUpdated(const QString &id);

private:
    OrderApi *m_api;
    FeedContext m_context;
    bool m_active = false;
    ChangeNotification m_changed;
};

// The roles a post list offers its delegates.
QStringList postRoles();

}
