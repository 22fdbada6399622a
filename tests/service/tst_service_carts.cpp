// Buyers' carts and a shop's incoming orders through the real service: what
// each action does in each state of a cart, who may see and confirm orders,
// whose carts answer, which products and quantities a cart takes, prices that
// change under a draft, and a shipment that moves stock exactly once.

#include "service_process.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// Each role signs in with the role name followed by the demo domain, using the demo password.
const QStringList kStaff = {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s};

} // namespace

// Every slot shares one demo service, and later slots see what earlier ones left behind. To keep
// cases apart, most slots make fresh products through marketProduct and clear the shopper's draft
// through emptyDraft.
class ServiceCartsTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Built only in initTestCase, because the port is known once the service has started.
    std::unique_ptr<ServiceHttp> m_http;
    // Tokens keyed by the role names in kStaff and the extra keys shopper, buyer, seller and
    // phone.
    QHash<QString, QString> m_tokens;
    // The owner's first listed object; m_warehouse is the second, and m_lavka is the seller's only
    // object.
    QString m_market;
    QString m_warehouse;
    QString m_lavka;
    // Increases for every product made and every closed shop, giving unique names, SKUs and
    // receipt client keys.
    int m_serial = 0;

    QString o(const QString &object) const { return u"business/objects/"_s + object; }
    // A role that was never signed in yields an empty token.
    QString token(const QString &who) const { return m_tokens.value(who); }

    // A listed product of the market with the given price and stock on hand.
    QString marketProduct(const QString &unit, qint64 saleCents, qint64 stockMilli, const QJsonObject &extra = {})
    {
        // Creates the product at a purchase price of 100 cents. When stock is asked for, it then
        // books a receipt for it and confirms it, giving the product stock on hand.
        ++m_serial;
        QJsonObject body{{u"name"_s, u"Товар для корзины %1"_s.arg(m_serial)},
                         {u"sku"_s, u"CART-%1"_s.arg(m_serial)},
                         {u"purchase_cents"_s, 100},
                         {u"sale_cents"_s, saleCents},
                         {u"unit"_s, unit},
                         {u"category_id"_s, QJsonValue()},
                         {u"listed"_s, true}};
        // Keys in `extra` replace the defaults above, for example listed or active set to false.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        const HttpResult saved = m_http->post(o(m_market) + u"/products"_s, body, token(u"owner"_s));
        const QString id = saved.json[u"product"_s][u"id"_s].toString();
        // An empty id or zero stock returns at once, so products made with zero stock never get a
        // receipt.
        if (id.isEmpty() || stockMilli == 0)
            return id;
        const QJsonObject receipt{
            {u"kind"_s, u"receipt"_s},
            {u"client_key"_s, u"cart-stock-%1"_s.arg(m_serial)},
            {u"lines"_s, QJsonArray{QJsonObject{{u"product_id"_s, id}, {u"quantity_milli"_s, stockMilli}}}}};
        const QString operation =
            m_http->post(o(m_market) + u"/operations"_s, receipt, token(u"owner"_s)).json[u"operation"_s][u"id"_s].toString();
        // A receipt that cannot be confirmed makes the whole call return an empty id, which
        // callers check with QVERIFY.
        if (m_http->post(o(m_market) + u"/operations/"_s + operation + u"/confirm"_s, {}, token(u"owner"_s)).status != 200)
            return {};
        return id;
    }

    QJsonObject marketRecord(const QString &productId)
    {
        // Paging starts at offset 0 and stops when next_offset is not a number, or after 100
        // pages.
        QString next = u"0"_s;
        for (int pages = 0; pages < 100 && !next.isEmpty(); ++pages) {
            const HttpResult page = m_http->get(o(m_market) + u"/products?offset="_s + next, token(u"owner"_s));
            for (const QJsonValue &p : page.json[u"products"_s].toArray()) {
                if (p[u"id"_s].toString() == productId)
                    return p.toObject();
            }
            const QJsonValue offset = page.json[u"next_offset"_s];
            next = offset.isDouble() ? QString::number(offset.toInteger()) : QString();
        }
        // An empty object means the product was not found on any page read.
        return {};
    }

    // A missing record or field gives -1, because -1 is the default passed to toInteger.
    qint64 stockOf(const QString &productId) { return marketRecord(productId)[u"stock_milli"_s].toInteger(-1); }

    HttpResult openCart(const QString &who, const QString &shop, const QJsonObject &extra = {})
    {
        QJsonObject body{{u"shop_id"_s, shop}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        // Extra keys such as buyer_object_id are merged into the body next to shop_id.
        return m_http->post(u"carts"_s, body, token(who));
    }

    // The quantity is a QJsonValue, so refusal cases can send fractions, text or numbers past the
    // limit.
    HttpResult setLine(const QString &who, const QString &cartId, const QString &productId, const QJsonValue &quantity)
    {
        return m_http->post(u"carts/"_s + cartId + u"/items"_s,
                            {{u"product_id"_s, productId}, {u"quantity_milli"_s, quantity}}, token(who));
    }

    HttpResult cartAction(const QString &who, const QString &cartId, const QString &action)
    {
        // The action is the last path segment, for example "submit" or "reprice", posted with an
        // empty body.
        return m_http->post(u"carts/"_s + cartId + u"/"_s + action, {}, token(who));
    }

    HttpResult confirm(const QString &who, const QString &shop, const QString &cartId)
    {
        // Confirmation goes through the shop's orders path, not the cart path the buyer uses.
        return m_http->post(o(shop) + u"/orders/"_s + cartId + u"/confirm"_s, {}, token(who));
    }

    // The shopper's draft for the shop, emptied of whatever earlier cases left.
    QString emptyDraft(const QString &who, const QString &shop)
    {
        // Opening a cart returns the existing draft when there is one, so each line left from
        // earlier slots is set to zero, which removes it. The results of these calls are not
        // checked.
        const QJsonObject cart = openCart(who, shop).json[u"cart"_s].toObject();
        for (const QJsonValue &line : cart[u"lines"_s].toArray())
            setLine(who, cart[u"id"_s].toString(), line[u"product_id"_s].toString(), 0);
        return cart[u"id"_s].toString();
    }

    // A cart of the shopper in the market, brought to `state`.
    QString cartIn(const QString &state, const QString &productId, qint64 quantity = 1000)
    {
        // Any failed step returns an empty id. The default quantity of 1000 thousandths is one
        // piece or one kilogram.
        const QString id = emptyDraft(u"shopper"_s, m_market);
        if (setLine(u"shopper"_s, id, productId, quantity).status != 200)
            return {};
        if (state != u"draft"_s && cartAction(u"shopper"_s, id, u"submit"_s).status != 200)
            return {};
        // "shipped" goes through "submitted" first, because the submit check above runs for every
        // state except "draft".
        if (state == u"shipped"_s && confirm(u"owner"_s, m_market, id).status != 200)
            return {};
        return id;
    }

    QJsonObject findCart(const QJsonArray &carts, const QString &id)
    {
        for (const QJsonValue &cart : carts) {
            if (cart[u"id"_s].toString() == id)
                return cart.toObject();
        }
        return {};
    }

    QJsonObject ownCart(const QString &who, const QString &id)
    {
        // Searches only the caller's own cart list, so another account's cart is not found here.
        return findCart(m_http->get(u"carts"_s, token(who)).json[u"carts"_s].toArray(), id);
    }

    // A product on sale in the second shop, read from the demo buyer's carts.
    QString lavkaProduct()
    {
        // Takes the first line of the first lavka cart in the buyer's list, so it relies on the
        // demo carts having lines; it returns empty when there is none.
        for (const QJsonValue &cart : m_http->get(u"carts"_s, token(u"buyer"_s)).json[u"carts"_s].toArray()) {
            if (cart[u"shop_id"_s].toString() == m_lavka)
                return cart[u"lines"_s][0][u"product_id"_s].toString();
        }
        return {};
    }

    QJsonArray incoming(const QString &shop)
    {
        // Always reads with the owner's token, so it lists whatever that role may see.
        return m_http->get(o(shop) + u"/orders"_s, token(u"owner"_s)).json[u"carts"_s].toArray();
    }

    // Shipments in the market's history that carry the cart's number.
    QJsonArray shipmentsOf(const QString &shop, const QString &ownerToken, const QString &cartId)
    {
        QJsonArray found;
        const HttpResult history = m_http->get(o(shop) + u"/operations"_s, ownerToken);
        for (const QJsonValue &operation : history.json[u"operations"_s].toArray()) {
            // A shipment matches when its note ends with "№" followed by the first eight
            // characters of the cart id.
            if (operation[u"kind"_s].toString() == u"shipment"_s
                && operation[u"note"_s].toString().endsWith(u"№"_s + cartId.left(8)))
                found.append(operation);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        const QHash<QString, QString> accounts = {
            {u"shopper"_s, u"empty@kovra.local"_s}, {u"buyer"_s, u"buyer@kovra.local"_s},
            {u"seller"_s, u"seller@kovra.local"_s}, {u"phone"_s, u"+996555000111"_s}};
        for (const QString &role : kStaff)
            m_tokens.insert(role, m_http->login(role + u"@kovra.local"_s, u"kovra-demo"_s));
        for (auto it = accounts.begin(); it != accounts.end(); ++it)
            m_tokens.insert(it.key(), m_http->login(it.value(), u"kovra-demo"_s));
        // A sign-in that failed leaves an empty token, and the role name is shown in the failure
        // message.
        for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        const QJsonArray objects = m_http->get(u"business/objects"_s, token(u"owner"_s)).json[u"objects"_s].toArray();
        // Depends on the order the service lists the owner's objects in: the market first, the
        // warehouse second.
        m_market = objects.at(0)[u"id"_s].toString();
        m_warehouse = objects.at(1)[u"id"_s].toString();
        const QJsonArray sellers = m_http->get(u"business/objects"_s, token(u"seller"_s)).json[u"objects"_s].toArray();
        QCOMPARE(sellers.size(), 1);
        QCOMPARE(sellers.at(0)[u"name"_s].toString(), u"Лавка Береке"_s);
        QCOMPARE(sellers.at(0)[u"kind"_s].toString(), u"shop"_s);
        m_lavka = sellers.at(0)[u"id"_s].toString();
        // The buyer belongs to no object, which the buying and opening cases rely on.
        QVERIFY(m_http->get(u"business/objects"_s, token(u"buyer"_s)).json[u"objects"_s].toArray().isEmpty());
    }

    // The demo holds carts in every state; its changed price is refused until
    // the buyer takes the current prices, and the workshop's order reaches
    // the market's owner, who ships it.
    void demoCarts()
    {
        // Runs right after initTestCase, before other slots change the demo carts, so it sees them
        // as seeded.
        const QJsonArray carts = m_http->get(u"carts"_s, token(u"buyer"_s)).json[u"carts"_s].toArray();
        QMultiHash<QString, QString> states; // status → shop name
        QString changedDraft;
        for (const QJsonValue &cart : carts) {
            states.insert(cart[u"status"_s].toString(), cart[u"shop_name"_s].toString());
            if (cart[u"status"_s].toString() == u"draft"_s && cart[u"shop_id"_s].toString() == m_lavka)
                changedDraft = cart[u"id"_s].toString();
            QVERIFY(!cart[u"lines"_s].toArray().isEmpty());
        }
        // Two drafts, one of them in the market; the other is the lavka draft held in
        // changedDraft.
        QCOMPARE(states.values(u"draft"_s).size(), 2);
        QVERIFY(states.values(u"draft"_s).contains(u"Ковра Маркет"_s));
        QCOMPARE(states.values(u"submitted"_s), QStringList{u"Лавка Береке"_s});
        QCOMPARE(states.values(u"shipped"_s), QStringList{u"Лавка Береке"_s});
        QVERIFY(!changedDraft.isEmpty());

        // The draft's stored price no longer matches the product, so sending it is refused until
        // the buyer reprices.
        QCOMPARE(cartAction(u"buyer"_s, changedDraft, u"submit"_s).error(), u"cart_price_changed"_s);
        const HttpResult repriced = cartAction(u"buyer"_s, changedDraft, u"reprice"_s);
        QCOMPARE(repriced.status, 200);
        const QJsonArray lines = repriced.json[u"cart"_s][u"lines"_s].toArray();
        // After repricing, at least one line carries the product's current price of 9200 cents.
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QJsonValue &line) {
            return line[u"name"_s].toString() == u"Молоко 2,5% 1 л"_s && line[u"sale_cents"_s].toInteger() == 9200;
        }));
        QCOMPARE(cartAction(u"buyer"_s, changedDraft, u"submit"_s).status, 200);

        // The shipped one stands in the seller's history.
        for (const QJsonValue &cart : carts) {
            // Each shipped demo cart must have exactly one matching shipment in the seller's
            // history.
            if (cart[u"status"_s].toString() == u"shipped"_s)
                QCOMPARE(shipmentsOf(m_lavka, token(u"seller"_s), cart[u"id"_s].toString()).size(), 1);
        }

        QString workshopOrder;
        // If several carts were submitted, the last one listed wins; at this point the demo's
        // order from the phone account is the one expected.
        for (const QJsonValue &cart : incoming(m_market)) {
            if (cart[u"status"_s].toString() == u"submitted"_s)
                workshopOrder = cart[u"id"_s].toString();
        }
        QVERIFY(!workshopOrder.isEmpty());
        // Read from the phone account's own list: the buyer sees the status change the market's
        // owner makes.
        QCOMPARE(ownCart(u"phone"_s, workshopOrder)[u"status"_s].toString(), u"submitted"_s);
        QCOMPARE(confirm(u"owner"_s, m_market, workshopOrder).status, 200);
        QCOMPARE(ownCart(u"phone"_s, workshopOrder)[u"status"_s].toString(), u"shipped"_s);
    }

    // Each action in each state of a cart: what it answers and where the
    // cart is afterwards. Drafts are the buyer's alone: the shop neither
    // lists nor confirms them.
    void stateMachine_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::addColumn<QString>("after");
        const QStringList actions = {u"line"_s, u"submit"_s, u"reprice"_s, u"confirm"_s};
        // Each state maps to eight strings, an error and a following state for each of the four
        // actions. For example, submitted with confirm gives "" and "shipped".
        const QHash<QString, QStringList> outcomes = {
            // per action, in the order above: error / state afterwards
            {u"draft"_s, {u""_s, u"draft"_s, u""_s, u"submitted"_s, u""_s, u"draft"_s, u"not_found"_s, u"draft"_s}},
            {u"submitted"_s,
             {u"cart_locked"_s, u"submitted"_s, u"cart_locked"_s, u"submitted"_s, u"cart_locked"_s, u"submitted"_s, u""_s,
              u"shipped"_s}},
            {u"shipped"_s,
             {u"cart_locked"_s, u"shipped"_s, u"cart_locked"_s, u"shipped"_s, u"cart_locked"_s, u"shipped"_s,
              u"cart_locked"_s, u"shipped"_s}},
        };
        for (const QString &state : {u"draft"_s, u"submitted"_s, u"shipped"_s}) {
            for (qsizetype i = 0; i < actions.size(); ++i) {
                // The pair for action i is at indexes 2i and 2i+1, and rows are named like
                // "draft-confirm".
                QTest::addRow("%s-%s", qPrintable(state), qPrintable(actions.at(i)))
                    << state << actions.at(i) << outcomes[state].at(2 * i) << outcomes[state].at(2 * i + 1);
            }
        }
    }

    void stateMachine()
    {
        QFETCH(QString, state);
        QFETCH(QString, action);
        QFETCH(QString, error);
        QFETCH(QString, after);
        // Each product starts with ten pieces in stock. The cart holds two of the first at 2500
        // cents, for a total of 5000.
        const QString productId = marketProduct(u"pcs"_s, 2500, 10000);
        const QString other = marketProduct(u"pcs"_s, 4000, 10000);
        const QString id = cartIn(state, productId, 2000);
        QVERIFY(!id.isEmpty());
        // A draft is absent from the shop's incoming list, and every other state is present in it.
        QCOMPARE(findCart(incoming(m_market), id).isEmpty(), state == u"draft"_s);

        HttpResult result;
        // "line" adds the second product as the shopper, "confirm" acts as the owner, and the
        // other actions are posted as cart actions by the shopper.
        if (action == u"line"_s)
            result = setLine(u"shopper"_s, id, other, 1000);
        else if (action == u"confirm"_s)
            result = confirm(u"owner"_s, m_market, id);
        else
            result = cartAction(u"shopper"_s, id, action);
        QCOMPARE(result.error(), error);
        // The status follows from the expected error: none gives 200, "not_found" gives 404, and
        // any other error gives 409.
        QCOMPARE(result.status, error.isEmpty() ? 200 : (error == u"not_found"_s ? 404 : 409));

        const QJsonObject cart = ownCart(u"shopper"_s, id);
        QCOMPARE(cart[u"status"_s].toString(), after);
        // Only an accepted line changes what the cart holds.
        const bool lineAdded = action == u"line"_s && error.isEmpty();
        QCOMPARE(cart[u"lines"_s].toArray().size(), lineAdded ? 2 : 1);
        QCOMPARE(cart[u"total_cents"_s].toInteger(), 5000 + (lineAdded ? 4000 : 0));
        // Stock leaves the shop once, when the cart ships.
        QCOMPARE(stockOf(productId), after == u"shipped"_s ? 8000 : 10000);
    }

    // Incoming orders and their confirmation belong to the selling roles;
    // a stranger does not learn the object exists.
    void sellingRoles_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("owner") << u"owner"_s << 200 << QString();
        QTest::newRow("manager") << u"manager"_s << 200 << QString();
        QTest::newRow("cashier") << u"cashier"_s << 200 << QString();
        QTest::newRow("stock") << u"stock"_s << 403 << u"forbidden"_s;
        QTest::newRow("viewer") << u"viewer"_s << 403 << u"forbidden"_s;
        QTest::newRow("stranger") << u"seller"_s << 404 << u"object_not_found"_s;
    }

    void sellingRoles()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        QFETCH(QString, error);
        // A kilogram sells for 10000 cents and 5 kg are on hand. The cart takes 1.5 kg, so the
        // total is 15000 cents, and a shipment leaves 3500.
        const QString productId = marketProduct(u"kg"_s, 10000, 5000);
        const QString id = cartIn(u"submitted"_s, productId, 1500);
        QVERIFY(!id.isEmpty());

        const HttpResult list = m_http->get(o(m_market) + u"/orders"_s, token(who));
        QCOMPARE(list.status, status);
        QCOMPARE(list.error(), error);
        if (status == 200) {
            const QJsonObject order = findCart(list.json[u"carts"_s].toArray(), id);
            QCOMPARE(order[u"status"_s].toString(), u"submitted"_s);
            QCOMPARE(order[u"shop_name"_s].toString(), u"Ковра Маркет"_s);
            QCOMPARE(order[u"total_cents"_s].toInteger(), 15000);
            QCOMPARE(order[u"lines"_s][0][u"unit"_s].toString(), u"kg"_s);
            QCOMPARE(order[u"lines"_s][0][u"quantity_milli"_s].toInteger(), 1500);
        }

        // The same role that listed the orders tries to confirm, and gets the same status and
        // error as the list.
        const HttpResult confirmed = confirm(who, m_market, id);
        QCOMPARE(confirmed.status, status);
        QCOMPARE(confirmed.error(), error);
        QCOMPARE(ownCart(u"shopper"_s, id)[u"status"_s].toString(), status == 200 ? u"shipped"_s : u"submitted"_s);
        QCOMPARE(stockOf(productId), status == 200 ? 3500 : 5000);
    }

    // Another account's cart answers exactly as a cart that does not exist.
    void foreignCartLooksMissing_data()
    {
        QTest::addColumn<QString>("action");
        // "items" is the path segment for setting a line, which is why this row is named "line".
        QTest::newRow("line") << u"items"_s;
        QTest::newRow("submit") << u"submit"_s;
        QTest::newRow("reprice") << u"reprice"_s;
    }

    void foreignCartLooksMissing()
    {
        QFETCH(QString, action);
        const QString productId = marketProduct(u"pcs"_s, 1000, 5000);
        // The foreign draft belongs to the stock account in the second shop, so the shopper has no
        // claim to it.
        const QString foreign = emptyDraft(u"stock"_s, m_lavka);
        QVERIFY(!foreign.isEmpty());
        const QJsonObject body{{u"product_id"_s, productId}, {u"quantity_milli"_s, 1000}};
        const HttpResult theirs = m_http->post(u"carts/"_s + foreign + u"/"_s + action, body, token(u"shopper"_s));
        const HttpResult missing = m_http->post(u"carts/no-such-cart/"_s + action, body, token(u"shopper"_s));
        QCOMPARE(theirs.status, 404);
        // The raw bodies must be byte for byte equal, so nothing in the answer tells an existing
        // cart from a missing one.
        QCOMPARE(theirs.body, missing.body);
        QCOMPARE(theirs.error(), u"not_found"_s);
        QVERIFY(ownCart(u"shopper"_s, foreign).isEmpty());
        // Nor does another shop's staff reach it through their own orders.
        QCOMPARE(confirm(u"owner"_s, m_market, foreign).error(), u"not_found"_s);
    }

    // Who may open a cart for which shop, and for which own object.
    void openingRules_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("forObject"); // "" when not sent
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Every accepted row opens a cart in the lavka, which is what the checks at the end of
        // openingRules assume.
        QTest::newRow("member of nothing") << u"shopper"_s << u"lavka"_s << QString() << 200 << QString();
        QTest::newRow("owner from own shop") << u"owner"_s << u"market"_s << QString() << 403 << u"forbidden"_s;
        QTest::newRow("cashier from own shop") << u"cashier"_s << u"market"_s << QString() << 403 << u"forbidden"_s;
        QTest::newRow("for an object where catalogue is edited")
            << u"stock"_s << u"lavka"_s << u"market"_s << 200 << QString();
        QTest::newRow("for an object where only selling")
            << u"cashier"_s << u"lavka"_s << u"market"_s << 403 << u"forbidden"_s;
        QTest::newRow("for an object only viewed") << u"viewer"_s << u"lavka"_s << u"market"_s << 403 << u"forbidden"_s;
        QTest::newRow("for another's object") << u"shopper"_s << u"lavka"_s << u"market"_s << 403 << u"forbidden"_s;
        QTest::newRow("a warehouse") << u"shopper"_s << u"warehouse"_s << QString() << 404 << u"shop_not_found"_s;
        QTest::newRow("no such shop") << u"shopper"_s << u"nowhere"_s << QString() << 404 << u"shop_not_found"_s;
        QTest::newRow("a shop closed for orders") << u"shopper"_s << u"closed"_s << QString() << 409 << u"shop_unavailable"_s;
    }

    void openingRules()
    {
        QFETCH(QString, who);
        QFETCH(QString, shop);
        QFETCH(QString, forObject);
        QFETCH(int, status);
        QFETCH(QString, error);
        // The keys "nowhere" and "closed" are not in this map; ids.value(shop, shop) then sends
        // the key itself as the shop id, unless "closed" is added below.
        QHash<QString, QString> ids = {{u"market"_s, m_market}, {u"lavka"_s, m_lavka}, {u"warehouse"_s, m_warehouse}};
        // A new shop that is not open for orders is made for each run of this row, so it never
        // touches the shared ones.
        if (shop == u"closed"_s) {
            const HttpResult made = m_http->post(
                u"business/objects"_s,
                {{u"name"_s, u"Закрытая лавка %1"_s.arg(++m_serial)}, {u"kind"_s, u"shop"_s}, {u"available"_s, false}},
                token(u"manager"_s));
            QCOMPARE(made.status, 200);
            ids.insert(shop, made.json[u"object"_s][u"id"_s].toString());
        }
        QJsonObject extra;
        if (!forObject.isEmpty())
            extra.insert(u"buyer_object_id"_s, ids.value(forObject));
        const HttpResult opened = openCart(who, ids.value(shop, shop), extra);
        QCOMPARE(opened.status, status);
        QCOMPARE(opened.error(), error);
        if (status == 200) {
            QCOMPARE(opened.json[u"cart"_s][u"status"_s].toString(), u"draft"_s);
            QCOMPARE(opened.json[u"cart"_s][u"shop_id"_s].toString(), m_lavka);
            QCOMPARE(opened.json[u"cart"_s][u"shop_name"_s].toString(), u"Лавка Береке"_s);
        }
    }

    // One draft per shop: opening again returns it; once it is sent, a new
    // draft stands beside it.
    void oneDraftPerShop()
    {
        const QString productId = marketProduct(u"pcs"_s, 1200, 5000);
        const QString first = emptyDraft(u"shopper"_s, m_market);
        // Opening twice with no change gives the same draft.
        QCOMPARE(openCart(u"shopper"_s, m_market).json[u"cart"_s][u"id"_s].toString(), first);
        QCOMPARE(setLine(u"shopper"_s, first, productId, 2000).status, 200);
        const HttpResult again = openCart(u"shopper"_s, m_market);
        QCOMPARE(again.json[u"cart"_s][u"id"_s].toString(), first);
        QCOMPARE(again.json[u"cart"_s][u"lines"_s].toArray().size(), 1);

        QCOMPARE(cartAction(u"shopper"_s, first, u"submit"_s).status, 200);
        const QString second = openCart(u"shopper"_s, m_market).json[u"cart"_s][u"id"_s].toString();
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(ownCart(u"shopper"_s, first)[u"status"_s].toString(), u"submitted"_s);
        QCOMPARE(ownCart(u"shopper"_s, second)[u"status"_s].toString(), u"draft"_s);
        // Drafts in other shops are their own.
        QVERIFY(emptyDraft(u"shopper"_s, m_lavka) != second);
    }

    // The quantity is the product's new total; zero removes the line; a
    // line amount is rounded half up once and the total sums rounded lines.
    void lineTotals()
    {
        // Zero stock skips the receipt, and lines are still accepted, so a draft does not check
        // stock.
        const QString halfA = marketProduct(u"kg"_s, 1, 0);
        const QString halfB = marketProduct(u"kg"_s, 1, 0);
        const QString sugar = marketProduct(u"kg"_s, 9500, 0);
        const QString id = emptyDraft(u"shopper"_s, m_market);
        QCOMPARE(setLine(u"shopper"_s, id, sugar, 5000).status, 200);
        // The new quantity replaces 5000 rather than adding to it; the check on the first line
        // reads back 1237.
        QCOMPARE(setLine(u"shopper"_s, id, sugar, 1237).status, 200);
        QCOMPARE(setLine(u"shopper"_s, id, halfA, 500).status, 200);
        const HttpResult both = setLine(u"shopper"_s, id, halfB, 500);
        const QJsonArray lines = both.json[u"cart"_s][u"lines"_s].toArray();
        QCOMPARE(lines.size(), 3);
        // The sugar line keeps the first place after its quantity changes, so lines keep the order
        // they were first added in.
        QCOMPARE(lines.at(0)[u"product_id"_s].toString(), sugar);
        QCOMPARE(lines.at(0)[u"quantity_milli"_s].toInteger(), 1237);
        QCOMPARE(lines.at(0)[u"sale_cents"_s].toInteger(), 9500);
        QCOMPARE(lines.at(0)[u"unit"_s].toString(), u"kg"_s);
        QVERIFY(lines.at(0)[u"name"_s].toString().startsWith(u"Товар для корзины"_s));
        // 117.515 → 117.52, and two half cents round up each to one cent.
        QCOMPARE(both.json[u"cart"_s][u"total_cents"_s].toInteger(), 11752 + 1 + 1);

        // Setting halfA to zero removes its line and its rounded cent from the total.
        QCOMPARE(setLine(u"shopper"_s, id, halfA, 0).status, 200);
        const QJsonObject cart = ownCart(u"shopper"_s, id);
        QCOMPARE(cart[u"lines"_s].toArray().size(), 2);
        QCOMPARE(cart[u"total_cents"_s].toInteger(), 11752 + 1);
    }

    // What a line refuses, and that a refusal leaves the cart as it was.
    void lineRefusals_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QJsonValue>("quantity");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // 1500 thousandths of a product sold in pieces is one and a half pieces, which is refused;
        // the same number of a weighed product is 1.5 kg, which is accepted.
        QTest::newRow("half a piece") << u"pieces"_s << QJsonValue(1500) << 400 << u"whole_pieces_required"_s;
        QTest::newRow("weight in grams") << u"weighed"_s << QJsonValue(1500) << 200 << QString();
        QTest::newRow("negative") << u"weighed"_s << QJsonValue(-1000) << 400 << u"invalid_number"_s;
        QTest::newRow("fraction of a thousandth") << u"weighed"_s << QJsonValue(1.5) << 400 << u"invalid_number"_s;
        QTest::newRow("text") << u"weighed"_s << QJsonValue(u"1000"_s) << 400 << u"invalid_number"_s;
        QTest::newRow("past the limit") << u"weighed"_s << QJsonValue(1e13) << 400 << u"invalid_number"_s;
        // The quantity alone is accepted, but 1e9 kg at 150000 cents gives a line amount of 1.5e14
        // cents, which is refused.
        QTest::newRow("total past the limit") << u"dear"_s << QJsonValue(1e12) << 400 << u"invalid_number"_s;
        QTest::newRow("another shop's product") << u"lavka"_s << QJsonValue(1000) << 404 << u"product_not_found"_s;
        QTest::newRow("unknown product") << u"unknown"_s << QJsonValue(1000) << 404 << u"product_not_found"_s;
        QTest::newRow("not listed") << u"unlisted"_s << QJsonValue(1000) << 404 << u"product_not_found"_s;
        QTest::newRow("inactive") << u"inactive"_s << QJsonValue(1000) << 409 << u"product_inactive"_s;
        // A sale price of zero is refused the same way as an inactive product.
        QTest::newRow("without a price") << u"unpriced"_s << QJsonValue(1000) << 409 << u"product_inactive"_s;
    }

    void lineRefusals()
    {
        QFETCH(QString, product);
        QFETCH(QJsonValue, quantity);
        QFETCH(int, status);
        QFETCH(QString, error);
        QString productId;
        if (product == u"pieces"_s)
            productId = marketProduct(u"pcs"_s, 1000, 0);
        else if (product == u"weighed"_s)
            productId = marketProduct(u"kg"_s, 1000, 0);
        else if (product == u"dear"_s)
            productId = marketProduct(u"kg"_s, 150000, 0);
        else if (product == u"unlisted"_s)
            productId = marketProduct(u"pcs"_s, 1000, 0, {{u"listed"_s, false}});
        else if (product == u"inactive"_s)
            productId = marketProduct(u"pcs"_s, 1000, 0, {{u"active"_s, false}});
        else if (product == u"unpriced"_s)
            productId = marketProduct(u"pcs"_s, 0, 0);
        else if (product == u"lavka"_s)
            productId = lavkaProduct();
        else
            productId = u"no-such-product"_s;
        QVERIFY(!productId.isEmpty());
        // The kept line goes in first at 3000, so index 0 shows whether a refusal changed
        // anything.
        const QString kept = marketProduct(u"pcs"_s, 700, 0);
        const QString id = emptyDraft(u"shopper"_s, m_market);
        QCOMPARE(setLine(u"shopper"_s, id, kept, 3000).status, 200);

        const HttpResult result = setLine(u"shopper"_s, id, productId, quantity);
        QCOMPARE(result.status, status);
        QCOMPARE(result.error(), error);
        const QJsonObject cart = ownCart(u"shopper"_s, id);
        // Only the accepted grams row adds a second line; every refusal leaves the one kept line.
        QCOMPARE(cart[u"lines"_s].toArray().size(), status == 200 ? 2 : 1);
        QCOMPARE(cart[u"lines"_s][0][u"quantity_milli"_s].toInteger(), 3000);
    }

    // A price that changed under a draft stops its sending until the buyer
    // takes the current price over; a line that is changed keeps its price.
    void priceChangeAndReprice()
    {
        const QString productId = marketProduct(u"pcs"_s, 5000, 10000);
        const QString id = emptyDraft(u"shopper"_s, m_market);
        QCOMPARE(setLine(u"shopper"_s, id, productId, 2000).status, 200);
        // Posting only sale_cents to the product changes its price while the draft's line still
        // holds the old one.
        QCOMPARE(m_http->post(o(m_market) + u"/products/"_s + productId, {{u"sale_cents"_s, 5550}}, token(u"owner"_s)).status,
                 200);
        // Changing the quantity keeps the line's stored price: 3 × 5000 = 15000, not 3 × 5550.
        QCOMPARE(setLine(u"shopper"_s, id, productId, 3000).json[u"cart"_s][u"total_cents"_s].toInteger(), 15000);

        const HttpResult refused = cartAction(u"shopper"_s, id, u"submit"_s);
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.error(), u"cart_price_changed"_s);
        QCOMPARE(ownCart(u"shopper"_s, id)[u"status"_s].toString(), u"draft"_s);

        const HttpResult repriced = cartAction(u"shopper"_s, id, u"reprice"_s);
        QCOMPARE(repriced.status, 200);
        QCOMPARE(repriced.json[u"cart"_s][u"lines"_s][0][u"sale_cents"_s].toInteger(), 5550);
        // Repricing applies 5550 to all three pieces, giving 16650.
        QCOMPARE(repriced.json[u"cart"_s][u"total_cents"_s].toInteger(), 16650);
        QCOMPARE(cartAction(u"shopper"_s, id, u"submit"_s).status, 200);
        QCOMPARE(confirm(u"owner"_s, m_market, id).status, 200);
        // The shipment is booked at the price the buyer accepted.
        const QJsonArray shipments = shipmentsOf(m_market, token(u"owner"_s), id);
        QCOMPARE(shipments.size(), 1);
        QCOMPARE(shipments.at(0)[u"total_cents"_s].toInteger(), 16650);
    }

    // Sending checks the cart as it stands.
    void submitRefusals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("no lines") << u"empty"_s << u"empty_cart"_s;
        QTest::newRow("product withdrawn") << u"inactive"_s << u"product_inactive"_s;
        QTest::newRow("shop closed") << u"closed"_s << u"shop_unavailable"_s;
    }

    void submitRefusals()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        const QString productId = marketProduct(u"pcs"_s, 1000, 0);
        const QString id = emptyDraft(u"shopper"_s, m_market);
        // Every case except "empty" puts one line in first, so the refusal comes from the change
        // that follows.
        if (change != u"empty"_s)
            QCOMPARE(setLine(u"shopper"_s, id, productId, 1000).status, 200);
        if (change == u"inactive"_s) {
            QCOMPARE(m_http->post(o(m_market) + u"/products/"_s + productId, {{u"active"_s, false}}, token(u"owner"_s)).status,
                     200);
        }
        if (change == u"closed"_s)
            QCOMPARE(m_http->post(o(m_market), {{u"available"_s, false}}, token(u"owner"_s)).status, 200);
        const HttpResult refused = cartAction(u"shopper"_s, id, u"submit"_s);
        // The market is reopened right after the refused submit and before the checks, so later
        // slots find it open.
        if (change == u"closed"_s)
            QCOMPARE(m_http->post(o(m_market), {{u"available"_s, true}}, token(u"owner"_s)).status, 200);
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.error(), error);
        // A refused submit leaves the cart a draft.
        QCOMPARE(ownCart(u"shopper"_s, id)[u"status"_s].toString(), u"draft"_s);
        // A withdrawn product's line can still be taken out.
        if (change == u"inactive"_s)
            QCOMPARE(setLine(u"shopper"_s, id, productId, 0).status, 200);
    }

    // Shipping more than the shop has is refused and changes nothing.
    void confirmShortOfStock()
    {
        // Two pieces are on hand and the cart asks for three.
        const QString productId = marketProduct(u"pcs"_s, 1000, 2000);
        const QString id = cartIn(u"submitted"_s, productId, 3000);
        QVERIFY(!id.isEmpty());
        // Uses the cashier, a role that sellingRoles shows may confirm, so the refusal comes from
        // the stock alone.
        const HttpResult refused = confirm(u"cashier"_s, m_market, id);
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.error(), u"insufficient_stock"_s);
        QCOMPARE(ownCart(u"shopper"_s, id)[u"status"_s].toString(), u"submitted"_s);
        QCOMPARE(stockOf(productId), 2000);
        QVERIFY(shipmentsOf(m_market, token(u"owner"_s), id).isEmpty());
    }

    // Confirmations on the wire at once ship the cart once: one succeeds,
    // the others find it shipped, and the history holds one shipment.
    void concurrentConfirmsShipOnce()
    {
        const QString productId = marketProduct(u"pcs"_s, 2000, 5000);
        const QString id = cartIn(u"submitted"_s, productId, 3000);
        QVERIFY(!id.isEmpty());
        // A separate QNetworkAccessManager posts all four requests before any reply is awaited.
        // The owner's token is used twice, next to manager and cashier.
        QNetworkAccessManager network;
        QList<QNetworkReply *> replies;
        for (const QString &who : {u"owner"_s, u"manager"_s, u"cashier"_s, u"owner"_s}) {
            QNetworkRequest request(m_http->api(o(m_market) + u"/orders/"_s + id + u"/confirm"_s));
            request.setRawHeader("Content-Type", "application/json; charset=utf-8");
            request.setRawHeader("Authorization", "Bearer " + token(who).toUtf8());
            replies.append(network.post(request, QByteArray("{}")));
        }
        int shipped = 0;
        int locked = 0;
        for (QNetworkReply *reply : replies) {
            // Waits up to 15 seconds for each reply still open. A reply that times out keeps
            // status 0 and is counted as neither shipped nor locked.
            if (!reply->isFinished()) {
                QEventLoop loop;
                connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                QTimer::singleShot(15000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QString error = QJsonDocument::fromJson(reply->readAll()).object()[u"error"_s].toString();
            // Only 200 counts as shipped, and only 409 with "cart_locked" as locked; any other
            // outcome makes the counts below fail.
            shipped += status == 200;
            locked += status == 409 && error == u"cart_locked"_s;
            reply->deleteLater();
        }
        QCOMPARE(shipped, 1);
        QCOMPARE(locked, 3);
        // 5000 less the three pieces shipped once leaves 2000; a second shipment would have gone
        // lower.
        QCOMPARE(stockOf(productId), 2000);
        const QJsonArray shipments = shipmentsOf(m_market, token(u"owner"_s), id);
        QCOMPARE(shipments.size(), 1);
        QCOMPARE(shipments.at(0)[u"status"_s].toString(), u"confirmed"_s);
        QCOMPARE(shipments.at(0)[u"lines"_s][0][u"quantity_milli"_s].toInteger(), 3000);
        // Three pieces at 2000 cents gives 6000.
        QCOMPARE(shipments.at(0)[u"total_cents"_s].toInteger(), 6000);
    }
};

QTEST_GUILESS_MAIN(ServiceCartsTest)
#include "tst_service_carts.moc"
