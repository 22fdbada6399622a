#pragma once

#include "auth/roles.h"
#include "import/import_pricing.h"
#include "import/import_rows.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kovra::service {
class Database;
}

namespace kovra::service::import {

enum class Mode { Cards, Receipt, Shipment };

std::optional<Mode> modeFromText(const QString &text);
QString modeText(Mode mode);
// Whether the role may import in the mode: cards and receipts change the
// catalogue, shipments sell.
bool modeAllowed(Role role, Mode mode);

// What the account decided for a row (or what the service proposed).
struct Choice
{
    QString action; // "pending", "skip", "create", "update", "use"
    QStringList fields;
    // Corrected identifiers; a key that is present replaces the file's value
    // (an empty text clears it).
    std::optional<QString> sku;
    std::optional<QString> barcode;

    QJsonObject toJson() const;
    // Throws ApiError 400 invalid_request for anything but a choice.
    static Choice fromJson(const QJsonValue &value);
    friend bool operator==(const Choice &, const Choice &) = default;
};

using Choices = QMap<int, Choice>; // by row number

QJsonObject choicesJson(const Choices &choices);
// Throws ApiError 400 invalid_request when the map is malformed.
Choices choicesFromJson(const QJsonValue &value);

// The object's catalogue as the import sees it, read once per preview.
struct Catalogue
{
    struct Product
    {
        QString id;
        QString name;
        QString sku;
        QString unit;
        qint64 stockMilli = 0;
        qint64 saleCents = 0;
        qint64 purchaseCents = 0;
        QString pricingMode;
        QString categoryId;
        QString categoryPath;
        QString description;
        QString tags;
        bool active = true;
        bool hasOperations = false;
        QStringList codes;
    };

    QHash<QString, Product> products;        // by id
    QHash<QString, QString> bySku;           // sku → id
    QHash<QString, QString> byCode;          // code → id
    QHash<QString, QStringList> byNameKey;   // similar-name key → ids, in creation order

    static Catalogue read(Database &db, const QString &objectId);
};

// Names that differ only in case, "ё", punctuation or spacing share a key.
QString similarNameKey(const QString &name);

// One row as it will be applied.
struct PlannedRow
{
    int number = 0;
    QString action;
    QString productId;       // the matched product ("update", "use")
    QJsonObject values;      // the file's values with corrected identifiers
    QStringList fields;      // "update": the chosen fields that have a value
    qint64 quantityMilli = 0;
    qint64 unitCents = 0;
    bool movesStock = false;
};

struct Plan
{
    QJsonArray rows;     // the preview's rows, with purchase prices
    int errorCount = 0;
    int categoryPaths = 0;
    QByteArray digest;   // of the live data the plan relied on
    Choices choices;     // the choice of every row, proposals included
    QList<PlannedRow> planned;
};

struct PlanInput
{
    Mode mode = Mode::Cards;
    Role role = Role::Viewer;
    const QList<ImportRow> *rows = nullptr;
    const Choices *choices = nullptr; // rows without a choice get the service's proposal
    const Catalogue *catalogue = nullptr;
    // The object's automatic pricing, when it is on.
    std::optional<AutomaticPricing> pricing;
    // Whether shipments are held against the stock now; a confirmation
    // leaves that to the stock operation itself, in its transaction.
    bool checkStock = true;
};

Plan makePlan(const PlanInput &input);

// The preview as the client reads it; without purchase prices for roles that
// may not see them.
QJsonObject previewJson(const Plan &plan, const QString &importId, Mode mode, bool withPurchase);

} // namespace kovra::service::import
