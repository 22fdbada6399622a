// The post card against the scripted feed service: what it shows for a post,
// the reader's actions and what they send, the write-back into its list, the
// other copies of a post reached through the social state, the photo view
// report and its rules, and the single-post page.

#include "feed/post_card.h"
#include "feed/post_dialogs.h"
#include "feed/publication_page.h"

#include "core/error_catalogue.h"
#include "core/order_api.h"

#include "coro_wait.h"
#include "feed_fixture.h"
#include "view_harness.h"

#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// The delay every card gets from cardFor before a photo view is reported. It is kept short so the
// QTRY waits end quickly. Waiting three times this delay (120 ms) is how the tests show that no
// second report follows. The expected report bodies still say 2000 ms, so the sent duration does
// not come from this setting.
constexpr auto kViewDelay = 40ms;

// Maps an empty string to JSON null and any other text to a JSON string. Data rows can then write
// "" for "no reaction", both when seeding a post and when checking the value sent.
QJsonValue reactionValue(const QString &reaction)
{
    return reaction.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reaction);
}

}

// Each slot runs against a fresh scripted service, because init sets the fixture up and cleanup
// tears it down. Script fields a test changes (posts, objects, failures, held routes,
// followAnswersCount) therefore do not carry into the next test.
class TestPostCard : public QObject
{
    Q_OBJECT

    FeedFixture feed;

    // Builds a card that reads the record with this id from the given list. It gets the short view
    // delay and a one-hour message time, far longer than any test runs. The card is owned by the
    // caller, so it is destroyed before the list it points to when both are locals in the same
    // test.
    std::unique_ptr<PostCard> cardFor(PostList *list, const QString &id)
    {
        auto card = std::make_unique<PostCard>(list, id);
        card->setViewDelay(kViewDelay);
        card->setMessageTime(1h);
        return card;
    }

private Q_SLOTS:
    // init and cleanup bracket each test slot, and each data row of a data-driven slot.
    void init() { feed.setUp(); }
    void cleanup() { feed.tearDown(); }

