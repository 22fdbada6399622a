#pragma once

#include "feed_context.h"
#include "owned_posts.h"

#include "core/action_runner.h"
#include "core/record_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class AutoRefresh;
class Navigation;
class OrderApi;

// "Личный кабинет": the posts and reposts of every object the account
// belongs to, with their counters, filtered by object and sorted by date or
// by views, paged by the service's cursor. Posts are opened, edited and
// removed here, but edited and removed only where the account may manage
// the object. The page reads its first page again every few seconds and
// follows the social state, so a post deleted anywhere leaves it at once.
class PersonalCabinet : public QObject, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by openPersonalCabinet")
    // One card per post: `postId`, `objectTitle`, `picture` (media path or
    // empty), `caption`, `statusLine`, `counters` (texts), `canOpen`,
    // `canEdit`, `canRemove`, `removeLabel`.
    Q_PROPERTY(kovra::RecordListModel *cards READ cards CONSTANT)
    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)
    // "Все объекты" and then each object's name.
    Q_PROPERTY(QStringList objectChoices READ objectChoices NOTIFY changed)
    Q_PROPERTY(int objectIndex READ objectIndex NOTIFY changed)
    Q_PROPERTY(QString sort READ sort NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY changed)
    Q_PROPERTY(bool showsMore READ showsMore NOTIFY changed)

public:
    struct Options
    {
        std::chrono::milliseconds refreshPeriod{6000};
        ComposerCalls composer = ComposerCalls::standard();
    };

    PersonalCabinet(FeedContext context, OrderApi *api, Options options, QObject *parent = nullptr);
    ~PersonalCabinet() override;

    // Pushes the page (the stack owns it) and starts it.
    static PersonalCabinet *present(FeedContext context, OrderApi *api, Options options);

    // The automatic refresh, the social-state listener and the first page.
    void start();

    RecordListModel *cards() const { return m_cards; }
    OrderApi *api() const { return m_api; }
    const QList<QVariantMap> &posts() const { return m_posts; }
    const QList<QVariantMap> &objects() const { return m_objects; }
    QStringList objectChoices() const;
    int objectIndex() const;
    QString objectFilter() const { return m_filter; }
    QString sort() const { return m_sort; }
    const std::optional<QString> &cursor() const { return m_cursor; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool showsEmpty() const { return !m_loading && m_error.isEmpty() && m_posts.isEmpty(); }
    bool showsMore() const { return m_cursor.has_value() && !m_loading; }
    AutoRefresh *autoRefresh() const { return m_autoRefresh.get(); }
    bool autoRefreshEnabled() const { return !m_loading; }

    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override;
    void setError(const QString &error) override;

    // The drop-down ("Объект") by its row, and the sort ("recent", "views"):
    // each reloads the first page; neither changes while a page loads.
    Q_INVOKABLE void selectObject(int index);
    Q_INVOKABLE void selectSort(const QString &sort);
    Q_INVOKABLE void loadMore() { load(true); }
    Q_INVOKABLE void open(const QString &postId) { runOpen(postId); }
    Q_INVOKABLE void edit(const QString &postId) { runEdit(postId); }
    Q_INVOKABLE void remove(const QString &postId) { runRemove(postId); }
    Q_INVOKABLE void close();

    // The operations, awaitable by tests.
    QCoro::Task<void> load(bool more = false);
    QCoro::Task<void> refreshVisibleData();
    QCoro::Task<bool> runOpen(QString postId);
    QCoro::Task<bool> runEdit(QString postId);
    QCoro::Task<bool> runRemove(QString postId);
    void socialChanged();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);
    QString pagePath(const std::optional<QString> &cursor) const;
    std::optional<QVariantMap> post(const QString &id) const;
    bool mayManage(const QVariantMap &post) const;
    QVariantMap card(const QVariantMap &post) const;
    void show(QList<QVariantMap> posts);
    void takeObjects(const QVariant &objects);

    FeedContext m_context;
    OrderApi *m_api;
    Navigation *m_navigation;
    Options m_options;
    std::unique_ptr<AutoRefresh> m_autoRefresh;
    bool m_started = false;

    QList<QVariantMap> m_posts;
    QList<QVariantMap> m_objects;
    RecordListModel *m_cards;
    QString m_filter;
    QString m_sort = QStringLiteral("recent");
    // The filter and sort the listed posts were read with; they differ from
    // the chosen ones only while the first page of a new choice loads.
    QString m_listedFilter;
    QString m_listedSort = QStringLiteral("recent");
    std::optional<QString> m_cursor;
    bool m_loading = false;
    bool m_busy = false;
    QString m_error;
    // Moves with every first page: a refresh begun before belongs to a
    // list that is no longer shown.
    quint64 m_listGeneration = 0;
};

}
