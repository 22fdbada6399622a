/*
 * Writes catalogue rows: categories, products with their codes, stock operations with their lines,
 * and the confirmation step that applies an operation's lines to product stock. Each insert takes
 * a fresh id from newId() and returns it. Optional references are bound as NULL when empty.
 * Otherwise run() would bind empty text, and the foreign key would look for a row with id ''. The
 * callers shown wrap confirmOperation in a Transaction, so a thrown error undoes any partial
 * write.
 */
#include "catalogue_store.h"

#include "accounts.h"
#include "api_error.h"
#include "database.h"
#include "object_names.h"

namespace kovra::service {

QString insertCategory(Database &db, const QString &objectId, const QString &name, const QString &parentId,
                       qint64 at)
{
    const QString id = newId();
    // name_folded feeds the unique index on object, parent and folded name, so a second category
    // of the same name under the same parent makes run() throw DatabaseError.
    db.run(QStringLiteral("INSERT INTO categories (id, object_id, name, name_folded, parent_id, created_at)"
                          " VALUES (?, ?, ?, ?, ?, ?)"),
           {id, objectId, name, foldedText(name), parentId.isEmpty() ? QVariant() : QVariant(parentId), at});
    return id;
}

QString insertProduct(Database &db, const QString &objectId, const ProductFields &fields, qint64 at)
{
    const QString id = newId();
    // stock_milli is left out, so it takes the column default of 0; listed and active are stored
    // as 1 or 0.
    db.run(QStringLiteral("INSERT INTO products (id, object_id, name, name_folded, sku, description, tags, unit,"
                          " sale_cents, purchase_cents, pricing_mode, category_id, listed, active, created_at,"
                          " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {id, objectId, fields.name, foldedText(fields.name), fields.sku, fields.description, fields.tags,
            fields.unit, fields.saleCents, fields.purchaseCents, fields.pricingMode,
            fields.categoryId.isEmpty() ? QVariant() : QVariant(fields.categoryId), fields.listed ? 1 : 0,
            fields.active ? 1 : 0, at, at});
    // Codes are unique per product and per object. A code already used in this object throws
    // DatabaseError, and rows written before it stay until the caller's transaction rolls back.
    for (const QString &code : fields.codes) {
        db.run(QStringLiteral("INSERT INTO product_codes (product_id, object_id, code) VALUES (?, ?, ?)"),
               {id, objectId, code});
    }
    return id;
}

QString insertOperation(Database &db, const QString &objectId, const QString &kind, const QString &note,
                        const QString &createdBy, const QList<OperationLine> &lines, qint64 at)
{
    const QString id = newId();
    db.run(QStringLiteral("INSERT INTO stock_operations (id, object_id, kind, status, note, created_by, created_at)"
                          " VALUES (?, ?, ?, 'draft', ?, ?, ?)"),
           {id, objectId, kind, note, createdBy, at});
    // line_no counts from 1 in list order; the operation starts as a draft with no client key.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const OperationLine &line = lines.at(i);
        db.run(QStringLiteral("INSERT INTO stock_operation_lines (operation_id, line_no, product_id, quantity_milli,"
                              " unit_cents) VALUES (?, ?, ?, ?, ?)"),
               {id, i + 1, line.productId, line.quantityMilli, line.unitCents});
    }
    return id;
}

void confirmOperation(Database &db, const QString &operationId, qint64 at)
{
    QSqlQuery operation = db.run(QStringLiteral("SELECT status, kind FROM stock_operations WHERE id = ?"),
                                 {operationId});
    // An unknown id or a non-draft status returns with nothing written.
    if (!operation.next() || operation.value(0).toString() != QLatin1String("draft"))
        return;
    const bool shipment = operation.value(1).toString() == QLatin1String("shipment");
    if (shipment) {
        // Example: a line of 2500 against a stock of 2000 matches, since 2000 < 2500; a stock of
        // exactly 2500 passes and ends at 0.
        const QVariant lacking = db.scalar(
            QStringLiteral("SELECT 1 FROM stock_operation_lines l JOIN products p ON p.id = l.product_id"
                           " WHERE l.operation_id = ? AND p.stock_milli < l.quantity_milli"),
            {operationId});
        // Failing here, before either UPDATE, leaves stock and status untouched.
        if (lacking.isValid())
            fail(409, "insufficient_stock");
    }
    // An operation holds each product on one line only.
    db.run(QStringLiteral("UPDATE products SET stock_milli = stock_milli + ? * (SELECT l.quantity_milli"
                          " FROM stock_operation_lines l WHERE l.operation_id = ? AND l.product_id = products.id),"
                          " updated_at = ? WHERE id IN (SELECT product_id FROM stock_operation_lines"
                          " WHERE operation_id = ?)"),
           {shipment ? -1 : 1, operationId, at, operationId});
    // Marking the operation confirmed makes the status check at the top turn any later call into a
    // no-op, so stock moves once. For example, a confirmed receipt of 1500 on a stock of 2000
    // leaves 3500 however often confirm is called.
    db.run(QStringLiteral("UPDATE stock_operations SET status = 'confirmed', confirmed_at = ? WHERE id = ?"),
           {at, operationId});
}

} // namespace kovra::service
