// The cart cards both screens show, and the store basket against the
// scripted fake service: its quantities, sending, and the automatic refresh
// that must not undo a user action's reload.

#include "commerce/cart_cards.h"
#include "commerce/store_basket.h"
#include "core/application_lifecycle.h"
#include "core/edit_form.h"
#include "core/navigation.h"

#include "cart_script.h"
#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"

#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Tests the cart cards built by cartCard and the StoreBasket view state against a fake service
// whose handler answers from CartScript and turns any unmatched request into a 404. cardTexts
// calls cartCard directly for each status, party and wording. The other tests build a basket with
// makeBasket after setting carts.carts, drive it through its Navigation stack or its run methods,
// and read back the card records and the requests the fake received. heldCarts lets a test hold
// back GET "carts" answers, so an automatic refresh stays in flight while a user action runs.
class FakeLifecycle : public ApplicationLifecycle
{
};

// Converts the script's cart JSON into the map that cartCard takes.
QVariantMap record(const QJsonObject &object)
{
    return object.toVariantMap();
}

// An invalid body, or one that is not a JSON object, gives an empty object, which the reprice
// check compares against.
QJsonObject json(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Visible items of the window whose tooltip (an icon button's accessible
// name) is `tip`.
int visibleWithToolTip(ViewHarness &harness, const QString &tip)
{
    // Walks the item tree depth first with an explicit stack, starting at the window's content
    // item.
    int found = 0;
    QList<QQuickItem *> pending{harness.window().contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        // Skipping a hidden item also skips its whole subtree, so buttons inside hidden cards are
        // not counted.
        if (!item->isVisible())
            continue;
        if (item->property("toolTip").toString() == tip)
            ++found;
        pending.append(item->childItems());
    }
    return found;
}

}

class TestStoreBasket : public QObject
{
    Q_OBJECT

    ClientFixture client;
    CartScript carts;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<FakeLifecycle> lifecycle;
    std::unique_ptr<StoreBasket> basket;
    int heldCarts = 0; // GET "carts" answers still to hold back

    // The carts must be set before this call, because makeBasket waits for the first load to
    // finish and tests read cards right away.
    void makeBasket()
    {
        StoreBasket::Options options;
        options.navigation = navigation.get();
        options.lifecycle = lifecycle.get();
        options.refreshPeriod = 1h; // the tests call the refresh themselves
        basket = std::make_unique<StoreBasket>(client.api.get(), options);
        basket->start();
        QTRY_VERIFY(!basket->isBusy());
    }

    // Returns the top entry as an EditForm, or nullptr when the stack is empty or its top is
    // another type.
    EditForm *form()
    {
        if (navigation->depth() == 0)
            return nullptr;
        return qobject_cast<EditForm *>(
            navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
    }

    // records().value returns an empty map for a row that does not exist, so a missing card shows
    // up as empty values.
    QVariantMap card(int row) const { return basket->carts()->records().value(row); }

private slots:
    void init()
    {
        client.setUpClient();
        carts = CartScript();
        heldCarts = 0;
        client.fake->setHandler([this](const RecordedRequest &request) {
            const std::optional<QJsonObject> body = carts.handle(request);
            // Script answers are sent as compact JSON with status 200; anything the script does
            // not handle gets a 404.
            Answer answer = body ? Answer::json(200, QJsonDocument(*body).toJson(QJsonDocument::Compact))
                                 : Answer::json(404, "{\"error\":\"not_found\"}");
            // Only GET requests for the cart list are held, and only as many as heldCarts allows,
            // so an action's own reload passes once the counter reaches 0.
            if (request.method == "GET" && CartScript::path(request) == "carts" && heldCarts > 0) {
                --heldCarts;
                answer.held = true;
            }
            return answer;
        });
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<FakeLifecycle>();
    }

    void cleanup()
    {
        // The basket is destroyed before the client it was built on.
        basket.reset();
        client.tearDownClient();
    }

    // One card's texts and actions, by status, party and wording.
    void cardTexts_data()
    {
        QTest::addColumn<QJsonObject>("cart");
        QTest::addColumn<bool>("seller");
        QTest::addColumn<bool>("basketWording");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("lines"); // title, then detail when there is one
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("flags"); // e = editable, s = send shown, c = can send, r = reprice, k = confirm

        // Quantities are in thousandths and prices in hundredths: 2000 kg at 4550 shows as "2 кг ×
        // 45.50 сом", and the "box" unit shows no unit word at all.
        const QJsonArray mixed{CartScript::line("p1", "Мука", 2000, "kg", 4550),
                               CartScript::line("p2", "Ткань", 2500, "m", 100),
                               CartScript::line("p3", "Молоко", 1, "l", 5),
                               CartScript::line("p4", "Гвозди", 1010, "pcs", 150000),
                               CartScript::line("p5", "Без единицы", 10000, "box", 0)};
        // The workspace heading uses the first 8 characters of the id: "0123456789abcdef" gives
        // "№01234567", "abc" is kept whole, and "c-00000000-1" gives "c-000000".
        const QJsonObject draft = CartScript::cart("0123456789abcdef", "s1", "Лавка", "draft", mixed);
        QTest::newRow("buyer draft in the workspace")
            << draft << false << false << "Лавка · №01234567" << "Черновик корзины"
            << QStringList{"Мука: 2 кг × 45.50 сом", "Ткань: 2.5 м × 1.00 сом", "Молоко: 0.001 л × 0.05 сом",
                           "Гвозди: 1.01 шт. × 1500.00 сом", "Без единицы: 10 × 0.00 сом"}
            << "Итого: 1608.50 сом" << "escr";
        QTest::newRow("buyer draft in the basket")
            << draft << false << true << "Лавка" << "Черновик"
            << QStringList{"Мука", "2 кг × 45.50 сом", "Ткань", "2.5 м × 1.00 сом", "Молоко", "0.001 л × 0.05 сом",
                           "Гвозди", "1.01 шт. × 1500.00 сом", "Без единицы", "10 × 0.00 сом"}
            << "Итого: 1608.50 сом" << "escr";
        const QJsonObject empty = CartScript::cart("abc", "s1", "Лавка", "draft");
        // An empty draft still shows the send button but cannot send, hence no 'c' flag.
        QTest::newRow("empty draft cannot be sent") << empty << false << false << "Лавка · №abc" << "Черновик корзины"
                                                    << QStringList() << "Итого: 0.00 сом" << "esr";
        QTest::newRow("empty draft in the basket") << empty << false << true << "Лавка" << "Черновик"
                                                   << QStringList() << "Итого: 0.00 сом" << "esr";
        const QJsonObject submitted = CartScript::cart("c-00000000-1", "s1", "Лавка", "submitted",
                                                       {CartScript::line("p1", "Мука", 1500, "kg", 4550)});
        // 1.5 kg × 45.50 = 68.25, and a submitted cart offers the buyer no actions.
        QTest::newRow("buyer's submitted cart") << submitted << false << false << "Лавка · №c-000000" << "Ожидает отгрузки магазином"
                                                << QStringList{"Мука: 1.5 кг × 45.50 сом"} << "Итого: 68.25 сом" << "";
        QTest::newRow("submitted in the basket") << submitted << false << true << "Лавка" << "Ожидает отгрузки"
                                                 << QStringList{"Мука", "1.5 кг × 45.50 сом"} << "Итого: 68.25 сом" << "";
        // The seller gets only the confirm action on a submitted order.
        QTest::newRow("seller's submitted order") << submitted << true << false << "Лавка · №c-000000"
                                                  << "Ожидает отгрузки магазином"
                                                  << QStringList{"Мука: 1.5 кг × 45.50 сом"} << "Итого: 68.25 сом" << "k";
        QTest::newRow("seller never edits a draft") << draft << true << false << "Лавка · №01234567" << "Черновик корзины"
                                                    << QStringList{"Мука: 2 кг × 45.50 сом", "Ткань: 2.5 м × 1.00 сом",
                                                                   "Молоко: 0.001 л × 0.05 сом",
                                                                   "Гвозди: 1.01 шт. × 1500.00 сом",
                                                                   "Без единицы: 10 × 0.00 сом"}
                                                    << "Итого: 1608.50 сом" << "";
        // Shipped, confirmed and cancelled all show the same status text, and none of them offers
        // an action.
        for (const QString &status : QStringList{"shipped", "confirmed", "cancelled"}) {
            const QJsonObject later = CartScript::cart("x", "s1", "Лавка", status);
            QTest::addRow("%s is shipped for the seller", qPrintable(status))
                << later << true << false << "Лавка · №x" << "Отгружено" << QStringList() << "Итого: 0.00 сом" << "";
            QTest::addRow("%s is shipped in the basket", qPrintable(status))
                << later << false << true << "Лавка" << "Отгружено" << QStringList() << "Итого: 0.00 сом" << "";
        }
    }

    void cardTexts()
    {
        QFETCH(QJsonObject, cart);
        QFETCH(bool, seller);
        QFETCH(bool, basketWording);
        QFETCH(QString, heading);
        QFETCH(QString, status);
        QFETCH(QStringList, lines);
        QFETCH(QString, total);
        QFETCH(QString, flags);

        const QVariantMap card = cartCard(record(cart), basketWording ? CartWording::Basket : CartWording::Workspace, seller);
        QCOMPARE(card.value("heading").toString(), heading);
        QCOMPARE(card.value("status").toString(), status);
        QStringList shown;
        for (const QVariant &line : card.value("lines").toList()) {
            shown << line.toMap().value("title").toString();
            if (!line.toMap().value("detail").toString().isEmpty())
                shown << line.toMap().value("detail").toString();
            // Each line's editable flag must match the card's, so an edit button appears on every
            // line of an editable card or on none.
            QCOMPARE(line.toMap().value("editable").toBool(), flags.contains('e'));
        }
        QCOMPARE(shown, lines);
        QCOMPARE(card.value("total").toString(), total);
        QCOMPARE(card.value("editable").toBool(), flags.contains('e'));
        QCOMPARE(card.value("showsSend").toBool(), flags.contains('s'));
        QCOMPARE(card.value("canSend").toBool(), flags.contains('c'));
        QCOMPARE(card.value("showsReprice").toBool(), flags.contains('r'));
        QCOMPARE(card.value("showsConfirm").toBool(), flags.contains('k'));
        // The send label depends only on the wording and is checked even when the send button is
        // hidden.
        QCOMPARE(card.value("sendLabel").toString(),
                 basketWording ? QStringLiteral("Отправить в магазин") : QStringLiteral("Отправить корзину в магазин"));
    }

    // A quantity typed into the line form, as sent and as shown afterwards.
    void changeQuantity_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("sent"); // -1: nothing sent
        QTest::addColumn<QString>("formError");
        QTest::addColumn<QStringList>("lines");
        // "1.5" becomes 1500 thousandths.
        QTest::newRow("1.5 kg") << "1.5" << qint64(1500) << "" << QStringList{"Мука", "Соль"};
        // Surrounding spaces are trimmed and a comma is taken as the decimal separator.
        QTest::newRow("comma") << " 1,5 " << qint64(1500) << "" << QStringList{"Мука", "Соль"};
        QTest::newRow("zero removes the line") << "0" << qint64(0) << "" << QStringList{"Соль"};
        // Text that is not a number is refused in the form, nothing is sent, and the test cancels
        // the form itself.
        QTest::newRow("refused text stays in the form")
            << "полтора" << qint64(-1) << "Введите неотрицательное число, до 3 знаков после запятой."
            << QStringList{"Мука", "Соль"};
    }

    void changeQuantity()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, sent);
        QFETCH(QString, formError);
        QFETCH(QStringList, lines);

        carts.carts = {CartScript::cart("c1", "s1", "Лавка", "draft",
                                        {CartScript::line("p1", "Мука", 2000, "kg", 4550),
                                         CartScript::line("p2", "Соль", 1000, "pcs", 1200)})};
        makeBasket();
        basket->changeLine("c1", "p1");
        QTRY_VERIFY(form());
        QCOMPARE(form()->title(), QStringLiteral("Мука"));
        // The form opens with the current quantity: 2000 thousandths shown as "2".
        QCOMPARE(form()->text(0), QStringLiteral("2"));
        form()->setText(0, typed);
        form()->save();
        if (sent < 0) {
            QTRY_COMPARE(form()->error(), formError);
            form()->cancel();
        }
        QTRY_COMPARE(navigation->depth(), 0);
        QTRY_VERIFY(!basket->isBusy());

        QList<QJsonObject> bodies;
        // Only POST bodies are collected, which leaves out the GET reloads that follow a change.
        for (const RecordedRequest &request : client.fake->requests()) {
            if (request.method == "POST")
                bodies << json(request.body);
        }
        if (sent < 0)
            QVERIFY(bodies.isEmpty());
        else
            QCOMPARE(bodies, (QList<QJsonObject>{{{"product_id", "p1"}, {"quantity_milli", sent}}}));
        QStringList names;
        for (const QVariant &line : card(0).value("lines").toList())
            names << line.toMap().value("title").toString();
        QCOMPARE(names, lines);
        // After a successful change to 1.5 the line's detail shows the new quantity; zero removes
        // the line, so it is skipped.
        if (sent > 0)
            QCOMPARE(card(0).value("lines").toList().first().toMap().value("detail").toString(),
                     QStringLiteral("1.5 кг × 45.50 сом"));
    }

    // An automatic refresh that returns while the user sends a cart does
    // not replace the list; the reload after the send does. Without an
    // action in between the refresh is applied.
    void refreshRacingAnAction_data()
    {
        QTest::addColumn<bool>("send");
        QTest::newRow("send in between") << true;
        QTest::newRow("nothing in between") << false;
    }

    void refreshRacingAnAction()
    {
        QFETCH(bool, send);

        carts.carts = {CartScript::cart("c1", "s1", "Лавка", "draft", {CartScript::line("p1", "Мука", 1000, "kg", 4550)})};
        makeBasket();
        QCOMPARE(card(0).value("status").toString(), QStringLiteral("Черновик"));
        // Someone changed the cart elsewhere; the refresh's answer is held back
        // with the cart still a draft.
        carts.handle({"POST", "/kovra/api/carts/c1/items", {}, R"({"product_id":"p1","quantity_milli":3000})"});
        heldCarts = 1;
        // The refresh is started but its answer is held, leaving it in flight while the action
        // runs.
        auto refresh = basket->refreshVisibleData();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        if (send) {
            // The send's own reload is not held, since heldCarts is already 0, so the card shows
            // the cart as submitted.
            QVERIFY(!waitVoid(basket->runSend("c1")));
            QCOMPARE(card(0).value("status").toString(), QStringLiteral("Ожидает отгрузки"));
        }
        client.fake->releaseHeld();
        // Once released, the stale answer must be dropped if a send ran in between, and applied
        // otherwise.
        QVERIFY(!waitVoid(std::move(refresh)));
        QCOMPARE(card(0).value("status").toString(), send ? QStringLiteral("Ожидает отгрузки") : QStringLiteral("Черновик"));
        // Both branches show 136.50: from the refresh itself, or from the send's reload, which
        // already sees the changed quantity.
        QCOMPARE(card(0).value("total").toString(), QStringLiteral("Итого: 136.50 сом"));
    }

    // A failed send shows the service's message and keeps the cart as it was.
    void failedSend()
    {
        carts.carts = {CartScript::cart("c1", "s1", "Лавка", "draft", {CartScript::line("p1", "Мука", 1000, "kg", 4550)})};
        makeBasket();
        // The queued 409 answers the send, which must fail with the service's message and leave
        // the cart a draft.
        client.fake->enqueue(Answer::json(409, "{\"error\":\"cart_price_changed\"}"));
        QVERIFY(!waitVoid(basket->runSend("c1")));
        QVERIFY(!basket->error().isEmpty());
        QVERIFY(!basket->isBusy());
        QCOMPARE(card(0).value("status").toString(), QStringLiteral("Черновик"));
        // The reprice action posts and reloads.
        client.fake->clearRequests();
        QVERIFY(!waitVoid(basket->runAcceptPrices("c1")));
        QCOMPARE(basket->error(), QString());
        // Exactly two requests: the reprice POST with an empty body, then the GET that reloads the
        // list.
        QCOMPARE(client.fake->requests().size(), 2);
        QCOMPARE(CartScript::path(client.fake->requests().at(0)), QStringLiteral("carts/c1/reprice"));
        QCOMPARE(json(client.fake->requests().at(0).body), QJsonObject());
        QCOMPARE(CartScript::path(client.fake->requests().at(1)), QStringLiteral("carts"));
    }

    // The page: a draft with its buttons, a submitted cart without any, the
    // empty basket's line; and its picture.
    void screen()
    {
        carts.carts = {CartScript::cart("c1", "s1", "Лавка Ош", "draft",
                                        {CartScript::line("p1", "Мука пшеничная", 1500, "kg", 4550),
                                         CartScript::line("p2", "Соль", 2000, "pcs", 1200)}),
                       CartScript::cart("c2", "s2", "Дом чая", "submitted",
                                        {CartScript::line("p3", "Чай зелёный", 1000, "pcs", 25000)}),
                       CartScript::cart("c3", "s3", "Фермерский двор", "draft")};
        makeBasket();
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&StoreBasket::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue(basket.get())}}),
                 qPrintable(harness.errors()));
        // The first cart's total is 68.25 + 2 × 12.00 = 92.25.
        for (const QString &shown : QStringList{"Корзина", "Лавка Ош", "Черновик", "Мука пшеничная", "1.5 кг × 45.50 сом",
                                     "Итого: 92.25 сом", "Дом чая", "Ожидает отгрузки", "Отправить в магазин",
                                     "Принять текущие цены"})
            QVERIFY2(harness.showsText(shown), qPrintable(shown));
        QVERIFY(!harness.showsText("Корзина пока пуста"));
        // Two draft lines carry an edit button; the submitted line none.
        QCOMPARE(visibleWithToolTip(harness, "Изменить количество"), 2);
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("store-basket")));

        // Only the submitted cart left: no edit and no send buttons at all.
        carts.carts = {carts.carts.at(1)};
        QVERIFY(!waitVoid(basket->load()));
        // QTRY is used because the view updates after the reload, not at once.
        QTRY_VERIFY(!harness.showsText("Фермерский двор"));
        QCOMPARE(visibleWithToolTip(harness, "Изменить количество"), 0);
        QVERIFY(!harness.showsText("Отправить в магазин"));
        QVERIFY(!harness.showsText("Принять текущие цены"));

        // An empty list shows the empty-basket line instead of cards.
        carts.carts = {};
        QVERIFY(!waitVoid(basket->load()));
        QTRY_VERIFY(harness.showsText("Корзина пока пуста"));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("store-basket-empty")));
    }
};

QTEST_MAIN(TestStoreBasket)
#include "tst_store_basket.moc"
