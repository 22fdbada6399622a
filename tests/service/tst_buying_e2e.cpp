// Buying against the real local service: a buyer finds milk in the
// marketplace search, puts two into the shop's draft cart with the quantity
// form and sends the cart; the shop's owner reads the incoming order and
// confirms the shipment, which takes the two off the stock and stands in the
// shop's history. The buyer also has a job description read by the order
// screen. A picture of each main state is kept for a person to look at.

#include "service_process.h"
#include "workspace_session.h"

#include "business/business_home.h"
#include "core/edit_form.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "orders/order_screen.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "view_harness.h"

#include <QTest>

#include <algorithm>

using namespace kovra;
using namespace kovra::servicetest;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// The navigation bar's positions of the sections.
constexpr int kObjectsBar = 1;
// kSearchBar, kCartsBar and kOrderBar are the indexes passed to selectSection; the section shown
// follows these positions.
constexpr int kSearchBar = 2;
constexpr int kCartsBar = 3;
constexpr int kOrderBar = 4;

// Who sells in which demo shop.
const QHash<QString, QString> kShopOwners = {{QStringLiteral("Ковра Маркет"), QStringLiteral("owner@kovra.local")},
                                             {QStringLiteral("Лавка Береке"), QStringLiteral("seller@kovra.local")}};

// A key that is missing from the record gives an empty string, so the comparisons below simply
// fail to match it.
QString textOf(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

}

// The service is started once with demo data and shared by both slots. Carts sent and stock
// shipped in the first slot stay on the service when the second slot signs the buyer in again.
class BuyingEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess service;

    using Signed = WorkspaceSession;

    // Each call gives a fresh workspace session for `account`. A refreshPeriod of one hour keeps
    // timed reloads out of the test's waits. A 30 ms searchDelay lets a typed search start almost
    // at once.
    Signed signIn(const QString &account)
    {
        BusinessHome::Options options;
        options.refreshPeriod = 1h;
        options.searchDelay = 30ms;
        return signInToWorkspace(service.port(), account, options);
    }




    // Reads the cart from the buyer's own carts model, so it shows the status the client holds
    // after its last load.
    static QVariantMap ownCartOf(const Signed &buyer, const QString &id) { return buyer.home->carts()->ownCart(id); }

    // Scans the products of the object currently selected in that session. When no id matches, it
    // returns an empty map, whose "stock_milli" reads as 0.
    static QVariantMap productWithId(const Signed &s, const QString &id)
    {
        for (const QVariantMap &product : s.home->products()->records()) {
            if (textOf(product, "id") == id)
                return product;
        }
        return {};
    }

