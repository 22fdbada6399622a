#include "demo/demo_data.h"

#include "auth/accounts.h"
#include "demo/catalogue_demo.h"
#include "catalogue/catalogue_store.h"
#include "auth/crypto.h"
#include "db/database.h"
#include "objects/objects_store.h"
#include "demo/performers_demo.h"

#include <QDateTime>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

struct DemoItem
{
    const char16_t *name;
    const char *unit;
    int priceSom;
};

struct DemoCategory
{
    const char16_t *name;
    const char *skuPrefix;
    std::vector<DemoItem> items;
};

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

const DemoCategory kWarehouseCatalogue = {
    u"Стройматериалы", "STR",
    {{u"Цемент М400, 50 кг", "pcs", 520}, {u"Арматура 12 мм", "m", 95}, {u"Гвозди 100 мм", "kg", 160},
     {u"Краска водоэмульсионная", "l", 230}, {u"Доска обрезная 25×150", "m", 110}}};

// The same numbers on every run, so that every demo database looks alike.
class DemoSequence
{
public:
    quint32 next(quint32 bound)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % bound;
    }

private:
    quint32 m_state = 2024u;
};

// An EAN-13 code with the GS1 prefix of Kyrgyzstan (470) and a valid check digit.
QString ean13(quint32 serial)
{
    const QString digits = u"470"_s + QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += digits.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    return digits + QString::number((10 - sum % 10) % 10);
}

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
        product.purchaseCents = product.saleCents * 72 / 100 / 10 * 10;
        product.categoryId = categoryId;
        product.listed = serial % 4 != 0;
        product.active = serial % 29 != 0;
        product.codes = {ean13(serial)};
        const QString productId = insertProduct(db, objectId, product, at);
        // One in eleven is sold out.
        if (serial % 11 != 0)
            lines.append({productId, demoStock(product.unit, sequence), product.purchaseCents});
    }
    return lines;
}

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