    // Worked cases for the compact count. Below 1000 the number is shown as is. From 1000 it is
    // shown in thousands with one decimal, rounded half up: 1250 gives 1.3. From 10000 no decimal
    // is shown: 15000 gives 15. 999999 stays in thousands as "1000 тыс." rather than moving to
    // millions. Millions start at exactly 1000000.
    void compactCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("below a thousand") << qint64(999) << "999";
        QTest::newRow("a thousand") << qint64(1000) << "1.0 тыс.";
        QTest::newRow("one decimal below ten thousand") << qint64(1234) << "1.2 тыс.";
        QTest::newRow("rounded up to the decimal") << qint64(1250) << "1.3 тыс.";
        QTest::newRow("ten thousand and more without decimals") << qint64(15000) << "15 тыс.";
        QTest::newRow("just below a million") << qint64(999999) << "1000 тыс.";
        QTest::newRow("a million") << qint64(1000000) << "1.0 млн";
        QTest::newRow("millions with one decimal") << qint64(2500000) << "2.5 млн";
    }

    // Checks the free kovra::compactCount, not a card method. The card's action buttons are
    // expected to use the same format.
    void compactCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, shown);
        QCOMPARE(kovra::compactCount(count), shown);
    }

    // Each row fixes the caption fallback order. The caption text comes first, then "Товар: " with
    // the product name, then the service text, then "Подробнее". The comment line shows "author:
    // text" of the last comment when there is one. Otherwise it says "Открыть комментарии" when
    // the count is above zero, and "Написать комментарий" when there are no comments.
    void showsPost_data()
    {
        QTest::addColumn<QJsonObject>("post");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("commentLine");
        QTest::addColumn<int>("pages"); // photo pages; -1 for a clip

        // The helper's default post already carries the caption "Публикация p1" and an available
        // shop object. Every other row copies it and overrides only the keys it tests.
        QJsonObject plain = FeedScript::post("p1", "o1", "Лавка Айгуль");
        QTest::newRow("caption, one photo, no comments")
            << plain << "Публикация p1" << "Лавка Айгуль" << "Лавка Айгуль · Магазин · Доступен"
            << "Написать комментарий" << 1;

        QJsonObject product = plain;
        product.insert("caption", "");
        product.insert("product", QJsonObject{{"id", "pr1"}, {"name", "Мёд горный"}});
        product.insert("comment_count", 3);
        QJsonArray three{FeedScript::photo("a"), FeedScript::photo("b"), FeedScript::photo("c")};
        product.insert("media", three);
        // Three photos give three pages. comment_count 3 with no last_comment picks the "open
        // comments" line.
        QTest::newRow("product caption, three photos, comments but none read")
            << product << "Товар: Мёд горный" << "Лавка Айгуль" << "Лавка Айгуль · Магазин · Доступен"
            << "Открыть комментарии" << 3;

        QJsonObject service = plain;
        service.insert("caption", "");
        service.insert("service", "Доставка по городу");
        service.insert("last_comment", QJsonObject{{"id", "c1"}, {"author", "Бекзат"}, {"text", "Есть в наличии?"}});
        service.insert("comment_count", 1);
        QTest::newRow("service caption, last comment") << service << "Доставка по городу" << "Лавка Айгуль"
                                                       << "Лавка Айгуль · Магазин · Доступен"
                                                       << "Бекзат: Есть в наличии?" << 1;

        QJsonObject bare = plain;
        bare.insert("caption", "");
        bare.insert("media", QJsonArray());
        // The object kind and availability flag change the tooltip to "Мастерская" and "Сейчас
        // недоступен". An empty media array gives zero pages and no pager.
        QJsonObject closed = FeedScript::object("o1", "Лавка Айгуль", "workshop", false);
        bare.insert("object", closed);
        QTest::newRow("nothing to say, no media, unavailable")
            << bare << "Подробнее" << "Лавка Айгуль" << "Лавка Айгуль · Мастерская · Сейчас недоступен"
            << "Написать комментарий" << 0;

        // A repost gets an arrow before the header name, and the origin object's name is added at
        // the end of the tooltip. A clip as the first media item makes the whole card a video
        // card, so the photo after it is not used as a page.
        QJsonObject repost = plain;
        repost.insert("origin_id", "p0");
        repost.insert("origin_object", QJsonObject{{"id", "o2"}, {"name", "Пекарня Нан"}});
        repost.insert("media", QJsonArray{FeedScript::video("clip"), FeedScript::photo("after")});
        QTest::newRow("repost of a clip followed by a photo")
            << repost << "Публикация p1" << "↪ Лавка Айгуль"
            << "Лавка Айгуль · Магазин · Доступен · Репост: Пекарня Нан" << "Написать комментарий" << -1;
    }

    // The accessible caption name is always the shown caption with a fixed prefix. For a clip, the
    // file and poster paths are built from the media name, so "clip" gives media/files/clip.mp4
    // and clip-poster.jpg.
    void showsPost()
    {
        QFETCH(QJsonObject, post);
        QFETCH(QString, caption);
        QFETCH(QString, header);
        QFETCH(QString, toolTip);
        QFETCH(QString, commentLine);
        QFETCH(int, pages);

        auto list = feed.list({post});
        auto card = cardFor(list.get(), "p1");
        QCOMPARE(card->displayCaption(), caption);
        QCOMPARE(card->captionAccessibleName(), "Описание публикации: " + caption);
        QCOMPARE(card->headerName(), header);
        QCOMPARE(card->headerToolTip(), toolTip);
        QCOMPARE(card->commentLine(), commentLine);
        QCOMPARE(card->isVideo(), pages < 0);
        if (pages < 0) {
            QVERIFY(card->photoPaths().isEmpty());
            QCOMPARE(card->videoPath(), QStringLiteral("media/files/clip.mp4"));
            QCOMPARE(card->posterPath(), QStringLiteral("media/files/clip-poster.jpg"));
            QVERIFY(!card->showsPager());
            return;
        }
        // The pager shows only from two pages up. The indicator is one-based, so page index
        // pages-1 reads "3 / 3" for three photos. Back and forward are enabled only where a page
        // exists on that side.
        QCOMPARE(card->pageCount(), pages);
        QCOMPARE(card->showsPager(), pages >= 2);
        if (pages >= 2) {
            QCOMPARE(card->pageIndicator(), QStringLiteral("1 / %1").arg(pages));
            QVERIFY(!card->canGoBack());
            QVERIFY(card->canGoForward());
            card->setPage(pages - 1);
            QCOMPARE(card->pageIndicator(), QStringLiteral("%1 / %1").arg(pages));
            QVERIFY(card->canGoBack());
            QVERIFY(!card->canGoForward());
        }
    }

    // Buttons come in a fixed order: follow, save, like, dislike. Follow and save show the label
    // of the action that would undo the current state. The visible count is compact, for example
    // 1234 shows as 1.2 тыс. The accessible name keeps the full number. Save has no count. A null
    // dislike count reads as 0. A missing repost count gives "Репост · 0".
    void actionButtons()
    {
        QJsonObject post = FeedScript::post("p1");
        post.insert("following", true);
        post.insert("follower_count", 15000);
        post.insert("saved", true);
        post.insert("reaction", "dislike");
        post.insert("like_count", 1234);
        post.insert("dislike_count", QJsonValue()); // null shows 0
        auto list = feed.list({post});
        auto card = cardFor(list.get(), "p1");
        const QVariantList buttons = card->actions();
        QCOMPARE(buttons.size(), 4);
        auto button = [&](int i, const char *key) { return buttons.at(i).toMap().value(key); };
        QCOMPARE(button(0, "label").toString(), QStringLiteral("Отписаться"));
        QCOMPARE(button(0, "count").toString(), QStringLiteral("15 тыс."));
        QCOMPARE(button(0, "accessibleName").toString(), QStringLiteral("Отписаться: 15000"));
        QCOMPARE(button(0, "toggled").toBool(), true);
        QCOMPARE(button(1, "label").toString(), QStringLiteral("Убрать из сохранённого"));
        QCOMPARE(button(1, "hasCount").toBool(), false);
        QCOMPARE(button(1, "accessibleName").toString(), QStringLiteral("Убрать из сохранённого"));
        QCOMPARE(button(2, "accessibleName").toString(), QStringLiteral("Нравится: 1234"));
        QCOMPARE(button(2, "count").toString(), QStringLiteral("1.2 тыс."));
        QCOMPARE(button(2, "toggled").toBool(), false);
        QCOMPARE(button(3, "accessibleName").toString(), QStringLiteral("Не нравится: 0"));
        QCOMPARE(button(3, "toggled").toBool(), true);
        QCOMPARE(card->repostLabel(), QStringLiteral("Репост · 0"));
    }

    // "sent" is the value posted for the tap. Tapping the reaction already set sends null, which
    // takes it back. Tapping the other reaction sends that reaction in its place.
    void reactionTapSendsWhatChanges_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("tapped");
        QTest::addColumn<QString>("sent"); // empty: null
        QTest::newRow("like on nothing") << "" << "like" << "like";
        QTest::newRow("like again takes it back") << "like" << "like" << "";
        QTest::newRow("dislike on a liked post") << "like" << "dislike" << "dislike";
        QTest::newRow("dislike again takes it back") << "dislike" << "dislike" << "";
    }

    // The script holds the same post, so the service answers with its own counters. Seeding five
    // on the previous reaction's counter lets the test see whether those counters are copied into
    // the list record.
    void reactionTapSendsWhatChanges()
    {
        QFETCH(QString, before);
        QFETCH(QString, tapped);
        QFETCH(QString, sent);
        QJsonObject post = FeedScript::post("p1");
        post.insert("reaction", reactionValue(before));
        if (!before.isEmpty())
            post.insert(before + "_count", 5);
        feed.script.posts = {post};
        auto list = feed.list({post});
        auto card = cardFor(list.get(), "p1");

        // wait runs the coroutine to its end. done.value is only set when the task produced a
        // result, and it is true only when the action was confirmed.
        const Outcome<bool> done = wait(card->react(tapped));
        QVERIFY(done.value && *done.value);
        const QList<QJsonObject> bodies = feed.bodies("feed/reaction");
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().value("post_id"), QJsonValue("p1"));
        QCOMPARE(bodies.first().value("value"), reactionValue(sent));
        // The answer is written into the list's record, counters included.
        const QVariantMap stored = *list->post("p1");
        QCOMPARE(stored.value("reaction").toString(), sent);
        QCOMPARE(stored.value("like_count").toInt(), feed.script.posts.first().value("like_count").toInt());
        QCOMPARE(stored.value("dislike_count").toInt(), feed.script.posts.first().value("dislike_count").toInt());
        // The card's post equals the list record after the answer, so the card reads through the
        // list and keeps no separate copy.
        QCOMPARE(card->post(), stored);
        QVERIFY(!card->isBusy());
    }

    // The scripted post starts at 10 followers and the service answers 11. When the answer has no
    // count, the local count stays at 10 instead of being cleared or guessed.
    void followKeepsCountWhenAnswerHasNone_data()
    {
        QTest::addColumn<bool>("answersCount");
        QTest::addColumn<int>("shown");
        QTest::newRow("answer with the count") << true << 11;
        QTest::newRow("answer without the count keeps it") << false << 10;
    }

    void followKeepsCountWhenAnswerHasNone()
    {
        QFETCH(bool, answersCount);
        QFETCH(int, shown);
        feed.script.followAnswersCount = answersCount;
        // Both posts belong to o1. The sibling card must show the follow even though only the
        // first card sent it, because following is a property of the object.
        feed.script.posts = {FeedScript::post("p1", "o1"), FeedScript::post("p2", "o1")};
        auto list = feed.list(feed.script.posts);
        auto card = cardFor(list.get(), "p1");
        auto sibling = cardFor(list.get(), "p2"); // another post of the same object

        QVERIFY(*wait(card->follow()).value);
        QCOMPARE(feed.bodies("feed/objects/o1/follow").first().value("enabled"), QJsonValue(true));
        for (PostCard *c : {card.get(), sibling.get()}) {
            QCOMPARE(c->post().value("following").toBool(), true);
            QCOMPARE(c->post().value("follower_count").toInt(), shown);
            QCOMPARE(c->actions().first().toMap().value("label").toString(), QStringLiteral("Отписаться"));
        }
    }

    // A 500 on the action routes makes each action return false. The message is whatever
    // requestErrorMessage gives for a bare 500. The record is compared whole, so no optimistic
    // change may be left behind after the failure.
    void failedActionChangesNothing()
    {
        QJsonObject post = FeedScript::post("p1");
        feed.script.posts = {post};
        feed.script.failures.insert("feed/reaction", Answer::json(500, "{}"));
        feed.script.failures.insert("feed/signal", Answer::json(500, "{}"));
        auto list = feed.list({post});
        auto card = cardFor(list.get(), "p1");
        const QVariantMap before = *list->post("p1");

        QCOMPARE(*wait(card->react("like")).value, false);
        QCOMPARE(card->message(), requestErrorMessage(500, std::nullopt));
        QCOMPARE(*wait(card->signal("save", true)).value, false);
        QCOMPARE(*list->post("p1"), before);
        QCOMPARE(card->post(), before);
        QVERIFY(!card->isBusy());
    }

    // trigger starts an action without awaiting it. The held route keeps the reaction request
    // open, so heldCount reaching 1 proves the request was sent.
    void secondActionWhileOneRunsIsDropped()
    {
        feed.script.posts = {FeedScript::post("p1")};
        feed.script.held.insert("feed/reaction");
        auto list = feed.list(feed.script.posts);
        auto card = cardFor(list.get(), "p1");
        card->trigger("like");
        QTRY_COMPARE(feed.client.fake->heldCount(), 1);
        QVERIFY(card->isBusy());
        // A second action while the card is busy returns false at once and posts nothing. After
        // release, the first action still completes and writes its reaction.
        QCOMPARE(*wait(card->signal("save", true)).value, false);
        QVERIFY(feed.bodies("feed/signal").isEmpty());
        feed.client.fake->releaseHeld();
        QTRY_VERIFY(!card->isBusy());
        QCOMPARE(card->post().value("reaction").toString(), QStringLiteral("like"));
    }

    // Only owned and managed objects are offered; the viewer role is left out. The object the
    // source post belongs to is also left out: o1 for a plain post, o2 for a repost, whose origin
    // is what gets reposted.
    void repostOffersOwnObjectsOtherThanTheSource_data()
    {
        QTest::addColumn<bool>("isRepost");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("sentPost");
        // The account owns o1 and o2, manages o3 and only views o4.
        QTest::newRow("post of o1") << false << QStringList{"Склад 2", "Цех 3"} << "p1";
        QTest::newRow("repost in o1 of a post of o2") << true << QStringList{"Лавка 1", "Цех 3"} << "p0";
    }

    // Index 1 is "Цех 3" in both rows, so the body always names o3. For a repost the body names
    // the origin post p0, not p1.
    void repostOffersOwnObjectsOtherThanTheSource()
    {
        QFETCH(bool, isRepost);
        QFETCH(QStringList, offered);
        QFETCH(QString, sentPost);
        feed.script.objects = {
            QJsonObject{{"id", "o1"}, {"name", "Лавка 1"}, {"role", "owner"}},
            QJsonObject{{"id", "o2"}, {"name", "Склад 2"}, {"role", "owner"}},
            QJsonObject{{"id", "o3"}, {"name", "Цех 3"}, {"role", "manager"}},
            QJsonObject{{"id", "o4"}, {"name", "Лавка 4"}, {"role", "viewer"}},
        };
        QJsonObject post = FeedScript::post("p1", "o1");
        if (isRepost) {
            post.insert("origin_id", "p0");
            post.insert("origin_object", QJsonObject{{"id", "o2"}, {"name", "Склад 2"}});
        }
        feed.script.posts = {post, FeedScript::post("p0", "o2")};
        auto list = feed.list({post});
        auto card = cardFor(list.get(), "p1");

        QStringList shown;
        feed.answerNext<RepostDialog>([&shown](RepostDialog *dialog) {
            shown = dialog->names();
            dialog->setSelectedIndex(1);
            dialog->publish();
        });
        // The dialog answers inside the repost call. A navigation depth of 0 afterwards shows it
        // was closed before the call returned. The card's repost count rises to 1 after success.
        QVERIFY(*wait(card->repost()).value);
        QCOMPARE(shown, offered);
        QCOMPARE(feed.navigation->depth(), 0);
        const QList<QJsonObject> bodies = feed.bodies("feed/repost");
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().value("post_id").toString(), sentPost);
        QCOMPARE(bodies.first().value("object_id").toString(), QStringLiteral("o3"));
        QCOMPARE(card->post().value("repost_count").toInt(), 1);
        QCOMPARE(card->repostLabel(), QStringLiteral("Репост · 1"));
        QCOMPARE(card->message(), QStringLiteral("Репост опубликован. Управление — в личном кабинете."));
    }

    // o1 is the source and the cashier role is not offered, so no target remains. The card shows a
    // message instead of opening the dialog and sends nothing.
    void repostNeedsAnotherOwnObject()
    {
        feed.script.objects = {QJsonObject{{"id", "o1"}, {"name", "Лавка 1"}, {"role", "owner"}},
                               QJsonObject{{"id", "o4"}, {"name", "Лавка 4"}, {"role", "cashier"}}};
        feed.script.posts = {FeedScript::post("p1", "o1")};
        auto list = feed.list(feed.script.posts);
        auto card = cardFor(list.get(), "p1");
        wait(card->repost());
        QCOMPARE(card->message(), QStringLiteral("Для репоста нужен другой собственный объект."));
        QCOMPARE(feed.navigation->depth(), 0);
        QVERIFY(feed.bodies("feed/repost").isEmpty());
    }

    // A cancelled dialog leaves the repost count at 0 and clears the busy state, the same as a
    // refused repost.
    void cancelledRepostSendsNothing()
    {
        feed.script.objects = {QJsonObject{{"id", "o2"}, {"name", "Склад 2"}, {"role", "owner"}}};
        feed.script.posts = {FeedScript::post("p1", "o1")};
        auto list = feed.list(feed.script.posts);
        auto card = cardFor(list.get(), "p1");
        feed.answerNext<RepostDialog>([](RepostDialog *dialog) { dialog->cancel(); });
        wait(card->repost());
        QVERIFY(feed.bodies("feed/repost").isEmpty());
        QCOMPARE(feed.navigation->depth(), 0);
        QCOMPARE(card->post().value("repost_count").toInt(), 0);
        QVERIFY(!card->isBusy());
    }

    // The same post in the feed and on a public page, and another post of its
    // object: what one card confirms shows in the others.
    void confirmedChangesReachEveryCopy()
    {
        // Two lists are built from the same posts, standing for the feed and a public page. Only
        // the page list reports hides, through the change notification that records ids.
        feed.script.posts = {FeedScript::post("p1", "o1"), FeedScript::post("p2", "o1")};
        auto feedList = feed.list(feed.script.posts);
        auto pageList = feed.list(feed.script.posts);
        QStringList hiddenOnPage;
        pageList->setChangeNotification([&hiddenOnPage](QString id) -> QCoro::Task<void> {
            hiddenOnPage << id;
            co_return;
        });
        auto inFeed = cardFor(feedList.get(), "p1");
        auto onPage = cardFor(pageList.get(), "p1");
        auto otherOnPage = cardFor(pageList.get(), "p2");

        QVERIFY(*wait(inFeed->react("like")).value);
        QCOMPARE(onPage->post().value("reaction").toString(), QStringLiteral("like"));
        QCOMPARE(onPage->post().value("like_count").toInt(), 1);
        QCOMPARE(pageList->post("p1")->value("reaction").toString(), QStringLiteral("like"));
        // The like reaches the same post in the other list but not the other post of o1. A
        // reaction belongs to a post, while following belongs to an object.
        QCOMPARE(otherOnPage->post().value("reaction"), QVariant::fromValue(nullptr));

        QVERIFY(*wait(onPage->signal("save", true)).value);
        QCOMPARE(inFeed->post().value("saved").toBool(), true);

        QVERIFY(*wait(inFeed->follow()).value);
        QCOMPARE(otherOnPage->post().value("following").toBool(), true);
        QCOMPARE(otherOnPage->post().value("follower_count").toInt(), 11);

        // The list is cleared so the check counts only what the hide sends.
        hiddenOnPage.clear();
        QVERIFY(*wait(inFeed->signal("hide", true)).value);
        // Hiding marks the record with _hidden and calls the list's change notification with the
        // post id.
        QCOMPARE(pageList->post("p1")->value("_hidden").toBool(), true);
        QCOMPARE(hiddenOnPage, QStringList{"p1"});
    }

    // One condition changes per row. A report needs a loaded first photo, more than 65 % of the
    // card on screen, an active list, the application in the foreground, and a photo post. A clip
    // never starts the photo timer.
    void photoViewRules_data()
    {
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("listActive");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("clip");
        QTest::addColumn<bool>("reported");
        QTest::newRow("loaded photo on screen") << 0.7 << true << true << true << false << true;
        QTest::newRow("photo not loaded yet") << 0.7 << false << true << true << false << false;
        QTest::newRow("only 65 % on screen") << 0.65 << true << true << true << false << false;
        QTest::newRow("list not on screen") << 1.0 << true << false << true << false << false;
        QTest::newRow("application in the background") << 1.0 << true << true << false << false << false;
        QTest::newRow("a clip post") << 1.0 << true << true << true << true << false;
    }

    // The timer is what can be observed: when it does not start, no report is sent.
    void photoViewRules()
    {
        QFETCH(qreal, fraction);
        QFETCH(bool, loaded);
        QFETCH(bool, listActive);
        QFETCH(bool, foreground);
        QFETCH(bool, clip);
        QFETCH(bool, reported);
        QJsonObject post = FeedScript::post("p1");
        if (clip)
            post.insert("media", QJsonArray{FeedScript::video("clip")});
        auto list = feed.list({post}, listActive);
        auto card = cardFor(list.get(), "p1");
        feed.lifecycle->setActive(foreground);
        if (loaded)
            card->pageLoaded(0);
        card->setVisibleFraction(fraction);

        QCOMPARE(card->viewTimerRunning(), reported);
        if (!reported) {
            QVERIFY(!card->viewSent()); // the timer is the only way a report goes out
            return;
        }
        QTRY_COMPARE(feed.views().size(), 1);
        const QJsonObject body = feed.views().first();
        // The body carries fixed values of 2000 ms and 0.66, whatever fraction was set. Rows using
        // 0.7 and 1.0 expect the same body.
        QCOMPARE(body, (QJsonObject{{"post_id", "p1"}, {"action", "view"}, {"kind", "photo"},
                                    {"duration_ms", 2000}, {"visible_fraction", 0.66}}));
        // Once per card, whatever happens next.
        card->setVisibleFraction(0);
        card->setVisibleFraction(1);
        feed.lifecycle->setActive(false);
        feed.lifecycle->setActive(true);
        QVERIFY(!card->viewTimerRunning());
        QTest::qWait(int(3 * kViewDelay.count()));
        QCOMPARE(feed.views().size(), 1);
    }

    // Each interruption must stop a running timer. Returning to a valid state must start it again,
    // not continue the old wait.
    void photoViewWaitStartsAgain_data()
    {
        QTest::addColumn<QString>("interruption");
        QTest::newRow("scrolled away") << "scroll";
        QTest::newRow("list left the screen") << "inactive";
        QTest::newRow("application went to the background") << "background";
        QTest::newRow("paged to a photo not loaded yet") << "page";
    }

    void photoViewWaitStartsAgain()
    {
        QFETCH(QString, interruption);
        QJsonObject post = FeedScript::post("p1");
        post.insert("media", QJsonArray{FeedScript::photo("a"), FeedScript::photo("b")});
        auto list = feed.list({post});
        auto card = cardFor(list.get(), "p1");
        // An hour-long delay keeps the timer from firing during the interruption. The short delay
        // is set just before the state becomes valid again. A report then proves the restarted
        // timer read the new delay.
        card->setViewDelay(1h); // the wait must not end by itself here
        card->pageLoaded(0);
        card->setVisibleFraction(0.9);
        QVERIFY(card->viewTimerRunning());

        if (interruption == "scroll") {
            card->setVisibleFraction(0.3);
            QVERIFY(!card->viewTimerRunning());
            card->setViewDelay(kViewDelay);
            card->setVisibleFraction(0.9);
        } else if (interruption == "inactive") {
            list->setActive(false);
            QVERIFY(!card->viewTimerRunning());
            card->setViewDelay(kViewDelay);
            list->setActive(true);
        } else if (interruption == "background") {
            feed.lifecycle->setActive(false);
            QVERIFY(!card->viewTimerRunning());
            card->setViewDelay(kViewDelay);
            feed.lifecycle->setActive(true);
        } else {
            // Moving to the second photo before it loads counts as not loaded. The timer starts
            // only when pageLoaded reports that page.
            card->setPage(1);
            QCOMPARE(card->page(), 1);
            QVERIFY(!card->viewTimerRunning());
            card->setViewDelay(kViewDelay);
            card->pageLoaded(1);
        }
        QVERIFY(card->viewTimerRunning());
        QTRY_COMPARE(feed.views().size(), 1);
        QVERIFY(card->viewSent());
    }

    // Clips report through reportVideoView with no visibility or loading checks. The body is the
    // photo body with kind set to video and playing added.
    void clipReportsItsView()
    {
        QJsonObject post = FeedScript::post("p1");
        post.insert("media", QJsonArray{FeedScript::video("clip")});
        auto list = feed.list({post});
        auto card = cardFor(list.get(), "p1");
        card->reportVideoView();
        QTRY_COMPARE(feed.views().size(), 1);
        QCOMPARE(feed.views().first(),
                 (QJsonObject{{"post_id", "p1"}, {"action", "view"}, {"kind", "video"}, {"duration_ms", 2000},
                              {"visible_fraction", 0.66}, {"playing", true}}));
    }

    // A failed view report shows no message and counts as sent. Waiting three delays then finds a
    // single request, so the report is not sent again.
    void failedViewReportIsQuiet()
    {
        feed.script.failures.insert("feed/signal", Answer::json(500, "{}"));
        auto list = feed.list({FeedScript::post("p1")});
        auto card = cardFor(list.get(), "p1");
        card->pageLoaded(0);
        card->setVisibleFraction(1);
        QTRY_COMPARE(FeedScript::sent(*feed.client.fake, "feed/signal").size(), 1);
        QTest::qWait(int(3 * kViewDelay.count()));
        QVERIFY(card->message().isEmpty());
        QVERIFY(card->viewSent());
        QCOMPARE(FeedScript::sent(*feed.client.fake, "feed/signal").size(), 1);
    }

    // The details dialog shows the origin object's name. openOrigin pushes a single-post page for
    // the origin post p0, and the public post is fetched once.
    void detailsOpenTheSourcePost()
    {
        QJsonObject repost = FeedScript::post("p1", "o1");
        repost.insert("origin_id", "p0");
        repost.insert("origin_object", QJsonObject{{"id", "o2"}, {"name", "Пекарня Нан"}});
        feed.script.posts = {repost, FeedScript::post("p0", "o2", "Пекарня Нан")};
        auto list = feed.list({repost});
        auto card = cardFor(list.get(), "p1");

        QString origin;
        feed.answerNext<PostDetails>([&origin](PostDetails *details) {
            origin = details->originText();
            details->openOrigin();
        });
        card->openDetails();
        // The page's list holds just that post and is active, so its own photo views can be
        // reported.
        QTRY_VERIFY(feed.top<PublicationPage>());
        QCOMPARE(origin, QStringLiteral("Первоисточник: Пекарня Нан"));
        PublicationPage *page = feed.top<PublicationPage>();
        QCOMPARE(page->postId(), QStringLiteral("p0"));
        QCOMPARE(page->posts()->count(), 1);
        QVERIFY(page->posts()->active());
        QCOMPARE(feed.navigation->depth(), 1); // the details went first
        QCOMPARE(FeedScript::targets(*feed.client.fake, "feed/posts/p0/public").size(), 1);
        QTRY_VERIFY(!card->isBusy());
    }

    // act wraps any coroutine in the card's busy and message handling. Opening the id "gone" fails
    // with 404 and post_not_found. That becomes the card message, and no page is pushed.
    void missingPostShowsMessage()
    {
        auto list = feed.list({FeedScript::post("p1")});
        auto card = cardFor(list.get(), "p1");
        std::function<QCoro::Task<void>()> open = [this]() {
            return openPublication(feed.context(), feed.client.api.get(), QStringLiteral("gone"));
        };
        QCOMPARE(*wait(card->act(std::move(open))).value, false);
        QCOMPARE(card->message(), requestErrorMessage(404, QStringLiteral("post_not_found")));
        QCOMPARE(feed.navigation->depth(), 0);
    }

    // The view as a list delegate: the wrapper pattern its comment shows.
    void viewShowsCardInList()
    {
        // The QML view gets the list and post id as properties, like a list delegate, and must
        // show the header, pager, compact like count, caption and comment line.
        QJsonObject post = FeedScript::post("p1", "o1", "Лавка Айгуль");
        post.insert("like_count", 1234);
        post.insert("media", QJsonArray{FeedScript::photo("a"), FeedScript::photo("b"), FeedScript::photo("c")});
        auto list = feed.list({post});
        ViewHarness harness;
        QVERIFY2(harness.load(QUrl("qrc:/Kovra/Feed/PostCardView.qml"),
                              {{"list", QVariant::fromValue(list.get())}, {"postId", "p1"}}),
                 qPrintable(harness.errors()));
        QTRY_VERIFY(harness.showsText("Лавка Айгуль"));
        QVERIFY(harness.showsText("1 / 3"));
        QVERIFY(harness.showsText("1.2 тыс."));
        QVERIFY(harness.showsText("Публикация p1"));
        QVERIFY(harness.showsText("Написать комментарий"));
        // A square of photos over the comment strip.
        QCOMPARE(harness.root()->implicitHeight(), harness.root()->width() + 48.0);
    }
};

// QTEST_MAIN builds the application object for the QML and timer tests. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestPostCard)
#include "tst_post_card.moc"
