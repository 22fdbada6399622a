/*
 * Seeds the buying side of the demo into a database that the earlier demo steps have already
 * filled. It looks up the shop "Ковра Маркет", the workshop and the phone account, then adds a
 * second shop with a seller and a buyer account. That shop is stocked from kLavkaCatalogue through
 * one confirmed receipt. Carts are then built through CartsStore in the order a buyer would go:
 * fillDraft opens a draft and sets its lines, submit sends it and confirm ships it. Times are
 * milliseconds counted back from the seed's now, so each step lands after the one it depends on.
 */
#include "demo/carts_demo.h"

#include "auth/accounts.h"
#include "carts/carts_store.h"
#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "demo/demo_seed.h"
#include "objects/objects_store.h"
#include "service_context.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Timestamps here are milliseconds, so each step of the demo is placed by whole days and hours
// before seed.now.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 kHourMs = 60LL * 60 * 1000;

// One good of the second shop. saleCents is in cents (8900 is 89.00) and stockMilli in thousandths
// of the unit, so 60000 with "pcs" is 60 pieces and 8500 with "kg" is 8.5 kg.
struct ShopItem
{
    const char16_t *name;
    const char *unit;
    qint64 saleCents;
    qint64 stockMilli;
};

struct ShopCategory
{
    const char16_t *name;
    std::vector<ShopItem> items;
};

// Each category becomes a top-level category of the second shop, and each item a listed product in
// it, numbered from LB-001 in this order.
const std::vector<ShopCategory> kLavkaCatalogue = {
    {u"Молочные продукты",
     {{u"Молоко 2,5% 1 л", "pcs", 8900, 60000},
      {u"Кефир 1% 1 л", "pcs", 8500, 40000},
      {u"Сметана 15%, 300 г", "pcs", 9500, 25000},
      {u"Сыр «Российский»", "kg", 72000, 8500},
      {u"Масло сливочное 82%, 180 г", "pcs", 19500, 30000}}},
    {u"Бакалея",
     {{u"Рис девзира", "kg", 28000, 45000},
      {u"Мука первый сорт", "kg", 4800, 120000},
      {u"Яйца куриные, 10 шт.", "pcs", 15000, 50000},
      {u"Чай чёрный листовой, 250 г", "pcs", 16500, 20000},
      {u"Масло хлопковое", "l", 21000, 30000}}},
};

// Returns the query's single value as text; the callers treat an empty string as not found.
QString idOf(Database &db, const QString &sql, const QVariantList &values)
{
    return db.scalar(sql, values).toString();
}

// A product of the shop a buyer may order, with at least `stockMilli` on
// hand, preferring the named category; empty when there is none.
QString productForSale(Database &db, const QString &shopId, const QString &unit, qint64 stockMilli,
                       const QString &category)
{
    // c.name = ? is 1 for the preferred category and 0 for any other; it is NULL for goods without
    // a category, which COALESCE turns into 0. Preferred goods therefore sort first and p.seq
    // breaks ties. Asking for 1500 of "l" in "Молочные продукты" returns the first such litre
    // product with at least 1.5 l in stock, or one from another category if there is none there.
    return idOf(db,
                u"SELECT p.id FROM products p LEFT JOIN categories c ON c.id = p.category_id"
                " WHERE p.object_id = ? AND p.unit = ? AND p.listed = 1 AND p.active = 1 AND p.sale_cents > 0"
                " AND p.stock_milli >= ? ORDER BY COALESCE(c.name = ?, 0) DESC, p.seq LIMIT 1"_s,
                {shopId, unit, stockMilli, category});
}

// One line to put in a draft; quantityMilli is in thousandths of the product's unit, so 1500 is
// 1.5.
struct DemoLine
{
    QString productId;
    qint64 quantityMilli;
};

QString fillDraft(CartsStore &store, const QString &buyerId, const QString &shopId, const QString &forObject,
                  const QList<DemoLine> &lines, qint64 at)
{
    // An empty forObject passes std::nullopt to openDraft and any other value passes that object;
    // the draft's id is read from the record openDraft returns.
    const QString cartId =
        store.openDraft(buyerId, shopId, forObject.isEmpty() ? std::nullopt : std::optional(forObject), at)
            .value(u"id"_s)
            .toString();
    for (const DemoLine &line : lines) {
        // Lines whose product lookup found nothing are skipped, so a draft may end up with fewer
        // lines than asked for, or none.
        if (!line.productId.isEmpty())
            store.setLine(buyerId, cartId, line.productId, line.quantityMilli, at);
    }
    return cartId;
}

} // namespace

