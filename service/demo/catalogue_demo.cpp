/*
 * Seeds the demo's catalogues into the shop and warehouse objects that DemoSeed names. Each group
 * and category becomes a category, and each item a product with an SKU, an EAN-13 code and a sale
 * and purchase price. addProducts hands back receipt lines, which a confirmed receipt then books
 * as stock. One DemoSequence and one serial counter run through the shop's goods and then the
 * warehouse's, so stock, listing, activity and sold-out status depend on the order of
 * kMarketCatalogue and kWarehouseCatalogue; inserting or reordering an item shifts every good
 * after it. seedCatalogueCorners runs last and finds by name the categories, accounts and sugar
 * made before it.
 */
#include "demo/catalogue_demo.h"

#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "demo/demo_seed.h"
#include "service_context.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Days in milliseconds, the unit of every time stamp passed to the inserts.
constexpr qint64 kDayMs = DemoSeed::kDayMs;

// priceSom is a whole price in som; addProducts turns it into cents, so 95 becomes 9500.
struct DemoItem
{
    const char16_t *name;
    const char *unit;
    int priceSom;
};

// skuPrefix plus the item's position in the category makes its SKU, so the third item of Бакалея
// is BAK-003.
struct DemoCategory
{
    const char16_t *name;
    const char *skuPrefix;
    std::vector<DemoItem> items;
};

// A group becomes a top-level category, with each of its categories placed under it.
struct DemoGroup
{
    const char16_t *name;
    std::vector<DemoCategory> categories;
};

// The shop's catalogue: top-level groups, their categories, and the goods in
// each, with the unit they are sold in and a price in som.
const std::vector<DemoGroup> kMarketCatalogue = {
    {u"Продукты",
     {
         {u"Бакалея", "BAK",
          {{u"Сахар-песок", "kg", 95}, {u"Рис девзира", "kg", 260}, {u"Рис лазер", "kg", 150},
           {u"Мука высший сорт", "kg", 55}, {u"Гречка ядрица", "kg", 120}, {u"Чечевица красная", "kg", 140},
           {u"Нут", "kg", 130}, {u"Пшено", "kg", 70}, {u"Соль поваренная", "kg", 25},
           {u"Масло подсолнечное на розлив", "l", 180}}},
         {u"Овощи и фрукты", "OVF",
          {{u"Картофель", "kg", 35}, {u"Лук репчатый", "kg", 30}, {u"Морковь", "kg", 40},
           {u"Яблоки", "kg", 90}, {u"Помидоры", "kg", 110}, {u"Огурцы", "kg", 85}, {u"Урюк", "kg", 450},
           {u"Изюм", "kg", 380}, {u"Грецкий орех", "kg", 600}}},
         {u"Молочные продукты", "MOL",
          {{u"Молоко 3,2% разливное", "l", 75}, {u"Айран", "l", 70}, {u"Кумыс", "l", 200},
           {u"Сметана 20%, 400 г", "pcs", 110}, {u"Творог 9%, 500 г", "pcs", 180},
           {u"Масло сливочное, 200 г", "pcs", 210}, {u"Курут", "kg", 900}, {u"Брынза", "kg", 650}}},
         {u"Хлеб и выпечка", "HLB",
          {{u"Хлеб белый", "pcs", 30}, {u"Хлеб ржаной", "pcs", 35}, {u"Лепёшка тандырная", "pcs", 25},
           {u"Лепёшка с кунжутом", "pcs", 30}, {u"Боорсок, 500 г", "pcs", 120}, {u"Самса с мясом", "pcs", 60},
           {u"Самса с тыквой", "pcs", 45}, {u"Печенье овсяное", "kg", 240}}},
         {u"Напитки", "NAP",
          {{u"Квас разливной", "l", 50}, {u"Чалап", "l", 60}, {u"Вода минеральная, 1,5 л", "pcs", 55},
           {u"Сок яблочный, 1 л", "pcs", 120}, {u"Чай чёрный, 100 г", "pcs", 95},
           {u"Компот из сухофруктов", "l", 80}, {u"Вода газированная, 1 л", "pcs", 45}}},
     }},
    {u"Хозяйственные товары",
     {
         {u"Бытовая химия", "HIM",
          {{u"Мыло хозяйственное", "pcs", 45}, {u"Стиральный порошок, 3 кг", "pcs", 650},
           {u"Средство для посуды на розлив", "l", 150}, {u"Отбеливатель", "l", 90},
           {u"Зубная паста", "pcs", 140}, {u"Губки для посуды, 5 шт.", "pcs", 60},
           {u"Освежитель воздуха", "pcs", 170}, {u"Чистящий порошок", "pcs", 75}}},
         {u"Электрика", "ELK",
          {{u"Кабель ВВГ 3×2,5", "m", 95}, {u"Провод ПВС 2×1,5", "m", 55}, {u"Кабель-канал 16×16", "m", 40},
           {u"Лампа светодиодная 10 Вт", "pcs", 120}, {u"Батарейка АА", "pcs", 35},
           {u"Удлинитель 3 м", "pcs", 450}, {u"Изолента", "pcs", 45}}},
         {u"Ткани и шнуры", "TKN",
          {{u"Бязь", "m", 180}, {u"Ситец", "m", 160}, {u"Верёвка джутовая 8 мм", "m", 30},
           {u"Шланг поливочный 3/4", "m", 70}, {u"Плёнка парниковая", "m", 85}, {u"Сетка москитная", "m", 65},
           {u"Цепь 5 мм", "m", 140}}},
     }},
};

