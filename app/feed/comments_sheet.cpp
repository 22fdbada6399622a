/*
 * Backs the comments sheet of one post. openComments builds a CommentsSheet, pushes it onto the
 * navigation stack and starts the first page load. runLoad fetches pages from the post's comments
 * path and merges them into the record model through applyPage. runSend and runRemove post to the
 * same path, then reload the first page and report comment_count and last_comment through the
 * change callback. The typed draft and a send's request id live in the api's social state, keyed
 * by post id, so they outlive the sheet. A ScreenGuard checked after every await stops work on a
 * sheet that has been destroyed.
 */
#include "comments_sheet.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"
#include "core/social_state.h"

#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

namespace kovra {

namespace {

// A record without an id gives an empty string, which applyPage treats as a comment to skip.
QString idOf(const QVariantMap &record)
{
    return record.value(QStringLiteral("id")).toString();
}

// Gives an explicit null, so that last_comment can be reported as cleared rather than left out
// when no comments remain.
QVariant nullValue()
{
    return QVariant::fromValue(nullptr);
}

}

// Fills three 32-bit words from the system's secure generator and hex-encodes their 12 bytes,
// which gives 24 hex digits.
QString newCommentRequestId()
{
    quint32 words[3];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

void openComments(Navigation *navigation, OrderApi *api, const QVariantMap &post,
                  std::function<void(const QVariantMap &)> change, std::function<void()> closed)
{
    // A null navigation falls back to the shared instance. The sheet takes the navigation as its
    // QObject parent, so it is deleted with it if nothing removes it first.
    if (!navigation)
        navigation = Navigation::instance();
    auto *sheet = new CommentsSheet(api, post, std::move(change), navigation);
    // However the sheet goes (closed by the user, or with the window), the
    // card learns it once and lets its clip and view reports run again.
    if (closed)
        QObject::connect(sheet, &QObject::destroyed, [closed] { closed(); });
    navigation->pushOwned(sheet, Navigation::Kind::Sheet);
    // load() starts runLoad without awaiting it, so openComments returns before any answer
    // arrives.
    sheet->load();
}

CommentsSheet::CommentsSheet(OrderApi *api, QVariantMap post, Change change, Navigation *navigation, QObject *parent)
    : QObject(parent), m_api(api), m_postId(idOf(post)), m_change(std::move(change)), m_navigation(navigation),
      m_comments(new RecordListModel(
          {QStringLiteral("id"), QStringLiteral("author"), QStringLiteral("text"), QStringLiteral("mine")},
          QStringLiteral("id"), this))
{
    // Without an api there is no social state, so the sheet starts empty and keeps no draft.
    if (m_api)
        m_text = m_api->socialState()->commentDraft(m_postId);
}

CommentsSheet::~CommentsSheet() = default;

QString CommentsSheet::path() const
{
    // For post 42 this gives feed/posts/42/comments. runLoad appends ?cursor=… for later pages,
    // while send and delete post to the bare path.
    return QStringLiteral("feed/posts/") + m_postId + QStringLiteral("/comments");
}

void CommentsSheet::setText(const QString &text)
{
    // Longer input is cut with left(), so 1200 typed characters keep the first 1000.
    const QString limited = text.left(kMaxLength);
    if (limited == m_text) {
        // The field may hold more than is kept: give it back the limit.
        if (limited != text)
            Q_EMIT textChanged();
        return;
    }
    // Any real change drops the request id stored for this post, so the next send gets a fresh id
    // and is not taken as a repeat of the earlier text.
    if (m_api)
        m_api->socialState()->forgetCommentRequestId(m_postId);
    setTextKept(limited);
    if (limited != text)
        Q_EMIT textChanged();
}

// Used by setText and by a successful send, which empties the field. It writes the draft into the
// social state so that a sheet opened later for the same post starts from it. It leaves the
// request id alone.
void CommentsSheet::setTextKept(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    if (m_api)
        m_api->socialState()->setCommentDraft(m_postId, text);
    Q_EMIT textChanged();
}

void CommentsSheet::setLoading(bool loading)
{
    // These three setters emit changed only on a real change, so repeated writes do not disturb
    // bindings on loading, sending and error.
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT changed();
}

void CommentsSheet::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    Q_EMIT changed();
}

void CommentsSheet::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT changed();
}

