/*
 * Lists an object's own posts on a pushed page and runs the actions on them. load fetches
 * "feed/objects/<id>/posts", keeps the raw posts in m_posts and derives one card per post for
 * m_cards; a timer reloads while any post is still preparing. New post, edit, retry and remove
 * each pass through run, which hands the action to runAction. Retry, remove and new post reload
 * afterwards, while edit merges the composer's result into the listed post. m_errorOfLoad marks an
 * error that a load set, so a later successful load clears only that error.
 */
#include "owned_posts.h"

#include "compose_post.h"
#include "post_fields.h"
#include "remove_post_dialog.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/screen_guard.h"

#include <QSet>

namespace kovra {

using feed::isMap;
using feed::mapOf;
using feed::mapsOf;
using feed::textOf;

namespace {

const QString kPreparing = QStringLiteral("preparing");
const QString kFailed = QStringLiteral("failed");

// A status other than the three known ones gives an empty line.
QString statusLine(const QString &status)
{
    if (status == QLatin1String("published"))
        return QStringLiteral("Опубликовано");
    if (status == kPreparing)
        return QStringLiteral("Подготовка файлов…");
    if (status == kFailed)
        return QStringLiteral("Ошибка подготовки: проверьте файлы");
    return QString();
}

// The files of a post whose preparation failed, the media first and the
// cover last, each once.
QStringList failedAssets(const QVariantMap &post)
{
    // With media a (failed) and b (ready) and a cover a (failed), the result is ["a"]: b is not
    // failed, the second a is a duplicate, and assets without an id are skipped.
    QList<QVariantMap> assets = mapsOf(post.value(QStringLiteral("media")));
    if (isMap(post.value(QStringLiteral("cover_asset"))))
        assets.append(mapOf(post, QStringLiteral("cover_asset")));
    QStringList ids;
    for (const QVariantMap &asset : assets) {
        const QString id = textOf(asset, QStringLiteral("id"));
        if (!id.isEmpty() && textOf(asset, QStringLiteral("status")) == kFailed && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

}

ComposerCalls ComposerCalls::standard()
{
    return {editPublication, composeNewPost};
}

// The cards model is keyed by postId. The poll interval is set here, but the timer starts only in
// start().
OwnedPosts::OwnedPosts(FeedContext context, OrderApi *api, QVariantMap object, QVariantList products,
                       Options options, QObject *parent)
    : QObject(parent),
      m_context(std::move(context)),
      m_api(api),
      m_navigation(m_context.navigation ? m_context.navigation : Navigation::instance()),
      m_object(std::move(object)),
      m_products(std::move(products)),
      m_options(std::move(options)),
      m_cards(new RecordListModel({QStringLiteral("postId"), QStringLiteral("caption"), QStringLiteral("statusLine"),
                                   QStringLiteral("canRetry")},
                                  QStringLiteral("postId"), this))
{
    m_poll.setInterval(m_options.pollPeriod);
    connect(&m_poll, &QTimer::timeout, this, &OwnedPosts::poll);
}

OwnedPosts *OwnedPosts::present(FeedContext context, OrderApi *api, QVariantMap object, QVariantList products,
                                Options options)
{
    // Navigation is resolved once and written back into the context, so the page and the stack it
    // is pushed on agree.
    Navigation *navigation = context.navigation ? context.navigation : Navigation::instance();
    context.navigation = navigation;
    auto *page = new OwnedPosts(std::move(context), api, std::move(object), std::move(products), std::move(options));
    navigation->pushOwned(page, Navigation::Kind::Page);
    page->start();
    return page;
}

void OwnedPosts::start()
{
    if (m_started)
        return;
    m_started = true;
    m_poll.start();
    load();
}

QString OwnedPosts::title() const
{
    return QStringLiteral("Публикации · ") + textOf(m_object, QStringLiteral("name"));
}

void OwnedPosts::close()
{
    m_navigation->close(this);
}

void OwnedPosts::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

// An error set here is not marked as a load error, so a later successful load leaves it shown.
void OwnedPosts::setError(const QString &error)
{
    m_error = error;
    m_errorOfLoad = false;
    Q_EMIT changed();
}

std::optional<QVariantMap> OwnedPosts::post(const QString &id) const
{
    for (const QVariantMap &post : m_posts) {
        if (textOf(post, QStringLiteral("id")) == id)
            return post;
    }
    return std::nullopt;
}

// Stores the raw posts and rebuilds every card from them; canRetry is true only for a failed post.
void OwnedPosts::show(QList<QVariantMap> posts)
{
    m_posts = std::move(posts);
    QList<QVariantMap> cards;
    for (const QVariantMap &post : m_posts) {
        const QString status = textOf(post, QStringLiteral("status"));
        cards.append({{QStringLiteral("postId"), textOf(post, QStringLiteral("id"))},
                      {QStringLiteral("caption"), textOf(post, QStringLiteral("caption"))},
                      {QStringLiteral("statusLine"), statusLine(status)},
                      {QStringLiteral("canRetry"), status == kFailed}});
    }
    m_cards->replace(cards);
}

void OwnedPosts::poll()
{
    // A tick reloads only while some listed post is still preparing; otherwise it does nothing,
    // though the timer keeps running.
    if (m_loading)
        return; // a tick that meets a load is dropped
    for (const QVariantMap &post : m_posts) {
        if (textOf(post, QStringLiteral("status")) == kPreparing) {
            load();
            return;
        }
    }
}

QCoro::Task<void> OwnedPosts::load()
{
    // Calls made during a running load collapse into a single extra pass. Three calls during one
    // request cause exactly one more fetch, which reads the newest state.
    if (m_loading) {
        // What the running load reads may be older than what the caller
        // just changed: one more load follows it.
        m_loadAgain = true;
        co_return;
    }
    const ScreenGuard guard(this);
    m_loading = true;
    Q_EMIT changed();
    const QString path = QStringLiteral("feed/objects/") + textOf(m_object, QStringLiteral("id")) + QStringLiteral("/posts");
    do {
        m_loadAgain = false;
        QString failure;
        try {
            auto call = whileAlive(this, m_api->request(path));
            const QVariantMap answer = co_await call;
            show(mapsOf(answer.value(QStringLiteral("posts"))));
            m_loaded = true;
            // Only an error left by an earlier load is cleared; an action's error stays.
            if (m_errorOfLoad) {
                m_error.clear();
                m_errorOfLoad = false;
            }
        } catch (const OperationCancelled &) {
            co_return; // the page went away
        } catch (const OrderApiException &error) {
            failure = error.message();
        } catch (...) {
            failure = messages::genericFailure;
        }
        if (!guard.alive())
            co_return;
        // A failed pass keeps the posts already shown and records its message as a load error.
        if (!failure.isEmpty()) {
            m_error = failure;
            m_errorOfLoad = true;
        }
        Q_EMIT changed();
    } while (m_loadAgain);
    m_loading = false;
    Q_EMIT changed();
}

// Returns runAction's result, with genericFailure as the message for unlisted exceptions.
QCoro::Task<bool> OwnedPosts::run(std::function<QCoro::Task<void>()> action)
{
    auto ran = runAction(this, *this, std::move(action), messages::genericFailure);
    const bool done = co_await ran;
    co_return done;
}

QCoro::Task<bool> OwnedPosts::runNewPost()
{
    std::function<QCoro::Task<void>()> action = [this]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        auto composed = m_options.composer.compose(m_context, m_api, m_object, m_products, this);
        co_await composed;
        // Whatever came of it: a post may have been saved even when the
        // composer could not say so.
        if (guard.alive())
            co_await load();
    };
    auto ran = run(std::move(action));
    const bool done = co_await ran;
    co_return done;
}

QCoro::Task<bool> OwnedPosts::runEdit(QString postId)
{
    // Returns false for an id that is not listed. The lambda captures its own copy of the post.
    const std::optional<QVariantMap> listed = post(postId);
    if (!listed)
        co_return false;
    std::function<QCoro::Task<void>()> action = [this, listed]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        auto edited = m_options.composer.edit(m_context, m_api, *listed, this);
        const std::optional<QVariantMap> result = co_await edited;
        if (!guard.alive() || !result)
            co_return;
        const QString id = textOf(*listed, QStringLiteral("id"));
        QList<QVariantMap> posts = m_posts;
        for (QVariantMap &post : posts) {
            if (textOf(post, QStringLiteral("id")) != id)
                continue;
            // Keys from the composer's result overwrite those of the listed post; any key absent
            // from the result keeps its old value.
            for (auto key = result->constBegin(); key != result->constEnd(); ++key)
                post.insert(key.key(), key.value());
        }
        show(posts);
        Q_EMIT changed();
    };
    auto ran = run(std::move(action));
    const bool done = co_await ran;
    co_return done;
}

QCoro::Task<bool> OwnedPosts::runRetry(QString postId)
{
    const std::optional<QVariantMap> listed = post(postId);
    // Only a post whose status is failed can be retried.
    if (!listed || textOf(*listed, QStringLiteral("status")) != kFailed)
        co_return false;
    const QStringList assets = failedAssets(*listed);
    std::function<QCoro::Task<void>()> action = [this, assets]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        std::exception_ptr failure;
        try {
            // One after another: the service prepares them in its own order.
            for (const QString &asset : assets) {
                QVariantMap body{{QStringLiteral("action"), QStringLiteral("retry")}};
                auto retried = m_api->request(QStringLiteral("media/assets/") + asset, body);
                co_await retried;
                if (!guard.alive())
                    co_return;
            }
        } catch (...) {
            // The exception is held so that the list reloads first and shows the assets that were
            // retried. It is then rethrown for runAction to report.
            failure = std::current_exception();
        }
        if (!guard.alive())
            co_return;
        // The files retried before a failure are being prepared again: the
        // list shows it, and the failure is shown beside it.
        co_await load();
        if (failure)
            std::rethrow_exception(failure);
    };
    auto ran = run(std::move(action));
    const bool done = co_await ran;
    co_return done;
}

QCoro::Task<bool> OwnedPosts::runRemove(QString postId)
{
    // Returns false for an id that is not listed. Declining the confirmation ends the action with
    // no request sent.
    if (!post(postId))
        co_return false;
    std::function<QCoro::Task<void>()> action = [this, postId]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        auto asked = askRemoval(m_navigation, QStringLiteral("Убрать публикацию?"),
                                QStringLiteral("Она исчезнет из публичной ленты."), this);
        const bool confirmed = co_await asked;
        if (!guard.alive() || !confirmed)
            co_return;
        QVariantMap body{{QStringLiteral("action"), QStringLiteral("delete")}};
        auto removed = m_api->request(QStringLiteral("feed/posts/") + postId, body);
        co_await removed;
        if (guard.alive())
            co_await load();
    };
    auto ran = run(std::move(action));
    const bool done = co_await ran;
    co_return done;
}

void managePosts(FeedContext context, OrderApi *api, QVariantMap object, QVariantList products)
{
    // Nothing opens without an api or without an object id.
    if (!api || textOf(object, QStringLiteral("id")).isEmpty())
        return;
    OwnedPosts::present(std::move(context), api, std::move(object), std::move(products), OwnedPosts::Options());
}

}
