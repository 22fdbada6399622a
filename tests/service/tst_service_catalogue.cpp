// The catalogue and stock of an object through the real service: who may
// write what, every refusal of a product save, the category tree's checks,
// operations made once per client key and confirmed once, and purchase prices
// kept from the roles that may not see them.

#include "service_process.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

// Runs against one service process started in initTestCase, and every test shares its state.
// Products and operations made by earlier tests stay in the warehouse, so tests look up only what
// they created themselves. QtTest runs the private slots in the order they are declared.
class ServiceCatalogueTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Created only after the service has started, because the port it connects to is known only
    // then.
    std::unique_ptr<ServiceHttp> m_http;
    // One token per role, plus "outsider", which comes from an account that initTestCase never
    // adds to any object.
    QHash<QString, QString> m_tokens;
    // The first object in the owner's list; only the demo data fills it.
    QString m_market;
    // The second object in the owner's list; the tests create all of their own products and
    // operations here.
    QString m_warehouse;
    // One counter behind both newProduct and key, so no product name, SKU, code or client key
    // repeats within a run.
    int m_serial = 0;

    // Every object route starts with this prefix, so a test can aim the same call at the market or
    // at the warehouse.
    QString o(const QString &object) const { return u"business/objects/"_s + object; }
    QString token(const QString &role) const { return m_tokens.value(role); }

    // Collects every page of an object's product list as the given role sees it. It follows
    // next_offset until the service stops sending one. Any page with a status other than 200 makes
    // the whole result an empty array, so callers see a refusal only as an empty list.
    QJsonArray allProducts(const QString &object, const QString &role)
    {
        QJsonArray all;
        QString next;
        // The 100-page cap keeps the loop finite even if the service never stops sending an
        // offset. With a page size of 20 that covers up to 2000 products.
        for (int pages = 0; pages < 100; ++pages) {
            const HttpResult page = m_http->get(o(object) + u"/products"_s + (next.isEmpty() ? QString() : u"?offset="_s + next), token(role));
            if (page.status != 200)
                return {};
            for (const QJsonValue &p : page.json.value(u"products"_s).toArray())
                all.append(p);
            const QJsonValue offset = page.json.value(u"next_offset"_s);
            // A null or missing next_offset marks the last page.
            if (offset.isNull() || offset.isUndefined())
                break;
            // The offset goes back to the service as integer text, so a page read at offset 20
            // asks for "?offset=20".
            next = QString::number(offset.toInteger());
        }
        return all;
    }

    // A linear search over all pages. It returns an empty object when the id is absent, and
    // stockOf then reads 0.
    QJsonObject product(const QString &object, const QString &id, const QString &role = u"owner"_s)
    {
        for (const QJsonValue &p : allProducts(object, role)) {
            if (p.toObject().value(u"id"_s).toString() == id)
                return p.toObject();
        }
        return {};
    }

    // A fresh warehouse product with a unique name, SKU and code.
    QJsonObject newProduct(const QJsonObject &extra = {})
    {
        // Bumping the shared counter first gives this product its own number; for example, serial
        // 7 yields "T-7" and "CODE-7".
        ++m_serial;
        QJsonObject body{{u"name"_s, u"Проверочный товар %1"_s.arg(m_serial)},
                         {u"sku"_s, u"T-%1"_s.arg(m_serial)},
                         {u"description"_s, QString()},
                         {u"tags"_s, QString()},
                         {u"purchase_cents"_s, 1000},
                         {u"sale_cents"_s, 1500},
                         {u"unit"_s, u"pcs"_s},
                         {u"category_id"_s, QJsonValue()},
                         {u"listed"_s, true},
                         {u"codes"_s, QJsonArray{u"CODE-%1"_s.arg(m_serial)}}};
        // Keys in extra replace the defaults, which lets callers set codes or "active": false for
        // one product.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        const HttpResult saved = m_http->post(o(m_warehouse) + u"/products"_s, body, token(u"owner"_s));
        // On a refused save this is an empty object, so callers end up with an empty id.
        return saved.json.value(u"product"_s).toObject();
    }

    // Builds a single-line operation. The quantity is in thousandths, so 5000 means five pieces,
    // and unitCents defaults to 100. The client key decides whether the service makes a new
    // operation or repeats an earlier answer.
    HttpResult createOperation(const QString &role, const QString &kind, const QString &productId, qint64 quantity,
                               const QString &key, qint64 unitCents = 100)
    {
        const QJsonObject body{{u"kind"_s, kind},
                               {u"client_key"_s, key},
                               {u"note"_s, QString()},
                               {u"lines"_s, QJsonArray{QJsonObject{{u"product_id"_s, productId},
                                                                   {u"quantity_milli"_s, quantity},
                                                                   {u"unit_cents"_s, unitCents}}}}};
        return m_http->post(o(m_warehouse) + u"/operations"_s, body, token(role));
    }

    // Confirms with an empty JSON body under the given role's token.
    HttpResult confirm(const QString &role, const QString &operationId)
    {
        return m_http->post(o(m_warehouse) + u"/operations/"_s + operationId + u"/confirm"_s, {}, token(role));
    }

    // Reads stock through the owner's product list, because stock_milli is taken from there.
    qint64 stockOf(const QString &productId) { return product(m_warehouse, productId).value(u"stock_milli"_s).toInteger(); }

    // Shares m_serial with newProduct, so a key number never matches a product number taken in the
    // same run.
    QString key() { return u"key-%1"_s.arg(++m_serial); }

