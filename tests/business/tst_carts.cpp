// The workspace's carts against the scripted fake service: adding to the
// buyer's draft cart, the cart section and its actions, the seller's
// incoming orders with their single-flight reload, and pictures of both.

#include "business/business_home.h"
#include "commerce/store_basket.h"
#include "core/application_lifecycle.h"
#include "core/edit_form.h"
#include "core/navigation.h"
#include "core/order_api_exception.h"

#include "cart_script.h"
#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"
#include "workspace_script.h"

#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

// Registering Answer lets it serve as a QTest data column in incomingFailure_data.
Q_DECLARE_METATYPE(kovra::test::Answer)

namespace {

// Adds nothing to ApplicationLifecycle; it only gives the screen an instance to hold.
class FakeLifecycle : public ApplicationLifecycle
{
};

// The carts model's message after a successful add; kOwn is shown instead when the product belongs
// to one of the user's own objects.
const QString kAdded = QStringLiteral("Товар добавлен в корзину. Остаток изменится после подтверждения отгрузки магазином.");
const QString kOwn = QStringLiteral("Нельзя заказать товар своего объекта.");

// A body that is not a JSON object parses to an empty QJsonObject, which the tests compare against
// when they expect an empty body.
QJsonObject json(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Matches on the exact target, so a request that carries a query never matches the bare path.
QList<RecordedRequest> sent(const FakeService &fake, const QByteArray &method, const QString &path)
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : fake.requests()) {
        if (request.method == method && WorkspaceScript::target(request) == path)
            found.append(request);
    }
    return found;
}

// What the service was asked, in order, as "METHOD path".
QStringList trail(const FakeService &fake)
{
    QStringList out;
    for (const RecordedRequest &request : fake.requests())
        out << QString::fromLatin1(request.method) + QLatin1Char(' ') + WorkspaceScript::target(request);
    return out;
}

// Shaped like a product from the search; object_id names the seller object, which addToCart
// compares with the user's objects.
QVariantMap product(const QString &id, const QString &name, const QString &objectId)
{
    return {{"id", id}, {"name", name}, {"object_id", objectId}};
}

// Returns the title of each line of a cart card in the order the card shows them.
QStringList lineTitles(const QVariantMap &card)
{
    QStringList titles;
    for (const QVariant &line : card.value("lines").toList())
        titles << line.toMap().value("title").toString();
    return titles;
}

}

class TestCarts : public QObject
{
    Q_OBJECT

    ClientFixture client;
    WorkspaceScript script;
    // Answers the cart and order requests: init sets script.extra so that the script passes
    // requests on to carts.handle.
    CartScript carts;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<FakeLifecycle> lifecycle;
    std::unique_ptr<BusinessHome> home;

    // The logout callback does nothing here, since no test signs out.
    void makeHome()
    {
        BusinessHome::Options options;
        options.navigation = navigation.get();
        options.lifecycle = lifecycle.get();
        options.refreshPeriod = 1h; // the tests call the refresh themselves
        home = std::make_unique<BusinessHome>(client.api.get(), [] {}, options);
        home->start();
        QTRY_VERIFY(home->loaded() && !home->isBusy());
    }

