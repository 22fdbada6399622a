/*
 * Holds the SQL behind catalogue records and stock operations: product inserts and updates with
 * their codes, reading a product back as fields or as JSON, creating categories, and recording and
 * confirming stock operations. Codes live in their own table, and a save that replaces them
 * deletes and reinserts them all. An operation is inserted as a draft with numbered lines, and
 * stock changes only when confirmOperation moves it to confirmed. Confirming any kind other than
 * shipment also rewrites purchase prices and passes the received products to repriceAutoProducts.
 * None of these functions opens a transaction.
 */
#include "catalogue/catalogue_store.h"

#include "auth/accounts.h"
#include "http/api_error.h"
#include "db/database.h"
#include "media/media_records.h"
#include "objects/object_names.h"
#include "pricing/pricing_store.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kovra::service {

QString insertCategory(Database &db, const QString &objectId, const QString &name, const QString &parentId,
                       qint64 at)
{
    const QString id = newId();
    // An empty parentId is stored as NULL, which the category checks treat as top level.
    // name_folded is stored next to the name for case-folded sibling comparisons.
    db.run(QStringLiteral("INSERT INTO categories (id, object_id, name, name_folded, parent_id, created_at)"
                          " VALUES (?, ?, ?, ?, ?, ?)"),
           {id, objectId, name, foldedText(name), parentId.isEmpty() ? QVariant() : QVariant(parentId), at});
    return id;
}

namespace {

// Inserts the codes one statement each, in list order. No uniqueness check is made here.
void insertCodes(Database &db, const QString &objectId, const QString &productId, const QStringList &codes)
{
    for (const QString &code : codes) {
        db.run(QStringLiteral("INSERT INTO product_codes (product_id, object_id, code) VALUES (?, ?, ?)"),
               {productId, objectId, code});
    }
}

} // namespace

QString insertProduct(Database &db, const QString &objectId, const ProductFields &fields, qint64 at)
{
    const QString id = newId();
    // stock_milli is not in the column list, so a new product gets that column's default. Booleans
    // are stored as 1 and 0, and an empty category as NULL.
    db.run(QStringLiteral("INSERT INTO products (id, object_id, name, name_folded, sku, description, tags, unit,"
                          " sale_cents, purchase_cents, pricing_mode, category_id, listed, active, created_at,"
                          " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {id, objectId, fields.name, foldedText(fields.name), fields.sku, fields.description, fields.tags,
            fields.unit, fields.saleCents, fields.purchaseCents, fields.pricingMode,
            fields.categoryId.isEmpty() ? QVariant() : QVariant(fields.categoryId), fields.listed ? 1 : 0,
            fields.active ? 1 : 0, at, at});
    insertCodes(db, objectId, id, fields.codes);
    return id;
}

void updateProduct(Database &db, const QString &productId, const ProductFields &fields, bool replaceCodes,
                   qint64 at)
{
    db.run(QStringLiteral("UPDATE products SET name = ?, name_folded = ?, sku = ?, description = ?, tags = ?,"
                          " unit = ?, sale_cents = ?, purchase_cents = ?, pricing_mode = ?, category_id = ?,"
                          " listed = ?, active = ?, updated_at = ? WHERE id = ?"),
           {fields.name, foldedText(fields.name), fields.sku, fields.description, fields.tags, fields.unit,
            fields.saleCents, fields.purchaseCents, fields.pricingMode,
            fields.categoryId.isEmpty() ? QVariant() : QVariant(fields.categoryId), fields.listed ? 1 : 0,
            fields.active ? 1 : 0, at, productId});
    if (replaceCodes) {
        // The object id is read back from the product row because each code row stores it and this
        // function is not given it. Deleting every code before reinserting means that a read in
        // rowid order follows the new list.
        const QString objectId =
            db.scalar(QStringLiteral("SELECT object_id FROM products WHERE id = ?"), {productId}).toString();
        db.run(QStringLiteral("DELETE FROM product_codes WHERE product_id = ?"), {productId});
        insertCodes(db, objectId, productId, fields.codes);
    }
}

std::optional<ProductFields> readProduct(Database &db, const QString &objectId, const QString &productId)
{
    // Only a product of the given object is found, so an id from another object gives nullopt. Its
    // codes are gathered in rowid order.
    QSqlQuery row = db.run(QStringLiteral("SELECT name, sku, description, tags, unit, sale_cents, purchase_cents,"
                                          " pricing_mode, category_id, listed, active FROM products"
                                          " WHERE id = ? AND object_id = ?"),
                           {productId, objectId});
    if (!row.next())
        return std::nullopt;
    ProductFields fields;
    fields.name = row.value(0).toString();
    fields.sku = row.value(1).toString();
    fields.description = row.value(2).toString();
    fields.tags = row.value(3).toString();
    fields.unit = row.value(4).toString();
    fields.saleCents = row.value(5).toLongLong();
    fields.purchaseCents = row.value(6).toLongLong();
    fields.pricingMode = row.value(7).toString();
    fields.categoryId = row.value(8).isNull() ? QString() : row.value(8).toString();
    fields.listed = row.value(9).toBool();
    fields.active = row.value(10).toBool();
    QSqlQuery codes = db.run(QStringLiteral("SELECT code FROM product_codes WHERE product_id = ? ORDER BY rowid"),
                             {productId});
    while (codes.next())
        fields.codes.append(codes.value(0).toString());
    return fields;
}

