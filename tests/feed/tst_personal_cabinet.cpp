// The personal cabinet against the scripted service: how its list follows
// loads, next pages, refreshes, filter and sort changes, failures and the
// social state; what each card offers; removal with its question; editing;
// and pictures of the page in both sorts.

#include "feed/personal_cabinet.h"
#include "feed/post_photo.h"
#include "feed/publication_page.h"
#include "feed/remove_post_dialog.h"

#include "core/application_lifecycle.h"
#include "core/navigation.h"
#include "core/order_api.h"

#include "cabinet_script.h"
#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"

#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Adds nothing to ApplicationLifecycle; the fixture owns one instance and hands it to the page
// through FeedContext.
class TestLifecycle : public ApplicationLifecycle
{
};

// The message the page must show after a cabinet read answered 404 object_not_found; it is
// compared with page->error() and with the text on screen.
const QString kNotFound = QStringLiteral("Объект не найден или доступ к нему не назначен.");

// Walks the visual item tree under root, including root itself, and returns every item for which
// wanted is true. Because takeLast pops the most recently added item, the walk is depth-first and
// the result is not in document order: for root with children A and B, the order tested is root,
// B, A.
QList<QQuickItem *> itemsOf(QQuickItem *root, const std::function<bool(QQuickItem *)> &wanted)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (wanted(item))
            found << item;
        // Visual children form a tree, so each item is queued exactly once and the loop ends when
        // the last leaf is popped.
        pending.append(item->childItems());
    }
    return found;
}

}

