#pragma once

#include "feed_context.h"
#include "post_list.h"

#include "core/order_api.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace kovra {

class AutoRefresh;
class Navigation;

// "Лента Kovra": the posts the service selects for the account, paged by its
// opaque cursor, or the account's saved posts; the interests that steer the
// selection; and a look for newer posts every few seconds while the feed is
// on screen. Newer posts join the top at once while the list is at its top,
// otherwise a button announces how many there are. The cards do everything
// else to each post.
class FeedPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the workspace")
    Q_PROPERTY(kovra::PostList *posts READ posts CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool saved READ saved NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(int newCount READ newCount NOTIFY changed)
    Q_PROPERTY(QString newPostsLabel READ newPostsLabel NOTIFY changed)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY changed)
    Q_PROPERTY(bool showsMore READ showsMore NOTIFY changed)

public:
    struct Options
    {
        std::chrono::milliseconds refreshPeriod{6000};
    };

    FeedPage(OrderApi *api, FeedContext context, Options options, QObject *parent = nullptr);
    ~FeedPage() override;

    // Registers with the automatic refresh and loads the first page.
    void start();

    PostList *posts() const { return m_posts; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool saved() const { return m_saved; }
    QString title() const;
    int newCount() const { return m_newCount; }
    QString newPostsLabel() const;
    bool showsEmpty() const { return !m_loading && m_posts->count() == 0; }
    bool showsMore() const { return m_cursor.has_value() && !m_loading; }
    const std::optional<QString> &cursor() const { return m_cursor; }
    const std::optional<QVariantMap> &preferences() const { return m_preferences; }
    qint64 firstPageMark() const { return m_firstPageMark; }
    AutoRefresh *autoRefresh() const { return m_autoRefresh.get(); }

    // True while the feed is the section on screen; the cards and the check
    // for newer posts follow it.
    bool active() const { return m_posts->active(); }
    void setActive(bool active);

    // The view's scroll offset: above 8 pixels newer posts are announced
    // instead of inserted.
    Q_INVOKABLE void setScrollOffset(qreal offset) { m_scrollOffset = offset; }
    qreal scrollOffset() const { return m_scrollOffset; }

    // "Показать ещё", the new-posts button, the settings menu ("interests",
    // "saved").
    Q_INVOKABLE void loadMore() { load(true); }
    Q_INVOKABLE void showNew() { load(false); }
    Q_INVOKABLE void settingsAction(const QString &value) { runSettings(value); }

    // The operations, awaitable by tests.
    QCoro::Task<void> load(bool more = false);
    QCoro::Task<void> interests();
    QCoro::Task<void> checkNew();
    QCoro::Task<void> runSettings(QString value);
    bool autoRefreshEnabled() const { return active() && !m_loading; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runLoad(bool more);
    void setError(const QString &error);
    // The cards' change notification: drops the posts a card has marked.
    void removeHidden(const QString &postId);
    // Copies of posts the cards do not show right now follow the social
    // state too, so that scrolling back never shows a stale post.
    void socialChanged();
    QString feedPath(const std::optional<QString> &cursor) const;

    OrderApi *m_api;
    PostList *m_posts;
    Navigation *m_navigation;
    Options m_options;
    std::unique_ptr<AutoRefresh> m_autoRefresh;
    bool m_started = false;

    bool m_loading = false;
    QString m_error;
    bool m_saved = false;
    std::optional<QString> m_cursor;
    std::optional<QVariantMap> m_preferences;
    qint64 m_firstPageMark = 0;
    int m_newCount = 0;
    qreal m_scrollOffset = 0;
    // Moves whenever what the list shows is replaced (a first page, the
    // other view): a check for newer posts that began before is dropped.
    quint64 m_listGeneration = 0;
};

}