    // Returns the top page as an EditForm; gives null when the stack is empty or the top page is
    // of another type.
    EditForm *form()
    {
        if (navigation->depth() == 0)
            return nullptr;
        return qobject_cast<EditForm *>(
            navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
    }

    // Counts only GET requests to the exact orders path of the object.
    int ordersRequests(const QString &objectId) const
    {
        return int(sent(*client.fake, "GET", "business/objects/" + objectId + "/orders").size());
    }

    static QCoro::Task<void> nothing() { co_return; }

    // Sets up o1 as an owned shop with one submitted incoming order. Its line is 2000 thousandths
    // of a piece at 3000 hundredths, which the screenshots expect as "2 шт. × 30.00 сом" and a
    // total of 60.00.
    void shopWithOrder()
    {
        script.objects = {WorkspaceScript::object("o1", "Ковра Маркет", "shop", "owner")};
        carts.orders.insert("o1", QJsonArray{CartScript::cart("c-in-000000001", "o1", "Ковра Маркет", "submitted",
                                                              {CartScript::line("p1", "Хлеб", 2000, "pcs", 3000)})});
    }

private slots:
    // Defines shop s9 and the prices of p1 (45.50 per kg) and p2 (12.00 per piece). script.extra
    // is set before install, so the installed script already hands cart requests on.
    void init()
    {
        client.setUpClient();
        script = WorkspaceScript();
        carts = CartScript();
        carts.shopNames.insert("s9", "Лавка Ош");
        carts.products.insert("p1", {"Мука", "kg", 4550});
        carts.products.insert("p2", {"Соль", "pcs", 1200});
        script.extra = [this](const RecordedRequest &request) { return carts.handle(request); };
        script.install(*client.fake);
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<FakeLifecycle>();
    }

    void cleanup()
    {
        home.reset();
        client.tearDownClient();
    }

    // What adding a product sends, or what stops it.
    void addToCart_data()
    {
        QTest::addColumn<QString>("role");          // in the selected object o1; empty: no object
        QTest::addColumn<QJsonArray>("existing");   // the buyer's carts before
        QTest::addColumn<QString>("shop");          // the product's object
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("formError");     // the form stays open with it
        QTest::addColumn<QJsonObject>("created");   // the POST "carts" body; empty: none
        QTest::addColumn<QString>("itemsPath");
        QTest::addColumn<qint64>("quantity");

        // This draft already holds 2000 thousandths of p1, which the "draft reused" row adds to.
        const QJsonArray draft{CartScript::cart("c-draft", "s9", "Лавка Ош", "draft",
                                                {CartScript::line("p1", "Мука", 2000, "kg", 4550)})};
        const QJsonArray submitted{CartScript::cart("c-sent", "s9", "Лавка Ош", "submitted",
                                                    {CartScript::line("p1", "Мука", 2000, "kg", 4550)})};
        // An owner can edit o1, so the cart is created for it through buyer_object_id; "1,5" with
        // a decimal comma becomes 1500 thousandths. cart-new-1 is the id the scripted service
        // gives to the first cart it creates.
        QTest::newRow("editor buys for its object")
            << "owner" << QJsonArray() << "s9" << "1,5" << "" << QJsonObject{{"shop_id", "s9"}, {"buyer_object_id", "o1"}}
            << "carts/cart-new-1/items" << qint64(1500);
        // A cashier cannot edit the object, so the new cart carries only the shop.
        QTest::newRow("seller without editing buys for nobody")
            << "cashier" << QJsonArray() << "s9" << "2" << "" << QJsonObject{{"shop_id", "s9"}}
            << "carts/cart-new-1/items" << qint64(2000);
        QTest::newRow("no object selected")
            << "" << QJsonArray() << "s9" << "0.25" << "" << QJsonObject{{"shop_id", "s9"}}
            << "carts/cart-new-1/items" << qint64(250);
        // No cart is created: the existing draft of the same shop is used, and the line's new
        // total is sent, 2000 + 1000 = 3000.
        QTest::newRow("draft reused, quantity added to the line")
            << "owner" << draft << "s9" << "1" << "" << QJsonObject() << "carts/c-draft/items" << qint64(3000);
        // A submitted cart of the same shop is not reused, so a new draft is created.
        QTest::newRow("submitted cart left, new draft made")
            << "viewer" << submitted << "s9" << "1" << "" << QJsonObject{{"shop_id", "s9"}}
            << "carts/cart-new-1/items" << qint64(1000);
        // Both refused rows expect the form to stay open with the message and no request to be
        // made.
        QTest::newRow("zero refused") << "owner" << QJsonArray() << "s9" << "0"
                                      << "Количество должно быть больше нуля." << QJsonObject() << "" << qint64(0);
        QTest::newRow("negative refused")
            << "owner" << QJsonArray() << "s9" << "-1" << "Введите неотрицательное число, до 3 знаков после запятой."
            << QJsonObject() << "" << qint64(0);
    }

    void addToCart()
    {
        QFETCH(QString, role);
        QFETCH(QJsonArray, existing);
        QFETCH(QString, shop);
        QFETCH(QString, typed);
        QFETCH(QString, formError);
        QFETCH(QJsonObject, created);
        QFETCH(QString, itemsPath);
        QFETCH(qint64, quantity);

        if (!role.isEmpty())
            script.objects = {WorkspaceScript::object("o1", "Склад", "warehouse", role)};
        carts.carts = existing;
        makeHome();
        // Clearing the requests after load leaves only the requests of the add itself to count.
        client.fake->clearRequests();

        home->addToCart(product("p1", "Мука", shop));
        QTRY_VERIFY(form());
        QCOMPARE(form()->title(), QStringLiteral("В корзину: Мука"));
        QCOMPARE(form()->text(0), QStringLiteral("1"));
        form()->setText(0, typed);
        form()->save();
        // A refused entry keeps the typed text in the form and sends nothing, neither on save nor
        // after cancel.
        if (!formError.isEmpty()) {
            QTRY_COMPARE(form()->error(), formError);
            QCOMPARE(form()->text(0), typed);
            QVERIFY(client.fake->requests().isEmpty());
            form()->cancel();
            QTRY_COMPARE(navigation->depth(), 0);
            QVERIFY(client.fake->requests().isEmpty());
            return;
        }
        QTRY_COMPARE(navigation->depth(), 0);
        QTRY_COMPARE(home->carts()->message(), kAdded);
        QVERIFY(!home->isBusy());
        QCOMPARE(home->error(), QString());

        const QList<RecordedRequest> creations = sent(*client.fake, "POST", "carts");
        QCOMPARE(creations.size(), created.isEmpty() ? 0 : 1);
        if (!created.isEmpty())
            QCOMPARE(json(creations.first().body), created);
        const QList<RecordedRequest> items = sent(*client.fake, "POST", itemsPath);
        QCOMPARE(items.size(), 1);
        QCOMPARE(json(items.first().body), (QJsonObject{{"product_id", "p1"}, {"quantity_milli", quantity}}));
        // The carts were read before and after the change.
        QCOMPARE(sent(*client.fake, "GET", "carts").size(), 2);
    }

    // o2 is one of the user's objects even with the viewer role, so its product is refused with
    // kOwn before any form opens or any request is made.
    void ownProductRefusedWithoutForm()
    {
        script.objects = {WorkspaceScript::object("o1", "Склад", "warehouse", "owner"),
                          WorkspaceScript::object("o2", "Маркет", "shop", "viewer")};
        makeHome();
        client.fake->clearRequests();
        home->addToCart(product("p1", "Мука", "o2"));
        QCOMPARE(home->carts()->message(), kOwn);
        QCOMPARE(navigation->depth(), 0);
        QVERIFY(client.fake->requests().isEmpty());
        // The message goes by itself.
        home->carts()->setMessageTime(10ms);
        home->addToCart(product("p1", "Мука", "o1"));
        QTRY_COMPARE(home->carts()->message(), QString());
    }

    // Twice the same product of one shop: one draft cart, one summed line.
    void twiceTheSameProduct()
    {
        // With no objects selected, both adds go to one draft of s9: 2 + 0.5 = 2.5 kg at 45.50
        // gives 113.75.
        makeHome();
        for (const QString &typed : {QStringLiteral("2"), QStringLiteral("0,5")}) {
            home->addToCart(product("p1", "Мука", "s9"));
            QTRY_VERIFY(form());
            form()->setText(0, typed);
            form()->save();
            QTRY_COMPARE(navigation->depth(), 0);
            QTRY_VERIFY(!home->isBusy());
        }
        QCOMPARE(home->carts()->ownRecords().size(), 1);
        const QVariantMap card = home->carts()->ownCarts()->records().first();
        QCOMPARE(lineTitles(card), QStringList{"Мука: 2.5 кг × 45.50 сом"});
        QCOMPARE(card.value("total").toString(), QStringLiteral("Итого: 113.75 сом"));
        QCOMPARE(home->carts()->basketCount(), 1);
    }

    // Setting a line to 0 removes it after the reload; the form starts with
    // the line's quantity.
    void changeCartLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("sentMilli");
        QTest::addColumn<QStringList>("titles");
        // Sending 0 removes the Мука line, so after the reload only the Соль line remains.
        QTest::newRow("zero removes") << "0" << qint64(0) << QStringList{"Соль: 3 шт. × 12.00 сом"};
        QTest::newRow("new quantity") << "1,25" << qint64(1250)
                                      << QStringList{"Мука: 1.25 кг × 45.50 сом", "Соль: 3 шт. × 12.00 сом"};
    }