void seedCartsDemo(ServiceContext &context, const DemoSeed &seed)
{
    Database &db = context.db;
    const QString &passwordHash = seed.passwordHash;
    const qint64 now = seed.now;
    const QString market = idOf(db, u"SELECT id FROM objects WHERE name = ?"_s, {u"Ковра Маркет"_s});
    const QString workshop = idOf(db, u"SELECT id FROM objects WHERE name = ?"_s, {u"Мастерская Ала-Тоо"_s});
    const QString phone = idOf(db, u"SELECT id FROM accounts WHERE account = ?"_s, {u"+996555000111"_s});
    // Without these objects and the phone account nothing at all is seeded, since the check comes
    // before any insert.
    if (market.isEmpty() || workshop.isEmpty() || phone.isEmpty())
        return;
    // The second shop and its goods are dated twenty days back, before any cart made below.
    const qint64 start = now - 20 * kDayMs;

    const QString seller = insertAccount(db, u"seller@kovra.local"_s, Channel::Email, passwordHash, false);
    const QString buyer = insertAccount(db, u"buyer@kovra.local"_s, Channel::Email, passwordHash, false);

    ObjectFields fields;
    fields.name = *objectName(u"Лавка Береке"_s);
    fields.kind = u"shop"_s;
    fields.texts.insert(u"description"_s, u"Молочные продукты с фермы и бакалея. Привоз каждое утро."_s);
    fields.texts.insert(u"address"_s, u"г. Бишкек, мкр. Аламедин-1, 12"_s);
    fields.texts.insert(u"contact"_s, u"+996 555 000 444"_s);
    fields.texts.insert(u"services"_s, u"Самовывоз, доставка по микрорайону"_s);
    fields.texts.insert(u"tags"_s, u"молоко, молочные продукты, бакалея"_s);
    fields.texts.insert(u"owner_last_name"_s, u"Осмонова"_s);
    fields.texts.insert(u"owner_first_name"_s, u"Айжан"_s);
    fields.texts.insert(u"owner_patronymic"_s, u"Токтогуловна"_s);
    const QString lavka = insertObject(db, fields, seller, start);

    QHash<QString, QString> goods; // by name
    QList<OperationLine> arrival;
    int serial = 0;
    for (const ShopCategory &category : kLavkaCatalogue) {
        const QString categoryName = QString::fromUtf16(category.name);
        const QString categoryId = insertCategory(db, lavka, categoryName, QString(), start);
        for (const ShopItem &item : category.items) {
            ProductFields product;
            product.name = QString::fromUtf16(item.name);
            // serial runs across both categories, giving LB-001 to LB-010, zero-padded to three
            // digits.
            product.sku = u"LB-%1"_s.arg(++serial, 3, 10, QLatin1Char('0'));
            product.unit = QString::fromLatin1(item.unit);
            product.tags = categoryName.toLower();
            product.saleCents = item.saleCents;
            // Bought at three quarters of the sale price, rounded down in integer cents: 8900
            // gives 8900 × 75 / 100 = 6675.
            product.purchaseCents = item.saleCents * 75 / 100;
            product.categoryId = categoryId;
            product.listed = true;
            const QString id = insertProduct(db, lavka, product, start);
            goods.insert(product.name, id);
            arrival.append({id, item.stockMilli, product.purchaseCents});
        }
    }
    // All of the second shop's stock arrives in this one receipt at purchase price, dated a day
    // after the goods and confirmed at once, well before the first cart.
    const QString receipt = insertOperation(db, lavka, u"receipt"_s, u"Привоз с фермы и оптовой базы"_s, seller,
                                            arrival, start + kDayMs);
    confirmOperation(db, receipt, start + kDayMs);

    CartsStore store(db);
    // Shipped: the seller confirmed it, so it stands in the shop's history.
    const QString shipped = fillDraft(store, buyer, lavka, {},
                                      {{goods.value(u"Молоко 2,5% 1 л"_s), 2000}, {goods.value(u"Рис девзира"_s), 1500}},
                                      now - 6 * kDayMs);
    // Two pieces of milk and 1.5 kg of rice, submitted an hour after the draft and confirmed by
    // the seller a day later.
    store.submit(buyer, shipped, now - 6 * kDayMs + kHourMs);
    store.confirm(lavka, shipped, seller, now - 5 * kDayMs);

    // Submitted, waiting for the seller.
    const QString submitted = fillDraft(store, buyer, lavka, {},
                                        {{goods.value(u"Кефир 1% 1 л"_s), 1000}, {goods.value(u"Сыр «Российский»"_s), 350}},
                                        now - 2 * kDayMs);
    // One kefir and 0.35 kg of cheese, left submitted and unconfirmed.
    store.submit(buyer, submitted, now - 2 * kDayMs + kHourMs);

    // A draft whose milk got dearer after it was added: sending it is refused
    // until the buyer accepts the current prices.
    fillDraft(store, buyer, lavka, {},
              {{goods.value(u"Молоко 2,5% 1 л"_s), 3000}, {goods.value(u"Яйца куриные, 10 шт."_s), 1000}},
              now - kDayMs);
    // The draft above was filled a day before now at 8900; the price rises to 9200 twelve hours
    // before now, after the draft.
    const QString milk = goods.value(u"Молоко 2,5% 1 л"_s);
    std::optional<ProductFields> dearer = readProduct(db, lavka, milk);
    // If the product cannot be read back, its price stays as it was.
    if (dearer) {
        dearer->saleCents = 9200;
        updateProduct(db, milk, *dearer, false, now - 12 * kHourMs);
    }

    // An ordinary draft in the first shop.
    fillDraft(store, buyer, market, {},
              {{productForSale(db, market, u"pcs"_s, 4000, u"Хлеб и выпечка"_s), 4000},
               {productForSale(db, market, u"l"_s, 1500, u"Молочные продукты"_s), 1500}},
              now - 3 * kHourMs);

    // The workshop orders electrics from the first shop: an incoming order
    // its owner can confirm.
    const QString order = fillDraft(store, phone, market, workshop,
                                    {{productForSale(db, market, u"m"_s, 12500, u"Электрика"_s), 12500},
                                     {productForSale(db, market, u"pcs"_s, 6000, u"Электрика"_s), 6000}},
                                    now - 5 * kHourMs);
    // The first shop's goods belong to another part of the demo; should none
    // fit, the draft stays a draft rather than the demo failing to start.
    if (!store.cartRecord(order).value(u"lines"_s).toArray().isEmpty())
        store.submit(phone, order, now - 4 * kHourMs);
}

} // namespace kovra::service