// Goes to the warehouse, in one category without a parent, after all the shop's goods, so its
// serials continue from theirs.
const DemoCategory kWarehouseCatalogue = {
    u"Стройматериалы", "STR",
    {{u"Цемент М400, 50 кг", "pcs", 520}, {u"Арматура 12 мм", "m", 95}, {u"Гвозди 100 мм", "kg", 160},
     {u"Краска водоэмульсионная", "l", 230}, {u"Доска обрезная 25×150", "m", 110}}};

// The same numbers on every run, so that every demo database looks alike.
class DemoSequence
{
public:
    // One linear congruential step on the 32-bit state, wrapping on overflow; the low 8 bits are
    // dropped before the modulo, and bound must be above zero. Each call advances the state, so
    // the value a product gets depends on how many calls came before it.
    quint32 next(quint32 bound)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % bound;
    }

private:
    // A fixed starting state, which makes the sequence identical on every run.
    quint32 m_state = 2024u;
};

// An EAN-13 code with the GS1 prefix of Kyrgyzstan (470) and a valid check digit.
QString ean13(quint32 serial)
{
    // Twelve digits: 470, then the serial zero-padded to nine, so serial 1 gives 470000000001.
    const QString digits = u"470"_s + QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0'));
    int sum = 0;
    // Digits at even positions weigh 1 and those at odd positions weigh 3. For serial 1 the sum is
    // 4 + 7×3 + 1×3 = 28, so the check digit is (10 − 8) % 10 = 2, giving 4700000000012. A sum
    // ending in 0 gives a check digit of 0, not 10.
    for (int i = 0; i < 12; ++i)
        sum += digits.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    return digits + QString::number((10 - sum % 10) % 10);
}

// Stock in thousandths of the unit, drawn from the sequence: 1 to 150 whole pieces, 500 to 80499 g
// by weight, 5 to 204.5 m in half-metres, and for any other unit (litres here) 1.25 to 31 in
// quarters.
qint64 demoStock(const QString &unit, DemoSequence &sequence)
{
    if (unit == "pcs"_L1)
        return qint64(sequence.next(150) + 1) * 1000;
    if (unit == "kg"_L1)
        return qint64(sequence.next(80000) + 500);
    if (unit == "m"_L1)
        return qint64(sequence.next(400) + 10) * 500;
    return qint64(sequence.next(120) + 5) * 250;
}

// A description per unit; pieces and any other unit get an empty one.
QString unitNote(const QString &unit)
{
    if (unit == "kg"_L1)
        return u"Развес, фасуем при покупателе."_s;
    if (unit == "m"_L1)
        return u"Отпускается отрезом от 0,5 м."_s;
    if (unit == "l"_L1)
        return u"На розлив в тару покупателя."_s;
    return {};
}

// Adds a category's goods to an object, with codes, prices and stock, and
// returns the receipt lines that bring in that stock.
QList<OperationLine> addProducts(Database &db, const QString &objectId, const DemoCategory &category,
                                 const QString &categoryId, const QString &tags, DemoSequence &sequence,
                                 quint32 &serial, qint64 at)
{
    // index restarts for each category and numbers the SKU. serial belongs to the caller and keeps
    // counting across calls; it feeds the code and the listing, activity and sold-out choices.
    QList<OperationLine> lines;
    int index = 0;
    for (const DemoItem &item : category.items) {
        ++index;
        ++serial;
        ProductFields product;
        product.name = QString::fromUtf16(item.name);
        product.sku = QStringLiteral("%1-%2").arg(QLatin1String(category.skuPrefix)).arg(index, 3, 10, QLatin1Char('0'));
        product.unit = QString::fromLatin1(item.unit);
        product.description = unitNote(product.unit);
        product.tags = tags;
        product.saleCents = qint64(item.priceSom) * 100;
        // The purchase price is 72% of the sale price, cut to whole tens of cents: 95 som is 9500
        // cents, and 9500 × 72 / 100 = 6840.
        product.purchaseCents = product.saleCents * 72 / 100 / 10 * 10;
        product.categoryId = categoryId;
        // Every fourth serial is left unlisted and every twenty-ninth inactive; with the 69 goods
        // above that makes serials 29 and 58 inactive.
        product.listed = serial % 4 != 0;
        product.active = serial % 29 != 0;
        product.codes = {ean13(serial)};
        // The product is inserted whether or not it gets stock, so a sold-out one still appears
        // with no receipt line. It also draws no number from the sequence, which shifts the stock
        // of the goods after it.
        const QString productId = insertProduct(db, objectId, product, at);
        // One in eleven is sold out.
        if (serial % 11 != 0)
            lines.append({productId, demoStock(product.unit, sequence), product.purchaseCents});
    }
    // The receipt lines carry the purchase price, so stock arrives at cost.
    return lines;
}

