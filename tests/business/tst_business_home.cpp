/*
 * Tests the business workspace screen against a scripted fake service. Each test fills
 * WorkspaceScript with objects and canned answers, then makeHome builds and starts the screen. The
 * tests then check the tabs, product paging, automatic refresh rules, object creation, the error
 * banner and the requests an empty account makes. init gives every test a fresh fixture, script,
 * navigation stack and lifecycle. cleanup destroys the screen before it tears the client down.
 * Requests are counted by target path through WorkspaceScript::count or the fake's recorded
 * requests.
 */
#include "business/business_home.h"
#include "business/object_dialog.h"
#include "core/application_lifecycle.h"
#include "core/navigation.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "workspace_script.h"

#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Adds nothing to ApplicationLifecycle; it only gives the screen an instance to receive through
// its options.
class FakeLifecycle : public ApplicationLifecycle
{
};

// Builds one products page answer: each id becomes a product whose name ends with that id, and
// next goes into next_offset. For example, page({"a", "b"}, 1) gives two products and next_offset
// 1, while a null QJsonValue marks the last page in the paging data.
QJsonObject page(const QStringList &ids, const QJsonValue &next)
{
    QJsonArray products;
    for (const QString &id : ids)
        products.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("Товар ") + id}});
    return {{QStringLiteral("products"), products}, {QStringLiteral("next_offset"), next}};
}

// Returns the ids in the order of the products model's records, so the paging tests check order as
// well as content.
QStringList productIds(const BusinessHome &home)
{
    QStringList ids;
    for (const QVariantMap &product : home.products()->records())
        ids << product.value(QStringLiteral("id")).toString();
    return ids;
}

}

class TestBusinessHome : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // Tests change its objects, answers and held paths after makeHome to change what later
    // requests return.
    WorkspaceScript script;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<FakeLifecycle> lifecycle;
    std::unique_ptr<BusinessHome> home;
    // Counts the calls of the logout callback given to BusinessHome;
    // failureShowsBannerAndKeepsData expects exactly one.
    int logouts = 0;

    // Must run after script.objects is set, because start loads the objects; the wait leaves every
    // test starting from a loaded screen that is not busy.
    void makeHome()
    {
        BusinessHome::Options options;
        options.navigation = navigation.get();
        options.lifecycle = lifecycle.get();
        options.refreshPeriod = 1h; // the tests call the refresh themselves
        // A short delay lets the object dialog's name check finish within the QTRY timeouts of
        // createdObjectIsSelected.
        options.objectDialog.nameCheckDelay = 10ms;
        home = std::make_unique<BusinessHome>(client.api.get(), [this] { ++logouts; }, options);
        home->start();
        QTRY_VERIFY(home->loaded() && !home->isBusy());
    }

    // An action that completes at once; the refresh tests run it between a held request and its
    // answer so that an action has happened in between.
    static QCoro::Task<void> nothing() { co_return; }

