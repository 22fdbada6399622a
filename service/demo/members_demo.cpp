/*
 * Adds the demo staff to the ids seedObjectsDemo stored in seed. Four accounts join seed.market at
 * seed.start() as manager, stock, cashier and viewer. The stock account also joins seed.warehouse
 * one DemoSeed::kDayMs later, and the phone account manages seed.workshop two later.
 */
#include "demo/members_demo.h"

#include "demo/demo_seed.h"
#include "objects/objects_store.h"
#include "service_context.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

void seedMembersDemo(ServiceContext &context, const DemoSeed &seed)
{
    Database &db = context.db;
    const qint64 start = seed.start();
    addMember(db, seed.market, seed.accounts.value(u"manager"_s), Role::Manager, start);
    addMember(db, seed.market, seed.accounts.value(u"stock"_s), Role::Stock, start);
    addMember(db, seed.market, seed.accounts.value(u"cashier"_s), Role::Cashier, start);
    addMember(db, seed.market, seed.accounts.value(u"viewer"_s), Role::Viewer, start);
    addMember(db, seed.warehouse, seed.accounts.value(u"stock"_s), Role::Stock, start + DemoSeed::kDayMs);
    addMember(db, seed.workshop, seed.accounts.value(u"phone"_s), Role::Manager, start + 2 * DemoSeed::kDayMs);
}

} // namespace kovra::service
