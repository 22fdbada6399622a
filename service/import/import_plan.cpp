/*
 * Turns an import session's rows and the account's choices into a plan. Catalogue::read loads the
 * object's products with their category paths and codes, plus indexes by article, code and name
 * key. makePlan walks the rows in file order and matches each one by article, then by code. It
 * takes the account's choice or proposes one, attaches remarks, and decides which rows move stock
 * and at what price. Every catalogue fact it consults goes into a SHA-256 digest, so a later
 * confirmation can tell whether the data behind the preview changed. The JSON parsers for choices
 * fail with a 400 on malformed client input.
 */
#include "import/import_plan.h"

#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "http/api_error.h"
#include "import/import_columns.h"
#include "objects/object_names.h"

#include <QCryptographicHash>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kovra::service::import {

namespace {

// The only actions a client may send in a choice.
const QStringList kActions = {u"pending"_s, u"skip"_s, u"create"_s, u"update"_s, u"use"_s};

bool isCardField(const QString &key)
{
    for (QLatin1StringView field : kCardFields) {
        if (field == key)
            return true;
    }
    return false;
}

// The facts a preview relied on, in the order it consulted them; their
// digest tells a confirmation whether the preview still holds.
class Facts
{
public:
    // The newline after each fact keeps adding "ab" then "c" distinct from adding "a" then "bc".
    void add(const QString &fact)
    {
        m_hash.addData(fact.toUtf8());
        m_hash.addData(QByteArrayView("\n", 1));
    }
    QByteArray digest() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// Fields are joined with \x1e and codes with \x1f, so a change in any listed field or code changes
// the digest.
QString productFact(const Catalogue::Product &p)
{
    // Stock is left out: receipts and sales go on while a preview is open,
    // and a shipment is held against the stock when it is confirmed.
    return QStringList{u"product"_s,
                       p.id,
                       p.name,
                       p.sku,
                       p.unit,
                       QString::number(p.saleCents),
                       QString::number(p.purchaseCents),
                       p.pricingMode,
                       p.categoryPath,
                       p.description,
                       p.tags,
                       p.active ? u"1"_s : u"0"_s,
                       p.hasOperations ? u"1"_s : u"0"_s,
                       p.codes.join(u'\x1f')}
        .join(u'\x1e');
}

// Describes the matched product for the preview. Text fields are included only when non-empty.
QJsonObject matchJson(const Catalogue::Product &p, const QString &fileBarcode)
{
    QJsonObject match{{u"id"_s, p.id},
                      {u"name"_s, p.name},
                      {u"unit"_s, p.unit},
                      {u"stock_milli"_s, p.stockMilli},
                      {u"sale_cents"_s, p.saleCents},
                      {u"purchase_cents"_s, p.purchaseCents},
                      {u"pricing_mode"_s, p.pricingMode},
                      {u"active"_s, p.active}};
    const auto text = [&match](const QString &key, const QString &value) {
        if (!value.isEmpty())
            match.insert(key, value);
    };
    text(u"sku"_s, p.sku);
    text(u"category"_s, p.categoryPath);
    text(u"description"_s, p.description);
    text(u"tags"_s, p.tags);
    // The code the file names when the product holds it, else all its codes.
    text(u"barcode"_s, p.codes.contains(fileBarcode) ? fileBarcode : p.codes.join(u", "_s));
    return match;
}

// Whether the file's value of a field differs from the product's.
bool differs(const Catalogue::Product &p, const QString &field, const QJsonValue &value)
{
    // Category paths are compared after foldedText, so two paths that fold to the same text do not
    // count as a change.
    if (field == "sku"_L1) return value.toString() != p.sku;
    if (field == "name"_L1) return value.toString() != p.name;
    if (field == "category"_L1) return foldedText(value.toString()) != foldedText(p.categoryPath);
    if (field == "unit"_L1) return value.toString() != p.unit;
    if (field == "purchase_cents"_L1) return value.toInteger() != p.purchaseCents;
    if (field == "sale_cents"_L1) return value.toInteger() != p.saleCents;
    // A barcode differs only when the product lacks it, since updates add codes beside the
    // existing ones.
    if (field == "barcode"_L1) return !p.codes.contains(value.toString());
    if (field == "description"_L1) return value.toString() != p.description;
    if (field == "tags"_L1) return value.toString() != p.tags;
    // A key outside the card fields never differs.
    return false;
}

QString label(QLatin1StringView key)
{
    return column(key).label;
}

} // namespace

std::optional<Mode> modeFromText(const QString &text)
{
    if (text == "cards"_L1) return Mode::Cards;
    if (text == "receipt"_L1) return Mode::Receipt;
    if (text == "shipment"_L1) return Mode::Shipment;
    return std::nullopt;
}

QString modeText(Mode mode)
{
    switch (mode) {
    case Mode::Cards: return u"cards"_s;
    case Mode::Receipt: return u"receipt"_s;
    case Mode::Shipment: return u"shipment"_s;
    }
    return {};
}

// Shipments need the right to sell; cards and receipts need the right to edit the catalogue.
bool modeAllowed(Role role, Mode mode)
{
    return mode == Mode::Shipment ? canSell(role) : canEditCatalogue(role);
}

// Only the identifiers the client corrected are written. An empty string is kept, because makePlan
// reads it as clearing the identifier.
QJsonObject Choice::toJson() const
{
    QJsonObject identifiers;
    if (sku)
        identifiers.insert(u"sku"_s, *sku);
    if (barcode)
        identifiers.insert(u"barcode"_s, *barcode);
    return QJsonObject{{u"action"_s, action}, {u"fields"_s, QJsonArray::fromStringList(fields)},
                       {u"identifiers"_s, identifiers}};
}

// Rejects with a 400 anything that is not an object, has an unknown action, a non-card field, or
// an identifier key other than sku or barcode.
Choice Choice::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        fail(400, Errors::invalidRequest);
    const QJsonObject object = value.toObject();
    Choice choice;
    const QJsonValue action = object.value(u"action"_s);
    if (!action.isString() || !kActions.contains(action.toString()))
        fail(400, Errors::invalidRequest);
    choice.action = action.toString();
    const QJsonValue fields = object.value(u"fields"_s);
    // A missing or null fields entry means no fields, and duplicates are dropped.
    if (!fields.isUndefined() && !fields.isNull()) {
        if (!fields.isArray())
            fail(400, Errors::invalidRequest);
        for (const QJsonValue &field : fields.toArray()) {
            if (!field.isString() || !isCardField(field.toString()))
                fail(400, Errors::invalidRequest);
            if (!choice.fields.contains(field.toString()))
                choice.fields.append(field.toString());
        }
    }
    // The order fields were ticked in says nothing; two choices with the same
    // fields are the same choice.
    choice.fields.sort();
    const QJsonValue identifiers = object.value(u"identifiers"_s);
    if (!identifiers.isUndefined() && !identifiers.isNull()) {
        if (!identifiers.isObject())
            fail(400, Errors::invalidRequest);
        const QJsonObject map = identifiers.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // A null identifier is treated as if it were not sent.
            if (!it.value().isString() && !it.value().isNull())
                fail(400, Errors::invalidRequest);
            if (it.value().isNull())
                continue;
            if (it.key() == "sku"_L1)
                choice.sku = it.value().toString().simplified();
            else if (it.key() == "barcode"_L1)
                choice.barcode = it.value().toString().simplified();
            else
                fail(400, Errors::invalidRequest);
        }
    }
    return choice;
}