// Each test row gets a fresh script, stack and lifecycle from init(); a test fills the script,
// calls open() to present the page, then drives the page and reads its lists, cards and error.
class TestPersonalCabinet : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // The scripted service's state: objects, posts, held paths, queued and permanent failures,
    // deleted ids and page size. Tests change it before or between page calls, and the page sees a
    // change only at its next read.
    CabinetScript script;
    // The page stack. The page lives in it, so cleanup() resets it and expects the page to be
    // destroyed with it.
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<TestLifecycle> lifecycle;
    // A guarded pointer, so cleanup() can check that destroying the stack also destroyed the page.
    QPointer<PersonalCabinet> page;
    QList<QVariantMap> edited; // what the composer was handed
    // What the stubbed composer returns; an empty optional stands for leaving the editor without
    // saving. init() resets it.
    std::optional<QVariantMap> editAnswer;

    // Builds the context handed to the page, with raw pointers borrowed from the fixture's own
    // navigation and lifecycle.
    FeedContext context() const
    {
        FeedContext context;
        context.navigation = navigation.get();
        context.lifecycle = lifecycle.get();
        return context;
    }

    // Presents the cabinet with a one-hour default refresh period, so the automatic refresh never
    // fires during a test; only the self-refresh test passes a short period.
    void open(std::chrono::milliseconds refreshPeriod = 1h)
    {
        PersonalCabinet::Options options;
        options.refreshPeriod = refreshPeriod;
        // The edit hook ignores the context, API and parent. It records the post it was given and
        // returns editAnswer, so tests control what the composer produced.
        options.composer.edit = [this](FeedContext, OrderApi *, QVariantMap post,
                                       QObject *) -> QCoro::Task<std::optional<QVariantMap>> {
            edited << post;
            co_return editAnswer;
        };
        page = PersonalCabinet::present(context(), client.api.get(), options);
        // Polls with the event loop running until the first read has finished, so every test
        // starts from a loaded first page.
        QTRY_VERIFY(!page->loading());
    }

    // Returns the state object of the topmost stack entry through StateRole, or null on an empty
    // stack; tests use it to see which page or dialog is showing.
    QObject *top() const
    {
        if (navigation->depth() == 0)
            return nullptr;
        return navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>();
    }

    // Answers the next question about a removal, noting its title and text.
    void answerRemoval(bool remove, QStringList *asked = nullptr)
    {
        // The connection is held in a shared_ptr captured by the lambda, so the handler can
        // disconnect itself after one dialog. This makes the answer one-shot.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(navigation.get(), &Navigation::stackChanged, this, [this, remove, asked, connection] {
            // Stack changes that do not put a removal dialog on top are ignored, and the hook
            // stays connected for the next change.
            auto *dialog = qobject_cast<RemovePostDialog *>(top());
            if (!dialog)
                return;
            // Disconnecting first keeps later stack changes, such as the dialog closing, from
            // running this handler again.
            disconnect(*connection);
            if (asked)
                *asked << dialog->title() << dialog->text();
            // The answer is queued, so it runs from the event loop after the stackChanged emission
            // that pushed the dialog has returned, not inside it.
            QMetaObject::invokeMethod(
                dialog, [dialog, remove] { remove ? dialog->remove() : dialog->cancel(); }, Qt::QueuedConnection);
        });
    }

    // Counts the requests sent to the cabinet list path. Tests compare counts taken before and
    // after an action to prove that a reload did or did not happen.
    int cabinetReads() const { return int(FeedScript::sent(*client.fake, "feed/cabinet").size()); }

    // Each listed post as "id:views", in order; the cards must say the same.
    QStringList listed() const
    {
        // Builds the "id:views" strings from the page's post list, in its order.
        QStringList shown;
        for (const QVariantMap &post : page->posts())
            shown << post.value("id").toString() + ':' + QString::number(post.value("view_count").toInt());
        QStringList cards;
        for (const QVariantMap &card : page->cards()->records())
            cards << card.value("postId").toString();
        QStringList ids;
        for (const QString &entry : shown)
            ids << entry.section(':', 0, 0);
        // When the cards disagree with the posts, a single "cards differ" entry is returned so the
        // caller's comparison fails and shows the card ids. For example, posts a, b with only card
        // a gives {"cards differ: a"}.
        if (cards != ids)
            return {"cards differ: " + cards.join(',')};
        return shown;
    }

    // The value goes straight to selectObject, which these tests drive with rows one above the
    // object's index in objects(). Returns -1 when the id is not listed.
    int objectRow(const QString &id) const
    {
        for (int i = 0; i < page->objects().size(); ++i) {
            if (page->objects().at(i).value("id") == id)
                return i + 1;
        }
        return -1;
    }

    // Three objects, the third only readable; five posts, newest first.
    void threeObjects()
    {
        // The third object is built with the extra false argument, which the tests treat as
        // read-only access.
        script.objects = {CabinetScript::object("o1", "Ковра Маркет"), CabinetScript::object("o2", "Склад Восток"),
                          CabinetScript::object("o3", "Цех Север", false)};
        // Views are a 5, b 50, c 20, d 1 and e 30. mergeRules expects a, b, c on the first page
        // and d, e on the next; sorted by views the first page is b, e, c.
        script.posts = {CabinetScript::post("a", "o1", 5), CabinetScript::post("b", "o2", 50),
                        CabinetScript::post("c", "o1", 20), CabinetScript::post("d", "o3", 1),
                        CabinetScript::post("e", "o2", 30)};
    }

    // Runs one step written as "verb:arg:...", split on ':'. Checks use QVERIFY or QFAIL, so the
    // caller must ask QTest::currentTestFailed() after each step.
    void step(const QString &step)
    {
        const QStringList a = step.split(':');
        const QString verb = a.first();
        if (verb == "more") {
            // Loads the next page; waitVoid gives a falsy value when the task finished without
            // error.
            QVERIFY(!waitVoid(page->load(true)));
        } else if (verb == "new") {
            // "new:f:o1:0" prepends post f in object o1 with 0 views, so the service lists it as
            // newest.
            script.posts.prepend(CabinetScript::post(a[1], a[2], a[3].toInt()));
        } else if (verb == "views") {
            // Changes the views only in the script; the page sees the new count at its next read.
            script.find(a[1])->insert("view_count", a[2].toInt());
        } else if (verb == "refresh") {
            waitVoid(page->refreshVisibleData()); // a failure is the automatic refresh's to swallow
        } else if (verb == "sort") {
            // Waits for the read that a sort or filter change starts before the next step.
            page->selectSort(a[1]);
            QTRY_VERIFY(!page->loading());
        } else if (verb == "filter") {
            page->selectObject(objectRow(a[1]));
            QTRY_VERIFY(!page->loading());
        } else if (verb == "fail") {
            // Queues one 404 answer for the next cabinet read only; later reads succeed again. In
            // "fail, more" it is the next-page read that fails.
            script.failNext["feed/cabinet"] << Answer::json(404, R"({"error":"object_not_found"})");
        } else if (verb == "refresh-across-filter") {
            // The refresh's answer comes after the user chose another object.
            const QString asked = "feed/cabinet?object_id=&sort=" + page->sort();
            script.held.insert(asked);
            QCoro::Task<void> refreshing = page->refreshVisibleData();
            // Waits until the refresh request is actually parked before changing the filter.
            QTRY_COMPARE(client.fake->heldCount(), 1);
            // Stops holding new requests, so the filter change's own read is answered; the parked
            // request stays held until releaseHeld.
            script.held.remove(asked);
            page->selectObject(objectRow(a[1]));
            QTRY_VERIFY(!page->loading());
            // Lets the stale refresh answer arrive after the new filter is in place. The expected
            // list then shows whether the page dropped it.
            client.fake->releaseHeld();
            // The refresh task itself must still finish without error, even though its answer is
            // dropped.
            QVERIFY(!waitVoid(std::move(refreshing)));
        } else if (verb == "delete-elsewhere") {
            // As a card in the feed deletes it; no reload may be needed here.
            const int reads = cabinetReads();
            QVariantMap body{{"action", "delete"}};
            QVERIFY(!wait(client.api->request("feed/posts/" + a[1], body)).error);
            QCOMPARE(cabinetReads(), reads);
        } else {
            // An unknown verb fails the row, so a misspelled step cannot pass silently.
            QFAIL(qPrintable("unknown step " + step));
        }
    }

