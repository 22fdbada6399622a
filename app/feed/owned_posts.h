#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "core/action_runner.h"
#include "core/record_list_model.h"
#include "feed/feed_context.h"

#include <chrono>
#include <functional>
#include <optional>

namespace kovra {

class Navigation;
class OrderApi;

// The composer's two ways in, as the lists of own posts call them; tests
// answer for the composer with functions of their own.
struct ComposerCalls
{
    std::function<QCoro::Task<std::optional<QVariantMap>>(FeedContext, OrderApi *, QVariantMap post, QObject *caller)>
        edit;
    std::function<QCoro::Task<std::optional<QVariantMap>>(FeedContext, OrderApi *, QVariantMap object,
                                                          QVariantList products, QObject *caller)>
        compose;

    // The composer of the application.
    static ComposerCalls standard();
};

// "Публикации · <name>": an object's own posts for its owner or manager,
// with the state of their files. New posts are written here, failed files
// are prepared again, posts are edited and removed. While a post is still
// being prepared the list reads itself again every eight seconds.
class OwnedPosts : public QObject, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by managePosts")
    Q_PROPERTY(QString title READ title CONSTANT)
    // One card per post: `postId`, `caption`, `statusLine`, `canRetry`.
    Q_PROPERTY(kovra::RecordListModel *cards READ cards CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY changed)

public:
    struct Options
    {
        // How often the list looks again while a post is being prepared.
        std::chrono::milliseconds pollPeriod{8000};
        ComposerCalls composer = ComposerCalls::standard();
    };

    OwnedPosts(FeedContext context, OrderApi *api, QVariantMap object, QVariantList products, Options options,
               QObject *parent = nullptr);

    // Pushes the page (the stack owns it) and starts it.
    static OwnedPosts *present(FeedContext context, OrderApi *api, QVariantMap object, QVariantList products,
                               Options options);

    // The first load and the polling timer.
    void start();

    QString title() const;
    const QVariantMap &object() const { return m_object; }
    const QVariantList &products() const { return m_products; }
    RecordListModel *cards() const { return m_cards; }
    const QList<QVariantMap> &posts() const { return m_posts; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool loaded() const { return m_loaded; }
    bool showsEmpty() const { return m_loaded && !m_loading && m_error.isEmpty() && m_posts.isEmpty(); }
    bool polling() const { return m_poll.isActive(); }

    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override;
    void setError(const QString &error) override;

    Q_INVOKABLE void newPost() { runNewPost(); }
    Q_INVOKABLE void edit(const QString &postId) { runEdit(postId); }
    Q_INVOKABLE void retry(const QString &postId) { runRetry(postId); }
    Q_INVOKABLE void remove(const QString &postId) { runRemove(postId); }
    Q_INVOKABLE void close();

    // The operations behind the actions, awaitable by tests. A load asked
    // for while one runs is done once more right after it, not beside it.
    QCoro::Task<void> load();
    QCoro::Task<bool> runNewPost();
    QCoro::Task<bool> runEdit(QString postId);
    QCoro::Task<bool> runRetry(QString postId);
    QCoro::Task<bool> runRemove(QString postId);
    // A tick of the timer: a load, only while a post is being prepared and
    // none runs.
    void poll();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);
    void show(QList<QVariantMap> posts);
    std::optional<QVariantMap> post(const QString &id) const;

    FeedContext m_context;
    OrderApi *m_api;
    Navigation *m_navigation;
    QVariantMap m_object;
    QVariantList m_products;
    Options m_options;
    QTimer m_poll;

    QList<QVariantMap> m_posts;
    RecordListModel *m_cards;
    bool m_started = false;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_loadAgain = false;
    bool m_busy = false;
    QString m_error;
    // Whether the error shown is a failed load's, which the next good load
    // takes away; an action's failure stays until the next action.
    bool m_errorOfLoad = false;
};

// Pushes the list of an object's own posts (`object` with `id` and `name`)
// for its owner or manager; `products` are the object's products for the
// composer.
void managePosts(FeedContext context, OrderApi *api, QVariantMap object, QVariantList products);

// Pushes the personal cabinet: the posts of every object the account belongs to.
void openPersonalCabinet(FeedContext context, OrderApi *api);

}