private slots:
    void initTestCase()
    {
        // The demo data fills the market. A page size of 20 makes the market's 60-plus products
        // span several pages.
        QVERIFY2(m_service.start({u"--demo"_s, u"--page-size"_s, u"20"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        for (const QString &role : {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s}) {
            m_tokens.insert(role, m_http->login(role + u"@kovra.local"_s, u"kovra-demo"_s));
            QVERIFY(!m_tokens.value(role).isEmpty());
        }
        // Unlike the five roles, this token is not checked for emptiness.
        m_tokens.insert(u"outsider"_s, m_http->login(u"empty@kovra.local"_s, u"kovra-demo"_s));
        const QJsonArray objects = m_http->get(u"business/objects"_s, token(u"owner"_s)).json.value(u"objects"_s).toArray();
        // The tests take the market and the warehouse by their position in this list.
        m_market = objects.at(0).toObject().value(u"id"_s).toString();
        m_warehouse = objects.at(1).toObject().value(u"id"_s).toString();
        // The warehouse's whole staff, for the role tables.
        for (const QString &role : {u"manager"_s, u"cashier"_s, u"viewer"_s}) {
            // Adds the manager, cashier and viewer accounts to the warehouse. The stock account is
            // not added here, yet the role tables still expect it to write receipts in the
            // warehouse.
            const HttpResult added = m_http->post(o(m_warehouse) + u"/members"_s,
                                                  {{u"account"_s, role + u"@kovra.local"_s}, {u"role"_s, role}},
                                                  token(u"owner"_s));
            QCOMPARE(added.status, 200);
        }
    }

    // The demo market pages by a stable key and holds the catalogue's corners.
    void demoMarketPages()
    {
        // Reads the whole list, following next_offset across every page.
        const QJsonArray products = allProducts(m_market, u"owner"_s);
        // More than 60 products at 20 per page means at least four pages are walked.
        QVERIFY(products.size() > 60);
        QSet<QString> ids;
        bool unpriced = false, noSku = false, qr = false;
        for (const QJsonValue &value : products) {
            const QJsonObject p = value.toObject();
            ids.insert(p.value(u"id"_s).toString());
            unpriced |= p.value(u"sale_cents"_s).toInteger() == 0;
            noSku |= p.value(u"sku"_s).toString().isEmpty();
            const QJsonArray codes = p.value(u"codes"_s).toArray();
            qr |= codes.size() > 2 && codes.contains(u"KOVRA:TEA-ISSYK-KUL-100"_s);
        }
        // Equal counts mean no product appeared twice across page boundaries.
        QCOMPARE(ids.size(), products.size());
        // The demo must hold at least one product with no sale price, one with no SKU, and one
        // with more than two codes that include the QR text.
        QVERIFY(unpriced && noSku && qr);
        // An offset that is not a number is refused, not read as the start.
        QCOMPARE(m_http->get(o(m_market) + u"/products?offset=abc"_s, token(u"owner"_s)).status, 400);
    }

    // History lines carry names, units and amounts rounded once per line.
    void historyAmounts()
    {
        // Reads the market's operations; the check below is made only on the one with the
        // cash-sale note.
        const QJsonArray operations =
            m_http->get(o(m_market) + u"/operations"_s, token(u"owner"_s)).json.value(u"operations"_s).toArray();
        bool found = false;
        for (const QJsonValue &value : operations) {
            const QJsonObject operation = value.toObject();
            if (operation.value(u"note"_s).toString() != u"Продажа на кассе"_s)
                continue;
            found = true;
            QCOMPARE(operation.value(u"status"_s).toString(), u"confirmed"_s);
            const QJsonArray lines = operation.value(u"lines"_s).toArray();
            // Two lines, and the second must be the weighed one, sold in kilograms.
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines.at(1).toObject().value(u"name"_s).toString(), u"Сахар-песок"_s);
            QCOMPARE(lines.at(1).toObject().value(u"unit"_s).toString(), u"kg"_s);
            // 1237 thousandths is 1.237 kg, the quantity that gives the half-cent in the total
            // below.
            QCOMPARE(lines.at(1).toObject().value(u"quantity_milli"_s).toInteger(), 1237);
            // 2 × 185.00 + 1.237 × 95.00 (117.515, half-up to 117.52).
            QCOMPARE(operation.value(u"total_cents"_s).toInteger(), 37000 + 11752);
        }
        // Fails if the demo data holds no operation with that note.
        QVERIFY(found);
    }

    // Confirming the demo's wholesale draft must be refused for lack of stock.
    void demoDraftLargerThanStock()
    {
        const QJsonArray operations =
            m_http->get(o(m_market) + u"/operations"_s, token(u"owner"_s)).json.value(u"operations"_s).toArray();
        QString draft;
        for (const QJsonValue &value : operations) {
            if (value.toObject().value(u"note"_s).toString() == u"Оптовый заказ пиал"_s)
                draft = value.toObject().value(u"id"_s).toString();
        }
        QVERIFY(!draft.isEmpty());
        const HttpResult refused =
            m_http->post(o(m_market) + u"/operations/"_s + draft + u"/confirm"_s, {}, token(u"owner"_s));
        // A conflict status, with the specific error below that tells it apart from other
        // conflicts.
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.error(), u"insufficient_stock"_s);
    }

    // Receipts need the catalogue right, shipments the selling one, both to
    // create and to confirm; strangers do not learn the object exists.
    void roleByKind_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        // Each pair is (may write receipts, may write shipments); for example, stock may receive
        // but not ship, and cashier may ship but not receive.
        const QHash<QString, QPair<bool, bool>> rights = {{u"owner"_s, {true, true}},   {u"manager"_s, {true, true}},
                                                          {u"stock"_s, {true, false}},  {u"cashier"_s, {false, true}},
                                                          {u"viewer"_s, {false, false}}};
        for (const QString &role : {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s}) {
            // Each role gets two rows, and a right it lacks shows as 403.
            QTest::addRow("%s-receipt", qPrintable(role)) << role << u"receipt"_s << (rights[role].first ? 200 : 403);
            QTest::addRow("%s-shipment", qPrintable(role)) << role << u"shipment"_s << (rights[role].second ? 200 : 403);
        }
        // An account outside the object gets 404, not 403, so it cannot tell that the object
        // exists.
        QTest::addRow("outsider-receipt") << u"outsider"_s << u"receipt"_s << 404;
    }

    void roleByKind()
    {
        QFETCH(QString, role);
        QFETCH(QString, kind);
        QFETCH(int, status);
        // A fresh product gives each row its own stock, starting from zero.
        const QString productId = newProduct().value(u"id"_s).toString();
        QVERIFY(!productId.isEmpty());
        // Stock to ship, booked by the owner.
        const HttpResult stocked = createOperation(u"owner"_s, u"receipt"_s, productId, 5000, key());
        // The owner's confirmed receipt of 5000 sets the starting stock to five pieces.
        QCOMPARE(confirm(u"owner"_s, stocked.json[u"operation"_s][u"id"_s].toString()).status, 200);

        // This operation stays a draft, so it never moves stock whatever the status.
        const HttpResult created = createOperation(role, kind, productId, 1000, key());
        QCOMPARE(created.status, status);
        // A draft made by the owner, confirmed by this role.
        const HttpResult draft = createOperation(u"owner"_s, kind, productId, 1000, key());
        const HttpResult confirmed = confirm(role, draft.json[u"operation"_s][u"id"_s].toString());
        QCOMPARE(confirmed.status, status);
        // Worked: an allowed confirm of a receipt gives 5000 + 1000 = 6000, an allowed shipment
        // gives 5000 − 1000 = 4000, and a refused confirm leaves 5000.
        QCOMPARE(stockOf(productId), status == 200 ? (kind == u"receipt"_s ? 6000 : 4000) : 5000);
    }

    // The same key and body gets the first answer; another body is refused.
    void clientKeyIdempotency()
    {
        const QString productId = newProduct().value(u"id"_s).toString();
        const QString k = key();
        // The stock role may write receipts, so the first call creates the operation.
        const HttpResult first = createOperation(u"stock"_s, u"receipt"_s, productId, 2000, k);
        QCOMPARE(first.status, 200);
        const HttpResult again = createOperation(u"stock"_s, u"receipt"_s, productId, 2000, k);
        QCOMPARE(again.status, 200);
        // A repeat with the same key and body must return exactly the first reply, not just the
        // same status.
        QCOMPARE(again.json, first.json);
        // Answered from the record even after its state moved on.
        QCOMPARE(confirm(u"stock"_s, first.json[u"operation"_s][u"id"_s].toString()).status, 200);
        // The reply still shows the operation as the first call recorded it, even though it has
        // been confirmed since.
        const HttpResult afterConfirm = createOperation(u"stock"_s, u"receipt"_s, productId, 2000, k);
        QCOMPARE(afterConfirm.json, first.json);
        // Same key, different quantity (3000 against 2000): the body differs, so the call is
        // refused.
        const HttpResult other = createOperation(u"stock"_s, u"receipt"_s, productId, 3000, k);
        QCOMPARE(other.status, 409);
        QCOMPARE(other.error(), u"idempotency_conflict"_s);
        const QJsonArray operations =
            m_http->get(o(m_warehouse) + u"/operations"_s, token(u"owner"_s)).json.value(u"operations"_s).toArray();
        int withProduct = 0;
        // Counts operations whose first line names this product; a fresh product cannot appear in
        // any other test's operations.
        for (const QJsonValue &op : operations)
            withProduct += op[u"lines"_s][0][u"product_id"_s].toString() == productId;
        // Four calls with one key made a single operation.
        QCOMPARE(withProduct, 1);
        // Only the one confirmed receipt of 2000 moved stock.
        QCOMPARE(stockOf(productId), 2000);
    }

    // A second confirm of the same operation answers 200 with status "confirmed" and must not
    // apply the receipt again.
    void confirmTwiceMovesOnce()
    {
        const QString productId = newProduct().value(u"id"_s).toString();
        const HttpResult draft = createOperation(u"owner"_s, u"receipt"_s, productId, 2000, key());
        QCOMPARE(draft.status, 200);
        const QString id = draft.json[u"operation"_s][u"id"_s].toString();
        QCOMPARE(confirm(u"owner"_s, id).status, 200);
        const HttpResult second = confirm(u"owner"_s, id);
        QCOMPARE(second.status, 200);
        QCOMPARE(second.json[u"operation"_s][u"status"_s].toString(), u"confirmed"_s);
        // 2000, not 4000, so the repeat confirm moved nothing.
        QCOMPARE(stockOf(productId), 2000);
    }

    // Several confirmations on the wire at once still move stock once.
    void concurrentConfirmsMoveOnce()
    {
        const QString productId = newProduct().value(u"id"_s).toString();
        const HttpResult draft = createOperation(u"owner"_s, u"receipt"_s, productId, 3000, key());
        const QString id = draft.json[u"operation"_s][u"id"_s].toString();
        // A separate QNetworkAccessManager sends all four posts before any answer is awaited, so
        // they reach the service together.
        QNetworkAccessManager network;
        QList<QNetworkReply *> replies;
        for (int i = 0; i < 4; ++i) {
            QNetworkRequest request(m_http->api(o(m_warehouse) + u"/operations/"_s + id + u"/confirm"_s));
            request.setRawHeader("Content-Type", "application/json; charset=utf-8");
            // The same owner token that m_http uses, set by hand on each raw request.
            request.setRawHeader("Authorization", "Bearer " + token(u"owner"_s).toUtf8());
            replies.append(network.post(request, QByteArray("{}")));
        }
        // Waits for each reply in turn, skipping the wait for any that has already finished.
        for (QNetworkReply *reply : replies) {
            if (!reply->isFinished()) {
                QEventLoop loop;
                connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                // After 15 s the loop stops anyway; an unfinished reply then reads a status of 0
                // and fails the check below.
                QTimer::singleShot(15000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            // Every concurrent confirm must succeed, not only the first to arrive.
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            // The replies are children of the local manager, so they are also freed when it leaves
            // scope.
            reply->deleteLater();
        }
        // 3000, not 4 × 3000, so the receipt was applied exactly once.
        QCOMPARE(stockOf(productId), 3000);
    }

    void operationRefusals_data()
    {
        QTest::addColumn<QJsonObject>("line");
        QTest::addColumn<QString>("error");
        // Each row lists only the line fields that differ from a valid line of 1000 thousandths at
        // 100 cents.
        QTest::newRow("zero quantity") << QJsonObject{{u"quantity_milli"_s, 0}} << u"invalid_number"_s;
        QTest::newRow("fraction of a thousandth") << QJsonObject{{u"quantity_milli"_s, 1.5}} << u"invalid_number"_s;
        QTest::newRow("negative price") << QJsonObject{{u"unit_cents"_s, -1}} << u"invalid_number"_s;
        // 500 thousandths of a product in pieces is half a piece.
        QTest::newRow("half a piece") << QJsonObject{{u"quantity_milli"_s, 500}} << u"whole_pieces_required"_s;
        QTest::newRow("unknown product") << QJsonObject{{u"product_id"_s, u"nope"_s}} << u"product_not_found"_s;
        // "inactive" is a marker for this test, not a field the service receives.
        QTest::newRow("inactive product") << QJsonObject{{u"inactive"_s, true}} << u"product_inactive"_s;
    }

    void operationRefusals()
    {
        QFETCH(QJsonObject, line);
        QFETCH(QString, error);
        QJsonObject productExtra;
        // The marker makes the product itself inactive; it is never copied into the line.
        if (line.contains(u"inactive"_s))
            productExtra.insert(u"active"_s, false);
        const QString productId = newProduct(productExtra).value(u"id"_s).toString();
        QJsonObject sent{{u"product_id"_s, productId}, {u"quantity_milli"_s, 1000}, {u"unit_cents"_s, 100}};
        // Overrides the valid defaults with the row's fields, skipping the marker.
        for (auto it = line.begin(); it != line.end(); ++it) {
            if (it.key() != u"inactive"_s)
                sent.insert(it.key(), it.value());
        }
        const HttpResult refused = m_http->post(o(m_warehouse) + u"/operations"_s,
                                                {{u"kind"_s, u"receipt"_s}, {u"client_key"_s, key()},
                                                 {u"note"_s, QString()}, {u"lines"_s, QJsonArray{sent}}},
                                                token(u"owner"_s));
        // Only the error code is compared, not the status.
        QCOMPARE(refused.error(), error);
        // A body with an empty lines array and no note key must be refused as empty.
        const HttpResult empty = m_http->post(o(m_warehouse) + u"/operations"_s,
                                              {{u"kind"_s, u"receipt"_s}, {u"client_key"_s, key()}, {u"lines"_s, QJsonArray()}},
                                              token(u"owner"_s));
        QCOMPARE(empty.error(), u"empty_operation"_s);
    }

    void saveRefusals_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank name") << QJsonObject{{u"name"_s, u"   "_s}} << u"invalid_name"_s;
        // 201 characters in the name.
        QTest::newRow("long name") << QJsonObject{{u"name"_s, QString(201, u'я')}} << u"invalid_text"_s;
        QTest::newRow("long description") << QJsonObject{{u"description"_s, QString(4001, u'a')}} << u"invalid_text"_s;
        // Expects STR-001 to be an existing SKU in the warehouse.
        QTest::newRow("sku taken") << QJsonObject{{u"sku"_s, u"STR-001"_s}} << u"sku_taken"_s;
        QTest::newRow("long sku") << QJsonObject{{u"sku"_s, QString(101, u'A')}} << u"invalid_sku"_s;
        QTest::newRow("bad unit") << QJsonObject{{u"unit"_s, u"box"_s}} << u"invalid_unit"_s;
        QTest::newRow("empty codes") << QJsonObject{{u"codes"_s, QJsonArray()}} << u"invalid_codes"_s;
        QTest::newRow("blank code") << QJsonObject{{u"codes"_s, QJsonArray{u" "_s}}} << u"invalid_codes"_s;
        QJsonArray many;
        // 21 codes is the first count over the limit this row tests.
        for (int i = 0; i < 21; ++i)
            many.append(u"C%1"_s.arg(i));
        QTest::newRow("21 codes") << QJsonObject{{u"codes"_s, many}} << u"invalid_codes"_s;
        QTest::newRow("code taken") << QJsonObject{{u"codes"_s, QJsonArray{u"CODE-TAKEN"_s}}} << u"code_taken"_s;
        // "market" is a marker; saveRefusals replaces it with a real category id from the market
        // before sending.
        QTest::newRow("category elsewhere") << QJsonObject{{u"category_id"_s, u"market"_s}} << u"category_not_found"_s;
        QTest::newRow("negative price") << QJsonObject{{u"sale_cents"_s, -100}} << u"invalid_number"_s;
        QTest::newRow("fractional price") << QJsonObject{{u"purchase_cents"_s, 10.5}} << u"invalid_number"_s;
        QTest::newRow("price as text") << QJsonObject{{u"sale_cents"_s, u"100"_s}} << u"invalid_number"_s;
    }

    void saveRefusals()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, error);
        // Makes sure some warehouse product holds CODE-TAKEN. After the first row this save is
        // refused and ignored, but the code is taken either way.
        newProduct({{u"codes"_s, QJsonArray{u"CODE-TAKEN"_s}}});
        if (body.value(u"category_id"_s).toString() == u"market"_s) {
            const QJsonArray categories =
                m_http->get(o(m_market) + u"/categories"_s, token(u"owner"_s)).json.value(u"categories"_s).toArray();
            // Uses the first market category, so this row depends on the market having at least
            // one category.
            body.insert(u"category_id"_s, categories.first()[u"id"_s]);
        }
        // A valid product to edit, whose stored state must survive the refused edit.
        const QJsonObject existing = newProduct();
        // The same refusal for a new product and for an edit, and nothing changes.
        QJsonObject fresh{{u"name"_s, u"Новый"_s}, {u"unit"_s, u"pcs"_s}};
        // The row's fields override the minimal valid name and unit.
        for (auto it = body.begin(); it != body.end(); ++it)
            fresh.insert(it.key(), it.value());
        // The create goes through the same validation as the edit below.
        const HttpResult created = m_http->post(o(m_warehouse) + u"/products"_s, fresh, token(u"owner"_s));
        QCOMPARE(created.error(), error);
        const HttpResult edited =
            m_http->post(o(m_warehouse) + u"/products/"_s + existing[u"id"_s].toString(), body, token(u"owner"_s));
        QCOMPARE(edited.error(), error);
        // The refused edit left the stored product unchanged, field for field.
        QCOMPARE(product(m_warehouse, existing[u"id"_s].toString()), existing);
    }

    void saveAnswersAndCodes()
    {
        // Codes are trimmed on save: " 470123 " is stored as "470123", while the QR text keeps its
        // colon and Cyrillic characters.
        const QJsonObject saved = newProduct({{u"codes"_s, QJsonArray{u" 470123 "_s, u"QR:текст"_s}}});
        QCOMPARE(saved[u"codes"_s].toArray(), (QJsonArray{u"470123"_s, u"QR:текст"_s}));
        const QString id = saved[u"id"_s].toString();
        // Without a codes key the stored codes stay.
        const HttpResult edited = m_http->post(o(m_warehouse) + u"/products/"_s + id,
                                               {{u"name"_s, u"Переименован"_s}, {u"category_id"_s, QJsonValue()}},
                                               token(u"stock"_s));
        // The stock role may edit products.
        QCOMPARE(edited.status, 200);
        QCOMPARE(edited.json[u"product"_s][u"codes"_s].toArray(), saved[u"codes"_s].toArray());
        QCOMPARE(edited.json[u"product"_s][u"name"_s].toString(), u"Переименован"_s);
        // The stock role's answer to its own save includes the purchase price.
        QVERIFY(edited.json[u"product"_s].toObject().contains(u"purchase_cents"_s));
        // A product of another object is not there.
        QCOMPARE(m_http->post(o(m_market) + u"/products/"_s + id, {{u"name"_s, u"x"_s}}, token(u"owner"_s)).error(),
                 u"product_not_found"_s);
        // A cashier may not create products.
        QCOMPARE(m_http->post(o(m_warehouse) + u"/products"_s, {{u"name"_s, u"x"_s}}, token(u"cashier"_s)).status, 403);

        // Look-up by a code with characters that need encoding.
        const QString query = QString::fromLatin1(QUrl::toPercentEncoding(u"QR:текст"_s));
        // The encoded code must match the stored one once the service decodes it.
        const HttpResult found = m_http->get(o(m_warehouse) + u"/products/lookup?code="_s + query, token(u"owner"_s));
        QCOMPARE(found.json[u"product"_s][u"id"_s].toString(), id);
        QCOMPARE(m_http->get(o(m_warehouse) + u"/products/lookup?code=none"_s, token(u"owner"_s)).error(),
                 u"product_not_found"_s);
        // A 300-character code is refused as invalid rather than looked up.
        QCOMPARE(m_http->get(o(m_warehouse) + u"/products/lookup?code="_s + QString(300, u'1'), token(u"owner"_s)).error(),
                 u"invalid_codes"_s);
        // %20 decodes to a single space, which counts as a blank code.
        QCOMPARE(m_http->get(o(m_warehouse) + u"/products/lookup?code=%20"_s, token(u"owner"_s)).error(), u"invalid_codes"_s);
        // A code of another object is not found from this one.
        QCOMPARE(m_http->get(o(m_market) + u"/products/lookup?code="_s + query, token(u"owner"_s)).status, 404);
    }

    void purchasePriceByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("sees");
        QTest::newRow("owner") << u"owner"_s << true;
        QTest::newRow("manager") << u"manager"_s << true;
        QTest::newRow("stock") << u"stock"_s << true;
        QTest::newRow("cashier") << u"cashier"_s << false;
        QTest::newRow("viewer") << u"viewer"_s << false;
    }

    // Fields carrying purchase prices are left out entirely for roles that may not see them,
    // rather than sent as zero.
    void purchasePriceByRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, sees);
        const QJsonObject saved = newProduct();
        // Also fails the isEmpty check below if the role is refused the list.
        const QJsonArray listed = allProducts(m_warehouse, role);
        QVERIFY(!listed.isEmpty());
        // Every product in the list, not only the new one, must follow the role's rule.
        for (const QJsonValue &p : listed)
            QCOMPARE(p.toObject().contains(u"purchase_cents"_s), sees);
        const HttpResult found = m_http->get(
            o(m_warehouse) + u"/products/lookup?code="_s + saved[u"codes"_s][0].toString(), token(role));
        // Every role in the table may look products up; only the fields differ.
        QCOMPARE(found.status, 200);
        QCOMPARE(found.json[u"product"_s].toObject().contains(u"purchase_cents"_s), sees);
        // Receipt prices are purchase prices.
        const HttpResult receipt = createOperation(u"owner"_s, u"receipt"_s, saved[u"id"_s].toString(), 1000, key(), 777);
        // The owner books a receipt at 777 cents, so every role's operation list has at least one
        // receipt.
        QVERIFY(receipt.status == 200);
        for (const QJsonValue &op :
             m_http->get(o(m_warehouse) + u"/operations"_s, token(role)).json.value(u"operations"_s).toArray()) {
            // Only receipts are checked, because their line prices are purchase prices.
            if (op[u"kind"_s].toString() != u"receipt"_s)
                continue;
            QCOMPARE(op.toObject().contains(u"total_cents"_s), sees);
            // The first line's unit price is hidden exactly when the total is.
            QCOMPARE(op[u"lines"_s][0].toObject().contains(u"unit_cents"_s), sees);
        }
        // Roles allowed to edit must also get the purchase price back in their own save answer.
        if (role == u"stock"_s || role == u"manager"_s) {
            const HttpResult edited = m_http->post(o(m_warehouse) + u"/products/"_s + saved[u"id"_s].toString(),
                                                   {{u"tags"_s, u"x"_s}}, token(role));
            QVERIFY(edited.json[u"product"_s].toObject().contains(u"purchase_cents"_s));
        }
    }

    // A product's unit may change freely until an operation uses the product. After that, only a
    // request that repeats the same unit is accepted.
    void unitLockedOnceStockMoved()
    {
        const QString id = newProduct().value(u"id"_s).toString();
        const QString path = o(m_warehouse) + u"/products/"_s + id;
        // No operation exists yet, so the change from pieces to kilograms goes through.
        QCOMPARE(m_http->post(path, {{u"unit"_s, u"kg"_s}}, token(u"owner"_s)).status, 200);
        // 1250 thousandths (1.25 kg) is valid for a product in kilograms. The product is locked
        // even though this operation is only a draft.
        const HttpResult draft = createOperation(u"owner"_s, u"receipt"_s, id, 1250, key());
        QCOMPARE(draft.status, 200);
        QCOMPARE(m_http->post(path, {{u"unit"_s, u"m"_s}}, token(u"owner"_s)).error(), u"unit_locked"_s);
        // The same unit again is no change.
        QCOMPARE(m_http->post(path, {{u"unit"_s, u"kg"_s}, {u"name"_s, u"Развес"_s}}, token(u"owner"_s)).status, 200);
    }

    void categoryTree()
    {
        // With no id the lambda creates a category; with an id it saves that category under a new
        // name and parent.
        auto save = [this](const QString &name, const QJsonValue &parent, const QString &id = {}) {
            return m_http->post(o(m_warehouse) + u"/categories"_s + (id.isEmpty() ? QString() : u"/"_s + id),
                                {{u"name"_s, name}, {u"parent_id"_s, parent}}, token(u"owner"_s));
        };
        QStringList chain;
        QJsonValue parent;
        // Builds a chain of five levels: chain[0] is level 1 at the root and chain[4] is level 5.
        for (int level = 1; level <= 5; ++level) {
            const HttpResult saved = save(u"Уровень %1"_s.arg(level), parent);
            QCOMPARE(saved.status, 200);
            chain.append(saved.json[u"category"_s][u"id"_s].toString());
            parent = chain.last();
        }
        // A child of the fifth level would be level 6.
        QCOMPARE(save(u"Уровень 6"_s, chain.last()).error(), u"category_depth"_s);
        // Moving a category under itself or its own descendant.
        QCOMPARE(save(u"Уровень 2"_s, chain.at(1), chain.at(1)).error(), u"category_cycle"_s);
        // chain[3] lies under chain[1], so this move would make chain[1] its own ancestor.
        QCOMPARE(save(u"Уровень 2"_s, chain.at(3), chain.at(1)).error(), u"category_cycle"_s);
        // A subtree of four levels moved under a level-2 category would reach
        // level six; one of three fits exactly.
        const HttpResult side = save(u"Сбоку"_s, chain.at(0));
        // The side category sits at level 2, under chain[0].
        const QString sideId = side.json[u"category"_s][u"id"_s].toString();
        // chain[1] carries levels 2 to 5, four levels in all. Under the side category they would
        // span levels 3 to 6.
        QCOMPARE(save(u"Уровень 2"_s, sideId, chain.at(1)).error(), u"category_depth"_s);
        // chain[2] carries three levels. Under the side category they span levels 3 to 5, so the
        // move is accepted.
        QCOMPARE(save(u"Уровень 3"_s, sideId, chain.at(2)).status, 200);
        // Moves chain[2] back under chain[1], which the final check below relies on.
        QCOMPARE(save(u"Уровень 3"_s, chain.at(1), chain.at(2)).status, 200);
        QCOMPARE(save(u"  "_s, QJsonValue()).error(), u"invalid_name"_s);
        // Differs from the root's "Уровень 1" only in letter case, and is still taken.
        QCOMPARE(save(u"уровень 1"_s, QJsonValue()).error(), u"category_name_taken"_s);
        // An unknown parent id is refused.
        QCOMPARE(save(u"Чужой"_s, u"nope"_s).error(), u"category_not_found"_s);
        // A cashier may not write categories.
        QCOMPARE(m_http->post(o(m_warehouse) + u"/categories"_s, {{u"name"_s, u"x"_s}, {u"parent_id"_s, QJsonValue()}},
                              token(u"cashier"_s)).status, 403);
        // Nothing of the refused moves was written.
        const QJsonArray categories =
            m_http->get(o(m_warehouse) + u"/categories"_s, token(u"owner"_s)).json.value(u"categories"_s).toArray();
        // chain[1] must still sit under chain[0] after its refused moves, and chain[2] must be
        // back under chain[1].
        for (const QJsonValue &c : categories) {
            if (c[u"id"_s].toString() == chain.at(1))
                QCOMPARE(c[u"parent_id"_s].toString(), chain.at(0));
            if (c[u"id"_s].toString() == chain.at(2))
                QCOMPARE(c[u"parent_id"_s].toString(), chain.at(1));
        }
    }
};

// Builds a main with a QCoreApplication and no GUI, then runs the slots in declaration order.
QTEST_GUILESS_MAIN(ServiceCatalogueTest)
#include "tst_service_catalogue.moc"