private Q_SLOTS:
    void init()
    {
        // The client comes first, because install() writes into client.fake; the script is
        // replaced before installing so no state leaks from the previous row.
        client.setUpClient();
        script = CabinetScript();
        script.install(*client.fake);
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<TestLifecycle>();
        edited.clear();
        editAnswer.reset();
    }

    void cleanup()
    {
        // Drops any answerRemoval hook that never saw a dialog, so it cannot run while the stack
        // is torn down.
        disconnect(navigation.get(), nullptr, this, nullptr);
        navigation.reset(); // the stack owns the page
        // Proves that the page did not outlive its stack.
        QVERIFY(page.isNull());
        client.tearDownClient();
    }

    // What the list holds after each course of events, starting from the
    // first page (three posts of five, newest first).
    void mergeRules_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected"); // "id:views", in order
        QTest::addColumn<QString>("error");
        // Whether the page offers a next page.
        QTest::addColumn<bool>("more");

        // The service has more posts than the first page holds, so a next page is offered.
        QTest::newRow("first page") << QStringList{} << QStringList{"a:5", "b:50", "c:20"} << QString() << true;
        QTest::newRow("next page appended")
            << QStringList{"more"} << QStringList{"a:5", "b:50", "c:20", "d:1", "e:30"} << QString() << false;
        // Post f lands on top, b's views are replaced with 70, and d and e are not pulled in. The
        // list grows to four and a next page is still offered.
        QTest::newRow("refresh: new posts on top, listed ones replaced, cursor kept")
            << QStringList{"new:f:o1:0", "views:b:70", "refresh"} << QStringList{"f:0", "a:5", "b:70", "c:20"}
            << QString() << true;
        // After the refresh added f, the next page brings d and e and does not repeat c, because
        // the cursor from the first load is kept.
        QTest::newRow("next page after a refresh never repeats a post")
            << QStringList{"new:f:o1:0", "refresh", "more"}
            << QStringList{"f:0", "a:5", "b:50", "c:20", "d:1", "e:30"} << QString() << false;
        QTest::newRow("by views") << QStringList{"sort:views"} << QStringList{"b:50", "e:30", "c:20"} << QString()
                                  << true;
        // f with 40 views and g with 90 views are placed by their views among b 50, e 30 and c 20,
        // which gives g, b, f, e, c.
        QTest::newRow("refresh by views: new posts where their views put them")
            << QStringList{"sort:views", "new:f:o1:40", "new:g:o3:90", "refresh"}
            << QStringList{"g:90", "b:50", "f:40", "e:30", "c:20"} << QString() << true;
        // f belongs to o2, so it must not appear once o1 is chosen. o1 has only a and c, so no
        // next page is offered.
        QTest::newRow("refresh answered after a filter change is dropped")
            << QStringList{"new:f:o2:0", "refresh-across-filter:o1"} << QStringList{"a:5", "c:20"} << QString()
            << false;
        QTest::newRow("filter") << QStringList{"filter:o2"} << QStringList{"b:50", "e:30"} << QString() << false;
        // A failed change empties the list, sets the error and offers no next page. The
        // empty-state text stays off because an error is shown.
        QTest::newRow("failed filter change clears the list")
            << QStringList{"fail", "filter:o2"} << QStringList{} << kNotFound << false;
        QTest::newRow("failed sort change clears the list")
            << QStringList{"fail", "sort:views"} << QStringList{} << kNotFound << false;
        // The refresh fills the list for the new sort, while the message from the failed change
        // still stands.
        QTest::newRow("refresh after a failed change fills the new choice")
            << QStringList{"fail", "sort:views", "refresh"} << QStringList{"b:50", "e:30", "c:20"} << kNotFound
            << true;
        // A failed next page leaves the three posts and keeps offering a next page, so it can be
        // retried.
        QTest::newRow("failed next page keeps the list and the cursor")
            << QStringList{"fail", "more"} << QStringList{"a:5", "b:50", "c:20"} << kNotFound << true;
        // Refresh failures are silent: no error is set and f is not added.
        QTest::newRow("failed refresh shows nothing and keeps the list")
            << QStringList{"new:f:o1:0", "fail", "refresh"} << QStringList{"a:5", "b:50", "c:20"} << QString()
            << true;
        QTest::newRow("post deleted elsewhere leaves at once")
            << QStringList{"delete-elsewhere:b"} << QStringList{"a:5", "c:20"} << QString() << true;
    }

    void mergeRules()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        QFETCH(bool, more);
        // The script is filled before open(), so the first read already sees these objects and
        // posts.
        threeObjects();
        open();
        for (const QString &s : steps) {
            step(s);
            // Stops at the first failed step, so the final comparisons do not pile up messages
            // that follow from it.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(listed(), expected);
        QCOMPARE(page->error(), error);
        QCOMPARE(page->showsMore(), more);
        // The empty state shows only when no post is listed and no error is set.
        QCOMPARE(page->showsEmpty(), expected.isEmpty() && error.isEmpty());
    }

    // What a card shows and offers, by the kind of post and the account's
    // right in its object; the actions refused by the card are refused by
    // the page too.
    void cards_data()
    {
        QTest::addColumn<QJsonObject>("post");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<QString>("removeLabel"); // empty: no removal

        // The baseline row: a published post with 7 views in the writable object o1. Other rows
        // derive from it or build their own.
        const QJsonObject published = CabinetScript::post("p", "o1", 7);
        QTest::newRow("own published post") << published << "Опубликовано" << "media/files/p.jpg" << true << true
                                            << "Убрать";
        QJsonObject clip = published;
        // A video replaces the photo, so the card's picture becomes the video's still picture.
        clip.insert("media", QJsonArray{FeedScript::video("clip")});
        QTest::newRow("video: its still picture")
            << clip << "Опубликовано" << "media/files/clip-poster.jpg" << true << true << "Убрать";
        QJsonObject bare = published;
        bare.insert("media", QJsonArray());
        bare.insert("status", "draft");
        // Without files the card has no picture; the unknown "draft" status yields an empty status
        // line and no opening, yet editing and removal stay offered.
        QTest::newRow("no files, unknown status") << bare << "" << "" << false << true << "Убрать";
        QTest::newRow("preparing: not opened")
            << CabinetScript::post("p", "o1", 0, "preparing") << "Подготовка" << "media/files/p.jpg" << false << true
            << "Убрать";
        QTest::newRow("failed: not opened") << CabinetScript::post("p", "o1", 0, "failed") << "Ошибка подготовки"
                                            << "media/files/p.jpg" << false << true << "Убрать";
        // A repost opens but cannot be edited, and its removal carries its own label.
        QTest::newRow("repost") << CabinetScript::repost("p", "o1", "Лавка Ош") << "Репост · Лавка Ош"
                                << "media/files/p.jpg" << true << false << "Снять репост";
        // An empty source name marks a source that is gone, and such a repost does not open.
        QTest::newRow("repost whose source is gone")
            << CabinetScript::repost("p", "o1", "") << "Репост · источник недоступен" << "media/files/p.jpg" << false
            << false << "Снять репост";
        // o3 is read-only, o4 has a null right and o9 is not among the objects. All three rows
        // open but offer no edit and no removal.
        QTest::newRow("object only read") << CabinetScript::post("p", "o3", 7) << "Опубликовано"
                                          << "media/files/p.jpg" << true << false << "";
        QTest::newRow("object right not given") << CabinetScript::post("p", "o4", 7) << "Опубликовано"
                                                << "media/files/p.jpg" << true << false << "";
        QTest::newRow("object not named") << CabinetScript::post("p", "o9", 7) << "Опубликовано"
                                          << "media/files/p.jpg" << true << false << "";
        QTest::newRow("repost by an object only read")
            << CabinetScript::repost("p", "o3", "Лавка Ош") << "Репост · Лавка Ош" << "media/files/p.jpg" << true
            << false << "";
    }

    void cards()
    {
        QFETCH(QJsonObject, post);
        QFETCH(QString, statusLine);
        QFETCH(QString, picture);
        QFETCH(bool, canOpen);
        QFETCH(bool, canEdit);
        QFETCH(QString, removeLabel);
        // o1 is writable, o3 read-only, and o4 has a null QJsonValue as its right; o9 is left out
        // entirely.
        script.objects = {CabinetScript::object("o1", "Ковра Маркет"), CabinetScript::object("o3", "Цех Север", false),
                          CabinetScript::object("o4", "Пекарня", QJsonValue())};
        post.insert("like_count", 3);
        post.remove("dislike_count"); // a counter the service left out shows 0
        script.posts = {post};
        open();
        QCOMPARE(page->cards()->count(), 1);
        const QVariantMap card = page->cards()->records().first();
        // The card title must equal the object name embedded in the post itself.
        QCOMPARE(card.value("objectTitle").toString(), post.value("object").toObject().value("name").toString());
        QCOMPARE(card.value("statusLine").toString(), statusLine);
        QCOMPARE(card.value("picture").toString(), picture);
        // Six counters in a fixed order. The views come from the post, likes are set to 3, and
        // every counter the post lacks reads 0.
        QCOMPARE(card.value("counters").toStringList(),
                 QStringList({"Просмотры: " + QString::number(post.value("view_count").toInt()), "Лайки: 3", "Дизлайки: 0",
                              "Сохранения: 0", "Комментарии: 0", "Репосты: 0"}));
        QCOMPARE(card.value("canOpen").toBool(), canOpen);
        QCOMPARE(card.value("canEdit").toBool(), canEdit);
        QCOMPARE(card.value("canRemove").toBool(), !removeLabel.isEmpty());
        if (!removeLabel.isEmpty())
            QCOMPARE(card.value("removeLabel").toString(), removeLabel);

        // Open: the single-post page, or nothing at all.
        const Outcome<bool> opened = wait(page->runOpen("p"));
        // A task that gave no value counts as not opened.
        QCOMPARE(opened.value.value_or(false), canOpen);
        QCOMPARE(qobject_cast<PublicationPage *>(top()) != nullptr, canOpen);
        // Closes the single-post page so that the cabinet is on top again for the edit and removal
        // checks.
        if (canOpen)
            navigation->close(top());
        // Edit and remove reach the composer and the question only when offered.
        QVERIFY(!wait(page->runEdit("p")).error);
        QCOMPARE(edited.size(), canEdit ? 1 : 0);
        // Any removal question that appears is cancelled, so this row never deletes anything.
        answerRemoval(false);
        const int depth = navigation->depth();
        bool asked = false;
        // A context object for the connection, so it is cut when the function returns, before the
        // captured locals go out of scope.
        QObject watching;
        connect(navigation.get(), &Navigation::stackChanged, &watching,
                [&] { asked = asked || navigation->depth() > depth; });
        QVERIFY(!wait(page->runRemove("p")).error);
        QCOMPARE(asked, !removeLabel.isEmpty());
        QVERIFY(script.deleted.isEmpty());
        // A refused action leaves no error on the page.
        QVERIFY(page->error().isEmpty());
    }

    // The question names what goes; only "Убрать" sends the deletion, the
    // same for a post and a repost, and the first page is read again.
    void removal_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("left");

        // Removing a leaves r and c in their order; the cancelled row keeps all three.
        QTest::newRow("own post") << "a" << true << "Убрать публикацию?" << QStringList{"r", "c"};
        QTest::newRow("repost") << "r" << true << "Снять репост?" << QStringList{"a", "c"};
        QTest::newRow("cancelled") << "a" << false << "Убрать публикацию?" << QStringList{"a", "r", "c"};
    }

    void removal()
    {
        QFETCH(QString, id);
        QFETCH(bool, confirm);
        QFETCH(QString, title);
        QFETCH(QStringList, left);
        script.objects = {CabinetScript::object("o1", "Ковра Маркет")};
        script.posts = {CabinetScript::post("a", "o1"), CabinetScript::repost("r", "o1", "Лавка Ош"),
                        CabinetScript::post("c", "o1")};
        open();
        // The read count is taken after the first load, so only reads caused by the removal are
        // counted.
        const int reads = cabinetReads();
        QStringList asked;
        answerRemoval(confirm, &asked);
        const Outcome<bool> removed = wait(page->runRemove(id));
        QVERIFY(!removed.error);
        // The question's title comes first, then its fixed explanatory text, the same text for a
        // post and a repost.
        QCOMPARE(asked, QStringList({title, "Запись исчезнет из публичной ленты. Данные магазина не изменятся."}));
        // Whatever the answer, the dialog is closed and only the cabinet remains on the stack.
        QCOMPARE(navigation->depth(), 1); // the question is gone
        QCOMPARE(script.deleted, confirm ? QStringList{id} : QStringList{});
        // Every POST to the post's path carried exactly the delete body; after a cancel the loop
        // has nothing to check.
        for (const RecordedRequest &request : FeedScript::sent(*client.fake, "feed/posts/" + id, "POST"))
            QCOMPARE(FeedScript::body(request), QJsonObject({{"action", "delete"}}));
        // One extra cabinet read follows a confirmed deletion; a cancel reads nothing.
        QCOMPARE(cabinetReads(), confirm ? reads + 1 : reads);
        QStringList ids;
        for (const QVariantMap &post : page->posts())
            ids << post.value("id").toString();
        QCOMPARE(ids, left);
    }

    // While a removal runs, pressing "Убрать" again (on this or another
    // post) asks nothing and sends nothing.
    void secondRemovalWhileOneRuns()
    {
        script.objects = {CabinetScript::object("o1", "Ковра Маркет")};
        script.posts = {CabinetScript::post("a", "o1"), CabinetScript::post("c", "o1")};
        open();
        // Holding the delete request keeps the first removal running until releaseHeld.
        script.held.insert("feed/posts/a");
        // Answers only the first question; the later calls must not ask one at all.
        answerRemoval(true);
        QCoro::Task<bool> first = page->runRemove("a");
        // The parked delete shows that the question was answered and the request sent.
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QVERIFY(page->isBusy());
        const int depth = navigation->depth();
        for (const char *again : {"a", "c"}) {
            // While busy, each further removal returns false at once, pushes no dialog and sends
            // nothing.
            const Outcome<bool> second = wait(page->runRemove(again));
            QCOMPARE(second.value, std::optional<bool>(false));
            QCOMPARE(navigation->depth(), depth);
        }
        client.fake->releaseHeld();
        // Released, the first removal finishes with true.
        QCOMPARE(wait(std::move(first)).value, std::optional<bool>(true));
        QCOMPARE(FeedScript::sent(*client.fake, "feed/posts/a", "POST").size(), 1);
        QVERIFY(FeedScript::sent(*client.fake, "feed/posts/c", "POST").isEmpty());
        QVERIFY(!page->isBusy());
    }

    void failedRemovalIsShownAndKeepsThePost()
    {
        script.objects = {CabinetScript::object("o1", "Ковра Маркет")};
        script.posts = {CabinetScript::post("a", "o1")};
        open();
        // Every delete of a is answered 403, not only the first.
        script.failAlways.insert("feed/posts/a", Answer::json(403, R"({"error":"forbidden"})"));
        answerRemoval(true);
        // The failure yields false, and the page shows a permissions message.
        QCOMPARE(wait(page->runRemove("a")).value, std::optional<bool>(false));
        QCOMPARE(page->error(), QStringLiteral("Для этого действия недостаточно прав."));
        QCOMPARE(page->posts().size(), 1);
        // The busy flag is cleared after a failure too, so later removals are not blocked.
        QVERIFY(!page->isBusy());
    }

    // What the composer returns is written into the listed post and its card.
    void editWritesTheAnswerBack()
    {
        script.objects = {CabinetScript::object("o1", "Ковра Маркет")};
        script.posts = {CabinetScript::post("a", "o1", 4), CabinetScript::post("b", "o1")};
        open();
        // A partial answer: only the caption and status change, and every other key of the listed
        // post stays as it was.
        editAnswer = QVariantMap{{"id", "a"}, {"caption", "Новый урожай абрикосов"}, {"status", "preparing"}};
        QCOMPARE(wait(page->runEdit("a")).value, std::optional<bool>(true));
        QCOMPARE(edited.size(), 1);
        // The composer was handed the listed post as the script served it, with the caption
        // CabinetScript gives post a.
        QCOMPARE(edited.first().value("caption").toString(), QStringLiteral("Публикация a"));
        const QVariantMap post = page->posts().first();
        QCOMPARE(post.value("caption").toString(), QStringLiteral("Новый урожай абрикосов"));
        QCOMPARE(post.value("view_count").toInt(), 4); // keys the answer lacks stay
        const QVariantMap card = page->cards()->records().first();
        QCOMPARE(card.value("caption").toString(), QStringLiteral("Новый урожай абрикосов"));
        // The "preparing" status from the answer turns the card's status line to preparing and
        // stops it from opening, as in the cards rows.
        QCOMPARE(card.value("statusLine").toString(), QStringLiteral("Подготовка"));
        QVERIFY(!card.value("canOpen").toBool());

        // Left without saving: nothing changes.
        editAnswer.reset();
        // Leaving without saving still reports true, and post b's caption keeps the script's
        // value.
        QCOMPARE(wait(page->runEdit("b")).value, std::optional<bool>(true));
        QCOMPARE(page->posts().at(1).value("caption").toString(), QStringLiteral("Публикация b"));
    }

    // The page refreshes itself while it is the topmost page, not under a
    // page over it.
    void refreshesItselfWhileOnTop()
    {
        threeObjects();
        // A 30 ms period lets the automatic refresh run several times within the test's waits.
        open(30ms);
        script.posts.prepend(CabinetScript::post("f", "o1"));
        // No call is made: only the automatic refresh can bring f onto the top of the list.
        QTRY_COMPARE(page->posts().first().value("id").toString(), QStringLiteral("f"));
        QObject over;
        // Another page over the cabinet should stop its automatic refreshes.
        navigation->push(&over, Navigation::Kind::Page);
        QTest::qWait(60); // a refresh already on its way may still land
        // The baseline is taken only after the wait, so a refresh already in flight is not
        // counted.
        const int reads = cabinetReads();
        script.posts.prepend(CabinetScript::post("g", "o1"));
        // 200 ms covers about six 30 ms periods with no cabinet read expected.
        QTest::qWait(200);
        QCOMPARE(cabinetReads(), reads);
        // Once the cabinet is on top again, its refreshes resume and bring g in.
        navigation->close(&over);
        QTRY_COMPARE(page->posts().first().value("id").toString(), QStringLiteral("g"));
    }

    void screenshots()
    {
        script.objects = {CabinetScript::object("o1", "Ковра Маркет"), CabinetScript::object("o2", "Склад Восток"),
                          CabinetScript::object("o3", "Цех Север", false)};
        // Copies the post and sets the name inside its embedded object and its caption, leaving
        // all other fields as CabinetScript built them.
        auto named = [](QJsonObject post, const QString &objectName, const QString &caption) {
            QJsonObject object = post.value("object").toObject();
            object.insert("name", objectName);
            post.insert("object", object);
            post.insert("caption", caption);
            return post;
        };
        // The 128 views are checked later as the "Просмотры: 128" counter on screen.
        QJsonObject honey = named(CabinetScript::post("p1", "o1", 128), "Ковра Маркет",
                                  "Свежий горный мёд этого сезона — банки 0.5 и 1 л, забрать можно сегодня до 19:00 в "
                                  "любом из наших магазинов, доставка по городу завтра утром");
        honey.insert("like_count", 34);
        honey.insert("comment_count", 5);
        honey.insert("save_count", 12);
        // With 1540 views this clip is the most viewed, so it comes first once the sort is by
        // views.
        QJsonObject clip = named(CabinetScript::post("p2", "o2", 1540), "Склад Восток", "Как мы принимаем фуру за 20 минут");
        clip.insert("media", QJsonArray{FeedScript::video("truck")});
        clip.insert("like_count", 210);
        clip.insert("repost_count", 8);
        QJsonObject preparing = named(CabinetScript::post("p3", "o1", 0, "preparing"), "Ковра Маркет",
                                      "Новая поставка посуды");
        QJsonObject repost = named(CabinetScript::repost("p4", "o2", "Лавка Айгуль"), "Склад Восток",
                                   "Партнёры: травяные сборы");
        repost.insert("view_count", 64);
        // Every read of this photo file answers 404, so its picture ends in the Failed state,
        // which picturesSettled accepts.
        QJsonObject broken = named(CabinetScript::post("p5", "o3", 9), "Цех Север", "Раскрой листа 3 мм");
        broken.insert("media", QJsonArray{FeedScript::photo("broken.jpg")});
        script.failAlways.insert("media/files/broken.jpg", Answer::json(404, R"({"error":"not_found"})"));
        script.posts = {honey, clip, preparing, repost, broken};
        // Four posts per page leave one for a next page. By views the order is p2 1540, p1 128, p4
        // 64, p5 9 and p3 0, so p5 is on the first page and p3 is left over.
        script.pageSize = 4;
        open();

        ViewHarness harness;
        // Loads the cabinet's own view with the page as its state; on failure the view's errors
        // become the message.
        QVERIFY2(harness.load(Navigation::viewSource(&PersonalCabinet::staticMetaObject),
                              {{"viewState", QVariant::fromValue(page.data())}}),
                 qPrintable(harness.errors()));
        // True only when at least one visible photo with a path exists and every such photo is
        // Ready or Failed. Waiting on it keeps half-loaded pictures out of the saved grabs.
        auto picturesSettled = [&harness] {
            const QList<QQuickItem *> pictures = itemsOf(harness.root(), [](QQuickItem *item) {
                auto *photo = qobject_cast<PostPhotoItem *>(item);
                return photo && photo->isVisible() && !photo->path().isEmpty();
            });
            for (QQuickItem *item : pictures) {
                const auto status = static_cast<PostPhotoItem *>(item)->status();
                if (status != PostPhotoItem::Ready && status != PostPhotoItem::Failed)
                    return false;
            }
            return !pictures.isEmpty();
        };
        for (const char *shown : {"Личный кабинет", "Публикации всех ваших объектов", "Все объекты", "По дате",
                                     "По просмотрам", "Как считаются просмотры", "Просмотры: 128"})
            QVERIFY2(harness.showsText(shown), qPrintable(shown));
        QVERIFY(!harness.showsText("Уникальный аккаунт", true));
        QTRY_VERIFY(picturesSettled());
        QVERIFY(ViewHarness::save(harness.grab(), "cabinet-recent"));

        // Switches to the views sort and waits for its read before looking for the help control.
        page->selectSort("views");
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->posts().first().value("id").toString(), QStringLiteral("p2"));
        // Finds the help control by object name; value(0) gives null when none exists, which the
        // next check catches.
        QQuickItem *help = itemsOf(harness.root(), [](QQuickItem *item) {
                               return item->objectName() == "cabinet-help";
                           }).value(0);
        QVERIFY(help);
        // The control's centre is mapped to scene coordinates, because the click is sent to the
        // window.
        const QPointF centre = help->mapToScene(QPointF(help->width() / 2, help->height() / 2));
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, centre.toPoint());
        // The help text shows only after the click; it was checked as absent before.
        QTRY_VERIFY(harness.showsText("Уникальный аккаунт: фото видно не менее65% непрерывно2секунды; видео "
                                      "воспроизводится столько же. Ваши собственные просмотры не учитываются. Метрика "
                                      "ведётся с этого обновления, старые показы не пересчитаны."));
        QTRY_VERIFY(picturesSettled());
        QVERIFY(ViewHarness::save(harness.grab(), "cabinet-views"));

        // The end of the list: a picture that could not be read, the next page.
        QQuickItem *list = itemsOf(harness.root(), [](QQuickItem *item) {
                               return item->objectName() == "cabinet-list";
                           }).value(0);
        QVERIFY(list);
        // positionViewAtEnd is invoked by name on the list view, which scrolls it so that the last
        // card and the next-page control get created.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(harness.showsText("Ещё публикации"));
        QVERIFY(harness.showsText("Раскрой листа 3 мм"));
        QVERIFY(harness.showsText("Снять репост"));
        QTRY_VERIFY(picturesSettled());
        QVERIFY(ViewHarness::save(harness.grab(), "cabinet-views-end"));

        // The failure of a new choice over an empty list.
        script.failNext["feed/cabinet"] << Answer::json(404, R"({"error":"object_not_found"})");
        // A failure was queued just before, so this filter change fails over the current list.
        page->selectObject(objectRow("o2"));
        QTRY_VERIFY(!page->loading());
        QTRY_VERIFY(harness.showsText(kNotFound));
        // While an error is shown, the empty-list placeholder stays hidden, matching the
        // showsEmpty rule checked in mergeRules.
        QVERIFY(!harness.showsText("Публикаций пока нет. Создайте их внутри своего объекта."));
        QVERIFY(ViewHarness::save(harness.grab(), "cabinet-failed-filter"));
    }
};

// Supplies the test program's main(), which runs every private slot of the fixture.
QTEST_MAIN(TestPersonalCabinet)
#include "tst_personal_cabinet.moc"