void CommentsSheet::report(const QVariantMap &change)
{
    if (m_change)
        m_change(change);
}

void CommentsSheet::close()
{
    // The navigation is held by a QPointer, so once it is gone this call does nothing.
    if (m_navigation)
        m_navigation->close(this);
}

void CommentsSheet::removeAt(int row)
{
    // An out-of-range row gives an empty map, whose mine flag is false, so nothing is removed. The
    // same holds for a comment that is not the reader's own.
    const QVariantMap comment = m_comments->records().value(row);
    if (comment.value(QStringLiteral("mine")).toBool())
        runRemove(idOf(comment));
}

void CommentsSheet::dragTo(qreal fraction)
{
    // A drag to 0.2 is below 0.35 − 0.1 = 0.25, so it marks the sheet as pulled down and keeps the
    // height at 0.35. A drag to 0.3 is only clamped. The flag follows the latest position, so
    // dragging back up before release cancels the close.
    m_pulledDown = fraction < kMinFraction - 0.1;
    const qreal kept = std::clamp(fraction, kMinFraction, kMaxFraction);
    if (qFuzzyCompare(kept, m_heightFraction))
        return;
    m_heightFraction = kept;
    Q_EMIT heightFractionChanged();
}

void CommentsSheet::dragEnded()
{
    // exchange clears the flag as it reads it, so a later release with no new drag cannot close
    // the sheet.
    if (std::exchange(m_pulledDown, false))
        close();
}

void CommentsSheet::applyPage(const QVariantMap &answer, bool more, const std::optional<QString> &sentCursor)
{
    // For more pages the present records are kept and new ones appended. For a first page the list
    // starts empty and replaces everything. An id already seen, in the list or earlier in the same
    // answer, is skipped.
    QList<QVariantMap> list = more ? m_comments->records() : QList<QVariantMap>();
    QSet<QString> listed;
    for (const QVariantMap &comment : list)
        listed.insert(idOf(comment));
    for (const QVariant &item : answer.value(QStringLiteral("comments")).toList()) {
        const QVariantMap comment = item.toMap();
        const QString id = idOf(comment);
        if (id.isEmpty() || listed.contains(id))
            continue;
        listed.insert(id);
        list.append(comment);
    }
    const QVariant cursor = answer.value(QStringLiteral("cursor"));
    // Clearing first means an answer without a string cursor, or with an empty one, ends paging
    // and hasMore turns false. For example, sending cursor "abc" and getting "abc" back also ends
    // it.
    m_cursor.reset();
    // A cursor that does not move on would offer the same page forever.
    if (cursor.typeId() == QMetaType::QString && !cursor.toString().isEmpty()
        && (!more || cursor.toString() != sentCursor))
        m_cursor = cursor.toString();
    m_comments->replace(list);
    Q_EMIT changed();
}

QCoro::Task<void> CommentsSheet::runLoad(bool more)
{
    // A request for more pages made during any load returns at once, without waiting.
    if (m_loading) {
        // A first page asked for during a load (after a send or a delete)
        // runs once that load is over, and the asker waits for it.
        if (!more) {
            m_reloadWanted = true;
            auto finished = signalOrGone(this, &CommentsSheet::loadFinished);
            co_await finished;
        }
        co_return;
    }
    // Asking for more without a cursor does nothing, so when hasMore is false the list is
    // complete.
    if (!m_api || (more && !m_cursor))
        co_return;
    const ScreenGuard guard(this);
    setLoading(true);
    bool next = more;
    // The loop runs once for the asked page, then once more for each first-page reload asked for
    // while it awaited. Only the first pass can send the cursor, because next turns false after
    // it. loadFinished at the end releases any sheet waiting at signalOrGone.
    do {
        m_reloadWanted = false;
        setError(QString());
        const std::optional<QString> sentCursor = next ? m_cursor : std::nullopt;
        QString target = path();
        if (sentCursor)
            target += QStringLiteral("?cursor=") + QString::fromLatin1(QUrl::toPercentEncoding(*sentCursor));
        QString failure;
        try {
            auto call = whileAlive<QVariantMap>(this, m_api->request(target));
            const QVariantMap answer = co_await call;
            applyPage(answer, next, sentCursor);
            // The count is reported only when the service sent one, so a page without it leaves
            // the card's count alone.
            if (answer.contains(QStringLiteral("comment_count")))
                report({{QStringLiteral("comment_count"), answer.value(QStringLiteral("comment_count"))}});
        } catch (const OperationCancelled &) {
            // Leaving here skips clearing loading and emitting loadFinished.
            co_return;
        } catch (const OrderApiException &error) {
            failure = error.message();
        } catch (...) {
            failure = messages::genericFailure;
        }
        // A failure leaves the list as it was and shows the error. The loop still ends with
        // loading cleared.
        if (!guard.alive())
            co_return;
        if (!failure.isEmpty())
            setError(failure);
        next = false;
    } while (m_reloadWanted);
    setLoading(false);
    Q_EMIT loadFinished();
}

