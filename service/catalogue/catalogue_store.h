#pragma once

#include <QJsonObject>
#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

namespace kovra::service {

class Database;

inline const QStringList kUnits = {QStringLiteral("pcs"), QStringLiteral("kg"), QStringLiteral("m"),
                                   QStringLiteral("l")};

// Limits of catalogue input, in code points where they are texts.
inline constexpr int kMaxProductName = 200;
inline constexpr int kMaxSku = 100;
inline constexpr int kMaxDescription = 4000;
inline constexpr int kMaxTags = 500;
inline constexpr int kMaxCodes = 20;
inline constexpr int kMaxCodeLength = 256;
inline constexpr int kMaxCategoryName = 100;
inline constexpr int kMaxCategoryDepth = 5; // levels from the top, the top one counted
inline constexpr int kMaxNote = 1000;
inline constexpr qint64 kMaxAmount = 1'000'000'000'000LL; // cents or milli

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

// Rewrites a product's editable fields; its codes only when `replaceCodes`.
void updateProduct(Database &db, const QString &productId, const ProductFields &fields, bool replaceCodes,
                   qint64 at);

// The stored fields of a product of the object, or nothing.
std::optional<ProductFields> readProduct(Database &db, const QString &objectId, const QString &productId);

// A product as the API answers it; `purchase_cents` only when `withPurchase`.
QJsonObject productRecord(Database &db, const QString &productId, bool withPurchase);

// Records a draft receipt or shipment ("receipt" / "shipment"); it moves no stock.
QString insertOperation(Database &db, const QString &objectId, const QString &kind, const QString &note,
                        const QString &createdBy, const QList<OperationLine> &lines, qint64 at);

// Confirms a draft and moves the stock of its lines once; a confirmed
// operation is left as it is (returns false). A receipt's line prices become
// the purchase prices of its products, and those priced automatically are
// repriced (repriceAutoProducts). A shipment that would take a
// product below zero throws ApiError 409 "insufficient_stock" and changes
// nothing. Call inside a transaction.
bool confirmOperation(Database &db, const QString &operationId, qint64 at);

// An operation as the API answers it. Prices of a receipt are purchase
// prices: without `withPurchase` its lines carry no `unit_cents` and the
// record no `total_cents`.
QJsonObject operationRecord(Database &db, const QString &operationId, bool withPurchase);

// A line amount: quantity × unit price / 1000, half-up once, in 128 bits.
qint64 lineAmount(qint64 quantityMilli, qint64 unitCents);

} // namespace kovra::service
