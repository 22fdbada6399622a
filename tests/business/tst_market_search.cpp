// "Найти" against the scripted fake service: the pause before a search, one
// request at a time with one folded repeat, results only for the text still
// in the field, the banner, scanned codes, the add-to-cart rule, the
// interpretation line and the quiet automatic refresh.

#include "business/business_home.h"
#include "business/market_search.h"
#include "business/public_object_page.h"
#include "core/application_lifecycle.h"
#include "core/coroutine_lifetime.h"
#include "core/navigation.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"
#include "workspace_script.h"

#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// An ApplicationLifecycle with nothing added. It is created in init and handed to BusinessHome
// through its options.
class FakeLifecycle : public ApplicationLifecycle
{
};

// Builds a market/search answer: one available shop per id, named "Объект <id>", plus the products
// as given. A semantic key is added only when a value is passed, so the default gives an answer
// with no semantic key at all.
QJsonObject found(const QStringList &objectIds, const QList<QJsonObject> &products = {},
                  const QJsonValue &semantic = QJsonValue::Undefined)
{
    QJsonArray objects;
    for (const QString &id : objectIds)
        objects.append(QJsonObject{{"id", id}, {"name", "Объект " + id}, {"kind", "shop"}, {"available", true}});
    QJsonArray list;
    for (const QJsonObject &product : products)
        list.append(product);
    QJsonObject answer{{"objects", objects}, {"products", list}};
    if (!semantic.isUndefined())
        answer.insert("semantic", semantic);
    return answer;
}

// Builds a product that is priced at 12000, in stock and available by default. Each add-to-cart
// row can then flip a single field away from an addable product.
QJsonObject product(const QString &id, const QString &objectId, qint64 sale = 12000, bool inStock = true,
                    bool available = true)
{
    return {{"id", id},           {"name", "Товар " + id}, {"object_id", objectId}, {"shop_name", "Лавка " + objectId},
            {"sale_cents", sale}, {"in_stock", inStock},   {"available", available}, {"unit", "pcs"}};
}

// Walks the item tree depth-first, using takeLast and append as a stack. It returns the first item
// whose objectName matches, or nullptr when none does.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (item->objectName() == name)
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

// Returns the record ids in model order, which is what the result checks compare.
QStringList ids(const RecordListModel *model)
{
    QStringList out;
    for (const QVariantMap &record : model->records())
        out << record.value("id").toString();
    return out;
}

}

class TestMarketSearch : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // The scripted answers the fake service gives. init replaces the script and installs it again
    // before every test.
    WorkspaceScript script;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<FakeLifecycle> lifecycle;
    std::unique_ptr<BusinessHome> home;
    // An empty value stands for a cancelled scan.
    std::optional<QString> scanned; // what the code scanner answers

    // The pause is kept short so that QTRY waits end quickly. Tests that prove nothing more
    // happens wait a few multiples of it.
    static constexpr auto kDelay = 60ms;

    MarketSearch *search() const { return home->search(); }

    // Builds BusinessHome against the fake and waits until it has loaded and is idle. It then
    // switches to section 2, which is Search, and clears the recorded requests so that later query
    // counts see only the test's own searches.
    void makeHome(std::chrono::milliseconds delay = kDelay)
    {
        BusinessHome::Options options;
        options.navigation = navigation.get();
        options.lifecycle = lifecycle.get();
        options.refreshPeriod = 1h; // the tests call the refresh themselves
        options.searchDelay = delay;
        // The hook answers with whatever scanned holds when a scan runs, so a test sets scanned
        // before calling runScanCode.
        options.scanCode = [this]() -> QCoro::Task<std::optional<QString>> { co_return scanned; };
        home = std::make_unique<BusinessHome>(client.api.get(), [] {}, options);
        home->start();
        QTRY_VERIFY(home->loaded() && !home->isBusy());
        home->selectSection(2);
        QCOMPARE(home->section(), BusinessHome::Section::Search);
        client.fake->clearRequests();
    }

    // Types the text and searches at once, waiting for the answer.
    void searchFor(const QString &text)
    {
        // runSearch skips the pause. The test waits for its coroutine and then requires that no
        // search is still running.
        search()->searchChanged(text);
        QVERIFY(!waitVoid(search()->runSearch()));
        QVERIFY(!search()->searching());
    }

    // Holds market/search answers until released.
    void hold() { script.held.insert("market/search"); }
    // The hold is lifted before the held answers go out. A repeat search started by a released
    // answer therefore passes instead of being held in turn.
    void release()
    {
        script.held.clear();
        client.fake->releaseHeld();
    }