// Returns the query's single value as text; an empty string is taken below as not found.
QString idOf(Database &db, const QString &sql, const QVariantList &values)
{
    return db.scalar(sql, values).toString();
}

// The corners of the demo catalogue that the plain demo goods leave out: a
// product without a price, one with several codes and a QR text, one without
// an article number, a third category level, a confirmed shipment with a
// fractional kilogram line, and a draft shipment larger than the stock.
void seedCatalogueCorners(Database &db, qint64 now)
{
    // Everything here is found by name or account, so this must run after the shop's catalogue and
    // the demo accounts exist.
    const QString market = idOf(db, u"SELECT id FROM objects WHERE name = ?"_s, {u"Ковра Маркет"_s});
    const QString stock = idOf(db, u"SELECT id FROM accounts WHERE account = ?"_s, {u"stock@kovra.local"_s});
    const QString cashier = idOf(db, u"SELECT id FROM accounts WHERE account = ?"_s, {u"cashier@kovra.local"_s});
    const QString drinks = idOf(db, u"SELECT id FROM categories WHERE object_id = ? AND name = ?"_s,
                                {market, u"Напитки"_s});
    const QString grocery = idOf(db, u"SELECT id FROM categories WHERE object_id = ? AND name = ?"_s,
                                 {market, u"Бакалея"_s});
    // Without the shop or either of its two categories nothing is added; sugar is checked later,
    // and only for its sale line.
    if (market.isEmpty() || drinks.isEmpty() || grocery.isEmpty())
        return;
    const qint64 day = 24LL * 60 * 60 * 1000;

    // A third level under Продукты › Напитки.
    const QString tea = insertCategory(db, market, u"Чай и кофе"_s, drinks, now - 20 * day);

    ProductFields greenTea;
    greenTea.name = u"Чай зелёный «Иссык-Куль», 100 г"_s;
    greenTea.sku = u"NAP-101"_s;
    greenTea.description = u"Листовой, в жестяной банке."_s;
    greenTea.tags = u"продукты, напитки, чай"_s;
    greenTea.saleCents = 18500;
    greenTea.purchaseCents = 12900;
    greenTea.categoryId = tea;
    greenTea.listed = true;
    // Two bar codes of two packings and the QR text printed on the box.
    greenTea.codes = {u"4700000900015"_s, u"4700000900022"_s, u"KOVRA:TEA-ISSYK-KUL-100"_s};
    const QString greenTeaId = insertProduct(db, market, greenTea, now - 20 * day);

    ProductFields honey;
    honey.name = u"Мёд горный, на развес"_s;
    honey.sku = u"BAK-101"_s;
    honey.description = u"Цена зависит от урожая, уточняйте у продавца."_s;
    honey.tags = u"продукты, бакалея, мёд"_s;
    honey.unit = u"kg"_s;
    honey.purchaseCents = 42000; // bought, but not priced for sale yet
    honey.saleCents = 0;
    honey.categoryId = grocery;
    honey.listed = true;
    const QString honeyId = insertProduct(db, market, honey, now - 20 * day);

    ProductFields bowl;
    bowl.name = u"Пиала ручной работы"_s;
    bowl.description = u"Керамика мастеров из Узгена, рисунок у каждой свой."_s;
    bowl.tags = u"посуда, сувенир"_s;
    bowl.saleCents = 45000;
    bowl.purchaseCents = 30000;
    bowl.listed = true; // no article number, no category
    const QString bowlId = insertProduct(db, market, bowl, now - 20 * day);

    const QString sugar = idOf(db, u"SELECT id FROM products WHERE object_id = ? AND name = ?"_s,
                               {market, u"Сахар-песок"_s});
    // 24000, 12500 and 6000 thousandths bring in 24 tins of tea, 12.5 kg of honey and 6 bowls,
    // each at its purchase price, confirmed the day it is made, ten days before now.
    const QString receipt = insertOperation(db, market, u"receipt"_s, u"Поставка чая, мёда и посуды"_s, stock,
                                            {{greenTeaId, 24000, 12900}, {honeyId, 12500, 42000}, {bowlId, 6000, 30000}},
                                            now - 10 * day);
    confirmOperation(db, receipt, now - 10 * day);
    // A sale by weight: 1.237 kg at 95.00 is 117.515 som, booked as 117.52.
    QList<OperationLine> sale{{greenTeaId, 2000, 18500}};
    if (!sugar.isEmpty())
        sale.append({sugar, 1237, 9500});
    // Dated and confirmed eight days after the receipt that brought the tea in.
    const QString shipment = insertOperation(db, market, u"shipment"_s, u"Продажа на кассе"_s, cashier, sale,
                                             now - 2 * day);
    confirmOperation(db, shipment, now - 2 * day);
    // Asks for more bowls than there are: confirming it is refused.
    insertOperation(db, market, u"shipment"_s, u"Оптовый заказ пиал"_s, cashier, {{bowlId, 50000, 45000}},
                    now - 3 * 60 * 60 * 1000);
}

} // namespace

