/*
 * Holds one screen's posts in a record model keyed by `id`. Cards look posts up by id, write
 * confirmed records back with updatePost, and pass removals to the owner's notification.
 */
#include "post_list.h"

namespace kovra {

QStringList postRoles()
{
    return {QStringLiteral("id"), QStringLiteral("object_id")};
}

PostList::PostList(OrderApi *api, FeedContext context, QObject *parent)
    : RecordListModel(postRoles(), QStringLiteral("id"), parent), m_api(api), m_context(std::move(context))
{
}

void PostList::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

std::optional<QVariantMap> PostList::post(const QString &id) const
{
    for (const QVariantMap &record : records()) {
        if (record.value(QStringLiteral("id")).toString() == id)
            return record;
    }
    return std::nullopt;
}

void PostList::updatePost(const QVariantMap &post)
{
    const QString id = post.value(QStringLiteral("id")).toString();
    // Edits a copy and replaces the whole list. An unknown id changes nothing and emits nothing.
    QList<QVariantMap> list = records();
    bool found = false;
    for (QVariantMap &record : list) {
        if (record.value(QStringLiteral("id")).toString() == id) {
            record = post;
            found = true;
            break;
        }
    }
    if (!found)
        return;
    replace(list);
    Q_EMIT postUpdated(id);
}

QCoro::Task<void> PostList::notifyChanged(QString postId)
{
    // With no notification installed, this returns at once.
    if (m_changed)
        co_await m_changed(std::move(postId));
}

}
