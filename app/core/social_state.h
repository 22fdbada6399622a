#pragma once

#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kovra {

// Carries the outcome of every successful social write (reactions, saves,
// hides, reposts, comments, post edits and deletions, follows) to every
// on-screen copy of a post or object, and keeps unsent comment text per post.
// Only the last recorded change is applied; listeners apply it when notified.
class SocialState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the service client")

public:
    explicit SocialState(QObject *parent = nullptr);

    void record(const QString &path, const QVariantMap &body, const QVariantMap &response);
    bool apply(QVariantMap &post) const;
    void clear();

    QString commentDraft(const QString &postId) const { return m_commentDrafts.value(postId); }
    void setCommentDraft(const QString &postId, const QString &text);

    // The request id of the comment being sent for a post, kept beside its
    // draft: a send repeated after the sheet was closed and opened again
    // (its answer lost or still on its way) carries the same id, so the
    // service stores the comment once. Given only for the text it was made
    // for; forgotten when the text is edited or the send succeeds.
    std::optional<QString> commentRequestId(const QString &postId, const QString &text) const;
    void setCommentRequestId(const QString &postId, const QString &text, const QString &requestId);
    void forgetCommentRequestId(const QString &postId) { m_commentRequests.remove(postId); }

    const std::optional<QString> &lastPostId() const { return m_lastPostId; }
    const std::optional<QString> &lastObjectId() const { return m_lastObjectId; }
    const QVariantMap &lastPatch() const { return m_lastPatch; }
    QVariantMap followState(const QString &objectId) const { return m_followStates.value(objectId); }

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> m_lastPostId;
    std::optional<QString> m_lastObjectId;
    QVariantMap m_lastPatch;
    QHash<QString, QVariantMap> m_followStates;
    QHash<QString, QString> m_commentDrafts;
    struct CommentRequest
    {
        QString text;
        QString requestId;
    };
    QHash<QString, CommentRequest> m_commentRequests;
};

}
