/*
 * Runs the feed screen. Pages of posts come from the "feed" request into a PostList, following the
 * service's cursor and switching to saved posts on demand; interests are asked for when the
 * preferences are not initialized; and AutoRefresh periodically checks for newer posts. m_loading
 * keeps loads from overlapping. m_listGeneration increases whenever the shown list is replaced, so
 * an older checkNew answer is dropped. Card change notifications and SocialState changes rewrite
 * the records and drop hidden posts. Each coroutine holds a ScreenGuard and tests alive() after
 * its awaits, returning early once the page is gone.
 */
#include "feed_page.h"

#include "interests_dialog.h"
#include "post_fields.h"

#include "core/auto_refresh.h"
#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"

#include <QSet>
#include <QUrl>

namespace kovra {

using feed::isMap;
using feed::isTrue;
using feed::mapsOf;
using feed::textOf;

namespace {

// Keeps only the string items of a list in their order. Items of any other type are skipped, and a
// value that is not a list gives an empty result.
QStringList texts(const QVariant &list)
{
    QStringList out;
    for (const QVariant &item : list.toList()) {
        if (item.typeId() == QMetaType::QString)
            out << item.toString();
    }
    return out;
}

}

FeedPage::FeedPage(OrderApi *api, FeedContext context, Options options, QObject *parent)
    : QObject(parent),
      m_api(api),
      m_navigation(context.navigation ? context.navigation : Navigation::instance()),
      m_options(options)
{
    // The refresh options read context.lifecycle here, before context is moved into the PostList
    // on the next lines.
    AutoRefresh::Options refresh;
    refresh.period = m_options.refreshPeriod;
    refresh.navigation = m_navigation;
    refresh.lifecycle = context.lifecycle;
    m_posts = new PostList(api, std::move(context), this);
    // The notification coroutine finishes synchronously; it only prunes the posts the card marked.
    m_posts->setChangeNotification([this](QString postId) -> QCoro::Task<void> {
        removeHidden(postId);
        co_return;
    });
    connect(m_posts, &RecordListModel::countChanged, this, &FeedPage::changed);
    connect(m_api->socialState(), &SocialState::changed, this, &FeedPage::socialChanged);
    // AutoRefresh is given checkNew as the work to run and autoRefreshEnabled as its condition,
    // which is true only while the feed is on screen and not loading.
    m_autoRefresh = std::make_unique<AutoRefresh>(
        this, [this] { return checkNew(); }, [this] { return autoRefreshEnabled(); }, refresh);
}

FeedPage::~FeedPage()
{
    // Bumping the generation makes a checkNew answer still in flight compare unequal, so it is
    // dropped.
    ++m_listGeneration;
    m_autoRefresh->stop();
}

void FeedPage::start()
{
    // A repeated call does nothing, so the timer is started and the first page loaded only once.
    if (m_started)
        return;
    m_started = true;
    m_autoRefresh->start();
    load();
}

QString FeedPage::title() const
{
    return m_saved ? QStringLiteral("Сохранённое") : QStringLiteral("Лента Kovra");
}

QString FeedPage::newPostsLabel() const
{
    // For example, with m_newCount 3 the label reads "Новые публикации: 3 · показать".
    return QStringLiteral("Новые публикации: ") + QString::number(m_newCount) + QStringLiteral(" · показать");
}

void FeedPage::setActive(bool active)
{
    // active is stored in the PostList itself, and changed is emitted only when it actually flips.
    if (active == m_posts->active())
        return;
    m_posts->setActive(active);
    Q_EMIT changed();
}

void FeedPage::setError(const QString &error)
{
    m_error = error;
    Q_EMIT changed();
}

// Builds the request path. With no cursor and not saved, it gives "feed?"; with cursor "a b" and
// saved set, it gives "feed?cursor=a%20b&saved=1". A dangling "?" or "&" is left when saved is
// off.
QString FeedPage::feedPath(const std::optional<QString> &cursor) const
{
    QString path = QStringLiteral("feed?");
    if (cursor)
        path += QStringLiteral("cursor=") + QString::fromLatin1(QUrl::toPercentEncoding(*cursor)) + QLatin1Char('&');
    if (m_saved)
        path += QStringLiteral("saved=1");
    return path;
}

QCoro::Task<void> FeedPage::load(bool more)
{
    // One load at a time; a second one asked for meanwhile is dropped.
    if (m_loading || (more && !m_cursor))
        co_return;
    co_await runLoad(more);
}

// Clears the error and sets m_loading before the request. A first-page load also bumps the
// generation, while "more" reads from the current cursor.
QCoro::Task<void> FeedPage::runLoad(bool more)
{
    const ScreenGuard guard(this);
    m_loading = true;
    m_error.clear();
    if (!more)
        ++m_listGeneration; // a check for newer posts begun before must not mix in
    Q_EMIT changed();
    const std::optional<QString> cursor = more ? m_cursor : std::nullopt;
    QString failure;
    try {
        auto call = whileAlive(this, m_api->request(feedPath(cursor)));
        const QVariantMap answer = co_await call;
        // Merges by id. "More" starts from the shown records, and a first page starts empty. A
        // post from the answer is appended only if its id is not already present, so with a and b
        // shown, an answer of b, c, c yields a, b, c.
        QList<QVariantMap> list = more ? m_posts->records() : QList<QVariantMap>();
        QSet<QString> listed;
        for (const QVariantMap &post : list)
            listed.insert(textOf(post, QStringLiteral("id")));
        for (const QVariantMap &post : mapsOf(answer.value(QStringLiteral("posts")))) {
            const QString id = textOf(post, QStringLiteral("id"));
            if (listed.contains(id))
                continue;
            listed.insert(id);
            list << post;
        }
        m_posts->replace(list);
        if (!more) {
            // The service's as_of value marks the first page; checkNew does nothing while it is 0.
            m_firstPageMark = answer.value(QStringLiteral("as_of")).toLongLong();
            m_newCount = 0;
        }
        const QVariant next = answer.value(QStringLiteral("cursor"));
        // Only a string cursor allows further pages. A missing or null one ends paging, and
        // showsMore turns false.
        m_cursor = next.typeId() == QMetaType::QString ? std::optional<QString>(next.toString()) : std::nullopt;
        // A cursor that does not move on would offer the same page forever.
        if (more && m_cursor == cursor)
            m_cursor.reset();
        // Preferences are replaced only when the answer carries a map; otherwise the earlier ones
        // stay.
        if (isMap(answer.value(QStringLiteral("preferences"))))
            m_preferences = answer.value(QStringLiteral("preferences")).toMap();
        Q_EMIT changed();
        // Only after a first page, and only when the preferences are missing or not initialized.
        // m_loading stays true while the dialog is open, so auto refresh and further loads wait
        // for it.
        if (!more && !(m_preferences && isTrue(m_preferences->value(QStringLiteral("initialized")))))
            co_await interests();
    } catch (const OperationCancelled &) {
        co_return; // the page went away
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!guard.alive())
        co_return;
    // A failed page leaves the list, the cursor and the preferences as they were.
    m_error = failure;
    m_loading = false;
    Q_EMIT changed();
}

// Fetches the preferences first if none are held. It then opens a dialog seeded with their topics
// and interests and sends each answer until the service accepts one, the dialog is dismissed or no
// answer comes. An exception from the first fetch is left to the caller.
QCoro::Task<void> FeedPage::interests()
{
    const ScreenGuard guard(this);
    if (!m_preferences) {
        auto call = whileAlive(this, m_api->request(QStringLiteral("feed/preferences")));
        const QVariantMap answer = co_await call;
        m_preferences = answer;
    }
    auto *dialog = new InterestsDialog(texts(m_preferences->value(QStringLiteral("topics"))),
                                       texts(m_preferences->value(QStringLiteral("interests"))), this);
    // The QPointer becomes null if the dialog is deleted while an answer is awaited, which the
    // checks below test.
    const QPointer<InterestsDialog> open(dialog);
    showDialog(m_navigation, dialog);
    // The dialog stays until the service takes an answer: a refusal shows in
    // it, beside the choice it refused.
    while (!dialog->dismissed()) {
        const bool came = co_await nextAnswer(dialog);
        if (!guard.alive() || !open)
            co_return;
        if (!came || dialog->dismissed())
            break;
        // Clears the last refusal and sets busy; while busy the dialog ignores toggles and
        // submissions.
        dialog->setError(QString());
        dialog->setBusy(true);
        QString failure;
        bool taken = false;
        try {
            QVariantMap body;
            body.insert(QStringLiteral("interests"), dialog->answer());
            auto call = whileAlive(this, m_api->request(QStringLiteral("feed/preferences"), body));
            const QVariantMap answer = co_await call;
            // The service's reply replaces the preferences as a whole.
            m_preferences = answer;
            taken = true;
        } catch (const OperationCancelled &) {
            co_return;
        } catch (const OrderApiException &error) {
            failure = error.message();
        } catch (...) {
            failure = messages::genericFailure;
        }
        if (!guard.alive() || !open)
            co_return;
        dialog->setBusy(false);
        if (taken) {
            Q_EMIT changed();
            break;
        }
        // The refusal shows in the dialog, and the loop waits for a corrected answer.
        dialog->setError(failure);
    }
    // Reached after an accepted answer, a dismissal or no answer.
    m_navigation->close(dialog);
    dialog->deleteLater();
}

QCoro::Task<void> FeedPage::runSettings(QString value)
{
    // Menu actions are ignored while a load runs.
    if (m_loading)
        co_return;
    const ScreenGuard guard(this);
    if (value == QLatin1String("saved")) {
        // "saved" toggles the view and bumps the generation, so the title switches and any pending
        // checkNew answer is dropped. A first page of the new view is then loaded.
        m_saved = !m_saved;
        ++m_listGeneration;
        Q_EMIT changed();
        co_await load();
        co_return;
    }
    // Any value other than "saved" or "interests" is ignored.
    if (value != QLatin1String("interests"))
        co_return;
    QString failure;
    try {
        co_await interests();
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!guard.alive())
        co_return;
    // A failure from interests() shows as the page error and skips the reload; on success the feed
    // is reloaded so the new interests apply.
    if (!failure.isEmpty()) {
        setError(failure);
        co_return;
    }
    co_await load();
}

QCoro::Task<void> FeedPage::checkNew()
{
    // Only once a first page is shown, never beside a load, and only for a
    // feed on screen.
    if (m_firstPageMark == 0 || m_loading || !active())
        co_return;
    const ScreenGuard guard(this);
    // The generation is captured before the await and compared afterwards.
    const quint64 generation = m_listGeneration;
    auto call = whileAlive(this, m_api->request(feedPath(std::nullopt)));
    const QVariantMap answer = co_await call;
    // A first page or the other view came meanwhile: this answer belongs to
    // a list that is no longer shown.
    if (!guard.alive() || !active() || generation != m_listGeneration)
        co_return;
    // byId keeps the first copy of each id in the answer, and fresh collects, in answer order, the
    // posts whose ids are not shown yet.
    QHash<QString, QVariantMap> byId;
    QList<QVariantMap> fresh;
    QList<QVariantMap> list = m_posts->records();
    QSet<QString> listed;
    for (const QVariantMap &post : list)
        listed.insert(textOf(post, QStringLiteral("id")));
    for (const QVariantMap &post : mapsOf(answer.value(QStringLiteral("posts")))) {
        const QString id = textOf(post, QStringLiteral("id"));
        if (byId.contains(id))
            continue;
        byId.insert(id, post);
        if (!listed.contains(id))
            fresh << post;
    }
    // A shown post that the answer also carries is swapped for the newer copy and keeps its
    // position.
    for (QVariantMap &post : list) {
        const auto newer = byId.constFind(textOf(post, QStringLiteral("id")));
        if (newer != byId.cend())
            post = *newer;
    }
    // At offset 20 the fresh posts are only counted, for the button; showNew then reloads the
    // first page. At offset 0 they are put on top and the count resets.
    if (m_scrollOffset > 8) {
        m_newCount = int(fresh.size());
    } else {
        list = fresh + list;
        m_newCount = 0;
    }
    m_posts->replace(list);
    Q_EMIT changed();
}

void FeedPage::removeHidden(const QString &postId)
{
    // Returns if the card's post is no longer listed.
    const std::optional<QVariantMap> marked = m_posts->post(postId);
    if (!marked)
        return;
    // _hideObject drops every post with the same object_id, and _hidden drops this post. For
    // example, with _hideObject set on p1 of object o, posts p1 and p2 of object o go while p3 of
    // object q stays.
    const bool wholeObject = isTrue(marked->value(QStringLiteral("_hideObject")));
    const bool hidden = isTrue(marked->value(QStringLiteral("_hidden")));
    const QString objectId = textOf(*marked, QStringLiteral("object_id"));
    QList<QVariantMap> kept;
    for (const QVariantMap &post : m_posts->records()) {
        const bool sameObject = wholeObject && textOf(post, QStringLiteral("object_id")) == objectId;
        const bool thisPost = hidden && textOf(post, QStringLiteral("id")) == postId;
        if (!sameObject && !thisPost)
            kept << post;
    }
    // The list is replaced and the signal emitted only if something was dropped.
    if (kept.size() != m_posts->count()) {
        m_posts->replace(kept);
        Q_EMIT changed();
    }
}

void FeedPage::socialChanged()
{
    const SocialState *state = m_api->socialState();
    QList<QVariantMap> list = m_posts->records();
    bool touched = false;
    for (QVariantMap &post : list)
        touched = state->apply(post) || touched;
    if (!touched)
        return;
    // Posts the social state has marked hidden are dropped together with the update.
    list.removeIf([](const QVariantMap &post) { return isTrue(post.value(QStringLiteral("_hidden"))); });
    m_posts->replace(list);
    Q_EMIT changed();
}

}