bool seedDemoData(Database &db)
{
    const qint64 accounts = db.scalar(u"SELECT COUNT(*) FROM accounts"_s).toLongLong();
    const qint64 objects = db.scalar(u"SELECT COUNT(*) FROM objects"_s).toLongLong();
    if (accounts > 0 || objects > 0)
        return false;

    // Each demo password is hashed once, both at the same time, to keep the
    // first start quick; the accounts that share a password share its hash.
    QFuture<QString> demoHash = QtConcurrent::run([] { return crypto::hashPassword(QString::fromLatin1(kDemoPassword)); });
    const QString temporaryHash = crypto::hashPassword(QString::fromLatin1(kDemoTemporaryPassword));
    const QString passwordHash = demoHash.result();

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 start = now - 30 * kDayMs;
    Transaction transaction(db);

    QHash<QString, QString> ids;
    for (const char *name : {"owner", "manager", "stock", "cashier", "viewer"}) {
        const QString account = QString::fromLatin1(name) + u"@kovra.local"_s;
        ids.insert(QString::fromLatin1(name), insertAccount(db, account, Channel::Email, passwordHash, false));
    }
    insertAccount(db, u"temp@kovra.local"_s, Channel::Email, temporaryHash, true);
    // Belongs to no object yet: the workspace asks to create the first one.
    insertAccount(db, u"empty@kovra.local"_s, Channel::Email, passwordHash, false);
    const QString phoneId = insertAccount(db, u"+996555000111"_s, Channel::Phone, passwordHash, false);

    const QString market = insertObject(
        db,
        demoObject(u"Ковра Маркет"_s, u"shop"_s,
                   {{u"description"_s, u"Продукты и хозяйственные товары у дома. Свежая выпечка каждое утро."_s},
                    {u"address"_s, u"г. Бишкек, ул. Токтогула, 125"_s},
                    {u"contact"_s, u"+996 555 000 111, market@kovra.local"_s},
                    {u"services"_s, u"Доставка по городу, самовывоз, оплата QR"_s},
                    {u"tags"_s, u"продукты, бакалея, хозтовары, выпечка"_s}}),
        ids.value(u"owner"_s), start);
    addMember(db, market, ids.value(u"manager"_s), Role::Manager, start);
    addMember(db, market, ids.value(u"stock"_s), Role::Stock, start);
    addMember(db, market, ids.value(u"cashier"_s), Role::Cashier, start);
    addMember(db, market, ids.value(u"viewer"_s), Role::Viewer, start);

    const QString warehouse = insertObject(
        db,
        demoObject(u"Склад Восток"_s, u"warehouse"_s,
                   {{u"description"_s, u"Оптовый склад строительных материалов."_s},
                    {u"address"_s, u"г. Бишкек, ул. Ахунбаева, 4/1"_s},
                    {u"contact"_s, u"+996 555 000 222"_s},
                    // Left empty on purpose: a profile text nobody filled in.
                    {u"tags"_s, u"склад, стройматериалы, опт"_s}}),
        ids.value(u"owner"_s), start + kDayMs);
    addMember(db, warehouse, ids.value(u"stock"_s), Role::Stock, start + kDayMs);

    const QString workshop = insertObject(
        db,
        demoObject(u"Мастерская Ала-Тоо"_s, u"workshop"_s,
                   {{u"description"_s, u"Ремонт мебели и изделия из дерева на заказ."_s},
                    {u"address"_s, u"г. Бишкек, ул. Жибек Жолу, 480"_s},
                    {u"contact"_s, u"+996 555 000 333"_s},
                    {u"services"_s, u"Ремонт, реставрация, столярные работы"_s},
                    {u"tags"_s, u"мастерская, мебель, дерево"_s}}),
        ids.value(u"owner"_s), start + 2 * kDayMs);
    addMember(db, workshop, phoneId, Role::Manager, start + 2 * kDayMs);

    DemoSequence sequence;
    quint32 serial = 0;
    QList<OperationLine> marketStock;
    for (const DemoGroup &group : kMarketCatalogue) {
        const QString groupName = QString::fromUtf16(group.name);
        const QString groupId = insertCategory(db, market, groupName, QString(), start);
        for (const DemoCategory &category : group.categories) {
            const QString categoryName = QString::fromUtf16(category.name);
            const QString categoryId = insertCategory(db, market, categoryName, groupId, start);
            const QString tags = (groupName + u", "_s + categoryName).toLower();
            marketStock += addProducts(db, market, category, categoryId, tags, sequence, serial, start);
        }
    }
    const QString receipt = insertOperation(db, market, u"receipt"_s, u"Начальный остаток"_s,
                                            ids.value(u"stock"_s), marketStock, start + 3 * kDayMs);
    confirmOperation(db, receipt, start + 3 * kDayMs);
    // A shipment still being put together: it has not moved any stock.
    QList<OperationLine> order;
    QSqlQuery pieces = db.run(u"SELECT id, sale_cents FROM products WHERE object_id = ? AND unit = 'pcs'"
                              " AND stock_milli >= 3000 ORDER BY seq LIMIT 2"_s,
                              {market});
    while (pieces.next())
        order.append({pieces.value(0).toString(), 3000, pieces.value(1).toLongLong()});
    insertOperation(db, market, u"shipment"_s, u"Заказ для кафе «Ордо»"_s, ids.value(u"cashier"_s), order,
                    now - kDayMs);

    const QString buildingId = insertCategory(db, warehouse, QString::fromUtf16(kWarehouseCatalogue.name),
                                              QString(), start + kDayMs);
    const QList<OperationLine> warehouseStock = addProducts(
        db, warehouse, kWarehouseCatalogue, buildingId, u"стройматериалы"_s, sequence, serial, start + kDayMs);
    const QString warehouseReceipt = insertOperation(db, warehouse, u"receipt"_s, u"Поставка от завода"_s,
                                                     ids.value(u"stock"_s), warehouseStock, start + 4 * kDayMs);
    confirmOperation(db, warehouseReceipt, start + 4 * kDayMs);
    seedCatalogueCorners(db, now);

    seedPerformersDemo(db, passwordHash, now);
    transaction.commit();
    return true;
}

} // namespace kovra::service
