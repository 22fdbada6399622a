// Selling tools through the real service: the automatic price and its one
// rounding, who may publish and price, the publication preview and its
// confirmation (answered once per client key, refused when the goods or the
// allowed set changed since the preview), the pricing rules with their
// revision, the preview of computed prices and applying them, and receipts
// that reprice the goods priced automatically.

#include "service_process.h"

#include "catalogue/catalogue_store.h"
#include "pricing/price_formula.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// Collects ids from a list of row objects, taking each one's "id", or from a plain list of id
// strings. The same helper therefore reads both preview rows and eligible_ids. Order is kept, so
// callers can compare the result with a sorted list of their own.
QStringList idsOf(const QJsonArray &list)
{
    QStringList ids;
    for (const QJsonValue &value : list)
        ids.append(value.isObject() ? value[u"id"_s].toString() : value.toString());
    return ids;
}

// Searches the rows in order for a matching "id". When none matches it returns an empty object, so
// later reads of its fields give null, 0 or false and the comparison fails instead of the slot
// crashing.
QJsonObject rowOf(const QJsonArray &rows, const QString &id)
{
    for (const QJsonValue &row : rows) {
        if (row[u"id"_s].toString() == id)
            return row.toObject();
    }
    return {};
}

} // namespace

// Drives one service process, started in demo mode, for the whole run. Most slots build their own
// shop and products through the helpers, so their rows start from known values. The slots that use
// the demo market read its goods, and the roles slot sends it empty POST bodies. Every request
// carries the token of one of the roles logged in at start.
class ServiceSellingTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Created only in initTestCase, once the service port is known. Every helper dereferences it,
    // so no helper may run before that slot.
    std::unique_ptr<ServiceHttp> m_http;
    // Maps a role name to its bearer token. Filled once in initTestCase with the five staff roles
    // plus "outsider".
    QHash<QString, QString> m_tokens;
    // Id of the first object in the owner's list at start, used as the demo market.
    QString m_market;
    // One counter shared by shop names, product names and codes, and client keys. Each of these is
    // therefore distinct within a run.
    int m_serial = 0;

    // Builds a path below one business object, e.g. o("abc") + "/pricing".
    QString o(const QString &object) const { return u"business/objects/"_s + object; }
    // An unknown role gives an empty token, because QHash::value returns a default-constructed
    // string.
    QString token(const QString &who) const { return m_tokens.value(who); }
    // Each call advances the shared counter, so two calls never return the same key, e.g.
    // "publish-7" and then "pricing-8".
    QString key(const QString &prefix) { return u"%1-%2"_s.arg(prefix).arg(++m_serial); }

    // A shop of the owner's own with the demo manager on its staff, so that
    // each test starts from known goods.
    QString newShop()
    {
        // The owner creates the shop and so has access to it. The demo manager is added next, so
        // slots can also act as the manager there.
        const HttpResult made = m_http->post(u"business/objects"_s,
                                             {{u"name"_s, u"Лавка проверки цен %1"_s.arg(++m_serial)}, {u"kind"_s, u"shop"_s}},
                                             token(u"owner"_s));
        const QString id = made.json[u"object"_s][u"id"_s].toString();
        const HttpResult staffed = m_http->post(o(id) + u"/members"_s,
                                                {{u"account"_s, u"manager@kovra.local"_s}, {u"role"_s, u"manager"_s}},
                                                token(u"owner"_s));
        // An empty id tells the caller that staffing the shop failed.
        return staffed.status == 200 ? id : QString();
    }

    // A product of `shop`: priced, active and hidden unless `extra` says otherwise.
    QString newProduct(const QString &shop, const QJsonObject &extra = {})
    {
        // Advanced before use, so the product's name and code share one number.
        ++m_serial;
        // The defaults make a product that could be shown: purchase 1000 and sale 1500 cents,
        // hidden, with a code unique in the run. The public search can then find this product
        // alone by that code.
        QJsonObject body{{u"name"_s, u"Товар продаж %1"_s.arg(m_serial)},
                         {u"unit"_s, u"pcs"_s},
                         {u"purchase_cents"_s, 1000},
                         {u"sale_cents"_s, 1500},
                         {u"listed"_s, false},
                         {u"codes"_s, QJsonArray{u"SELL-%1"_s.arg(m_serial)}}};
        // Keys in `extra` replace the defaults of the same name and add any others, such as
        // "active" or "pricing_mode".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        // Returns an empty id when the answer holds no product.
        return m_http->post(o(shop) + u"/products"_s, body, token(u"owner"_s)).json[u"product"_s][u"id"_s].toString();
    }

    // Finds one product by walking the owner's product pages from offset 0, reading at most 100
    // pages. Returns an empty object when the id is not found, so field comparisons on it fail
    // rather than crash.
    QJsonObject product(const QString &shop, const QString &id)
    {
        QString next = u"0"_s;
        for (int pages = 0; pages < 100 && !next.isEmpty(); ++pages) {
            const HttpResult page = m_http->get(o(shop) + u"/products?offset="_s + next, token(u"owner"_s));
            for (const QJsonValue &p : page.json[u"products"_s].toArray()) {
                if (p[u"id"_s].toString() == id)
                    return p.toObject();
            }
            const QJsonValue offset = page.json[u"next_offset"_s];
            // next_offset must be a JSON number to be followed. Anything else, including its
            // absence, empties `next` and ends the loop.
            next = offset.isDouble() ? QString::number(offset.toInteger()) : QString();
        }
        return {};
    }

    // Asks only for a preview and changes nothing. It defaults to the owner; callers pass
    // "manager" to show that role may preview too.
    HttpResult publicationPreview(const QString &shop, const QStringList &ids, bool listed,
                                  const QString &who = u"owner"_s)
    {
        return m_http->post(o(shop) + u"/publication"_s,
                            {{u"action"_s, u"preview"_s}, {u"product_ids"_s, QJsonArray::fromStringList(ids)},
                             {u"listed"_s, listed}},
                            token(who));
    }

    // Copies the preview's digest and its eligible_ids unchanged, which are the two values a
    // confirmation is checked against. Callers overwrite these fields afterwards to make the
    // service refuse.
    static QJsonObject confirmBody(const QJsonObject &preview, const QStringList &ids, bool listed,
                                   const QString &clientKey)
    {
        return {{u"action"_s, u"confirm"_s},
                {u"product_ids"_s, QJsonArray::fromStringList(ids)},
                {u"listed"_s, listed},
                {u"preview_digest"_s, preview[u"digest"_s]},
                {u"confirmed_ids"_s, preview[u"eligible_ids"_s]},
                {u"client_key"_s, clientKey}};
    }

    // Posts below the shop as `who`, which is the owner unless another role is given.
    HttpResult post(const QString &shop, const QString &path, const QJsonObject &body, const QString &who = u"owner"_s)
    {
        return m_http->post(o(shop) + path, body, token(who));
    }

    // Saves rules over whatever revision is current.
    HttpResult saveRules(const QString &shop, const QString &markup, const QString &tax, bool enabled = true,
                         const QString &taxName = u"налог"_s)
    {
        // Reads the current revision first, so this save is never refused as made from an older
        // one. The revision is sent back just as it came.
        const QJsonValue revision = m_http->get(o(shop) + u"/pricing"_s, token(u"owner"_s)).json[u"settings"_s][u"revision"_s];
        return post(shop, u"/pricing"_s,
                    {{u"enabled"_s, enabled}, {u"markup_percent"_s, markup}, {u"tax_percent"_s, tax},
                     {u"tax_name"_s, taxName}, {u"expected_revision"_s, revision}});
    }

    // Returns only the JSON body. Slots that need the status, such as the refused preview in
    // pricingRevision, call the endpoint directly.
    QJsonObject pricingPreview(const QString &shop)
    {
        return m_http->get(o(shop) + u"/pricing/preview"_s, token(u"owner"_s)).json;
    }

    // convert_to_auto true lets the apply replace manual prices and switch the chosen goods to
    // automatic pricing. false is used to see a manual product refused.
    QJsonObject applyBody(const QString &digest, const QStringList &ids, const QString &clientKey, bool convert = true)
    {
        return {{u"client_key"_s, clientKey}, {u"preview_digest"_s, digest},
                {u"product_ids"_s, QJsonArray::fromStringList(ids)}, {u"convert_to_auto"_s, convert}};
    }

    // Books and confirms a receipt of `lines` (product id → unit price).
    bool receive(const QString &shop, const QList<std::pair<QString, qint64>> &lines)
    {
        // Each line books 2000 milli-units at the given unit price in cents.
        QJsonArray body;
        for (const auto &[id, unitCents] : lines)
            body.append(QJsonObject{{u"product_id"_s, id}, {u"quantity_milli"_s, 2000}, {u"unit_cents"_s, unitCents}});
        // A fresh client key per call, so each receipt is booked rather than answered as a repeat
        // of an earlier one.
        const HttpResult draft = post(shop, u"/operations"_s,
                                      {{u"kind"_s, u"receipt"_s}, {u"client_key"_s, key(u"receipt"_s)}, {u"lines"_s, body}});
        const QString id = draft.json[u"operation"_s][u"id"_s].toString();
        // True only when the draft got an id and its confirmation answered 200. Slots check prices
        // only after this returns.
        return !id.isEmpty() && post(shop, u"/operations/"_s + id + u"/confirm"_s, {}).status == 200;
    }

    // Searches the public market as the outsider, who has no access to the shop, with AI disabled.
    // Only published goods can then be found, and only by their code.
    QStringList searchByCode(const QString &code)
    {
        const HttpResult found = m_http->post(u"market/search"_s, {{u"query"_s, code}, {u"use_ai"_s, false}},
                                              token(u"outsider"_s));
        return idsOf(found.json[u"products"_s].toArray());
    }

