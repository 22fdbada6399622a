/*
 * Backs one feed post card: it keeps a copy of a post record taken from a PostList and derives the
 * header, media pager, caption, action bar and comment strip from it. Records flow in through
 * reload, and every change reaches the view through changed(). Reader actions go through act into
 * a run coroutine that calls the service, then write merges the confirmed keys into the copy and
 * pushes it back to the list. A photo view report is gated by qualifyPhoto, which starts or stops
 * one single-shot timer from flags it reads together: foreground, on-screen share, loaded page,
 * list activity and open comments. Nothing is subscribed until start runs, either from the
 * list-taking constructor or from componentComplete.
 */
#include "post_card.h"
#include "visible_fraction.h"

#include "comments_sheet.h"
#include "post_dialogs.h"
#include "post_fields.h"
#include "publication_page.h"
#include "public_product.h"

#include "core/application_lifecycle.h"
#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/object_kinds.h"
#include "core/order_api.h"
#include "core/screen_guard.h"

namespace kovra {

using feed::countOf;
using feed::isMap;
using feed::isPresent;
using feed::isTrue;
using feed::mapOf;
using feed::mapsOf;
using feed::textOf;

namespace {

// One endpoint serves both the view reports sent here and the save and hide signals sent by
// runSignal.
const QString kFeedSignal = QStringLiteral("feed/signal");

// A view report is a hint for the service's ranking: nobody waits for it and
// its failure changes nothing on screen.
QCoro::Task<void> sendView(QPointer<OrderApi> api, QVariantMap body)
{
    // With no list or no service client, the report is simply not sent. Callers never await this
    // task.
    if (!api)
        co_return;
    try {
        co_await api->request(kFeedSignal, body);
    } catch (...) {
    }
}

// The duration and fraction are fixed values, not measurements: 2000 is the view timer's default
// interval and 0.66 is just above the 0.65 on-screen threshold. Only a video body carries
// "playing".
QVariantMap viewBody(const QString &postId, const QString &kind)
{
    QVariantMap body;
    body.insert(QStringLiteral("post_id"), postId);
    body.insert(QStringLiteral("action"), QStringLiteral("view"));
    body.insert(QStringLiteral("kind"), kind);
    body.insert(QStringLiteral("duration_ms"), 2000);
    body.insert(QStringLiteral("visible_fraction"), 0.66);
    if (kind == QLatin1String("video"))
        body.insert(QStringLiteral("playing"), true);
    return body;
}

// Builds one action bar entry for QML. Without a count, hasCount is false and the count text is
// empty. For example, count 1234 with label "Нравится" gives count "1.2 тыс." and accessible name
// "Нравится: 1234".
QVariantMap actionButton(const QString &key, const QString &label, const QString &icon, bool toggled,
                         std::optional<qint64> count)
{
    QVariantMap button;
    button.insert(QStringLiteral("key"), key);
    button.insert(QStringLiteral("label"), label);
    button.insert(QStringLiteral("icon"), icon);
    button.insert(QStringLiteral("toggled"), toggled);
    button.insert(QStringLiteral("hasCount"), count.has_value());
    button.insert(QStringLiteral("count"), count ? compactCount(*count) : QString());
    // The tooltip and the accessible name carry the plain number.
    button.insert(QStringLiteral("accessibleName"),
                  count ? label + QStringLiteral(": ") + QString::number(*count) : label);
    return button;
}

}

// Negative values take the plain-number branch. Examples: 999 gives "999", and 2 450 000 gives
// tenths (2 450 000 + 50 000) / 100 000 = 25, so "2.5 млн".
QString compactCount(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    // Rounded half up in whole numbers: no binary fraction decides a digit.
    if (count < 1'000'000) {
        // Below ten thousand one decimal is kept: 1234 gives (1234 + 50) / 100 = 12, so "1.2
        // тыс.". From ten thousand only whole thousands remain: 15 400 gives (15 400 + 500) / 1000
        // = 15, so "15 тыс.".
        if (count < 10'000) {
            const qint64 tenths = (count + 50) / 100;
            return QStringLiteral("%1.%2 тыс.").arg(tenths / 10).arg(tenths % 10);
        }
        return QStringLiteral("%1 тыс.").arg((count + 500) / 1000);
    }
    const qint64 tenths = (count + 50'000) / 100'000;
    return QStringLiteral("%1.%2 млн").arg(tenths / 10).arg(tenths % 10);
}

// The message timer blanks the transient message after 4 s. The view timer waits 2 s before
// viewTimerFired. No subscriptions are made here.
PostCard::PostCard(QObject *parent) : QObject(parent)
{
    m_messageTimer.setSingleShot(true);
    m_messageTimer.setInterval(4000);
    connect(&m_messageTimer, &QTimer::timeout, this, [this] {
        m_message.clear();
        Q_EMIT changed();
    });
    m_viewTimer.setSingleShot(true);
    m_viewTimer.setInterval(2000);
    connect(&m_viewTimer, &QTimer::timeout, this, &PostCard::viewTimerFired);
}

// Starts at once, because a card built in code gets no componentComplete.
PostCard::PostCard(PostList *list, const QString &postId, QObject *parent) : PostCard(parent)
{
    m_list = list;
    m_postId = postId;
    start();
}

PostCard::~PostCard()
{
    m_viewTimer.stop();
}

void PostCard::start()
{
    // Repeated calls do nothing. Without a list the card is not marked started, so start can run
    // later; setList itself never starts the card.
    if (m_started || !m_list)
        return;
    m_started = true;
    subscribe();
    // The lifecycle is connected only here, not in subscribe, so swapping lists does not connect
    // it twice.
    m_lifecycle = context().lifecycle ? context().lifecycle : ApplicationLifecycle::system();
    connect(m_lifecycle, &ApplicationLifecycle::activeChanged, this, &PostCard::lifecycleChanged);
    // reload emits only when the record differs, so the explicit emit still refreshes every
    // binding once.
    reload();
    Q_EMIT changed();
}

void PostCard::subscribe()
{
    // Updates for other post ids are ignored. The model signals below reload unconditionally, and
    // reload drops records equal to the current copy.
    connect(m_list, &PostList::postUpdated, this, [this](const QString &id) {
        if (id == m_postId)
            reload();
    });
    // The list's owner replaces records too (a newer copy from the service).
    connect(m_list, &QAbstractItemModel::dataChanged, this, &PostCard::reload);
    connect(m_list, &QAbstractItemModel::modelReset, this, &PostCard::reload);
    connect(m_list, &PostList::activeChanged, this, &PostCard::listActiveChanged);
    // The handle is kept because this connection is on the social state, not the list, so the
    // list-wide disconnect in setList would miss it.
    if (OrderApi *client = m_list->api())
        m_socialConnection = connect(client->socialState(), &SocialState::changed, this, &PostCard::socialChanged);
}

void PostCard::setList(PostList *list)
{
    if (list == m_list)
        return;
    // Before start nothing was subscribed, so there is nothing to undo. Setting a null list leaves
    // the current copy as it is.
    if (m_started && m_list) {
        disconnect(m_list, nullptr, this, nullptr);
        disconnect(m_socialConnection);
    }
    m_list = list;
    Q_EMIT inputsChanged();
    if (m_started && m_list) {
        subscribe();
        reload();
    }
}

void PostCard::setPostId(const QString &postId)
{
    if (postId == m_postId)
        return;
    // Another post in the same card starts the view wait, the sent flag, the page and the loaded
    // pages afresh.
    m_postId = postId;
    // Another post in the same card: nothing of the old one carries over.
    m_viewTimer.stop();
    m_viewSent = false;
    m_page = 0;
    m_loadedPages.clear();
    Q_EMIT inputsChanged();
    if (m_started)
        reload();
}

OrderApi *PostCard::api() const
{
    return m_list ? m_list->api() : nullptr;
}

FeedContext PostCard::context() const
{
    return m_list ? m_list->context() : FeedContext{};
}

Navigation *PostCard::navigation() const
{
    // Falls back to the shared navigation stack when the feed context gives none.
    Navigation *stack = context().navigation;
    return stack ? stack : Navigation::instance();
}

bool PostCard::active() const
{
    // Foreground state is not part of this. It only gates the photo timer.
    return m_list && m_list->active() && !m_commentsOpen;
}

void PostCard::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

void PostCard::setError(const QString &error)
{
    // The wrapper clears the error as an action starts; a message on screen
    // keeps its own time.
    if (!error.isEmpty())
        showMessage(error);
}

// Each new message restarts the timer, so it gets the full display time.
void PostCard::showMessage(const QString &text)
{
    m_message = text;
    m_messageTimer.start();
    Q_EMIT changed();
}

void PostCard::reload()
{
    if (!m_list)
        return;
    const std::optional<QVariantMap> held = m_list->post(m_postId);
    // A post missing from the list, or a record identical to the copy, changes nothing and emits
    // nothing.
    if (!held || *held == m_post)
        return;
    m_post = *held;
    // If the new record has fewer photos, for example page 2 shown and only 2 photos left, the
    // pager returns to page 0 and the wait restarts. With no pages at all, page 0 stays.
    if (m_page >= pageCount() && m_page > 0) {
        m_viewTimer.stop();
        m_page = 0;
    }
    Q_EMIT changed();
    qualifyPhoto();
}

void PostCard::write(const QVariantMap &keys)
{
    // This is a shallow merge: each key replaces the whole value stored under it.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        m_post.insert(it.key(), it.value());
    // The list may signal back, but reload then finds an identical record and stops.
    if (m_list)
        m_list->updatePost(m_post);
    Q_EMIT changed();
}

// Display.

QString PostCard::headerName() const
{
    const QString name = textOf(mapOf(m_post, QStringLiteral("object")), QStringLiteral("name"));
    // A present origin_id marks a repost, which is prefixed with an arrow.
    return isPresent(m_post.value(QStringLiteral("origin_id"))) ? QStringLiteral("↪ ") + name : name;
}

QString PostCard::headerToolTip() const
{
    const QVariantMap object = mapOf(m_post, QStringLiteral("object"));
    // Name, kind and availability are joined by dots. The repost source is appended only when
    // origin_object is non-empty.
    QString tip = textOf(object, QStringLiteral("name")) + QStringLiteral(" · ")
        + kindLabel(textOf(object, QStringLiteral("kind"))) + QStringLiteral(" · ")
        + (isTrue(object.value(QStringLiteral("available"))) ? QStringLiteral("Доступен")
                                                              : QStringLiteral("Сейчас недоступен"));
    if (isPresent(m_post.value(QStringLiteral("origin_id")))) {
        const QVariantMap origin = mapOf(m_post, QStringLiteral("origin_object"));
        if (!origin.isEmpty())
            tip += QStringLiteral(" · Репост: ") + textOf(origin, QStringLiteral("name"));
    }
    return tip;
}

QString PostCard::logoPath() const
{
    return textOf(mapOf(m_post, QStringLiteral("object")), QStringLiteral("logo_url"));
}

QString PostCard::firstPurpose() const
{
    // The first media item decides the kind of the whole post. Empty media gives an empty purpose,
    // which is neither clip nor photo.
    const QList<QVariantMap> media = mapsOf(m_post.value(QStringLiteral("media")));
    return media.isEmpty() ? QString() : textOf(media.first(), QStringLiteral("purpose"));
}

bool PostCard::isVideo() const
{
    return firstPurpose() == QLatin1String("video");
}

QString PostCard::videoPath() const
{
    const QList<QVariantMap> media = mapsOf(m_post.value(QStringLiteral("media")));
    return isVideo() ? textOf(media.first(), QStringLiteral("url")) : QString();
}

QString PostCard::posterPath() const
{
    const QList<QVariantMap> media = mapsOf(m_post.value(QStringLiteral("media")));
    return isVideo() ? textOf(media.first(), QStringLiteral("poster_url")) : QString();
}

QStringList PostCard::photoPaths() const
{
    // A clip-first post has no photo pages, so pageCount is 0. A later clip without a poster falls
    // back to its own url.
    if (isVideo())
        return {};
    QStringList paths;
    for (const QVariantMap &item : mapsOf(m_post.value(QStringLiteral("media")))) {
        // A clip further down the list shows its still picture: the pager
        // draws pictures, and a clip's own file is not one.
        const bool video = textOf(item, QStringLiteral("purpose")) == QLatin1String("video");
        const QString poster = textOf(item, QStringLiteral("poster_url"));
        paths << (video && !poster.isEmpty() ? poster : textOf(item, QStringLiteral("url")));
    }
    return paths;
}

int PostCard::pageCount() const
{
    // Rebuilt from the media list on every call.
    return int(photoPaths().size());
}

QString PostCard::pageIndicator() const
{
    // Shown 1-based: page 0 of 3 reads "1 / 3".
    return QStringLiteral("%1 / %2").arg(m_page + 1).arg(pageCount());
}

QString PostCard::displayCaption() const
{
    // Falls back from caption to product name, then to service, then to a fixed label.
    const QString caption = textOf(m_post, QStringLiteral("caption"));
    if (!caption.isEmpty())
        return caption;
    if (isMap(m_post.value(QStringLiteral("product"))))
        return QStringLiteral("Товар: ") + textOf(mapOf(m_post, QStringLiteral("product")), QStringLiteral("name"));
    const QString service = textOf(m_post, QStringLiteral("service"));
    return service.isEmpty() ? QStringLiteral("Подробнее") : service;
}

QString PostCard::captionAccessibleName() const
{
    return QStringLiteral("Описание публикации: ") + displayCaption();
}

QVariantList PostCard::actions() const
{
    const bool following = isTrue(m_post.value(QStringLiteral("following")));
    const bool saved = isTrue(m_post.value(QStringLiteral("saved")));
    const QString reaction = textOf(m_post, QStringLiteral("reaction"));
    const bool liked = reaction == QLatin1String("like");
    const bool disliked = reaction == QLatin1String("dislike");
    // Four entries in a fixed order. Save carries no count. Only one of like and dislike can be
    // toggled, because both read the single reaction string.
    return {
        actionButton(QStringLiteral("follow"), following ? QStringLiteral("Отписаться") : QStringLiteral("Подписаться"),
                     following ? QStringLiteral("person-remove") : QStringLiteral("person-add"), following,
                     countOf(m_post, QStringLiteral("follower_count"))),
        actionButton(QStringLiteral("save"), saved ? QStringLiteral("Убрать из сохранённого") : QStringLiteral("Сохранить"),
                     saved ? QStringLiteral("bookmark-filled") : QStringLiteral("bookmark"), saved, std::nullopt),
        actionButton(QStringLiteral("like"), QStringLiteral("Нравится"),
                     liked ? QStringLiteral("thumb-up-filled") : QStringLiteral("thumb-up"), liked,
                     countOf(m_post, QStringLiteral("like_count"))),
        actionButton(QStringLiteral("dislike"), QStringLiteral("Не нравится"),
                     disliked ? QStringLiteral("thumb-down-filled") : QStringLiteral("thumb-down"), disliked,
                     countOf(m_post, QStringLiteral("dislike_count"))),
    };
}

QString PostCard::repostLabel() const
{
    return QStringLiteral("Репост · ") + QString::number(countOf(m_post, QStringLiteral("repost_count")));
}

QString PostCard::commentLine() const
{
    // A last-comment preview wins. Otherwise the prompt depends on whether any comments exist.
    const QVariantMap last = mapOf(m_post, QStringLiteral("last_comment"));
    if (!last.isEmpty())
        return textOf(last, QStringLiteral("author")) + QStringLiteral(": ") + textOf(last, QStringLiteral("text"));
    return commentCount() > 0 ? QStringLiteral("Открыть комментарии") : QStringLiteral("Написать комментарий");
}

int PostCard::commentCount() const
{
    return int(countOf(m_post, QStringLiteral("comment_count")));
}

// What the view reports.

void PostCard::measureVisibility(QQuickItem *item)
{
    // A null item counts as fully hidden.
    setVisibleFraction(item ? visibleFraction(item) : 0.0);
}

void PostCard::setVisibleFraction(qreal fraction)
{
    // Strictly above 0.65: exactly 0.65 counts as off screen. changed is emitted only on the
    // transition, but the timer is re-evaluated on every report.
    const bool onScreen = fraction > 0.65;
    if (onScreen != m_onScreen) {
        m_onScreen = onScreen;
        Q_EMIT changed();
    }
    qualifyPhoto();
}

void PostCard::setPage(int page)
{
    // Out-of-range pages and the current page are ignored, so a repeated report does not restart
    // the wait.
    if (page < 0 || page >= pageCount() || page == m_page)
        return;
    // The wait starts again for the page now on screen.
    m_viewTimer.stop();
    m_page = page;
    Q_EMIT changed();
    qualifyPhoto();
}

void PostCard::pageLoaded(int page)
{
    // Page numbers are not range-checked. The set keeps each page once and is cleared only when
    // the post id changes.
    m_loadedPages.insert(page);
    qualifyPhoto();
}

void PostCard::listActiveChanged()
{
    // active() reads the list's state, so bindings must refresh even when no timer changes.
    Q_EMIT changed();
    if (!active())
        m_viewTimer.stop();
    else
        qualifyPhoto();
}

void PostCard::lifecycleChanged(bool activeNow)
{
    // Going to the background stops the wait. Coming back re-checks every gate and starts a fresh
    // wait.
    m_foreground = activeNow;
    if (activeNow)
        qualifyPhoto();
    else
        m_viewTimer.stop();
}

void PostCard::qualifyPhoto()
{
    // Only a post whose first item is a photo qualifies, and only once its current page has
    // loaded. For example, a card scrolled below 0.65 stops the timer, and scrolling back starts a
    // new full delay.
    const bool wanted = !m_viewSent && m_foreground && m_onScreen && m_list && m_list->active() && !m_commentsOpen
        && m_loadedPages.contains(m_page) && firstPurpose() == QLatin1String("photo");
    // A running timer is left alone, so repeated checks do not push the report back.
    if (!wanted)
        m_viewTimer.stop();
    else if (!m_viewTimer.isActive())
        m_viewTimer.start();
}

void PostCard::viewTimerFired()
{
    // Re-checks the gates that can change without reaching qualifyPhoto before the timeout.
    if (!m_foreground || !m_onScreen || !active() || m_viewSent)
        return;
    // Marked before the request: a failed report is not repeated.
    m_viewSent = true;
    // The request is not awaited, so the card never waits on the report.
    sendView(api(), viewBody(m_postId, QStringLiteral("photo")));
}

void PostCard::reportVideoView()
{
    // Nothing here deduplicates: each call sends one report.
    sendView(api(), viewBody(m_postId, QStringLiteral("video")));
}

// Actions.

void PostCard::trigger(const QString &action)
{
    // Unknown entries are ignored, and the returned tasks are not awaited. Save sends the opposite
    // of the current saved value.
    if (action == QLatin1String("follow"))
        follow();
    else if (action == QLatin1String("save"))
        signal(QStringLiteral("save"), !isTrue(m_post.value(QStringLiteral("saved"))));
    else if (action == QLatin1String("like") || action == QLatin1String("dislike"))
        react(action);
    else if (action == QLatin1String("repost"))
        repost();
    else if (action == QLatin1String("hidepost"))
        signal(QStringLiteral("hide"), true);
    else if (action == QLatin1String("hideobject"))
        hideObject();
}

QCoro::Task<bool> PostCard::act(std::function<QCoro::Task<void>()> action)
{
    // The card is passed both as context object and as ActionHost, so busy state and failures come
    // back through setBusy and setError.
    return runAction(this, *this, std::move(action), messages::genericFailure);
}

QCoro::Task<bool> PostCard::react(QString value)
{
    std::function<QCoro::Task<void>()> action = [this, value]() { return runReact(value); };
    const bool done = co_await act(std::move(action));
    co_return done;
}

QCoro::Task<void> PostCard::runReact(QString value)
{
    // The guard is checked after every await; once the card is gone, the coroutine stops before
    // touching members.
    const ScreenGuard guard(this);
    OrderApi *client = api();
    if (!client)
        co_return;
    QVariantMap body;
    body.insert(QStringLiteral("post_id"), m_postId);
    // Tapping the reaction already given takes it back.
    const bool again = textOf(m_post, QStringLiteral("reaction")) == value;
    body.insert(QStringLiteral("value"), again ? QVariant::fromValue(nullptr) : QVariant(value));
    const QVariantMap response = co_await client->request(QStringLiteral("feed/reaction"), body);
    if (!guard.alive())
        co_return;
    // The whole response is merged, so whatever keys the service returns replace the local ones.
    write(response);
}

QCoro::Task<bool> PostCard::signal(QString name, bool enabled)
{
    std::function<QCoro::Task<void>()> action = [this, name, enabled]() { return runSignal(name, enabled); };
    const bool done = co_await act(std::move(action));
    co_return done;
}

QCoro::Task<void> PostCard::runSignal(QString name, bool enabled)
{
    const ScreenGuard guard(this);
    OrderApi *client = api();
    if (!client)
        co_return;
    // The id is copied because setPostId may change m_postId while the request is pending, and the
    // list must be told about the post that was signalled.
    const QString id = m_postId;
    QVariantMap body;
    body.insert(QStringLiteral("post_id"), id);
    body.insert(QStringLiteral("action"), name);
    body.insert(QStringLiteral("enabled"), enabled);
    co_await client->request(kFeedSignal, body);
    if (!guard.alive())
        co_return;
    QVariantMap keys;
    // The local flag is set only after the request returns without throwing: save becomes "saved"
    // and hide becomes "_hidden".
    keys.insert(name == QLatin1String("save") ? QStringLiteral("saved") : QStringLiteral("_hidden"), enabled);
    write(keys);
    const QPointer<PostList> list = m_list;
    if (list)
        co_await list->notifyChanged(id);
}

QCoro::Task<bool> PostCard::follow()
{
    std::function<QCoro::Task<void>()> action = [this]() { return runFollow(); };
    const bool done = co_await act(std::move(action));
    co_return done;
}

QCoro::Task<void> PostCard::runFollow()
{
    const ScreenGuard guard(this);
    OrderApi *client = api();
    if (!client)
        co_return;
    // The request asks for the opposite of the current state, addressed by the post's object_id.
    const bool wanted = !isTrue(m_post.value(QStringLiteral("following")));
    QVariantMap body;
    body.insert(QStringLiteral("enabled"), wanted);
    const QVariantMap response = co_await client->request(
        QStringLiteral("feed/objects/") + textOf(m_post, QStringLiteral("object_id")) + QStringLiteral("/follow"), body);
    if (!guard.alive())
        co_return;
    QVariantMap keys;
    const QVariant enabled = response.value(QStringLiteral("enabled"));
    // A boolean answer from the service wins. Otherwise the requested state is assumed.
    keys.insert(QStringLiteral("following"), enabled.typeId() == QMetaType::Bool ? enabled.toBool() : wanted);
    // An answer without the count leaves the count shown as it was.
    if (isPresent(response.value(QStringLiteral("follower_count"))))
        keys.insert(QStringLiteral("follower_count"), response.value(QStringLiteral("follower_count")));
    write(keys);
}

QCoro::Task<bool> PostCard::hideObject()
{
    std::function<QCoro::Task<void>()> action = [this]() { return runHideObject(); };
    const bool done = co_await act(std::move(action));
    co_return done;
}

QCoro::Task<void> PostCard::runHideObject()
{
    const ScreenGuard guard(this);
    OrderApi *client = api();
    if (!client)
        co_return;
    const QString id = m_postId;
    QVariantMap body;
    body.insert(QStringLiteral("enabled"), true);
    // The hide request uses the id inside the object map, not the post's object_id key.
    co_await client->request(QStringLiteral("feed/objects/")
                                 + textOf(mapOf(m_post, QStringLiteral("object")), QStringLiteral("id"))
                                 + QStringLiteral("/hide"),
                             body);
    if (!guard.alive())
        co_return;
    QVariantMap keys;
    keys.insert(QStringLiteral("_hidden"), true);
    // Both flags are set together so the list can tell an object hide from a single-post hide.
    keys.insert(QStringLiteral("_hideObject"), true);
    write(keys);
    const QPointer<PostList> list = m_list;
    if (list)
        co_await list->notifyChanged(id);
}

QCoro::Task<bool> PostCard::repost()
{
    std::function<QCoro::Task<void>()> action = [this]() { return runRepost(); };
    const bool done = co_await act(std::move(action));
    co_return done;
}

QCoro::Task<void> PostCard::runRepost()
{
    const ScreenGuard guard(this);
    OrderApi *client = api();
    if (!client)
        co_return;
    // The list of the reader's own objects is fetched fresh on every repost.
    const QVariantMap answer = co_await client->request(QStringLiteral("business/objects"));
    if (!guard.alive())
        co_return;
    // A repost never lands in the object that published the source.
    const QVariantMap originObject = mapOf(m_post, QStringLiteral("origin_object"));
    // The source object is the repost's origin object when one is present, otherwise this post's
    // own object.
    const QString originObjectId = originObject.isEmpty() ? textOf(m_post, QStringLiteral("object_id"))
                                                           : textOf(originObject, QStringLiteral("id"));
    QList<QVariantMap> candidates;
    for (const QVariantMap &object : mapsOf(answer.value(QStringLiteral("objects")))) {
        const QString role = textOf(object, QStringLiteral("role"));
        // Only objects the reader owns or manages qualify, and never the source object.
        if ((role == QLatin1String("owner") || role == QLatin1String("manager"))
            && textOf(object, QStringLiteral("id")) != originObjectId)
            candidates.append(object);
    }
    if (candidates.isEmpty()) {
        showMessage(QStringLiteral("Для репоста нужен другой собственный объект."));
        co_return;
    }
    Navigation *stack = navigation();
    auto *dialog = new RepostDialog(candidates, this);
    showDialog(stack, dialog);
    const bool came = co_await nextAnswer(dialog);
    if (!guard.alive())
        co_return; // the dialog went with the card
    // Confirmed only when an answer came, the dialog was not dismissed and the reader confirmed.
    // The selection is read before the dialog is deleted.
    const bool confirmed = came && !dialog->dismissed() && dialog->confirmed();
    const QString objectId = dialog->selectedId();
    stack->close(dialog);
    dialog->deleteLater();
    if (!confirmed)
        co_return;
    const QString origin = textOf(m_post, QStringLiteral("origin_id"));
    QVariantMap body;
    // Reposting a repost targets the original post.
    body.insert(QStringLiteral("post_id"), origin.isEmpty() ? m_postId : origin);
    body.insert(QStringLiteral("object_id"), objectId);
    const QVariantMap response = co_await client->request(QStringLiteral("feed/repost"), body);
    if (!guard.alive())
        co_return;
    QVariantMap keys;
    // Only the new repost count is taken from the answer.
    keys.insert(QStringLiteral("repost_count"), response.value(QStringLiteral("repost_count")));
    write(keys);
    showMessage(QStringLiteral("Репост опубликован. Управление — в личном кабинете."));
}

QCoro::Task<void> PostCard::details()
{
    const ScreenGuard guard(this);
    Navigation *stack = navigation();
    auto *dialog = new PostDetails(m_post, mapOf(m_post, QStringLiteral("object")), this);
    showDialog(stack, dialog);
    const bool came = co_await nextAnswer(dialog);
    if (!guard.alive())
        co_return;
    // A missing answer or a dismissed dialog counts as closed. Both values below are read before
    // the dialog is deleted.
    const PostDetails::Choice choice = came && !dialog->dismissed() ? dialog->choice() : PostDetails::Choice::Closed;
    const QString originId = dialog->originId();
    const QVariantMap product = dialog->product();
    stack->close(dialog);
    dialog->deleteLater();
    if (choice == PostDetails::Choice::Origin) {
        const FeedContext feedContext = context();
        OrderApi *client = api();
        const QPointer<QObject> caller(this);
        // Only copied values and a guarded pointer are captured, so opening the publication does
        // not reach into the card.
        std::function<QCoro::Task<void>()> action = [feedContext, client, originId, caller]() {
            return openPublication(feedContext, client, originId, caller);
        };
        co_await act(std::move(action));
    } else if (choice == PostDetails::Choice::Product) {
        // Opening a product bypasses act, so it neither sets busy nor reports failures.
        showPublicProduct(context(), api(), product);
    }
}

void PostCard::openComments()
{
    // Only one comments sheet opens at a time. The open flag makes active() false, which stops the
    // photo wait.
    if (m_commentsOpen || !m_list)
        return;
    m_commentsOpen = true;
    Q_EMIT changed();
    qualifyPhoto();
    const QPointer<PostCard> self(this);
    kovra::openComments(
        navigation(), api(), m_post,
        [self](const QVariantMap &keys) {
            if (self)
                self->write(keys);
        },
        [self] {
            if (!self)
                return;
            // Runs when the sheet closes, so the card becomes active again and re-checks the photo
            // wait.
            self->m_commentsOpen = false;
            Q_EMIT self->changed();
            self->qualifyPhoto();
        });
}

void PostCard::openObject()
{
    const FeedContext feedContext = context();
    // Nothing happens unless the context supplies an opener.
    if (feedContext.openObject)
        feedContext.openObject(mapOf(m_post, QStringLiteral("object")));
}

void PostCard::socialChanged()
{
    if (!m_list)
        return;
    // The social state is applied to a copy. When apply reports no change, the card stays as it
    // is.
    QVariantMap post = m_post;
    if (!m_list->api() || !m_list->api()->socialState()->apply(post))
        return;
    m_post = post;
    m_list->updatePost(post);
    Q_EMIT changed();
    // A post hidden elsewhere is announced to the list. The returned task is not awaited.
    if (isTrue(post.value(QStringLiteral("_hidden"))))
        m_list->notifyChanged(m_postId);
}

}