// Keys are row numbers written in decimal, the form choicesFromJson requires.
QJsonObject choicesJson(const Choices &choices)
{
    QJsonObject map;
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        map.insert(QString::number(it.key()), it.value().toJson());
    return map;
}

Choices choicesFromJson(const QJsonValue &value)
{
    Choices choices;
    if (value.isUndefined() || value.isNull())
        return choices;
    if (!value.isObject())
        fail(400, Errors::invalidRequest);
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        bool ok = false;
        const int row = it.key().toInt(&ok);
        // Only canonical row numbers of at least 1 pass. "7" is accepted, while "07" or "+7" fails
        // because QString::number(7) gives "7", and "0" fails the range check.
        if (!ok || row < 1 || QString::number(row) != it.key())
            fail(400, Errors::invalidRequest);
        choices.insert(row, Choice::fromJson(it.value()));
    }
    return choices;
}

// Builds a key from the folded name, with ё made е and everything but letters and digits dropped.
// "Drill-X 10" and "Drill X10" both give the key of "DrillX10".
QString similarNameKey(const QString &name)
{
    QString key;
    for (const QChar c : foldedText(name)) {
        if (c == u'ё')
            key.append(u'е');
        else if (c.isLetterOrNumber())
            key.append(c);
    }
    return key;
}

