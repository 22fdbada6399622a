/*
 * Adds goods for trying the search to the demo shop. Two food subcategories and one tools
 * subcategory are found or created under parents that must already exist. Eleven products are then
 * inserted with generated barcodes. Their stock arrives through one receipt that is confirmed at
 * once, everything dated seven days before `seed.now`. Nothing is written when the shop id is
 * empty or any of the three categories can't be resolved.
 */
#include "demo/search_demo.h"

#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "demo/demo_seed.h"
#include "service_context.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// One product row; purchase price, tags, category and barcode are derived in the loop.
struct SearchDemoItem
{
    const char16_t *name;
    const char16_t *sku;
    const char *unit;
    qint64 saleCents;
    qint64 stockMilli; // 0: sold out
    const char16_t *description;
};

// An EAN-13 code with the GS1 prefix of Kyrgyzstan and its check digit.
QString demoCode(int serial)
{
    // Seven fixed digits and the serial padded with zeros to five give the 12 digits the check
    // digit is computed from; serial 1 gives "470000100001".
    const QString digits = u"4700001%1"_s.arg(serial, 5, 10, QLatin1Char('0'));
    int sum = 0;
    // Weights alternate 1, 3, 1, 3 from the left; for serial 1 the sum is 4 + 21 + 1 + 3 = 29.
    for (int i = 0; i < 12; ++i)
        sum += digits.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    // The amount that lifts the sum to a multiple of ten, 0 when it already is one: sum 29 gives
    // 1, so serial 1 yields "4700001000011".
    return digits + QString::number((10 - sum % 10) % 10);
}

// Id of the category `name` under the category called `parentName`, created when absent, so
// calling this again finds the row instead of adding a second one.
QString categoryId(Database &db, const QString &objectId, const QString &name, const QString &parentName,
                   qint64 at)
{
    const QString parent = db.scalar(u"SELECT id FROM categories WHERE object_id = ? AND name = ?"_s,
                                     {objectId, parentName})
                               .toString();
    const QString existing = db.scalar(u"SELECT id FROM categories WHERE object_id = ? AND name = ? AND parent_id = ?"_s,
                                       {objectId, name, parent})
                                 .toString();
    // When the parent is not found, the lookup's result is returned without inserting anything;
    // seedSearchDemo treats an empty id as a reason to stop.
    if (!existing.isEmpty() || parent.isEmpty())
        return existing;
    return insertCategory(db, objectId, name, parent, at);
}

} // namespace

void seedSearchDemo(ServiceContext &context, const DemoSeed &seed)
{
    Database &db = context.db;
    const QString market = seed.market;
    const QString stock = seed.accounts.value(u"stock"_s);
    if (market.isEmpty())
        return;
    const qint64 at = seed.now - 7 * DemoSeed::kDayMs;

    const QString dairy = categoryId(db, market, u"Молочные продукты"_s, u"Продукты"_s, at);
    const QString sausages = categoryId(db, market, u"Колбасы и сосиски"_s, u"Продукты"_s, at);
    const QString tools = categoryId(db, market, u"Инструменты"_s, u"Хозяйственные товары"_s, at);
    if (dairy.isEmpty() || sausages.isEmpty() || tools.isEmpty())
        return;

    // Items are grouped by category so that each group's tags and category id apply to all of its
    // items.
    struct Group
    {
        QString categoryId;
        QString tags;
        std::initializer_list<SearchDemoItem> items;
    };
    const Group groups[] = {
        {dairy,
         u"продукты, молочные продукты, молоко"_s,
         {{u"Молоко 3,2% 1 л", u"MOL-101", "pcs", 9500, 48000, u"Пастеризованное, в бутылке."},
          {u"Молоко топлёное 4%, 0,5 л", u"MOL-102", "pcs", 7000, 20000, u"Томлёное в печи, с пенкой."},
          {u"Молоко козье, 0,5 л", u"MOL-103", "pcs", 14000, 0, u"Фермерское, привозим по средам."},
          {u"Кефир 2,5%, 1 л", u"MOL-104", "pcs", 8500, 30000, u"Кисломолочный напиток."},
          {u"Йогурт питьевой клубничный", u"MOL-105", "pcs", 6500, 25000, u"Молочный десерт, 290 г."},
          {u"Сыр Российский", u"MOL-106", "kg", 98000, 7500, u"Твёрдый сыр из коровьего молока."}}},
        {sausages,
         u"продукты, колбасы, сосиски"_s,
         {{u"Молочные сосиски", u"KOL-101", "kg", 52000, 12000, u"Из говядины и молока, без свинины."},
          {u"Сосиски говяжьи", u"KOL-102", "kg", 61000, 9000, u"Халал."},
          {u"Колбаса докторская", u"KOL-103", "kg", 58000, 6500, u"Варёная."}}},
        {tools,
         u"хозтовары, инструменты"_s,
         {{u"Молоток слесарный 500 г", u"INS-101", "pcs", 45000, 15000, u"Рукоять из бука."},
          {u"Отвёртка крестовая PH2", u"INS-102", "pcs", 18000, 40000, u"Магнитный наконечник."}}},
    };

    QList<OperationLine> receipt;
    int serial = 0;
    for (const Group &group : groups) {
        for (const SearchDemoItem &item : group.items) {
            ProductFields product;
            product.name = QString::fromUtf16(item.name);
            product.sku = QString::fromUtf16(item.sku);
            product.unit = QString::fromLatin1(item.unit);
            product.description = QString::fromUtf16(item.description);
            product.tags = group.tags;
            product.saleCents = item.saleCents;
            // Purchase price is 70 % of the sale price, rounded down: 9500 gives 6650.
            product.purchaseCents = item.saleCents * 70 / 100;
            product.categoryId = group.categoryId;
            product.listed = true;
            // Serials run 1 to 11 across all groups in order, so each product gets a distinct
            // code.
            product.codes = {demoCode(++serial)};
            const QString productId = insertProduct(db, market, product, at);
            // The item with zero stock gets no receipt line, so it stays listed with nothing in
            // stock.
            if (item.stockMilli > 0)
                receipt.append({productId, item.stockMilli, product.purchaseCents});
        }
    }
    // One receipt carries every stocked item and is confirmed at the same moment the products were
    // created.
    const QString operation =
        insertOperation(db, market, u"receipt"_s, u"Поставка молочных продуктов и инструмента"_s, stock, receipt, at);
    confirmOperation(db, operation, at);
}

} // namespace kovra::service
