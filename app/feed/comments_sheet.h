#pragma once

#include "core/order_api.h"
#include "core/record_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kovra {

class Navigation;

// Opens the comments of `post` as a sheet. `change` receives the keys the
// card copies into its post record (`comment_count`, `last_comment`);
// `closed` runs once the sheet has gone.
void openComments(Navigation *navigation, OrderApi *api, const QVariantMap &post,
                  std::function<void(const QVariantMap &)> change, std::function<void()> closed);

// The comments of one post: read page by page, written, and deleted when
// they are the reader's own. The text being typed is kept per post in the
// social state, with the request id of a send under way, so that closing
// and opening the sheet again loses nothing and a repeated send is stored
// once. Loading and sending are separate: a load may run while a send
// waits, never two of the same kind.
class CommentsSheet : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened from a post's card")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(kovra::RecordListModel *comments READ comments CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(qreal heightFraction READ heightFraction NOTIFY heightFractionChanged)

public:
    using Change = std::function<void(const QVariantMap &)>;

    static constexpr int kMaxLength = 1000;
    static constexpr qreal kOpenFraction = 0.65;
    static constexpr qreal kMinFraction = 0.35;
    static constexpr qreal kMaxFraction = 0.95;

    CommentsSheet(OrderApi *api, QVariantMap post, Change change, Navigation *navigation, QObject *parent = nullptr);
    ~CommentsSheet() override;

    QString postId() const { return m_postId; }
    QString text() const { return m_text; }
    // The user's edit: kept as the post's draft, and a new request id for
    // whatever is sent next.
    void setText(const QString &text);
    RecordListModel *comments() const { return m_comments; }
    bool loading() const { return m_loading; }
    bool sending() const { return m_sending; }
    QString error() const { return m_error; }
    bool hasMore() const { return m_cursor.has_value(); }
    bool empty() const { return !m_loading && m_comments->count() == 0; }
    qreal heightFraction() const { return m_heightFraction; }

    Q_INVOKABLE void load(bool more = false) { runLoad(more); }
    Q_INVOKABLE void send() { runSend(); }
    // The delete button of the comment in that row.
    Q_INVOKABLE void removeAt(int row);
    Q_INVOKABLE void close();
    // The grab handle: the sheet follows the drag between its limits, and
    // closes when it was pulled well below the lower one.
    Q_INVOKABLE void dragTo(qreal fraction);
    Q_INVOKABLE void dragEnded();

    // The operations behind the actions, awaitable by tests.
    QCoro::Task<void> runLoad(bool more);
    QCoro::Task<void> runSend();
    QCoro::Task<void> runRemove(QString commentId);

Q_SIGNALS:
    void changed();
    void textChanged();
    void heightFractionChanged();
    void loadFinished();

private:
    QString path() const;
    void applyPage(const QVariantMap &answer, bool more, const std::optional<QString> &sentCursor);
    void setLoading(bool loading);
    void setSending(bool sending);
    void setError(const QString &error);
    void setTextKept(const QString &text);
    void report(const QVariantMap &change);

    QPointer<OrderApi> m_api;
    QString m_postId;
    Change m_change;
    QPointer<Navigation> m_navigation;
    RecordListModel *m_comments;
    QString m_text;
    std::optional<QString> m_cursor;
    bool m_loading = false;
    bool m_reloadWanted = false;
    bool m_sending = false;
    QString m_error;
    qreal m_heightFraction = kOpenFraction;
    bool m_pulledDown = false;
};

// 24 hexadecimal digits from the system's secure random source.
QString newCommentRequestId();

}