Catalogue Catalogue::read(Database &db, const QString &objectId)
{
    Catalogue catalogue;
    QHash<QString, std::pair<QString, QString>> categories; // id → (name, parent)
    QSqlQuery categoryRows = db.run(u"SELECT id, name, parent_id FROM categories WHERE object_id = ?"_s, {objectId});
    while (categoryRows.next())
        categories.insert(categoryRows.value(0).toString(),
                          {categoryRows.value(1).toString(), categoryRows.value(2).toString()});
    const auto pathOf = [&categories](QString id) {
        QStringList levels;
        // Walks up the parent links to build the path from the root. It stops at an unknown or
        // empty id, or after 65 levels, so a cycle among parents cannot loop forever.
        while (!id.isEmpty() && categories.contains(id) && levels.size() <= 64) {
            levels.prepend(categories.value(id).first);
            id = categories.value(id).second;
        }
        return levels.join(u" / "_s);
    };
    QSet<QString> moved;
    // Any product with a stock operation line gets hasOperations, which is what blocks its unit
    // from changing.
    QSqlQuery movedRows = db.run(u"SELECT DISTINCT l.product_id FROM stock_operation_lines l"
                                 " JOIN products p ON p.id = l.product_id WHERE p.object_id = ?"_s,
                                 {objectId});
    while (movedRows.next())
        moved.insert(movedRows.value(0).toString());

    // Ordering by seq keeps each name-key list in catalogue order, and the first five of those
    // lists are shown as similar names.
    QSqlQuery rows = db.run(u"SELECT id, name, sku, unit, stock_milli, sale_cents, purchase_cents, pricing_mode,"
                            " category_id, description, tags, active FROM products WHERE object_id = ? ORDER BY seq"_s,
                            {objectId});
    while (rows.next()) {
        Product p;
        p.id = rows.value(0).toString();
        p.name = rows.value(1).toString();
        p.sku = rows.value(2).toString();
        p.unit = rows.value(3).toString();
        p.stockMilli = rows.value(4).toLongLong();
        p.saleCents = rows.value(5).toLongLong();
        p.purchaseCents = rows.value(6).toLongLong();
        p.pricingMode = rows.value(7).toString();
        p.categoryId = rows.value(8).toString();
        p.categoryPath = pathOf(p.categoryId);
        p.description = rows.value(9).toString();
        p.tags = rows.value(10).toString();
        p.active = rows.value(11).toBool();
        p.hasOperations = moved.contains(p.id);
        if (!p.sku.isEmpty())
            catalogue.bySku.insert(p.sku, p.id);
        catalogue.byNameKey[similarNameKey(p.name)].append(p.id);
        catalogue.products.insert(p.id, p);
    }
    // Codes are read in rowid order, so a product's codes keep their insertion order.
    QSqlQuery codes = db.run(u"SELECT product_id, code FROM product_codes WHERE object_id = ? ORDER BY rowid"_s,
                             {objectId});
    while (codes.next()) {
        const QString id = codes.value(0).toString();
        catalogue.byCode.insert(codes.value(1).toString(), id);
        catalogue.products[id].codes.append(codes.value(1).toString());
    }
    return catalogue;
}