private slots:
    // Starts the service once in demo mode for all slots. A failed start aborts the run with the
    // process's own failure text.
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        for (const QString &role : {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s}) {
            // Every demo account uses the same password. An empty token for any role fails the run
            // at this point.
            m_tokens.insert(role, m_http->login(role + u"@kovra.local"_s, u"kovra-demo"_s));
            QVERIFY(!m_tokens.value(role).isEmpty());
        }
        // The "empty" account has no objects and stands in for a stranger; it is used to check for
        // 404 where staff get 403.
        m_tokens.insert(u"outsider"_s, m_http->login(u"empty@kovra.local"_s, u"kovra-demo"_s));
        QVERIFY(!m_tokens.value(u"outsider"_s).isEmpty());
        // The owner's first listed object is taken to be the demo market.
        m_market = m_http->get(u"business/objects"_s, token(u"owner"_s)).json[u"objects"_s][0][u"id"_s].toString();
        QVERIFY(!m_market.isEmpty());
    }

    // One rounding, half up, at the very end; the largest inputs are
    // multiplied without overflow and refused only when the price itself
    // passes the catalogue's limit. -1: no price.
    void priceFormula_data()
    {
        // Columns are in cents and basis points; a price of -1 means that no price is given.
        QTest::addColumn<qint64>("purchase");
        QTest::addColumn<qint64>("markup");
        QTest::addColumn<qint64>("tax");
        QTest::addColumn<qint64>("price");
        // 50 × 1.15 = 57.5, which rounds half up to 58.
        QTest::newRow("0.50 at 15 %") << qint64(50) << qint64(1500) << qint64(0) << qint64(58);
        // 1250 × 1.15 × 1.05 = 1509.375, which rounds to 1509.
        QTest::newRow("12.50 at 15 % and 5 %") << qint64(1250) << qint64(1500) << qint64(500) << qint64(1509);
        // 10000 × 1.20 × 1.05 = 12600 exactly, so no rounding takes place.
        QTest::newRow("100 som at 20 % and 5 %") << qint64(10000) << qint64(2000) << qint64(500) << qint64(12600);
        QTest::newRow("no rates") << qint64(12345) << qint64(0) << qint64(0) << qint64(12345);
        // 1 × 1.5 = 1.5 is exactly half, and half goes up.
        QTest::newRow("exactly half a tyiyn rounds up") << qint64(1) << qint64(5000) << qint64(0) << qint64(2);
        // 1 × 1.4999 stays just under half, so it goes down to 1.
        QTest::newRow("just under half rounds down") << qint64(1) << qint64(4999) << qint64(0) << qint64(1);
        // Rounding each step would give 0.58 × 1.05 = 0.61; once at the end 0.60.
        QTest::newRow("rounded once, not per step") << qint64(50) << qint64(1500) << qint64(500) << qint64(60);
        // 4,950,495,049 × 202 = 999,999,999,898. pricingPreviewRows gets the same figure from
        // rules of 10000 % and 100 %, a factor of 101 × 2.
        QTest::newRow("largest rates, largest purchase within the limit")
            << qint64(4'950'495'049) << kovra::service::kMaxMarkupBps << kovra::service::kMaxTaxBps
            << qint64(999'999'999'898);
        // At the same factor, one tyiyn more gives 1,000,000,000,100, which is past the limit, so
        // no price is given.
        QTest::newRow("largest rates, one tyiyn more passes the limit")
            << qint64(4'950'495'050) << kovra::service::kMaxMarkupBps << kovra::service::kMaxTaxBps << qint64(-1);
        // kMaxAmount itself, with no rates, still comes back as a price, so the limit includes its
        // own value.
        QTest::newRow("largest purchase, no rates") << kovra::service::kMaxAmount << qint64(0) << qint64(0)
                                                     << kovra::service::kMaxAmount;
        QTest::newRow("largest of everything") << kovra::service::kMaxAmount << kovra::service::kMaxMarkupBps
                                               << kovra::service::kMaxTaxBps << qint64(-1);
        // One basis point over the markup range is refused however small the purchase.
        QTest::newRow("markup above its range") << qint64(100) << kovra::service::kMaxMarkupBps + 1 << qint64(0) << qint64(-1);
        // A negative purchase is refused even with no rates to apply.
        QTest::newRow("negative purchase") << qint64(-100) << qint64(0) << qint64(0) << qint64(-1);
    }

    void priceFormula()
    {
        QFETCH(qint64, purchase);
        QFETCH(qint64, markup);
        QFETCH(qint64, tax);
        QFETCH(qint64, price);
        // value_or(-1) turns an empty optional into -1, so a refusal and a price can share one
        // column.
        QCOMPARE(kovra::service::autoPriceCents(purchase, markup, tax).value_or(-1), price);
    }

    // Owners and managers publish and price; the rest of the staff are
    // refused, and strangers do not learn that the object exists. Allowed
    // calls reach their handler (a bad body there is that handler's 400).
    void roles_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("allowed");
        // Each route is paired with the status an allowed caller gets. The POSTs send an empty
        // body, so reaching the handler shows up as its 400, not as 200.
        const QList<std::tuple<QByteArray, QString, int>> routes = {
            {"GET", u"/pricing"_s, 200},
            {"POST", u"/pricing"_s, 400},
            {"GET", u"/pricing/preview"_s, 200},
            {"POST", u"/pricing/apply"_s, 400},
            {"POST", u"/publication"_s, 400},
        };
        for (const auto &[method, path, allowed] : routes) {
            for (const QString &who : {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s, u"outsider"_s}) {
                // Owner and manager get the route's own status, the outsider 404, and the other
                // three staff roles 403.
                const int status = who == u"owner"_s || who == u"manager"_s ? allowed : who == u"outsider"_s ? 404 : 403;
                // Row names join method, path and role, e.g. "POST /pricing cashier".
                QTest::addRow("%s %s %s", method.constData(), qPrintable(path), qPrintable(who))
                    << who << method << path << status;
            }
        }
    }

    void roles()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, allowed);
        // Only GET and POST occur in the rows; every POST sends an empty object.
        const HttpResult answer = method == "GET" ? m_http->get(o(m_market) + path, token(who))
                                                  : m_http->post(o(m_market) + path, {}, token(who));
        QCOMPARE(answer.status, allowed);
        // The error code is checked only for refusals. Allowed calls are judged by their status
        // alone.
        if (allowed == 403)
            QCOMPARE(answer.error(), u"forbidden"_s);
        if (allowed == 404)
            QCOMPARE(answer.error(), u"object_not_found"_s);
    }

    // The demo market prices its household chemistry automatically, and a
    // selection of its goods shows every publication status.
    void demoMarket()
    {
        // Read as the manager, a role roles_data also allows on this route.
        const QJsonObject settings = m_http->get(o(m_market) + u"/pricing"_s, token(u"manager"_s)).json[u"settings"_s].toObject();
        QCOMPARE(settings[u"enabled"_s], QJsonValue(true));
        QCOMPARE(settings[u"configured"_s], QJsonValue(true));
        // 2500 basis points is a 25 % markup, and 1200 is a 12 % tax.
        QCOMPARE(settings[u"markup_bps"_s].toInteger(), 2500);
        QCOMPARE(settings[u"tax_bps"_s].toInteger(), 1200);
        QCOMPARE(settings[u"tax_name"_s].toString(), u"НДС"_s);

        const QJsonArray rows = pricingPreview(m_market)[u"rows"_s].toArray();
        int automatic = 0;
        QString honey;
        for (const QJsonValue &row : rows) {
            // Counts the rows already priced automatically. Each such row must show the same old
            // and new price.
            if (row[u"mode"_s].toString() == u"auto"_s) {
                ++automatic;
                // Automatic prices are what the rules give for today's purchase price.
                QCOMPARE(row[u"new_cents"_s].toInteger(), row[u"old_cents"_s].toInteger());
            }
            if (row[u"name"_s].toString() == u"Мёд горный, на развес"_s)
                honey = row[u"id"_s].toString();
        }
        // The demo data is expected to hold at least two automatically priced goods.
        QVERIFY(automatic >= 2);
        QVERIFY2(!honey.isEmpty(), "the unpriced honey has a purchase price to compute from");
        // The honey has no sale price yet, but the preview still computes one for it from its
        // purchase price.
        QCOMPARE(rowOf(rows, honey)[u"new_cents"_s].toInteger(), 58800);

        QStringList selection{honey};
        QString inactive;
        QString shown;
        QString next = u"0"_s;
        // Walks the product pages only until one inactive product and one active priced product
        // are found, or the pages run out.
        while (!next.isEmpty() && (inactive.isEmpty() || shown.isEmpty())) {
            const HttpResult page = m_http->get(o(m_market) + u"/products?offset="_s + next, token(u"owner"_s));
            for (const QJsonValue &p : page.json[u"products"_s].toArray()) {
                if (!p[u"active"_s].toBool() && inactive.isEmpty())
                    inactive = p[u"id"_s].toString();
                // An active product with a positive sale price should be allowed to show.
                if (p[u"active"_s].toBool() && p[u"sale_cents"_s].toInteger() > 0 && shown.isEmpty())
                    shown = p[u"id"_s].toString();
            }
            const QJsonValue offset = page.json[u"next_offset"_s];
            next = offset.isDouble() ? QString::number(offset.toInteger()) : QString();
        }
        QVERIFY(!inactive.isEmpty() && !shown.isEmpty());
        selection << inactive << shown;
        // Sorted, as every selection sent for publication in this file is.
        selection.sort();
        const QJsonArray previewRows = publicationPreview(m_market, selection, true).json[u"rows"_s].toArray();
        // One row for each reason a product can be blocked from showing, plus one row that is
        // allowed.
        QCOMPARE(rowOf(previewRows, honey)[u"reason"_s].toString(), u"price_required"_s);
        QCOMPARE(rowOf(previewRows, inactive)[u"reason"_s].toString(), u"inactive"_s);
        QCOMPARE(rowOf(previewRows, shown)[u"eligible"_s], QJsonValue(true));
    }

    // What showing and hiding allow, row by row.
    void publicationPreviewRows()
    {
        const QString shop = newShop();
        const QString ready = newProduct(shop);
        const QString shown = newProduct(shop, {{u"listed"_s, true}});
        const QString unpriced = newProduct(shop, {{u"sale_cents"_s, 0}});
        const QString inactive = newProduct(shop, {{u"active"_s, false}});
        // Inactive, unpriced and already listed at once. The expected reason is "inactive", not
        // "price_required", so inactivity is reported first.
        const QString inactiveUnpriced = newProduct(shop, {{u"active"_s, false}, {u"sale_cents"_s, 0}, {u"listed"_s, true}});
        QStringList ids{ready, shown, unpriced, inactive, inactiveUnpriced};
        ids.sort();

        // What a preview that shows the products is expected to say about one of them.
        struct Expected
        {
            bool eligible;
            QString reason;
            bool wasListed;
        };
        const QHash<QString, Expected> showing = {{ready, {true, {}, false}},
                                                  {shown, {true, {}, true}},
                                                  {unpriced, {false, u"price_required"_s, false}},
                                                  {inactive, {false, u"inactive"_s, false}},
                                                  {inactiveUnpriced, {false, u"inactive"_s, true}}};
        // Showing is previewed as the manager and hiding as the owner, so both roles' previews are
        // covered.
        for (const bool listed : {true, false}) {
            const HttpResult preview = publicationPreview(shop, ids, listed, listed ? u"manager"_s : u"owner"_s);
            QCOMPARE(preview.status, 200);
            const QJsonArray rows = preview.json[u"rows"_s].toArray();
            // Rows come back in the order of the sorted ids that were sent.
            QCOMPARE(idsOf(rows), ids);
            QStringList eligible;
            for (const QString &id : ids) {
                const QJsonObject row = rowOf(rows, id);
                // Hiding is allowed whatever the price or state.
                const Expected expected = listed ? showing.value(id) : Expected{true, {}, showing.value(id).wasListed};
                QCOMPARE(row[u"eligible"_s].toBool(), expected.eligible);
                QCOMPARE(row[u"reason"_s].toString(), expected.reason);
                QCOMPARE(row[u"was_listed"_s].toBool(), expected.wasListed);
                QVERIFY(row[u"name"_s].toString().startsWith(u"Товар продаж"_s));
                if (expected.eligible)
                    eligible.append(id);
            }
            // eligible_ids holds just the eligible ids, in the same order as the rows.
            QCOMPARE(idsOf(preview.json[u"eligible_ids"_s].toArray()), eligible);
            // Counted from the selection: 3 blocked when showing (unpriced, inactive and
            // inactiveUnpriced) and 0 when hiding.
            QCOMPARE(preview.json[u"blocked_count"_s].toInteger(), ids.size() - eligible.size());
            // Must be non-empty, because a confirmation has to send it back.
            QVERIFY(!preview.json[u"digest"_s].toString().isEmpty());
        }
    }

    // A selection is 1 to 200 distinct products of this object; another
    // object's product is refused like an unknown id.
    void publicationSelectionRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty") << u"empty"_s;
        QTest::newRow("201 ids") << u"201"_s;
        QTest::newRow("the same id twice") << u"twice"_s;
        QTest::newRow("unknown id") << u"unknown"_s;
        QTest::newRow("another object's product") << u"foreign"_s;
        QTest::newRow("not a list") << u"text"_s;
    }

    void publicationSelectionRefused()
    {
        QFETCH(QString, kind);
        const QString shop = newShop();
        const QString mine = newProduct(shop);
        // The foreign product belongs to a second shop of the same owner, so the owner can reach
        // it. Its refusal therefore comes from the object boundary, not from access rights.
        const QString foreign = newProduct(newShop());
        QJsonValue ids;
        if (kind == u"empty"_s) {
            ids = QJsonArray();
        } else if (kind == u"201"_s) {
            // 201 distinct ids with only the first one real. The zero-padded numbers "missing-001"
            // to "missing-200" keep the rest distinct.
            QJsonArray many;
            for (int i = 0; i < 201; ++i)
                many.append(i == 0 ? mine : u"missing-%1"_s.arg(i, 3, 10, QLatin1Char('0')));
            ids = many;
        } else if (kind == u"twice"_s) {
            ids = QJsonArray{mine, mine};
        } else if (kind == u"unknown"_s) {
            ids = QJsonArray{mine, u"no-such-product"_s};
        } else if (kind == u"foreign"_s) {
            ids = QJsonArray{mine, foreign};
        } else {
            // The "text" row sends one id as a plain string instead of an array.
            ids = mine;
        }
        // Both actions check the selection first, so the same 400 comes back although "x" is no
        // real digest and the confirmed ids do not match.
        for (const QString &action : {u"preview"_s, u"confirm"_s}) {
            const HttpResult refused = post(shop, u"/publication"_s,
                                            {{u"action"_s, action}, {u"product_ids"_s, ids}, {u"listed"_s, true},
                                             {u"preview_digest"_s, u"x"_s}, {u"confirmed_ids"_s, QJsonArray{mine}},
                                             {u"client_key"_s, key(u"publish"_s)}});
            QCOMPARE(refused.status, 400);
            QCOMPARE(refused.error(), u"invalid_publication_selection"_s);
        }
        // The real product was in every selection, yet it stays hidden after both refusals.
        QCOMPARE(product(shop, mine)[u"listed"_s], QJsonValue(false));
    }

    // Confirming shows the allowed goods (the public search finds them),
    // counts what changed, and is answered once per client key: a repeat
    // after a lost answer gets the same answer although its preview is stale
    // by now, and the key with other data is refused.
    void publicationConfirm()
    {
        const QString shop = newShop();
        const QString ready = newProduct(shop);
        const QString shown = newProduct(shop, {{u"listed"_s, true}});
        const QString unpriced = newProduct(shop, {{u"sale_cents"_s, 0}});
        QStringList ids{ready, shown, unpriced};
        ids.sort();
        // The product's own generated code is used as the public search query.
        const QString readyCode = product(shop, ready)[u"codes"_s][0].toString();
        // Hidden at first, so the public search must not find it yet.
        QVERIFY(!searchByCode(readyCode).contains(ready));

        // Preview and confirmation are both made by the manager, who may publish.
        const QJsonObject preview = publicationPreview(shop, ids, true, u"manager"_s).json;
        const QString clientKey = key(u"publish"_s);
        const QJsonObject body = confirmBody(preview, ids, true, clientKey);
        const HttpResult confirmed = post(shop, u"/publication"_s, body, u"manager"_s);
        QCOMPARE(confirmed.status, 200);
        QStringList eligible{ready, shown};
        eligible.sort();
        QCOMPARE(idsOf(confirmed.json[u"confirmed_ids"_s].toArray()), eligible);
        // ready changes, shown was already listed so it stays unchanged, and unpriced is blocked:
        // 1, 1 and 1.
        QCOMPARE(confirmed.json[u"changed"_s].toInteger(), 1);
        QCOMPARE(confirmed.json[u"unchanged"_s].toInteger(), 1);
        QCOMPARE(confirmed.json[u"blocked_count"_s].toInteger(), 1);
        QCOMPARE(product(shop, ready)[u"listed"_s], QJsonValue(true));
        QCOMPARE(product(shop, unpriced)[u"listed"_s], QJsonValue(false));
        // Once listed, the product is found by the same outsider search.
        QVERIFY(searchByCode(readyCode).contains(ready));

        // The confirmation itself changed what the preview was made from.
        QVERIFY(publicationPreview(shop, ids, true).json[u"digest"_s] != preview[u"digest"_s]);
        // The same body under the same client key, now sent by the owner, gets the stored answer
        // unchanged. This holds although its digest no longer matches a fresh preview.
        const HttpResult repeated = post(shop, u"/publication"_s, body, u"owner"_s);
        QCOMPARE(repeated.status, 200);
        QCOMPARE(repeated.json, confirmed.json);

        // The same client key with different data, here hiding instead of showing, is refused
        // instead of being carried out.
        QJsonObject other = body;
        other.insert(u"listed"_s, false);
        const HttpResult conflict = post(shop, u"/publication"_s, other);
        QCOMPARE(conflict.status, 409);
        QCOMPARE(conflict.error(), u"idempotency_conflict"_s);

        // Hiding takes it out of public view again.
        const QJsonObject hide = publicationPreview(shop, {ready}, false).json;
        // Uses a fresh key, since reusing the earlier one with new data would be refused as a
        // conflict.
        const HttpResult hidden = post(shop, u"/publication"_s, confirmBody(hide, {ready}, false, key(u"publish"_s)));
        QCOMPARE(hidden.json[u"changed"_s].toInteger(), 1);
        QVERIFY(!searchByCode(readyCode).contains(ready));
    }

    // A confirmation is refused, and changes nothing, when a product changed
    // since the preview or when the ids confirmed are not the ones it allowed.
    void publicationRefusedWhenStale_data()
    {
        QTest::addColumn<QJsonObject>("change"); // to the unpriced product, between preview and confirm
        QTest::addColumn<QString>("confirmed");  // "preview": as previewed; "fewer": one left out
        QTest::addColumn<QString>("error");
        // Pricing the unpriced product makes it eligible, so the state the preview was made from
        // no longer holds.
        QTest::newRow("priced since") << QJsonObject{{u"sale_cents"_s, 900}} << u"preview"_s << u"publication_preview_stale"_s;
        QTest::newRow("made inactive since") << QJsonObject{{u"active"_s, false}} << u"preview"_s
                                             << u"publication_preview_stale"_s;
        QTest::newRow("shown elsewhere since") << QJsonObject{{u"listed"_s, true}} << u"preview"_s
                                               << u"publication_preview_stale"_s;
        QTest::newRow("fewer ids than allowed") << QJsonObject() << u"fewer"_s << u"publication_selection_changed"_s;
        // "more" confirms all three ids, including the blocked unpriced one.
        QTest::newRow("a blocked id confirmed") << QJsonObject() << u"more"_s << u"publication_selection_changed"_s;
    }

    void publicationRefusedWhenStale()
    {
        QFETCH(QJsonObject, change);
        QFETCH(QString, confirmed);
        QFETCH(QString, error);
        const QString shop = newShop();
        const QString first = newProduct(shop);
        const QString second = newProduct(shop);
        const QString unpriced = newProduct(shop, {{u"sale_cents"_s, 0}});
        QStringList ids{first, second, unpriced};
        ids.sort();
        const QJsonObject preview = publicationPreview(shop, ids, true).json;
        // The change is made by the owner through the product endpoint, after the preview and
        // before the confirmation.
        if (!change.isEmpty())
            QCOMPARE(post(shop, u"/products/"_s + unpriced, change).status, 200);
        QJsonObject body = confirmBody(preview, ids, true, key(u"publish"_s));
        if (confirmed == u"fewer"_s)
            body.insert(u"confirmed_ids"_s, QJsonArray{preview[u"eligible_ids"_s][0]});
        if (confirmed == u"more"_s)
            body.insert(u"confirmed_ids"_s, QJsonArray::fromStringList(ids));
        const HttpResult refused = post(shop, u"/publication"_s, body);
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.error(), error);
        // Neither eligible product got listed, so a refused confirmation changes none of the
        // selection.
        QCOMPARE(product(shop, first)[u"listed"_s], QJsonValue(false));
        QCOMPARE(product(shop, second)[u"listed"_s], QJsonValue(false));
    }

    // Rules start unset; each save raises the revision, and a save made from
    // an older revision is refused instead of overwriting.
    void pricingRevision()
    {
        const QString shop = newShop();
        // A new shop's settings, used for the unset flags and for its first revision.
        const QJsonObject fresh = m_http->get(o(shop) + u"/pricing"_s, token(u"owner"_s)).json[u"settings"_s].toObject();
        QCOMPARE(fresh[u"configured"_s], QJsonValue(false));
        QCOMPARE(fresh[u"enabled"_s], QJsonValue(false));
        // The price preview is refused until rules are enabled.
        const HttpResult off = m_http->get(o(shop) + u"/pricing/preview"_s, token(u"owner"_s));
        QCOMPARE(off.status, 409);
        QCOMPARE(off.error(), u"pricing_not_enabled"_s);

        // Typed as a user would: a comma as the decimal separator and spaces around the tax name.
        // Saved as the manager, who may price.
        const QJsonObject body{{u"enabled"_s, true}, {u"markup_percent"_s, u"20"_s}, {u"tax_percent"_s, u"5,5"_s},
                               {u"tax_name"_s, u"  налог с продаж "_s}, {u"expected_revision"_s, fresh[u"revision"_s]}};
        const HttpResult saved = post(shop, u"/pricing"_s, body, u"manager"_s);
        QCOMPARE(saved.status, 200);
        const QJsonObject settings = saved.json[u"settings"_s].toObject();
        QCOMPARE(settings[u"configured"_s], QJsonValue(true));
        QCOMPARE(settings[u"enabled"_s], QJsonValue(true));
        // 20 % becomes 2000 basis points, "5,5" % becomes 550, and the tax name loses its
        // surrounding spaces.
        QCOMPARE(settings[u"markup_bps"_s].toInteger(), 2000);
        QCOMPARE(settings[u"tax_bps"_s].toInteger(), 550);
        QCOMPARE(settings[u"tax_name"_s].toString(), u"налог с продаж"_s);
        QVERIFY(settings[u"revision"_s] != fresh[u"revision"_s]);
        // A later GET returns exactly the settings the save answered with.
        QCOMPARE(m_http->get(o(shop) + u"/pricing"_s, token(u"owner"_s)).json[u"settings"_s].toObject(), settings);

        // The same save again was made from the revision before.
        const HttpResult stale = post(shop, u"/pricing"_s, body);
        QCOMPARE(stale.status, 409);
        QCOMPARE(stale.error(), u"pricing_changed"_s);
        // The revision is opaque: sent back as text it is the same revision.
        QJsonObject asText = body;
        // The revision is read as a number and sent back as its decimal text.
        asText.insert(u"expected_revision"_s, QString::number(settings[u"revision"_s].toInteger()));
        // This save switches the rules off. configured stays true, so switching off keeps the
        // saved rates.
        asText.insert(u"enabled"_s, false);
        const HttpResult switchedOff = post(shop, u"/pricing"_s, asText);
        QCOMPARE(switchedOff.status, 200);
        QCOMPARE(switchedOff.json[u"settings"_s][u"enabled"_s], QJsonValue(false));
        QCOMPARE(switchedOff.json[u"settings"_s][u"configured"_s], QJsonValue(true));
    }

    // Percentages as typed: up to two decimals after a point or a comma,
    // markup 0–10000 %, tax 0–100 %; anything else changes nothing.
    void percentages_data()
    {
        QTest::addColumn<QJsonValue>("markup");
        QTest::addColumn<QJsonValue>("tax");
        QTest::addColumn<qint64>("markupBps"); // -1: refused with invalid_percentage
        QTest::addColumn<qint64>("taxBps");
        // A percentage times 100 gives basis points, e.g. "25" → 2500 and "12" → 1200.
        QTest::newRow("whole") << QJsonValue(u"25"_s) << QJsonValue(u"12"_s) << qint64(2500) << qint64(1200);
        // "12,5" → 1250 and "0,05" → 5.
        QTest::newRow("decimal comma") << QJsonValue(u"12,5"_s) << QJsonValue(u"0,05"_s) << qint64(1250) << qint64(5);
        QTest::newRow("decimal point") << QJsonValue(u"12.05"_s) << QJsonValue(u"7.1"_s) << qint64(1205) << qint64(710);
        QTest::newRow("spaces around") << QJsonValue(u" 7 "_s) << QJsonValue(u"0"_s) << qint64(700) << qint64(0);
        // Leading zeros are accepted: "007,50" → 750 and "00" → 0.
        QTest::newRow("leading zeros") << QJsonValue(u"007,50"_s) << QJsonValue(u"00"_s) << qint64(750) << qint64(0);
        // Both limits are accepted: 10000 % → 1,000,000 basis points and 100 % → 10,000.
        QTest::newRow("both at their limits") << QJsonValue(u"10000"_s) << QJsonValue(u"100,00"_s) << qint64(1'000'000)
                                              << qint64(10'000);
        QTest::newRow("markup over the limit") << QJsonValue(u"10000,01"_s) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("tax over the limit") << QJsonValue(u"10"_s) << QJsonValue(u"100.01"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("three decimals") << QJsonValue(u"1.234"_s) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("negative") << QJsonValue(u"-5"_s) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("empty") << QJsonValue(u""_s) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("separator alone at the end") << QJsonValue(u"5,"_s) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("no whole part") << QJsonValue(u"0"_s) << QJsonValue(u",5"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("two separators") << QJsonValue(u"1,2.3"_s) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("exponent") << QJsonValue(u"1e3"_s) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("percent sign") << QJsonValue(u"20%"_s) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
        // Digits from another script are refused; only ASCII digits count.
        QTest::newRow("other script's digits") << QJsonValue(u"٢٠"_s) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
        QTest::newRow("digits past 64 bits") << QJsonValue(u"99999999999999999999999"_s) << QJsonValue(u"0"_s)
                                             << qint64(-1) << qint64(-1);
        // A JSON number is refused even when its value is in range, because a percentage must come
        // as text.
        QTest::newRow("a number, not text") << QJsonValue(20) << QJsonValue(u"0"_s) << qint64(-1) << qint64(-1);
    }

    void percentages()
    {
        QFETCH(QJsonValue, markup);
        QFETCH(QJsonValue, tax);
        QFETCH(qint64, markupBps);
        QFETCH(qint64, taxBps);
        const QString shop = newShop();
        // The settings before the save, kept to show that a refused save changes nothing.
        const QJsonObject before = m_http->get(o(shop) + u"/pricing"_s, token(u"owner"_s)).json[u"settings"_s].toObject();
        const HttpResult saved = post(shop, u"/pricing"_s,
                                      {{u"enabled"_s, true}, {u"markup_percent"_s, markup}, {u"tax_percent"_s, tax},
                                       {u"tax_name"_s, u"НДС"_s}, {u"expected_revision"_s, before[u"revision"_s]}});
        // A refused row has -1 in both basis-point columns, whichever value is the bad one.
        if (markupBps < 0) {
            QCOMPARE(saved.status, 400);
            QCOMPARE(saved.error(), u"invalid_percentage"_s);
            // A refused save leaves every setting, the revision included, exactly as it was.
            QCOMPARE(m_http->get(o(shop) + u"/pricing"_s, token(u"owner"_s)).json[u"settings"_s].toObject(), before);
        } else {
            QCOMPARE(saved.status, 200);
            QCOMPARE(saved.json[u"settings"_s][u"markup_bps"_s].toInteger(), markupBps);
            QCOMPARE(saved.json[u"settings"_s][u"tax_bps"_s].toInteger(), taxBps);
        }
    }

    // A tax name of 80 characters is accepted and one of 81 is refused as invalid text. saveRules
    // keeps the revision current, so only the length decides the outcome.
    void taxNameLength()
    {
        const QString shop = newShop();
        QCOMPARE(saveRules(shop, u"1"_s, u"1"_s, true, QString(80, u'н')).status, 200);
        const HttpResult tooLong = saveRules(shop, u"1"_s, u"1"_s, true, QString(81, u'н'));
        QCOMPARE(tooLong.status, 400);
        QCOMPARE(tooLong.error(), u"invalid_text"_s);
    }

    // The preview holds the active goods whose price can be computed, with
    // the price they have and the one they would get; goods without a
    // purchase price, inactive ones and prices past the catalogue's limit are
    // left out.
    void pricingPreviewRows()
    {
        const QString shop = newShop();
        // With 10000 % and 100 % the price is the purchase price × 101 × 2, a factor of 202.
        QCOMPARE(saveRules(shop, u"10000"_s, u"100"_s).status, 200);
        // 4,950,495,049 × 202 = 999,999,999,898, which is within the limit. Its sale price of 0
        // shows up as old_cents 0.
        const QString largest = newProduct(shop, {{u"purchase_cents"_s, 4'950'495'049LL}, {u"sale_cents"_s, 0}});
        // 4,950,495,050 × 202 = 1,000,000,000,100, which is past the limit, so the product is left
        // out under these rules.
        const QString tooDear = newProduct(shop, {{u"purchase_cents"_s, 4'950'495'050LL}});
        newProduct(shop, {{u"purchase_cents"_s, 0}}); // nothing to compute from
        newProduct(shop, {{u"active"_s, false}});
        // Purchase 50 in automatic mode, keeping the default sale price of 1500.
        const QString automatic = newProduct(shop, {{u"purchase_cents"_s, 50}, {u"pricing_mode"_s, u"auto"_s}});
        newProduct(newShop()); // another shop's goods stay out

        QJsonArray rows = pricingPreview(shop)[u"rows"_s].toArray();
        // Only the largest and the automatic product remain, expected in the order they were
        // created.
        QCOMPARE(idsOf(rows), (QStringList{largest, automatic}));
        // The full row: old_cents is the sale price now, new_cents is the computed one, and mode
        // stays "manual" for a product not yet switched.
        QCOMPARE(rowOf(rows, largest),
                 (QJsonObject{{u"id"_s, largest}, {u"name"_s, product(shop, largest)[u"name"_s]},
                              {u"purchase_cents"_s, 4'950'495'049LL}, {u"old_cents"_s, 0},
                              {u"new_cents"_s, 999'999'999'898LL}, {u"mode"_s, u"manual"_s}}));
        QCOMPARE(rowOf(rows, automatic)[u"mode"_s].toString(), u"auto"_s);

        // Under 15 % and 5 %, tooDear's price is within the limit, so it joins the preview.
        QCOMPARE(saveRules(shop, u"15"_s, u"5"_s).status, 200);
        rows = pricingPreview(shop)[u"rows"_s].toArray();
        QCOMPARE(idsOf(rows), (QStringList{largest, tooDear, automatic}));
        // 50 × 1.15 × 1.05 = 60.375, which becomes 60. old_cents stays 1500, so saving the rules
        // did not reprice this automatic product.
        QCOMPARE(rowOf(rows, automatic)[u"new_cents"_s].toInteger(), 60);
        QCOMPARE(rowOf(rows, automatic)[u"old_cents"_s].toInteger(), 1500);
    }

    // Applying sets the computed prices and automatic pricing on the chosen
    // goods only; a repeat under the same key after a lost answer gets the
    // stored answer although the preview is stale by then.
    void pricingApply()
    {
        const QString shop = newShop();
        QCOMPARE(saveRules(shop, u"15"_s, u"5"_s).status, 200);
        // All three products cost 1250, so each computed price is 1250 × 1.15 × 1.05 = 1509.375,
        // which becomes 1509.
        const QString chosen = newProduct(shop, {{u"purchase_cents"_s, 1250}, {u"sale_cents"_s, 0}});
        const QString manual = newProduct(shop, {{u"purchase_cents"_s, 1250}, {u"sale_cents"_s, 1700}});
        const QString untouched = newProduct(shop, {{u"purchase_cents"_s, 1250}, {u"sale_cents"_s, 1800}});
        const QString digest = pricingPreview(shop)[u"digest"_s].toString();
        QVERIFY(!digest.isEmpty());
        // Two previews with nothing changed in between give the same digest.
        QCOMPARE(pricingPreview(shop)[u"digest"_s].toString(), digest);

        const QString clientKey = key(u"pricing"_s);
        QStringList ids{chosen, manual};
        ids.sort();
        const QJsonObject body = applyBody(digest, ids, clientKey);
        // Applied by the manager, who may price.
        const HttpResult applied = post(shop, u"/pricing/apply"_s, body, u"manager"_s);
        QCOMPARE(applied.status, 200);
        // The answer only counts the products it changed.
        QCOMPARE(applied.json, (QJsonObject{{u"applied"_s, 2}}));
        for (const QString &id : ids) {
            // Both chosen products become 1509, and the manual 1700 is replaced because
            // convert_to_auto is true.
            QCOMPARE(product(shop, id)[u"sale_cents"_s].toInteger(), 1509);
            QCOMPARE(product(shop, id)[u"pricing_mode"_s].toString(), u"auto"_s);
        }
        // Not among the chosen ids, so its price and mode stay as they were.
        QCOMPARE(product(shop, untouched)[u"sale_cents"_s].toInteger(), 1800);
        QCOMPARE(product(shop, untouched)[u"pricing_mode"_s].toString(), u"manual"_s);
        // Catalogue visibility is not this page's business.
        QCOMPARE(product(shop, chosen)[u"listed"_s], QJsonValue(false));

        // The apply changed what the preview is made from, so its digest changes too.
        QVERIFY(pricingPreview(shop)[u"digest"_s].toString() != digest);
        // The same body under the same key gets the stored answer, even though the digest is now
        // stale.
        const HttpResult repeated = post(shop, u"/pricing/apply"_s, body);
        QCOMPARE(repeated.status, 200);
        QCOMPARE(repeated.json, applied.json);
        // The same key with different ids is refused as a conflict, even though its digest is also
        // stale.
        const HttpResult conflict = post(shop, u"/pricing/apply"_s, applyBody(digest, {chosen}, clientKey));
        QCOMPARE(conflict.status, 409);
        QCOMPARE(conflict.error(), u"idempotency_conflict"_s);
        // A new key with the old digest is judged on its own merits and refused as stale.
        const HttpResult stale = post(shop, u"/pricing/apply"_s, applyBody(digest, ids, key(u"pricing"_s)));
        QCOMPARE(stale.status, 409);
        QCOMPARE(stale.error(), u"pricing_preview_stale"_s);
    }

    // What an apply is refused for, checked against a fresh preview; nothing
    // is changed by a refused apply.
    void pricingApplyRefused_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("convert");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing chosen") << u"none"_s << true << 400 << u"invalid_pricing_selection"_s;
        QTest::newRow("chosen twice") << u"twice"_s << true << 400 << u"invalid_pricing_selection"_s;
        QTest::newRow("without a purchase price") << u"unpriceable"_s << true << 400 << u"invalid_pricing_selection"_s;
        QTest::newRow("another shop's product") << u"foreign"_s << true << 400 << u"invalid_pricing_selection"_s;
        QTest::newRow("manual price, no consent") << u"manual"_s << false << 409
                                                  << u"manual_price_requires_confirmation"_s;
        QTest::newRow("rules switched off") << u"off"_s << true << 409 << u"pricing_not_enabled"_s;
    }

    void pricingApplyRefused()
    {
        QFETCH(QString, choice);
        QFETCH(bool, convert);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString shop = newShop();
        QCOMPARE(saveRules(shop, u"15"_s, u"5"_s).status, 200);
        // Keeps the default 1500 sale price in manual mode, the values checked after the refusal.
        const QString manual = newProduct(shop, {{u"purchase_cents"_s, 1250}});
        // A purchase price of 0 leaves nothing to compute from.
        const QString unpriceable = newProduct(shop, {{u"purchase_cents"_s, 0}});
        const QString foreignShop = newShop();
        // The other shop also has rules, so its product can be priced there. The refusal comes
        // only from its belonging to another shop.
        QCOMPARE(saveRules(foreignShop, u"15"_s, u"5"_s).status, 200);
        const QString foreign = newProduct(foreignShop);
        // Taken before any change, so only the choice of ids or the rules switch decides the
        // refusal.
        const QString digest = pricingPreview(shop)[u"digest"_s].toString();
        QStringList ids;
        // "none" matches no branch below, so ids stays empty.
        if (choice == u"twice"_s)
            ids = {manual, manual};
        else if (choice == u"unpriceable"_s)
            ids = {manual, unpriceable};
        else if (choice == u"foreign"_s)
            ids = {foreign, manual};
        else if (choice != u"none"_s)
            ids = {manual};
        // Switched off after the preview. The apply is then refused for the rules, not for the
        // digest.
        if (choice == u"off"_s)
            QCOMPARE(saveRules(shop, u"15"_s, u"5"_s, false).status, 200);
        const HttpResult refused = post(shop, u"/pricing/apply"_s, applyBody(digest, ids, key(u"pricing"_s), convert));
        QCOMPARE(refused.status, status);
        QCOMPARE(refused.error(), error);
        // A refused apply leaves the chosen product's price and mode as they were.
        QCOMPARE(product(shop, manual)[u"sale_cents"_s].toInteger(), 1500);
        QCOMPARE(product(shop, manual)[u"pricing_mode"_s].toString(), u"manual"_s);
        QCOMPARE(product(foreignShop, foreign)[u"sale_cents"_s].toInteger(), 1500);
    }

    // A confirmed receipt's prices become the purchase prices; goods priced
    // automatically follow while the rules are on, manual prices never do,
    // and a line without a price leaves the purchase price as it was.
    void receiptReprices()
    {
        const QString shop = newShop();
        QCOMPARE(saveRules(shop, u"15"_s, u"5"_s).status, 200);
        // 1509 is already what the rules give for 1250.
        const QString automatic = newProduct(shop, {{u"purchase_cents"_s, 1250}, {u"sale_cents"_s, 1509},
                                                    {u"pricing_mode"_s, u"auto"_s}});
        const QString manual = newProduct(shop, {{u"purchase_cents"_s, 1250}, {u"sale_cents"_s, 1700}});

        // A draft changes nothing until it is confirmed.
        const HttpResult draft = post(shop, u"/operations"_s,
                                      {{u"kind"_s, u"receipt"_s}, {u"client_key"_s, key(u"receipt"_s)},
                                       {u"lines"_s, QJsonArray{QJsonObject{{u"product_id"_s, automatic},
                                                                           {u"quantity_milli"_s, 1000},
                                                                           {u"unit_cents"_s, 50}}}}});
        QCOMPARE(draft.status, 200);
        // The draft is not confirmed, so the sale price stays at 1509.
        QCOMPARE(product(shop, automatic)[u"sale_cents"_s].toInteger(), 1509);

        // 2000 × 1.15 × 1.05 = 2415 exactly, while the manual product keeps its 1700.
        QVERIFY(receive(shop, {{automatic, 2000}, {manual, 2000}}));
        QCOMPARE(product(shop, automatic)[u"purchase_cents"_s].toInteger(), 2000);
        QCOMPARE(product(shop, automatic)[u"sale_cents"_s].toInteger(), 2415);
        QCOMPARE(product(shop, manual)[u"purchase_cents"_s].toInteger(), 2000);
        QCOMPARE(product(shop, manual)[u"sale_cents"_s].toInteger(), 1700);

        // A unit price of 0 counts as no price, so both the purchase and the sale price stay.
        QVERIFY(receive(shop, {{automatic, 0}}));
        QCOMPARE(product(shop, automatic)[u"purchase_cents"_s].toInteger(), 2000);
        QCOMPARE(product(shop, automatic)[u"sale_cents"_s].toInteger(), 2415);

        // Confirming the older draft now sets purchase 50 and sale 60 (50 × 1.15 × 1.05 = 60.375).
        // The confirmation that comes last decides the price, not the order the drafts were made
        // in.
        QVERIFY(post(shop, u"/operations/"_s + draft.json[u"operation"_s][u"id"_s].toString() + u"/confirm"_s, {}).status == 200);
        QCOMPARE(product(shop, automatic)[u"sale_cents"_s].toInteger(), 60);

        // Switched off, the last price stays whatever the goods cost now.
        QCOMPARE(saveRules(shop, u"15"_s, u"5"_s, false).status, 200);
        // With the rules off, the receipt still updates the purchase price.
        QVERIFY(receive(shop, {{automatic, 3000}}));
        QCOMPARE(product(shop, automatic)[u"purchase_cents"_s].toInteger(), 3000);
        // The sale price stays at the last computed 60.
        QCOMPARE(product(shop, automatic)[u"sale_cents"_s].toInteger(), 60);
    }
};

// Runs the slots under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(ServiceSellingTest)
#include "tst_service_selling.moc"