private slots:
    // The script is reset before install so that the fake answers from this test's script, not
    // from the previous test's leftovers.
    void init()
    {
        client.setUpClient();
        script = WorkspaceScript();
        script.install(*client.fake);
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<FakeLifecycle>();
        logouts = 0;
    }

    void cleanup()
    {
        // The screen goes first because it holds client.api, which tearDownClient releases.
        home.reset();
        client.tearDownClient();
    }

    // Expected tabs for every kind and role. For example, shop-cashier gives Витрина, Профиль,
    // Товары, Категории, История, Заказы покупателей; shop-owner adds Сотрудники; warehouse rows
    // drop Витрина; workshop rows hold only Профиль, plus Сотрудники for the owner. A missing role
    // gets the shop tabs without the tail.
    void tabsByKindAndRole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("tabs");

        const QStringList catalogue = {"Товары", "Категории", "История"};
        const QStringList roles = {"owner", "manager", "stock", "cashier", "viewer"};
        for (const QString &role : roles) {
            const bool sells = role == "owner" || role == "manager" || role == "cashier";
            QStringList tail;
            if (sells)
                tail << "Заказы покупателей";
            if (role == "owner")
                tail << "Сотрудники";
            QTest::addRow("shop-%s", qPrintable(role))
                << "shop" << role << (QStringList{"Витрина", "Профиль"} + catalogue + tail);
            QTest::addRow("warehouse-%s", qPrintable(role))
                << "warehouse" << role << (QStringList{"Профиль"} + catalogue + tail);
            QTest::addRow("workshop-%s", qPrintable(role))
                << "workshop" << role
                << (role == "owner" ? QStringList{"Профиль", "Сотрудники"} : QStringList{"Профиль"});
        }
        QTest::addRow("shop-missing-role") << "shop" << "" << (QStringList{"Витрина", "Профиль"} + catalogue);
    }

    // Besides the tabs, checks that the start is the feed with polling off, that entering the
    // Objects section turns polling on, and that only the reads the tabs need are made at load.
    void tabsByKindAndRole()
    {
        QFETCH(QString, kind);
        QFETCH(QString, role);
        QFETCH(QStringList, tabs);

        script.objects = {WorkspaceScript::object("o1", "Объект", kind, role)};
        makeHome();

        // The feed is the start section; polling only where it may run.
        QCOMPARE(home->navigationIndex(), 0);
        QVERIFY(!home->autoRefreshEnabled());
        home->selectSection(1);
        QCOMPARE(home->section(), BusinessHome::Section::Objects);
        QVERIFY(home->autoRefreshEnabled());

        QCOMPARE(home->tabs(), tabs);
        // A shop opens on its storefront without chips; the others on chips.
        QCOMPARE(home->showsTabChips(), kind != "shop");
        const bool catalogue = kind == "shop" || kind == "warehouse";
        // Shops and warehouses read products and categories exactly once; workshops never do;
        // members are read once, and only for the owner.
        QCOMPARE(WorkspaceScript::count(*client.fake, "business/objects/o1/products") == 1, catalogue);
        QCOMPARE(WorkspaceScript::count(*client.fake, "business/objects/o1/categories") == 1, catalogue);
        QCOMPARE(WorkspaceScript::count(*client.fake, "business/objects/o1/members") == 1, role == "owner");
    }

    // The first page answers the bare products path, and page i answers ?offset=i. "A repeated
    // offset" points back to offset 1, so loading stops after two requests; "repeated ids" keeps b
    // once; a page with no next_offset key ends after one request.
    void productPaging_data()
    {
        QTest::addColumn<QList<QJsonObject>>("pages"); // first page, then ?offset=1, ?offset=2 …
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("requests");

        QTest::newRow("three pages in order")
            << QList<QJsonObject>{page({"a", "b"}, 1), page({"c"}, 2), page({"d"}, QJsonValue())}
            << QStringList{"a", "b", "c", "d"} << 3;
        QTest::newRow("a repeated offset stops")
            << QList<QJsonObject>{page({"a"}, 1), page({"b"}, 1)} << QStringList{"a", "b"} << 2;
        QTest::newRow("repeated ids dropped")
            << QList<QJsonObject>{page({"a", "b"}, 1), page({"b", "c"}, QJsonValue())}
            << QStringList{"a", "b", "c"} << 2;
        QTest::newRow("no next offset")
            << QList<QJsonObject>{QJsonObject{{"products", QJsonArray{QJsonObject{{"id", "a"}}}}}}
            << QStringList{"a"} << 1;
    }

    void productPaging()
    {
        QFETCH(QList<QJsonObject>, pages);
        QFETCH(QStringList, ids);
        QFETCH(int, requests);

        // A viewer of a warehouse still loads the catalogue but not the members, so only product
        // requests are counted.
        script.objects = {WorkspaceScript::object("o1", "Склад", "warehouse", "viewer")};
        script.answers.insert("business/objects/o1/products", pages.value(0));
        // Page i is put under ?offset=i because, in every data row, the next_offset of page i-1
        // equals i.
        for (int i = 1; i < pages.size(); ++i)
            script.answers.insert(QStringLiteral("business/objects/o1/products?offset=%1").arg(i), pages.at(i));
        makeHome();
        QCOMPARE(productIds(*home), ids);

        // startsWith counts the bare request and every offset request.
        int made = 0;
        for (const RecordedRequest &request : client.fake->requests())
            made += WorkspaceScript::target(request).startsWith("business/objects/o1/products");
        QCOMPARE(made, requests);
    }

    // What may stop an automatic refresh from being applied.
    void refreshRules_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("applied");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("object switched") << "switch" << false;
        QTest::newRow("action in between") << "action" << false;
        QTest::newRow("busy screen") << "busy" << false;
        QTest::newRow("covered page") << "covered" << false;
    }

    // Two objects are loaded, then the service is changed to a renamed o1 and a new product p1.
    // Each row puts something between the refresh and its answer, and the renamed name and p1 must
    // appear only in the "nothing" case.
    void refreshRules()
    {
        QFETCH(QString, between);
        QFETCH(bool, applied);

        script.objects = {WorkspaceScript::object("o1", "Маркет", "shop", "owner"),
                          WorkspaceScript::object("o2", "Склад", "warehouse", "owner")};
        makeHome();
        home->selectSection(1);
        // The service now holds a renamed object and a new product.
        script.objects = {WorkspaceScript::object("o1", "Маркет Плюс", "shop", "owner"),
                          WorkspaceScript::object("o2", "Склад", "warehouse", "owner")};
        script.answers.insert("business/objects/o1/products?offset=0", page({"p1"}, QJsonValue()));

        std::optional<QCoro::Task<void>> refresh;
        // A dialog on top covers the screen: the automatic refresh returns without asking for the
        // objects at all.
        if (between == "covered") {
            QObject above;
            navigation->push(&above, Navigation::Kind::Dialog);
            client.fake->clearRequests();
            // waitVoid yields an exception_ptr; a null one means the task finished without
            // throwing.
            QVERIFY(!waitVoid(home->autoRefresh()->refreshAutomatically()));
            QCOMPARE(WorkspaceScript::count(*client.fake, "business/objects"), 0);
            navigation->close(&above);
        } else if (between == "busy") {
            // An action that began first is still running when the refresh ends.
            script.held.insert("business/objects/o2/members");
            // The members request of o2 is held, so this action keeps the screen busy while the
            // whole refresh runs and ends.
            std::function<QCoro::Task<void>()> slow = [this]() -> QCoro::Task<void> {
                co_await client.api->request("business/objects/o2/members");
            };
            auto action = home->run(std::move(slow));
            QVERIFY(home->isBusy());
            QVERIFY(!waitVoid(home->refreshVisibleData()));
            script.held.clear();
            client.fake->releaseHeld();
            QTRY_VERIFY(!home->isBusy());
        } else {
            // Holding the objects request keeps the refresh waiting; heldCount 1 confirms that it
            // is in flight. held is cleared before the switch or the action, so their own requests
            // are answered at once.
            script.held.insert("business/objects");
            refresh.emplace(home->refreshVisibleData());
            QTRY_COMPARE(client.fake->heldCount(), 1);
            script.held.clear();
            if (between == "switch") {
                QVERIFY(!waitVoid(home->runSelectObject(1)));
                QCOMPARE(home->selectedId(), QStringLiteral("o2"));
            } else if (between == "action") {
                std::function<QCoro::Task<void>()> action = &TestBusinessHome::nothing;
                // The run yields a value that is true once the action has run; a missing value
                // counts as failure.
                QVERIFY(wait(home->run(std::move(action))).value.value_or(false));
            }
            // The refresh then finishes without throwing, even when its result is dropped.
            client.fake->releaseHeld();
            QVERIFY(!waitVoid(std::move(*refresh)));
        }

        const bool renamed = home->objects().first().value("name") == QStringLiteral("Маркет Плюс");
        QCOMPARE(renamed, applied);
        if (between != "switch")
            QCOMPARE(productIds(*home) == QStringList{"p1"}, applied);
        else
            QVERIFY(!productIds(*home).contains("p1")); // never another object's products
    }

    // A workshop owner sees Профиль and Сотрудники. After the refresh reports the role as viewer,
    // the tabs shrink to Профиль, the tab index falls back to 0, and the members model is emptied.
    void roleChangeAppliesOnRefresh()
    {
        script.objects = {WorkspaceScript::object("o1", "Мастерская", "workshop", "owner")};
        script.answers.insert("business/objects/o1/members",
                              {{"members", QJsonArray{QJsonObject{{"account", "a@kovra.local"}, {"role", "viewer"}}}}});
        makeHome();
        home->selectSection(1);
        home->selectShopTab(1);
        QCOMPARE(home->currentTab(), QStringLiteral("Сотрудники"));
        QCOMPARE(home->members()->count(), 1);

        script.objects = {WorkspaceScript::object("o1", "Мастерская", "workshop", "viewer")};
        QVERIFY(!waitVoid(home->refreshVisibleData()));
        QCOMPARE(home->role(), QStringLiteral("viewer"));
        QCOMPARE(home->tabs(), QStringList{"Профиль"});
        QCOMPARE(home->tabIndex(), 0);
        QCOMPARE(home->members()->count(), 0);
    }

    // A dialog is filled with a name whose check says it is available. After saving, the new
    // object o9 is listed between the others and must still end up selected in the Objects
    // section, with no error.
    void createdObjectIsSelected()
    {
        script.objects = {WorkspaceScript::object("o1", "Маркет", "shop", "owner"),
                          WorkspaceScript::object("o2", "Склад", "warehouse", "owner")};
        makeHome();
        script.answers.insert("business/objects", {{"object", QJsonObject{{"id", "o9"}}}});
        // Sets the name in every ObjectDialog on the stack whenever the stack changes, so the
        // dialog is filled as soon as it is pushed.
        connect(navigation.get(), &Navigation::stackChanged, this, [this] {
            for (int row = 0; row < navigation->depth(); ++row) {
                auto *dialog = qobject_cast<ObjectDialog *>(
                    navigation->data(navigation->index(row), Navigation::StateRole).value<QObject *>());
                if (dialog)
                    dialog->setField("name", "Цех Новый");
            }
        });
        // The check request carries the percent-encoded name and an empty exclude, so the answer
        // is keyed on exactly that target.
        QString names = QStringLiteral("business/names?name=%1&exclude=").arg(QString::fromLatin1(QUrl::toPercentEncoding("Цех Новый")));
        script.answers.insert(names, {{"available", true}, {"matches", QJsonArray()}});

        home->createObject();
        QTRY_COMPARE(navigation->depth(), 1);
        auto *dialog = qobject_cast<ObjectDialog *>(
            navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->canSave());
        // The service lists the new object in the middle, not at the end.
        script.objects = {WorkspaceScript::object("o1", "Маркет", "shop", "owner"),
                          WorkspaceScript::object("o9", "Цех Новый", "production", "owner"),
                          WorkspaceScript::object("o2", "Склад", "warehouse", "owner")};
        dialog->save();
        QTRY_COMPARE(navigation->depth(), 0);
        QTRY_VERIFY(!home->isBusy());
        QCOMPARE(home->selectedId(), QStringLiteral("o9"));
        QCOMPARE(home->section(), BusinessHome::Section::Objects);
        QCOMPARE(home->error(), QString());
    }

    // The enqueued 403 answers the next request, so the revoke fails. Its mapped message shows in
    // the banner, the selection stays on o1, and dismissError clears the banner.
    void failureShowsBannerAndKeepsData()
    {
        script.objects = {WorkspaceScript::object("o1", "Маркет", "workshop", "owner")};
        makeHome();
        client.fake->enqueue(Answer::json(403, "{\"error\":\"forbidden\"}"));
        QVERIFY(!waitVoid(home->runRevokeMember("a@kovra.local")));
        QCOMPARE(home->error(), QStringLiteral("Для этого действия недостаточно прав."));
        QVERIFY(!home->isBusy());
        QCOMPARE(home->selectedId(), QStringLiteral("o1"));
        home->dismissError();
        QCOMPARE(home->error(), QString());

        // Signing out goes through the session's action.
        home->logout();
        QCOMPARE(logouts, 1);
    }

    // With no objects in the script, only three reads happen: the objects, the carts and the feed.
    void emptyAccount()
    {
        makeHome();
        QVERIFY(!home->hasObject());
        QVERIFY(home->objectLabels().isEmpty());
        QVERIFY(home->tabs().isEmpty());
        QCOMPARE(WorkspaceScript::count(*client.fake, "business/objects"), 1);
        // Without an object only the buyer's carts and the feed (the start
        // section) are read besides.
        QCOMPARE(WorkspaceScript::count(*client.fake, "carts"), 1);
        QCOMPARE(WorkspaceScript::count(*client.fake, "feed?"), 1);
        QCOMPARE(client.fake->requests().size(), 3);
    }
};

QTEST_MAIN(TestBusinessHome)
#include "tst_business_home.moc"
