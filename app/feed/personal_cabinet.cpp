/*
 * Shows the posts and reposts of the account's objects as cards, filtered by one object and sorted
 * by date or views. present pushes the page and start turns on the timed refresh, listens to the
 * social state and loads the first page. load reads pages through pagePath with the filter, sort
 * and cursor, merges them without duplicate ids, takes the object list and hands the posts to
 * show, which builds one card each. refreshVisibleData re-reads the first page and merges it into
 * the shown list, while socialChanged applies outside changes. Open, edit and remove go through
 * run, which lets the shared action runner keep the page busy and report failures.
 */
#include "personal_cabinet.h"

#include "post_fields.h"
#include "publication_page.h"
#include "remove_post_dialog.h"

#include "core/auto_refresh.h"
#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/screen_guard.h"
#include "core/social_state.h"

#include <QHash>
#include <QSet>
#include <QUrl>

namespace kovra {

using feed::countOf;
using feed::isMap;
using feed::isTrue;
using feed::mapOf;
using feed::mapsOf;
using feed::textOf;

namespace {

const QString kRecent = QStringLiteral("recent");
const QString kViews = QStringLiteral("views");

// Percent-encodes a query value so an id or cursor holding '&', '=' or spaces cannot split the
// query; the empty "all objects" filter encodes to an empty value.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString idOf(const QVariantMap &record)
{
    return textOf(record, QStringLiteral("id"));
}

// Any non-empty origin_id makes a repost: it gets a source line, cannot be edited, and is removed
// with a different question and label.
bool isRepost(const QVariantMap &post)
{
    return !textOf(post, QStringLiteral("origin_id")).isEmpty();
}

// The object that published (or reposted) the post.
QString publisherOf(const QVariantMap &post)
{
    // object_id wins; without it the nested object's id is used, and with neither the result is
    // empty.
    const QString id = textOf(post, QStringLiteral("object_id"));
    return id.isEmpty() ? idOf(mapOf(post, QStringLiteral("object"))) : id;
}

// The picture of the first file: a video's still, or the photo itself,
// which is its own still.
QString picturePath(const QVariantMap &post)
{
    // Only the first file counts: a first video without poster_url gives no picture even if a
    // later file is a photo.
    const QList<QVariantMap> media = mapsOf(post.value(QStringLiteral("media")));
    if (media.isEmpty())
        return QString();
    const QVariantMap &first = media.first();
    const QString poster = textOf(first, QStringLiteral("poster_url"));
    if (!poster.isEmpty())
        return poster;
    return textOf(first, QStringLiteral("purpose")) == QLatin1String("photo") ? textOf(first, QStringLiteral("url"))
                                                                              : QString();
}

QString statusLine(const QVariantMap &post)
{
    // Reposts are checked first, so a repost's own status is never shown; an unknown status gives
    // an empty line.
    if (isRepost(post)) {
        const QString source = textOf(mapOf(post, QStringLiteral("origin_object")), QStringLiteral("name"));
        return QStringLiteral("Репост · ") + (source.isEmpty() ? QStringLiteral("источник недоступен") : source);
    }
    const QString status = textOf(post, QStringLiteral("status"));
    if (status == QLatin1String("published"))
        return QStringLiteral("Опубликовано");
    if (status == QLatin1String("preparing"))
        return QStringLiteral("Подготовка");
    if (status == QLatin1String("failed"))
        return QStringLiteral("Ошибка подготовки");
    return QString();
}

QStringList counters(const QVariantMap &post)
{
    // The list order is the display order; e.g. a view_count of 12 becomes the line "Просмотры:
    // 12".
    static const QList<QPair<QString, QString>> shown{
        {QStringLiteral("Просмотры"), QStringLiteral("view_count")},
        {QStringLiteral("Лайки"), QStringLiteral("like_count")},
        {QStringLiteral("Дизлайки"), QStringLiteral("dislike_count")},
        {QStringLiteral("Сохранения"), QStringLiteral("save_count")},
        {QStringLiteral("Комментарии"), QStringLiteral("comment_count")},
        {QStringLiteral("Репосты"), QStringLiteral("repost_count")}};
    QStringList lines;
    for (const auto &[label, key] : shown)
        lines << label + QStringLiteral(": ") + QString::number(countOf(post, key));
    return lines;
}

bool openable(const QVariantMap &post)
{
    // Only an explicit boolean false marks the source gone; a missing or non-boolean
    // origin_available leaves a published post openable, while an unpublished post never is.
    const QVariant available = post.value(QStringLiteral("origin_available"));
    const bool sourceGone = available.typeId() == QMetaType::Bool && !available.toBool();
    return textOf(post, QStringLiteral("status")) == QLatin1String("published") && !sourceGone;
}

}

PersonalCabinet::PersonalCabinet(FeedContext context, OrderApi *api, Options options, QObject *parent)
    : QObject(parent),
      m_context(std::move(context)),
      m_api(api),
      m_navigation(m_context.navigation ? m_context.navigation : Navigation::instance()),
      m_options(std::move(options)),
      m_cards(new RecordListModel({QStringLiteral("postId"), QStringLiteral("objectTitle"), QStringLiteral("picture"),
                                   QStringLiteral("caption"), QStringLiteral("statusLine"), QStringLiteral("counters"),
                                   QStringLiteral("canOpen"), QStringLiteral("canEdit"), QStringLiteral("canRemove"),
                                   QStringLiteral("removeLabel")},
                                  QStringLiteral("postId"), this))
{
    // The resolved navigation is written back so the composer, opened publications and dialogs all
    // get this page's stack instead of none.
    m_context.navigation = m_navigation;
    AutoRefresh::Options refresh;
    refresh.period = m_options.refreshPeriod;
    refresh.navigation = m_navigation;
    refresh.lifecycle = m_context.lifecycle;
    // The enable callback is autoRefreshEnabled, so timed refreshes do not start while a page
    // loads.
    m_autoRefresh = std::make_unique<AutoRefresh>(
        this, [this] { return refreshVisibleData(); }, [this] { return autoRefreshEnabled(); }, refresh);
}

PersonalCabinet::~PersonalCabinet()
{
    // Moving the generation makes a refresh still waiting for its answer see a different list and
    // drop the answer.
    ++m_listGeneration;
    m_autoRefresh->stop();
}

PersonalCabinet *PersonalCabinet::present(FeedContext context, OrderApi *api, Options options)
{
    // Resolved the same way as in the constructor, so the page is pushed onto the stack it stores.
    Navigation *navigation = context.navigation ? context.navigation : Navigation::instance();
    context.navigation = navigation;
    auto *page = new PersonalCabinet(std::move(context), api, std::move(options));
    navigation->pushOwned(page, Navigation::Kind::Page);
    page->start();
    return page;
}

void PersonalCabinet::start()
{
    // A second start would connect socialChanged twice and load the first page again.
    if (m_started)
        return;
    m_started = true;
    m_autoRefresh->start();
    connect(m_api->socialState(), &SocialState::changed, this, &PersonalCabinet::socialChanged);
    load();
}

void PersonalCabinet::close()
{
    m_navigation->close(this);
}

void PersonalCabinet::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

void PersonalCabinet::setError(const QString &error)
{
    m_error = error;
    Q_EMIT changed();
}

QStringList PersonalCabinet::objectChoices() const
{
    // Row 0 is "all"; row n stands for m_objects[n-1], which objectIndex and selectObject both
    // rely on.
    QStringList choices{QStringLiteral("Все объекты")};
    for (const QVariantMap &object : m_objects)
        choices << textOf(object, QStringLiteral("name"));
    return choices;
}

int PersonalCabinet::objectIndex() const
{
    // A filter naming an object that is no longer listed reports row 0 while the filter itself
    // stays.
    if (m_filter.isEmpty())
        return 0;
    for (int i = 0; i < m_objects.size(); ++i) {
        if (idOf(m_objects.at(i)) == m_filter)
            return i + 1;
    }
    return 0;
}

void PersonalCabinet::selectObject(int index)
{
    // Rows run from 0 to the object count because of the offset: with 3 objects rows 0 to 3 are
    // valid and 4 is ignored. Nothing changes while loading, so a running load's answer still
    // matches the choice.
    if (m_loading || index < 0 || index > m_objects.size())
        return;
    const QString filter = index == 0 ? QString() : idOf(m_objects.at(index - 1));
    // Choosing the row already chosen does not reload.
    if (filter == m_filter)
        return;
    m_filter = filter;
    Q_EMIT changed();
    load();
}

void PersonalCabinet::selectSort(const QString &sort)
{
    // A sort other than the two known keys is ignored, so pagePath can append m_sort unencoded.
    if (m_loading || (sort != kRecent && sort != kViews) || sort == m_sort)
        return;
    m_sort = sort;
    Q_EMIT changed();
    load();
}

QString PersonalCabinet::pagePath(const std::optional<QString> &cursor) const
{
    // E.g. filter "a b", sort "views", cursor "x" gives
    // "feed/cabinet?object_id=a%20b&sort=views&cursor=x".
    QString path = QStringLiteral("feed/cabinet?object_id=") + encoded(m_filter) + QStringLiteral("&sort=") + m_sort;
    if (cursor)
        path += QStringLiteral("&cursor=") + encoded(*cursor);
    return path;
}

std::optional<QVariantMap> PersonalCabinet::post(const QString &id) const
{
    for (const QVariantMap &post : m_posts) {
        if (idOf(post) == id)
            return post;
    }
    return std::nullopt;
}

bool PersonalCabinet::mayManage(const QVariantMap &post) const
{
    // The service names the objects whose posts the account may change;
    // an object it does not name, or names without that right, is only read.
    const QString publisher = publisherOf(post);
    for (const QVariantMap &object : m_objects) {
        if (idOf(object) == publisher)
            return isTrue(object.value(QStringLiteral("can_manage")));
    }
    return false;
}

// canEdit needs the right and a non-repost, canRemove only the right, so a manager may take down a
// repost but not edit it.
QVariantMap PersonalCabinet::card(const QVariantMap &post) const
{
    const bool manage = mayManage(post);
    const bool repost = isRepost(post);
    return {{QStringLiteral("postId"), idOf(post)},
            {QStringLiteral("objectTitle"), textOf(mapOf(post, QStringLiteral("object")), QStringLiteral("name"))},
            {QStringLiteral("picture"), picturePath(post)},
            {QStringLiteral("caption"), textOf(post, QStringLiteral("caption"))},
            {QStringLiteral("statusLine"), statusLine(post)},
            {QStringLiteral("counters"), counters(post)},
            {QStringLiteral("canOpen"), openable(post)},
            {QStringLiteral("canEdit"), manage && !repost},
            {QStringLiteral("canRemove"), manage},
            {QStringLiteral("removeLabel"), repost ? QStringLiteral("Снять репост") : QStringLiteral("Убрать")}};
}

void PersonalCabinet::show(QList<QVariantMap> posts)
{
    // Every change of the list passes through here, so m_posts and the cards stay in step and each
    // card's rights are recomputed.
    m_posts = std::move(posts);
    QList<QVariantMap> cards;
    cards.reserve(m_posts.size());
    for (const QVariantMap &post : m_posts)
        cards << card(post);
    m_cards->replace(cards);
}

void PersonalCabinet::takeObjects(const QVariant &objects)
{
    // The list is replaced whole; mayManage and objectChoices read the new one from here on.
    m_objects = mapsOf(objects);
}

QCoro::Task<void> PersonalCabinet::load(bool more)
{
    // One page at a time; a load asked for meanwhile is dropped.
    if (m_loading || (more && !m_cursor))
        co_return;
    // The guard is checked after each await so no member is touched once the page is gone.
    const ScreenGuard guard(this);
    m_loading = true;
    m_error.clear();
    // Only a first page moves the generation; appending a page keeps the list a refresh may merge
    // into.
    if (!more)
        ++m_listGeneration;
    Q_EMIT changed();
    // Filter and sort are copied before the await because they are recorded as what the list was
    // read with.
    const QString filter = m_filter;
    const QString sort = m_sort;
    const std::optional<QString> cursor = more ? m_cursor : std::nullopt;
    QString failure;
    try {
        auto call = whileAlive(this, m_api->request(pagePath(cursor)));
        const QVariantMap answer = co_await call;
        // A further page extends the current posts, a first page starts empty; ids already present
        // are skipped, e.g. listed A,B and page B,C give A,B,C.
        QList<QVariantMap> list = more ? m_posts : QList<QVariantMap>();
        QSet<QString> listed;
        for (const QVariantMap &post : list)
            listed.insert(idOf(post));
        for (const QVariantMap &post : mapsOf(answer.value(QStringLiteral("posts")))) {
            const QString id = idOf(post);
            if (listed.contains(id))
                continue;
            listed.insert(id);
            list << post;
        }
        // Objects are taken before show, since each card's edit and remove rights depend on them.
        takeObjects(answer.value(QStringLiteral("objects")));
        const QVariant next = answer.value(QStringLiteral("cursor"));
        // Only a string cursor continues paging; a missing or null one ends it and showsMore turns
        // false.
        m_cursor = next.typeId() == QMetaType::QString ? std::optional<QString>(next.toString()) : std::nullopt;
        // A cursor that does not move on would offer the same page forever.
        if (more && m_cursor == cursor)
            m_cursor.reset();
        m_listedFilter = filter;
        m_listedSort = sort;
        show(list);
    } catch (const OperationCancelled &) {
        co_return; // the page went away
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    // A cancelled or gone page leaves m_loading as it is, since nothing reads it any more.
    if (!guard.alive())
        co_return;
    if (!failure.isEmpty()) {
        m_error = failure;
        // The posts of another object or order must not stay under the
        // choice that failed to load: the list starts empty for it.
        if (m_listedFilter != filter || m_listedSort != sort) {
            m_listedFilter = filter;
            m_listedSort = sort;
            m_cursor.reset();
            show({});
        }
    }
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> PersonalCabinet::refreshVisibleData()
{
    // Skipped while a page loads; the answer is checked again after the await because a load may
    // start meanwhile.
    if (m_loading)
        co_return;
    const ScreenGuard guard(this);
    const QString filter = m_filter;
    const QString sort = m_sort;
    const quint64 generation = m_listGeneration;
    auto call = whileAlive(this, m_api->request(pagePath(std::nullopt)));
    const QVariantMap answer = co_await call;
    // The user chose another object or order, or a page load came between:
    // the answer belongs to a list that is not shown.
    if (!guard.alive() || m_loading || filter != m_filter || sort != m_sort || generation != m_listGeneration
        || filter != m_listedFilter || sort != m_listedSort)
        co_return;
    QHash<QString, QVariantMap> returned;
    QList<QVariantMap> fresh;
    QSet<QString> listed;
    for (const QVariantMap &post : m_posts)
        listed.insert(idOf(post));
    for (const QVariantMap &post : mapsOf(answer.value(QStringLiteral("posts")))) {
        const QString id = idOf(post);
        // The first copy of an id in the answer wins; ids not yet listed are the new posts.
        if (returned.contains(id))
            continue;
        returned.insert(id, post);
        if (!listed.contains(id))
            fresh << post;
    }
    // Listed posts are replaced in place by their newer copies, keeping their positions and the
    // posts from later pages.
    QList<QVariantMap> list = m_posts;
    for (QVariantMap &post : list) {
        const auto newer = returned.constFind(idOf(post));
        if (newer != returned.cend())
            post = *newer;
    }
    if (sort == kViews) {
        // Ordered by views, a new post belongs where its count puts it:
        // before the first listed post that has fewer.
        for (const QVariantMap &post : fresh) {
            // E.g. listed views 50, 20, 5 and a new post with 20: it passes 50 and 20 (not fewer)
            // and goes in at index 2.
            const qint64 views = countOf(post, QStringLiteral("view_count"));
            qsizetype at = 0;
            while (at < list.size() && countOf(list.at(at), QStringLiteral("view_count")) >= views)
                ++at;
            list.insert(at, post);
        }
    } else {
        // By date, new posts go on top in the answer's order.
        list = fresh + list;
    }
    // Paging continues where it was; but a list that was empty (nothing
    // yet, or cleared by a failed change) now holds the first page, and its
    // next page is the answer's.
    if (m_posts.isEmpty()) {
        const QVariant next = answer.value(QStringLiteral("cursor"));
        m_cursor = next.typeId() == QMetaType::QString ? std::optional<QString>(next.toString()) : std::nullopt;
    }
    takeObjects(answer.value(QStringLiteral("objects")));
    show(list);
    Q_EMIT changed();
}

void PersonalCabinet::socialChanged()
{
    const SocialState *state = m_api->socialState();
    QList<QVariantMap> list = m_posts;
    bool touched = false;
    for (QVariantMap &post : list)
        touched = state->apply(post) || touched;
    if (!touched)
        return;
    // Posts the social state marked with _deleted leave the list.
    list.removeIf([](const QVariantMap &post) { return isTrue(post.value(QStringLiteral("_deleted"))); });
    show(list);
    Q_EMIT changed();
}

QCoro::Task<bool> PersonalCabinet::run(std::function<QCoro::Task<void>()> action)
{
    auto ran = runAction(this, *this, std::move(action), messages::genericFailure);
    const bool done = co_await ran;
    co_return done;
}

QCoro::Task<bool> PersonalCabinet::runOpen(QString postId)
{
    const std::optional<QVariantMap> listed = post(postId);
    // An unknown or unopenable post returns false without starting the action or the busy state.
    if (!listed || !openable(*listed))
        co_return false;
    std::function<QCoro::Task<void>()> action = [this, postId]() -> QCoro::Task<void> {
        auto opened = openPublication(m_context, m_api, postId, this);
        co_await opened;
    };
    auto ran = run(std::move(action));
    const bool done = co_await ran;
    co_return done;
}

QCoro::Task<bool> PersonalCabinet::runEdit(QString postId)
{
    const std::optional<QVariantMap> listed = post(postId);
    // The rights are checked again here because a card may be out of date; nothing is edited while
    // a page loads.
    if (m_loading || !listed || isRepost(*listed) || !mayManage(*listed))
        co_return false;
    // The listed copy is captured, so the composer gets the post as it was when the edit began.
    std::function<QCoro::Task<void>()> action = [this, listed]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        auto edited = m_options.composer.edit(m_context, m_api, *listed, this);
        const std::optional<QVariantMap> result = co_await edited;
        if (!guard.alive() || !result)
            co_return;
        const QString id = idOf(*listed);
        QList<QVariantMap> list = m_posts;
        for (QVariantMap &post : list) {
            if (idOf(post) != id)
                continue;
            // The composer's fields overwrite those of every listed post with that id; fields it
            // does not return remain.
            for (auto key = result->constBegin(); key != result->constEnd(); ++key)
                post.insert(key.key(), key.value());
        }
        show(list);
        Q_EMIT changed();
    };
    auto ran = run(std::move(action));
    const bool done = co_await ran;
    co_return done;
}

QCoro::Task<bool> PersonalCabinet::runRemove(QString postId)
{
    const std::optional<QVariantMap> listed = post(postId);
    if (m_loading || !listed || !mayManage(*listed))
        co_return false;
    // Worked out before the question so its wording fits a repost or a post.
    const bool repost = isRepost(*listed);
    // The wrapper keeps the page busy from the question to the reload, so
    // a second press meanwhile sends nothing.
    std::function<QCoro::Task<void>()> action = [this, postId, repost]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        auto asked = askRemoval(m_navigation, repost ? QStringLiteral("Снять репост?") : QStringLiteral("Убрать публикацию?"),
                                QStringLiteral("Запись исчезнет из публичной ленты. Данные магазина не изменятся."),
                                this);
        const bool confirmed = co_await asked;
        if (!guard.alive() || !confirmed)
            co_return;
        QVariantMap body{{QStringLiteral("action"), QStringLiteral("delete")}};
        // The social state drops the post from every list, this one too.
        auto removed = m_api->request(QStringLiteral("feed/posts/") + postId, body);
        co_await removed;
        // After the delete the first page is loaded again, but only if the page still exists.
        if (guard.alive())
            co_await load();
    };
    auto ran = run(std::move(action));
    const bool done = co_await ran;
    co_return done;
}

void openPersonalCabinet(FeedContext context, OrderApi *api)
{
    // Without an API nothing is pushed.
    if (!api)
        return;
    PersonalCabinet::present(std::move(context), api, PersonalCabinet::Options());
}

}