QCoro::Task<void> CommentsSheet::runSend()
{
    // The text is trimmed before it is checked and sent, so input made only of spaces sends
    // nothing.
    const QString text = m_text.trimmed();
    if (m_sending || text.isEmpty() || !m_api)
        co_return;
    SocialState *social = m_api->socialState();
    // The id stays with the post's draft until the send succeeds or the
    // text changes, so pressing send again, here or in a sheet opened
    // later, repeats the same request.
    QString requestId = social->commentRequestId(m_postId, text).value_or(QString());
    if (requestId.isEmpty()) {
        requestId = newCommentRequestId();
        social->setCommentRequestId(m_postId, text, requestId);
    }
    const ScreenGuard guard(this);
    setSending(true);
    setError(QString());
    QString failure;
    try {
        const QVariantMap body{{QStringLiteral("text"), text}, {QStringLiteral("request_id"), requestId}};
        auto call = whileAlive<QVariantMap>(this, m_api->request(path(), body));
        const QVariantMap answer = co_await call;
        // The stored id is dropped only while it still belongs to this text. An edit during the
        // send has already dropped it through setText.
        if (social->commentRequestId(m_postId, text) == requestId)
            social->forgetCommentRequestId(m_postId);
        // This empties the field and the stored draft even if the user typed during the send. The
        // answer's comment becomes last_comment for the card before the reload.
        setTextKept(QString());
        QVariantMap change{{QStringLiteral("comment_count"), answer.value(QStringLiteral("comment_count"))}};
        if (answer.contains(QStringLiteral("comment")))
            change.insert(QStringLiteral("last_comment"), answer.value(QStringLiteral("comment")));
        report(change);
        // The reload runs while sending is still true, so no second send can start. If a load is
        // already running, this waits for its queued first-page reload.
        co_await runLoad(false);
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!guard.alive())
        co_return;
    if (!failure.isEmpty())
        setError(failure);
    setSending(false);
}

QCoro::Task<void> CommentsSheet::runRemove(QString commentId)
{
    // A delete uses the sending flag, so a delete and a send never run together, and a delete
    // asked for during either one is ignored.
    if (m_sending || !m_api)
        co_return;
    const ScreenGuard guard(this);
    setSending(true);
    setError(QString());
    QString failure;
    try {
        const QVariantMap body{{QStringLiteral("action"), QStringLiteral("delete")}, {QStringLiteral("id"), commentId}};
        auto call = whileAlive<QVariantMap>(this, m_api->request(path(), body));
        const QVariantMap answer = co_await call;
        // Gone on the service: out of the list now, so that the newest
        // comment below is right even when the reload fails.
        QList<QVariantMap> list = m_comments->records();
        list.removeIf([&commentId](const QVariantMap &comment) { return idOf(comment) == commentId; });
        m_comments->replace(list);
        Q_EMIT changed();
        co_await runLoad(false);
        if (!guard.alive())
            co_return;
        // The first record of the reloaded list becomes last_comment, or an explicit null when
        // none remain.
        const QList<QVariantMap> &now = m_comments->records();
        report({{QStringLiteral("comment_count"), answer.value(QStringLiteral("comment_count"))},
                {QStringLiteral("last_comment"), now.isEmpty() ? nullValue() : QVariant(now.first())}});
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!guard.alive())
        co_return;
    if (!failure.isEmpty())
        setError(failure);
    setSending(false);
}

}