QJsonObject productRecord(Database &db, const QString &productId, bool withPurchase)
{
    // Unlike readProduct, this selects by id alone. The catalogue handlers pass ids they have
    // already matched to the object. A missing row fails with 404.
    QSqlQuery row = db.run(QStringLiteral("SELECT p.id, p.name, p.sku, p.description, p.tags, p.unit, p.stock_milli,"
                                          " p.sale_cents, p.purchase_cents, p.pricing_mode, p.category_id, p.listed,"
                                          " p.active, ")
                               + media::kProductPhotoColumns + QStringLiteral(" FROM products p")
                               + media::kProductPhotoJoin + QStringLiteral(" WHERE p.id = ?"),
                           {productId});
    if (!row.next())
        fail(404, Errors::productNotFound);
    QJsonArray codes;
    QSqlQuery codeRows = db.run(QStringLiteral("SELECT code FROM product_codes WHERE product_id = ? ORDER BY rowid"),
                                {productId});
    while (codeRows.next())
        codes.append(codeRows.value(0).toString());
    QJsonObject product{{u"id"_s, row.value(0).toString()},
                        {u"name"_s, row.value(1).toString()},
                        {u"sku"_s, row.value(2).toString()},
                        {u"description"_s, row.value(3).toString()},
                        {u"tags"_s, row.value(4).toString()},
                        {u"codes"_s, codes},
                        {u"unit"_s, row.value(5).toString()},
                        {u"stock_milli"_s, row.value(6).toLongLong()},
                        {u"sale_cents"_s, row.value(7).toLongLong()},
                        {u"pricing_mode"_s, row.value(9).toString()},
                        {u"category_id"_s, row.value(10).isNull() ? QJsonValue() : QJsonValue(row.value(10).toString())},
                        {u"listed"_s, row.value(11).toBool()},
                        {u"active"_s, row.value(12).toBool()}};
    // Columns 13 and 14 are the photo columns that kProductPhotoColumns appends after active.
    if (withPurchase)
        product.insert(u"purchase_cents"_s, row.value(8).toLongLong());
    media::putProductPhoto(product, row.value(13), row.value(14));
    return product;
}

QString insertOperation(Database &db, const QString &objectId, const QString &kind, const QString &note,
                        const QString &createdBy, const QList<OperationLine> &lines, qint64 at)
{
    const QString id = newId();
    // Every operation starts as a draft. Lines are numbered from 1 in list order, and line_no
    // orders them when they are read back.
    db.run(QStringLiteral("INSERT INTO stock_operations (id, object_id, kind, status, note, created_by, created_at)"
                          " VALUES (?, ?, ?, 'draft', ?, ?, ?)"),
           {id, objectId, kind, note, createdBy, at});
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const OperationLine &line = lines.at(i);
        db.run(QStringLiteral("INSERT INTO stock_operation_lines (operation_id, line_no, product_id, quantity_milli,"
                              " unit_cents) VALUES (?, ?, ?, ?, ?)"),
               {id, i + 1, line.productId, line.quantityMilli, line.unitCents});
    }
    return id;
}

