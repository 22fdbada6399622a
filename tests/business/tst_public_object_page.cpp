// An object's public page against the scripted fake service: a shop's whole
// catalogue read page by page, the basket count and the add-to-basket rule,
// other kinds with their texts and products, the follow toggle, the social
// state reaching the page's posts, the public product dialog, the automatic
// refresh after a lost session, and pictures of the page and the dialog.

#include "business/object_follow.h"
#include "business/public_object_page.h"
#include "commerce/store_basket.h"
#include "core/application_lifecycle.h"
#include "core/navigation.h"
#include "feed/public_product.h"

#include "cart_script.h"
#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"

#include <QBuffer>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

class FakeLifecycle : public ApplicationLifecycle
{
};

QJsonObject shopObject(bool available = true)
{
    return {{"id", "s1"},           {"name", "Лавка Ош"}, {"kind", "shop"},
            {"available", available}, {"description", "Свежие продукты каждый день"},
            {"address", "Бишкек, ул. Киевская, 12"}};
}

QJsonObject product(const QString &id, const QString &name, qint64 sale, bool inStock = true,
                    const QString &unit = "pcs")
{
    return {{"id", id},         {"name", name},         {"sale_cents", sale}, {"in_stock", inStock},
            {"unit", unit},     {"description", "Описание: " + name},     {"tags", ""}};
}

QJsonObject post(const QString &id, const QString &objectId, const QString &caption)
{
    return {{"id", id},
            {"object_id", objectId},
            {"object", QJsonObject{{"id", objectId}, {"name", "Лавка Ош"}, {"kind", "shop"}, {"available", true}}},
            {"media", QJsonArray()},
            {"caption", caption},
            {"tags", ""},
            {"service", ""},
            {"product", QJsonValue::Null},
            {"following", false},
            {"follower_count", 7},
            {"saved", false},
            {"reaction", QJsonValue::Null},
            {"like_count", 3},
            {"dislike_count", 0},
            {"repost_count", 0},
            {"comment_count", 0},
            {"last_comment", QJsonValue::Null}};
}

// A product photo as the service serves it: a jar on a light ground, in
// the product's own colour.
Answer photo(QColor colour)
{
    QImage image(QSize(480, 480), QImage::Format_RGB32);
    image.fill(QColor(0xEE, 0xEB, 0xE4));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRect(140, 150, 200, 250), 40, 40);
        painter.setBrush(QColor(0x3A, 0x2E, 0x22));
        painter.drawRoundedRect(QRect(160, 100, 160, 60), 12, 12);
        painter.setBrush(QColor(255, 255, 255, 200));
        painter.drawRect(QRect(165, 230, 150, 80));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    Answer answer = Answer::json(200, bytes);
    answer.contentType = "image/jpeg";
    return answer;
}

QJsonArray array(const QList<QJsonObject> &items)
{
    QJsonArray out;
    for (const QJsonObject &item : items)
        out.append(item);
    return out;
}