// Needs seed.market, seed.warehouse and the "stock" and "cashier" entries of seed.accounts from
// the earlier demo steps.
void seedCatalogueDemo(ServiceContext &context, const DemoSeed &seed)
{
    Database &db = context.db;
    const qint64 now = seed.now;
    // Categories and goods are dated at start; their receipts come three and four days later.
    const qint64 start = seed.start();
    // One sequence and one serial serve both objects, so the warehouse's numbers follow on from
    // the shop's.
    DemoSequence sequence;
    quint32 serial = 0;
    QList<OperationLine> marketStock;
    for (const DemoGroup &group : kMarketCatalogue) {
        const QString groupName = QString::fromUtf16(group.name);
        // The group is inserted first, so that its id can be the parent of each of its categories.
        const QString groupId = insertCategory(db, seed.market, groupName, QString(), start);
        for (const DemoCategory &category : group.categories) {
            const QString categoryName = QString::fromUtf16(category.name);
            const QString categoryId = insertCategory(db, seed.market, categoryName, groupId, start);
            // Tags join the group and category names in lower case, for example "продукты,
            // бакалея".
            const QString tags = (groupName + u", "_s + categoryName).toLower();
            marketStock += addProducts(db, seed.market, category, categoryId, tags, sequence, serial, start);
        }
    }
    // The shop's whole opening stock goes in one receipt by the stock account, confirmed at once.
    const QString receipt = insertOperation(db, seed.market, u"receipt"_s, u"Начальный остаток"_s,
                                            seed.accounts.value(u"stock"_s), marketStock, start + 3 * kDayMs);
    confirmOperation(db, receipt, start + 3 * kDayMs);
    // A shipment still being put together: it has not moved any stock.
    QList<OperationLine> order;
    // The first two piece goods in seq order with at least 3 pieces on hand, each ordered 3 at its
    // sale price. The query runs after the receipt is confirmed so that its stock counts, and
    // fewer matches give the draft fewer lines.
    QSqlQuery pieces = db.run(u"SELECT id, sale_cents FROM products WHERE object_id = ? AND unit = 'pcs'"
                              " AND stock_milli >= 3000 ORDER BY seq LIMIT 2"_s,
                              {seed.market});
    while (pieces.next())
        order.append({pieces.value(0).toString(), 3000, pieces.value(1).toLongLong()});
    insertOperation(db, seed.market, u"shipment"_s, u"Заказ для кафе «Ордо»"_s, seed.accounts.value(u"cashier"_s), order,
                    now - kDayMs);

    // The warehouse category and goods are dated a day after the shop's, and their receipt at
    // start plus four days.
    const QString buildingId = insertCategory(db, seed.warehouse, QString::fromUtf16(kWarehouseCatalogue.name),
                                              QString(), start + kDayMs);
    const QList<OperationLine> warehouseStock = addProducts(
        db, seed.warehouse, kWarehouseCatalogue, buildingId, u"стройматериалы"_s, sequence, serial, start + kDayMs);
    const QString warehouseReceipt = insertOperation(db, seed.warehouse, u"receipt"_s, u"Поставка от завода"_s,
                                                     seed.accounts.value(u"stock"_s), warehouseStock, start + 4 * kDayMs);
    confirmOperation(db, warehouseReceipt, start + 4 * kDayMs);
    // Runs last, since it looks up by name the shop, its Напитки and Бакалея categories and the
    // sugar made above.
    seedCatalogueCorners(db, now);
}

} // namespace kovra::service
