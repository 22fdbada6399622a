// An object's own posts against the scripted service: the state of each
// post's files, the look every eight seconds (here a few milliseconds) only
// while a post is being prepared, loads that never overlap, failed files
// prepared again one after another, removal with its question and its
// failure shown, the composer's results, and a picture of the list.

#include "feed/owned_posts.h"
#include "feed/remove_post_dialog.h"

#include "core/application_lifecycle.h"
#include "core/navigation.h"
#include "core/order_api.h"

#include "cabinet_script.h"
#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"

#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Adds nothing to ApplicationLifecycle; a fresh one per test is passed to the page through its
// context.
class TestLifecycle : public ApplicationLifecycle
{
};

// The list of o1's posts; every read of the list is a request to this path, which reads() counts.
const QString kPath = QStringLiteral("feed/objects/o1/posts");

}

// Each test presents a page for object o1 over a fresh scripted cabinet service. The page sits on
// the navigation stack, and page is a QPointer, so it turns null once the stack deletes the page.
class TestOwnedPosts : public QObject
{
    Q_OBJECT

    ClientFixture client;
    CabinetScript script;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<TestLifecycle> lifecycle;
    QPointer<OwnedPosts> page;
    // What the composer was handed, and what it answers.
    QList<QVariantMap> composedFor;
    QList<QVariantList> composedWith;
    // These values are read when the hook runs, not when open is called, so a test may set an
    // answer after opening; nullopt means the composer was left without a result.
    std::optional<QVariantMap> composeAnswer;
    QList<QVariantMap> edited;
    std::optional<QVariantMap> editAnswer;

    // Presents the page for o1 with one product. The default poll period of an hour keeps the
    // timer from ticking within a test. Passing settle false returns while the first read may
    // still be pending, for tests that hold it.
    void open(std::chrono::milliseconds pollPeriod = 1h, bool settle = true)
    {
        FeedContext context;
        context.navigation = navigation.get();
        context.lifecycle = lifecycle.get();
        OwnedPosts::Options options;
        options.pollPeriod = pollPeriod;
        // Records the object and products handed over, then answers with composeAnswer.
        options.composer.compose = [this](FeedContext, OrderApi *, QVariantMap object, QVariantList products,
                                          QObject *) -> QCoro::Task<std::optional<QVariantMap>> {
            composedFor << object;
            composedWith << products;
            co_return composeAnswer;
        };
        options.composer.edit = [this](FeedContext, OrderApi *, QVariantMap post,
                                       QObject *) -> QCoro::Task<std::optional<QVariantMap>> {
            edited << post;
            co_return editAnswer;
        };
        const QVariantList products{QVariantMap{{"id", "pr1"}, {"name", "Мёд горный, 1 л"}}};
        page = OwnedPosts::present(context, client.api.get(), {{"id", "o1"}, {"name", "Ковра Маркет"}}, products,
                                   options);
        if (settle)
            QTRY_VERIFY(!page->loading());
    }

    // The state object of the top stack entry, or nullptr when the stack is empty.
    QObject *top() const
    {
        if (navigation->depth() == 0)
            return nullptr;
        return navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>();
    }

    // Answers the next removal dialog once it reaches the top of the stack, and ignores other
    // stack changes. The connection is kept in a shared_ptr so the handler can disconnect itself
    // after the first dialog. The answer is queued, so remove or cancel runs after the push that
    // raised the signal has finished, not inside it. When asked is given, the dialog's title and
    // text are appended to it.
    void answerRemoval(bool remove, QStringList *asked = nullptr)
    {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(navigation.get(), &Navigation::stackChanged, this, [this, remove, asked, connection] {
            auto *dialog = qobject_cast<RemovePostDialog *>(top());
            if (!dialog)
                return;
            disconnect(*connection);
            if (asked)
                *asked << dialog->title() << dialog->text();
            QMetaObject::invokeMethod(
                dialog, [dialog, remove] { remove ? dialog->remove() : dialog->cancel(); }, Qt::QueuedConnection);
        });
    }

    // Counts the requests sent to kPath so far; each load adds one.
    int reads() const { return int(FeedScript::sent(*client.fake, kPath).size()); }

    // Returns an empty map when no card has that post id, so values read from it come out empty or
    // false.
    QVariantMap card(const QString &id) const
    {
        for (const QVariantMap &card : page->cards()->records()) {
            if (card.value("postId") == id)
                return card;
        }
        return {};
    }