Plan makePlan(const PlanInput &input)
{
    const Catalogue &catalogue = *input.catalogue;
    const bool canEdit = canEditCatalogue(input.role);
    Plan plan;
    Facts facts;
    // The mode is the first fact, so the same rows planned in another mode give another digest.
    facts.add(modeText(input.mode));
    QHash<QString, int> skuCreatedAt;     // a new product's sku → its row
    QHash<QString, int> codeCreatedAt;    // a new product's code → its row
    QHash<QString, int> operationRowOf;   // product id → the row that moves it
    QSet<QString> categoryPaths;

    for (const ImportRow &row : *input.rows) {
        QJsonObject values = row.values;
        QList<Remark> remarks = row.problems;
        // A chosen value exists only for rows that have an entry in input.choices.
        const std::optional<Choice> chosen =
            input.choices && input.choices->contains(row.number) ? std::optional(input.choices->value(row.number)) : std::nullopt;

        // Corrected identifiers take the place of the file's.
        if (chosen && chosen->sku) {
            // An empty corrected article removes the file's article from the row. Length is
            // counted in code points through toUcs4.
            if (chosen->sku->isEmpty())
                values.remove(u"sku"_s);
            else
                values.insert(u"sku"_s, *chosen->sku);
            if (chosen->sku->toUcs4().size() > kMaxSku)
                remarks.append({label("sku"_L1), u"Проверьте артикул (до 100 символов)."_s});
        }
        if (chosen && chosen->barcode) {
            if (chosen->barcode->isEmpty())
                values.remove(u"barcode"_s);
            else
                values.insert(u"barcode"_s, *chosen->barcode);
            if (chosen->barcode->toUcs4().size() > kMaxCodeLength)
                remarks.append({label("barcode"_L1), u"Код — до %1 символов."_s.arg(kMaxCodeLength)});
        }
        const QString sku = values.value(u"sku"_s).toString();
        const QString barcode = values.value(u"barcode"_s).toString();
        const QString name = values.value(u"name"_s).toString();
        if (values.contains(u"category"_s))
            categoryPaths.insert(foldedText(values.value(u"category"_s).toString()));

        // Matched by article, then by code; never by name.
        facts.add(u"row %1"_s.arg(row.number));
        // The article owner wins over the code owner. If the article belongs to product A and the
        // code to product B, the row matches A.
        const QString skuOwner = sku.isEmpty() ? QString() : catalogue.bySku.value(sku);
        const QString codeOwner = barcode.isEmpty() ? QString() : catalogue.byCode.value(barcode);
        // Owners are added even when empty, so an article or code taken by a product after the
        // preview changes the digest.
        facts.add(u"sku %1 %2"_s.arg(sku, skuOwner));
        facts.add(u"code %1 %2"_s.arg(barcode, codeOwner));
        const QString matchId = !skuOwner.isEmpty() ? skuOwner : codeOwner;
        const auto found = catalogue.products.constFind(matchId);
        const Catalogue::Product *match = found == catalogue.products.cend() ? nullptr : &found.value();
        if (match)
            facts.add(productFact(*match));
        QJsonArray nameMatches;
        if (!name.isEmpty()) {
            for (const QString &id : catalogue.byNameKey.value(similarNameKey(name))) {
                // The matched product itself is never listed, and at most five similar names are
                // kept. Only the names listed enter the digest.
                if (id == matchId || nameMatches.size() >= 5)
                    continue;
                const Catalogue::Product similar = catalogue.products.value(id);
                facts.add(u"similar %1 %2"_s.arg(id, similar.name));
                QJsonObject record{{u"id"_s, similar.id},
                                   {u"name"_s, similar.name},
                                   {u"unit"_s, similar.unit},
                                   {u"stock_milli"_s, similar.stockMilli}};
                if (!similar.sku.isEmpty())
                    record.insert(u"sku"_s, similar.sku);
                nameMatches.append(record);
            }
        }

        Choice choice;
        if (chosen) {
            choice = *chosen;
        } else if (match) {
            // Cards mode proposes updating the card fields whose file value differs, or skipping
            // when none differ.
            if (input.mode == Mode::Cards) {
                for (QLatin1StringView field : kCardFields) {
                    const QString key(field);
                    // A new sale price would end automatic pricing: only ever
                    // by an explicit choice.
                    if (key == "sale_cents"_L1 && match->pricingMode == "auto"_L1)
                        continue;
                    if (values.contains(key) && differs(*match, key, values.value(key)))
                        choice.fields.append(key);
                }
                choice.fields.sort();
                choice.action = choice.fields.isEmpty() ? u"skip"_s : u"update"_s;
            } else {
                // With a match, receipts and shipments propose moving the stock of the matched
                // product.
                choice.action = u"use"_s;
            }
        } else if (input.mode == Mode::Shipment || !nameMatches.isEmpty()) {
            choice.action = u"pending"_s;
        } else {
            choice.action = u"create"_s;
        }
        // Every row gets an entry, whether chosen or proposed. These are the choices stored as
        // shown and compared on confirm.
        plan.choices.insert(row.number, choice);

        PlannedRow planned;
        planned.number = row.number;
        planned.action = choice.action;
        planned.values = values;
        planned.productId = matchId;
        const qint64 quantity = values.value(u"quantity_milli"_s).toInteger();
        const auto remark = [&remarks](const QString &column, const QString &message) {
            remarks.append({column, message});
        };
        const QString quantityColumn = label("quantity_milli"_L1);
        // A receipt is valued at purchase prices, a shipment at sale prices.
        const QString priceKey = input.mode == Mode::Receipt ? u"purchase_cents"_s : u"sale_cents"_s;

        // A skipped row carries no remarks, not even problems reading the file.
        if (choice.action == "skip"_L1) {
            remarks.clear();
        } else if (choice.action == "pending"_L1) {
            if (!nameMatches.isEmpty() && !match)
                remark(kActionColumn, u"Есть товар с похожим названием. Выберите действие."_s);
            else if (!match && input.mode == Mode::Shipment)
                remark(kActionColumn, u"Товар не найден. Исправьте артикул или код либо пропустите строку."_s);
            else
                remark(kActionColumn, u"Выберите действие со строкой."_s);
        } else if (choice.action == "create"_L1) {
            if (input.mode == Mode::Shipment) {
                remark(kActionColumn, u"В расходе новые карточки не создаются."_s);
            } else if (!canEdit) {
                remark(kActionColumn, u"Создавать карточки может владелец, управляющий или кладовщик."_s);
            } else {
                if (name.isEmpty())
                    remark(label("name"_L1), u"Укажите наименование нового товара."_s);
                // skuCreatedAt is shared by created and updated rows. When two rows claim the same
                // new article, the later row's remark names the earlier row.
                if (!sku.isEmpty()) {
                    if (!skuOwner.isEmpty())
                        remark(label("sku"_L1), u"Артикул уже занят в этом объекте."_s);
                    else if (skuCreatedAt.contains(sku))
                        remark(label("sku"_L1), u"Этот артикул уже у нового товара в строке %1."_s.arg(skuCreatedAt.value(sku)));
                    else
                        skuCreatedAt.insert(sku, row.number);
                }
                if (!barcode.isEmpty()) {
                    if (!codeOwner.isEmpty())
                        remark(label("barcode"_L1), u"Этот код уже принадлежит другому товару магазина."_s);
                    else if (codeCreatedAt.contains(barcode))
                        remark(label("barcode"_L1), u"Этот код уже у нового товара в строке %1."_s.arg(codeCreatedAt.value(barcode)));
                    else
                        codeCreatedAt.insert(barcode, row.number);
                }
                // The product id is cleared because apply inserts a new card for this row.
                planned.productId.clear();
                // A new card moves stock only in a receipt with a positive quantity. In cards mode
                // the quantity is ignored.
                planned.movesStock = input.mode == Mode::Receipt && quantity > 0;
            }
        } else if (choice.action == "update"_L1) {
            if (!canEdit) {
                remark(kActionColumn, u"Менять карточки может владелец, управляющий или кладовщик."_s);
            } else if (!match) {
                remark(kActionColumn, u"Нет совпадения для обновления. Исправьте артикул или код."_s);
            } else {
                // Only selected fields that have a cell value in the row are planned.
                for (const QString &field : choice.fields) {
                    // An empty cell never erases what the card holds.
                    if (values.contains(field))
                        planned.fields.append(field);
                }
                if (planned.fields.contains(u"sku"_s) && sku != match->sku) {
                    if (!skuOwner.isEmpty() && skuOwner != match->id)
                        remark(label("sku"_L1), u"Артикул уже занят в этом объекте."_s);
                    else if (skuCreatedAt.contains(sku))
                        remark(label("sku"_L1), u"Этот артикул уже у нового товара в строке %1."_s.arg(skuCreatedAt.value(sku)));
                    else
                        skuCreatedAt.insert(sku, row.number);
                }
                // A new code is refused when another product owns it, when a new card earlier in
                // the file took it, or when the product already holds kMaxCodes codes.
                if (planned.fields.contains(u"barcode"_s) && !match->codes.contains(barcode)) {
                    if (!codeOwner.isEmpty() && codeOwner != match->id)
                        remark(label("barcode"_L1), u"Этот код уже принадлежит другому товару магазина."_s);
                    else if (codeCreatedAt.contains(barcode))
                        remark(label("barcode"_L1), u"Этот код уже у нового товара в строке %1."_s.arg(codeCreatedAt.value(barcode)));
                    else if (match->codes.size() >= kMaxCodes)
                        remark(label("barcode"_L1), u"У товара уже %1 кодов."_s.arg(kMaxCodes));
                    else
                        codeCreatedAt.insert(barcode, row.number);
                }
                if (planned.fields.contains(u"unit"_s) && values.value(u"unit"_s).toString() != match->unit
                    && match->hasOperations)
                    remark(label("unit"_L1), u"Единицу нельзя менять после складских операций."_s);
                // Receipts and shipments move the stock of an updated card when the quantity is
                // positive.
                planned.movesStock = input.mode != Mode::Cards && quantity > 0;
            }
        } else if (choice.action == "use"_L1) {
            if (input.mode == Mode::Cards)
                remark(kActionColumn, u"Карточки без движения остатков: выберите обновление или пропуск."_s);
            else if (!match)
                remark(kActionColumn, u"Товар не найден. Исправьте артикул или код."_s);
            else if (quantity <= 0)
                remark(quantityColumn, u"Укажите количество больше нуля."_s);
            else
                planned.movesStock = true;
        }

        // Quantities are in thousandths. For a new card without a unit, the unit is "pcs", and a
        // quantity of 1500 (1.5 pieces) draws the remark about whole quantities.
        if (planned.movesStock) {
            // The unit the quantity is counted in, as it will be after the row.
            QString unit = u"pcs"_s;
            if (planned.action == "create"_L1)
                unit = values.value(u"unit"_s).toString(u"pcs"_s);
            else if (planned.fields.contains(u"unit"_s))
                unit = values.value(u"unit"_s).toString();
            else if (match)
                unit = match->unit;
            if (unit == "pcs"_L1 && quantity % 1000 != 0)
                remark(quantityColumn, u"Для штучного товара укажите целое количество."_s);
            planned.quantityMilli = quantity;
            if (match) {
                if (!match->active)
                    remark(kActionColumn, u"Товар выведен из обращения."_s);
                // Only one row per product goes into the operation. A later row for the same
                // product gets a remark naming the first row.
                if (operationRowOf.contains(match->id))
                    remark(kActionColumn, u"Этот товар уже в строке %1: одна строка на товар."_s.arg(operationRowOf.value(match->id)));
                else
                    operationRowOf.insert(match->id, row.number);
                if (input.checkStock && input.mode == Mode::Shipment && quantity > match->stockMilli)
                    remark(quantityColumn, u"Недостаточно товара на остатке."_s);
                // Written as stock > max − quantity so that stock + quantity is never computed and
                // cannot overflow.
                if (input.checkStock && input.mode == Mode::Receipt && match->stockMilli > kMaxAmount - quantity)
                    remark(quantityColumn, u"Превышен допустимый остаток."_s);
            }
            // The price comes from the file's cell, else from the matched card. A new card without
            // a price cell keeps the default unitCents.
            if (values.contains(priceKey))
                planned.unitCents = values.value(priceKey).toInteger();
            else if (match)
                planned.unitCents = input.mode == Mode::Receipt ? match->purchaseCents : match->saleCents;
        }

        // An unreadable cell matters only where the row's action uses its column.
        QSet<QString> used;
        // Creating a card or waiting for a decision may use any column, so every column counts as
        // used.
        if (planned.action == "create"_L1 || planned.action == "pending"_L1) {
            for (const Column &c : columns())
                used.insert(c.label);
        } else if (planned.action == "update"_L1) {
            for (const QString &field : choice.fields)
                used.insert(label(QLatin1StringView(field.toLatin1())));
        }
        if (input.mode != Mode::Cards && planned.action != "skip"_L1) {
            used.insert(quantityColumn);
            used.insert(label(QLatin1StringView(priceKey.toLatin1())));
        }
        // Drops only the remarks that came from reading the file and concern columns this row's
        // action does not use. Remarks added here and those on the action column always stay.
        remarks.removeIf([&](const Remark &r) {
            return r.column != kActionColumn && row.problems.contains(r) && !used.contains(r.column);
        });

        QJsonObject preview{{u"row"_s, row.number},
                            {u"values"_s, values},
                            {u"name_matches"_s, nameMatches},
                            {u"action"_s, choice.action},
                            {u"selected_fields"_s, QJsonArray::fromStringList(choice.fields)}};
        if (match) {
            preview.insert(u"match"_s, matchJson(*match, barcode));
            // For receipts into automatically priced cards, the preview shows the sale price that
            // the purchase price would produce. It uses the file's purchase price, else the
            // card's.
            if (input.mode == Mode::Receipt && input.pricing && match->pricingMode == "auto"_L1) {
                const qint64 purchase = values.contains(u"purchase_cents"_s)
                    ? values.value(u"purchase_cents"_s).toInteger() : match->purchaseCents;
                if (const std::optional<qint64> sale = automaticSaleCents(purchase, *input.pricing))
                    preview.insert(u"auto_sale_cents"_s, *sale);
            }
        }
        QJsonArray errors;
        for (const Remark &r : remarks)
            errors.append(r.toJson());
        preview.insert(u"errors"_s, errors);
        // errorCount is the sum over all rows; confirm applies only when it is zero.
        plan.errorCount += int(remarks.size());
        plan.rows.append(preview);
        plan.planned.append(planned);
    }
    // Counts distinct category paths after folding, so paths that fold to the same text count
    // once.
    plan.categoryPaths = int(categoryPaths.size());
    plan.digest = facts.digest();
    return plan;
}

