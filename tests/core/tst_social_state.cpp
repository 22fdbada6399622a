/*
 * Tests SocialState, which records the outcome of successful POST calls by path, body and response
 * and later applies it to post maps. record emits changed only for paths it has a rule for, and
 * apply returns whether it changed the given post. The rows of rules cover each path shape,
 * including query strings and paths without a rule. The other tests check that deleting a comment
 * clears its preview, that a newer record replaces the older one, and that clear drops recorded
 * changes, drafts and request ids without emitting changed.
 */
#include "core/social_state.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kovra;

namespace {

// Builds a post map with id, object_id (default "o1") and a caption; each apply works on a fresh
// one.
QVariantMap post(const QString &id, const QString &objectId = QStringLiteral("o1"))
{
    return QVariantMap{{"id", id}, {"object_id", objectId}, {"caption", "старая подпись"}};
}

}

class TestSocialState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each rule: what a successful POST records, and what applying it to the
    // post "p1" of object "o1" leaves in that post.
    void rules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("body");
        QTest::addColumn<QVariantMap>("response");
        QTest::addColumn<bool>("notifies");
        QTest::addColumn<QVariantMap>("expectedChanges"); // keys that must hold these values after apply

        QTest::newRow("reaction")
            << "feed/reaction" << QVariantMap{{"post_id", "p1"}, {"reaction", "like"}}
            << QVariantMap{{"my_reaction", "like"}, {"reaction_count", 4}} << true
            << QVariantMap{{"my_reaction", "like"}, {"reaction_count", 4}};
        QTest::newRow("save off")
            << "feed/signal" << QVariantMap{{"post_id", "p1"}, {"action", "save"}, {"enabled", false}}
            << QVariantMap{} << true << QVariantMap{{"saved", false}};
        QTest::newRow("hide")
            << "feed/signal" << QVariantMap{{"post_id", "p1"}, {"action", "hide"}, {"enabled", true}}
            << QVariantMap{} << true << QVariantMap{{"_hidden", true}};
        // A signal action other than save or hide is expected to record nothing and emit nothing.
        QTest::newRow("signal with another action")
            << "feed/signal" << QVariantMap{{"post_id", "p1"}, {"action", "view"}}
            << QVariantMap{} << false << QVariantMap{};
        // "enabled" in the response overrides the body: the body sends false, the response returns
        // true, and the expected state is following true.
        QTest::newRow("follow, response has enabled")
            << "feed/objects/o1/follow" << QVariantMap{{"enabled", false}}
            << QVariantMap{{"enabled", true}, {"follower_count", 12}} << true
            << QVariantMap{{"following", true}, {"follower_count", 12}};
        QTest::newRow("follow, enabled from the body")
            << "feed/objects/o1/follow" << QVariantMap{{"enabled", true}}
            << QVariantMap{} << true << QVariantMap{{"following", true}};
        QTest::newRow("comment added")
            << "feed/posts/p1/comments" << QVariantMap{{"text", "Отлично"}}
            << QVariantMap{{"comment_count", 3}, {"comment", QVariantMap{{"id", "c9"}}}} << true
            << QVariantMap{{"comment_count", 3}, {"last_comment", QVariantMap{{"id", "c9"}}}};
        QTest::newRow("repost")
            << "feed/repost" << QVariantMap{{"post_id", "p1"}} << QVariantMap{{"repost_count", 7}} << true
            << QVariantMap{{"repost_count", 7}};
        QTest::newRow("post deleted")
            << "feed/posts/p1" << QVariantMap{{"action", "delete"}} << QVariantMap{} << true
            << QVariantMap{{"_hidden", true}, {"_deleted", true}};
        // A post returned by the service is expected to take precedence over the caption sent in
        // the body.
        QTest::newRow("post edited, service returns the post")
            << "feed/posts/p1" << QVariantMap{{"caption", "из тела"}}
            << QVariantMap{{"post", QVariantMap{{"id", "p1"}, {"caption", "из ответа"}}}} << true
            << QVariantMap{{"caption", "из ответа"}};
        // Only caption and tags are listed among the expected changes; "other" from the body is
        // not checked.
        QTest::newRow("post edited, body values")
            << "feed/posts/p1" << QVariantMap{{"caption", "новая"}, {"tags", "а б"}, {"other", 1}}
            << QVariantMap{} << true << QVariantMap{{"caption", "новая"}, {"tags", "а б"}};
        // The query string is expected to be cut off, so "feed/repost?x=1" follows the repost
        // rule.
        QTest::newRow("query string is ignored")
            << "feed/repost?x=1" << QVariantMap{{"post_id", "p1"}} << QVariantMap{{"repost_count", 2}} << true
            << QVariantMap{{"repost_count", 2}};
        QTest::newRow("no rule: logout") << "auth/logout" << QVariantMap{} << QVariantMap{} << false << QVariantMap{};
        // A fifth path segment matches no rule, even though the first four match the comment rule.
        QTest::newRow("no rule: five segments")
            << "feed/posts/p1/comments/x" << QVariantMap{} << QVariantMap{} << false << QVariantMap{};
    }

    void rules()
    {
        QFETCH(QString, path);
        QFETCH(QVariantMap, body);
        QFETCH(QVariantMap, response);
        QFETCH(bool, notifies);
        QFETCH(QVariantMap, expectedChanges);

        SocialState state;
        QSignalSpy changed(&state, &SocialState::changed);
        state.record(path, body, response);
        // A path with a rule emits changed exactly once per record call; a path without one emits
        // nothing.
        QCOMPARE(changed.count(), notifies ? 1 : 0);

        QVariantMap target = post("p1");
        const QVariantMap before = target;
        // apply must return true exactly for the rows that notify.
        QCOMPARE(state.apply(target), notifies);
        for (auto it = expectedChanges.cbegin(); it != expectedChanges.cend(); ++it)
            QCOMPARE(target.value(it.key()), it.value());
        if (!notifies)
            QCOMPARE(target, before);

        // Another post of another object is never touched.
        QVariantMap other = post("p2", "o2");
        // p2 belongs to o2, so neither the post rules for p1 nor the follow rule for o1 apply to
        // it.
        QVERIFY(!state.apply(other));
    }

    void deletingTheLastCommentClearsItsPreview_data()
    {
        QTest::addColumn<QString>("deletedId");
        QTest::addColumn<bool>("previewCleared");
        QTest::newRow("the previewed comment") << "c1" << true;
        QTest::newRow("another comment") << "c2" << false;
    }

    void deletingTheLastCommentClearsItsPreview()
    {
        QFETCH(QString, deletedId);
        QFETCH(bool, previewCleared);
        SocialState state;
        // The response carries a null comment, meaning no comment is left to preview after the
        // deletion.
        state.record("feed/posts/p1/comments", QVariantMap{{"action", "delete"}, {"id", deletedId}},
                     QVariantMap{{"comment_count", 1}, {"comment", QVariant::fromValue(nullptr)}});

        // Two on-screen copies of the same post both follow the change.
        for (int copy = 0; copy < 2; ++copy) {
            QVariantMap target = post("p1");
            target.insert("last_comment", QVariantMap{{"id", "c1"}, {"text", "первый"}});
            QVERIFY(state.apply(target));
            QCOMPARE(target.value("comment_count").toInt(), 1);
            // The preview is cleared only when the deleted id matches the previewed comment c1;
            // the comment count is updated either way.
            QCOMPARE(target.value("last_comment").isNull(), previewCleared);
        }
    }

    void lastChangeWinsAndGetsNothingForOldPosts()
    {
        SocialState state;
        state.record("feed/repost", QVariantMap{{"post_id", "p1"}}, QVariantMap{{"repost_count", 1}});
        // The second record replaces the first, so p1 no longer receives its repost count.
        state.record("feed/repost", QVariantMap{{"post_id", "p2"}}, QVariantMap{{"repost_count", 5}});
        QVariantMap first = post("p1");
        QVERIFY(!state.apply(first));
        QVariantMap second = post("p2");
        QVERIFY(state.apply(second));
        QCOMPARE(second.value("repost_count").toInt(), 5);
    }

    void clearForgetsEverythingWithoutNotifying()
    {
        SocialState state;
        state.record("feed/objects/o1/follow", QVariantMap{{"enabled", true}}, QVariantMap{});
        state.setCommentDraft("p1", "недописанный комментарий");
        QCOMPARE(state.commentDraft("p1"), QStringLiteral("недописанный комментарий"));
        // Sets a request id for the draft text so that clear can be shown to drop it too.
        state.setCommentRequestId("p1", "недописанный комментарий", "0123456789abcdef01234567");

        QSignalSpy changed(&state, &SocialState::changed);
        // clear emits no changed, so views are not told to refresh by it.
        state.clear();
        QCOMPARE(changed.count(), 0);
        QVERIFY(state.commentDraft("p1").isEmpty());
        QCOMPARE(state.commentRequestId("p1", "недописанный комментарий"), std::nullopt);
        QVERIFY(state.followState("o1").isEmpty());
        QVariantMap target = post("p1");
        QVERIFY(!state.apply(target));
    }
};

QTEST_GUILESS_MAIN(TestSocialState)
#include "tst_social_state.moc"