    // Changes the post in the script's store, so only the next read of the list sees the new
    // status.
    void setStatus(const QString &id, const QString &status)
    {
        for (QJsonObject &post : script.owned["o1"]) {
            if (post.value("id") == id)
                post.insert("status", status);
        }
    }

private Q_SLOTS:
    // Composer records and answers are cleared, so one test's answers do not reach the next.
    void init()
    {
        client.setUpClient();
        script = CabinetScript();
        script.install(*client.fake);
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<TestLifecycle>();
        composedFor.clear();
        composedWith.clear();
        composeAnswer.reset();
        edited.clear();
        editAnswer.reset();
    }

    // Disconnecting first keeps a leftover answerRemoval handler from firing while the stack is
    // destroyed. Destroying the stack must also delete the page, which the QPointer check
    // confirms.
    void cleanup()
    {
        disconnect(navigation.get(), nullptr, this, nullptr);
        navigation.reset(); // the stack owns the page
        QVERIFY(page.isNull());
        client.tearDownClient();
    }

    // Any status other than the three known ones gets an empty status line and no retry.
    void statusLines_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("canRetry");
        QTest::newRow("published") << "published" << "Опубликовано" << false;
        QTest::newRow("preparing") << "preparing" << "Подготовка файлов…" << false;
        QTest::newRow("failed") << "failed" << "Ошибка подготовки: проверьте файлы" << true;
        QTest::newRow("anything else") << "hidden" << "" << false;
    }

    void statusLines()
    {
        QFETCH(QString, status);
        QFETCH(QString, line);
        QFETCH(bool, canRetry);
        script.owned["o1"] = {CabinetScript::ownedPost("p", status)};
        open();
        QCOMPARE(page->title(), QStringLiteral("Публикации · Ковра Маркет"));
        QCOMPARE(card("p").value("statusLine").toString(), line);
        QCOMPARE(card("p").value("canRetry").toBool(), canRetry);
        QCOMPARE(card("p").value("caption").toString(), QStringLiteral("Публикация p"));
        QVERIFY(!page->showsEmpty());
        // A retry is offered, and done, only for a failed post.
        const int before = reads();
        // runRetry yields true only when a retry was made, and that retry ends with exactly one
        // more read of the list; for other statuses no read follows.
        QCOMPARE(wait(page->runRetry("p")).value, std::optional<bool>(canRetry));
        QCOMPARE(reads(), canRetry ? before + 1 : before);
    }

    void emptyList()
    {
        // With no posts scripted, the empty state is shown and there is no error.
        open();
        QVERIFY(page->showsEmpty());
        QVERIFY(page->error().isEmpty());
    }

    // The list looks again at every tick while a post is being prepared,
    // and stops once none is.
    void pollsOnlyWhilePreparing_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("a post being prepared") << "preparing";
        QTest::newRow("nothing being prepared") << "published";
    }

    // q's failed status does not keep the polling going; only a preparing post does. With a 20 ms
    // period, three or more reads means the first load plus at least two ticks. Once p is
    // published, that read finds nothing preparing, and no further read is made over the next 200
    // ms.
    void pollsOnlyWhilePreparing()
    {
        QFETCH(QString, status);
        script.owned["o1"] = {CabinetScript::ownedPost("p", status), CabinetScript::ownedPost("q", "failed")};
        open(20ms);
        if (status == "preparing") {
            QTRY_VERIFY(reads() >= 3);
            setStatus("p", "published");
            QTRY_COMPARE(card("p").value("statusLine").toString(), QStringLiteral("Опубликовано"));
        }
        QTRY_VERIFY(!page->loading());
        const int settled = reads();
        QTest::qWait(200); // ten ticks
        QCOMPARE(reads(), settled);
        QVERIFY(page->polling()); // the timer runs on; its ticks cost nothing
    }

    // Ticks that meet a load are dropped; loads asked for meanwhile are
    // done once, after it.
    void loadsNeverOverlap_data()
    {
        QTest::addColumn<bool>("byTimer");
        QTest::addColumn<int>("expectedReads");
        QTest::newRow("ticks during a load") << true << 1;
        QTest::newRow("loads during a load") << false << 2;
    }

    // The first read is held unanswered. Three poll calls meet the running load and are dropped,
    // so only the held read is ever made. Three load calls are folded into a single read after it,
    // giving two reads in all. The 50 ms waits give any extra request time to appear.
    void loadsNeverOverlap()
    {
        QFETCH(bool, byTimer);
        QFETCH(int, expectedReads);
        script.owned["o1"] = {CabinetScript::ownedPost("p", "preparing")};
        // The fake keeps requests to kPath unanswered until releaseHeld; held is cleared before
        // the release so a follow-up read is answered at once.
        script.held.insert(kPath);
        open(1h, false);
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QVERIFY(page->loading());
        for (int i = 0; i < 3; ++i) {
            if (byTimer)
                page->poll();
            else
                page->load();
        }
        QTest::qWait(50);
        QCOMPARE(reads(), 1);
        script.held.clear();
        client.fake->releaseHeld();
        QTRY_VERIFY(!page->loading());
        QTest::qWait(50);
        QCOMPARE(reads(), expectedReads);
    }

    // The failed files of the post, the media in order and the cover last,
    // each asked for only after the one before was answered; then the list.
    void retryFailedFiles_data()
    {
        // media lists each file's status in order. The script names the files p-m1, p-m2 and so on
        // by position, which is how retried lists the files expected, with the cover cv last.
        QTest::addColumn<QStringList>("media");
        QTest::addColumn<QJsonValue>("cover");
        QTest::addColumn<QStringList>("retried");
        const QJsonObject failedCover{{"id", "cv"}, {"status", "failed"}};
        const QJsonObject readyCover{{"id", "cv"}, {"status", "ready"}};
        QTest::newRow("failed media, no cover")
            << QStringList{"failed", "ready", "failed"} << QJsonValue() << QStringList{"p-m1", "p-m3"};
        QTest::newRow("failed cover as well")
            << QStringList{"ready", "failed"} << QJsonValue(failedCover) << QStringList{"p-m2", "cv"};
        QTest::newRow("only the cover failed")
            << QStringList{"ready"} << QJsonValue(failedCover) << QStringList{"cv"};
        QTest::newRow("ready cover stays") << QStringList{"failed"} << QJsonValue(readyCover) << QStringList{"p-m1"};
    }

    // The first file's retry is held. While it waits, the script has seen only that one retry, so
    // the next file is not requested yet. After the release, every failed file is retried once, in
    // order, with the body {"action":"retry"}, and then the list is read exactly once more.
    void retryFailedFiles()
    {
        QFETCH(QStringList, media);
        QFETCH(QJsonValue, cover);
        QFETCH(QStringList, retried);
        script.owned["o1"] = {CabinetScript::ownedPost("p", "failed", media, cover)};
        open();
        const int before = reads();
        script.held.insert("media/assets/" + retried.first());
        QCoro::Task<bool> retry = page->runRetry("p");
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QTest::qWait(50);
        QCOMPARE(script.retried, QStringList{retried.first()}); // the next waits for this answer
        script.held.clear();
        client.fake->releaseHeld();
        QCOMPARE(wait(std::move(retry)).value, std::optional<bool>(true));
        QCOMPARE(script.retried, retried);
        for (const QString &asset : retried) {
            const QList<RecordedRequest> sent = FeedScript::sent(*client.fake, "media/assets/" + asset, "POST");
            QCOMPARE(sent.size(), 1);
            QCOMPARE(FeedScript::body(sent.first()), QJsonObject({{"action", "retry"}}));
        }
        QCOMPARE(reads(), before + 1);
        QVERIFY(page->error().isEmpty());
    }

    // A refused retry is shown; the files after it are not asked for, and
    // the list is read again for those that were.
    void failedRetryIsShown()
    {
        // Both media failed. The first retry gets a 404 with post_not_found, which the page turns
        // into its message; the second file is never requested, and the list is still read once.
        script.owned["o1"] = {CabinetScript::ownedPost("p", "failed", {"failed", "failed"})};
        open();
        script.failAlways.insert("media/assets/p-m1", Answer::json(404, R"({"error":"post_not_found"})"));
        const int before = reads();
        QCOMPARE(wait(page->runRetry("p")).value, std::optional<bool>(false));
        QCOMPARE(page->error(), QStringLiteral("Публикация не найдена или удалена."));
        QVERIFY(FeedScript::sent(*client.fake, "media/assets/p-m2").isEmpty());
        QCOMPARE(reads(), before + 1);
        QVERIFY(!page->isBusy());
    }

    // "Убрать" asks first; the deletion, and its failure, show in the list.
    void removal_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("error");
        QTest::newRow("removed") << true << false << QStringList{"q"} << QString();
        QTest::newRow("cancelled") << false << false << QStringList{"p", "q"} << QString();
        QTest::newRow("refused by the service")
            << true << true << QStringList{"p", "q"} << QStringLiteral("Для этого действия недостаточно прав.");
    }

    // answerRemoval is set up before runRemove because the question is pushed while runRemove
    // runs. Cancelling still returns true; only a refusal by the service returns false. The delete
    // is a POST to feed/posts/p, sent only after confirmation. The list is read again only after a
    // deletion the service accepted, and the dialog is gone afterwards, leaving the page alone on
    // the stack.
    void removal()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, refused);
        QFETCH(QStringList, left);
        QFETCH(QString, error);
        script.owned["o1"] = {CabinetScript::ownedPost("p", "published"), CabinetScript::ownedPost("q", "published")};
        if (refused)
            script.failAlways.insert("feed/posts/p", Answer::json(403, R"({"error":"forbidden"})"));
        open();
        const int before = reads();
        QStringList asked;
        answerRemoval(confirm, &asked);
        QCOMPARE(wait(page->runRemove("p")).value, std::optional<bool>(!refused));
        QCOMPARE(asked, QStringList({"Убрать публикацию?", "Она исчезнет из публичной ленты."}));
        QCOMPARE(navigation->depth(), 1);
        QCOMPARE(FeedScript::sent(*client.fake, "feed/posts/p", "POST").size(), confirm ? 1 : 0);
        QCOMPARE(reads(), confirm && !refused ? before + 1 : before);
        QStringList ids;
        for (const QVariantMap &post : page->posts())
            ids << post.value("id").toString();
        QCOMPARE(ids, left);
        QCOMPARE(page->error(), error);
        QVERIFY(!page->isBusy());
    }

    // The composer gets the object and its products; whatever it returns,
    // the list is read again.
    void newPostReloads_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("saved") << true;
        QTest::newRow("left without saving") << false;
    }

    // In both cases runNewPost returns true and the list is read once more; only when saved does
    // the script hold a new post for that read to find.
    void newPostReloads()
    {
        QFETCH(bool, saved);
        open();
        if (saved) {
            composeAnswer = QVariantMap{{"created", true}};
            script.owned["o1"] = {CabinetScript::ownedPost("n", "preparing")};
        }
        const int before = reads();
        QCOMPARE(wait(page->runNewPost()).value, std::optional<bool>(true));
        QCOMPARE(composedFor.size(), 1);
        QCOMPARE(composedFor.first().value("id").toString(), QStringLiteral("o1"));
        QCOMPARE(composedFor.first().value("name").toString(), QStringLiteral("Ковра Маркет"));
        QCOMPARE(composedWith.first().size(), 1);
        QCOMPARE(composedWith.first().first().toMap().value("name").toString(), QStringLiteral("Мёд горный, 1 л"));
        QCOMPARE(reads(), before + 1);
        QCOMPARE(page->posts().size(), saved ? 1 : 0);
    }

    // The composer's answer is written into the page's post: the caption and status change, and
    // the card's status line follows.
    void editWritesTheAnswerBack()
    {
        script.owned["o1"] = {CabinetScript::ownedPost("p", "published")};
        open();
        editAnswer = QVariantMap{{"id", "p"}, {"caption", "Мёд нового урожая"}, {"status", "preparing"}};
        QCOMPARE(wait(page->runEdit("p")).value, std::optional<bool>(true));
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited.first().value("id").toString(), QStringLiteral("p"));
        QCOMPARE(card("p").value("caption").toString(), QStringLiteral("Мёд нового урожая"));
        QCOMPARE(card("p").value("statusLine").toString(), QStringLiteral("Подготовка файлов…"));
        QCOMPARE(page->posts().first().value("cover_asset"), QVariant::fromValue(nullptr)); // kept
    }

    // A failed load's message goes with the next good load; an action's
    // failure stays until the next action.
    void errorsAndLaterLoads()
    {
        script.owned["o1"] = {CabinetScript::ownedPost("p", "published")};
        script.failNext[kPath] << Answer::json(404, R"({"error":"object_not_found"})");
        open();
        QCOMPARE(page->error(), QStringLiteral("Объект не найден или доступ к нему не назначен."));
        QVERIFY(!page->showsEmpty());
        QVERIFY(!waitVoid(page->load()));
        QVERIFY(page->error().isEmpty());
        QCOMPARE(page->posts().size(), 1);

        // A refused removal does not make the task itself fail, and its message survives a later
        // successful load.
        script.failAlways.insert("feed/posts/p", Answer::json(403, R"({"error":"forbidden"})"));
        answerRemoval(true);
        QVERIFY(!wait(page->runRemove("p")).error);
        QVERIFY(!waitVoid(page->load()));
        QCOMPARE(page->error(), QStringLiteral("Для этого действия недостаточно прав."));
    }

    // Three posts in the order preparing, failed, published; the failed post has a failed cover
    // too, so a retry is offered.
    void screenshot()
    {
        QJsonObject published = CabinetScript::ownedPost("p1", "published");
        published.insert("caption", "Свежий горный мёд этого сезона — банки 0.5 и 1 л, забрать можно сегодня до 19:00");
        QJsonObject preparing = CabinetScript::ownedPost("p2", "preparing", {"ready", "preparing"});
        preparing.insert("caption", "Новая поставка посуды: тарелки, пиалы и казаны");
        QJsonObject failed = CabinetScript::ownedPost("p3", "failed", {"failed"},
                                                      QJsonObject{{"id", "cv"}, {"status", "failed"}});
        failed.insert("caption", "Как мы принимаем фуру за 20 минут");
        script.owned["o1"] = {preparing, failed, published};
        open();
        ViewHarness harness;
        // Loads the view that Navigation maps to the OwnedPosts type, bound to this page.
        QVERIFY2(harness.load(Navigation::viewSource(&OwnedPosts::staticMetaObject),
                              {{"viewState", QVariant::fromValue(page.data())}}),
                 qPrintable(harness.errors()));
        for (const char *shown : {"Публикации · Ковра Маркет", "Новая публикация", "Подготовка файлов…",
                                  "Ошибка подготовки: проверьте файлы", "Опубликовано", "Повторить подготовку"})
            QVERIFY2(harness.showsText(shown), shown);
        QVERIFY(ViewHarness::save(harness.grab(), "owned-posts"));

        // The removal question over the list.
        QCoro::Task<bool> removal = page->runRemove("p1");
        // The removal stays pending while its question is on top of the stack.
        QTRY_VERIFY(qobject_cast<RemovePostDialog *>(top()));
        {
            // A scene written to a temporary folder stacks the list view and the dialog view. Each
            // Loader is active only while its property is set, and the folder and file are deleted
            // when the block ends.
            QTemporaryDir folder;
            QFile scene(folder.filePath("QuestionOverList.qml"));
            QVERIFY(scene.open(QIODevice::WriteOnly));
            scene.write("import QtQuick\nimport Kovra.Feed\n"
                        "Item {\n id: scene\n property OwnedPosts page\n property RemovePostDialog dialog\n"
                        " Loader { anchors.fill: parent; active: scene.page !== null\n"
                        "  sourceComponent: OwnedPostsView { viewState: scene.page } }\n"
                        " Loader { anchors.fill: parent; active: scene.dialog !== null\n"
                        "  sourceComponent: RemovePostDialogView { viewState: scene.dialog } }\n}\n");
            scene.close();
            ViewHarness over;
            QVERIFY2(over.load(QUrl::fromLocalFile(scene.fileName()),
                               {{"page", QVariant::fromValue(page.data())}, {"dialog", QVariant::fromValue(top())}}),
                     qPrintable(over.errors()));
            QTRY_VERIFY(over.showsText("Убрать публикацию?"));
            QVERIFY(over.showsText("Она исчезнет из публичной ленты."));
            QVERIFY(ViewHarness::save(over.grab(), "owned-posts-remove"));
        }
        // Cancelling the question completes the removal task with true, as in the removal test.
        qobject_cast<RemovePostDialog *>(top())->cancel();
        QCOMPARE(wait(std::move(removal)).value, std::optional<bool>(true));

        // A failed removal, shown.
        script.failAlways.insert("feed/posts/p1", Answer::json(403, R"({"error":"forbidden"})"));
        // The next removal is confirmed automatically and refused by the service, and its message
        // appears in the list view.
        answerRemoval(true);
        QVERIFY(!wait(page->runRemove("p1")).error);
        QTRY_VERIFY(harness.showsText("Для этого действия недостаточно прав."));
        QVERIFY(ViewHarness::save(harness.grab(), "owned-posts-failed-removal"));
    }
};

QTEST_MAIN(TestOwnedPosts)
#include "tst_owned_posts.moc"
