#include "demo/catalogue_demo.h"

#include "catalogue/catalogue_store.h"
#include "db/database.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

QString idOf(Database &db, const QString &sql, const QVariantList &values)
{
    return db.scalar(sql, values).toString();
}

} // namespace

void seedCatalogueCorners(Database &db, qint64 now)
{
    const QString market = idOf(db, u"SELECT id FROM objects WHERE name = ?"_s, {u"Ковра Маркет"_s});
    const QString stock = idOf(db, u"SELECT id FROM accounts WHERE account = ?"_s, {u"stock@kovra.local"_s});
    const QString cashier = idOf(db, u"SELECT id FROM accounts WHERE account = ?"_s, {u"cashier@kovra.local"_s});
    const QString drinks = idOf(db, u"SELECT id FROM categories WHERE object_id = ? AND name = ?"_s,
                                {market, u"Напитки"_s});
    const QString grocery = idOf(db, u"SELECT id FROM categories WHERE object_id = ? AND name = ?"_s,
                                 {market, u"Бакалея"_s});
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
    honey.purchaseCents = 0;
    honey.saleCents = 0; // not priced yet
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
    const QString receipt = insertOperation(db, market, u"receipt"_s, u"Поставка чая, мёда и посуды"_s, stock,
                                            {{greenTeaId, 24000, 12900}, {honeyId, 12500, 0}, {bowlId, 6000, 30000}},
                                            now - 10 * day);
    confirmOperation(db, receipt, now - 10 * day);
    // A sale by weight: 1.237 kg at 95.00 is 117.515 som, booked as 117.52.
    QList<OperationLine> sale{{greenTeaId, 2000, 18500}};
    if (!sugar.isEmpty())
        sale.append({sugar, 1237, 9500});
    const QString shipment = insertOperation(db, market, u"shipment"_s, u"Продажа на кассе"_s, cashier, sale,
                                             now - 2 * day);
    confirmOperation(db, shipment, now - 2 * day);
    // Asks for more bowls than there are: confirming it is refused.
    insertOperation(db, market, u"shipment"_s, u"Оптовый заказ пиал"_s, cashier, {{bowlId, 50000, 45000}},
                    now - 3 * 60 * 60 * 1000);
}

} // namespace kovra::service