    // The form opens on the line's current quantity, so 2500 thousandths shows as "2.5", and 0 is
    // allowed and removes the line.
    void changeCartLine()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, sentMilli);
        QFETCH(QStringList, titles);

        carts.carts = {CartScript::cart("c-draft", "s9", "Лавка Ош", "draft",
                                        {CartScript::line("p1", "Мука", 2500, "kg", 4550),
                                         CartScript::line("p2", "Соль", 3000, "pcs", 1200)})};
        makeHome();
        home->changeCartLine("c-draft", "p1");
        QTRY_VERIFY(form());
        QCOMPARE(form()->title(), QStringLiteral("Мука"));
        QCOMPARE(form()->text(0), QStringLiteral("2.5"));
        QCOMPARE(form()->fields().first().toMap().value("label").toString(), QStringLiteral("Количество (0 — удалить)"));
        form()->setText(0, typed);
        form()->save();
        QTRY_COMPARE(navigation->depth(), 0);
        QTRY_VERIFY(!home->isBusy());
        const QList<RecordedRequest> items = sent(*client.fake, "POST", "carts/c-draft/items");
        QCOMPARE(items.size(), 1);
        QCOMPARE(json(items.first().body), (QJsonObject{{"product_id", "p1"}, {"quantity_milli", sentMilli}}));
        QCOMPARE(lineTitles(home->carts()->ownCarts()->records().first()), titles);
    }

    // The requests behind the cart cards' buttons, in order.
    void cartActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QStringList>("requests");
        // Submitting to a shop the user does not hold reloads only the carts.
        QTest::newRow("send to another shop")
            << "submit" << "s9" << QStringList{"POST carts/c1/submit", "GET carts"};
        // Here the cart's shop is the selected object o1, so after the carts its catalogue,
        // operations, orders and members are read again.
        QTest::newRow("send to the selected shop reloads it")
            << "submit" << "o1"
            << QStringList{"POST carts/c1/submit", "GET carts", "GET business/objects/o1/products",
                           "GET business/objects/o1/categories", "GET business/objects/o1/operations",
                           "GET business/objects/o1/orders", "GET business/objects/o1/members"};
        QTest::newRow("accept prices") << "reprice" << "s9" << QStringList{"POST carts/c1/reprice", "GET carts"};
        // Confirming an incoming order reloads the object's data first and the carts last.
        QTest::newRow("confirm shipment")
            << "confirm" << "o1"
            << QStringList{"POST business/objects/o1/orders/c-in-000000001/confirm", "GET business/objects/o1/products",
                           "GET business/objects/o1/categories", "GET business/objects/o1/operations",
                           "GET business/objects/o1/orders", "GET business/objects/o1/members", "GET carts"};
    }

    // The action is run on the cart c1, or on the incoming order from shopWithOrder for confirm.
    // The requests that follow are then compared with the data, order included only for the first
    // one.
    void cartActions()
    {
        QFETCH(QString, action);
        QFETCH(QString, shop);
        QFETCH(QStringList, requests);

        shopWithOrder();
        carts.carts = {CartScript::cart("c1", shop, "Магазин", "draft", {CartScript::line("p2", "Соль", 1000, "pcs", 1200)})};
        makeHome();
        client.fake->clearRequests();
        if (action == "submit")
            home->submitCart("c1");
        else if (action == "reprice")
            home->repriceCart("c1");
        else
            home->confirmShipment("c-in-000000001");
        QTRY_VERIFY(!home->isBusy());
        QTRY_COMPARE(client.fake->requests().size(), requests.size());
        QStringList made = trail(*client.fake);
        // The three catalogue reads run together; their order is the network's.
        std::sort(made.begin() + 1, made.end());
        // Both lists are sorted from their second entry, so the action's POST must come first
        // while the reloads after it may come in any order.
        std::sort(requests.begin() + 1, requests.end());
        QCOMPARE(made, requests);
        // Every POST to the action's target carries an empty JSON object as its body.
        for (const RecordedRequest &request : sent(*client.fake, "POST", WorkspaceScript::target(client.fake->requests().first())))
            QCOMPARE(json(request.body), QJsonObject());
        QCOMPARE(home->error(), QString());
        if (action == "confirm")
            QCOMPARE(home->carts()->incomingRecords().first().value("status").toString(), QStringLiteral("shipped"));
        if (action == "submit")
            QCOMPARE(home->carts()->ownRecords().first().value("status").toString(), QStringLiteral("submitted"));
    }

    // A failed cart action ends in the banner; the carts stay as loaded.
    void failedActionInBanner()
    {
        // The enqueued 409 answers the submit, so the error reaches the banner, and the cart keeps
        // its draft status.
        carts.carts = {CartScript::cart("c1", "s9", "Лавка Ош", "draft", {CartScript::line("p2", "Соль", 1000, "pcs", 1200)})};
        makeHome();
        client.fake->enqueue(Answer::json(409, "{\"error\":\"cart_price_changed\"}"));
        home->submitCart("c1");
        QTRY_VERIFY(!home->error().isEmpty());
        QVERIFY(!home->isBusy());
        QCOMPARE(home->carts()->ownRecords().first().value("status").toString(), QStringLiteral("draft"));
    }

    // Who reloads the incoming orders: the object load for sellers of shops
    // and warehouses, the switch to the object section and to the tab.
    void incomingCallers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("incomingTab"); // -1: none
        // Owners, managers and cashiers sell. The incoming tab's index follows from the tab lists:
        // a shop has Витрина, Профиль and three catalogue tabs before it, giving index 5; a
        // warehouse has no Витрина, giving index 4.
        for (const QString &role : QStringList{"owner", "manager", "cashier", "stock", "viewer"}) {
            const bool sells = role != QLatin1String("stock") && role != QLatin1String("viewer");
            QTest::addRow("shop-%s", qPrintable(role)) << "shop" << role << (sells ? 5 : -1);
            QTest::addRow("warehouse-%s", qPrintable(role)) << "warehouse" << role << (sells ? 4 : -1);
        }
        QTest::newRow("workshop-owner") << "workshop" << "owner" << -1;
    }

    // A seller reads the orders once at load, once more on entering the Objects section, and a
    // third time on choosing the incoming tab. Other roles never read them, and the refresh
    // afterwards adds one read only for sellers.
    void incomingCallers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, role);
        QFETCH(int, incomingTab);
        const bool sells = incomingTab >= 0;

        script.objects = {WorkspaceScript::object("o1", "Объект", kind, role)};
        makeHome();
        QCOMPARE(ordersRequests("o1"), sells ? 1 : 0);
        QCOMPARE(home->tabs().indexOf("Заказы покупателей"), incomingTab);

        home->selectSection(1);
        QTRY_COMPARE(ordersRequests("o1"), sells ? 2 : 0);
        QTRY_VERIFY(!home->carts()->incomingLoading());
        // Entering the section alone does not make the incoming tab active; only selecting that
        // tab does.
        QVERIFY(!home->incomingActive());
        if (sells) {
            home->selectShopTab(incomingTab);
            QVERIFY(home->incomingActive());
            QTRY_COMPARE(ordersRequests("o1"), 3);
            // Another tab reloads nothing.
            home->selectShopTab(1);
            QVERIFY(!home->incomingActive());
        }
        // The automatic refresh of the object section reloads them too.
        QTRY_VERIFY(!home->carts()->incomingLoading());
        const int before = ordersRequests("o1");
        QVERIFY(!waitVoid(home->refreshVisibleData()));
        QCOMPARE(ordersRequests("o1"), before + (sells ? 1 : 0));
    }

    // Three quick reloads: one request in flight, exactly one more after it.
    void incomingSingleFlight()
    {
        shopWithOrder();
        makeHome();
        home->selectSection(1);
        QTRY_VERIFY(!home->carts()->incomingLoading());
        client.fake->clearRequests();
        // With the orders held, the three calls must produce exactly one request in flight and,
        // after the release, exactly one more.
        script.held.insert("business/objects/o1/orders");
        home->refreshIncoming();
        home->refreshIncoming();
        home->refreshIncoming();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QVERIFY(home->carts()->incomingLoading());
        QCOMPARE(ordersRequests("o1"), 1);
        script.held.clear();
        client.fake->releaseHeld();
        QTRY_COMPARE(ordersRequests("o1"), 2);
        QTRY_VERIFY(!home->carts()->incomingLoading());
        // Nothing else is pending: a turn of the event loop adds no request.
        QTest::qWait(50);
        QCOMPARE(ordersRequests("o1"), 2);
        QCOMPARE(home->carts()->incomingRecords().size(), 1);
    }

    // A late answer is taken only while what it was asked for still holds.
    void incomingLateResult_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("applied");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("object switched") << "switch" << false;
        QTest::newRow("action started") << "action" << false;
    }

    // A second order is added and the reload is held. The late answer must raise the count to two
    // only when nothing came between. An action leaves the loaded single order, and after a switch
    // to o2, which has no orders in the script, the count is zero.
    void incomingLateResult()
    {
        QFETCH(QString, between);
        QFETCH(bool, applied);

        shopWithOrder();
        script.objects.append(WorkspaceScript::object("o2", "Склад", "warehouse", "owner"));
        makeHome();
        QCOMPARE(home->carts()->incomingRecords().size(), 1);
        // A second order arrives; its answer is held back.
        QJsonArray list = carts.orders.value("o1");
        list.append(CartScript::cart("c-in-000000002", "o1", "Ковра Маркет", "submitted"));
        carts.orders.insert("o1", list);
        script.held.insert("business/objects/o1/orders");
        home->refreshIncoming();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        script.held.clear();
        if (between == "switch") {
            QVERIFY(!waitVoid(home->runSelectObject(1)));
            QCOMPARE(home->selectedId(), QStringLiteral("o2"));
        } else if (between == "action") {
            std::function<QCoro::Task<void>()> action = &TestCarts::nothing;
            QVERIFY(wait(home->run(std::move(action))).value.value_or(false));
        }
        client.fake->releaseHeld();
        QTRY_VERIFY(!home->carts()->incomingLoading());
        QCOMPARE(home->carts()->incomingRecords().size(), applied ? 2 : between == "switch" ? 0 : 1);
    }

    // A failed reload shows in the tab, never in the banner, keeps the list,
    // and "Повторить" reloads.
    void incomingFailure_data()
    {
        // Each failure is put into the tab's error, and the message is the text the tab must show.
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("service error")
            << Answer::json(403, "{\"error\":\"forbidden\"}") << "Для этого действия недостаточно прав.";
        // A 200 answer whose content type is HTML gives the malformed-answer message.
        Answer html = Answer::json(200, "<html>oops</html>");
        html.contentType = "text/html";
        QTest::newRow("not json") << html << "Сервер вернул некорректный ответ.";
        // A 200 JSON answer that the reload does not take as its list gives the generic message.
        QTest::newRow("no list") << Answer::json(200, "{\"orders\":[]}") << "Не удалось выполнить действие. Повторите позже.";
    }

    // Tab 5 is the incoming tab of a shop owner. A failed reload puts its message in the tab with
    // a prefix, keeps the one loaded order and leaves the banner empty. The next reload, answered
    // by the script again, clears the message.
    void incomingFailure()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, message);

        shopWithOrder();
        makeHome();
        home->selectSection(1);
        home->selectShopTab(5);
        QTRY_VERIFY(!home->carts()->incomingLoading());
        QVERIFY(home->carts()->showsNoIncoming() == false);
        client.fake->enqueue(answer);
        home->refreshIncoming();
        QTRY_COMPARE(home->carts()->incomingError(), message);
        QCOMPARE(home->carts()->incomingErrorLine(), "Не удалось обновить заказы: " + message);
        QVERIFY(!home->carts()->incomingLoading());
        QCOMPARE(home->error(), QString());
        QCOMPARE(home->carts()->incomingRecords().size(), 1);
        QVERIFY(!home->carts()->showsNoIncoming());

        // "Повторить".
        home->refreshIncoming();
        QTRY_COMPARE(home->carts()->incomingError(), QString());
        QCOMPARE(home->carts()->incomingCountLine(), QStringLiteral("Заказы покупателей: 1"));
    }

    // A lost session is passed on to whoever waits (the automatic refresh
    // stops on it) and is not shown in the tab.
    void incomingSessionLoss()
    {
        shopWithOrder();
        makeHome();
        client.fake->enqueue(Answer::json(401, "{\"error\":\"login_required\"}"));
        // The carts model's own refreshIncoming is awaited here so that the exception from the 401
        // reaches the test.
        const std::exception_ptr error = waitVoid(home->carts()->refreshIncoming());
        QVERIFY(error);
        bool expired = false;
        // Rethrowing is the way to test the type held by the exception_ptr.
        try {
            std::rethrow_exception(error);
        } catch (const SessionExpiredException &) {
            expired = true;
        } catch (...) {
        }
        QVERIFY(expired);
        QCOMPARE(home->carts()->incomingError(), QString());
        QVERIFY(!home->carts()->incomingLoading());
        QCOMPARE(home->carts()->incomingRecords().size(), 1);
    }

    // The cart section: choosing it reloads the carts; the automatic refresh
    // reloads them quietly unless an action or another section came between.
    void cartSectionRefresh_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("applied");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("action started") << "action" << false;
        QTest::newRow("section left") << "section" << false;
    }

    void cartSectionRefresh()
    {
        QFETCH(QString, between);
        QFETCH(bool, applied);

        // With no objects the screen starts on the feed with polling off. Section 3 is the carts
        // section, and choosing it reads the carts and turns polling on.
        makeHome();
        QVERIFY(!home->autoRefreshEnabled());
        carts.carts = {CartScript::cart("c1", "s9", "Лавка Ош", "draft")};
        home->selectSection(3);
        QCOMPARE(home->section(), BusinessHome::Section::Carts);
        QTRY_COMPARE(home->carts()->ownRecords().size(), 1);
        QTRY_VERIFY(!home->isBusy());
        QVERIFY(home->autoRefreshEnabled());

        carts.carts.append(CartScript::cart("c2", "s9", "Лавка Ош", "submitted"));
        // The carts request is held so that an action or a switch to section 2 can come before the
        // answer, which must then be dropped.
        script.held.insert("carts");
        auto refresh = home->refreshVisibleData();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        script.held.clear();
        if (between == "action") {
            std::function<QCoro::Task<void>()> action = &TestCarts::nothing;
            QVERIFY(wait(home->run(std::move(action))).value.value_or(false));
        } else if (between == "section") {
            home->selectSection(2);
        }
        client.fake->releaseHeld();
        QVERIFY(!waitVoid(std::move(refresh)));
        QCOMPARE(home->carts()->ownRecords().size(), applied ? 2 : 1);
    }

    // The basket opens as a page over the workspace and pauses its polling. requestClose removes
    // the page at once, and the QPointer then confirms that the page object is deleted later.
    void basketOpensOverTheWorkspace()
    {
        carts.carts = {CartScript::cart("c1", "s9", "Лавка Ош", "draft", {CartScript::line("p2", "Соль", 1000, "pcs", 1200)})};
        makeHome();
        home->openBasket();
        QCOMPARE(navigation->depth(), 1);
        auto *basket = qobject_cast<StoreBasket *>(
            navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(basket);
        QTRY_COMPARE(basket->carts()->count(), 1);
        // The workspace below pauses its polling while the page covers it.
        QVERIFY(navigation->isCovered(home.get()));
        const QPointer<StoreBasket> alive(basket);
        basket->requestClose();
        QCOMPARE(navigation->depth(), 0);
        QTRY_VERIFY(!alive);
    }

    // Pictures: the cart section with carts in every state and the seller's
    // tab with a submitted order.
    void screenshots()
    {
        // Carts in the draft, submitted and shipped states, plus an empty draft. The first draft
        // totals 2.5 × 45.50 + 3 × 12.00 = 113.75 + 36.00 = 149.75.
        shopWithOrder();
        carts.carts = {
            CartScript::cart("0f3c9a27-draft", "s9", "Лавка Ош", "draft",
                             {CartScript::line("p1", "Мука пшеничная высший сорт", 2500, "kg", 4550),
                              CartScript::line("p2", "Соль", 3000, "pcs", 1200)}),
            CartScript::cart("7b21e0aa-empty", "s8", "Фермерский двор", "draft"),
            CartScript::cart("c5d0e913-sent", "s7", "Дом чая", "submitted",
                             {CartScript::line("p3", "Чай зелёный", 1000, "pcs", 25000)}),
            CartScript::cart("91aa4b6c-done", "s9", "Лавка Ош", "shipped",
                             {CartScript::line("p4", "Масло подсолнечное", 1500, "l", 16000)})};
        makeHome();
        ViewHarness harness;
        // Loads the view registered for BusinessHome, with the screen passed in as "screen"; on
        // failure the loader's errors are printed.
        QVERIFY2(harness.load(Navigation::viewSource(&BusinessHome::staticMetaObject),
                              {{QStringLiteral("screen"), QVariant::fromValue(home.get())}}),
                 qPrintable(harness.errors()));

        home->selectSection(3);
        QTRY_VERIFY(!home->isBusy());
        QTRY_VERIFY(harness.showsText("Мои корзины"));
        // A card heading shows the shop and the first eight characters of the cart id, as in
        // "№0f3c9a27" here and "№c-in-000" below.
        for (const QString &shown : QStringList{"Лавка Ош · №0f3c9a27", "Черновик корзины", "Ожидает отгрузки магазином", "Отгружено",
                                     "Мука пшеничная высший сорт: 2.5 кг × 45.50 сом", "Итого: 149.75 сом",
                                     "Отправить корзину в магазин", "Принять текущие цены"})
            QVERIFY2(harness.showsText(shown), qPrintable(shown));
        // The empty-section hint must not show while there are carts.
        QVERIFY(!harness.showsText("Добавьте товары из общего поиска."));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("carts-section")));

        home->selectSection(1);
        home->selectShopTab(5);
        QTRY_VERIFY(!home->carts()->incomingLoading());
        QTRY_VERIFY(harness.showsText("Заказы покупателей: 1"));
        for (const QString &shown : QStringList{"Ковра Маркет · №c-in-000", "Ожидает отгрузки магазином", "Хлеб: 2 шт. × 30.00 сом",
                                     "Итого: 60.00 сом", "Подтвердить отгрузку"})
            QVERIFY2(harness.showsText(shown), qPrintable(shown));
        QVERIFY(!harness.showsText("Подтверждённых покупателем корзин пока нет."));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("carts-incoming")));

        // A failed reload: the reason and "Повторить" in the tab.
        client.fake->enqueue(Answer::json(500, "{\"error\":\"internal\"}"));
        home->refreshIncoming();
        QTRY_VERIFY(harness.showsText("Не удалось обновить заказы: ", true));
        QVERIFY(harness.showsText("Повторить"));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("carts-incoming-failed")));
    }
};

QTEST_MAIN(TestCarts)
#include "tst_carts.moc"
