// The feed page against the scripted feed service: how pages, newer posts
// and the saved view merge into the list, the interests dialog and the
// service's refusal of too many interests, when the check for newer posts
// may run, and which posts leave the list when a card hides them.

#include "feed/feed_page.h"
#include "feed/interests_dialog.h"
#include "feed/post_card.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"

#include "coro_wait.h"
#include "feed_fixture.h"

#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Collects each record's "id" in list order, for the tests where only membership and order matter.
QStringList ids(const PostList *list)
{
    QStringList out;
    for (const QVariantMap &post : list->records())
        out << post.value("id").toString();
    return out;
}

// What the list shows, with a post's like count after a colon where the
// expectation names one.
QStringList shown(const PostList *list, const QStringList &expected)
{
    // Unlike ids, each position is matched against the expected entry at the same index, so "b:7"
    // checks both that b sits there and that its like count is 7.
    QStringList out;
    const QList<QVariantMap> &records = list->records();
    for (int i = 0; i < records.size(); ++i) {
        QString item = records[i].value("id").toString();
        // Only expected entries with a colon get the count appended. Positions past the end of the
        // expectation stay bare ids, so a list longer than expected still fails the comparison.
        if (i < expected.size() && expected[i].contains(':'))
            item += ':' + QString::number(records[i].value("like_count").toInt());
        out << item;
    }
    return out;
}

}

// init and cleanup give every test function and every data row a fresh fixture and a fresh page,
// so no scripted answers, held requests or list state carry over.
class TestFeedPage : public QObject
{
    Q_OBJECT

    FeedFixture feed;
    // Held by pointer so a test can destroy the page while one of its requests is still held, as
    // goneWhileLoadingDropsTheAnswer does.
    std::unique_ptr<FeedPage> page;

    void makePage()
    {
        FeedPage::Options options;
        options.refreshPeriod = 1h; // the tests run the check themselves
        // The page is active from the start because checkNew sends nothing while the page is
        // inactive (see checkWaitsForItsMoment).
        page = std::make_unique<FeedPage>(feed.client.api.get(), feed.context(), options);
        page->setActive(true);
    }

    // The "feed" requests the fake client has seen, in the order sent. The tests compare this list
    // to prove which requests went out, or that none did.
    QStringList feedTargets() const { return FeedScript::targets(*feed.client.fake, "feed"); }

    // Replaces the whole scripted preferences object. With initialized false, the first load opens
    // the interests dialog (uninitializedFeedAsksForInterestsOnce).
    void setTopics(const QStringList &topics, bool initialized, const QStringList &interests = {})
    {
        feed.script.preferences = {{"initialized", initialized},
                                   {"interests", QJsonArray::fromStringList(interests)},
                                   {"topics", QJsonArray::fromStringList(topics)}};
    }

private Q_SLOTS:
    void init()
    {
        feed.setUp();
        // The fixture must be set up first, because the page is built on its client API and
        // context.
        makePage();
    }

    void cleanup()
    {
        // The page goes first, so it never outlives the client and context it was given.
        page.reset();
        feed.tearDown();
    }

    // Each step: "serve a b" (the feed), "saved-serve s1" (the saved posts),
    // "page N" (page size), "like a N" (the service's copy of a post), "load",
    // "more", "reload", "check", "check-start" (a check left in flight),
    // "scroll N", "saved" (the settings entry), "hold T", "unhold T",
    // "release" (the held answers, then the check in flight ends).
    void mergeRules_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("newCount");
        QTest::addColumn<QStringList>("asked");