bool confirmOperation(Database &db, const QString &operationId, qint64 at)
{
    // Returns false when the operation is missing or is no longer a draft. Before any write it
    // fails with 409 if a shipment line asks for more than the product holds, or if an incoming
    // line would push stock past kMaxAmount. Any kind other than shipment counts as incoming.
    QSqlQuery operation = db.run(QStringLiteral("SELECT status, kind, object_id FROM stock_operations WHERE id = ?"),
                                 {operationId});
    if (!operation.next() || operation.value(0).toString() != QLatin1String("draft"))
        return false;
    const bool shipment = operation.value(1).toString() == QLatin1String("shipment");
    const QString objectId = operation.value(2).toString();
    if (shipment) {
        const QVariant lacking = db.scalar(
            QStringLiteral("SELECT 1 FROM stock_operation_lines l JOIN products p ON p.id = l.product_id"
                           " WHERE l.operation_id = ? AND p.stock_milli < l.quantity_milli"),
            {operationId});
        if (lacking.isValid())
            fail(409, Errors::insufficientStock);
    } else {
        const QVariant overflowing = db.scalar(
            QStringLiteral("SELECT 1 FROM stock_operation_lines l JOIN products p ON p.id = l.product_id"
                           " WHERE l.operation_id = ? AND p.stock_milli > ? - l.quantity_milli"),
            {operationId, kMaxAmount});
        if (overflowing.isValid())
            fail(409, Errors::stockLimit);
    }
    // The status changes only from draft, in the same transaction as the
    // stock: of two confirmations only one finds the draft and moves stock.
    QSqlQuery claimed = db.run(QStringLiteral("UPDATE stock_operations SET status = 'confirmed', confirmed_at = ?"
                                              " WHERE id = ? AND status = 'draft'"),
                               {at, operationId});
    // A false return here leaves both stock and prices unchanged.
    if (claimed.numRowsAffected() != 1)
        return false;
    // An operation holds each product on one line only.
    db.run(QStringLiteral("UPDATE products SET stock_milli = stock_milli + ? * (SELECT l.quantity_milli"
                          " FROM stock_operation_lines l WHERE l.operation_id = ? AND l.product_id = products.id),"
                          " updated_at = ? WHERE id IN (SELECT product_id FROM stock_operation_lines"
                          " WHERE operation_id = ?)"),
           {shipment ? -1 : 1, operationId, at, operationId});
    if (!shipment) {
        // A receipt's prices are what the goods cost now: a line with a price
        // becomes its product's purchase price (a line without one, 0, says
        // nothing about the cost), and the products priced automatically
        // follow it.
        db.run(QStringLiteral("UPDATE products SET purchase_cents = (SELECT l.unit_cents FROM stock_operation_lines l"
                              " WHERE l.operation_id = ? AND l.product_id = products.id) WHERE id IN"
                              " (SELECT product_id FROM stock_operation_lines WHERE operation_id = ? AND unit_cents > 0)"),
               {operationId, operationId});
        // Every received product goes to repricing in line order, including products on lines
        // priced 0 whose purchase price was kept.
        QStringList received;
        QSqlQuery lines = db.run(QStringLiteral("SELECT product_id FROM stock_operation_lines WHERE operation_id = ?"
                                                " ORDER BY line_no"),
                                 {operationId});
        while (lines.next())
            received.append(lines.value(0).toString());
        repriceAutoProducts(db, objectId, received, at);
    }
    return true;
}

qint64 lineAmount(qint64 quantityMilli, qint64 unitCents)
{
    // Rounds quantity times unit price to whole cents, half up for non-negative values. The
    // product is taken in 128 bits, which holds the product of any two 64-bit values. Example:
    // 1500 milli-units at 199 cents give (298500 + 500) / 1000 = 299.
    return qint64((__int128(quantityMilli) * unitCents + 500) / 1000);
}

QJsonObject operationRecord(Database &db, const QString &operationId, bool withPurchase)
{
    QSqlQuery row = db.run(QStringLiteral("SELECT id, kind, status, note, created_at FROM stock_operations WHERE id = ?"),
                           {operationId});
    if (!row.next())
        fail(404, Errors::operationNotFound);
    // Prices are hidden only for receipts read without purchase access, because a confirmed
    // receipt's unit prices become purchase prices. Other kinds show them to every role.
    const bool pricesShown = withPurchase || row.value(1).toString() != QLatin1String("receipt");
    QJsonArray lines;
    qint64 total = 0;
    QSqlQuery lineRows = db.run(QStringLiteral("SELECT l.product_id, l.quantity_milli, l.unit_cents, p.name, p.unit"
                                               " FROM stock_operation_lines l JOIN products p ON p.id = l.product_id"
                                               " WHERE l.operation_id = ? ORDER BY l.line_no"),
                                {operationId});
    while (lineRows.next()) {
        const qint64 quantity = lineRows.value(1).toLongLong();
        const qint64 unit = lineRows.value(2).toLongLong();
        // The total adds up each line's rounded amount, so it can differ by a few cents from
        // rounding the exact sum once. It is sent only when prices are shown.
        total += lineAmount(quantity, unit);
        QJsonObject line{{u"product_id"_s, lineRows.value(0).toString()},
                         {u"name"_s, lineRows.value(3).toString()},
                         {u"unit"_s, lineRows.value(4).toString()},
                         {u"quantity_milli"_s, quantity}};
        if (pricesShown)
            line.insert(u"unit_cents"_s, unit);
        lines.append(line);
    }
    QJsonObject operation{{u"id"_s, row.value(0).toString()},
                          {u"kind"_s, row.value(1).toString()},
                          {u"status"_s, row.value(2).toString()},
                          {u"note"_s, row.value(3).toString()},
                          {u"created_at"_s, row.value(4).toLongLong()},
                          {u"lines"_s, lines}};
    if (pricesShown)
        operation.insert(u"total_cents"_s, total);
    return operation;
}

} // namespace kovra::service
