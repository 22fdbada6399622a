/*
 * Turns each successful social write into a stored change and hands it on to post maps. record()
 * maps a write's path, request body and response to a patch for one post or a follow state for one
 * object, keeps it as the last change and emits changed(). apply() merges that last change into a
 * post map that matches by id or object_id. Follow states accumulate per object across records,
 * while comment drafts and pending request ids are kept per post until clear().
 */
#include "social_state.h"

namespace kovra {

namespace {

// Gives the value only when it is held as a string; a number or a missing key yields the empty
// string.
QString text(const QVariantMap &map, const char *key)
{
    const auto value = map.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

}

SocialState::SocialState(QObject *parent) : QObject(parent) {}

void SocialState::record(const QString &path, const QVariantMap &body, const QVariantMap &response)
{
    // The query is cut off first, so "feed/posts/7?x=1" is handled like "feed/posts/7".
    const QString plainPath = path.section(QLatin1Char('?'), 0, 0);
    const QStringList segments = plainPath.split(QLatin1Char('/'));
    const QString action = text(body, "action");

    std::optional<QString> postId;
    std::optional<QString> objectId;
    QVariantMap patch;

    if (plainPath == QLatin1String("feed/reaction")) {
        postId = text(body, "post_id");
        // A reaction's response is the patch as it stands: every key the service returned
        // overwrites that field of the post.
        patch = response;
    } else if (plainPath == QLatin1String("feed/signal") && action == QLatin1String("save")) {
        postId = text(body, "post_id");
        patch.insert(QStringLiteral("saved"), body.value(QStringLiteral("enabled")));
    } else if (plainPath == QLatin1String("feed/signal") && action == QLatin1String("hide")) {
        postId = text(body, "post_id");
        // Underscore keys are flags set here for the post's copies, not fields from the service.
        patch.insert(QStringLiteral("_hidden"), body.value(QStringLiteral("enabled")));
    } else if (segments.size() == 4 && segments[0] == QLatin1String("feed")
               && segments[1] == QLatin1String("objects") && segments[3] == QLatin1String("follow")) {
        // For "feed/objects/42/follow" the object is "42". The response's enabled wins over the
        // requested one, follower_count is copied only when returned, and the state is kept across
        // later records.
        objectId = segments[2];
        QVariantMap follow;
        follow.insert(QStringLiteral("following"),
                      response.contains(QStringLiteral("enabled")) ? response.value(QStringLiteral("enabled"))
                                                                   : body.value(QStringLiteral("enabled")));
        if (response.contains(QStringLiteral("follower_count")))
            follow.insert(QStringLiteral("follower_count"), response.value(QStringLiteral("follower_count")));
        m_followStates.insert(*objectId, follow);
    } else if (segments.size() == 4 && segments[1] == QLatin1String("posts")
               && segments[3] == QLatin1String("comments")) {
        // For "feed/posts/7/comments" the post is "7"; the comment becomes last_comment only when
        // the response carries a non-null one.
        postId = segments[2];
        patch.insert(QStringLiteral("comment_count"), response.value(QStringLiteral("comment_count")));
        const auto comment = response.value(QStringLiteral("comment"));
        if (comment.isValid() && !comment.isNull())
            patch.insert(QStringLiteral("last_comment"), comment);
        // The deleted comment's id travels as _removed_comment so apply() can clear last_comment
        // when it is that comment.
        if (action == QLatin1String("delete"))
            patch.insert(QStringLiteral("_removed_comment"), body.value(QStringLiteral("id")));
    } else if (plainPath == QLatin1String("feed/repost")) {
        postId = text(body, "post_id");
        patch.insert(QStringLiteral("repost_count"), response.value(QStringLiteral("repost_count")));
    } else if (segments.size() == 3 && segments[0] == QLatin1String("feed")
               && segments[1] == QLatin1String("posts")) {
        postId = segments[2];
        if (action == QLatin1String("delete")) {
            // Deleting a post marks it both hidden and deleted instead of dropping its fields.
            patch.insert(QStringLiteral("_hidden"), true);
            patch.insert(QStringLiteral("_deleted"), true);
        } else if (isMap(response.value(QStringLiteral("post")))) {
            patch = response.value(QStringLiteral("post")).toMap();
        } else {
            for (const char *key : {"caption", "tags", "service"}) {
                const QString k = QLatin1String(key);
                if (body.contains(k))
                    patch.insert(k, body.value(k));
            }
        }
    } else {
        // Unrecognised paths leave the last change as it was and emit nothing.
        return;
    }

    // Each branch sets at most one of the two ids, and the other is reset here so apply() cannot
    // match a stale one.
    m_lastPostId = postId;
    m_lastObjectId = objectId;
    m_lastPatch = patch;
    Q_EMIT changed();
}

bool SocialState::apply(QVariantMap &post) const
{
    const QVariant id = post.value(QStringLiteral("id"));
    const QVariant objectId = post.value(QStringLiteral("object_id"));
    // A post whose id is not held as a string never matches, even if it reads the same.
    const bool postMatches = m_lastPostId && id.typeId() == QMetaType::QString && id.toString() == *m_lastPostId;
    // An object match also needs a stored follow state, which the follow branch writes before its
    // id is recorded.
    const bool objectMatches = m_lastObjectId && objectId.typeId() == QMetaType::QString
        && objectId.toString() == *m_lastObjectId && m_followStates.contains(*m_lastObjectId);
    if (!postMatches && !objectMatches)
        return false;

    if (postMatches) {
        // Checked before merging, so the comparison uses the post's own last_comment; the marker
        // itself is then copied in with the rest.
        const auto removed = m_lastPatch.constFind(QStringLiteral("_removed_comment"));
        if (removed != m_lastPatch.cend()) {
            const QVariant last = post.value(QStringLiteral("last_comment"));
            if (isMap(last) && last.toMap().value(QStringLiteral("id")) == *removed)
                post.insert(QStringLiteral("last_comment"), QVariant::fromValue(nullptr));
        }
        for (auto it = m_lastPatch.cbegin(); it != m_lastPatch.cend(); ++it)
            post.insert(it.key(), it.value());
    }
    if (objectMatches) {
        // The stored following and follower_count values overwrite the post's fields.
        const QVariantMap follow = m_followStates.value(*m_lastObjectId);
        for (auto it = follow.cbegin(); it != follow.cend(); ++it)
            post.insert(it.key(), it.value());
    }
    return true;
}

// Forgets the last change, every follow state, draft and pending comment request; no changed() is
// emitted.
void SocialState::clear()
{
    m_lastPostId.reset();
    m_lastObjectId.reset();
    m_lastPatch = QVariantMap();
    m_followStates.clear();
    m_commentDrafts.clear();
    m_commentRequests.clear();
}

void SocialState::setCommentDraft(const QString &postId, const QString &text)
{
    // An empty draft is removed rather than stored; commentDraft() gives the empty string either
    // way.
    if (text.isEmpty())
        m_commentDrafts.remove(postId);
    else
        m_commentDrafts.insert(postId, text);
}

std::optional<QString> SocialState::commentRequestId(const QString &postId, const QString &text) const
{
    const auto found = m_commentRequests.constFind(postId);
    // The id is returned only while the text is exactly the one it was made for; after any edit
    // the caller gets nothing.
    if (found == m_commentRequests.cend() || found->text != text)
        return std::nullopt;
    return found->requestId;
}

void SocialState::setCommentRequestId(const QString &postId, const QString &text, const QString &requestId)
{
    // One pending request per post: a new text replaces the older entry.
    m_commentRequests.insert(postId, CommentRequest{text, requestId});
}

}