QJsonObject body(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QStringList ids(const RecordListModel *model)
{
    QStringList out;
    for (const QVariantMap &record : model->records())
        out << record.value("id").toString();
    return out;
}

// The public side of the service as the page reads it: page answers by
// object, catalogue pages by object and offset, the follow and the social
// writes, and the buyer's carts.
struct PublicScript
{
    QHash<QString, QJsonObject> pages;     // by object id
    QHash<QString, QJsonObject> catalogue; // by object id + "@" + offset
    QList<QJsonObject> followAnswers;      // taken in order; then enabled + count
    qint64 followers = 7;
    CartScript carts;
    QSet<QString> held;                    // targets whose answers wait
    QHash<QString, Answer> failing;        // whole answers by target
    QHash<QString, Answer> media;          // product photos by path

    static QString target(const RecordedRequest &request) { return CartScript::path(request); }

    static Answer json(const QJsonObject &object)
    {
        return Answer::json(200, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    Answer handle(const RecordedRequest &request)
    {
        const QString path = target(request);
        if (failing.contains(path))
            return failing.value(path);
        if (media.contains(path))
            return media.value(path);
        Answer answer = answerFor(request, path);
        answer.held = held.contains(path);
        return answer;
    }

    Answer answerFor(const RecordedRequest &request, const QString &path)
    {
        const QStringList parts = path.section('?', 0, 0).split('/');
        if (parts.size() == 3 && parts[0] == "feed" && parts[1] == "objects" && request.method == "GET")
            return pages.contains(parts[2]) ? json(pages.value(parts[2]))
                                            : Answer::json(404, R"({"error":"object_not_found"})");
        if (parts.size() == 4 && parts[3] == "catalog") {
            const QString offset = path.section("offset=", 1);
            return json(catalogue.value(parts[2] + "@" + offset));
        }
        if (parts.size() == 4 && parts[3] == "follow") {
            if (!followAnswers.isEmpty())
                return json(followAnswers.takeFirst());
            const bool enabled = body(request).value("enabled").toBool();
            followers += enabled ? 1 : -1;
            return json({{"enabled", enabled}, {"follower_count", followers}});
        }
        if (path == "feed/reaction")
            return json({{"reaction", body(request).value("value")}, {"like_count", 4}, {"dislike_count", 0}});
        if (parts.size() == 3 && parts[1] == "posts")
            return json({});
        if (const std::optional<QJsonObject> cart = carts.handle(request))
            return json(*cart);
        return Answer::json(404, R"({"error":"not_found"})");
    }

    // The offsets of the catalogue pages asked for, in order.
    static QStringList offsets(const FakeService &fake)
    {
        QStringList out;
        for (const RecordedRequest &request : fake.requests()) {
            if (target(request).contains("/catalog?"))
                out << target(request).section("offset=", 1);
        }
        return out;
    }
};

}

class TestPublicObjectPage : public QObject
{
    Q_OBJECT

    ClientFixture client;
    PublicScript script;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<FakeLifecycle> lifecycle;
    QPointer<PublicObjectPage> page;
    QList<QVariantMap> added; // what the workspace's add-to-cart action received

    PublicObjectPage::AddToCart addToCart()
    {
        // As the workspace's action does: one more line in the buyer's draft
        // cart of the product's shop.
        return [this](QVariantMap product) -> QCoro::Task<void> {
            added.append(product);
            QVariantMap line{{"product_id", product.value("id")}, {"quantity_milli", 1000}};
            co_await client.api->request("carts/c1/items", std::move(line));
        };
    }

    void open(const QString &id)
    {
        PublicObjectPage::Options options;
        options.navigation = navigation.get();
        options.lifecycle = lifecycle.get();
        options.refreshPeriod = 1h; // the tests call the refresh themselves
        page = PublicObjectPage::present(client.api.get(), {{"id", id}}, addToCart(), options);
        QTRY_VERIFY(!page->loading());
    }

    QObject *top() const
    {
        if (navigation->depth() == 0)
            return nullptr;
        return navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>();
    }

    // A shop of three catalogue pages and two posts; the buyer's draft cart
    // holds two lines.
    void shopOfThreePages(bool canManage = false)
    {
        script.pages.insert("s1", {{"object", shopObject()},
                                   {"following", false},
                                   {"follower_count", 7},
                                   {"products", QJsonArray()},
                                   {"posts", array({post("p1", "s1", "Новый урожай"), post("p2", "s1", "Скидки")})}});
        const QJsonArray firstCategories{QJsonObject{{"id", "c0"}, {"name", "Старое"}}};
        const QJsonArray lastCategories{QJsonObject{{"id", "c1"}, {"name", "Бакалея"}},
                                        QJsonObject{{"id", "c2"}, {"name", "Напитки"}}};
        script.catalogue.insert("s1@0", {{"products", array({product("a", "Рис", 9000), product("b", "Соль", 2500)})},
                                         {"next_offset", 20},
                                         {"categories", firstCategories},
                                         {"can_manage", canManage}});
        // A product that moved between two reads comes again on a later page.
        script.catalogue.insert("s1@20", {{"products", array({product("c", "Чай", 25000), product("b", "Соль", 2500)})},
                                          {"next_offset", 40},
                                          {"categories", firstCategories},
                                          {"can_manage", canManage}});
        script.catalogue.insert("s1@40", {{"products", array({product("d", "Мёд", 42000, false), product("e", "Вода", 0)})},
                                          {"next_offset", QJsonValue::Null},
                                          {"categories", lastCategories},
                                          {"can_manage", canManage}});
        script.carts.carts = {CartScript::cart("c1", "s1", "Лавка Ош", "draft",
                                               {CartScript::line("x", "Мука", 1000, "kg", 4550),
                                                CartScript::line("y", "Сахар", 2000, "kg", 9000)})};
        script.carts.products.insert("a", {"Рис", "pcs", 9000});
        script.carts.products.insert("c", {"Чай", "pcs", 25000});
    }

    void workshop(const QJsonObject &texts)
    {
        QJsonObject object{{"id", "w1"}, {"name", "Мастерская Алтын"}, {"kind", "workshop"}, {"available", true}};
        for (auto it = texts.begin(); it != texts.end(); ++it)
            object.insert(it.key(), it.value());
        script.pages.insert("w1", {{"object", object},
                                   {"following", false},
                                   {"follower_count", 7},
                                   {"products", array({product("r1", "Ремонт обуви", 150000, true, "pcs"),
                                                       product("r2", "Пошив штор", 98050, true, "m")})},
                                   {"posts", array({post("q1", "w1", "Готовый заказ")})}});
    }

private slots:
    void init()
    {
        client.setUpClient();
        script = PublicScript();
        added.clear();
        client.fake->setHandler([this](const RecordedRequest &request) { return script.handle(request); });
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<FakeLifecycle>();
    }

    void cleanup()
    {
        // The stack owns the page and whatever it opened.
        navigation.reset();
        QVERIFY(page.isNull());
        client.tearDownClient();
    }

    // The catalogue is read from offset 0, then each next offset, until the
    // service says there is no next one or hands out an offset already read;
    // the page shows every product at once, after the last page and the
    // basket count.
    void shopCatalogue_data()
    {
        QTest::addColumn<QJsonValue>("thirdNext"); // the last page's next_offset
        QTest::addColumn<QStringList>("offsets");
        QTest::newRow("three pages") << QJsonValue(QJsonValue::Null) << QStringList{"0", "20", "40"};
        QTest::newRow("an offset that does not advance") << QJsonValue(40) << QStringList{"0", "20", "40"};
        QTest::newRow("an offset read before") << QJsonValue(20) << QStringList{"0", "20", "40"};
    }

    void shopCatalogue()
    {
        QFETCH(QJsonValue, thirdNext);
        QFETCH(QStringList, offsets);

        shopOfThreePages();
        script.catalogue["s1@40"]["next_offset"] = thirdNext;
        script.held.insert("feed/objects/s1/catalog?offset=40");
        PublicObjectPage::Options options;
        options.navigation = navigation.get();
        options.lifecycle = lifecycle.get();
        options.refreshPeriod = 1h;
        page = PublicObjectPage::present(client.api.get(), {{"id", "s1"}}, addToCart(), options);
        QCOMPARE(page->title(), QString("Профиль объекта"));
        // Two pages in, nothing is shown yet.
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QVERIFY(page->loading());
        QVERIFY(!page->loaded());
        QCOMPARE(page->products()->count(), 0);
        QVERIFY(!page->storefront());
        script.held.clear();
        client.fake->releaseHeld();
        QTRY_VERIFY(!page->loading());

        QCOMPARE(PublicScript::offsets(*client.fake), offsets);
        QCOMPARE(PublicScript::target(client.fake->requests().last()), QString("carts"));
        QCOMPARE(page->error(), QString());
        QCOMPARE(page->title(), QString("Лавка Ош"));
        QVERIFY(page->isShop());
        QCOMPARE(ids(page->products()), (QStringList{"a", "b", "c", "d", "e"}));
        Storefront *storefront = page->storefront();
        QVERIFY(storefront);
        QVERIFY(!storefront->manageMode());
        QCOMPARE(storefront->countLine(), QString("5 из 5 товаров"));
        QCOMPARE(storefront->shopName(), QString("Лавка Ош"));
        // Categories and the right to manage come from the last page.
        QCOMPARE(storefront->topChips().size(), 2);
        QCOMPARE(page->basketCount(), 2);
        QCOMPARE(storefront->basketLabel(), QString("Корзина: 2"));
        QCOMPARE(ids(page->posts()), (QStringList{"p1", "p2"}));
        // A shop's products are the storefront's; no product list below it.
        QCOMPARE(page->productEntries()->count(), 0);
    }

    // Whether the viewer may add to the basket: the storefront's cards and
    // the product dialog agree, and the dialog's product carries the shop's
    // name, its availability and whether the viewer manages it.
    void addToBasketRule_data()
    {
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<bool>("available");
        QTest::newRow("buyer") << false << true;
        QTest::newRow("the shop's own staff") << true << true;
        QTest::newRow("shop not taking orders") << false << false;
    }

    void addToBasketRule()
    {
        QFETCH(bool, canManage);
        QFETCH(bool, available);

        shopOfThreePages(canManage);
        script.pages["s1"]["object"] = shopObject(available);
        open("s1");
        Storefront *storefront = page->storefront();
        QVERIFY(storefront);
        StorefrontModel *model = storefront->model();
        // "Рис": priced and in stock.
        const int row = int(model->filteredIds().indexOf("a"));
        QVERIFY(row >= 0);
        QCOMPARE(model->canAdd(row), !canManage && available);

        storefront->open(row);
        auto *dialog = qobject_cast<PublicProductDialog *>(top());
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QString("Рис"));
        QCOMPARE(dialog->product().value("shop_name").toString(), QString("Лавка Ош"));
        QCOMPARE(dialog->product().value("available").toBool(), available);
        QCOMPARE(dialog->product().value("own_object").toBool(), canManage);
        QCOMPARE(dialog->canAdd(), !canManage && available);
        QCOMPARE(dialog->details(), QString("Описание: Рис\n90.00 сом / шт.\nЕсть в наличии"));

        // The page itself is the stack's first entry.
        const bool canAdd = dialog->canAdd();
        dialog->addToCart();
        QCOMPARE(navigation->depth(), canAdd ? 1 : 2);
        if (!canAdd) {
            // The workspace's action is never reached.
            dialog->close();
            QCOMPARE(navigation->depth(), 1);
            QVERIFY(added.isEmpty());
            return;
        }
        QTRY_COMPARE(page->basketCount(), 3);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().value("id").toString(), QString("a"));
        QCOMPARE(added.first().value("object_id").toString(), QString("s1"));
    }

    // Adding from a product card: the workspace's action gets the product
    // with the shop's availability, and the basket is counted again after
    // it, on the page and on the storefront's button.
    void addToBasketCountsAgain()
    {
        shopOfThreePages();
        open("s1");
        Storefront *storefront = page->storefront();
        client.fake->clearRequests();
        const int row = int(storefront->model()->filteredIds().indexOf("c"));
        storefront->addToBasket(row);
        QTRY_COMPARE(storefront->basketLabel(), QString("Корзина: 3"));
        QCOMPARE(page->basketCount(), 3);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().value("name").toString(), QString("Чай"));
        QCOMPARE(added.first().value("available").toBool(), true);
        QStringList sent;
        for (const RecordedRequest &request : client.fake->requests())
            sent << request.method + " " + PublicScript::target(request);
        QCOMPARE(sent, (QStringList{"POST carts/c1/items", "GET carts"}));
        // Out of stock and unpriced products are not offered at all.
        const int honey = int(storefront->model()->filteredIds().indexOf("d"));
        const int water = int(storefront->model()->filteredIds().indexOf("e"));
        storefront->addToBasket(honey);
        storefront->addToBasket(water);
        QCOMPARE(added.size(), 1);
    }

    // The basket button opens the shop basket over the page; once it has
    // closed, the page reads itself again.
    void basketClosesIntoAReload()
    {
        shopOfThreePages();
        open("s1");
        page->storefront()->openBasket();
        auto *basket = qobject_cast<StoreBasket *>(top());
        QVERIFY(basket);
        QTRY_VERIFY(!basket->isBusy());
        QCOMPARE(basket->carts()->count(), 1);
        script.carts.carts = {};
        client.fake->clearRequests();
        basket->requestClose();
        QTRY_COMPARE(page->basketCount(), 0);
        QCOMPARE(navigation->depth(), 1);
        QCOMPARE(PublicScript::target(client.fake->requests().first()), QString("feed/objects/s1"));
    }

    // Other kinds: the object card with the follow state, the texts that say
    // something each on its own line, and the products with their prices.
    void otherKinds_data()
    {
        QTest::addColumn<QJsonObject>("texts");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("all four") << QJsonObject{{"description", "Ремонт и пошив"}, {"services", "Срочный ремонт"},
                                                 {"address", "Ош, ул. Ленина, 5"}, {"contact", "+996 555 000 111"}}
                                  << QStringList{"Ремонт и пошив", "Срочный ремонт", "Ош, ул. Ленина, 5", "+996 555 000 111"};
        QTest::newRow("no description") << QJsonObject{{"address", "Ош, ул. Ленина, 5"}}
                                        << QStringList{"Ош, ул. Ленина, 5"};
        QTest::newRow("empty and blank texts")
            << QJsonObject{{"description", ""}, {"services", "   "}, {"contact", QJsonValue::Null}, {"address", "Ош"}}
            << QStringList{"Ош"};
        QTest::newRow("none") << QJsonObject{} << QStringList{};
    }

    void otherKinds()
    {
        QFETCH(QJsonObject, texts);
        QFETCH(QStringList, lines);

        workshop(texts);
        open("w1");
        QVERIFY(!page->isShop());
        QVERIFY(!page->storefront());
        QCOMPARE(page->title(), QString("Мастерская Алтын"));
        QCOMPARE(page->texts(), lines);
        // Neither catalogue pages nor carts are read for other kinds.
        QCOMPARE(client.fake->requests().size(), 1);
        const QList<QVariantMap> entries = page->productEntries()->records();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).value("price").toString(), QString("1500.00 сом"));
        QCOMPARE(entries.at(1).value("price").toString(), QString("980.50 сом"));
        QCOMPARE(page->objectCard().value("following").toBool(), false);
        QCOMPARE(page->objectCard().value("follower_count").toInt(), 7);

        page->openProduct(1);
        auto *dialog = qobject_cast<PublicProductDialog *>(top());
        QVERIFY(dialog);
        QCOMPARE(dialog->details(), QString("Описание: Пошив штор\n980.50 сом / м\nЕсть в наличии"));
        QCOMPARE(dialog->product().value("shop_name").toString(), QString("Мастерская Алтын"));
        QVERIFY(dialog->canAdd());
        dialog->close();
        QTRY_COMPARE(navigation->depth(), 1);
    }

    // The dialog's lines and its "В корзину" from the product record alone.
    void productDialog_data()
    {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<QString>("details");
        QTest::addColumn<bool>("canAdd");
        const QVariantMap base{{"id", "p"}, {"name", "Мука"}, {"description", "Высший сорт"}, {"sale_cents", 4550},
                               {"unit", "kg"}, {"in_stock", true}, {"available", true}, {"own_object", false}};
        auto with = [base](const QString &key, const QVariant &value) {
            QVariantMap p = base;
            if (value.isValid())
                p.insert(key, value);
            else
                p.remove(key);
            return p;
        };
        QTest::newRow("orderable") << base << "Высший сорт\n45.50 сом / кг\nЕсть в наличии" << true;
        QTest::newRow("out of stock") << with("in_stock", false) << "Высший сорт\n45.50 сом / кг\nНет в наличии" << false;
        QTest::newRow("shop not taking orders") << with("available", false) << "Высший сорт\n45.50 сом / кг\nЕсть в наличии"
                                                << false;
        QTest::newRow("own shop") << with("own_object", true) << "Высший сорт\n45.50 сом / кг\nЕсть в наличии" << false;
        QTest::newRow("no own flag") << with("own_object", QVariant()) << "Высший сорт\n45.50 сом / кг\nЕсть в наличии"
                                     << true;
        QVariantMap plain = with("description", "   ");
        plain.insert("unit", "box");
        QTest::newRow("no description, unknown unit") << plain << "45.50 сом\nЕсть в наличии" << true;
        QTest::newRow("unpriced") << with("sale_cents", QVariant()) << "Высший сорт\nЦена не указана\nЕсть в наличии"
                                  << true;
    }

    void productDialog()
    {
        QFETCH(QVariantMap, product);
        QFETCH(QString, details);
        QFETCH(bool, canAdd);
        FeedContext context;
        context.navigation = navigation.get();
        QList<QVariantMap> sent;
        context.addToCart = [&sent](QVariantMap p) -> QCoro::Task<void> {
            sent.append(p);
            co_return;
        };
        showPublicProduct(context, client.api.get(), product);
        auto *dialog = qobject_cast<PublicProductDialog *>(top());
        QVERIFY(dialog);
        QCOMPARE(dialog->details(), details);
        QCOMPARE(dialog->canAdd(), canAdd);
        QVERIFY(!dialog->hasPhoto());
        dialog->addToCart();
        QCOMPARE(sent.size(), canAdd ? 1 : 0);
        if (canAdd)
            QCOMPARE(sent.first(), product);
        dialog->close();
        QTRY_COMPARE(navigation->depth(), 0);
    }

    // The follow toggle sends the opposite of what it shows and takes what
    // the service confirmed; an answer without a count keeps the count
    // shown. The page's object card and a second toggle of the same object
    // (as a post card's follow would) follow it through the social state.
    void followToggle_data()
    {
        QTest::addColumn<bool>("following");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("followingAfter");
        QTest::addColumn<QString>("countAfter");

        QTest::newRow("follow") << false << QJsonObject{{"enabled", true}, {"follower_count", 8}} << 200 << true << "8";
        QTest::newRow("unfollow") << true << QJsonObject{{"enabled", false}, {"follower_count", 6}} << 200 << false << "6";
        QTest::newRow("no count keeps the shown count") << false << QJsonObject{{"enabled", true}} << 200 << true << "7";
        QTest::newRow("null count keeps it too")
            << false << QJsonObject{{"enabled", true}, {"follower_count", QJsonValue::Null}} << 200 << true << "7";
        QTest::newRow("no state takes the wanted one") << false << QJsonObject{} << 200 << true << "7";
        QTest::newRow("the service's state wins") << false << QJsonObject{{"enabled", false}} << 200 << false << "7";
        QTest::newRow("failure keeps everything") << false << QJsonObject{{"error", "object_not_found"}} << 404 << false
                                                  << "7";
    }

    void followToggle()
    {
        QFETCH(bool, following);
        QFETCH(QJsonObject, answer);
        QFETCH(int, status);
        QFETCH(bool, followingAfter);
        QFETCH(QString, countAfter);

        workshop({});
        script.pages["w1"]["following"] = following;
        open("w1");
        const QVariantMap card = page->objectCard();
        ObjectFollow toggle(client.api.get(), card);
        ObjectFollow other(client.api.get(), card);
        QCOMPARE(toggle.label(), following ? QString("Вы подписаны") : QString("Подписаться"));
        QCOMPARE(toggle.toolTip(), toggle.label() + ": 7");

        client.fake->clearRequests();
        client.fake->enqueue(Answer::json(status, QJsonDocument(answer).toJson(QJsonDocument::Compact)));
        auto run = toggle.runToggle();
        QVERIFY(toggle.busy());
        toggle.toggle(); // a second tap while the first runs is dropped
        QVERIFY(!waitVoid(std::move(run)));
        QVERIFY(!toggle.busy());
        QCOMPARE(client.fake->requests().size(), 1);
        QCOMPARE(PublicScript::target(client.fake->requests().first()), QString("feed/objects/w1/follow"));
        QCOMPARE(body(client.fake->requests().first()), (QJsonObject{{"enabled", !following}}));

        QCOMPARE(toggle.following(), followingAfter);
        QCOMPARE(toggle.countText(), countAfter);
        QCOMPARE(toggle.label(), followingAfter ? QString("Вы подписаны") : QString("Подписаться"));
        QCOMPARE(toggle.message().isEmpty(), status == 200);
        for (const QVariantMap &shown : {other.object(), page->objectCard()}) {
            QCOMPARE(shown.value("following").toBool(), followingAfter);
            QCOMPARE(shown.value("follower_count").toString(), countAfter);
        }
    }

    // A reaction recorded through the same client (a like in a feed card)
    // shows on the page's copy of the post; a post deleted elsewhere leaves
    // the page; a hidden post makes the page read itself again.
    void socialStateReachesThePosts()
    {
        shopOfThreePages();
        open("s1");
        QSignalSpy updated(page->posts(), &PostList::postUpdated);
        PostList feed(client.api.get(), FeedContext{});
        feed.replace({page->posts()->post("p1").value()});

        QVERIFY(!wait(client.api->request("feed/reaction", QVariantMap{{"post_id", "p1"}, {"value", "like"}})).error);
        QCOMPARE(page->posts()->post("p1")->value("reaction").toString(), QString("like"));
        QCOMPARE(page->posts()->post("p1")->value("like_count").toInt(), 4);
        QVERIFY(page->posts()->post("p2")->value("reaction").isNull());
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated.first().first().toString(), QString("p1"));

        QVERIFY(!wait(client.api->request("feed/posts/p2", QVariantMap{{"action", "delete"}})).error);
        QCOMPARE(ids(page->posts()), QStringList{"p1"});

        // A follow of another object changes nothing here.
        QVERIFY(!wait(client.api->request("feed/objects/w9/follow", QVariantMap{{"enabled", true}})).error);
        QCOMPARE(page->objectCard().value("following").toBool(), false);

        client.fake->clearRequests();
        QVERIFY(!waitVoid(page->posts()->notifyChanged("p1")));
        QCOMPARE(PublicScript::target(client.fake->requests().first()), QString("feed/objects/s1"));
        // The service's posts are the page's posts again.
        QCOMPARE(ids(page->posts()), (QStringList{"p1", "p2"}));
    }

    // Failures before the first data show with "Повторить"; later ones keep
    // the data. A lost session stops the automatic refresh for good.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("session lost") << 401 << QByteArray(R"({"error":"login_required"})")
                                      << "Сессия истекла или отозвана. Войдите снова." << false;
        QTest::newRow("not a JSON answer") << 200 << QByteArray("<html>") << "Сервер вернул некорректный ответ." << true;
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QFETCH(bool, refreshes);

        workshop({});
        Answer failure = Answer::json(status, answer);
        script.failing.insert("feed/objects/w1", failure);
        open("w1");
        QVERIFY(!page->loaded());
        QCOMPARE(page->error(), error);
        QCOMPARE(page->expired(), !refreshes);
        QCOMPARE(page->autoRefreshEnabled(), refreshes);

        client.fake->clearRequests();
        script.failing.clear();
        QVERIFY(!waitVoid(page->autoRefresh()->refreshAutomatically()));
        QCOMPARE(client.fake->requests().size(), refreshes ? 1 : 0);
        if (!refreshes) {
            // Not even the return to the foreground starts one.
            Q_EMIT lifecycle->activeChanged(false);
            Q_EMIT lifecycle->activeChanged(true);
            QTest::qWait(20);
            QCOMPARE(client.fake->requests().size(), 0);
            return;
        }
        QVERIFY(page->loaded());
        QCOMPARE(page->error(), QString());
        // Once data is shown, a failed refresh leaves it on screen.
        script.failing.insert("feed/objects/w1", failure);
        QVERIFY(!waitVoid(page->autoRefresh()->refreshAutomatically()));
        QVERIFY(page->loaded());
        QCOMPARE(page->productEntries()->count(), 2);
    }

    // The automatic refresh reads the whole page again, every catalogue
    // page of a shop too, only while the page is the topmost.
    void refreshReadsEverythingAgain()
    {
        shopOfThreePages();
        open("s1");
        client.fake->clearRequests();
        script.catalogue["s1@40"]["products"] = array({product("d", "Мёд", 42000, true)});
        QVERIFY(!waitVoid(page->autoRefresh()->refreshAutomatically()));
        QCOMPARE(PublicScript::offsets(*client.fake), (QStringList{"0", "20", "40"}));
        QCOMPARE(ids(page->products()), (QStringList{"a", "b", "c", "d"}));
        QVERIFY(page->storefront()->model()->canAdd(int(page->storefront()->model()->filteredIds().indexOf("d"))));

        page->storefront()->open(0);
        QVERIFY(qobject_cast<PublicProductDialog *>(top()));
        QVERIFY(!page->posts()->active());
        client.fake->clearRequests();
        QVERIFY(!waitVoid(page->autoRefresh()->refreshAutomatically()));
        QCOMPARE(client.fake->requests().size(), 0);
        navigation->close(top());
        QVERIFY(page->posts()->active());
    }

    // Pictures: a shop with its catalogue (its posts below), another kind
    // of object with its card, texts and products, and the product dialog.
    void screens()
    {
        shopOfThreePages();
        const QList<QPair<QString, QColor>> photos{{"a", QColor(0xD8, 0xC9, 0x9B)}, {"c", QColor(0x5E, 0x8C, 0x4A)},
                                                   {"d", QColor(0xD9, 0x9A, 0x2B)}};
        for (const auto &[id, colour] : photos) {
            const QString path = "media/products/" + id + "/photo.jpg";
            script.media.insert(path, photo(colour));
            for (const QString &key : script.catalogue.keys()) {
                QJsonArray list = script.catalogue[key]["products"].toArray();
                for (qsizetype i = 0; i < list.size(); ++i) {
                    QJsonObject item = list[i].toObject();
                    if (item["id"] == id)
                        item["photo_url"] = path;
                    list[i] = item;
                }
                script.catalogue[key]["products"] = list;
            }
        }
        open("s1");
        {
            ViewHarness harness;
            QVERIFY2(harness.load(Navigation::viewSource(&PublicObjectPage::staticMetaObject),
                                  {{QStringLiteral("viewState"), QVariant::fromValue(page.data())}}),
                     qPrintable(harness.errors()));
            for (const QString &shown : QStringList{"Лавка Ош", "Магазин · принимает заказы", "5 из 5 товаров", "Рис",
                                         "Бакалея"})
                QVERIFY2(harness.showsText(shown), qPrintable(shown));
            QVERIFY(!harness.showsText("Выбрать товары"));
            QVERIFY(!harness.showsText("+ Категория"));
            QTest::qWait(300); // the photos
            QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("public-page-shop")));
        }

        // The product dialog over the page.
        page->storefront()->open(int(page->storefront()->model()->filteredIds().indexOf("c")));
        {
            QTemporaryDir folder;
            QFile scene(folder.filePath("DialogOverPage.qml"));
            QVERIFY(scene.open(QIODevice::WriteOnly));
            // Both views made once their states are set.
            scene.write("import QtQuick\nimport Kovra.Business\nimport Kovra.Feed\n"
                        "Item {\n id: scene\n property PublicObjectPage page\n property PublicProductDialog dialog\n"
                        " Loader { anchors.fill: parent; active: scene.page !== null\n"
                        "  sourceComponent: PublicObjectPageView { viewState: scene.page } }\n"
                        " Loader { anchors.fill: parent; active: scene.dialog !== null\n"
                        "  sourceComponent: PublicProductDialogView { viewState: scene.dialog } }\n}\n");
            scene.close();
            ViewHarness harness;
            QVERIFY2(harness.load(QUrl::fromLocalFile(scene.fileName()),
                                  {{QStringLiteral("page"), QVariant::fromValue(page.data())},
                                   {QStringLiteral("dialog"), QVariant::fromValue(top())}}),
                     qPrintable(harness.errors()));
            QTRY_VERIFY(harness.showsText("В корзину"));
            QVERIFY(harness.showsText("Закрыть"));
            QVERIFY(harness.showsText("Описание: Чай\n250.00 сом / шт.\nЕсть в наличии"));
            QTest::qWait(300);
            QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("public-product-dialog")));
        }
        navigation->close(top());
        navigation->close(page);
        QTRY_VERIFY(page.isNull());

        workshop({{"description", "Ремонт обуви, пошив и ремонт одежды, шторы на заказ"},
                  {"services", "Срочный ремонт за один день"},
                  {"address", "Ош, ул. Ленина, 5"},
                  {"contact", "+996 555 000 111"}});
        open("w1");
        {
            ViewHarness harness;
            QVERIFY2(harness.load(Navigation::viewSource(&PublicObjectPage::staticMetaObject),
                                  {{QStringLiteral("viewState"), QVariant::fromValue(page.data())}}),
                     qPrintable(harness.errors()));
            for (const QString &shown : QStringList{"Мастерская Алтын", "Ремонт обуви", "1500.00 сом", "Пошив штор",
                                         "980.50 сом", "Подписаться", "Ош, ул. Ленина, 5"})
                QVERIFY2(harness.showsText(shown), qPrintable(shown));
            QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("public-page-workshop")));
        }
        navigation->close(page);
        QTRY_VERIFY(page.isNull());

        // Before the data: the failure and "Повторить".
        script.failing.insert("feed/objects/w1", Answer::json(503, R"({"error":"busy"})"));
        open("w1");
        {
            ViewHarness harness;
            QVERIFY(harness.load(Navigation::viewSource(&PublicObjectPage::staticMetaObject),
                                 {{QStringLiteral("viewState"), QVariant::fromValue(page.data())}}));
            QVERIFY(harness.showsText("Профиль объекта"));
            QVERIFY(harness.showsText("Повторить"));
            QVERIFY(harness.showsText(page->error()));
        }
    }
};

QTEST_MAIN(TestPublicObjectPage)
#include "tst_public_object_page.moc"