// Without the purchase right, purchase prices are removed from the row's values, from the match,
// and from the selected fields.
QJsonObject previewJson(const Plan &plan, const QString &importId, Mode mode, bool withPurchase)
{
    QJsonArray rows;
    for (const QJsonValue &value : plan.rows) {
        QJsonObject row = value.toObject();
        if (!withPurchase) {
            for (const QString &key : {u"values"_s, u"match"_s}) {
                if (!row.contains(key))
                    continue;
                QJsonObject inner = row.value(key).toObject();
                inner.remove(u"purchase_cents"_s);
                row.insert(key, inner);
            }
            QJsonArray fields = row.value(u"selected_fields"_s).toArray();
            // The loop runs backwards so removeAt does not shift entries that have not been
            // checked yet.
            for (qsizetype i = fields.size() - 1; i >= 0; --i) {
                if (fields.at(i).toString() == "purchase_cents"_L1)
                    fields.removeAt(i);
            }
            row.insert(u"selected_fields"_s, fields);
        }
        rows.append(row);
    }
    return QJsonObject{{u"import_id"_s, importId},
                       {u"mode"_s, modeText(mode)},
                       {u"row_count"_s, int(rows.size())},
                       {u"category_paths"_s, plan.categoryPaths},
                       {u"error_count"_s, plan.errorCount},
                       {u"rows"_s, rows}};
}

} // namespace kovra::service::import
