/*
 * Turns on automatic pricing for the demo shop's household chemistry and records a supplier
 * delivery that repriced two of its goods. The rules are saved first, dated five days after the
 * seed's start. The chemistry products are found by category name, switched to auto and repriced
 * at that same moment. Then a receipt with raised purchase prices is inserted and confirmed four
 * days before now, after the first pricing.
 */
#include "demo/pricing_demo.h"

#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "demo/demo_seed.h"
#include "pricing/pricing_store.h"
#include "service_context.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

void seedPricingDemo(ServiceContext &context, const DemoSeed &seed)
{
    Database &db = context.db;
    const qint64 configuredAt = seed.start() + 5 * DemoSeed::kDayMs;
    PricingSettings rules;
    rules.enabled = true;
    // Basis points: 2500 is 25 % and 1200 is 12 %.
    rules.markupBps = 2500;
    rules.taxBps = 1200;
    rules.taxName = u"НДС"_s;
    savePricingSettings(db, seed.market, rules, seed.accounts.value(u"owner"_s), configuredAt);

    QStringList chemistry;
    QSqlQuery rows = db.run(u"SELECT p.id FROM products p JOIN categories c ON c.id = p.category_id"
                            " WHERE p.object_id = ? AND c.name = ? ORDER BY p.seq"_s,
                            {seed.market, u"Бытовая химия"_s});
    while (rows.next())
        chemistry.append(rows.value(0).toString());
    // With fewer than two chemistry products the rules stay saved but no product is switched,
    // which also keeps first(2) below in range.
    if (chemistry.size() < 2)
        return;
    for (const QString &id : chemistry)
        db.run(u"UPDATE products SET pricing_mode = 'auto' WHERE id = ?"_s, {id});
    repriceAutoProducts(db, seed.market, chemistry, configuredAt);

    // The supplier raised two prices; confirming the delivery repriced both.
    QList<OperationLine> delivery;
    // The first two products by `seq`, each delivered with 24000 as its quantity.
    for (const QString &id : chemistry.first(2)) {
        const qint64 purchase = db.scalar(u"SELECT purchase_cents FROM products WHERE id = ?"_s, {id}).toLongLong();
        // A 10 % raise rounded down to whole tens of cents: purchase 12345 gives 12345 / 10 / 10 *
        // 10 = 1230, so the new cost is 13575.
        delivery.append({id, 24000, purchase + purchase / 10 / 10 * 10});
    }
    const qint64 deliveredAt = seed.now - 4 * DemoSeed::kDayMs;
    const QString receipt = insertOperation(db, seed.market, u"receipt"_s, u"Поставка бытовой химии, новые цены"_s,
                                            seed.accounts.value(u"stock"_s), delivery, deliveredAt);
    confirmOperation(db, receipt, deliveredAt);
}

} // namespace kovra::service
