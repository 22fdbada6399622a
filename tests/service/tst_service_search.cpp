// The marketplace search through the real service and its demo data: word
// forms, capitals and look-alike letters, codes and whole names, ranking and
// caps, the public view of what it answers, an index that follows every
// change of the catalogue, and query text that is never read as FTS syntax.

#include "service_process.h"

#include <QDir>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// Collects the "name" of each record in the order the service sent them, so value(0) is the
// best-ranked hit; a record without a name adds an empty string rather than being skipped.
QStringList namesOf(const QJsonArray &records)
{
    QStringList names;
    for (const QJsonValue &record : records)
        names.append(record.toObject().value(u"name"_s).toString());
    return names;
}

} // namespace

// Qt runs these private slots in declaration order against one demo service, so products added by
// indexFollowsTheCatalogue, resultsAreCapped and emptyQueryShowsTheNewest stay in the catalogue
// for every slot after them, and the earlier slots see only the demo data.
class ServiceSearchTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Built in initTestCase once the service's port is known, because a ServiceHttp is constructed
    // from a port.
    std::unique_ptr<ServiceHttp> m_http;
    // The demo owner's token, used to create and edit products and to read the owner's view of
    // Ковра Маркет.
    QString m_owner;
    // The token of a user who belongs to no object, so search results show what an outsider sees.
    QString m_buyer;
    // Object ids are found by their demo names in initTestCase; they are empty until then.
    QString m_market;
    QString m_warehouse;
    QString m_workshop;
    // The seller's token, needed to read Лавка Береке's own catalogue, which the owner's token
    // does not cover.
    QString m_seller;
    QString m_lavka; // the second shop, the seller's

    // Every search here turns use_ai off; an empty token falls back to the buyer, so a search
    // without sign-in has to call m_http directly, as refusals does.
    HttpResult search(const QString &query, const QString &token = {})
    {
        return m_http->post(u"market/search"_s, {{u"query"_s, query}, {u"use_ai"_s, false}},
                            token.isEmpty() ? m_buyer : token);
    }

    // Starts from a unit, a sale price and a purchase price, and lets `fields` override any of
    // them, since insert replaces an existing key. A refused save is logged and yields an empty
    // object, because a missing "product" key converts to an empty object; callers test isEmpty().
    QJsonObject newProduct(const QString &object, const QJsonObject &fields)
    {
        QJsonObject body{{u"unit"_s, u"pcs"_s}, {u"sale_cents"_s, 1000}, {u"purchase_cents"_s, 700}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            body.insert(it.key(), it.value());
        const HttpResult saved = m_http->post(u"business/objects/"_s + object + u"/products"_s, body, m_owner);
        if (saved.status != 200)
            qWarning() << saved.status << saved.body;
        return saved.json.value(u"product"_s).toObject();
    }

    // Always edits under Ковра Маркет, so only products created there can be changed with it;
    // `fields` carries just the keys that change.
    HttpResult editProduct(const QString &id, const QJsonObject &fields)
    {
        return m_http->post(u"business/objects/"_s + m_market + u"/products/"_s + id, fields, m_owner);
    }

    // The owner's view of every product of an object, by id.
    QHash<QString, QJsonObject> ownerCatalogue(const QString &object, const QString &owner)
    {
        // Keyed by product id, so a product that appears on two pages is kept once.
        QHash<QString, QJsonObject> all;
        QString next;
        // Follows next_offset page by page, at most 50 pages; for example, a first answer with
        // next_offset 50 makes the second request "…/products?offset=50".
        for (int page = 0; page < 50; ++page) {
            const HttpResult answer = m_http->get(u"business/objects/"_s + object + u"/products"_s
                                                      + (next.isEmpty() ? QString() : u"?offset="_s + next),
                                                  owner);
            for (const QJsonValue &p : answer.json.value(u"products"_s).toArray())
                all.insert(p.toObject().value(u"id"_s).toString(), p.toObject());
            const QJsonValue offset = answer.json.value(u"next_offset"_s);
            // A null or absent next_offset marks the last page.
            if (offset.isNull() || offset.isUndefined())
                break;
            next = QString::number(offset.toInteger());
        }
        return all;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        // All demo accounts share the demo password.
        m_owner = m_http->login(u"owner@kovra.local"_s, u"kovra-demo"_s);
        // A buyer who belongs to no object at all.
        m_buyer = m_http->login(u"empty@kovra.local"_s, u"kovra-demo"_s);
        QVERIFY(!m_owner.isEmpty() && !m_buyer.isEmpty());
        const QJsonArray objects = m_http->get(u"business/objects"_s, m_owner).json.value(u"objects"_s).toArray();
        for (const QJsonValue &object : objects) {
            const QString name = object.toObject().value(u"name"_s).toString();
            const QString id = object.toObject().value(u"id"_s).toString();
            // Object ids are matched by exact name; a renamed demo object leaves its id empty and
            // the check below fails.
            if (name == u"Ковра Маркет"_s)
                m_market = id;
            else if (name == u"Склад Восток"_s)
                m_warehouse = id;
            else if (name == u"Мастерская Ала-Тоо"_s)
                m_workshop = id;
        }
        QVERIFY(!m_market.isEmpty() && !m_warehouse.isEmpty() && !m_workshop.isEmpty());
        m_seller = m_http->login(u"seller@kovra.local"_s, u"kovra-demo"_s);
        const QJsonArray sellers = m_http->get(u"business/objects"_s, m_seller).json.value(u"objects"_s).toArray();
        // The seller owns exactly one object, and that object is the second shop.
        QCOMPARE(sellers.size(), 1);
        m_lavka = sellers.first().toObject().value(u"id"_s).toString();
    }

    // Each row names products that must be found and products that must not, the expected first
    // product when ranking matters (empty when it does not), objects that must be found, and the
    // expected semantic.status: "exact" for codes and whole names, "words" otherwise.
    void findsByFormsCodesAndNames_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("products");       // among the products found
        QTest::addColumn<QStringList>("notProducts");    // not among them
        QTest::addColumn<QString>("firstProduct");       // the best one, when it matters
        QTest::addColumn<QStringList>("objects");        // among the objects found
        QTest::addColumn<QString>("status");

        const QString milk = u"Молоко 3,2% 1 л"_s;
        const QString bakedMilk = u"Молоко топлёное 4%, 0,5 л"_s;
        const QString hammer = u"Молоток слесарный 500 г"_s;
        const QString tea = u"Чай зелёный «Иссык-Куль», 100 г"_s;
        // One word in its base form must find both kinds of milk but not the hammer, although that
        // name starts with the same letters.
        QTest::newRow("a word") << u"молоко"_s << QStringList{milk, bakedMilk} << QStringList{hammer, u"Сосиски говяжьи"_s}
                                << QString() << QStringList{} << u"words"_s;
        QTest::newRow("another case, capitals") << u"МОЛОКА"_s << QStringList{milk, bakedMilk} << QStringList{hammer}
                                                << QString() << QStringList{} << u"words"_s;
        // Sausages whose name contains this very word must rank first, ahead of other products
        // that only share its root.
        QTest::newRow("an adjective of the same root")
            << u"молочные"_s << QStringList{u"Молочные сосиски"_s, u"Кефир 2,5%, 1 л"_s, u"Йогурт питьевой клубничный"_s}
            << QStringList{hammer, u"Сосиски говяжьи"_s} << u"Молочные сосиски"_s << QStringList{} << u"words"_s;
        QTest::newRow("Latin o's inside") << u"мoлoкo"_s << QStringList{milk} << QStringList{hammer} << QString()
                                          << QStringList{} << u"words"_s;
        QTest::newRow("Latin capitals inside") << u"MOЛOKO"_s << QStringList{milk} << QStringList{hammer} << QString()
                                               << QStringList{} << u"words"_s;
        // A query written with е must still find a name written with ё.
        QTest::newRow("е for ё") << u"топленое"_s << QStringList{bakedMilk} << QStringList{milk} << bakedMilk
                                 << QStringList{} << u"words"_s;
        QTest::newRow("plural") << u"сосиски"_s << QStringList{u"Молочные сосиски"_s, u"Сосиски говяжьи"_s}
                                << QStringList{milk, hammer} << QString() << QStringList{} << u"words"_s;
        // A prefix of a word must already match, so results can appear while the user is still
        // typing.
        QTest::newRow("a word being typed") << u"молоч"_s << QStringList{u"Молочные сосиски"_s} << QStringList{hammer}
                                            << QString() << QStringList{} << u"words"_s;
        // All three words are needed here: the 0,5 л baked milk lacks "1", so it must be left out.
        QTest::newRow("several words") << u"молоко 1 л"_s << QStringList{milk} << QStringList{bakedMilk, hammer}
                                       << QString() << QStringList{} << u"words"_s;
        // No product contains every word, yet the milk is still found, so a search does not need
        // every word to match.
        QTest::newRow("no product has every word")
            << u"молоко для кошки"_s << QStringList{milk} << QStringList{hammer} << QString() << QStringList{}
            << u"words"_s;
        // Codes and whole names give an "exact" status, and the matching product must rank first.
        QTest::newRow("bar code") << u"4700000900015"_s << QStringList{tea} << QStringList{milk} << tea << QStringList{}
                                  << u"exact"_s;
        QTest::newRow("QR text") << u"KOVRA:TEA-ISSYK-KUL-100"_s << QStringList{tea} << QStringList{} << tea
                                 << QStringList{} << u"exact"_s;
        // An article number typed in small letters must still match.
        QTest::newRow("article number, small letters") << u"mol-101"_s << QStringList{milk} << QStringList{} << milk
                                                       << QStringList{} << u"exact"_s;
        QTest::newRow("whole product name") << u"чай зеленый «иссык-куль», 100 г"_s << QStringList{tea}
                                            << QStringList{} << tea << QStringList{} << u"exact"_s;
        // A whole object name is matched in any case, and with "exact" that object must rank first
        // among objects.
        QTest::newRow("whole object name") << u"Ковра маркет"_s << QStringList{} << QStringList{} << QString()
                                           << QStringList{u"Ковра Маркет"_s} << u"exact"_s;
        QTest::newRow("object name with Latin K and O") << u"KOВРА МАРКЕТ"_s << QStringList{} << QStringList{}
                                                        << QString() << QStringList{u"Ковра Маркет"_s} << u"exact"_s;
        QTest::newRow("object description") << u"мебели"_s << QStringList{} << QStringList{} << QString()
                                            << QStringList{u"Мастерская Ала-Тоо"_s} << u"words"_s;
        QTest::newRow("object services") << u"реставрация"_s << QStringList{} << QStringList{} << QString()
                                         << QStringList{u"Мастерская Ала-Тоо"_s} << u"words"_s;
        QTest::newRow("object tags") << u"стройматериалы"_s << QStringList{} << QStringList{} << QString()
                                     << QStringList{u"Склад Восток"_s} << u"words"_s;
        // The warehouse's cement must not appear, although the word matches it: only shop goods
        // are offered.
        QTest::newRow("warehouse goods are not for sale here")
            << u"цемент"_s << QStringList{} << QStringList{u"Цемент М400, 50 кг"_s} << QString() << QStringList{}
            << u"words"_s;
    }

    void findsByFormsCodesAndNames()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, products);
        QFETCH(QStringList, notProducts);
        QFETCH(QString, firstProduct);
        QFETCH(QStringList, objects);
        QFETCH(QString, status);

        const HttpResult answer = search(query);
        QCOMPARE(answer.status, 200);
        const QStringList foundProducts = namesOf(answer.json.value(u"products"_s).toArray());
        const QStringList foundObjects = namesOf(answer.json.value(u"objects"_s).toArray());
        // A missing name fails with the full list found, so a failure shows what ranked instead.
        for (const QString &name : products)
            QVERIFY2(foundProducts.contains(name), qPrintable(name + u" in "_s + foundProducts.join(u" | "_s)));
        for (const QString &name : notProducts)
            QVERIFY2(!foundProducts.contains(name), qPrintable(name));
        // Ranking is checked only on rows that name a first product.
        if (!firstProduct.isEmpty())
            QCOMPARE(foundProducts.value(0), firstProduct);
        for (const QString &name : objects)
            QVERIFY2(foundObjects.contains(name), qPrintable(name + u" in "_s + foundObjects.join(u" | "_s)));
        // The first object is checked only for exact matches, where one object must rank first.
        if (!objects.isEmpty() && status == u"exact"_s)
            QCOMPARE(foundObjects.value(0), objects.first());
        // Every non-empty query must report a status and an array of concepts, even when the array
        // is empty.
        const QJsonObject semantic = answer.json.value(u"semantic"_s).toObject();
        QCOMPARE(semantic.value(u"status"_s).toString(), status);
        QVERIFY(semantic.value(u"concepts"_s).isArray());
    }

    void nothingFoundIsEmpty()
    {
        // A query that matches nothing is still answered with 200 and two empty lists, not with an
        // error.
        const HttpResult answer = search(u"щщщщ ъъъ"_s);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json.value(u"products"_s).toArray().size(), 0);
        QCOMPARE(answer.json.value(u"objects"_s).toArray().size(), 0);
    }

    // Whatever is found, a buyer sees the public view only.
    void publicViewOnly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << QString();
        QTest::newRow("milk") << u"молоко"_s;
        QTest::newRow("goats' milk, sold out") << u"козье"_s;
        QTest::newRow("tea") << u"чай"_s;
        QTest::newRow("a word of tags") << u"продукты"_s;
        QTest::newRow("unpriced honey") << u"мёд"_s;
    }

    void publicViewOnly()
    {
        QFETCH(QString, query);
        const HttpResult answer = search(query);
        QCOMPARE(answer.status, 200);
        // The demo's two shops, as their owners see them.
        const QHash<QString, QHash<QString, QJsonObject>> owned = {{m_market, ownerCatalogue(m_market, m_owner)},
                                                                   {m_lavka, ownerCatalogue(m_lavka, m_seller)}};
        const QHash<QString, QString> shopNames = {{m_market, u"Ковра Маркет"_s}, {m_lavka, u"Лавка Береке"_s}};
        const QJsonArray products = answer.json.value(u"products"_s).toArray();
        // Every row, the empty query included, must find at least one product, or the checks below
        // would pass on nothing.
        QVERIFY(!products.isEmpty());
        for (const QJsonValue &value : products) {
            const QJsonObject product = value.toObject();
            const QString name = product.value(u"name"_s).toString();
            // A buyer must never see the purchase price or the exact stock, only whether the
            // product is in stock.
            QVERIFY2(!product.contains(u"purchase_cents"_s), qPrintable(name));
            QVERIFY2(!product.contains(u"stock_milli"_s), qPrintable(name));
            QVERIFY(product.value(u"in_stock"_s).isBool());
            QVERIFY(product.value(u"available"_s).isBool());
            QVERIFY(product.value(u"sale_cents"_s).isDouble());
            QVERIFY(product.value(u"codes"_s).isArray());
            // Only shops sell; what their owners see agrees.
            const QString shop = product.value(u"object_id"_s).toString();
            // Every product found must come from one of the two shops, never from the warehouse or
            // the workshop.
            QVERIFY2(shopNames.contains(shop), qPrintable(name));
            QCOMPARE(product.value(u"shop_name"_s).toString(), shopNames.value(shop));
            const QJsonObject own = owned.value(shop).value(product.value(u"id"_s).toString());
            // A product missing from its owner's catalogue gives an empty object here, whose
            // listed and active read as false, so an unknown id fails this check.
            QVERIFY2(own.value(u"listed"_s).toBool() && own.value(u"active"_s).toBool(), qPrintable(name));
            // in_stock must be exactly "stock_milli above zero" in the owner's view; a stock of 0
            // must read false.
            QCOMPARE(product.value(u"in_stock"_s).toBool(), own.value(u"stock_milli"_s).toInteger() > 0);
        }
        for (const QJsonValue &value : answer.json.value(u"objects"_s).toArray()) {
            const QJsonObject object = value.toObject();
            // Objects found must not carry the viewer's role, the owner's names or the member
            // list.
            for (const QString &key : {u"role"_s, u"owner_last_name"_s, u"owner_first_name"_s, u"owner_patronymic"_s,
                                       u"members"_s})
                QVERIFY2(!object.contains(key), qPrintable(key));
            QVERIFY(object.value(u"available"_s).isBool());
            QVERIFY(!object.value(u"kind"_s).toString().isEmpty());
        }
        // A sold-out product is still found and ranked first for its own word, with in_stock false
        // rather than being hidden.
        if (query == u"козье"_s) {
            const QJsonObject goat = products.first().toObject();
            QCOMPARE(goat.value(u"name"_s).toString(), u"Молоко козье, 0,5 л"_s);
            QCOMPARE(goat.value(u"in_stock"_s), QJsonValue(false));
        }
    }

    // The index follows the catalogue: new, renamed, unlisted, withdrawn and
    // recoded products, products of a warehouse, and a changed object.
    void indexFollowsTheCatalogue()
    {
        // Of four new products, only the listed, active shop product may be found: the unlisted
        // one, the withdrawn one and the warehouse one must stay out.
        const QJsonObject shown = newProduct(m_market, {{u"name"_s, u"Зефирка ванильная"_s}, {u"listed"_s, true}});
        newProduct(m_market, {{u"name"_s, u"Зефирка скрытая"_s}, {u"listed"_s, false}});
        newProduct(m_market, {{u"name"_s, u"Зефирка снятая"_s}, {u"listed"_s, true}, {u"active"_s, false}});
        newProduct(m_warehouse, {{u"name"_s, u"Зефирка складская"_s}, {u"listed"_s, true}});
        QVERIFY(!shown.isEmpty());
        // Searching with another form of the word than the product name checks that new rows are
        // indexed by word form, not only as typed.
        QCOMPARE(namesOf(search(u"зефирки"_s).json.value(u"products"_s).toArray()),
                 QStringList{u"Зефирка ванильная"_s});

        // After a rename, the old word must find nothing and the new name must be found at once.
        QCOMPARE(editProduct(shown.value(u"id"_s).toString(), {{u"name"_s, u"Пастила яблочная"_s}}).status, 200);
        QVERIFY(search(u"зефирка"_s).json.value(u"products"_s).toArray().isEmpty());
        QCOMPARE(namesOf(search(u"пастилу"_s).json.value(u"products"_s).toArray()),
                 QStringList{u"Пастила яблочная"_s});

        // A code added later makes the product an exact match for that code.
        QCOMPARE(editProduct(shown.value(u"id"_s).toString(), {{u"codes"_s, QJsonArray{u"ZF-2024-777"_s}}}).status, 200);
        const HttpResult byCode = search(u"ZF-2024-777"_s);
        QCOMPARE(namesOf(byCode.json.value(u"products"_s).toArray()), QStringList{u"Пастила яблочная"_s});
        QCOMPARE(byCode.json.value(u"semantic"_s).toObject().value(u"status"_s).toString(), u"exact"_s);

        // Unlisting removes the product from both word search and code search.
        QCOMPARE(editProduct(shown.value(u"id"_s).toString(), {{u"listed"_s, false}}).status, 200);
        QVERIFY(!namesOf(search(u"пастила"_s).json.value(u"products"_s).toArray()).contains(u"Пастила яблочная"_s));
        QVERIFY(search(u"ZF-2024-777"_s).json.value(u"products"_s).toArray().isEmpty());

        // An object's profile.
        QVERIFY(search(u"витражи"_s).json.value(u"objects"_s).toArray().isEmpty());
        // An object edit posts to the object's own path; its new description must become
        // searchable by word form.
        const HttpResult edited = m_http->post(u"business/objects/"_s + m_workshop,
                                               {{u"description"_s, u"Витражи и мебель из дерева на заказ."_s}},
                                               m_owner);
        QCOMPARE(edited.status, 200);
        QCOMPARE(namesOf(search(u"витраж"_s).json.value(u"objects"_s).toArray()),
                 QStringList{u"Мастерская Ала-Тоо"_s});
    }

    // Ranked, then cut: a word that many products share.
    void resultsAreCapped()
    {
        // 65 matching products, five more than the cap, so the cut is actually reached.
        for (int i = 1; i <= 65; ++i)
            QVERIFY(!newProduct(m_market, {{u"name"_s, u"Ирис сливочный №%1"_s.arg(i)}, {u"listed"_s, true}}).isEmpty());
        const HttpResult answer = search(u"ирис"_s);
        // Both a word query and the empty query return at most 60 products; the empty query is
        // also held to 20 objects or fewer.
        QCOMPARE(answer.json.value(u"products"_s).toArray().size(), 60);
        const HttpResult empty = search(QString());
        QCOMPARE(empty.json.value(u"products"_s).toArray().size(), 60);
        QVERIFY(empty.json.value(u"objects"_s).toArray().size() <= 20);
    }

    // An empty query shows the newest goods and objects, without an interpretation.
    void emptyQueryShowsTheNewest()
    {
        // Whitespace and punctuation alone count as an empty query: the newest product comes
        // first, objects are listed, and no "semantic" key is sent.
        const QJsonObject newest = newProduct(m_market, {{u"name"_s, u"Халва подсолнечная"_s}, {u"listed"_s, true}});
        for (const QString &query : {QString(), u"   "_s, u"«»!?"_s}) {
            const HttpResult answer = search(query);
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.json.value(u"products"_s).toArray().first().toObject().value(u"id"_s),
                     newest.value(u"id"_s));
            QVERIFY(!answer.json.value(u"objects"_s).toArray().isEmpty());
            QVERIFY(!answer.json.contains(u"semantic"_s));
        }
    }

    // Query syntax of the index typed by a user is only words.
    void querySyntaxIsOnlyWords_data()
    {
        // Each row lists products that must still be found when operators and special characters
        // are taken as plain words; an empty list only requires a 200 answer.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("products");
        // If NOT were read as an operator, it would exclude the sausages this row expects to find.
        QTest::newRow("NOT does not exclude") << u"молоко NOT сосиски"_s << QStringList{u"Молочные сосиски"_s};
        QTest::newRow("OR and a star") << u"молоко OR *"_s << QStringList{u"Молоко 3,2% 1 л"_s};
        QTest::newRow("unbalanced quote") << u"\"молоко"_s << QStringList{u"Молоко 3,2% 1 л"_s};
        QTest::newRow("quotes around an operator") << u"молоко\" OR \"сосиски"_s << QStringList{u"Молоко 3,2% 1 л"_s};
        QTest::newRow("NEAR group") << u"NEAR(молоко сосиски, 2)"_s << QStringList{u"Молочные сосиски"_s};
        QTest::newRow("column filter") << u"name: молоко"_s << QStringList{u"Молоко 3,2% 1 л"_s};
        QTest::newRow("caret and braces") << u"^молоко {name tags}: кефир"_s << QStringList{u"Кефир 2,5%, 1 л"_s};
        QTest::newRow("brackets only") << u"((( ))) * -"_s << QStringList{};
        // Text shaped like SQL must come back as an ordinary search; the check after the search
        // shows the products table is still there.
        QTest::newRow("SQL") << u"'; DROP TABLE products; --"_s << QStringList{};
    }

    void querySyntaxIsOnlyWords()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, products);
        const HttpResult answer = search(query);
        QCOMPARE(answer.status, 200);
        const QStringList found = namesOf(answer.json.value(u"products"_s).toArray());
        // After each odd query, a plain search must still find the milk, so the index and the
        // catalogue were not damaged.
        for (const QString &name : products)
            QVERIFY2(found.contains(name), qPrintable(name + u" in "_s + found.join(u" | "_s)));
        // The catalogue and the index are still whole.
        QVERIFY(namesOf(search(u"молоко"_s).json.value(u"products"_s).toArray()).contains(u"Молоко 3,2% 1 л"_s));
    }

    // A data file written before the index existed gets it, with every row
    // that was already there.
    void indexBuiltForAnOlderDataFile()
    {
        // Creates a demo data file with the current schema, stops the service, rolls the file back
        // by hand to schema version 5, and starts again, so the start-up upgrade must rebuild the
        // search index from rows already in the file.
        ServiceProcess older;
        QVERIFY2(older.start({u"--demo"_s}), qPrintable(older.failure()));
        QVERIFY(older.stop());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"older"_s);
            db.setDatabaseName(QDir(older.dataDir()).filePath(u"kovra.sqlite"_s));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QStringList triggers;
            // Only triggers whose names start with "search" are dropped.
            QVERIFY(query.exec(u"SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'search%'"_s));
            while (query.next())
                triggers.append(query.value(0).toString());
            // At least one such trigger must exist, or the rollback would not remove the index's
            // upkeep.
            QVERIFY(!triggers.isEmpty());
            for (const QString &trigger : triggers)
                QVERIFY(query.exec(u"DROP TRIGGER "_s + trigger));
            // Back to a file of version 5: the index and everything later steps made.
            for (const QString &column : {u"objects DROP COLUMN logo_id"_s, u"products DROP COLUMN photo_id"_s})
                QVERIFY(query.exec(u"ALTER TABLE "_s + column));
            for (const QString &table : {u"post_media"_s, u"post_reactions"_s, u"post_saves"_s, u"post_hides"_s,
                                         u"object_hides"_s, u"object_follows"_s, u"post_views"_s,
                                         u"post_comments"_s, u"feed_preferences"_s, u"posts"_s})
                QVERIFY(query.exec(u"DROP TABLE "_s + table));
            QVERIFY(query.exec(u"DROP TABLE media_assets"_s));
            for (const QString &table : {u"search_products"_s, u"search_objects"_s, u"search_names"_s, u"search_pending"_s,
                                         u"pricing_settings"_s, u"idempotent_answers"_s, u"import_sessions"_s})
                QVERIFY(query.exec(u"DROP TABLE "_s + table));
            // The file's user_version is set to 5, so the next start treats it as a version 5
            // file.
            QVERIFY(query.exec(u"PRAGMA user_version = 5"_s));
            // The query is replaced to release its statement before the connection closes; the
            // braces end the handle's scope so removeDatabase below finds no connection still in
            // use.
            query = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"older"_s);

        QVERIFY2(older.start({u"--demo"_s}), qPrintable(older.failure()));
        ServiceHttp http(older.port());
        const QString token = http.login(u"empty@kovra.local"_s, u"kovra-demo"_s);
        // These searches leave out use_ai, unlike search().
        const HttpResult milk = http.post(u"market/search"_s, {{u"query"_s, u"молоко"_s}}, token);
        QVERIFY(namesOf(milk.json.value(u"products"_s).toArray()).contains(u"Молоко 3,2% 1 л"_s));
        // An exact object name in small letters must rank the shop first, which proves the object
        // index was rebuilt as well.
        const HttpResult shop = http.post(u"market/search"_s, {{u"query"_s, u"ковра маркет"_s}}, token);
        QCOMPARE(namesOf(shop.json.value(u"objects"_s).toArray()).value(0), u"Ковра Маркет"_s);
        QVERIFY(older.stop());
    }

    void refusals_data()
    {
        QTest::addColumn<QJsonObject>("body");
        // Selects the bearer: "buyer" uses m_buyer, "temporary" signs in an account whose password
        // must be changed, and "none" sends no token.
        QTest::addColumn<QString>("token"); // "buyer", "none", "temporary"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // 200 code points pass and 201 are refused.
        QTest::newRow("200 code points") << QJsonObject{{u"query"_s, QString(200, u'я')}} << u"buyer"_s << 200
                                         << QString();
        QTest::newRow("201 code points") << QJsonObject{{u"query"_s, QString(201, u'я')}} << u"buyer"_s << 400
                                         << u"invalid_text"_s;
        // Each emoji is one code point but two UTF-16 units, so 200 of them, 400 QChars, are still
        // accepted: the limit counts code points.
        QTest::newRow("200 emoji") << QJsonObject{{u"query"_s, QString(u"🙂"_s).repeated(200)}} << u"buyer"_s << 200
                                   << QString();
        QTest::newRow("query not a text") << QJsonObject{{u"query"_s, 5}} << u"buyer"_s << 400 << u"invalid_request"_s;
        QTest::newRow("use_ai not a flag") << QJsonObject{{u"query"_s, u"чай"_s}, {u"use_ai"_s, u"no"_s}}
                                           << u"buyer"_s << 400 << u"invalid_request"_s;
        // A body with no query is answered like an empty query.
        QTest::newRow("no query: the newest") << QJsonObject{{u"use_ai"_s, false}} << u"buyer"_s << 200 << QString();
        QTest::newRow("not signed in") << QJsonObject{{u"query"_s, u"чай"_s}} << u"none"_s << 401
                                       << u"login_required"_s;
        QTest::newRow("temporary password") << QJsonObject{{u"query"_s, u"чай"_s}} << u"temporary"_s << 403
                                            << u"password_change_required"_s;
    }

    void refusals()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Left empty for "none", so the request goes out unsigned and must get 401.
        QString bearer;
        if (token == u"buyer"_s)
            bearer = m_buyer;
        else if (token == u"temporary"_s)
            bearer = m_http->login(u"temp@kovra.local"_s, u"kovra-temp"_s);
        const HttpResult answer = m_http->post(u"market/search"_s, body, bearer);
        QCOMPARE(answer.status, status);
        // For accepted rows, error() must be empty, matching the empty QString in the data.
        QCOMPARE(answer.error(), error);
    }
};

QTEST_GUILESS_MAIN(ServiceSearchTest)
#include "tst_service_search.moc"