private slots:
    // Each test gets a fresh client, a script with one owned shop called "own", a new navigation
    // and lifecycle, and no scan answer. The owned shop is what makes product("p", "own") count as
    // the user's own.
    void init()
    {
        client.setUpClient();
        script = WorkspaceScript();
        script.objects = {WorkspaceScript::object("own", "Моя лавка", "shop", "owner")};
        script.install(*client.fake);
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<FakeLifecycle>();
        scanned.reset();
    }

    void cleanup()
    {
        // home was built on client.api, so it is destroyed before the client is torn down.
        home.reset();
        client.tearDownClient();
    }

    // Five edits within one pause send nothing. When the pause ends, one POST goes out with the
    // trimmed last text and use_ai false, while the field itself keeps its spaces.
    void typingPausesBeforeOneRequest()
    {
        makeHome();
        script.searches.insert("болты", found({"o1"}));
        for (const QString &text : QStringList{"б", "бо", "бол", "болт", " болты "})
            search()->searchChanged(text);
        // Nothing goes out while the user types.
        QVERIFY(search()->debouncing());
        QVERIFY(WorkspaceScript::queries(*client.fake).isEmpty());

        QTRY_COMPARE(WorkspaceScript::queries(*client.fake), QStringList{"болты"});
        QTRY_COMPARE(ids(search()->objects()), QStringList{"o1"});
        // Waiting four pauses shows that the pause fired once and did not fire again.
        QTest::qWait(int(4 * kDelay.count()));
        QCOMPARE(WorkspaceScript::queries(*client.fake).size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(client.fake->requests().last().body).object();
        QCOMPARE(body.value("use_ai"), QJsonValue(false));
        QCOMPARE(client.fake->requests().last().method, QByteArray("POST"));
        QCOMPARE(search()->text(), QStringLiteral(" болты "));
    }

    void searchDuringFlightFoldsIntoOneRepeat_data()
    {
        QTest::addColumn<QString>("how"); // how the user asks again while the first search runs
        QTest::newRow("typing") << "typing";
        QTest::newRow("typing and pressing") << "pressing";
        QTest::newRow("pressing twice more") << "pressing twice";
    }

    // The first search is held. However the user asks again meanwhile, exactly one repeat runs for
    // the latest text after the release, and the results shown are the repeat's "new", never
    // "old".
    void searchDuringFlightFoldsIntoOneRepeat()
    {
        QFETCH(QString, how);
        makeHome();
        script.searches.insert("бол", found({"old"}));
        script.searches.insert("болт", found({"new"}));
        hold();
        search()->searchChanged("бол");
        search()->marketSearch();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QVERIFY(search()->searching());

        search()->searchChanged("болт");
        if (how == "typing") {
            // In the typing row the pause runs out while the first request is still held. The
            // repeat has to wait for it rather than go out alongside it.
            QTRY_VERIFY(!search()->debouncing()); // the pause ended while the first still runs
        } else {
            search()->marketSearch();
            if (how == "pressing twice")
                search()->marketSearch();
            QVERIFY(!search()->debouncing());
        }
        // Asking again during a flight is folded into a pending repeat instead of being sent, so
        // there is still one request.
        QCOMPARE(WorkspaceScript::queries(*client.fake).size(), 1);

        release();
        QTRY_VERIFY(!search()->searching() && WorkspaceScript::queries(*client.fake).size() == 2);
        QTRY_COMPARE(ids(search()->objects()), QStringList{"new"});
        QCOMPARE(WorkspaceScript::queries(*client.fake), (QStringList{"бол", "болт"}));
        // The extra wait shows that no leftover pause or press adds a third request.
        QTest::qWait(int(3 * kDelay.count()));
        QCOMPARE(WorkspaceScript::queries(*client.fake).size(), 2);
    }

    void scannedCodeBecomesTheQuery_data()
    {
        QTest::addColumn<bool>("duringSearch");
        QTest::newRow("idle") << false;
        QTest::newRow("while a search runs") << true;
    }

    // A scan puts the code into the field and searches it, so the answer is the code's: product p1
    // and no objects. In the running-search row, the held answer for "гайка" comes back after the
    // text changed and is dropped. That is why there are two queries instead of one.
    void scannedCodeBecomesTheQuery()
    {
        QFETCH(bool, duringSearch);
        makeHome();
        script.searches.insert("гайка", found({"old"}));
        script.searches.insert("4600000000017", found({}, {product("p1", "o1")}));
        scanned = QStringLiteral("4600000000017");
        search()->searchChanged("гайка");
        if (duringSearch) {
            hold();
            search()->marketSearch();
            QTRY_COMPARE(client.fake->heldCount(), 1);
        }

        // The scan runs while the "гайка" search may still be held, yet the field takes the code
        // at once.
        QVERIFY(!waitVoid(search()->runScanCode()));
        QCOMPARE(search()->text(), QStringLiteral("4600000000017"));
        if (duringSearch) {
            // The answer for the old text comes back while the code is in
            // the field: dropped, then the code is searched.
            release();
        }
        QTRY_VERIFY(!search()->searching() && WorkspaceScript::queries(*client.fake).endsWith("4600000000017"));
        QCOMPARE(ids(search()->products()), QStringList{"p1"});
        QCOMPARE(ids(search()->objects()), QStringList());
        QCOMPARE(WorkspaceScript::queries(*client.fake).size(), duringSearch ? 2 : 1);

        // A cancelled scan changes nothing.
        scanned.reset();
        QVERIFY(!waitVoid(search()->runScanCode()));
        QCOMPARE(search()->text(), QStringLiteral("4600000000017"));
        QCOMPARE(WorkspaceScript::queries(*client.fake).size(), duringSearch ? 2 : 1);
    }

    // Rows cover a known error code with its own text, an unknown code with the generic message,
    // and a non-JSON body with the invalid-response message.
    void failureKeepsResultsAndShowsBanner_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("catalogue code") << 429 << QByteArray("{\"error\":\"too_many_attempts\"}")
                                        << "Слишком много попыток. Подождите минуту.";
        QTest::newRow("unknown code") << 500 << QByteArray("{\"error\":\"boom\"}")
                                      << "Сервис временно недоступен. Повторите позже.";
        QTest::newRow("html page") << 503 << QByteArray("<html>busy</html>") << "Сервер вернул некорректный ответ.";
    }

    // A failed search leaves the previous results in place and puts the message in home's error.
    void failureKeepsResultsAndShowsBanner()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        makeHome();
        script.searches.insert("труба", found({"o1"}, {product("p1", "o1")}));
        searchFor("труба");
        QCOMPARE(ids(search()->products()), QStringList{"p1"});

        // The enqueued failure is what answers the search for "трубы".
        client.fake->enqueue(Answer::json(status, body));
        searchFor("трубы");
        QCOMPARE(home->error(), message);
        QCOMPARE(ids(search()->objects()), QStringList{"o1"});
        QCOMPARE(ids(search()->products()), QStringList{"p1"});

        // The next search clears the banner.
        searchFor("труба");
        QCOMPARE(home->error(), QString());
    }

    // A failure for a search whose text has since changed must set no banner. The lambda collects
    // every non-empty error seen on changed, and the list has to end up empty. The edit during the
    // flight still leads to the repeat for "краны".
    void staleFailureLeavesBannerAlone()
    {
        makeHome();
        QStringList shown;
        connect(home.get(), &BusinessHome::changed, this, [this, &shown] {
            if (!home->error().isEmpty())
                shown << home->error();
        });
        Answer failure = Answer::json(500, "{\"error\":\"boom\"}");
        failure.held = true;
        client.fake->enqueue(failure);
        search()->searchChanged("кран");
        search()->marketSearch();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        search()->searchChanged("краны"); // the running search's outcome is stale now
        client.fake->releaseHeld();
        QTRY_VERIFY(!search()->searching() && WorkspaceScript::queries(*client.fake).size() == 2);
        // The repeat's own answer has to finish as well before the collected errors are checked.
        QTRY_VERIFY(!search()->searching());
        QCOMPARE(shown, QStringList());
        QCOMPARE(WorkspaceScript::queries(*client.fake), (QStringList{"кран", "краны"}));
    }

    // _can_add is true only for another shop's product that has a price, is in stock and has an
    // available seller, and only while the workspace is idle. A missing in_stock or a string
    // "true" counts as not set.
    void addToCartAvailability_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("canAdd");

        QTest::newRow("another shop's priced product in stock") << product("p", "o1") << false << true;
        QTest::newRow("own object") << product("p", "own") << false << false;
        QTest::newRow("out of stock") << product("p", "o1", 12000, false) << false << false;
        QTest::newRow("unavailable seller") << product("p", "o1", 12000, true, false) << false << false;
        QTest::newRow("unpriced") << product("p", "o1", 0) << false << false;
        QTest::newRow("workspace busy") << product("p", "o1") << true << false;
        QJsonObject noFlags = product("p", "o1");
        noFlags.remove("in_stock");
        QTest::newRow("stock unknown") << noFlags << false << false;
        QJsonObject textFlag = product("p", "o1");
        textFlag.insert("available", "true");
        QTest::newRow("availability not a JSON true") << textFlag << false << false;
    }

    void addToCartAvailability()
    {
        QFETCH(QJsonObject, record);
        QFETCH(bool, busy);
        QFETCH(bool, canAdd);
        makeHome();
        script.searches.insert("доска", found({}, {record}));
        searchFor("доска");
        QCOMPARE(search()->products()->count(), 1);

        std::optional<QCoro::Task<bool>> action;
        // A members request is held inside home->run to keep the workspace busy. Meanwhile
        // scanning is disabled, and runScanCode leaves the field as it was.
        if (busy) {
            script.held.insert("business/objects/own/members");
            std::function<QCoro::Task<void>()> slow = [this]() -> QCoro::Task<void> {
                co_await client.api->request("business/objects/own/members");
            };
            action.emplace(home->run(std::move(slow)));
            QVERIFY(home->isBusy());
            // "Код / QR" waits for the workspace too.
            scanned = QStringLiteral("4600000000017");
            QVERIFY(!search()->canScan());
            QVERIFY(!waitVoid(search()->runScanCode()));
            QCOMPARE(search()->text(), QStringLiteral("доска"));
        }
        // _can_add is a flag the model adds to each record for the view, on top of the service's
        // fields.
        QCOMPARE(search()->products()->records().first().value("_can_add").toBool(), canAdd);
        QSignalSpy requested(search(), &MarketSearch::addToCartRequested);
        search()->addToCart(0);
        QCOMPARE(requested.size(), canAdd ? 1 : 0);
        if (canAdd) {
            // The product as the service sent it, without the view's flags.
            const QVariantMap sent = requested.first().first().toMap();
            QCOMPARE(sent.value("id").toString(), QStringLiteral("p"));
            QVERIFY(!sent.contains("_can_add"));
        }
        if (busy) {
            script.held.clear();
            client.fake->releaseHeld();
            // The busy action has to finish with true once its held request is released.
            QVERIFY(wait(std::move(*action)).value.value_or(false));
            // Once the workspace is free again the flag follows.
            QCOMPARE(search()->products()->records().first().value("_can_add").toBool(), true);
        }
    }

    // openProduct emits openObjectRequested carrying only the product's object id, and only when
    // object_id is present and non-empty. _opens_shop is true for the first product and false for
    // the one without object_id. openObject passes the object record as the service sent it.
    void productAndObjectActions()
    {
        makeHome();
        QJsonObject noObject = product("p2", "");
        noObject.remove("object_id");
        script.searches.insert("лак", found({"o1"}, {product("p1", "o1"), product("p3", ""), noObject}));
        searchFor("лак");
        QSignalSpy opened(search(), &MarketSearch::openObjectRequested);

        search()->openProduct(0);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.last().first().toMap(), (QVariantMap{{"id", "o1"}}));
        search()->openProduct(1); // an empty object_id does nothing
        search()->openProduct(2); // no object_id: the card has no action
        QCOMPARE(opened.size(), 1);
        const QList<QVariantMap> shown = search()->products()->records();
        QCOMPARE(shown.at(0).value("_opens_shop").toBool(), true);
        QCOMPARE(shown.at(2).value("_opens_shop").toBool(), false);

        search()->openObject(0);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.last().first().toMap().value("name").toString(), QStringLiteral("Объект o1"));
    }

    // An object card or a product's shop opens that object's public page
    // over the workspace, with the workspace's add-to-cart action.
    void openingAnObjectShowsItsPage()
    {
        // Each open call pushes a PublicObjectPage in call order, so the object card gives o1 and
        // the product's shop gives o2. Each page then makes its own read under feed/objects/.
        makeHome();
        script.searches.insert("лак", found({"o1"}, {product("p1", "o2")}));
        searchFor("лак");
        search()->openObject(0);
        search()->openProduct(0);
        QCOMPARE(navigation->depth(), 2);
        QStringList opened;
        for (int row = 0; row < navigation->depth(); ++row) {
            auto *page = qobject_cast<PublicObjectPage *>(
                navigation->data(navigation->index(row), Navigation::StateRole).value<QObject *>());
            QVERIFY(page);
            opened << page->objectId();
        }
        QCOMPARE(opened, (QStringList{"o1", "o2"}));
        // Each page reads its object.
        auto pageReads = [this] {
            int n = 0;
            for (const RecordedRequest &request : client.fake->requests())
                n += WorkspaceScript::target(request).startsWith("feed/objects/");
            return n;
        };
        QTRY_COMPARE(pageReads(), 2);
    }

    // For status model and model_cache, the concepts are joined with ", " after a fixed prefix,
    // and no concepts leave the prefix with nothing after it. unavailable and exact each have
    // their own sentence. Any other status, or none, gives the plain-search sentence. A missing or
    // null semantic gives an empty line.
    void interpretationLine_data()
    {
        QTest::addColumn<QJsonValue>("semantic");
        QTest::addColumn<QString>("line");

        QTest::newRow("model") << QJsonValue(QJsonObject{{"status", "model"}, {"concepts", QJsonArray{"крепёж", "болт"}}})
                               << "Смысл разобран моделью: крепёж, болт";
        QTest::newRow("model cache")
            << QJsonValue(QJsonObject{{"status", "model_cache"}, {"concepts", QJsonArray{"труба"}}})
            << "Ранее разобрано моделью (кэш): труба";
        QTest::newRow("model without concepts") << QJsonValue(QJsonObject{{"status", "model"}})
                                                << "Смысл разобран моделью: ";
        QTest::newRow("unavailable")
            << QJsonValue(QJsonObject{{"status", "unavailable"}})
            << "Модель сейчас недоступна или занята. Показаны обычные результаты; запрос сохранён.";
        QTest::newRow("exact") << QJsonValue(QJsonObject{{"status", "exact"}}) << "Точное название или код — быстрый поиск.";
        QTest::newRow("other status") << QJsonValue(QJsonObject{{"status", "fts"}}) << "Обычный поиск по словам и формам.";
        QTest::newRow("no status") << QJsonValue(QJsonObject{}) << "Обычный поиск по словам и формам.";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "";
    }

    void interpretationLine()
    {
        QFETCH(QJsonValue, semantic);
        QFETCH(QString, line);
        makeHome();
        script.searches.insert("болт", found({"o1"}, {}, semantic));
        searchFor("болт");
        QCOMPARE(search()->interpretation(), line);
        // A later answer without one takes the line away.
        searchFor("гайка");
        QCOMPARE(search()->interpretation(), QString());
    }

    // requests is how many searches go out after the first answer, and replaced tells whether the
    // refresh's larger answer ends up shown.
    void automaticRefresh_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("replaced");

        QTest::newRow("repeats the query") << " клей " << "" << 1 << true;
        QTest::newRow("empty field") << "  " << "" << 0 << false;
        QTest::newRow("text changed meanwhile") << "клей" << "typed" << 1 << false;
        QTest::newRow("search started meanwhile") << "клей" << "searched" << 2 << false;
        QTest::newRow("section left meanwhile") << "клей" << "left" << 1 << false;
    }

    // The refresh repeats the last query, trimmed, without a visible search. Its answer replaces
    // the results only when nothing changed in the meantime, and it leaves the interpretation line
    // alone.
    void automaticRefresh()
    {
        QFETCH(QString, text);
        QFETCH(QString, meanwhile);
        QFETCH(int, requests);
        QFETCH(bool, replaced);
        // With an hour-long pause, the edits in the typed row never fire searches of their own, so
        // the counts see only the refresh and explicit searches.
        makeHome(1h); // edits meanwhile must not start searches of their own here
        const QJsonValue model = QJsonObject{{"status", "model"}, {"concepts", QJsonArray{"клей"}}};
        script.searches.insert(text.trimmed(), found({"o1"}, {}, model));
        searchFor(text);
        const QString line = search()->interpretation();
        QVERIFY(home->autoRefreshEnabled());
        // Requests are cleared here so that the counts start with the refresh.
        client.fake->clearRequests();
        // The service now has more, and says nothing about its reading.
        script.searches.insert(text.trimmed(), found({"o1", "o2"}, {product("p1", "o2")}));

        if (meanwhile.isEmpty()) {
            QVERIFY(!waitVoid(home->autoRefresh()->refreshAutomatically()));
        } else {
            hold();
            // The refresh's request is held, which gives the test time to act before the answer
            // arrives.
            auto refresh = home->refreshVisibleData();
            QTRY_COMPARE(client.fake->heldCount(), 1);
            // Lifting the hold first lets the user's search in the searched row go out
            // immediately.
            script.held.clear();
            if (meanwhile == "typed") {
                search()->searchChanged("клей ");
                // Returning to the same text still counts as an edit, so the refresh answer is
                // discarded even though the text matches.
                search()->searchChanged("клей"); // back to the same text: still another edit
            } else if (meanwhile == "searched") {
                script.searches.insert(text.trimmed(), found({"o3"}));
                QVERIFY(!waitVoid(search()->runSearch()));
            } else {
                home->selectSection(0);
            }
            client.fake->releaseHeld();
            QVERIFY(!waitVoid(std::move(refresh)));
        }
        // The expected counts are 1 for the refresh alone, 0 when the field is blank and there is
        // nothing to repeat, and 2 when the user also searched.
        QCOMPARE(WorkspaceScript::queries(*client.fake).size(), requests);
        if (requests > 0)
            QCOMPARE(WorkspaceScript::queries(*client.fake).first(), text.trimmed());
        if (meanwhile == "searched") {
            // The user's own search answered and stands.
            QCOMPARE(ids(search()->objects()), QStringList{"o3"});
            return;
        }
        QCOMPARE(ids(search()->objects()), (replaced ? QStringList{"o1", "o2"} : QStringList{"o1"}));
        QCOMPARE(search()->products()->count(), replaced ? 1 : 0);
        QCOMPARE(search()->interpretation(), line); // never touched by the refresh
        QVERIFY(!search()->searching());
    }

    // While the user's own search is in flight, a refresh sends nothing extra.
    void automaticRefreshSkipsWhileSearching()
    {
        makeHome();
        hold();
        search()->searchChanged("клей");
        search()->marketSearch();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QVERIFY(!waitVoid(home->refreshVisibleData()));
        QCOMPARE(WorkspaceScript::queries(*client.fake).size(), 1);
        release();
        QTRY_VERIFY(!search()->searching());
    }

    // Destroying home while its search is held means that, after the release, no further request
    // goes out. LiveFrames::count also returns to the value it had before the search started.
    void goneWorkspaceDropsLateResult()
    {
        makeHome();
        hold();
        const int framesBefore = LiveFrames::count();
        search()->searchChanged("клей");
        search()->marketSearch();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        home.reset(); // the debounce timer and the search go with it
        release();
        QTest::qWait(int(3 * kDelay.count()));
        QTRY_COMPARE(LiveFrames::count(), framesBefore);
        QCOMPARE(WorkspaceScript::queries(*client.fake).size(), 1);
    }

    // Loads BusinessHome's view with the home as screen and saves grabs of three states: the empty
    // page, the results, and the page scrolled to the products. The data covers another shop, the
    // user's own shop, an unpriced out-of-stock item, a long name with a sku, and an unavailable
    // warehouse.
    void screenshot()
    {
        makeHome();
        QJsonObject shop = product("p1", "o1", 45000);
        QJsonObject own = product("p2", "own", 9900);
        QJsonObject empty = product("p3", "o2", 0, false);
        QJsonObject paint = product("p4", "o2", 128050);
        paint.insert("name", "Краска фасадная белая 10 л");
        paint.insert("sku", "KR-10");
        QJsonObject result = found({"o1", "o2"}, {shop, own, empty, paint},
                                   QJsonObject{{"status", "model"}, {"concepts", QJsonArray{"краска", "фасад"}}});
        QJsonArray objects = result.value("objects").toArray();
        QJsonObject second = objects.at(1).toObject();
        second.insert("name", "Стройдвор Аламедин");
        second.insert("kind", "warehouse");
        second.insert("available", false);
        objects.replace(1, second);
        result.insert("objects", objects);
        script.searches.insert("краска", result);

        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&BusinessHome::staticMetaObject),
                              {{QStringLiteral("screen"), QVariant::fromValue(home.get())}}),
                 qPrintable(harness.errors()));
        QQuickItem *navigationBar = findItem(harness.root(), QStringLiteral("nav-panel-motion"));
        QVERIFY(navigationBar);
        // The test waits for the navigation bar to settle with its bottom edge 4 above the
        // window's bottom.
        QTRY_COMPARE(navigationBar->y() + navigationBar->height(), harness.root()->height() - 4);
        QVERIFY(harness.showsText(QStringLiteral("Введите запрос и нажмите «Найти».")));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("market-search-empty")));

        searchFor("краска");
        QTRY_VERIFY(harness.showsText(QStringLiteral("Смысл разобран моделью: краска, фасад")));
        QTRY_VERIFY(harness.showsText(QStringLiteral("Объект o1")));
        QTRY_VERIFY(harness.showsText(QStringLiteral("Краска фасадная белая 10 л")));
        // The field shows the query the results belong to.
        QCOMPARE(findItem(harness.root(), QStringLiteral("market-query"))->property("text").toString(),
                 QStringLiteral("краска"));
        QVERIFY(!harness.showsText(QStringLiteral("Введите запрос и нажмите «Найти».")));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("market-search-results")));

        // Scrolled down to the product grid.
        QQuickItem *section = findItem(harness.root(), QStringLiteral("market-section"));
        QVERIFY(section);
        // Setting contentY to contentHeight minus the height scrolls the section to its very end.
        section->setProperty("contentY", section->property("contentHeight").toReal() - section->height());
        // Scrolling down slides the chrome away.
        QQuickItem *topBar = findItem(harness.root(), QStringLiteral("object-panel-motion"));
        QVERIFY(topBar);
        // Sliding away is complete once the top bar's bottom edge is above the top of the window.
        QTRY_VERIFY(topBar->y() + topBar->height() < 0);
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("market-search-products")));
    }
};

QTEST_MAIN(TestMarketSearch)
#include "tst_market_search.moc"
