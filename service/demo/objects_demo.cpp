/*
 * Creates the three demo objects, all owned by the account stored under "owner" in seed.accounts.
 * Their ids are kept in seed.market, seed.warehouse and seed.workshop, which seedMembersDemo
 * reads. Their times are seed.start() plus 0, 1 and 2 times DemoSeed::kDayMs, in that order.
 */
#include "demo/objects_demo.h"

#include "demo/demo_seed.h"
#include "objects/object_names.h"
#include "objects/objects_store.h"
#include "service_context.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Builds one object's fields: the name passed through objectName, the kind, the given profile
// texts, and the same three owner name texts for every object.
ObjectFields demoObject(const QString &name, const QString &kind, std::initializer_list<std::pair<QString, QString>> texts)
{
    ObjectFields fields;
    fields.name = *objectName(name);
    fields.kind = kind;
    for (const auto &[key, value] : texts)
        fields.texts.insert(key, value);
    fields.texts.insert(u"owner_last_name"_s, u"Асанов"_s);
    fields.texts.insert(u"owner_first_name"_s, u"Бакыт"_s);
    fields.texts.insert(u"owner_patronymic"_s, u"Маратович"_s);
    return fields;
}

} // namespace

void seedObjectsDemo(ServiceContext &context, DemoSeed &seed)
{
    Database &db = context.db;
    const QString owner = seed.accounts.value(u"owner"_s);
    // insertObject returns the new object's id, which is stored in seed so that later seeding
    // steps can refer to the object.
    seed.market = insertObject(
        db,
        demoObject(u"Ковра Маркет"_s, u"shop"_s,
                   {{u"description"_s, u"Продукты и хозяйственные товары у дома. Свежая выпечка каждое утро."_s},
                    {u"address"_s, u"г. Бишкек, ул. Токтогула, 125"_s},
                    {u"contact"_s, u"+996 555 000 111, market@kovra.local"_s},
                    {u"services"_s, u"Доставка по городу, самовывоз, оплата QR"_s},
                    {u"tags"_s, u"продукты, бакалея, хозтовары, выпечка"_s}}),
        owner, seed.start());
    // The warehouse is given no "services" text, unlike the other two objects.
    seed.warehouse = insertObject(
        db,
        demoObject(u"Склад Восток"_s, u"warehouse"_s,
                   {{u"description"_s, u"Оптовый склад строительных материалов."_s},
                    {u"address"_s, u"г. Бишкек, ул. Ахунбаева, 4/1"_s},
                    {u"contact"_s, u"+996 555 000 222"_s},
                    // Left empty on purpose: a profile text nobody filled in.
                    {u"tags"_s, u"склад, стройматериалы, опт"_s}}),
        owner, seed.start() + DemoSeed::kDayMs);
    seed.workshop = insertObject(
        db,
        demoObject(u"Мастерская Ала-Тоо"_s, u"workshop"_s,
                   {{u"description"_s, u"Ремонт мебели и изделия из дерева на заказ."_s},
                    {u"address"_s, u"г. Бишкек, ул. Жибек Жолу, 480"_s},
                    {u"contact"_s, u"+996 555 000 333"_s},
                    {u"services"_s, u"Ремонт, реставрация, столярные работы"_s},
                    {u"tags"_s, u"мастерская, мебель, дерево"_s}}),
        owner, seed.start() + 2 * DemoSeed::kDayMs);
}

} // namespace kovra::service