private slots:
    // "--demo" seeds the accounts, shops and products used below; on failure the service's own
    // failure text is reported.
    void initTestCase()
    {
        QVERIFY2(service.start({QStringLiteral("--demo")}), qPrintable(service.failure()));
    }

    // Buyer and seller are two separate sessions against one service. The cart's status is the
    // only thing passed between them: draft, then submitted, then shipped.
    void buyerOrdersMilkAndTheShopShipsIt()
    {
        Signed buyer = signIn(QStringLiteral("buyer@kovra.local"));
        QVERIFY(buyer.home);
        QTRY_VERIFY(settled(buyer));
        QVERIFY2(buyer.home->error().isEmpty(), qPrintable(buyer.home->error()));

        // The carts the buyer already has, so that the milk chosen is one no
        // cart holds yet and the stock moves by this order alone.
        buyer.home->selectSection(kCartsBar);
        // Waits until the own carts are loaded, so that alreadyOrdered below is complete before
        // the search result is judged.
        QTRY_VERIFY(settled(buyer) && buyer.home->carts()->hasOwnCarts());
        // Collects product ids from every line of every own cart, whatever its status, so the milk
        // picked is in no earlier order.
        QSet<QString> alreadyOrdered;
        for (const QVariantMap &cart : buyer.home->carts()->ownRecords()) {
            for (const QVariant &line : cart.value(QStringLiteral("lines")).toList())
                alreadyOrdered.insert(textOf(line.toMap(), "product_id"));
        }

        // "молоко" typed into the search; it runs once the typing pauses.
        buyer.home->selectSection(kSearchBar);
        MarketSearch *search = buyer.home->search();
        buyer.home->searchChanged(QStringLiteral("молоко"));
        // The search counts as finished only after the debounce has ended, no request is running
        // and at least one product is listed.
        QTRY_VERIFY(!search->debouncing() && !search->searching() && search->products()->count() > 0);
        QVERIFY2(buyer.home->error().isEmpty(), qPrintable(buyer.home->error()));
        int row = -1;
        for (int i = 0; i < search->products()->count(); ++i) {
            const QVariantMap found = search->products()->records().at(i);
            // The milk must be addable, sold by a shop in kShopOwners so its seller can be signed
            // in, and in no existing cart. That keeps the stock change down to this order alone.
            if (textOf(found, "name").startsWith(QStringLiteral("Молоко")) && found.value("_can_add").toBool()
                && kShopOwners.contains(textOf(found, "shop_name")) && !alreadyOrdered.contains(textOf(found, "id"))) {
                row = i;
                break;
            }
        }
        QVERIFY2(row >= 0, "no milk the buyer may add to a cart");
        const QVariantMap milk = search->products()->records().at(row);
        const QString milkId = textOf(milk, "id");
        const QString shopId = textOf(milk, "object_id");
        const QString shopName = textOf(milk, "shop_name");
        // Checks that the chosen card is actually rendered in the window before the picture is
        // taken.
        QTRY_VERIFY(buyer.harness->showsText(textOf(milk, "name")));
        picture(buyer, QStringLiteral("buying-search-milk"));

        // The card's cart action opens the workspace's quantity form.
        search->addToCart(row);
        QTRY_VERIFY(topmost<EditForm>());
        EditForm *form = topmost<EditForm>();
        // Field 0 of the quantity form starts at "1"; it is set to "2", which the service stores
        // as 2000 thousandths.
        QCOMPARE(form->text(0), QStringLiteral("1"));
        form->setText(0, QStringLiteral("2"));
        picture(buyer, QStringLiteral("buying-quantity-form"));
        form->save();
        QTRY_VERIFY(!topmost<EditForm>());
        // A non-empty carts message marks the end of the add; its exact text is checked right
        // after.
        QTRY_VERIFY(settled(buyer) && !buyer.home->carts()->message().isEmpty());
        QVERIFY2(buyer.home->error().isEmpty(), qPrintable(buyer.home->error()));
        QCOMPARE(buyer.home->carts()->message(),
                 QStringLiteral("Товар добавлен в корзину. Остаток изменится после подтверждения отгрузки магазином."));

        // The shop's one draft now holds the two.
        QString cartId;
        // Exactly one draft per shop is expected, so a second match fails the test instead of
        // picking one of the two.
        for (const QVariantMap &cart : buyer.home->carts()->ownRecords()) {
            if (textOf(cart, "shop_id") == shopId && textOf(cart, "status") == QLatin1String("draft")) {
                QVERIFY2(cartId.isEmpty(), "two drafts for one shop");
                cartId = textOf(cart, "id");
            }
        }
        QVERIFY(!cartId.isEmpty());
        // Quantities are in thousandths: 2 pieces → 2000.
        QCOMPARE(Carts::lineOf(ownCartOf(buyer, cartId), milkId).value("quantity_milli").toLongLong(), 2000);

        buyer.home->selectSection(kCartsBar);
        QTRY_VERIFY(settled(buyer));
        QTRY_VERIFY(buyer.harness->showsText(textOf(milk, "name"), true));
        picture(buyer, QStringLiteral("buying-cart-draft"));

        // Submitting turns the draft into "submitted"; the QTRY waits for the reloaded cart to
        // show it.
        buyer.home->submitCart(cartId);
        QTRY_COMPARE(textOf(ownCartOf(buyer, cartId), "status"), QStringLiteral("submitted"));
        QTRY_VERIFY(settled(buyer));
        QVERIFY2(buyer.home->error().isEmpty(), qPrintable(buyer.home->error()));
        picture(buyer, QStringLiteral("buying-cart-submitted"));

        // The shop's side.
        Signed seller = signIn(kShopOwners.value(shopName));
        QVERIFY(seller.home);
        QTRY_VERIFY(settled(seller));
        seller.home->selectSection(kObjectsBar);
        int shopIndex = -1;
        for (int i = 0; i < seller.home->objects().size(); ++i) {
            if (textOf(seller.home->objects().at(i), "id") == shopId)
                shopIndex = i;
        }
        QVERIFY(shopIndex >= 0);
        // The selection is expected to end with waitVoid giving back nothing; canSell then
        // confirms this account may sell from the chosen shop.
        QVERIFY(!waitVoid(seller.home->runSelectObject(shopIndex)));
        QVERIFY(seller.home->canSell());
        // Read before confirming, so the later check can require exactly stockBefore − 2000; at
        // least 2000 is needed for a shipment of two.
        const qint64 stockBefore = productWithId(seller, milkId).value("stock_milli").toLongLong();
        QVERIFY(stockBefore >= 2000);

        // The tab is found by its label; a missing label would give index -1.
        seller.home->selectShopTab(int(seller.home->tabs().indexOf(QStringLiteral("Заказы покупателей"))));
        QVERIFY(seller.home->incomingActive());
        // With timed refresh put off for an hour, incoming orders are loaded on request here.
        seller.home->refreshIncoming();
        // Waits first for the cart to appear, then for loading to finish, so the error and status
        // read below belong to a complete load.
        QTRY_VERIFY(!seller.home->carts()->incomingCart(cartId).isEmpty());
        QTRY_VERIFY(!seller.home->carts()->incomingLoading());
        QCOMPARE(seller.home->carts()->incomingError(), QString());
        const QVariantMap incoming = seller.home->carts()->incomingCart(cartId);
        QCOMPARE(textOf(incoming, "status"), QStringLiteral("submitted"));
        QCOMPARE(Carts::lineOf(incoming, milkId).value("quantity_milli").toLongLong(), 2000);
        picture(seller, QStringLiteral("buying-incoming-order"));

        // Confirming the shipment is what moves stock: 2000 thousandths come off the milk, as the
        // cart message promised.
        seller.home->confirmShipment(cartId);
        QTRY_VERIFY(settled(seller));
        QVERIFY2(seller.home->error().isEmpty(), qPrintable(seller.home->error()));
        QTRY_COMPARE(textOf(seller.home->carts()->incomingCart(cartId), "status"), QStringLiteral("shipped"));
        QCOMPARE(productWithId(seller, milkId).value("stock_milli").toLongLong(), stockBefore - 2000);
        picture(seller, QStringLiteral("buying-incoming-shipped"));

        // The shipment in the shop's history, with the two of milk in it.
        const QString note = QStringLiteral("Заказ покупателя №") + cartId.left(8);
        // The shipment is matched by its note, "Заказ покупателя №" followed by the first eight
        // characters of the cart id; if several match, the last one is kept.
        QVariantMap shipment;
        for (const QVariantMap &operation : seller.home->operations()) {
            if (textOf(operation, "note") == note)
                shipment = operation;
        }
        QVERIFY2(!shipment.isEmpty(), qPrintable(note));
        QCOMPARE(textOf(shipment, "kind"), QStringLiteral("shipment"));
        QCOMPARE(textOf(shipment, "status"), QStringLiteral("confirmed"));
        // Set from the shipment line with the milk's id, and true only when that line holds
        // exactly 2000.
        bool milkShipped = false;
        for (const QVariant &line : shipment.value(QStringLiteral("lines")).toList()) {
            const QVariantMap map = line.toMap();
            if (textOf(map, "product_id") == milkId)
                milkShipped = map.value("quantity_milli").toLongLong() == 2000;
        }
        QVERIFY(milkShipped);
        // The history card with the same note, as shown in the shop's "История" tab.
        QVariantMap card;
        for (const QVariant &each : seller.home->historyCards()) {
            if (each.toMap().value("note").toString() == note)
                card = each.toMap();
        }
        QCOMPARE(card.value("title").toString(), QStringLiteral("Отгрузка · Подтверждено"));
        // A confirmed shipment must no longer offer confirmation.
        QVERIFY(!card.value("canConfirm").toBool());
        const QStringList cardLines = card.value("lines").toStringList();
        // Some card line must begin with "<milk name>: 2 шт.", whatever price text follows; all
        // lines are printed if none does.
        QVERIFY2(std::any_of(cardLines.begin(), cardLines.end(),
                             [&](const QString &line) { return line.startsWith(textOf(milk, "name") + ": 2 шт."); }),
                 qPrintable(cardLines.join(" | ")));
        seller.home->selectShopTab(int(seller.home->tabs().indexOf(QStringLiteral("История"))));
        QTRY_VERIFY(seller.harness->showsText(note));
        picture(seller, QStringLiteral("buying-shop-history"));

        // Back with the buyer: the cart went out.
        buyer.home->selectSection(kCartsBar);
        // Re-selecting the carts section reloads the buyer's side, which should now read "shipped"
        // for the cart the seller confirmed.
        QTRY_VERIFY(settled(buyer));
        QTRY_COMPARE(textOf(ownCartOf(buyer, cartId), "status"), QStringLiteral("shipped"));
        QVERIFY2(buyer.home->error().isEmpty(), qPrintable(buyer.home->error()));
        picture(buyer, QStringLiteral("buying-cart-shipped"));
    }

    // Runs on the service already used by the first slot, with a newly signed-in buyer session.
    void buyerHasAJobDescriptionRead()
    {
        Signed buyer = signIn(QStringLiteral("buyer@kovra.local"));
        QVERIFY(buyer.home);
        QTRY_VERIFY(settled(buyer));
        buyer.home->selectSection(kOrderBar);
        OrderScreen *screen = buyer.home->orderScreen();
        QVERIFY(screen);
        screen->setText(QStringLiteral("Нужна лазерная резка стали толщиной 3 мм, 20 деталей, Бишкек, к пятнице"));
        // Sends the free text to be read into fields; as with runSelectObject, an empty waitVoid
        // result means it ended without error.
        QVERIFY(!waitVoid(screen->_extract()));
        QVERIFY2(screen->error().isEmpty(), qPrintable(screen->error()));
        QVERIFY(screen->hasResult());
        const QVariantMap values = screen->extraction()->values;
        // The reading is expected to yield service "laser_cutting", thickness 3.0 mm, quantity 20
        // and the city, all from the sentence set above.
        QCOMPARE(values.value("service").toString(), QStringLiteral("laser_cutting"));
        QCOMPARE(values.value("thickness_mm").toDouble(), 3.0);
        QCOMPARE(values.value("quantity").toLongLong(), 20);
        QCOMPARE(values.value("city").toString(), QStringLiteral("Бишкек"));
        // A description alone should bring back a reading but no offer.
        QVERIFY(!screen->offer());
        QTRY_VERIFY(buyer.harness->showsText(QStringLiteral("Лазерная резка")));
        picture(buyer, QStringLiteral("buying-order-screen"));
    }
};

QTEST_MAIN(BuyingEndToEndTest)
#include "tst_buying_e2e.moc"
