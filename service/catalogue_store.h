#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kovra::service {

class Database;

inline const QStringList kUnits = {QStringLiteral("pcs"), QStringLiteral("kg"), QStringLiteral("m"),
                                   QStringLiteral("l")};

struct ProductFields
{
    QString name;
    QString sku;
    QString description;
    QString tags;
    QString unit = QStringLiteral("pcs");
    qint64 saleCents = 0;
    qint64 purchaseCents = 0;
    QString pricingMode = QStringLiteral("manual");
    QString categoryId; // empty: no category
    bool listed = false;
    bool active = true;
    QStringList codes;
};

struct OperationLine
{
    QString productId;
    qint64 quantityMilli = 0;
    qint64 unitCents = 0;
};

// Returns the new category's id; an empty `parentId` puts it at the top.
QString insertCategory(Database &db, const QString &objectId, const QString &name, const QString &parentId,
                       qint64 at);

// Returns the new product's id. Its stock starts at zero: stock changes only
// through confirmed operations.
QString insertProduct(Database &db, const QString &objectId, const ProductFields &fields, qint64 at);

// Records a draft receipt or shipment ("receipt" / "shipment"); it moves no stock.
QString insertOperation(Database &db, const QString &objectId, const QString &kind, const QString &note,
                        const QString &createdBy, const QList<OperationLine> &lines, qint64 at);

// Confirms a draft and moves the stock of its lines once; a confirmed
// operation is left as it is. A shipment that would take a product below zero
// throws ApiError 409 "insufficient_stock" and changes nothing.
void confirmOperation(Database &db, const QString &operationId, qint64 at);

} // namespace kovra::service