        // A first page is asked with no cursor, which shows in the target as a bare "feed?".
        QTest::newRow("first page") << QStringList{"serve a b c", "load"} << QStringList{"a", "b", "c"} << 0
                                    << QStringList{"feed?"};
        // With a page size of 2, the first answer is a b. The second request carries the cursor of
        // that page, and c is appended.
        QTest::newRow("next page by the cursor")
            << QStringList{"page 2", "serve a b c", "load", "more"} << QStringList{"a", "b", "c"} << 0
            << QStringList{"feed?", "feed?cursor=c2&"};
        // The service now puts n in front and repeats a and b. Posts already listed are not added
        // twice, and n is not placed at the top by paging.
        QTest::newRow("next page repeating listed posts appends only new ones")
            << QStringList{"page 2", "serve a b c d", "load", "serve n a b c d", "more"}
            << QStringList{"a", "b", "c"} << 0 << QStringList{"feed?", "feed?cursor=c2&"};
        QTest::newRow("check at the top inserts newer posts at once")
            << QStringList{"serve a b", "load", "serve n1 n2 a b", "check"} << QStringList{"n1", "n2", "a", "b"} << 0
            << QStringList{"feed?", "feed?"};
        // At offset 8 the page still counts as at the top. At 100 (next row) the newer posts are
        // only counted and announced, not inserted.
        QTest::newRow("check 8 pixels down still inserts")
            << QStringList{"serve a b", "load", "scroll 8", "serve n1 a b", "check"} << QStringList{"n1", "a", "b"}
            << 0 << QStringList{"feed?", "feed?"};
        QTest::newRow("check scrolled down announces")
            << QStringList{"serve a b", "load", "scroll 100", "serve n1 n2 n3 a b", "check"} << QStringList{"a", "b"}
            << 3 << QStringList{"feed?", "feed?"};
        // The count is replaced by each check's result, not added to it.
        QTest::newRow("a later check replaces the count, 3 then 1 shows 1")
            << QStringList{"serve a b", "load", "scroll 100", "serve n1 n2 n3 a b", "check", "serve n3 a b", "check"}
            << QStringList{"a", "b"} << 1 << QStringList{"feed?", "feed?", "feed?"};
        // While the list is scrolled down, n1 is only announced, yet b already in the list takes
        // the service's like count of 7 in place.
        QTest::newRow("listed posts take the service's newer copy in place")
            << QStringList{"serve a b", "load", "scroll 100", "serve n1 a b", "like b 7", "check"}
            << QStringList{"a:0", "b:7"} << 1 << QStringList{"feed?", "feed?"};
        // The reload brings n1 into the list and resets the announced count to 0.
        QTest::newRow("the announced posts come with a full reload")
            << QStringList{"serve a b", "load", "scroll 100", "serve n1 a b", "check", "reload"}
            << QStringList{"n1", "a", "b"} << 0 << QStringList{"feed?", "feed?", "feed?"};
        QTest::newRow("saved view replaces the list with saved posts")
            << QStringList{"serve a b", "saved-serve s1 s2", "load", "saved"} << QStringList{"s1", "s2"} << 0
            << QStringList{"feed?", "feed?saved=1"};
        // The saved view can be opened before any feed load; its next page carries both the cursor
        // and saved=1.
        QTest::newRow("next page of the saved view")
            << QStringList{"page 1", "saved-serve s1 s2", "saved", "more"} << QStringList{"s1", "s2"} << 0
            << QStringList{"feed?saved=1", "feed?cursor=c1&saved=1"};
        QTest::newRow("check in the saved view asks for saved posts only")
            << QStringList{"serve a", "saved-serve s1", "load", "saved", "saved-serve s0 s1", "check"}
            << QStringList{"s0", "s1"} << 0 << QStringList{"feed?", "feed?saved=1", "feed?saved=1"};
        // The held check answer arrives after the switch to the saved view and is not applied, so
        // n1 never appears. Its request still shows among the targets.
        QTest::newRow("a check in flight when switching to saved is dropped")
            << QStringList{"serve a b",  "saved-serve s1", "load",    "serve n1 a b", "hold feed?",
                           "check-start", "saved",         "release"}
            << QStringList{"s1"} << 0 << QStringList{"feed?", "feed?", "feed?saved=1"};
        // unhold lets the reload's request through while the check's request stays held. When the
        // stale check ends after the reload, it does not overwrite the reloaded list, where a
        // shows 7.
        QTest::newRow("a check in flight when the feed reloads is dropped")
            << QStringList{"serve a b",   "load",     "serve n1 a b", "hold feed?", "check-start",
                           "unhold feed?", "like a 7", "reload",       "release"}
            << QStringList{"n1", "a:7", "b"} << 0 << QStringList{"feed?", "feed?", "feed?"};
    }

    void mergeRules()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(int, newCount);
        QFETCH(QStringList, asked);

        // Keeps the task started by "check-start" so that "release" can wait for it to end.
        std::optional<QCoro::Task<void>> inFlight;
        for (const QString &step : steps) {
            const QStringList words = step.split(' ');
            const QString verb = words.first();
            const QStringList rest = words.mid(1);
            if (verb == "serve") {
                feed.script.posts = FeedScript::postsNamed(rest);
            } else if (verb == "saved-serve") {
                // Saved posts are built with "o9" as the second argument, as in
                // unsavingInSavedViewKeepsThePost.
                feed.script.savedPosts = FeedScript::postsNamed(rest, "o9");
            } else if (verb == "page") {
                feed.script.pageSize = rest.first().toInt();
            } else if (verb == "like") {
                // Edits the service's copy in place. The named post must already be scripted,
                // since the result of find is dereferenced unchecked.
                feed.script.find(rest.first())->insert("like_count", rest.last().toInt());
            } else if (verb == "load" || verb == "reload") {
                QVERIFY(!waitVoid(page->load()));
            } else if (verb == "more") {
                QVERIFY(!waitVoid(page->load(true)));
            } else if (verb == "check") {
                QVERIFY(!waitVoid(page->checkNew()));
            } else if (verb == "check-start") {
                const int before = feed.client.fake->heldCount();
                inFlight = page->checkNew();
                // Waits until the fake holds one more request, which shows the check's request has
                // actually gone out before the next step runs.
                QTRY_COMPARE(feed.client.fake->heldCount(), before + 1);
            } else if (verb == "scroll") {
                page->setScrollOffset(rest.first().toDouble());
            } else if (verb == "saved") {
                QVERIFY(!waitVoid(page->runSettings("saved")));
            } else if (verb == "hold") {
                feed.script.held.insert(rest.first());
            } else if (verb == "unhold") {
                feed.script.held.remove(rest.first());
            } else if (verb == "release") {
                // The held targets are cleared first so that requests sent after the release are
                // not held again. Then the waiting answers are let through.
                feed.script.held.clear();
                feed.client.fake->releaseHeld();
                QVERIFY(inFlight);
                QVERIFY(!waitVoid(std::move(*inFlight)));
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
            // Every step must leave the page without an error, and the failure message names the
            // step that set one.
            QVERIFY2(page->error().isEmpty(), qPrintable(step + ": " + page->error()));
        }
        QCOMPARE(shown(page->posts(), expected), expected);
        QCOMPARE(page->newCount(), newCount);
        QCOMPARE(feedTargets(), asked);
        QVERIFY(!page->loading());
        // The announcement label is only checked when posts were announced.
        if (newCount > 0)
            QCOMPARE(page->newPostsLabel(), QStringLiteral("Новые публикации: %1 · показать").arg(newCount));
    }

    // The title switches as soon as the saved view is chosen, while the old list stays until the
    // saved answer arrives. No saved posts are scripted here, so the view then shows as empty.
    void savedViewTitleChangesAtOnce()
    {
        feed.script.posts = FeedScript::postsNamed({"a"});
        QVERIFY(!waitVoid(page->load()));
        QCOMPARE(page->title(), QStringLiteral("Лента Kovra"));
        feed.script.held.insert("feed?saved=1");
        auto switching = page->runSettings("saved");
        QTRY_COMPARE(feed.client.fake->heldCount(), 1);
        QCOMPARE(page->title(), QStringLiteral("Сохранённое"));
        QCOMPARE(ids(page->posts()), QStringList{"a"}); // until the saved posts arrive
        QVERIFY(page->loading());
        feed.script.held.clear();
        feed.client.fake->releaseHeld();
        QVERIFY(!waitVoid(std::move(switching)));
        QVERIFY(ids(page->posts()).isEmpty());
        QVERIFY(page->showsEmpty());
    }

    // Three situations in which checkNew must return without sending any request.
    void checkWaitsForItsMoment_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("before the first page") << "first page failed";
        QTest::newRow("while the feed is not on screen") << "inactive";
        QTest::newRow("while a page loads") << "loading";
    }

    void checkWaitsForItsMoment()
    {
        QFETCH(QString, moment);
        feed.script.pageSize = 1;
        feed.script.posts = FeedScript::postsNamed({"a", "b"});
        std::optional<QCoro::Task<void>> loading;
        if (moment == "first page failed") {
            // Every "feed" request fails with status 500, so the first page never loads and the
            // error comes from the shared request error message.
            feed.script.failures.insert("feed", Answer::json(500, "{}"));
            QVERIFY(!waitVoid(page->load()));
            QCOMPARE(page->error(), requestErrorMessage(500, std::nullopt));
            // Failures are cleared so a check that did run would succeed. Only the unchanged
            // request count shows that it was skipped.
            feed.script.failures.clear();
        } else {
            QVERIFY(!waitVoid(page->load()));
            if (moment == "inactive") {
                page->setActive(false);
            } else {
                // Holds the next-page request so the page stays in the loading state during the
                // check.
                feed.script.held.insert("feed?cursor=c1&");
                loading = page->load(true);
                QTRY_COMPARE(feed.client.fake->heldCount(), 1);
            }
        }
        // Automatic refresh is off in the inactive and loading cases. In the failed-first-page
        // case it may be either, but the check still sends nothing.
        QVERIFY(!page->autoRefreshEnabled() || moment == "first page failed");
        const qsizetype before = feedTargets().size();
        QVERIFY(!waitVoid(page->checkNew()));
        QCOMPARE(feedTargets().size(), before);
        // The held page load is released and awaited so it ends before cleanup destroys the page.
        if (loading) {
            feed.script.held.clear();
            feed.client.fake->releaseHeld();
            QVERIFY(!waitVoid(std::move(*loading)));
        }
    }

    void expiredCursorKeepsTheList()
    {
        feed.script.pageSize = 2;
        feed.script.posts = FeedScript::postsNamed({"a", "b", "c"});
        QVERIFY(!waitVoid(page->load()));
        // A 400 answer whose error is feed_cursor_expired gets its own message instead of the
        // generic one for the status.
        feed.script.failures.insert("feed?cursor=c2&", Answer::json(400, R"({"error":"feed_cursor_expired"})"));
        QVERIFY(!waitVoid(page->load(true)));
        QCOMPARE(page->error(), QStringLiteral("Обновите ленту, срок страницы истёк."));
        // The posts already listed stay, and a plain load afterwards clears the error.
        QCOMPARE(ids(page->posts()), (QStringList{"a", "b"}));
        QVERIFY(page->showsMore()); // "Показать ещё" stays
        QVERIFY(!waitVoid(page->load()));
        QVERIFY(page->error().isEmpty());
    }

    void hidingRemovesPosts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("left");
        // Hiding one post removes only a. Hiding its object removes every post of o1, so both a
        // and c go.
        QTest::newRow("uninteresting post") << "hidepost" << QStringList{"b", "c"};
        QTest::newRow("hidden object") << "hideobject" << QStringList{"b"};
    }

    void hidingRemovesPosts()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, left);
        // a and c share object o1, and b belongs to o2.
        feed.script.posts = {FeedScript::post("a", "o1"), FeedScript::post("b", "o2"), FeedScript::post("c", "o1")};
        QVERIFY(!waitVoid(page->load()));
        // The card works on the page's own list, so its result shows up directly in page->posts().
        PostCard card(page->posts(), "a");
        const Outcome<bool> done =
            wait(action == "hidepost" ? card.signal("hide", true) : card.hideObject());
        QVERIFY(done.value && *done.value);
        QCOMPARE(ids(page->posts()), left);
        if (action == "hideobject")
            QCOMPARE(feed.bodies("feed/objects/o1/hide"), (QList<QJsonObject>{QJsonObject{{"enabled", true}}}));
        else
            QCOMPARE(feed.bodies("feed/signal").first(),
                     (QJsonObject{{"post_id", "a"}, {"action", "hide"}, {"enabled", true}}));
    }

    // In the saved view, unsaving a post keeps it listed and only clears its saved flag.
    void unsavingInSavedViewKeepsThePost()
    {
        QJsonObject saved = FeedScript::post("s1", "o9");
        saved.insert("saved", true);
        feed.script.savedPosts = {saved};
        QVERIFY(!waitVoid(page->runSettings("saved")));
        PostCard card(page->posts(), "s1");
        QVERIFY(*wait(card.signal("save", false)).value);
        QCOMPARE(ids(page->posts()), QStringList{"s1"});
        QCOMPARE(page->posts()->post("s1")->value("saved").toBool(), false);
    }

    // A post whose card is not made right now (scrolled away) still follows
    // what another card confirmed.
    void postsWithoutCardFollowTheSocialState()
    {
        feed.script.posts = FeedScript::postsNamed({"a", "b"});
        QVERIFY(!waitVoid(page->load()));
        // A separate list from the fixture holds its own copy of a. The page's copy must still
        // take that card's confirmed reaction and like count, and must drop a when that card hides
        // it.
        auto elsewhere = feed.list({FeedScript::post("a")});
        PostCard other(elsewhere.get(), "a");
        QVERIFY(*wait(other.react("like")).value);
        QCOMPARE(page->posts()->post("a")->value("reaction").toString(), QStringLiteral("like"));
        QCOMPARE(page->posts()->post("a")->value("like_count").toInt(), 1);
        QVERIFY(*wait(other.signal("hide", true)).value);
        QCOMPARE(ids(page->posts()), QStringList{"b"});
    }

    // A feed whose preferences are not initialized opens the interests dialog on load. Skipping it
    // sends an empty interests list, closes the dialog and still loads the feed.
    void uninitializedFeedAsksForInterestsOnce()
    {
        setTopics({"Мёд", "Хлеб"}, false);
        feed.script.posts = FeedScript::postsNamed({"a"});
        QStringList offered;
        // Registers the handler for the next InterestsDialog the page shows; the handler runs when
        // the dialog opens.
        feed.answerNext<InterestsDialog>([&offered](InterestsDialog *dialog) {
            offered = dialog->topics();
            dialog->skip();
        });
        QVERIFY(!waitVoid(page->load()));
        QCOMPARE(offered, (QStringList{"Мёд", "Хлеб"}));
        QCOMPARE(feed.bodies("feed/preferences"), (QList<QJsonObject>{QJsonObject{{"interests", QJsonArray()}}}));
        QCOMPARE(feed.navigation->depth(), 0);
        QCOMPARE(ids(page->posts()), QStringList{"a"});
        QVERIFY(!page->loading());
        // The page's own preferences are marked initialized after the answer, which is why the
        // second load below opens no dialog.
        QCOMPARE(page->preferences()->value("initialized").toBool(), true);

        // Answered: the next first page asks nothing.
        QVERIFY(!waitVoid(page->load()));
        QCOMPARE(feed.navigation->depth(), 0);
        QCOMPARE(feed.bodies("feed/preferences").size(), 1);
    }

    void savedInterests_data()
    {
        QTest::addColumn<QStringList>("interests"); // the account's, before
        QTest::addColumn<QStringList>("toggled");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("chips, then trimmed pieces without the empty ones")
            << QStringList{} << QStringList{"Хлеб", "Мёд"} << " сыр , ,  молоко ,," << QStringList{"Хлеб", "Мёд", "сыр", "молоко"};
        QTest::newRow("earlier interests kept in their order, one taken off")
            << QStringList{"Хлеб", "ремонт", "Мёд"} << QStringList{"Хлеб"} << "" << QStringList{"ремонт", "Мёд"};
        QTest::newRow("repeats are the service's business")
            << QStringList{"Мёд"} << QStringList{} << "Мёд" << QStringList{"Мёд", "Мёд"};
        QTest::newRow("only blanks and commas") << QStringList{} << QStringList{} << " , ,, " << QStringList{};
    }

    void savedInterests()
    {
        QFETCH(QStringList, interests);
        QFETCH(QStringList, toggled);
        QFETCH(QString, other);
        QFETCH(QStringList, sent);
        // initialized is true so the first load opens no dialog, and only the explicit settings
        // entry does.
        setTopics({"Мёд", "Хлеб", "Сыр"}, true, interests);
        QVERIFY(!waitVoid(page->load()));
        // The values are captured by copy because the handler runs later, when the dialog appears.
        feed.answerNext<InterestsDialog>([toggled, other](InterestsDialog *dialog) {
            for (const QString &topic : toggled)
                dialog->toggle(topic);
            dialog->setOtherText(other);
            dialog->save();
        });
        QVERIFY(!waitVoid(page->runSettings("interests")));
        QCOMPARE(feed.bodies("feed/preferences"),
                 (QList<QJsonObject>{QJsonObject{{"interests", QJsonArray::fromStringList(sent)}}}));
        QCOMPARE(feed.navigation->depth(), 0);
        // The feed is read again for the new interests.
        QCOMPARE(feedTargets(), (QStringList{"feed?", "feed?"}));
    }

    void refusedInterestsStayInTheDialog()
    {
        QStringList topics;
        // 21 topics plus the other text make 22 interests, more than the 20 that the message below
        // names.
        for (int i = 1; i <= 21; ++i)
            topics << QStringLiteral("Тема %1").arg(i);
        setTopics(topics, true);
        QVERIFY(!waitVoid(page->load()));
        // QPointer so that a dialog closed and destroyed shows up as null instead of as a dangling
        // pointer.
        QPointer<InterestsDialog> dialog;
        feed.answerNext<InterestsDialog>([&dialog, topics](InterestsDialog *shown) {
            dialog = shown;
            for (const QString &topic : topics)
                shown->toggle(topic);
            shown->setOtherText("сыр");
            shown->save();
        });
        auto choosing = page->runSettings("interests");
        // Waits for the refusal to reach the dialog.
        QTRY_VERIFY(dialog && !dialog->error().isEmpty());
        QCOMPARE(dialog->error(), QStringLiteral("Выберите до 20 интересов."));
        // After the refusal the dialog is no longer busy, stays on top with the choices and text
        // as entered, and the page's preferences stay unchanged.
        QVERIFY(!dialog->busy());
        QCOMPARE(feed.top<InterestsDialog>(), dialog.data());
        QCOMPARE(dialog->selection(), topics);
        QCOMPARE(dialog->otherText(), QStringLiteral("сыр"));
        QVERIFY(page->preferences()->value("interests").toList().isEmpty());

        // Corrected in place and saved again.
        dialog->toggle("Тема 1");
        // Taking two topics off leaves 19 topics plus "сыр", which makes 20 and is accepted, so
        // this second save closes the dialog and ends the settings task.
        dialog->toggle("Тема 2");
        dialog->save();
        QVERIFY(!waitVoid(std::move(choosing)));
        QCOMPARE(feed.navigation->depth(), 0);
        // The kept topics stay in their order with the other text last, and both attempts were
        // posted.
        QCOMPARE(page->preferences()->value("interests").toStringList(), topics.mid(2) + QStringList{"сыр"});
        QCOMPARE(feed.bodies("feed/preferences").size(), 2);
        QVERIFY(page->error().isEmpty());
    }

    // Destroys the page while its first request is held, then releases the answer. All coroutine
    // frames started since must end, so the count returns to where it began.
    void goneWhileLoadingDropsTheAnswer()
    {
        const int framesBefore = LiveFrames::count();
        feed.script.held.insert("feed");
        // start() launches loading without the test keeping the task, so only the frame count
        // shows that it ended.
        page->start();
        QTRY_COMPARE(feed.client.fake->heldCount(), 1);
        page.reset();
        feed.script.held.clear();
        feed.client.fake->releaseHeld();
        // Retries until the released answer has been processed and the frames are gone.
        QTRY_COMPARE(LiveFrames::count(), framesBefore);
    }
};

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestFeedPage)
#include "tst_feed_page.moc"
